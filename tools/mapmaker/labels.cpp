#include "labels.h"

#include <cmath>

namespace mapmaker {

namespace {

// The pixels the dot's disc touches; its dark outline may meet a label's halo.
Box dotBox(const LabelRequest &r) {
    return {int(std::floor(r.x - r.radius)), int(std::floor(r.y - r.radius)),
            int(std::ceil(r.x + r.radius)), int(std::ceil(r.y + r.radius))};
}

} // namespace

std::vector<std::optional<Box>> placeLabels(const std::vector<LabelRequest> &requests, int mapWidth,
                                            int mapHeight) {
    std::vector<Box> dots;
    dots.reserve(requests.size());
    for (const LabelRequest &r : requests)
        dots.push_back(dotBox(r));

    std::vector<std::optional<Box>> placed(requests.size());
    std::vector<Box> taken;
    for (size_t i = 0; i < requests.size(); ++i) {
        const LabelRequest &r = requests[i];
        const Box &own = dots[i];
        int w = r.width, h = r.height;
        if (w <= 0 || h <= 0)
            continue; // a dot without a label
        int midY = int(std::lround(r.y - h / 2.0));
        int midX = int(std::lround(r.x - w / 2.0));
        const int lift = h / 2;
        const Box candidates[] = {
            {own.right, midY, own.right + w, midY + h},               // right
            {own.right, midY - lift, own.right + w, midY - lift + h}, // right, raised
            {own.right, midY + lift, own.right + w, midY + lift + h}, // right, lowered
            {own.left - w, midY, own.left, midY + h},                 // left
            {own.left - w, midY - lift, own.left, midY - lift + h},   // left, raised
            {own.left - w, midY + lift, own.left, midY + lift + h},   // left, lowered
            {midX, own.top - h, midX + w, own.top},                   // above
            {midX, own.bottom, midX + w, own.bottom + h},             // below
            {own.right, own.top - h, own.right + w, own.top},         // above right
            {own.left - w, own.top - h, own.left, own.top},           // above left
            {own.right, own.bottom, own.right + w, own.bottom + h},   // below right
            {own.left - w, own.bottom, own.left, own.bottom + h},     // below left
        };
        for (const Box &c : candidates) {
            if (c.left < 0 || c.top < 0 || c.right > mapWidth || c.bottom > mapHeight)
                continue;
            bool free = true;
            for (const Box &t : taken)
                if (c.overlaps(t)) {
                    free = false;
                    break;
                }
            for (size_t k = 0; free && k < dots.size(); ++k)
                if (k != i && c.overlaps(dots[k]))
                    free = false;
            if (free) {
                placed[i] = c;
                taken.push_back(c);
                break;
            }
        }
    }
    return placed;
}

} // namespace mapmaker
