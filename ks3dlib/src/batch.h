// Batched drawing of a model of many sub-models (the tiles of a grid, the
// letters of a text): every group of every sub-model copied once into one
// vertex buffer whose vertices carry their sub-model's slot in the
// programs' array of model matrices, so that all groups that read one
// texture are drawn by one draw call.
#ifndef KS3D_BATCH_H
#define KS3D_BATCH_H

#include <cstdint>
#include <vector>

#include <GL/glew.h>

struct Ks3dModel;

// Model matrices of one draw call: the programs' array `models`.
inline constexpr int KS3D_BATCH_SLOTS = 128;

// The vertex attribute of the slot (0-based sub-model number within its
// chunk of KS3D_BATCH_SLOTS); positions, UVs and normals are 0, 1 and 2.
inline constexpr GLuint KS3D_SLOT_ATTRIBUTE = 3;

struct Ks3dBatch {
    GLuint vertexArray;
    GLuint vertexBuffer; // x y z, u v, nx ny nz, slot per vertex
    GLuint indexBuffer;  // rewritten for every draw call
    // Per group of every sub-model, in list order: where its corner
    // numbers (already shifted to the shared buffer) start in `indices`,
    // and how many there are. groupStart[k] is the first group of
    // sub-model k.
    std::vector<uint32_t> groupStart;
    std::vector<uint32_t> firstIndex;
    std::vector<uint32_t> indexCount;
    std::vector<uint32_t> indices;
    std::vector<uint32_t> drawn; // the corner numbers of one draw call
};

// Whether a model is drawn batched: two or more sub-models.
bool ks3dBatchable(const Ks3dModel *model);

// The model's batch, built on first use from its groups' buffers; null
// (logged) when it cannot be built, and the model is then drawn group by
// group.
Ks3dBatch *ks3dModelBatch(Ks3dModel *model);

// Deletes the batch's GL objects and the batch.
void ks3dReleaseBatch(Ks3dBatch *batch);

#endif
