/* Geometry of the flat and solid primitives, and the lists every builder
   hands to the mesh steps. */
#ifndef KS3D_PRIMITIVES_H
#define KS3D_PRIMITIVES_H

#include <cstddef>
#include <cstdint>
#include <vector>

/* One drawable group as separate lists: positions (3 floats), UVs (2 floats),
   normals (3 floats) and triangles of 9 numbers (position, UV and normal of
   each corner, 1-based). */
struct MeshLists {
    std::vector<float> positions;
    std::vector<float> uvs;
    std::vector<float> normals;
    std::vector<int32_t> triangles;

    std::size_t positionCount() const { return positions.size() / 3; }
    std::size_t triangleCount() const { return triangles.size() / 9; }
};

/* One sub-model: its place in the model and its groups (1 or 2). */
struct SubModelGeometry {
    float position[3] = {0.0f, 0.0f, 0.0f};
    std::vector<MeshLists> groups;
};

using ModelGeometry = std::vector<SubModelGeometry>;

/* Rectangle x in [-1, 1], y in [-1/A, 1/A] at z = 0, front and back in one
   group. A is the frame aspect. */
ModelGeometry videoRectangleGeometry(float aspect);

/* The rectangle cut into cols x rows two-sided tiles, row by row from the
   top; flipType chooses the back's UVs (2 mirrored left to right, 3 as the
   front, otherwise mirrored top to bottom). */
ModelGeometry videoRectangleTilesGeometry(float aspect, unsigned cols, unsigned rows, int flipType);

/* Closed box x in [-1, 1], y in [-1/A, 1/A], z in [-1, 1], a sub-model a face. */
ModelGeometry videoBlockGeometry(float aspect);

/* UV sphere of (segments + 1)^2 grid vertices; segments must be at least 1. */
ModelGeometry sphereGeometry(float radius, int segments);

/* One group from caller's lists given with their sizes in bytes. */
MeshLists simpleGeometry(const float *positions, std::size_t positionBytes, const float *uvs,
                         std::size_t uvBytes, const float *normals, std::size_t normalBytes,
                         const int32_t *triangles, std::size_t triangleBytes);

/* Builds every sub-model and group of geometry on the GPU and registers the
   model. 0 on failure (logged with source), with nothing left behind. */
struct Ks3dInstance;
uint32_t ks3dBuildGeometryModel(Ks3dInstance *instance, const ModelGeometry &geometry,
                                const char *source);

#endif
