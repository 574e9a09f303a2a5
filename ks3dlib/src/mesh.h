// Mesh building: triangles whose corners name a position, a UV and a normal
// (1-based) become one indexed group of a sub-model on the GPU.
#ifndef KS3D_MESH_H
#define KS3D_MESH_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "model.h"

// A builder's description of one group; all arrays belong to the caller.
struct Ks3dMeshInput {
    const float *positions; // positionCount x (x, y, z)
    std::size_t positionCount;
    const float *uvs; // uvCount x (u, v)
    std::size_t uvCount;
    const float *normals; // normalCount x (x, y, z)
    std::size_t normalCount;
    const int32_t *triangles; // triangleCount x 9: pos/uv/normal of corners 1, 2, 3
    std::size_t triangleCount;
};

// One entry per kept corner.
struct Ks3dCornerLists {
    std::vector<float> positions, uvs, normals;
};

struct Ks3dIndexedMesh {
    std::vector<uint32_t> indices;
    std::vector<float> positions, uvs, normals;
    std::size_t vertexCount() const { return positions.size() / 3; }
};

// Expands the corners in triangle order. A corner with a number 0, negative
// or beyond its list is left out on its own; nothing reads outside a list.
// Calls the host's abort check before each phase. 0, or -1 out of memory.
int ks3dExpandCorners(const Ks3dMeshInput &input, Ks3dCornerLists &corners);

// Merges corners whose position, UV and normal are identical byte for byte;
// first occurrences keep corner order. 0, or -1 out of memory.
int ks3dIndexVertices(const Ks3dCornerLists &corners, Ks3dIndexedMesh &mesh);

// Fills the group's four buffers (GL_STATIC_DRAW) and its index count. The
// group's vertex array must be bound.
void ks3dUploadGroup(Ks3dSubModel *subModel, uint32_t group, const Ks3dIndexedMesh &mesh);

enum Ks3dBoundsMode {
    KS3D_BOUNDS_RESET, // bounds from the first position, extended over all
    KS3D_BOUNDS_EXTEND // bounds widened over all positions
};

// The whole build of one group (0-based): creates and binds its vertex
// array, sets the sub-model bounds, expands, indexes, uploads, texture id 0.
// 0, or -1 when out of memory (the group's GL objects stay in the
// sub-model and ks3dReleaseSubModel deletes them).
int ks3dBuildGroup(Ks3dSubModel *subModel, uint32_t group, const Ks3dMeshInput &input,
                   Ks3dBoundsMode bounds);

// Deletes the GL objects of every group (buffers, then vertex arrays) and
// zeroes their names and index counts; texture ids are kept.
void ks3dDeleteGroupObjects(Ks3dSubModel *subModel);

#endif
