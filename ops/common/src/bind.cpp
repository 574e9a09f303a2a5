// Binding to the 3D library: loads ks3dlib from the host's operator
// directory and resolves its entry points into the state's table.
#include <vlmops/opcommon.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vlmops {

namespace {

template <typename Fn> bool Resolve(void *handle, const char *name, Fn &slot) {
    slot = reinterpret_cast<Fn>(dlsym(handle, name));
    return slot != nullptr;
}

bool ResolveFurther(Ks3dApi &api, const char *name) {
#define VLMOPS_KS3D_FURTHER_SLOT(n)                                                                \
    if (std::strcmp(name, #n) == 0)                                                                \
        return Resolve(api.handle, #n, api.n);
    VLMOPS_KS3D_FURTHER(VLMOPS_KS3D_FURTHER_SLOT)
#undef VLMOPS_KS3D_FURTHER_SLOT
    return false;
}

} // namespace

int BindKs3dLibrary(OpState *state) {
    const char *dir = std::getenv("KVOPS");
    if (!dir || !*dir) {
        LogErrorText(__LINE__, "no operator directory to load the renderer from (KVOPS is not "
                               "set)");
        return -1;
    }
    char path[2000];
    char text[2400];
    const int n = std::snprintf(path, sizeof path, "%s/transition/ks3dlib.so", dir);
    if (n < 0 || std::size_t(n) >= sizeof path) {
        // The directory does not fit the path buffer.
        std::snprintf(text, sizeof text, "the operator directory %.200s... is too long a path",
                      dir);
        LogErrorText(__LINE__, text);
        return -1;
    }
    Ks3dApi api{};
    // Loaded once more at every binding and never unloaded: the library
    // stays for the life of the process.
    api.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (!api.handle) {
        const char *why = dlerror();
        std::snprintf(text, sizeof text, "cannot load the renderer %s: %s", path,
                      why ? why : "unknown reason");
        LogErrorText(__LINE__, text);
        return -1;
    }
    bool complete = true;
    const char *missing = nullptr;
#define VLMOPS_KS3D_RESOLVE(n)                                                                     \
    if (!Resolve(api.handle, #n, api.n)) {                                                         \
        complete = false;                                                                          \
        missing = missing ? missing : #n;                                                          \
    }
    VLMOPS_KS3D_COMMON(VLMOPS_KS3D_RESOLVE)
#undef VLMOPS_KS3D_RESOLVE
    if (kEffect.furtherNames)
        for (const char *const *name = kEffect.furtherNames; *name; ++name)
            if (!ResolveFurther(api, *name)) {
                complete = false;
                missing = missing ? missing : *name;
            }
    if (!complete) {
        // A library without one of the entry points the effect calls is
        // not usable.
        std::snprintf(text, sizeof text, "the renderer %s has no entry point %s", path,
                      missing ? missing : "?");
        LogErrorText(__LINE__, text);
        dlclose(api.handle);
        return -1;
    }
    state->api = api;
    return 0;
}

} // namespace vlmops
