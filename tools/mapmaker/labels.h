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

struct LabelRequest {
    double x = 0, y = 0; // the dot's centre in pixels
    double radius = 0;   // the dot's radius
    int width = 0;       // the label's box, halo included; 0: no label
    int height = 0;
};

// Places the requests in order (the first ones are the most important): each
// takes the first of its candidate places (right, then right raised and
// lowered, the same on the left, above, below, then the four corners) that lies inside the map and
// meets no placed label and no dot; a request without such a place gets no label.
std::vector<std::optional<Box>> placeLabels(const std::vector<LabelRequest> &requests, int mapWidth,
                                            int mapHeight);

} // namespace mapmaker
