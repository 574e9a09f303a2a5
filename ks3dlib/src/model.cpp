// The model registry: records, ids, lookup, release, bounding boxes,
// transforms, material and the two full-view fittings.
#include "model.h"

#include "batch.h"

#include <cmath>
#include <cstdlib>
#include <new>

#include "mesh.h"

namespace {

// Creates, numbers, finds and frees models with their sub-models, and does the maths that
// measures, places and fits them. A model from ks3dNewModel joins the instance's list and gets its
// id in ks3dRegisterModel; the exported functions then reach it by that id through lookUp. Both
// lists link the records themselves, so a node pointer is cast straight to its record. Setters
// store plain values, which ks3dModelMatrix later combines into one matrix. The two fittings solve
// against the instance's current projection, view and viewport, which must therefore be set
// beforehand.
constexpr const char *kSource = "src\\model";

// A model's accessors all start the same way: a live instance, a model of it.
Ks3dModel *lookUp(Ks3dInstance *instance, uint32_t id, int line) {
    // The instance is checked first because ks3dFindModel walks its list without testing the
    // pointer. The line comes from the caller, so the log points at the exported function.
    if (!ks3dCheckInstance(instance, line, kSource)) {
        return nullptr;
    }
    return ks3dFindModel(instance, id, line, kSource);
}

// Logs just the failed sub-model search, since ks3dFindModel has already logged an unknown model
// id.
Ks3dSubModel *lookUpSub(Ks3dInstance *instance, uint32_t id, int number, int line) {
    Ks3dModel *model = lookUp(instance, id, line);
    if (model == nullptr) {
        return nullptr;
    }
    Ks3dSubModel *sub = ks3dFindSubModel(model, number);
    if (sub == nullptr) {
        ks3dLog(LOG_LEVEL_ERROR, line, kSource);
    }
    return sub;
}

// Copies a stored triple out to the caller. A null target is logged under the caller's line and
// gives -1.
int get3(const float v[3], float *out, int line) {
    if (out == nullptr) {
        ks3dLog(LOG_LEVEL_ERROR, line, kSource);
        return -1;
    }
    out[0] = v[0];
    out[1] = v[1];
    out[2] = v[2];
    return 0;
}

void set3(float v[3], float x, float y, float z) {
    v[0] = x;
    v[1] = y;
    v[2] = z;
}

} // namespace

Ks3dModel *ks3dNewModel() {
    // The braces zero the fields that have no initialiser of their own. Scale needs 1 instead,
    // because a zero scale would collapse the model in ks3dModelMatrix. The record belongs to the
    // caller until it is registered.
    Ks3dModel *model = new (std::nothrow) Ks3dModel{};
    if (model == nullptr) {
        return nullptr;
    }
    hlstInit(&model->subModels);
    set3(model->scale, 1.0f, 1.0f, 1.0f);
    model->shininess = 32.0f;
    return model;
}

Ks3dSubModel *ks3dNewSubModel(uint32_t groupCount) {
    Ks3dSubModel *sub = new (std::nothrow) Ks3dSubModel{};
    if (sub == nullptr) {
        return nullptr;
    }
    sub->groupCount = groupCount;
    // With no groups the arrays still get one element, while groupCount stays 0 so that loops over
    // the groups do nothing.
    const std::size_t n = groupCount > 0 ? groupCount : 1;
    // The braces zero the GL names, and ks3dDeleteGroupObjects takes 0 as "nothing to delete". A
    // group that was not built yet can therefore be released like a built one.
    sub->vertexArrays = new (std::nothrow) GLuint[n]{};
    sub->positionBuffers = new (std::nothrow) GLuint[n]{};
    sub->uvBuffers = new (std::nothrow) GLuint[n]{};
    sub->normalBuffers = new (std::nothrow) GLuint[n]{};
    sub->indexBuffers = new (std::nothrow) GLuint[n]{};
    sub->indexCounts = new (std::nothrow) uint32_t[n]{};
    sub->textureIds = new (std::nothrow) int[n]{};
    sub->flat = new (std::nothrow) Ks3dFlatGroup[n]{};
    set3(sub->scale, 1.0f, 1.0f, 1.0f);
    // The allocations are tested together at the end, because ks3dReleaseSubModel copes with any
    // mix of null and allocated arrays.
    if (sub->vertexArrays == nullptr || sub->positionBuffers == nullptr ||
        sub->uvBuffers == nullptr || sub->normalBuffers == nullptr ||
        sub->indexBuffers == nullptr || sub->indexCounts == nullptr || sub->textureIds == nullptr ||
        sub->flat == nullptr) {
        // With a count of 0 the release frees the arrays without visiting any group.
        sub->groupCount = 0;
        ks3dReleaseSubModel(sub);
        return nullptr;
    }
    return sub;
}

void ks3dReleaseSubModel(Ks3dSubModel *sub) {
    if (sub == nullptr) {
        return;
    }
    // The GL objects go first, as their names live in the arrays freed below. The test covers just
    // the arrays that ks3dDeleteGroupObjects touches, and a half-allocated sub-model skips the
    // step.
    if (sub->vertexArrays != nullptr && sub->positionBuffers != nullptr &&
        sub->uvBuffers != nullptr && sub->normalBuffers != nullptr &&
        sub->indexBuffers != nullptr && sub->indexCounts != nullptr) {
        ks3dDeleteGroupObjects(sub);
    }
    delete[] sub->positionBuffers;
    delete[] sub->uvBuffers;
    delete[] sub->normalBuffers;
    delete[] sub->indexBuffers;
    delete[] sub->indexCounts;
    // Frees the list of texture ids, not the textures they refer to.
    delete[] sub->textureIds;
    delete[] sub->flat;
    delete[] sub->vertexArrays;
    // The record contains its own list link, so it must be out of the model's list before this
    // point.
    delete sub;
}

uint32_t ks3dRegisterModel(Ks3dInstance *instance, Ks3dModel *model) {
    // Takes the current number and advances the counter: with nextModelId at 5 the model gets 5
    // and the next one 6. Removing a model does not turn the counter back.
    model->id = instance->nextModelId++;
    hlstAddTail(&instance->models, &model->link);
    return model->id;
}

// Frees the model with its sub-models and batch. Pass unlink as false for a model that was not
// registered, as it has no place in the instance's list to be removed from.
void ks3dReleaseModel(Ks3dInstance *instance, Ks3dModel *model, bool unlink) {
    if (model == nullptr) {
        return;
    }
    if (unlink) {
        // Must happen before the delete, because the link is stored inside the model.
        hlstRemove(&instance->models, &model->link);
    }
    // Takes the head until the list is empty. Each node is removed before it is freed, so the list
    // does not point at freed memory.
    while (HostNode *n = hlstFirst(&model->subModels)) {
        hlstRemove(&model->subModels, n);
        ks3dReleaseSubModel(reinterpret_cast<Ks3dSubModel *>(n));
    }
    ks3dReleaseBatch(model->batch);
    delete model;
}

void ks3dReleaseAllModels(Ks3dInstance *instance) {
    // Starts from the head again on each pass, since the released node is gone and cannot lead to
    // its successor. Passing true for unlink is what lets the loop end.
    while (HostNode *n = hlstFirst(&instance->models)) {
        ks3dReleaseModel(instance, reinterpret_cast<Ks3dModel *>(n), true);
    }
}

// Linear search in list order. A miss is logged with the line and source the caller passed in.
Ks3dModel *ks3dFindModel(Ks3dInstance *instance, uint32_t id, int line, const char *source) {
    for (HostNode *n = hlstFirst(&instance->models); n != nullptr; n = hlstNext(n)) {
        Ks3dModel *m = reinterpret_cast<Ks3dModel *>(n);
        if (m->id == id) {
            return m;
        }
    }
    ks3dLog(LOG_LEVEL_ERROR, line, source);
    return nullptr;
}

Ks3dSubModel *ks3dFindSubModel(Ks3dModel *model, int number) {
    // Sub-model numbers start at 1, so 0 and negative numbers give null before the list is asked.
    // Nothing is logged here; lookUpSub does that.
    if (number < 1) {
        return nullptr;
    }
    return reinterpret_cast<Ks3dSubModel *>(hlstNth(&model->subModels, number));
}

void ks3dStartBoundingBox(float b[6], const float *positions, std::size_t count) {
    // Without any position the box becomes six zeros.
    if (count == 0 || positions == nullptr) {
        for (int k = 0; k < 6; ++k) {
            b[k] = 0.0f;
        }
        return;
    }
    for (int axis = 0; axis < 3; ++axis) {
        // Layout is minimum then maximum per axis: X in 0 and 1, Y in 2 and 3, Z in 4 and 5. Both
        // ends start at the first position, giving a box of zero size for ks3dExtendBoundingBox to
        // widen.
        b[2 * axis] = b[2 * axis + 1] = positions[axis];
    }
}

// Needs a box that already holds valid values. Starting from (2, 5, 1), the position (4, 3, 1)
// widens it to X 2..4, Y 3..5, Z 1..1. A NaN coordinate fails both comparisons and leaves the box
// as it was.
void ks3dExtendBoundingBox(float b[6], const float *positions, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        for (int axis = 0; axis < 3; ++axis) {
            const float v = positions[3 * i + axis];
            if (b[2 * axis] > v) {
                b[2 * axis] = v;
            }
            if (v > b[2 * axis + 1]) {
                b[2 * axis + 1] = v;
            }
        }
    }
}

void ks3dComputeModelBoundingBox(Ks3dModel *model) {
    // Makes the first sub-model overwrite the zeros instead of being compared with them. Otherwise
    // a lone sub-model spanning 5..8 would give 0..8. With no sub-models the zeros stay.
    bool first = true;
    for (int k = 0; k < 6; ++k) {
        model->bounds[k] = 0.0f;
    }
    for (HostNode *n = hlstFirst(&model->subModels); n != nullptr; n = hlstNext(n)) {
        const Ks3dSubModel *sub = reinterpret_cast<const Ks3dSubModel *>(n);
        for (int axis = 0; axis < 3; ++axis) {
            // Shifts the box by the sub-model's offset alone. Rotations, scales and the model's
            // own position do not enter the result.
            const float lo = sub->bounds[2 * axis] + sub->position[axis];
            const float hi = sub->bounds[2 * axis + 1] + sub->position[axis];
            if (first || lo < model->bounds[2 * axis]) {
                model->bounds[2 * axis] = lo;
            }
            if (first || hi > model->bounds[2 * axis + 1]) {
                model->bounds[2 * axis + 1] = hi;
            }
        }
        first = false;
    }
}

// Each step multiplies on the right, so a vertex meets them in reverse: the scale first, the world
// rotation about X last.
ks3d::Mat4 ks3dModelMatrix(const Ks3dModel *model, const Ks3dSubModel *sub) {
    using namespace ks3d;
    constexpr Vec3 X{1.0f, 0.0f, 0.0f};
    constexpr Vec3 Y{0.0f, 1.0f, 0.0f};
    constexpr Vec3 Z{0.0f, 0.0f, 1.0f};
    Mat4 m = identity();
    m = rotate(m, model->worldRotation[0] * kDegToRad, X);
    m = rotate(m, model->worldRotation[1] * kDegToRad, Y);
    m = rotate(m, model->worldRotation[2] * kDegToRad, Z);
    // Coming after the world rotation, the position is itself turned about the world origin. With
    // 90 degrees about Y, position (0, 0, -5) ends up at (-5, 0, 0).
    m = translate(m, {model->position[0], model->position[1], model->position[2]});
    // The local rotation sits inside the translation, so it turns the model about its own
    // position.
    m = rotate(m, model->localRotation[0] * kDegToRad, X);
    m = rotate(m, model->localRotation[1] * kDegToRad, Y);
    m = rotate(m, model->localRotation[2] * kDegToRad, Z);
    // The offset follows the model's rotations but not its scale, which is applied further in.
    // ks3dFitModelByScale scales the offsets itself for this reason.
    m = translate(m, {sub->position[0], sub->position[1], sub->position[2]});
    m = rotate(m, sub->rotation[0] * kDegToRad, X);
    m = rotate(m, sub->rotation[1] * kDegToRad, Y);
    m = rotate(m, sub->rotation[2] * kDegToRad, Z);
    m = scale(m, {model->scale[0], model->scale[1], model->scale[2]});
    return m;
}

int ks3dTruncateToInt(float value) {
    // Written as a negated comparison so that NaN lands here too and gives 0. Other values at or
    // below -2147483648 give INT32_MIN.
    if (!(value > -2147483648.0f)) {
        return value != value ? 0 : INT32_MIN;
    }
    // The limit is 2 to the power 31 because INT32_MAX has no exact float. The next float below,
    // 2147483520, still fits an int.
    if (value >= 2147483648.0f) {
        return INT32_MAX;
    }
    // In range by now, so the cast is defined. It cuts towards zero: -3.7 gives -3.
    return static_cast<int>(value);
}

float ks3dNormaliseAngle(float degrees) {
    // fmod of an infinity is NaN, which would spread through the rotation matrix, so such input
    // becomes 0.
    if (!std::isfinite(degrees)) {
        return 0.0f;
    }
    // Whole turns at once: the same value as subtracting them one by one,
    // without a loop that a huge angle would make endless.
    float r = std::fmod(degrees, 360.0f);
    // fmod keeps the sign of its input: -450 leaves -90, and adding a turn gives 270.
    if (r < 0.0f) {
        r += 360.0f;
    }
    // A tiny negative remainder such as -1e-9 rounds to exactly 360 when a turn is added. This
    // brings it back to 0 and keeps the result below 360.
    if (r >= 360.0f) {
        r -= 360.0f;
    }
    return r;
}

// Red is the top byte, then green, then blue; the lowest byte is ignored. 0xFF800000 gives 1,
// about 0.502 and 0.
void ks3dColourFromWord(uint32_t word, float rgb[3]) {
    rgb[0] = static_cast<float>(word >> 24) / 255.0f;
    rgb[1] = static_cast<float>((word >> 16) & 0xFFu) / 255.0f;
    rgb[2] = static_cast<float>((word >> 8) & 0xFFu) / 255.0f;
}

// The inverse packing, with the lowest byte fixed at 0xFF. Fractions are cut, not rounded: 0.5 *
// 255 = 127.5 becomes 127.
uint32_t ks3dColourToWord(const float rgb[3]) {
    const uint32_t r = static_cast<uint32_t>(static_cast<int>(rgb[0] * 255.0f)) & 0xFFu;
    const uint32_t g = static_cast<uint32_t>(static_cast<int>(rgb[1] * 255.0f)) & 0xFFu;
    const uint32_t b = static_cast<uint32_t>(static_cast<int>(rgb[2] * 255.0f)) & 0xFFu;
    return r << 24 | g << 16 | b << 8 | 0xFFu;
}

namespace {

// The probe coordinate t at which the window coordinate (x when axis is 0,
// y when 1) of the point base + t * dir reaches the edge 0 of the window,
// solved in closed form: under the camera the normalised coordinate is the
// quotient of two linear functions of t. False when the camera is
// degenerate (no finite solution).
bool solveWindowEdge(const Ks3dInstance *instance, int axis, ks3d::Vec3 base, ks3d::Vec3 dir,
                     double *t) {
    using namespace ks3d;
    // No model matrix takes part, so base and dir are in world coordinates.
    const Mat4 m = multiply(instance->projection, instance->view);
    // The viewport is read as x, y, width, height, so the extent lies two places after its origin.
    // Origin 0 gives a target of -1 below; origin 100 with extent 800 gives -1.25.
    const double origin = instance->viewport[axis];
    const double extent = instance->viewport[axis + 2];
    // window = origin + extent * (ndc * 0.5 + 0.5) = 0
    const double target = -1.0 - 2.0 * origin / extent;
    // Yields clip coordinate r of p, using row r across the four columns. w is 1 for a point and 0
    // for a direction, which drops the translation. The sums run in double to limit rounding.
    auto row = [&](int r, ks3d::Vec3 p, float w) {
        return static_cast<double>(m.at(0, r)) * p.x + static_cast<double>(m.at(1, r)) * p.y +
               static_cast<double>(m.at(2, r)) * p.z + static_cast<double>(m.at(3, r)) * w;
    };
    // ndc = (a + b t) / (c + d t)
    const double a = row(axis, base, 1.0f);
    const double b = row(axis, dir, 0.0f);
    const double c = row(3, base, 1.0f);
    const double d = row(3, dir, 0.0f);
    // From a + b t = target * (c + d t). With a = -1, b = 0, c = 0, d = -1 and target -1, the
    // denominator is -1 and t is -1, where w = 1. A zero denominator gives an infinity or NaN,
    // which the final test rejects.
    const double denominator = b - target * d;
    *t = (target * c - a) / denominator;
    // The solution must lie in front of the camera (positive w).
    return std::isfinite(*t) && c + d * *t > 0.0;
}

} // namespace

int ks3dFitModelByDepth(Ks3dInstance *instance, Ks3dModel *model) {
    // Compares the width of the box with its height; the larger one decides whether the left or
    // the bottom window edge is used.
    const bool byWidth = model->bounds[1] - model->bounds[0] > model->bounds[3] - model->bounds[2];
    // A wide model is probed at x = -1, a tall one at minus the window's height over its width:
    // -0.5625 for 1920 by 1080.
    const float probeX =
        byWidth ? -1.0f
                : -static_cast<float>(g_ks3dShared.height) / static_cast<float>(g_ks3dShared.width);
    // The depth at which the probe at the model's left (or bottom) edge
    // lands on the window's edge.
    double z = 0.0;
    // The probe starts at depth 0 and moves along +Z, so the solved t is the depth itself. It must
    // be negative, and a failure returns before the model is touched.
    if (!solveWindowEdge(instance, byWidth ? 0 : 1, {probeX, -1.0f, 0.0f}, {0.0f, 0.0f, 1.0f},
                         &z) ||
        !(z < 0.0)) {
        KS3D_ERROR(kSource); // the camera is degenerate
        return -1;
    }
    // bounds[5] is the largest Z, so the front of the box lands on the solved depth. For z = -3
    // and a largest Z of 0.5 the position becomes -3.5. X and Y stay as they are.
    model->position[2] = static_cast<float>(z) - model->bounds[5];
    // The box is measured without the model's scale and rotations, so these are reset to match it.
    set3(model->scale, 1.0f, 1.0f, 1.0f);
    set3(model->localRotation, 0.0f, 0.0f, 0.0f);
    set3(model->worldRotation, 0.0f, 0.0f, 0.0f);
    return 0;
}

int ks3dFitModelByScale(Ks3dInstance *instance, Ks3dModel *model) {
    // The scale s at which the probe (-s, -s) at the model's depth lands on
    // the window's left edge.
    double solved = 0.0;
    // The base lies on the Z axis at the model's depth and the direction is (-1, -1, 0), so t is
    // the scale itself. Just the X edge is solved for.
    if (!solveWindowEdge(instance, 0, {0.0f, 0.0f, model->position[2]}, {-1.0f, -1.0f, 0.0f},
                         &solved) ||
        !(solved > 0.0)) {
        KS3D_ERROR(kSource);
        return -1;
    }
    const float s = static_cast<float>(solved);
    // Replaces the X and Y scale and does not multiply the old one; Z keeps its value.
    model->scale[0] = s;
    model->scale[1] = s;
    for (HostNode *n = hlstFirst(&model->subModels); n != nullptr; n = hlstNext(n)) {
        Ks3dSubModel *sub = reinterpret_cast<Ks3dSubModel *>(n);
        // ks3dModelMatrix leaves the offsets unscaled, so they are stretched here to keep the
        // parts in proportion: with s = 2 an offset of 3 becomes 6.
        sub->position[0] *= s;
        sub->position[1] *= s;
    }
    return 0;
}

// ---- exported accessors ----

extern "C" KS3D_API int ks3dRemove3DModel(Ks3dInstance *instance, uint32_t modelId) {
    Ks3dModel *model = lookUp(instance, modelId, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // Frees the model and its GL objects, so pointers to it are invalid afterwards and its id is
    // no longer found.
    ks3dReleaseModel(instance, model, true);
    return 0;
}

extern "C" KS3D_API int ks3dGet3DModelBoundingBox(Ks3dInstance *instance, uint32_t modelId,
                                                  float *minX, float *maxX, float *minY,
                                                  float *maxY, float *minZ, float *maxZ) {
    Ks3dModel *model = lookUp(instance, modelId, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // The same order as the bounds array, so one index serves both in the copy below.
    float *out[6] = {minX, maxX, minY, maxY, minZ, maxZ};
    // The six pointers are checked before the first write, so a failed call leaves the caller's
    // variables unchanged.
    for (float *p : out) {
        if (p == nullptr) {
            KS3D_ERROR(kSource);
            return -1;
        }
    }
    for (int k = 0; k < 6; ++k) {
        *out[k] = model->bounds[k];
    }
    return 0;
}

// Generates a getter and setter pair for one triple of the model. The setter argument is applied
// to x, y and z separately before storing. __LINE__ expands to the line where the macro is used,
// so both functions of a pair log the same number.
#define KS3D_MODEL_VEC3(Name, field, setter)                                                       \
    extern "C" KS3D_API int ks3dGet3DModel##Name(Ks3dInstance *instance, uint32_t modelId,         \
                                                 float *out) {                                     \
        Ks3dModel *model = lookUp(instance, modelId, __LINE__);                                    \
        return model == nullptr ? -1 : get3(model->field, out, __LINE__);                          \
    }                                                                                              \
    extern "C" KS3D_API int ks3dSet3DModel##Name(Ks3dInstance *instance, uint32_t modelId,         \
                                                 float x, float y, float z) {                      \
        Ks3dModel *model = lookUp(instance, modelId, __LINE__);                                    \
        if (model == nullptr) {                                                                    \
            return -1;                                                                             \
        }                                                                                          \
        set3(model->field, setter(x), setter(y), setter(z));                                       \
        return 0;                                                                                  \
    }

// Stands in as the setter for triples that are stored unchanged.
#define KS3D_AS_GIVEN(v) (v)

// Positions and scales are stored as given, while the model's rotations are brought into 0 to 360:
// setting -90 reads back as 270. The sub-model setters further down store their rotations
// unchanged.
KS3D_MODEL_VEC3(Pos, position, KS3D_AS_GIVEN)
KS3D_MODEL_VEC3(Scale, scale, KS3D_AS_GIVEN)
KS3D_MODEL_VEC3(LocalRot, localRotation, ks3dNormaliseAngle)
KS3D_MODEL_VEC3(WorldRot, worldRotation, ks3dNormaliseAngle)

#define KS3D_SUBMODEL_VEC3(Name, field)                                                            \
    extern "C" KS3D_API int ks3dGet3DSubModel##Name(Ks3dInstance *instance, uint32_t modelId,      \
                                                    int subModel, float *out) {                    \
        Ks3dSubModel *sub = lookUpSub(instance, modelId, subModel, __LINE__);                      \
        return sub == nullptr ? -1 : get3(sub->field, out, __LINE__);                              \
    }                                                                                              \
    extern "C" KS3D_API int ks3dSet3DSubModel##Name(Ks3dInstance *instance, uint32_t modelId,      \
                                                    int subModel, float x, float y, float z) {     \
        Ks3dSubModel *sub = lookUpSub(instance, modelId, subModel, __LINE__);                      \
        if (sub == nullptr) {                                                                      \
            return -1;                                                                             \
        }                                                                                          \
        set3(sub->field, x, y, z);                                                                 \
        return 0;                                                                                  \
    }

KS3D_SUBMODEL_VEC3(Pos, position)
KS3D_SUBMODEL_VEC3(Rot, rotation)
KS3D_SUBMODEL_VEC3(Scale, scale)

extern "C" KS3D_API int ks3dGet3DModelMaterialSpecularColor(Ks3dInstance *instance,
                                                            uint32_t modelId, uint32_t *colour) {
    Ks3dModel *model = lookUp(instance, modelId, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    if (colour == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    *colour = ks3dColourToWord(model->specular);
    return 0;
}

extern "C" KS3D_API int ks3dSet3DModelMaterialSpecularColor(Ks3dInstance *instance,
                                                            uint32_t modelId, uint32_t colour) {
    Ks3dModel *model = lookUp(instance, modelId, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // The lowest byte of the word is not stored, so the getter reports 0xFF there whatever was
    // set.
    ks3dColourFromWord(colour, model->specular);
    return 0;
}

extern "C" KS3D_API int ks3dGet3DModelMaterialShininess(Ks3dInstance *instance, uint32_t modelId,
                                                        int *shininess) {
    Ks3dModel *model = lookUp(instance, modelId, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    if (shininess == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    *shininess = ks3dTruncateToInt(model->shininess);
    return 0;
}

extern "C" KS3D_API int ks3dSet3DModelMaterialShininess(Ks3dInstance *instance, uint32_t modelId,
                                                        unsigned int shininess) {
    Ks3dModel *model = lookUp(instance, modelId, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // Stored as a float for the renderer. The getter clamps when converting back, so 4000000000 is
    // read as 2147483647.
    model->shininess = static_cast<float>(shininess);
    return 0;
}

extern "C" KS3D_API int ks3dSet3DModelToFullView(Ks3dInstance *instance, uint32_t modelId) {
    Ks3dModel *model = lookUp(instance, modelId, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // Works from the model's stored bounds, so they must match its sub-models by now. On success
    // the scale and rotations are reset as well.
    return ks3dFitModelByDepth(instance, model);
}

extern "C" KS3D_API int ks3dScale3DModelToFullView(Ks3dInstance *instance, uint32_t modelId) {
    Ks3dModel *model = lookUp(instance, modelId, __LINE__);
    if (model == nullptr) {
        return -1;
    }
    // Unlike the fitting by depth, this keeps the model's position and rotations, and changes the
    // X and Y scale and the sub-model offsets.
    return ks3dFitModelByScale(instance, model);
}
