/*
 * Builds a multi-line report of the program's version, the FFmpeg libraries in use and the OpenGL
 * that Mesa offers. versionText joins the parts in order; libavutil and libswscale are called
 * directly, while libavcodec and libavformat come through a table loaded at run time. The OpenGL
 * part opens a real EGL display and context, reads their strings and takes both down again. A
 * library or display that cannot be had becomes a line of the report, not an error.
 */
#include "version.h"

#include "avlib.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libswscale/swscale.h>
}

#include <dlfcn.h>
#include <link.h>

#include <cstdint>
#include <cstdio>
#include <cstring>

#ifndef VLM_VERSION
// Lets the file compile when the build passes no version.
#define VLM_VERSION "unknown"
#endif

namespace vlmrender {

namespace {

// FFmpeg packs a version as major << 16, minor << 8 and micro, so 0x010203 prints as 1.2.3. The
// built number comes from the headers, the running one from the loaded library; the second is
// added only when they differ.
std::string libraryVersion(const char *name, unsigned built, unsigned running) {
    char text[128];
    std::snprintf(text, sizeof text, "%-14s %u.%u.%u", name, running >> 16, (running >> 8) & 0xFF,
                  running & 0xFF);
    std::string out = text;
    if (built != running) {
        std::snprintf(text, sizeof text, " (built with %u.%u.%u)", built >> 16, (built >> 8) & 0xFF,
                      built & 0xFF);
        out += text;
    }
    return out + "\n";
}

// Keeps Mesa's driver mapped after eglTerminate, as the renderer does: what
// it still holds at exit is then its own, not memory of a module gone.
void pinDriver() {
    dl_iterate_phdr(
        [](dl_phdr_info *info, size_t, void *) {
            const char *name = info->dlpi_name;
            const size_t n = name ? std::strlen(name) : 0;
            // The suffix has seven characters, and n > 7 asks for at least one before it.
            // RTLD_NOLOAD loads nothing new, it only reaches a module already mapped, and
            // RTLD_NODELETE then keeps that module through later closes.
            if (n > 7 && std::strcmp(name + n - 7, "_dri.so") == 0)
                dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE); // never closed
            // Zero lets the walk go on to the next loaded module.
            return 0;
        },
        nullptr);
}

// The renderer's OpenGL as the effects get it: Mesa's surfaceless EGL
// display, a desktop OpenGL context and its strings. The EGL and GL entry
// points are looked up at run time, so that vlmrender itself needs no GL.
std::string openGlVersion() {
    using Fn = void (*)();
    void *egl = dlopen("libEGL.so.1", RTLD_NOW | RTLD_LOCAL);
    if (!egl)
        return "OpenGL         not found (no libEGL.so.1)\n";
    auto proc = reinterpret_cast<Fn (*)(const char *)>(dlsym(egl, "eglGetProcAddress"));
    // The answer when any step up to eglInitialize fails; it is replaced once the display is up.
    std::string out = "OpenGL         no surfaceless EGL display\n";
    using Display = void *;
    // An extension entry point, so it is asked of eglGetProcAddress, while the core EGL functions
    // below come from dlsym. Without proc it stays null, and so does the display.
    auto getDisplay = proc ? reinterpret_cast<Display (*)(unsigned, void *, const intptr_t *)>(
                                 proc("eglGetPlatformDisplayEXT"))
                           : nullptr;
    auto initialize =
        reinterpret_cast<unsigned (*)(Display, int *, int *)>(dlsym(egl, "eglInitialize"));
    auto terminate = reinterpret_cast<unsigned (*)(Display)>(dlsym(egl, "eglTerminate"));
    auto query = reinterpret_cast<const char *(*)(Display, int)>(dlsym(egl, "eglQueryString"));
    auto bindApi = reinterpret_cast<unsigned (*)(unsigned)>(dlsym(egl, "eglBindAPI"));
    auto createContext = reinterpret_cast<void *(*)(Display, void *, void *, const int *)>(
        dlsym(egl, "eglCreateContext"));
    auto makeCurrent = reinterpret_cast<unsigned (*)(Display, void *, void *, void *)>(
        dlsym(egl, "eglMakeCurrent"));
    auto destroyContext =
        reinterpret_cast<unsigned (*)(Display, void *)>(dlsym(egl, "eglDestroyContext"));
    const unsigned kSurfaceless = 0x31DD; // EGL_PLATFORM_SURFACELESS_MESA
    Display display = getDisplay ? getDisplay(kSurfaceless, nullptr, nullptr) : nullptr;
    int major = 0, minor = 0;
    // terminate is checked before initialize is called, so a display that was brought up can be
    // taken down again.
    if (display && initialize && terminate && query && initialize(display, &major, &minor)) {
        // Must stand between eglInitialize, which brings the driver in, and eglTerminate, which
        // may let it go.
        pinDriver();
        const char *vendor = query(display, 0x3053);  // EGL_VENDOR
        const char *version = query(display, 0x3054); // EGL_VERSION
        out = std::string("EGL            ") + (version ? version : "?") + " (" +
              (vendor ? vendor : "?") + ")\n";
        // As the renderer asks: OpenGL 3.3, compatibility profile, no config.
        const int attributes[] = {0x3098, 3,          // EGL_CONTEXT_MAJOR_VERSION
                                  0x30FB, 3,          // EGL_CONTEXT_MINOR_VERSION
                                  0x30FD, 0x00000002, // profile mask: compatibility
                                  0x3038};            // EGL_NONE
        void *context = nullptr;
        // EGL starts with OpenGL ES as the current API, so desktop OpenGL has to be bound before
        // the context is created.
        if (bindApi && createContext && makeCurrent && destroyContext &&
            bindApi(0x30A2 /* EGL_OPENGL_API */))
            context = createContext(display, nullptr, nullptr, attributes);
        // proc cannot be null here, since the display was obtained through it.
        auto getString = reinterpret_cast<const unsigned char *(*)(unsigned)>(proc("glGetString"));
        // glGetString answers only with a current context; no surfaces are given, as nothing is
        // drawn.
        if (context && getString && makeCurrent(display, nullptr, nullptr, context)) {
            const unsigned char *renderer = getString(0x1F01); // GL_RENDERER
            const unsigned char *gl = getString(0x1F02);       // GL_VERSION
            out += std::string("OpenGL         ") +
                   (gl ? reinterpret_cast<const char *>(gl) : "?") + "\n" + "renderer       " +
                   (renderer ? reinterpret_cast<const char *>(renderer) : "?") + "\n";
            // Released first, because EGL puts off destroying a context that is still current.
            makeCurrent(display, nullptr, nullptr, nullptr);
        } else {
            out += "OpenGL         no context\n";
        }
        // Also reached when the context was made but could not be made current.
        if (context)
            destroyContext(display, context);
        terminate(display);
    }
    // Mesa's driver stays loaded to the end, as the renderer keeps it.
    return out;
}

} // namespace

std::string versionText() {
    std::string out = std::string("vlmrender ") + VLM_VERSION + " (vlm3d)\n";
    out += std::string("FFmpeg         ") + av_version_info() + "\n";
    out += libraryVersion("libavutil", LIBAVUTIL_VERSION_INT, avutil_version());
    std::string why;
    // On failure `why` holds the reason, which takes the place of both version lines.
    if (const vlmav::Library *av = vlmav::load(&why)) {
        out += libraryVersion("libavcodec", LIBAVCODEC_VERSION_INT, av->avcodec_version());
        out += libraryVersion("libavformat", LIBAVFORMAT_VERSION_INT, av->avformat_version());
    } else {
        out += "libavcodec, libavformat: " + why + "\n";
    }
    out += libraryVersion("libswscale", LIBSWSCALE_VERSION_INT, swscale_version());
    out += openGlVersion();
    return out;
}

} // namespace vlmrender
