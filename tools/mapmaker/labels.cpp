#include "labels.h"

#include <cmath>
#include <iterator>

namespace mapmaker {

namespace {

// The pixels the dot's disc touches; its dark outline may meet a label's halo.
Box dotBox(const LabelRequest &r) {
    return {int(std::floor(r.x - r.radius)), int(std::floor(r.y - r.radius)),
            int(std::ceil(r.x + r.radius)), int(std::ceil(r.y + r.radius))};
}

} // namespace

std::vector<std::optional<Box>> placeLabels(const std::vector<LabelRequest> &requests, int mapWidth,
                                            int mapHeight, std::vector<bool> *dotsShown) {
    std::vector<Box> dots;
    dots.reserve(requests.size());
    for (const LabelRequest &r : requests)
        dots.push_back(dotBox(r));

    std::vector<std::optional<Box>> placed(requests.size());
    std::vector<bool> shown(requests.size(), true);
    std::vector<Box> taken;
    for (size_t i = 0; i < requests.size(); ++i) {
        const LabelRequest &r = requests[i];
        const Box &own = dots[i];
        if (r.dot != DotRule::Keep)
            for (const Box &t : taken)
                if (own.overlaps(t)) {
                    shown[i] = false;
                    break;
                }
        if (!shown[i])
            continue;
        int w = r.width, h = r.height;
        if (w <= 0 || h <= 0)
            continue; // a dot without a label
        const int midY = int(std::lround(r.y - h / 2.0));
        const int midX = int(std::lround(r.x - w / 2.0));
        const int lift = h / 2;
        // Beside the dot first, then a little away from it where the
        // neighbours leave no room.
        std::vector<Box> candidates;
        for (int gap : {0}) {
            const int right = own.right + gap, left = own.left - gap - w;
            const int above = own.top - gap - h, below = own.bottom + gap;
            const Box ring[] = {
                {right, midY, right + w, midY + h},               // right
                {right, midY - lift, right + w, midY - lift + h}, // right, raised
                {right, midY + lift, right + w, midY + lift + h}, // right, lowered
                {left, midY, left + w, midY + h},                 // left
                {left, midY - lift, left + w, midY - lift + h},   // left, raised
                {left, midY + lift, left + w, midY + lift + h},   // left, lowered
                {midX, above, midX + w, above + h},               // above
                {midX, below, midX + w, below + h},               // below
                {right, above, right + w, above + h},             // above right
                {left, above, left + w, above + h},               // above left
                {right, below, right + w, below + h},             // below right
                {left, below, left + w, below + h},               // below left
            };
            candidates.insert(candidates.end(), std::begin(ring), std::end(ring));
        }
        // Right and left a little further out, then above and below slid
        // along to either side.
        for (int gap : {lift}) {
            const int right = own.right + gap, left = own.left - gap - w;
            for (int y : {midY, midY - lift, midY + lift}) {
                candidates.push_back({right, y, right + w, y + h});
                candidates.push_back({left, y, left + w, y + h});
            }
        }
        for (int slide : {-w / 3, w / 3}) {
            candidates.push_back({midX + slide, own.top - h, midX + slide + w, own.top});
            candidates.push_back({midX + slide, own.bottom, midX + slide + w, own.bottom + h});
        }
        // Of the free places, the one that hides the least: the weights of
        // the avoided dots after it that it covers (the first on a tie).
        long best = -1;
        for (const Box &c : candidates) {
            if (c.left < 0 || c.top < 0 || c.right > mapWidth || c.bottom > mapHeight)
                continue;
            bool free = true;
            for (const Box &t : taken)
                if (c.overlaps(t)) {
                    free = false;
                    break;
                }
            long cost = 0;
            for (size_t k = 0; free && k < dots.size(); ++k) {
                if (k == i || !c.overlaps(dots[k]))
                    continue;
                if (k < i ? shown[k] : requests[k].dot == DotRule::Keep)
                    free = false;
                else if (k > i && requests[k].dot == DotRule::Avoid)
                    cost += requests[k].weight;
            }
            if (free && (best < 0 || cost < best)) {
                best = cost;
                placed[i] = c;
                if (cost == 0)
                    break;
            }
        }
        if (placed[i])
            taken.push_back(*placed[i]);
    }
    if (dotsShown)
        *dotsShown = std::move(shown);
    return placed;
}

} // namespace mapmaker
