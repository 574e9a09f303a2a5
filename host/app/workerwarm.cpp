#include "workerwarm.h"

#include "ks3dlib.h"

#include "vlmhost/hostopcommon.h"

#include <dirent.h>
#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <cstring>

#include <string>

namespace vlmrender {

namespace {

// The renderer's entry points the warm-up calls.
struct WarmApi {
    decltype(&ks3dInit) init = nullptr;
    decltype(&ks3dExit) exit = nullptr;
};

template <typename Fn> bool resolve(void *lib, const char *name, Fn *slot) {
    *slot = reinterpret_cast<Fn>(dlsym(lib, name));
    return *slot != nullptr;
}

bool resolveAll(void *lib, WarmApi *api) {
    return resolve(lib, "ks3dInit", &api->init) && resolve(lib, "ks3dExit", &api->exit);
}

// The library the effects bind to: the same file, so the same loaded copy
// and the same shared context.
std::string rendererPath(const vlmhost::Session &s) {
    return s.operatorDir() + "/transition/ks3dlib.so";
}

// The folder of the GL drivers Mesa's loader looks in first: the first of
// LIBGL_DRIVERS_PATH, else dri/ beside Mesa's EGL library `egl`.
std::string driverFolder(void *egl) {
    if (const char *list = std::getenv("LIBGL_DRIVERS_PATH"); list && *list) {
        const std::string text = list;
        return text.substr(0, text.find(':'));
    }
    link_map *map = nullptr;
    if (dlinfo(egl, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name)
        return "";
    const std::string path = map->l_name;
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "" : path.substr(0, slash) + "/dri";
}

// True when Mesa's surfaceless display will use its software driver: no
// render node to open, or software asked for.
bool softwareDriver() {
    if (const char *v = std::getenv("LIBGL_ALWAYS_SOFTWARE"); v && *v && std::strcmp(v, "0") != 0)
        return true;
    DIR *dir = opendir("/dev/dri");
    if (!dir)
        return true;
    bool node = false;
    while (const dirent *e = readdir(dir))
        node = node || std::strncmp(e->d_name, "renderD", 7) == 0;
    closedir(dir);
    return !node;
}

} // namespace

void preloadRenderer(const vlmhost::Session &s) {
    // Loaded for good, as a worker's renderer keeps them.
    if (!dlopen(rendererPath(s).c_str(), RTLD_NOW | RTLD_LOCAL))
        return;
    void *egl = dlopen("libEGL_mesa.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!egl || !softwareDriver())
        return;
    const std::string folder = driverFolder(egl);
    if (!folder.empty())
        (void)dlopen((folder + "/swrast_dri.so").c_str(), RTLD_NOW | RTLD_GLOBAL);
}

bool WarmRenderer::start(const vlmhost::Session &s) {
    release();
    void *lib = dlopen(rendererPath(s).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib)
        return false;
    WarmApi api;
    if (!resolveAll(lib, &api))
        return false; // the library stays loaded, as the effects keep it
    // The field size and pixel aspect the effects' set-up asks for.
    vlmhost::ImagePtr field(opAllocImage(-1, -1, OPIMAGE_EMPTY, 0));
    if (!field)
        return false;
    Ks3dInstance *instance = api.init(field->width, field->height, 2 * int(field->aspect), 0);
    if (!instance)
        return false;
    instance_ = instance;
    exit_ = api.exit;
    // No field is drawn here. A throw-away frame (a black field over the
    // picture) leaves the worker's bytes as they are, but did not bring the
    // first frame out sooner (bench_render_scale FirstFrame at -j auto, 8
    // rounds each way under load 15-31: 398-926 ms without, 462-784 ms
    // with, medians 622 and 545 ms, the last 5 pairs within 10 %: no gain
    // beyond the noise).
    return true;
}

void WarmRenderer::release() {
    if (instance_ && exit_)
        exit_(instance_);
    instance_ = nullptr;
    exit_ = nullptr;
}

} // namespace vlmrender
