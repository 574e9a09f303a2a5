/*
 * Makes the geometry of built-in shapes, or of arrays passed in by the caller, and turns it into
 * registered models. The shape functions work purely in memory and return lists of positions, UVs,
 * normals and triangle corners, the corners numbered from 1. ks3dBuildGeometryModel then builds a
 * sub-model for each entry and registers the model once everything has succeeded. The exported
 * functions that add a model reach it through buildChecked, which tests the instance first and
 * turns exhausted memory into a logged 0, while ks3dModifySimple3DModel replaces the mesh of an
 * existing model in place.
 */
#include "primitives.h"

#include <cmath>
#include <new>
#include <stdexcept>

#include "3dlib.h"
#include "mesh.h"
#include "model.h"

namespace {

// Bottom left, bottom right, top right, top left: position lists used with this table must name
// their corners in the same order.
const float kStandardUvs[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};

/* Appends the two triangles of a quad whose corners use the same number for
   position and UV, and normal number normal. */
void addQuad(MeshLists *m, int q1, int q2, int q3, int q4, int normal) {
    // Corners 1, 2, 3, 4 become the triangles 1, 2, 3 and 3, 4, 1, which share the diagonal from 1
    // to 3 and turn the same way.
    const int corners[6] = {q1, q2, q3, q3, q4, q1};
    for (int c : corners)
        m->triangles.insert(m->triangles.end(), {c, c, normal});
}

void addFrontPattern(MeshLists *m, int normal) {
    addQuad(m, 1, 2, 3, 4, normal);
}
void addBackPattern(MeshLists *m, int normal) {
    // Gives 3, 2, 1 and 1, 4, 3: the front's triangles in reverse order, so the quad faces
    // backwards with the same positions.
    addQuad(m, 3, 2, 1, 4, normal);
}

} // namespace

// The rectangle is 2 wide and 2 / aspect high, so an aspect of 1.6 puts the edges at y = 0.625 and
// -0.625. Both faces share positions and UVs and differ in normal and winding, so the picture
// appears mirrored from behind.
ModelGeometry videoRectangleGeometry(float aspect) {
    const float c = 1.0f / aspect;
    const float d = -1.0f / aspect;
    SubModelGeometry sub;
    MeshLists m;
    m.positions = {-1.0f, d, 0.0f, 1.0f, d, 0.0f, 1.0f, c, 0.0f, -1.0f, c, 0.0f};
    m.uvs.assign(kStandardUvs, kStandardUvs + 8);
    m.normals = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, -1.0f};
    addFrontPattern(&m, 1);
    addBackPattern(&m, 2);
    sub.groups.push_back(std::move(m));
    return ModelGeometry{std::move(sub)};
}

// Cuts the rectangle into one sub-model per tile, row by row from the top left. The tile's place
// goes into the sub-model position while its vertices stay centred on 0, so a tile can be turned
// about its own middle.
ModelGeometry videoRectangleTilesGeometry(float aspect, unsigned cols, unsigned rows,
                                          int flipType) {
    ModelGeometry model;
    // Also guards the divisions below. The empty geometry leads to a model without sub-models.
    if (cols == 0 || rows == 0)
        return model;
    const float tw = 2.0f / static_cast<float>(cols);
    const float th = (2.0f / static_cast<float>(rows)) / aspect;
    const float hw = tw * 0.5f;
    const float hh = (1.0f / static_cast<float>(rows)) / aspect;
    // Half the distance between the first and last tile centre, made negative. Four columns give
    // tw = 0.5, a sum of -1.5 and xs = -0.75, so the centres lie at -0.75, -0.25, 0.25 and 0.75.
    float xs = 0.0f;
    for (unsigned k = 1; k < cols; ++k)
        xs -= tw;
    xs *= 0.5f;
    float ys = 0.0f;
    for (unsigned k = 1; k < rows; ++k)
        ys += th;
    ys *= 0.5f;
    const float du = 1.0f / static_cast<float>(cols);
    const float dv = 1.0f / static_cast<float>(rows);

    model.reserve(static_cast<std::size_t>(cols) * rows);
    for (unsigned i = 0; i < rows; ++i) {
        for (unsigned j = 0; j < cols; ++j) {
            SubModelGeometry sub;
            sub.position[0] = static_cast<float>(j) * tw + xs;
            // Rows run downwards from ys. With 2 rows and an aspect of 2, th is 0.5 and the rows
            // lie at 0.25 and -0.25.
            sub.position[1] = ys - static_cast<float>(i) * th;
            // Starts at the top left and goes round by the bottom left, unlike kStandardUvs, so
            // the UV lists below follow this order instead.
            const std::vector<float> positions = {-hw, hh,  0.0f, -hw, -hh, 0.0f,
                                                  hw,  -hh, 0.0f, hw,  hh,  0.0f};
            const float u0 = static_cast<float>(j) * du;
            const float u1 = u0 + du;
            // Row 0 takes the top of the picture: with 2 rows it covers v from 1 down to 0.5.
            const float vt = 1.0f - static_cast<float>(i) * dv;
            const float vb = vt - dv;

            MeshLists front;
            front.positions = positions;
            front.uvs = {u0, vt, u0, vb, u1, vb, u1, vt};
            front.normals = {0.0f, 0.0f, 1.0f};
            addFrontPattern(&front, 1);

            MeshLists back;
            back.positions = positions;
            // Decides how the back reads once a tile is turned over. 3 keeps the front's UVs,
            // which look mirrored from behind; 2 swaps left and right, upright after a turn about
            // the vertical axis; any other value swaps top and bottom, upright after a turn about
            // the horizontal axis.
            if (flipType == 3)
                back.uvs = front.uvs;
            else if (flipType == 2)
                back.uvs = {u1, vt, u1, vb, u0, vb, u0, vt};
            else
                back.uvs = {u0, vb, u0, vt, u1, vt, u1, vb};
            back.normals = {0.0f, 0.0f, -1.0f};
            addBackPattern(&back, 1);

            // The front must stay group 0 and the back group 1. As separate groups they have
            // separate texture ids.
            sub.groups.push_back(std::move(front));
            sub.groups.push_back(std::move(back));
            model.push_back(std::move(sub));
        }
    }
    return model;
}

// The block is 2 wide, 2 / aspect high and 2 deep. Each face is a sub-model of its own with a full
// set of UVs, so each shows the whole picture.
ModelGeometry videoBlockGeometry(float aspect) {
    const float c = 1.0f / aspect;
    const float d = -1.0f / aspect;
    struct Face {
        float normal[3];
        float positions[12];
    };
    // Corners run counter-clockwise seen from outside, starting at the face's lower left, which is
    // why the front pattern with normal 1 fits all six.
    const Face faces[6] = {
        {{0, 0, 1}, {-1, d, 1, 1, d, 1, 1, c, 1, -1, c, 1}},      /* front */
        {{0, 0, -1}, {1, d, -1, -1, d, -1, -1, c, -1, 1, c, -1}}, /* back */
        {{1, 0, 0}, {1, d, 1, 1, d, -1, 1, c, -1, 1, c, 1}},      /* right */
        {{-1, 0, 0}, {-1, d, -1, -1, d, 1, -1, c, 1, -1, c, -1}}, /* left */
        {{0, 1, 0}, {-1, c, 1, 1, c, 1, 1, c, -1, -1, c, -1}},    /* top */
        {{0, -1, 0}, {-1, d, -1, 1, d, -1, 1, d, 1, -1, d, 1}},   /* bottom */
    };
    ModelGeometry model;
    for (const Face &f : faces) {
        SubModelGeometry sub;
        MeshLists m;
        m.positions.assign(f.positions, f.positions + 12);
        m.uvs.assign(kStandardUvs, kStandardUvs + 8);
        m.normals.assign(f.normal, f.normal + 3);
        addFrontPattern(&m, 1);
        sub.groups.push_back(std::move(m));
        model.push_back(std::move(sub));
    }
    return model;
}

// Builds a grid of (n + 1) by (n + 1) vertices: rows from the top pole to the bottom one, columns
// once round. Four segments give 25 vertices and 32 triangles. On the unit sphere the normal
// equals the position, so the position is the normal times the radius.
ModelGeometry sphereGeometry(float radius, int segments) {
    ModelGeometry model;
    if (segments < 1)
        return model;
    const int n = segments;
    const float w = 1.0f / static_cast<float>(n);
    const std::size_t grid = static_cast<std::size_t>(n + 1) * static_cast<std::size_t>(n + 1);
    MeshLists m;
    m.positions.reserve(grid * 3);
    m.normals.reserve(grid * 3);
    m.uvs.reserve(grid * 2);
    for (int i = 0; i <= n; ++i) {
        const float theta = static_cast<float>(i) * 3.1415927f * w;
        // Minus the sine of theta less a quarter turn is the cosine of theta: 1 in row 0, about 0
        // half-way and -1 in the last row.
        const float y = static_cast<float>(-std::sin(static_cast<double>(theta - 1.5707964f)));
        const float s = static_cast<float>(std::sin(static_cast<double>(theta)));
        const float v = 1.0f - static_cast<float>(i) * w;
        // Keeps column 0 for the seam. Copying it, instead of computing a full turn, makes both
        // edges meet exactly, and the separate column lets u end at 0 rather than jump back to 1
        // within the last quad.
        float first[3] = {0.0f, 0.0f, 0.0f};
        for (int j = 0; j < n; ++j) {
            const float phi = static_cast<float>(j) * 6.2831855f * w;
            const float normal[3] = {static_cast<float>(std::cos(static_cast<double>(phi))) * s, y,
                                     static_cast<float>(std::sin(static_cast<double>(phi))) * s};
            if (j == 0) {
                first[0] = normal[0];
                first[1] = normal[1];
                first[2] = normal[2];
            }
            m.normals.insert(m.normals.end(), normal, normal + 3);
            m.positions.insert(m.positions.end(),
                               {normal[0] * radius, normal[1] * radius, normal[2] * radius});
            m.uvs.insert(m.uvs.end(), {1.0f - static_cast<float>(j) * w, v});
        }
        /* The seam column repeats column 0 with u = 0. */
        m.normals.insert(m.normals.end(), first, first + 3);
        m.positions.insert(m.positions.end(),
                           {first[0] * radius, first[1] * radius, first[2] * radius});
        m.uvs.insert(m.uvs.end(), {0.0f, v});
    }
    // Two triangles a quad, nine numbers each.
    m.triangles.reserve(static_cast<std::size_t>(n) * n * 18);
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Number of the quad's upper corner in column j + 1. For n = 4, i = 1 and j = 2, b is
            // 9 and the corners are 8, 9, 14 and 13: two neighbours in row 1 and the two below
            // them in row 2.
            const int b = 2 + i * (n + 1) + j;
            const int q[4] = {b - 1, b, b + n + 1, b + n};
            const int corners[6] = {q[0], q[1], q[2], q[2], q[3], q[0]};
            for (int c : corners)
                m.triangles.insert(m.triangles.end(), {c, c, c});
        }
    }
    SubModelGeometry sub;
    sub.groups.push_back(std::move(m));
    model.push_back(std::move(sub));
    return model;
}

// Sizes are in bytes: 12 for a position or normal, 8 for a UV and 36 for a triangle of nine
// numbers. An incomplete last entry is cut off, so 50 bytes of positions give 4. A null array
// gives an empty list whatever its size says.
MeshLists simpleGeometry(const float *positions, std::size_t positionBytes, const float *uvs,
                         std::size_t uvBytes, const float *normals, std::size_t normalBytes,
                         const int32_t *triangles, std::size_t triangleBytes) {
    MeshLists m;
    const std::size_t p = positionBytes / 12, t = uvBytes / 8, n = normalBytes / 12,
                      f = triangleBytes / 36;
    if (positions != nullptr)
        m.positions.assign(positions, positions + p * 3);
    if (uvs != nullptr)
        m.uvs.assign(uvs, uvs + t * 2);
    if (normals != nullptr)
        m.normals.assign(normals, normals + n * 3);
    if (triangles != nullptr)
        m.triangles.assign(triangles, triangles + f * 9);
    return m;
}

/* ---- Building on the GPU and the exported builders. ---- */

namespace {

constexpr const char *kSource = "src\\model";

// Holds pointers into m, so m must stay alive and unchanged while the result is in use.
Ks3dMeshInput meshInput(const MeshLists &m) {
    return Ks3dMeshInput{m.positions.data(), m.positions.size() / 3, m.uvs.data(),
                         m.uvs.size() / 2,   m.normals.data(),       m.normals.size() / 3,
                         m.triangles.data(), m.triangles.size() / 9};
}

} // namespace

// Returns the new model's id, or 0 after logging. The model joins the instance's list as the last
// step, so a failure half-way leaves nothing behind there.
uint32_t ks3dBuildGeometryModel(Ks3dInstance *instance, const ModelGeometry &geometry,
                                const char *source) {
    Ks3dModel *model = ks3dNewModel();
    if (model == nullptr) {
        ks3dLog(LOG_LEVEL_ERROR, __LINE__, source);
        return 0;
    }
    for (const SubModelGeometry &g : geometry) {
        Ks3dSubModel *sub = ks3dNewSubModel(static_cast<uint32_t>(g.groups.size()));
        if (sub == nullptr) {
            ks3dLog(LOG_LEVEL_ERROR, __LINE__, source);
            ks3dReleaseModel(instance, model, false);
            return 0;
        }
        for (int axis = 0; axis < 3; ++axis)
            sub->position[axis] = g.position[axis];
        for (std::size_t k = 0; k < g.groups.size(); ++k) {
            // The first group starts the sub-model's box afresh and later ones widen it, so the
            // box covers all groups.
            const Ks3dBoundsMode bounds = k == 0 ? KS3D_BOUNDS_RESET : KS3D_BOUNDS_EXTEND;
            if (ks3dBuildGroup(sub, static_cast<uint32_t>(k), meshInput(g.groups[k]), bounds) !=
                0) {
                ks3dLog(LOG_LEVEL_ERROR, __LINE__, source);
                // This sub-model is not in the model's list yet, so releasing the model alone
                // would miss it.
                ks3dReleaseSubModel(sub);
                ks3dReleaseModel(instance, model, false);
                return 0;
            }
        }
        hlstAddTail(&model->subModels, &sub->link);
    }
    // Needs the sub-models in the list with their boxes and positions set, so it follows the loop.
    ks3dComputeModelBoundingBox(model);
    return ks3dRegisterModel(instance, model);
}

namespace {

/* Checks the instance, makes the geometry and builds it; out of memory while
   the lists grow fails like any other allocation. */
template <typename Make> uint32_t buildChecked(Ks3dInstance *instance, int line, Make make) {
    if (!ks3dCheckInstance(instance, line, kSource))
        return 0;
    try {
        // make runs after the instance check, so the frame's aspect is not asked for on behalf of
        // an instance that fails it.
        const ModelGeometry geometry = make();
        return ks3dBuildGeometryModel(instance, geometry, kSource);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    ks3dLog(LOG_LEVEL_ERROR, line, kSource);
    return 0;
}

// Wants at least one whole position: 12 bytes pass, 11 do not.
bool hasPositions(const float *positions, unsigned int positionBytes) {
    return positions != nullptr && positionBytes / 12 > 0;
}

} // namespace

extern "C" {

KS3D_API uint32_t ks3dAdd3DModelVideoRectangle(Ks3dInstance *instance) {
    return buildChecked(instance, __LINE__,
                        [] { return videoRectangleGeometry(ks3dFrameAspect()); });
}

KS3D_API uint32_t ks3dAdd3DModelVideoRectangleTiles(Ks3dInstance *instance, unsigned int columns,
                                                    unsigned int rows, int flipType) {
    return buildChecked(instance, __LINE__, [=] {
        return videoRectangleTilesGeometry(ks3dFrameAspect(), columns, rows, flipType);
    });
}

KS3D_API uint32_t ks3dAdd3DModelVideoBlock(Ks3dInstance *instance) {
    return buildChecked(instance, __LINE__, [] { return videoBlockGeometry(ks3dFrameAspect()); });
}

KS3D_API uint32_t ks3dAdd3DModelSphere(Ks3dInstance *instance, float radius, int segments) {
    // Checked here as well as in buildChecked, so that a bad instance is reported before a bad
    // segment count.
    if (!KS3D_CHECK(instance, kSource))
        return 0;
    /* At least one segment, and few enough that every corner number fits. */
    if (segments < 1 || segments > 46339) {
        KS3D_ERROR(kSource);
        return 0;
    }
    return buildChecked(instance, __LINE__, [=] { return sphereGeometry(radius, segments); });
}

KS3D_API uint32_t ks3dAddSimple3DModel(Ks3dInstance *instance, const float *positions,
                                       unsigned int positionBytes, const float *uvs,
                                       unsigned int uvBytes, const float *normals,
                                       unsigned int normalBytes, const int32_t *triangles,
                                       unsigned int triangleBytes) {
    if (!KS3D_CHECK(instance, kSource))
        return 0;
    /* The bounds start from the first position: a model needs one. */
    if (!hasPositions(positions, positionBytes)) {
        KS3D_ERROR(kSource);
        return 0;
    }
    // The arrays are read before this call returns, and simpleGeometry copies them, so the caller
    // may free them afterwards.
    return buildChecked(instance, __LINE__, [=] {
        SubModelGeometry sub;
        sub.groups.push_back(simpleGeometry(positions, positionBytes, uvs, uvBytes, normals,
                                            normalBytes, triangles, triangleBytes));
        return ModelGeometry{std::move(sub)};
    });
}

// Replaces the mesh of the first sub-model and returns 0, or -1 on failure. The model keeps its
// id, and the position, rotation and scale are not touched here.
KS3D_API int ks3dModifySimple3DModel(Ks3dInstance *instance, uint32_t modelId,
                                     const float *positions, unsigned int positionBytes,
                                     const float *uvs, unsigned int uvBytes, const float *normals,
                                     unsigned int normalBytes, const int32_t *triangles,
                                     unsigned int triangleBytes) {
    if (!KS3D_CHECK(instance, kSource))
        return -1;
    Ks3dModel *model = KS3D_FIND_MODEL(instance, modelId, kSource);
    // The lookup has already logged the missing model; the sub-model lookup below does not log, so
    // that case is logged here.
    if (model == nullptr)
        return -1;
    Ks3dSubModel *sub = ks3dFindSubModel(model, 1);
    if (sub == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    /* Refused before anything is changed: the bounds need a first position. */
    if (!hasPositions(positions, positionBytes)) {
        KS3D_ERROR(kSource);
        return -1;
    }
    try {
        // Copied before any buffer is deleted, so running out of memory at this step leaves the
        // old mesh in place.
        const MeshLists lists = simpleGeometry(positions, positionBytes, uvs, uvBytes, normals,
                                               normalBytes, triangles, triangleBytes);
        /* Every group loses its buffers; group 1 is rebuilt and any further
           group stays empty (index count 0). */
        ks3dDeleteGroupObjects(sub);
        const int texture = sub->textureIds[0]; /* the rebuilt group keeps its texture */
        const int built = ks3dBuildGroup(sub, 0, meshInput(lists), KS3D_BOUNDS_RESET);
        // Put back before the result is tested, so that the texture id also survives a failed
        // build.
        sub->textureIds[0] = texture;
        if (built != 0) {
            KS3D_ERROR(kSource);
            // The old mesh is gone by now, so the model's box is brought up to date with the
            // sub-model even on failure.
            ks3dComputeModelBoundingBox(model);
            return -1;
        }
    } catch (const std::bad_alloc &) {
        KS3D_ERROR(kSource);
        return -1;
    } catch (const std::length_error &) {
        KS3D_ERROR(kSource);
        return -1;
    }
    ks3dComputeModelBoundingBox(model);
    return 0;
}

} // extern "C"
