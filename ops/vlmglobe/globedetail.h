// The globe's close-up detail: where the camera comes near the globe (the
// start and end positions at low zoom), a patch of sphere just above it
// carries a picture of the place seen, drawn at setup at the output's
// resolution, so that coasts and borders stay sharp where the whole-world
// map would be stretched over many pixels.
#pragma once

#include <cstdint>
#include <vector>

#include "detail.h"

// A position of the globe as the camera sees it.
struct GlobeView {
    float tilt, turn, depth; // the globe's pose (depth: its centre's z, negative)
    int height;              // rows of the rendered picture
    float frameAspect;       // its width over height in square units
};

// Where a patch goes and how fine its picture is.
struct GlobeDetailPlan {
    bool needed = false; // false: the world map is fine enough there
    mapmaker::GeoWindow window;
    int width = 0, height = 0; // of the picture
    int ramp = 0;              // pixels of the picture's fading edge
};

// The radius of the patch over the globe's 1.
constexpr float kDetailRadius = 1.002f;

// The largest side of a detail picture.
constexpr int kDetailMaxSide = 8192;

// The place under the middle of the picture for a pose: longitude 90 - turn,
// latitude the tilt (over the pole past 90 degrees).
mapmaker::GeoPoint globeCentre(float tilt, float turn);

// The patch for a view: a window a little larger than what the camera sees
// of the globe, at as many pixels a degree as the output shows in the middle
// of the picture; needed where one texel of a world map of mapWidth columns
// would cover more than 2 x 2 output pixels.
GlobeDetailPlan planGlobeDetail(const GlobeView &view, int mapWidth);

// The globe's sphere: segments around it, as many rings from pole to pole
// (facets of 3.6 x 1.8 degrees).
constexpr int kGlobeSegments = 100;

// The cells of a patch's mesh, along its longitudes and its latitudes.
struct PatchCells {
    int columns = 0, rows = 0;
};

// A cell of the patch's mesh spans about kPatchCellPixels of its picture:
// llvmpipe shades every 4 x 4 block a triangle touches, whole, so triangles
// of a few pixels cost many times their area.
constexpr int kPatchCellPixels = 32;
// The most cells a side, as many as the largest pictures had before.
constexpr int kPatchMaxCells = 64;

// The cells for a plan: one about every kPatchCellPixels of the picture,
// never coarser than the sphere's facets, so that the patch's flat cells
// keep clear of it, and at most kPatchMaxCells a side (a window of the
// whole world: cells of 5.6 degrees, whose lowest points still lie 0.0005
// above the sphere).
PatchCells globePatchCells(const GlobeDetailPlan &plan);

// The patch's mesh in the globe's model space (the sphere builder's
// orientation and texture sense), as ks3dAddSimple3DModel takes it.
struct PatchMesh {
    std::vector<float> positions, uvs, normals;
    std::vector<int32_t> triangles;
};
PatchMesh globePatchMesh(const mapmaker::GeoWindow &window, float radius, int columns, int rows);
