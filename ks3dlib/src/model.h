// The model registry: models and sub-models of an instance, lookup,
// registration, release, bounding boxes, transforms and full-view fitting.
//
// A builder makes a model like this:
//   Ks3dModel *model = ks3dNewModel();                 // defaults, no sub-models
//   Ks3dSubModel *sub = ks3dNewSubModel(groups);       // zeroed, arrays allocated
//   ks3dBuildGroup(sub, 0, mesh, KS3D_BOUNDS_RESET);   // mesh.h, once per group
//   hlstAddTail(&model->subModels, &sub->link);
//   ks3dComputeModelBoundingBox(model);
//   uint32_t id = ks3dRegisterModel(instance, model);
// and on a failure half-way: ks3dReleaseSubModel(sub) for a sub-model not yet
// in the list, ks3dReleaseModel(instance, model, false) for the model.
#ifndef KS3D_MODEL_H
#define KS3D_MODEL_H

#include <cstdint>

#include <GL/glew.h>

#include "3dlib.h"
#include "footprint.h"

struct Ks3dSubModel {
    HostNode link;
    uint32_t groupCount;
    GLuint *vertexArrays;
    GLuint *positionBuffers;
    GLuint *uvBuffers;
    GLuint *normalBuffers;
    GLuint *indexBuffers;
    uint32_t *indexCounts;
    int *textureIds;
    Ks3dFlatGroup *flat; // per group: its plane and picture placement (footprint.h)
    float bounds[6];     // minX, maxX, minY, maxY, minZ, maxZ
    float position[3];
    float rotation[3]; // degrees, stored as given
    float scale[3];
};

struct Ks3dModel {
    HostNode link;
    uint32_t id;
    HostList subModels;
    float bounds[6]; // minX, maxX, minY, maxY, minZ, maxZ
    float position[3];
    float scale[3];
    float localRotation[3]; // degrees in [0, 360)
    float worldRotation[3]; // degrees in [0, 360)
    float specular[3];
    float shininess;
    uint8_t fullAmbient;
    // The shared vertex buffer of a model of several sub-models, made on its
    // first draw (batch.h); batchRefused once it could not be made.
    struct Ks3dBatch *batch;
    bool batchRefused;
};

// A new model with the defaults (position 0, scale 1, rotations 0, specular
// 0, shininess 32, fullAmbient 0) and an empty sub-model list; null when out
// of memory (the caller logs).
Ks3dModel *ks3dNewModel();

// A new zero-filled sub-model with groupCount groups: the seven per-group
// arrays allocated and zeroed (no GL objects yet, texture ids 0), position
// 0, rotation 0, scale 1. Null when out of memory (the caller logs).
Ks3dSubModel *ks3dNewSubModel(uint32_t groupCount);

// Deletes the sub-model's GL objects (every non-zero name) and arrays and
// frees it; it must not be in a list.
void ks3dReleaseSubModel(Ks3dSubModel *subModel);

// Gives the model the instance's next id, appends it to the model list and
// returns the id.
uint32_t ks3dRegisterModel(Ks3dInstance *instance, Ks3dModel *model);

// Releases the model and its sub-models; unlink removes it from the
// instance's list first (a model that was never registered: false).
void ks3dReleaseModel(Ks3dInstance *instance, Ks3dModel *model, bool unlink);
void ks3dReleaseAllModels(Ks3dInstance *instance);

// The model with that id, or null after logging (level 4, line and source
// of the caller).
Ks3dModel *ks3dFindModel(Ks3dInstance *instance, uint32_t id, int line, const char *source);
#define KS3D_FIND_MODEL(instance, id, source) ks3dFindModel(instance, id, __LINE__, source)
// The sub-model with the 1-based number, or null (not logged).
Ks3dSubModel *ks3dFindSubModel(Ks3dModel *model, int number);

// bounds = the first position (x, y, z), all six; zeros when count is 0.
void ks3dStartBoundingBox(float bounds[6], const float *positions, std::size_t count);
// Widens bounds over count positions (3 floats each).
void ks3dExtendBoundingBox(float bounds[6], const float *positions, std::size_t count);
// Model bounds: the union of the sub-model boxes shifted by the sub-model
// positions; zeros without sub-models.
void ks3dComputeModelBoundingBox(Ks3dModel *model);

// The model matrix of a sub-model: world rotation, position, local
// rotation, sub-model position, sub-model rotation, model scale.
ks3d::Mat4 ks3dModelMatrix(const Ks3dModel *model, const Ks3dSubModel *subModel);

// Truncates toward zero, limited to the range of int (0 for not-a-number).
int ks3dTruncateToInt(float value);

// Reduces an angle into [0, 360) by whole turns.
float ks3dNormaliseAngle(float degrees);

// Packed RGB colour words (R << 24 | G << 16 | B << 8) to and from three
// components 0..1; the low byte is ignored and returned as 0xFF.
void ks3dColourFromWord(uint32_t word, float rgb[3]);
uint32_t ks3dColourToWord(const float rgb[3]);

// Full-view fittings, solved in closed form under the instance's camera so
// that the model's -1..1 fills the window exactly: by depth (position.z,
// scale 1, no rotation) or by scale (scale.x, scale.y and the sub-model
// layout). A camera under which the edge cannot be reached in front of it
// makes the fitting fail (-1, logged) and leaves the model unchanged.
int ks3dFitModelByDepth(Ks3dInstance *instance, Ks3dModel *model);
int ks3dFitModelByScale(Ks3dInstance *instance, Ks3dModel *model);

#endif
