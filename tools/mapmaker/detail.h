// Detail pictures: a window of the world drawn at a resolution of its own,
// from the world map's colours with the coasts and borders stroked sharp at
// that resolution.
#pragma once

#include <cstdint>
#include <vector>

#include "cities.h"
#include "mapedges.h"
#include "raster.h"

namespace mapmaker {

// Degrees: west < east (east may pass 180 to cross the date line), south <
// north within -90 ... 90.
struct GeoWindow {
    double west = 0, east = 0, south = 0, north = 0;
};

// The lines of a detail picture, widths in the picture's pixels.
struct DetailLines {
    const MapEdges *edges = nullptr; // none: the map's colours only
    double coastHalfWidth = 0.5;
    double borderHalfWidth = 0.6;
    // The places shown: the capitals and this many others of the ranked
    // gazetteer, their dots and labels laid out at the picture's scale.
    const std::vector<City> *places = nullptr; // none: no places
    size_t othersBesideCapitals = 0;
    FontSet *fonts = nullptr;
    double capitalRadius = 3.5, cityRadius = 2.8;
    int labelPixels = 14;
};

// R, G, B, A bytes of a width x height picture of the window, north up:
// the equirectangular world map sampled bilinearly (wrapping in longitude),
// the lines stroked over it, the places on top, and an alpha that ramps from 0 at the edges to
// 255 `ramp` pixels in. Empty for an empty window, size or map.
std::vector<uint8_t> drawDetail(const Picture &world, const GeoWindow &window, int width,
                                int height, const DetailLines &lines, int ramp);

} // namespace mapmaker
