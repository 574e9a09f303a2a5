// Instances and the shared context: the records every unit of the renderer
// works on, the handle check and logging.
#ifndef KS3D_3DLIB_H
#define KS3D_3DLIB_H

#include <cstdint>

#include <EGL/egl.h>

#include <vlmhost/host.h>

#include "ks3dlib.h"
#include "matrix.h"

// Module number of every log entry of the renderer.
inline constexpr int KS3D_MODULE = 0x3780000;

struct Ks3dPrograms;
struct Ks3dFramebuffers;

// One per process, live while at least one instance exists.
struct Ks3dShared {
    int instanceCount;
    HostList instances;
    int width, height;
    float horizontalScale;
    int samples;
    bool mipmaps, anisotropic;
    EGLDisplay display;
    EGLContext context;
    Ks3dFramebuffers *framebuffers;
    Ks3dPrograms *programs;
    // Nearest-texel sampling for pictures of one colour, made on first use.
    unsigned int flatSampler; // a GL name
    // The trilinear sampler of every other picture, made on first use.
    unsigned int filterSampler; // a GL name
    // The vertex array of the read-back pass, which has no attributes, made
    // on first use.
    unsigned int emptyVertexArray; // a GL name
};

extern Ks3dShared g_ks3dShared;

// What decides the look of a background that a clear can stand in for, as
// words (render.cpp): its picture's one colour, its alpha, its matrices.
constexpr int kKs3dBackgroundKeyWords = 56;

// A background that a clear stands in for, once it has been drawn and read
// back: the key of the last frame's background and for how many frames it
// has held (up to 2), whether that background was read back, whether it
// then showed one colour at one depth, and which; and whether the clear
// stood in for it in the last frame.
struct Ks3dClearedBackground {
    uint32_t key[kKs3dBackgroundKeyWords];
    bool haveKey;
    int frames;
    bool probed;
    bool flat;
    bool clearedLast;
    float colour[4]; // RGBA, each a half-precision value
    double depth;    // the clear depth that stores its 24-bit depth
};

struct Ks3dInstance {
    HostNode link;
    float near;
    float far;
    uint8_t shadows;
    HostList textures;
    int nextTextureId;
    HostList textureStores;
    HostList models;
    uint32_t nextModelId;
    int backgroundMode;
    uint32_t backgroundColour;
    OpImage *backgroundImage;
    int backgroundTextureId;
    float backgroundZ;
    float lightPosition[3];
    float lightAmbient[3];
    float lightDiffuse[3];
    float lightSpecular[3];
    ks3d::Mat4 view;
    ks3d::Mat4 projection;
    ks3d::Mat4 lightProjection;
    ks3d::Mat4 lightView;
    float viewport[4];
    Ks3dClearedBackground clearedBackground;
};

// Logs one entry of the renderer (the text is a single blank).
void ks3dLog(int level, int line, const char *source);
/* The same with a text that says what happened. */
void ks3dLogText(int level, int line, const char *source, const char *text);
#define KS3D_ERROR(source) ks3dLog(LOG_LEVEL_ERROR, __LINE__, source)
#define KS3D_WARNING(source) ks3dLog(LOG_LEVEL_WARNING, __LINE__, source)

// True when the handle is a live instance; otherwise logs an error with the
// caller's line and source.
bool ks3dCheckInstance(const Ks3dInstance *instance, int line, const char *source);
#define KS3D_CHECK(instance, source) ks3dCheckInstance(instance, __LINE__, source)

// Camera (projection, identity view, viewport) and light matrices.
void ks3dSetCamera(Ks3dInstance *instance);
void ks3dSetLightMatrices(Ks3dInstance *instance);

// Frame aspect A = output width x horizontal scale / output height.
float ks3dFrameAspect();

// Fault injection for the tests: when g_ks3dFault equals a step, that step
// fails once as if the system had refused it.
enum class Ks3dFault {
    None,
    Display,
    Initialize,
    BindApi,
    CreateContext,
    MakeCurrent,
    GlewInit,
    GlVersion,
    Framebuffers,
    Programs,
    InstanceRecord,
    BackgroundImage,
    BackgroundModel,
    TextureNames,
    ReadbackImage,
};
extern Ks3dFault g_ks3dFault;
bool ks3dFaultHit(Ks3dFault fault);

#endif
