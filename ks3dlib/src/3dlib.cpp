// Library instances and the one OpenGL context they share: an EGL context
// on Mesa's surfaceless platform, created by the first ks3dInit and torn
// down by the last ks3dExit.
#include "3dlib.h"

#include <cstring>
#include <new>

#include <dlfcn.h>
#include <link.h>

#include <GL/glew.h>

#include <EGL/eglext.h>

#include "background.h"
#include "framebuffer.h"
#include "model.h"
#include "shader.h"
#include "texture.h"

Ks3dShared g_ks3dShared{};
Ks3dFault g_ks3dFault = Ks3dFault::None;

namespace {

constexpr const char *kSource = "src\\3dlib";

// Keeps the GL driver that EGL loaded in the process for good. Without
// this every teardown of the context unloads the driver (and its code
// generator) and the next ks3dInit loads it again; memory the driver keeps
// in its own globals would also look lost once it is unloaded.
void pinDriver() {
    static bool pinned = false;
    if (pinned) {
        return;
    }
    pinned = true;
    dl_iterate_phdr(
        [](dl_phdr_info *info, std::size_t, void *) {
            const char *name = info->dlpi_name;
            const std::size_t n = name != nullptr ? std::strlen(name) : 0;
            if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0) {
                // Not closed again: RTLD_NODELETE keeps it mapped.
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

// Tears down the GL side in the reverse order of creation: programs,
// framebuffers (when made), context, display.
void destroyContext(bool programs, bool framebuffers) {
    if (g_ks3dShared.flatSampler != 0) {
        glDeleteSamplers(1, &g_ks3dShared.flatSampler);
        g_ks3dShared.flatSampler = 0;
    }
    if (g_ks3dShared.filterSampler != 0) {
        glDeleteSamplers(1, &g_ks3dShared.filterSampler);
        g_ks3dShared.filterSampler = 0;
    }
    if (g_ks3dShared.emptyVertexArray != 0) {
        glDeleteVertexArrays(1, &g_ks3dShared.emptyVertexArray);
        g_ks3dShared.emptyVertexArray = 0;
    }
    if (programs) {
        ks3dDeletePrograms();
    }
    if (framebuffers) {
        ks3dDeleteFramebuffers();
    }
    Ks3dShared &s = g_ks3dShared;
    if (s.context != EGL_NO_CONTEXT) {
        // Released before it is destroyed, so that EGL frees it now.
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        eglDestroyContext(s.display, s.context);
        s.context = EGL_NO_CONTEXT;
    }
    if (s.display != EGL_NO_DISPLAY) {
        eglTerminate(s.display);
        eglReleaseThread();
        s.display = EGL_NO_DISPLAY;
    }
}

// Steps 2 to 8 of the context set-up; every failure undoes what came before.
int createContext() {
    Ks3dShared &s = g_ks3dShared;
    s.display = EGL_NO_DISPLAY;
    s.context = EGL_NO_CONTEXT;
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
        eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (getPlatformDisplay != nullptr) {
        s.display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    }
    if (s.display == EGL_NO_DISPLAY || ks3dFaultHit(Ks3dFault::Display)) {
        s.display = EGL_NO_DISPLAY;
        KS3D_ERROR(kSource);
        return -1;
    }
    EGLint major = 0;
    EGLint minor = 0;
    const bool initialized = eglInitialize(s.display, &major, &minor) == EGL_TRUE;
    if (initialized) {
        // Pinned before anything can fail: the teardown below would
        // otherwise unload the driver it just loaded.
        pinDriver();
    }
    if (!initialized || ks3dFaultHit(Ks3dFault::Initialize)) {
        KS3D_ERROR(kSource);
        destroyContext(false, false);
        return -1;
    }
    if (eglBindAPI(EGL_OPENGL_API) != EGL_TRUE || ks3dFaultHit(Ks3dFault::BindApi)) {
        KS3D_ERROR(kSource);
        destroyContext(false, false);
        return -1;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION,
                                 3,
                                 EGL_CONTEXT_MINOR_VERSION,
                                 3,
                                 EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                 EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT,
                                 EGL_NONE};
    s.context = eglCreateContext(s.display, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (s.context == EGL_NO_CONTEXT || ks3dFaultHit(Ks3dFault::CreateContext)) {
        KS3D_ERROR(kSource);
        destroyContext(false, false);
        return -1;
    }
    if (eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.context) != EGL_TRUE ||
        ks3dFaultHit(Ks3dFault::MakeCurrent)) {
        KS3D_ERROR(kSource);
        destroyContext(false, false);
        return -1;
    }
    // GLEW is built for GLX: with an EGL context it loads every GL entry
    // point and then reports that it found no X display.
    glewExperimental = GL_TRUE;
    const GLenum glew = glewInit();
    if ((glew != GLEW_OK && glew != GLEW_ERROR_NO_GLX_DISPLAY) ||
        ks3dFaultHit(Ks3dFault::GlewInit)) {
        KS3D_ERROR(kSource);
        destroyContext(false, false);
        return -1;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    if (!glewIsSupported("GL_VERSION_3_3") || ks3dFaultHit(Ks3dFault::GlVersion)) {
        KS3D_ERROR(kSource);
        destroyContext(false, false);
        return -1;
    }
    if (ks3dCreateFramebuffers() != 0) {
        KS3D_ERROR(kSource);
        destroyContext(false, false);
        return -1;
    }
    if (ks3dCreatePrograms() != 0) {
        KS3D_ERROR(kSource);
        destroyContext(false, true);
        return -1;
    }
    return 0;
}

// Frees what one instance holds and the record itself.
void destroyInstance(Ks3dInstance *instance) {
    if (instance->backgroundImage != nullptr) {
        opFreeImage(instance->backgroundImage);
        instance->backgroundImage = nullptr;
    }
    ks3dReleaseAllModels(instance);
    ks3dReleaseAllTextures(instance);
    delete instance;
}

// Drops one from the instance count; the last one takes the context along.
void releaseShared() {
    if (--g_ks3dShared.instanceCount == 0) {
        destroyContext(true, true);
    }
}

} // namespace

void ks3dLog(int level, int line, const char *source) {
    loggerMessage(level, line, source, KS3D_MODULE, " ");
}

void ks3dLogText(int level, int line, const char *source, const char *text) {
    loggerMessage(level, line, source, KS3D_MODULE, text);
}

bool ks3dFaultHit(Ks3dFault fault) {
    if (g_ks3dFault != Ks3dFault::None && g_ks3dFault == fault) {
        g_ks3dFault = Ks3dFault::None;
        return true;
    }
    return false;
}

bool ks3dCheckInstance(const Ks3dInstance *instance, int line, const char *source) {
    if (instance != nullptr && g_ks3dShared.instanceCount > 0) {
        for (HostNode *n = hlstFirst(&g_ks3dShared.instances); n != nullptr; n = hlstNext(n)) {
            if (reinterpret_cast<const Ks3dInstance *>(n) == instance) {
                return true;
            }
        }
    }
    ks3dLog(LOG_LEVEL_ERROR, line, source);
    return false;
}

float ks3dFrameAspect() {
    return static_cast<float>(g_ks3dShared.width) * g_ks3dShared.horizontalScale /
           static_cast<float>(g_ks3dShared.height);
}

extern "C" KS3D_API Ks3dInstance *ks3dInit(int width, int height, int pixelAspect, int flags) {
    width = static_cast<int16_t>(width);
    height = static_cast<int16_t>(height);
    pixelAspect = static_cast<int16_t>(pixelAspect);
    Ks3dShared &s = g_ks3dShared;
    if (s.instanceCount == 0) {
        s.width = width;
        s.height = height;
        s.horizontalScale = 1000.0f / static_cast<float>(pixelAspect);
        s.samples = 4;
        s.mipmaps = true;
        s.anisotropic = true;
        if (createContext() != 0) {
            return nullptr;
        }
        hlstInit(&s.instances);
    }
    ++s.instanceCount;

    if (width != s.width || height != s.height ||
        1000.0f / static_cast<float>(pixelAspect) != s.horizontalScale) {
        KS3D_ERROR(kSource);
        releaseShared();
        return nullptr;
    }
    Ks3dInstance *instance =
        ks3dFaultHit(Ks3dFault::InstanceRecord) ? nullptr : new (std::nothrow) Ks3dInstance{};
    if (instance == nullptr) {
        KS3D_ERROR(kSource);
        releaseShared();
        return nullptr;
    }
    instance->near = 0.1f;
    instance->far = 20.0f;
    instance->shadows = static_cast<uint8_t>(flags & 1);
    hlstInit(&instance->textures);
    hlstInit(&instance->textureStores);
    hlstInit(&instance->models);
    instance->nextTextureId = 1;
    instance->nextModelId = 1;
    instance->backgroundMode = 1;
    instance->backgroundColour = 0x108080FFu;
    instance->backgroundZ = -10.0f;
    for (int k = 0; k < 3; ++k) {
        instance->lightPosition[k] = 0.0f;
        instance->lightAmbient[k] = 1.0f;
        instance->lightDiffuse[k] = 0.0f;
        instance->lightSpecular[k] = 0.0f;
    }
    instance->view = ks3d::identity();
    instance->projection = ks3d::identity();
    instance->lightProjection = ks3d::identity();
    instance->lightView = ks3d::identity();

    OpImage *image = ks3dFaultHit(Ks3dFault::BackgroundImage)
                         ? nullptr
                         : opAllocImage(256, 256, OPIMAGE_YUVA, 0);
    if (image != nullptr) {
        gxSetImage(image, instance->backgroundColour, 0);
        image = opConvertImage(image, OPIMAGE_YUV420, 0);
    }
    if (image == nullptr) {
        KS3D_ERROR(kSource);
        destroyInstance(instance);
        releaseShared();
        return nullptr;
    }
    instance->backgroundImage = image;

    if (ks3dBuildBackgroundModel(instance) != 0) {
        KS3D_ERROR(kSource);
        destroyInstance(instance);
        releaseShared();
        return nullptr;
    }
    ks3dSetCamera(instance);
    Ks3dModel *background = reinterpret_cast<Ks3dModel *>(hlstFirst(&instance->models));
    ks3dFitModelByScale(instance, background);
    ks3dSetLightMatrices(instance);
    hlstAddTail(&s.instances, &instance->link);
    instance->backgroundTextureId = ks3dAddTexture(instance, image->width, image->height, 1, 0);
    return instance;
}

extern "C" KS3D_API void ks3dExit(Ks3dInstance *instance) {
    if (!KS3D_CHECK(instance, kSource)) {
        return;
    }
    hlstRemove(&g_ks3dShared.instances, &instance->link);
    destroyInstance(instance);
    releaseShared();
}
