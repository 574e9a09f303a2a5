// Readers of the map inputs: ESRI shapefile polygon and point records, the
// dBase table beside them, and the plain-text city marker list.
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

struct Place {
    std::string name; // UTF-8
    GeoPoint where;
};

// The rings of every polygon record of a .shp file, with the number of the
// record (from 0) each ring belongs to. False with a message on failure.
bool readShapeRings(const std::string &path, std::vector<Ring> &rings,
                    std::vector<int> &recordOfRing, std::string &error);

// The points of every point record of a .shp file, in record order; null
// records give no entry but keep their place in recordIndex.
bool readShapePoints(const std::string &path, std::vector<GeoPoint> &points,
                     std::vector<int> &recordIndex, std::string &error);

// The text of one character field of every record of a .dbf file, trailing
// blanks removed. Deleted records give an empty text.
bool readDbfField(const std::string &path, const std::string &field,
                  std::vector<std::string> &values, std::string &error);

// Places of a marker list: lines "latitude longitude "name" ..." with '#'
// comments.
bool readMarkers(const std::string &path, std::vector<Place> &places, std::string &error);

} // namespace mapmaker
