// The lines of the maps: the country polygons' edges split into land
// borders (shared by two countries) and coasts (edges of one country).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "mapsources.h"

namespace mapmaker {

using GeoEdge = std::pair<GeoPoint, GeoPoint>;

struct MapEdges {
    std::vector<GeoEdge> borders; // land borders between countries
    std::vector<GeoEdge> coasts;  // edges of one country only
};

// The edges of the polygons of a .shp file; edges that only run along the
// cut of the map (the date line, the south pole) are left out. False with
// a message on failure.
bool readMapEdges(const std::string &shpPath, MapEdges &edges, std::string &error);

// How the lines look on the maps: colour and opacity of coasts and borders.
struct LineLook {
    unsigned char r, g, b;
    double opacity;
};
constexpr LineLook kCoastLook{255, 255, 240, 0.35};
constexpr LineLook kBorderLook{255, 255, 230, 0.85};

} // namespace mapmaker
