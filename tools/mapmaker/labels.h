// Placing city labels beside their dots so that no two labels overlap and
// no label covers another city's dot.
#pragma once

#include <optional>
#include <vector>

namespace mapmaker {

struct Box {
    int left = 0, top = 0, right = 0, bottom = 0; // right and bottom exclusive

    bool overlaps(const Box &o) const {
        return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
    }
};

// What a label placed before a dot may do to it: never cover it, cover it
// only where no other place is free, or cover it freely. A covered dot is
// left out with its label.
enum class DotRule { Keep, Avoid, MayHide };

struct LabelRequest {
    double x = 0, y = 0; // the dot's centre in pixels
    double radius = 0;   // the dot's radius
    int width = 0;       // the label's box, halo included; 0: no label
    int height = 0;
    DotRule dot = DotRule::Keep;
    int weight = 1; // of an avoided dot: what covering it costs
};

// Places the requests in order (the first ones are the most important). The
// candidate places of a label all touch its dot or lie half a label's height
// from it: right, right raised and lowered, the same on the left, above,
// below, the four corners, right and left half a height out, then above and
// below slid a third of the label to either side. Of the candidates inside
// the map that meet no placed label, no dot drawn before and no kept dot
// after, the label takes the one whose covered avoided dots after it weigh
// least (the first on a tie); a request without such a place gets no label.
// A request whose dot is not kept and lies under a label placed before it is
// left out, dot and label: dotsShown (when given) tells which dots are drawn.
std::vector<std::optional<Box>> placeLabels(const std::vector<LabelRequest> &requests, int mapWidth,
                                            int mapHeight, std::vector<bool> *dotsShown = nullptr);

} // namespace mapmaker
