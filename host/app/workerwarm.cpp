#include "workerwarm.h"

#include "ks3dlib.h"

#include "vlmhost/hostopcommon.h"

#include <dlfcn.h>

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

} // namespace

bool WarmRenderer::start(const vlmhost::Session &s) {
    release();
    // The library the effects bind to: the same file, so the same loaded
    // copy and the same shared context.
    const std::string path = s.operatorDir() + "/transition/ks3dlib.so";
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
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
    // No field is drawn here: what a draw leaves in the shared context
    // (measured: the globe's shadows at the first position) would make the
    // worker's frames differ from one process's.
    return true;
}

void WarmRenderer::release() {
    if (instance_ && exit_)
        exit_(instance_);
    instance_ = nullptr;
    exit_ = nullptr;
}

} // namespace vlmrender
