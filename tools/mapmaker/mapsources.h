// Reader of the map's borders: the polygon records of an ESRI shapefile.
#pragma once

#include <string>
#include <vector>

namespace mapmaker {

struct GeoPoint {
    double lon = 0.0;
    double lat = 0.0;
};

// One closed ring of a polygon record (outer boundary or hole).
using Ring = std::vector<GeoPoint>;

// The rings of every polygon record of a .shp file, with the number of the
// record (from 0) each ring belongs to. False with a message on failure.
bool readShapeRings(const std::string &path, std::vector<Ring> &rings,
                    std::vector<int> &recordOfRing, std::string &error);

} // namespace mapmaker
