// Frame rendering: an optional shadow pass into the shadow map, the main
// pass into the multisampled target, and the read-back as packed YUVA.
#include "render.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "batch.h"
#include "footprint.h"
#include "framebuffer.h"
#include "model.h"
#include "shader.h"
#include "texture.h"

bool g_ks3dOneColourSampler = true;
bool g_ks3dClearedBackgrounds = true;
bool g_ks3dOneTapDraws = true;
bool g_ks3dAtRestDraws = true;
bool g_ks3dBackgroundReordered = true;
bool g_ks3dWordReadback = true;

namespace {

constexpr const char *kSource = "src\\render";
constexpr const char *kTextureSource = "src\\texture";

enum class Pass { Shadow, Main };

// The depth pass's offset: a factor of the depth slope (the filter of the
// shadowed program reads the map up to 2 texels away in each direction)
// and steps of the depth buffer.
constexpr float kShadowSlopeOffset = 4.0f;
constexpr float kShadowUnitsOffset = 4.0f;

// The state a pass sets once, before its first draw.
void beginPass(Pass pass, bool shadowed) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    if (pass == Pass::Shadow) {
        // Depths are stored pushed back by their slope (and a few steps of
        // the depth buffer): a surface turned towards grazing light does
        // not shadow itself across the filter's neighbourhood, while a
        // face-on one keeps its shadow close.
        glEnable(GL_POLYGON_OFFSET_FILL);
        glPolygonOffset(kShadowSlopeOffset, kShadowUnitsOffset);
        return;
    }
    if (shadowed) {
        const Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_2D, fb->shadowMap);
        if (g_ks3dShared.programs->wideShadows) {
            // Stored depths are compared in the shader.
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        }
        glActiveTexture(GL_TEXTURE0);
    }
}

// The uniforms of program p (in use) that do not change from one draw of
// the pass to the next: they keep their values inside the program.
void passUniforms(const Ks3dInstance *instance, const Ks3dProgram *p, Pass pass, bool shadowed) {
    using namespace ks3d;
    if (pass == Pass::Shadow) {
        glUniformMatrix4fv(p->projection, 1, GL_FALSE, instance->lightProjection.m);
        glUniformMatrix4fv(p->view, 1, GL_FALSE, instance->lightView.m);
        glUniform1i(p->yuvatex, 0);
        return;
    }
    glUniformMatrix4fv(p->projection, 1, GL_FALSE, instance->projection.m);
    glUniformMatrix4fv(p->view, 1, GL_FALSE, instance->view.m);
    glUniform3fv(p->lightPos, 1, instance->lightPosition);
    glUniform3f(p->viewPos, 0.0f, 0.0f, 0.0f);
    glUniform3fv(p->lightSpecular, 1, instance->lightSpecular);
    glUniform1i(p->ytex, 0);
    glUniform1i(p->utex, 1);
    glUniform1i(p->vtex, 2);
    glUniform1i(p->yuvatex, 0);
    if (shadowed) {
        const Mat4 biasLight =
            multiply(multiply(biasMatrix(), instance->lightProjection), instance->lightView);
        glUniformMatrix4fv(p->biasLight, 1, GL_FALSE, biasLight.m);
        glUniform1f(p->shadowmapWidth, static_cast<float>(g_ks3dShared.width));
        glUniform1f(p->shadowmapHeight, static_cast<float>(g_ks3dShared.height));
        glUniform1i(p->shadowMap, 3);
    }
}

// The uniforms of program p (in use) that follow the model drawn.
void modelUniforms(const Ks3dInstance *instance, const Ks3dProgram *p, const Ks3dModel *model) {
    static const float kOne[3] = {1.0f, 1.0f, 1.0f};
    static const float kZero[3] = {0.0f, 0.0f, 0.0f};
    glUniform3fv(p->lightAmbient, 1, model->fullAmbient == 1 ? kOne : instance->lightAmbient);
    glUniform3fv(p->lightDiffuse, 1, model->fullAmbient == 1 ? kZero : instance->lightDiffuse);
    glUniform3fv(p->matspecular, 1, model->specular);
    glUniform1f(p->matshininess, model->shininess);
}

void endPass(Pass pass, bool shadowed) {
    if (pass == Pass::Shadow) {
        glDisable(GL_POLYGON_OFFSET_FILL);
    }
    if (pass == Pass::Main && shadowed && g_ks3dShared.programs->wideShadows) {
        glActiveTexture(GL_TEXTURE3);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glActiveTexture(GL_TEXTURE0);
    }
}

// The sampler for a picture of one colour (the background's own, or any
// other: ks3dTextureOneColour): the nearest texel reads exactly that colour,
// for a fraction of the cost of the filtered lookups of every other texture.
GLuint flatSampler() {
    GLuint &sampler = g_ks3dShared.flatSampler; // GLuint is unsigned int
    if (sampler == 0) {
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    return sampler;
}

// The trilinear filter every textured draw reads through. Anisotropy is
// the shader's (taps along the footprint), never the driver's.
GLuint filterSampler() {
    GLuint &sampler = g_ks3dShared.filterSampler; // GLuint is unsigned int
    if (sampler == 0) {
        glGenSamplers(1, &sampler);
        glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glSamplerParameteri(sampler, GL_TEXTURE_WRAP_T, GL_REPEAT);
    }
    return sampler;
}

void bindSampler(GLuint sampler) {
    for (GLuint unit = 0; unit < 3; ++unit) {
        glBindSampler(unit, sampler);
    }
}

// The texture of the given id, or null, without a word in the log: the
// draw that needs it logs.
Ks3dTexture *textureById(Ks3dInstance *instance, int id) {
    for (HostNode *tn = hlstFirst(&instance->textures); tn != nullptr; tn = hlstNext(tn)) {
        if (reinterpret_cast<Ks3dTexture *>(tn)->id == id) {
            return reinterpret_cast<Ks3dTexture *>(tn);
        }
    }
    return nullptr;
}

// The programs of a pass, [lookup][kind]: for each kind of texture
// (planar, packed), the filtered ones and their one-tap and at-rest forms
// (family None where the pass has none); the one in use; and the ones the
// pass has used so far, which have its uniforms and the model's.
struct PassPrograms {
    Ks3dProgramSlot byLookup[3][2];
    const Ks3dProgram *current;
    const Ks3dInstance *instance;
    Pass pass;
    bool shadowed;
    const Ks3dModel *model;             // the model drawn, in the main pass
    const Ks3dProgram *used[2 * 3 * 2]; // room for every program of a pass's set
    int usedCount;
};

// What every pixel of group g, drawn with the model matrix m, reads of
// texture t (footprint.h).
Ks3dLookup drawLookup(const Ks3dInstance *instance, const Ks3dSubModel *sub, uint32_t g,
                      const ks3d::Mat4 &m, const Ks3dTexture *t) {
    if (!g_ks3dOneTapDraws) {
        return Ks3dLookup::Filtered;
    }
    // A picture of one colour, read through the nearest texel: every tap
    // reads that colour.
    if (ks3dTextureOneColour(t) && g_ks3dOneColourSampler) {
        return Ks3dLookup::OneTap;
    }
    const Ks3dLookup lookup =
        ks3dGroupLookup(sub->flat[g], ks3d::multiply(instance->view, m), instance->projection,
                        g_ks3dShared.width, g_ks3dShared.height, t->store->width, t->store->height);
    return lookup == Ks3dLookup::AtRest && !g_ks3dAtRestDraws ? Ks3dLookup::OneTap : lookup;
}

// The state of a draw of groups that read texture t: its kind's program,
// its picture in the store, the texture units, blending, the sampler and
// the per-texture uniforms. `bound` is the sampler bound to the picture's
// units; lookup: what every pixel of the draw reads (the pass's program for
// it, or for the nearest kind before it that the pass has). The program in
// use, or null (logged) when it cannot be built.
const Ks3dProgram *useTexture(Ks3dInstance *instance, PassPrograms *programs, Pass pass,
                              Ks3dTexture *t, GLuint *bound, Ks3dLookup lookup) {
    const int kind = t->type == 1 ? 0 : 1;
    int l = static_cast<int>(lookup);
    while (l > 0 && programs->byLookup[l][kind].family == Ks3dFamily::None) {
        --l;
    }
    const Ks3dProgram *p = ks3dSlotProgram(programs->byLookup[l][kind]);
    if (p == nullptr) {
        KS3D_ERROR(kSource);
        return nullptr;
    }
    if (p != programs->current) {
        glUseProgram(p->program);
        programs->current = p;
    }
    // A program the pass has not used yet gets its uniforms and the model's.
    const Ks3dProgram **usedEnd = programs->used + programs->usedCount;
    if (std::find(programs->used, usedEnd, p) == usedEnd &&
        programs->usedCount < static_cast<int>(std::size(programs->used))) {
        programs->used[programs->usedCount++] = p;
        passUniforms(programs->instance, p, programs->pass, programs->shadowed);
        if (programs->pass == Pass::Main) {
            modelUniforms(programs->instance, p, programs->model);
        }
    }
    ks3dUploadTexture(instance, t);
    const Ks3dTextureStore *store = t->store;
    const GLuint *names = ks3dTextureNames(t);
    if (t->alphaBlend != 0 || t->useGlobalAlpha != 0) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }
    if (store->type == 1) {
        if (pass == Pass::Main) {
            for (int plane = 2; plane >= 0; --plane) {
                glActiveTexture(GL_TEXTURE0 + plane);
                glBindTexture(GL_TEXTURE_2D, names[plane]);
            }
        }
    } else {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, names[0]);
    }
    const GLuint sampler = ks3dTextureOneColour(t) && g_ks3dOneColourSampler && pass == Pass::Main
                               ? flatSampler()
                               : filterSampler();
    if (sampler != *bound) {
        *bound = sampler;
        bindSampler(sampler);
    }
    // The chroma planes of an odd size cover one luma texel less.
    glUniform2f(p->chromaScale,
                store->type == 1
                    ? static_cast<float>(store->width) / static_cast<float>(store->width / 2 * 2)
                    : 1.0f,
                store->type == 1
                    ? static_cast<float>(store->height) / static_cast<float>(store->height / 2 * 2)
                    : 1.0f);
    glUniform1i(p->hardalpha, t->hardAlpha);
    glUniform1i(p->useglobalalpha, t->useGlobalAlpha);
    if (t->useGlobalAlpha == 1) {
        glUniform1f(p->globalalpha, t->globalAlpha);
    }
    return p;
}

// The texture a group reads, or null (logged) when it cannot be drawn.
Ks3dTexture *groupTexture(Ks3dInstance *instance, const Ks3dSubModel *sub, uint32_t g) {
    Ks3dTexture *t = KS3D_FIND_TEXTURE(instance, sub->textureIds[g], kTextureSource);
    if (t == nullptr || t->store == nullptr || t->type == 0) {
        KS3D_ERROR(kSource);
        return nullptr;
    }
    return t;
}

// Draws the model group by group, from each group's own buffers; -1 at the
// first group whose texture cannot be drawn.
int drawGroups(Ks3dInstance *instance, PassPrograms *programs, Pass pass, const Ks3dModel *model,
               GLuint *bound) {
    using namespace ks3d;
    // The slot attribute of the groups' own vertex arrays is 0 throughout.
    glVertexAttrib1f(KS3D_SLOT_ATTRIBUTE, 0.0f);
    for (HostNode *sn = hlstFirst(&model->subModels); sn != nullptr; sn = hlstNext(sn)) {
        const Ks3dSubModel *sub = reinterpret_cast<const Ks3dSubModel *>(sn);
        const Mat4 m = ks3dModelMatrix(model, sub);
        for (uint32_t g = 0; g < sub->groupCount; ++g) {
            Ks3dTexture *t = groupTexture(instance, sub, g);
            if (t == nullptr) {
                return -1;
            }
            const Ks3dProgram *p = useTexture(
                instance, programs, pass, t, bound,
                pass == Pass::Main ? drawLookup(instance, sub, g, m, t) : Ks3dLookup::Filtered);
            if (p == nullptr) {
                return -1;
            }
            glUniformMatrix4fv(p->models, 1, GL_FALSE, m.m);
            if (sub->indexCounts[g] == 0) {
                continue;
            }
            glBindVertexArray(sub->vertexArrays[g]);
            glEnableVertexAttribArray(0);
            glBindBuffer(GL_ARRAY_BUFFER, sub->positionBuffers[g]);
            glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            glEnableVertexAttribArray(1);
            glBindBuffer(GL_ARRAY_BUFFER, sub->uvBuffers[g]);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
            if (pass == Pass::Main) {
                glEnableVertexAttribArray(2);
                glBindBuffer(GL_ARRAY_BUFFER, sub->normalBuffers[g]);
                glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
            }
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sub->indexBuffers[g]);
            glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(sub->indexCounts[g]), GL_UNSIGNED_INT,
                           nullptr);
            glDisableVertexAttribArray(0);
            glDisableVertexAttribArray(1);
            if (pass == Pass::Main) {
                glDisableVertexAttribArray(2);
            }
            glBindVertexArray(0);
        }
    }
    return 0;
}

// Draws the model from its batch: per chunk of KS3D_BATCH_SLOTS sub-models,
// one draw call for all groups that read one texture, the textures in the
// order the groups first name them, each one's groups in list order. Only
// the order between groups of different textures differs from a draw group
// by group; -1 at the first group whose texture cannot be drawn.
int drawBatched(Ks3dInstance *instance, PassPrograms *programs, Pass pass, const Ks3dModel *model,
                Ks3dBatch *batch, GLuint *bound) {
    using namespace ks3d;
    thread_local std::vector<Mat4> matrices;
    thread_local std::vector<Ks3dTexture *> textures;    // per group of the chunk
    thread_local std::vector<Ks3dLookup> lookups;        // per group of the chunk
    thread_local std::vector<Ks3dTexture *> order;       // distinct, first naming first
    thread_local std::vector<const Ks3dSubModel *> subs; // of the chunk
    glBindVertexArray(batch->vertexArray);
    HostNode *sn = hlstFirst(&model->subModels);
    for (uint32_t chunk = 0; sn != nullptr; chunk += KS3D_BATCH_SLOTS) {
        matrices.clear();
        textures.clear();
        lookups.clear();
        order.clear();
        subs.clear();
        for (; sn != nullptr && subs.size() < KS3D_BATCH_SLOTS; sn = hlstNext(sn)) {
            const Ks3dSubModel *sub = reinterpret_cast<const Ks3dSubModel *>(sn);
            subs.push_back(sub);
            matrices.push_back(ks3dModelMatrix(model, sub));
            for (uint32_t g = 0; g < sub->groupCount; ++g) {
                Ks3dTexture *t = groupTexture(instance, sub, g);
                if (t == nullptr) {
                    glBindVertexArray(0);
                    return -1;
                }
                textures.push_back(t);
                lookups.push_back(pass == Pass::Main
                                      ? drawLookup(instance, sub, g, matrices.back(), t)
                                      : Ks3dLookup::Filtered);
                if (std::find(order.begin(), order.end(), t) == order.end()) {
                    order.push_back(t);
                }
            }
        }
        for (Ks3dTexture *t : order) {
            // Opaque groups go in a call for each kind of lookup, those of
            // pictures at rest first, then those whose every pixel takes one
            // tap (the depth test decides between them); blended ones in one
            // call, in list order, with the lookup all of them allow.
            const bool blended = t->alphaBlend != 0 || t->useGlobalAlpha != 0;
            const int parts = blended ? 1 : 3;
            bool drewAny = false;
            for (int part = 0; part < parts; ++part) {
                const Ks3dLookup partLookup = static_cast<Ks3dLookup>(2 - part);
                batch->drawn.clear();
                Ks3dLookup lookup = Ks3dLookup::AtRest;
                std::size_t n = 0;
                for (std::size_t k = 0; k < subs.size(); ++k) {
                    const uint32_t first = batch->groupStart[chunk + k];
                    for (uint32_t g = 0; g < subs[k]->groupCount; ++g, ++n) {
                        if (textures[n] != t || (!blended && lookups[n] != partLookup)) {
                            continue;
                        }
                        lookup = std::min(lookup, lookups[n]);
                        const uint32_t *from = batch->indices.data() + batch->firstIndex[first + g];
                        batch->drawn.insert(batch->drawn.end(), from,
                                            from + batch->indexCount[first + g]);
                    }
                }
                if (batch->drawn.empty() && (drewAny || part + 1 < parts)) {
                    continue;
                }
                drewAny = true;
                const Ks3dProgram *p = useTexture(instance, programs, pass, t, bound, lookup);
                if (p == nullptr) {
                    glBindVertexArray(0);
                    return -1;
                }
                if (batch->drawn.empty()) {
                    continue;
                }
                glUniformMatrix4fv(p->models, static_cast<GLsizei>(matrices.size()), GL_FALSE,
                                   matrices[0].m);
                glBufferData(GL_ELEMENT_ARRAY_BUFFER,
                             static_cast<GLsizeiptr>(batch->drawn.size() * sizeof(uint32_t)),
                             batch->drawn.data(), GL_STREAM_DRAW);
                glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(batch->drawn.size()),
                               GL_UNSIGNED_INT, nullptr);
            }
        }
    }
    glBindVertexArray(0);
    return 0;
}

// The programs of a pass: [unlit][lookup][kind] as in Ks3dPrograms; the
// unlit, one-tap and at-rest ones may be None (the pass has none).
struct PassSet {
    Ks3dProgramSlot p[2][3][2];
};

// Whether the model is drawn without light: full ambient light and no
// diffuse or specular light, as the lit stage tells from its uniforms.
bool unlitModel(const Ks3dInstance *instance, const Ks3dModel *model) {
    const float *ambient = instance->lightAmbient;
    const float *diffuse = instance->lightDiffuse;
    for (int i = 0; i < 3; ++i) {
        if (model->fullAmbient != 1 && (ambient[i] != 1.0f || diffuse[i] != 0.0f)) {
            return false;
        }
        if (instance->lightSpecular[i] * model->specular[i] != 0.0f) {
            return false;
        }
    }
    return true;
}

// Whether no group of the model blends (a texture that cannot be drawn
// counts as blending: the model keeps its place, where the frame fails).
bool opaqueModel(Ks3dInstance *instance, const Ks3dModel *model) {
    for (HostNode *sn = hlstFirst(&model->subModels); sn != nullptr; sn = hlstNext(sn)) {
        const Ks3dSubModel *sub = reinterpret_cast<const Ks3dSubModel *>(sn);
        for (uint32_t g = 0; g < sub->groupCount; ++g) {
            const Ks3dTexture *t = textureById(instance, sub->textureIds[g]);
            if (t == nullptr || t->alphaBlend != 0 || t->useGlobalAlpha != 0) {
                return false;
            }
        }
    }
    return true;
}

// The 4 x multisampled target's sample positions lie at least 1/8 pixel
// inside their pixel; a picture plane that reaches this far inside the
// frame's edges covers every sample.
constexpr float kSampleInset = 0.1f;
// How far inside the depth range (-1..1 after the divide) every corner of
// the covering background lies, beyond the rounding of the vertex stage.
constexpr float kDepthInside = 1.0f - 1e-5f;

// Whether the background, drawn first, writes every sample of the w x h
// frame: the first model, opaque, with no texture whose hard alpha lets
// pixels through, one flat sub-model whose every corner lies between the
// near and far planes and whose picture plane holds the frame to within
// kSampleInset of its edges. Drawn so, it stands in for clearing the colour
// and the depths, which costs as much as drawing a full-screen picture.
bool backgroundCoversFrame(Ks3dInstance *instance, int w, int h) {
    using namespace ks3d;
    HostNode *first = hlstFirst(&instance->models);
    if (first == nullptr) {
        return false;
    }
    const Ks3dModel *model = reinterpret_cast<const Ks3dModel *>(first);
    const HostNode *sn = hlstFirst(&model->subModels);
    if (model->id != 1 || !opaqueModel(instance, model) || sn == nullptr ||
        hlstNext(sn) != nullptr) {
        return false;
    }
    const Ks3dSubModel *sub = reinterpret_cast<const Ks3dSubModel *>(sn);
    for (uint32_t g = 0; g < sub->groupCount; ++g) {
        if (textureById(instance, sub->textureIds[g])->hardAlpha != 0) {
            return false; // opaqueModel found every texture
        }
    }
    const float *b = sub->bounds;
    if (sub->groupCount == 0 || b[4] != b[5]) {
        return false;
    }
    const Mat4 clip =
        multiply(instance->projection, multiply(instance->view, ks3dModelMatrix(model, sub)));
    const Vec3 corners[4] = {
        {b[0], b[2], b[4]}, {b[1], b[2], b[4]}, {b[1], b[3], b[4]}, {b[0], b[3], b[4]}};
    float x[4], y[4];
    for (int i = 0; i < 4; ++i) {
        const Vec4 c = transform(clip, corners[i], 1.0f);
        // Near the far plane, as the background keeps 1 unit in front of
        // it: depths there lie within a few ten-thousandths of the limit.
        if (!(c.w > 0.0f) || !(std::fabs(c.z / c.w) < kDepthInside)) {
            return false;
        }
        x[i] = (c.x / c.w + 1.0f) * 0.5f * static_cast<float>(w);
        y[i] = (c.y / c.w + 1.0f) * 0.5f * static_cast<float>(h);
    }
    // A convex quadrilateral holds the frame when it holds the frame's
    // corners, moved in by the inset: every corner lies on the inner side
    // of every edge, taken in the quadrilateral's own winding.
    const float wf = static_cast<float>(w) - kSampleInset;
    const float hf = static_cast<float>(h) - kSampleInset;
    const float frame[4][2] = {
        {kSampleInset, kSampleInset}, {wf, kSampleInset}, {wf, hf}, {kSampleInset, hf}};
    float area = 0.0f;
    for (int i = 0; i < 4; ++i) {
        area += x[i] * y[(i + 1) % 4] - x[(i + 1) % 4] * y[i];
    }
    if (!(std::fabs(area) > 0.0f)) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        const int j = (i + 1) % 4;
        for (const auto &p : frame) {
            const float side = (x[j] - x[i]) * (p[1] - y[i]) - (y[j] - y[i]) * (p[0] - x[i]);
            if (!(side * area > 0.0f)) {
                return false;
            }
        }
    }
    return true;
}

using BackgroundKey = std::array<uint32_t, kKs3dBackgroundKeyWords>;

// Whether every term of entries (c, r), r = 2 and 3 (depth and w) and
// c = 0 and 1 (x and y), of the product a x b is an exact zero: a vertex's
// depth and w do not depend on its x and y, in whatever order the products
// are summed.
bool depthIgnoresXy(const ks3d::Mat4 &a, const ks3d::Mat4 &b) {
    for (int r = 2; r < 4; ++r) {
        for (int c = 0; c < 2; ++c) {
            for (int k = 0; k < 4; ++k) {
                if (a.at(k, r) != 0.0f && b.at(c, k) != 0.0f) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Whether the covering background (backgroundCoversFrame) may be cleared
// in place: drawn without light from one picture of one colour, not 1:1,
// and square to the camera, so that every vertex has the same depth and w:
// every pixel shows the filter's colour of the one texel, at one depth. Its
// key then holds all that decides its colour and depth: the picture's
// colour and kind, size and alpha, and the model, view and projection
// matrices.
bool clearableBackground(Ks3dInstance *instance, BackgroundKey *key) {
    using namespace ks3d;
    const Ks3dModel *model = reinterpret_cast<const Ks3dModel *>(hlstFirst(&instance->models));
    const Ks3dSubModel *sub = reinterpret_cast<const Ks3dSubModel *>(hlstFirst(&model->subModels));
    const Ks3dTexture *t = textureById(instance, sub->textureIds[0]);
    uint32_t colour = 0;
    if (!unlitModel(instance, model) || t == nullptr || !ks3dTextureOneColour(t, &colour)) {
        return false;
    }
    for (uint32_t g = 1; g < sub->groupCount; ++g) {
        if (sub->textureIds[g] != sub->textureIds[0]) {
            return false;
        }
    }
    const Mat4 m = ks3dModelMatrix(model, sub);
    if (!depthIgnoresXy(m, identity()) || !depthIgnoresXy(instance->projection, instance->view)) {
        return false;
    }
    // Not shown 1:1, where the lookups may read the texel itself rather
    // than through the filter: its texels are not about a pixel wide and
    // high on the screen.
    const Mat4 clip = multiply(instance->projection, multiply(instance->view, m));
    const float *b = sub->bounds;
    const auto screen = [&](float x, float y) {
        const Vec4 c = transform(clip, {x, y, b[4]}, 1.0f);
        return Vec3{(c.x / c.w + 1.0f) * 0.5f * static_cast<float>(g_ks3dShared.width),
                    (c.y / c.w + 1.0f) * 0.5f * static_cast<float>(g_ks3dShared.height), 0.0f};
    };
    const Vec3 corner = screen(b[0], b[2]);
    const float across =
        std::fabs(screen(b[1], b[2]).x - corner.x) / static_cast<float>(t->store->width);
    const float down =
        std::fabs(screen(b[0], b[3]).y - corner.y) / static_cast<float>(t->store->height);
    if (std::fabs(across - 1.0f) < 0.02f && std::fabs(down - 1.0f) < 0.02f) {
        return false;
    }
    std::size_t at = 0;
    const auto put = [&](const void *data, std::size_t bytes) {
        std::memcpy(key->data() + at, data, bytes);
        at += bytes / sizeof(uint32_t);
    };
    const int32_t words[] = {t->type,       t->store->width, t->store->height,
                             t->alphaBlend, t->hardAlpha,    t->useGlobalAlpha};
    put(&colour, sizeof colour);
    put(words, sizeof words);
    put(&t->globalAlpha, sizeof t->globalAlpha);
    put(m.m, sizeof m.m);
    put(instance->view.m, sizeof instance->view.m);
    put(instance->projection.m, sizeof instance->projection.m);
    static_assert(1 + 6 + 1 + 3 * 16 == kKs3dBackgroundKeyWords);
    return true;
}

// The 24-bit depth that the one-pixel probe (bound to read) holds.
uint32_t probedDepth() {
    GLuint depth = 0; // GLuint is unsigned int
    glReadPixels(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, &depth);
    return depth >> 8; // the 24 bits, widened to 32 by repeating the top ones
}

// A clear depth that the driver's clear stores as the 24-bit `depth`, found
// by clearing the one-pixel probe (bound) with the nearest values in turn:
// the conversion is the driver's, and one step near the far plane is finer
// than a single-precision value there. False when none is.
bool clearDepthFor(uint32_t depth, double *clear) {
    const float nearest = static_cast<float>(static_cast<double>(depth) / 16777215.0);
    const float up = std::nextafter(nearest, 2.0f);
    const float down = std::nextafter(nearest, -1.0f);
    for (float value : {nearest, up, down, std::nextafter(up, 2.0f), std::nextafter(down, -1.0f)}) {
        glClearDepth(value);
        glClear(GL_DEPTH_BUFFER_BIT);
        if (probedDepth() == depth) {
            *clear = value;
            return true;
        }
    }
    return false;
}

// Draws the background again (`draw`, through every depth) into the
// one-pixel probe and reads back the colour and the depth it leaves there,
// into `cleared`: every pixel of the frame shows that colour at that depth
// (clearableBackground), and reading them from the render target would take
// a resolve of the whole frame and a conversion of its depth through single
// precision. Flat when it was drawn and a clear can store the depth. The
// render target is the draw target again after, at its own size.
template <typename Draw>
void probeBackground(Ks3dClearedBackground *cleared, int w, int h, Draw draw) {
    const Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
    cleared->probed = true;
    cleared->flat = false;
    if (ks3dMakeProbe() == 0) {
        glBindFramebuffer(GL_FRAMEBUFFER, fb->probeFramebuffer);
        glViewport(0, 0, 1, 1);
        glDepthFunc(GL_ALWAYS);
        const bool drawn = draw() == 0;
        glDepthFunc(GL_LESS);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, 1, 1, GL_RGBA, GL_FLOAT, cleared->colour);
        cleared->flat = drawn && clearDepthFor(probedDepth(), &cleared->depth);
        glClearDepth(1.0);
    }
    // A probe that cannot be made leaves the background drawn every frame.
    glBindFramebuffer(GL_FRAMEBUFFER, fb->renderTarget);
    glViewport(0, 0, w, h);
}

// Where the background (the first model) is drawn in the main pass: after
// the opaque models, before the first that blends (Ordered); first through
// every depth, standing in for the clear, when it covers the frame
// (backgroundCoversFrame), and then read back (Probed: probeBackground);
// or not at all, when the clear stood in for it (Cleared).
enum class Background { Ordered, Covers, Probed, Cleared };

// Draws every group of every model in list order (a batched model's groups
// by texture); -1 at the first group whose texture cannot be drawn. The
// background goes where `where` says.
int drawAll(Ks3dInstance *instance, const PassSet &set, Pass pass, bool shadowed,
            Background where = Background::Ordered) {
    PassPrograms programs{};
    programs.instance = instance;
    programs.pass = pass;
    programs.shadowed = shadowed;
    beginPass(pass, shadowed);
    int result = 0;
    GLuint bound = 0;
    // The programs the pass has used get the model's uniforms; one used
    // first for this model gets them when it is (useTexture).
    auto drawModel = [&](Ks3dModel *model) {
        programs.model = model;
        for (int k = 0; k < programs.usedCount && pass == Pass::Main; ++k) {
            const Ks3dProgram *p = programs.used[k];
            glUseProgram(p->program);
            programs.current = p;
            modelUniforms(instance, p, model);
        }
        const int unlit =
            set.p[1][0][0].family != Ks3dFamily::None && unlitModel(instance, model) ? 1 : 0;
        std::copy(&set.p[unlit][0][0], &set.p[unlit][0][0] + 3 * 2, &programs.byLookup[0][0]);
        Ks3dBatch *batch = ks3dBatchable(model) ? ks3dModelBatch(model) : nullptr;
        return batch != nullptr ? drawBatched(instance, &programs, pass, model, batch, &bound)
                                : drawGroups(instance, &programs, pass, model, &bound);
    };
    // A background that covers the frame goes first, through every depth,
    // in place of the clear. Otherwise it is drawn after the opaque models
    // in front of it, so that the depth test spares the shading of what
    // they hide: it wins equal depths as when it was drawn first, and comes
    // before the first model that blends anything, which blends over it.
    HostNode *first = hlstFirst(&instance->models);
    const bool covers = where != Background::Ordered;
    if (where == Background::Covers || where == Background::Probed) {
        glDepthFunc(GL_ALWAYS);
        result = drawModel(reinterpret_cast<Ks3dModel *>(first));
        glDepthFunc(GL_LESS);
        if (result == 0 && where == Background::Probed) {
            probeBackground(&instance->clearedBackground, g_ks3dShared.width, g_ks3dShared.height,
                            [&] { return drawModel(reinterpret_cast<Ks3dModel *>(first)); });
        }
    }
    if (covers) {
        first = result == 0 ? hlstNext(first) : nullptr;
    }
    Ks3dModel *background = pass == Pass::Main && g_ks3dBackgroundReordered && !covers &&
                                    first != nullptr &&
                                    reinterpret_cast<Ks3dModel *>(first)->id == 1 &&
                                    opaqueModel(instance, reinterpret_cast<Ks3dModel *>(first))
                                ? reinterpret_cast<Ks3dModel *>(first)
                                : nullptr;
    auto drawBackground = [&] {
        glDepthFunc(GL_LEQUAL);
        result = drawModel(background);
        glDepthFunc(GL_LESS);
        background = nullptr;
    };
    for (HostNode *mn = background != nullptr ? hlstNext(first) : first;
         mn != nullptr && result == 0; mn = hlstNext(mn)) {
        Ks3dModel *model = reinterpret_cast<Ks3dModel *>(mn);
        if (background != nullptr && !opaqueModel(instance, model)) {
            drawBackground();
            if (result != 0) {
                break;
            }
        }
        result = drawModel(model);
    }
    if (background != nullptr && result == 0) {
        drawBackground();
    }
    if (bound != 0) {
        bindSampler(0);
    }
    endPass(pass, shadowed);
    return result;
}

// Brings every picture the frame shows into its store before anything is
// drawn, so that no upload interrupts a pass; stops at the first group that
// cannot be drawn (the frame fails there).
void uploadAll(Ks3dInstance *instance) {
    for (HostNode *mn = hlstFirst(&instance->models); mn != nullptr; mn = hlstNext(mn)) {
        const Ks3dModel *model = reinterpret_cast<const Ks3dModel *>(mn);
        for (HostNode *sn = hlstFirst(&model->subModels); sn != nullptr; sn = hlstNext(sn)) {
            const Ks3dSubModel *sub = reinterpret_cast<const Ks3dSubModel *>(sn);
            for (uint32_t g = 0; g < sub->groupCount; ++g) {
                Ks3dTexture *t = textureById(instance, sub->textureIds[g]);
                if (t == nullptr || t->store == nullptr || t->type == 0) {
                    return;
                }
                if (!t->usedThisFrame) {
                    ks3dUploadTexture(instance, t);
                }
            }
        }
    }
}

// What the frame does with the background that covers it (the render
// target bound): clears the target to the colour and depth it showed when
// it was read back, when its key has not changed since. Otherwise it is
// drawn, and read back: in the first frame of a new key, or in the next
// when the key had changed the frame before as well.
Background clearOrDrawBackground(Ks3dInstance *instance) {
    Ks3dClearedBackground &cleared = instance->clearedBackground;
    cleared.clearedLast = false;
    BackgroundKey key{};
    if (!g_ks3dClearedBackgrounds || instance->shadows != 0 ||
        !clearableBackground(instance, &key)) {
        cleared.haveKey = false;
        return Background::Covers;
    }
    if (!cleared.haveKey || !std::equal(key.begin(), key.end(), cleared.key)) {
        // A key that changed the frame before too is not read back until it
        // holds for a frame: a background that changes every frame is drawn.
        const bool settled = !cleared.haveKey || cleared.frames > 1;
        std::copy(key.begin(), key.end(), cleared.key);
        cleared.haveKey = true;
        cleared.probed = false;
        cleared.frames = 1;
        return settled ? Background::Probed : Background::Covers;
    }
    cleared.frames = std::min(cleared.frames + 1, 2);
    if (!cleared.probed) {
        return Background::Probed;
    }
    if (!cleared.flat) {
        return Background::Covers;
    }
    glClearColor(cleared.colour[0], cleared.colour[1], cleared.colour[2], cleared.colour[3]);
    glClearDepth(cleared.depth);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    cleared.clearedLast = true;
    return Background::Cleared;
}

// Borrowed images are not read after the frame that used them, however it ends.
struct FrameEnd {
    Ks3dInstance *instance;
    ~FrameEnd() { ks3dTexturesFrameDone(instance); }
};

} // namespace

void ks3dConvertBgraToYuva(uint32_t *pixels, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const uint32_t p = pixels[i];
        pixels[i] = ks3dYuvaOfRgb(static_cast<int32_t>((p >> 16) & 0xFFu),
                                  static_cast<int32_t>((p >> 8) & 0xFFu),
                                  static_cast<int32_t>(p & 0xFFu), p >> 24);
    }
}

namespace {

// A half-precision float (the target's channels) as a float.
float halfToFloat(uint16_t h) {
    const int sign = h >> 15;
    const int exponent = (h >> 10) & 0x1F;
    const int mantissa = h & 0x3FF;
    float value = 0.0f;
    if (exponent == 0) {
        value = std::ldexp(static_cast<float>(mantissa), -24);
    } else if (exponent == 31) {
        value = mantissa == 0 ? std::numeric_limits<float>::infinity()
                              : std::numeric_limits<float>::quiet_NaN();
    } else {
        value = std::ldexp(static_cast<float>(mantissa + 1024), exponent - 25);
    }
    return sign != 0 ? -value : value;
}

// The 8-bit level of every half-precision value: the picture's RGB in
// steps of 1/255, beyond 0..255 where a colour of the pictures lies outside
// the RGB cube; far beyond is held to a range the integer weights cannot
// overflow in, and what is not a number is 0.
const int16_t *halfLevels() {
    static const std::vector<int16_t> table = [] {
        std::vector<int16_t> levels(65536);
        for (std::size_t h = 0; h < levels.size(); ++h) {
            const float scaled = halfToFloat(static_cast<uint16_t>(h)) * 255.0f;
            levels[h] = static_cast<int16_t>(
                scaled != scaled ? 0 : std::lround(std::clamp(scaled, -4096.0f, 4096.0f)));
        }
        return levels;
    }();
    return table.data();
}

} // namespace

void ks3dConvertHalfRgbaToYuva(const uint16_t *rgba, uint32_t *out, std::size_t n) {
    const int16_t *level = halfLevels();
    for (std::size_t i = 0; i < n; ++i) {
        out[i] = ks3dYuvaOfRgb(level[rgba[4 * i]], level[rgba[4 * i + 1]], level[rgba[4 * i + 2]],
                               0xFFu);
    }
}

namespace {

// The picture read back as the target's half-precision RGBA and converted
// here: the samples resolved and the rows turned top first by one blit.
// The target holds half-precision RGB: the colours of the pictures that lie
// outside the RGB cube (4:2:0 chroma beside a sharp luma edge) come back as
// they were drawn.
bool readHalves(const Ks3dFramebuffers *fb, int w, int h, OpImage *image) {
    if (ks3dMakeResolveTarget() != 0) {
        return false;
    }
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb->renderTarget);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->resolveFramebuffer);
    glBlitFramebuffer(0, h, w, 0, 0, 0, w, h, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb->resolveFramebuffer);
    thread_local std::vector<uint16_t> rgba;
    rgba.resize(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_HALF_FLOAT, rgba.data());
    for (int y = 0; y < h; ++y) {
        ks3dConvertHalfRgbaToYuva(
            rgba.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w) * 4,
            reinterpret_cast<uint32_t *>(image->planes[0] +
                                         static_cast<std::size_t>(y) *
                                             static_cast<std::size_t>(image->bytesPerRow)),
            static_cast<std::size_t>(w));
    }
    return true;
}

// The picture resolved and converted to YUVA words by the read-back pass
// (the same words as readHalves gives), top row first, and read straight
// into the image's rows: half the bytes, and no conversion here.
void readWords(const Ks3dFramebuffers *fb, int w, int h, OpImage *image) {
    const Ks3dProgram *words = g_ks3dShared.programs->words;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->wordFramebuffer);
    glViewport(0, 0, w, h);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_BLEND);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glUseProgram(words->program);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, fb->colourSamples);
    glUniform1i(words->pictureSamples, 0);
    GLuint &vertexArray = g_ks3dShared.emptyVertexArray; // GLuint is unsigned int
    if (vertexArray == 0) {
        glGenVertexArrays(1, &vertexArray);
    }
    glBindVertexArray(vertexArray);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, 0);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb->wordFramebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glPixelStorei(GL_PACK_ROW_LENGTH, image->bytesPerRow / 4);
    glReadPixels(0, 0, w, h, GL_RED_INTEGER, GL_UNSIGNED_INT, image->planes[0]);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
}

} // namespace

extern "C" KS3D_API int ks3dRenderFrame(Ks3dInstance *instance) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    ks3dTexturesFrameBegin();
    FrameEnd frameEnd{instance};
    uploadAll(instance);
    const Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
    const int w = g_ks3dShared.width;
    const int h = g_ks3dShared.height;
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->renderTarget);
    glViewport(0, 0, w, h);
    const uint32_t rgba = hgYUV2RGB(instance->backgroundColour);
    glClearColor(static_cast<float>(rgba >> 24) / 255.0f,
                 static_cast<float>((rgba >> 16) & 0xFFu) / 255.0f,
                 static_cast<float>((rgba >> 8) & 0xFFu) / 255.0f,
                 static_cast<float>(rgba & 0xFFu) / 255.0f);
    glDepthMask(GL_TRUE);
    const bool covers = g_ks3dBackgroundReordered && backgroundCoversFrame(instance, w, h);
    const bool shadowed = instance->shadows != 0;
    const Background where = covers ? clearOrDrawBackground(instance) : Background::Ordered;
    if (!covers) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }

    if (shadowed) {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->shadowFramebuffer);
        glViewport(0, 0, w, h);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        PassSet depth{};
        for (int kind = 0; kind < 2; ++kind) {
            depth.p[0][0][kind] = {Ks3dFamily::Depth, 0, 0, kind};
        }
        if (drawAll(instance, depth, Pass::Shadow, false) != 0) {
            return -1;
        }
    }
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb->renderTarget);
    glViewport(0, 0, w, h);
    PassSet draws{};
    for (int lookup = 0; lookup < 3; ++lookup) {
        for (int kind = 0; kind < 2; ++kind) {
            draws.p[0][lookup][kind] = {shadowed ? Ks3dFamily::Shadowed : Ks3dFamily::Lit, 0,
                                        lookup, kind};
            // Shadows darken every surface: no unlit draws.
            if (!shadowed) {
                draws.p[1][lookup][kind] = {Ks3dFamily::Lit, 1, lookup, kind};
            }
        }
    }
    if (drawAll(instance, draws, Pass::Main, shadowed, where) != 0) {
        return -1;
    }
    return 0;
}

extern "C" KS3D_API OpImage *ks3dGetRenderFrame(Ks3dInstance *instance) {
    if (!KS3D_CHECK(instance, kSource)) {
        return nullptr;
    }
    const Ks3dFramebuffers *fb = g_ks3dShared.framebuffers;
    const int w = g_ks3dShared.width;
    const int h = g_ks3dShared.height;
    OpImage *image =
        ks3dFaultHit(Ks3dFault::ReadbackImage) ? nullptr : opAllocImage(w, h, OPIMAGE_YUVA, 0);
    if (image == nullptr || image->planes[0] == nullptr || image->bytesPerRow < 4 * w ||
        image->bytesPerRow % 4 != 0) {
        KS3D_ERROR(kSource);
        if (image != nullptr) {
            opFreeImage(image);
        }
        return nullptr;
    }
    if (g_ks3dWordReadback) {
        readWords(fb, w, h, image);
    } else if (!readHalves(fb, w, h, image)) {
        KS3D_ERROR(kSource);
        opFreeImage(image);
        return nullptr;
    }
    return image;
}
