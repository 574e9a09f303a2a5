// The spy renderer: records every call and forwards it to the real library.
#include "spy.h"

#include <ks3dlib.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Keeps the process-wide state of the spy: the real library's entry points, the recorded calls and
// one armed failure. Real loads the library on first use and ends the process if it cannot. Record
// and ShouldFail serve the forwarding functions, while tests read and clear the list and arm
// failures through the exported spy functions.
struct RealLibrary {
    void *handle = nullptr;
#define X(n) decltype(&::n) n = nullptr;
#include "names.inc"
#undef X
};

RealLibrary &Real() {
    static RealLibrary real = [] {
        RealLibrary r;
        const char *path = std::getenv("VLM_SPY_REAL");
        if (!path || !*path)
            path = VLM_SPY_REAL_PATH;
        // RTLD_LOCAL keeps the real library's symbols, which have the same names as the spy's own,
        // out of the global lookup.
        r.handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
        if (!r.handle) {
            std::fprintf(stderr, "spy ks3dlib: cannot load the real library %s: %s\n", path,
                         dlerror());
            std::abort();
        }
#define X(n) r.n = reinterpret_cast<decltype(r.n)>(dlsym(r.handle, #n));
#include "names.inc"
#undef X
        return r;
    }();
    return real;
}

std::vector<SpyCall> &Calls() {
    static std::vector<SpyCall> calls;
    return calls;
}

std::string g_failName;
int g_failTimes = 0;

template <typename T> double AsNumber(T value) {
    if constexpr (std::is_pointer_v<T>)
        return double(reinterpret_cast<uintptr_t>(value));
    else
        return double(value);
}

template <typename... A> void Record(const char *name, A... args) {
    SpyCall call{};
    std::snprintf(call.name, sizeof call.name, "%s", name);
    const double values[] = {AsNumber(args)...};
    call.argc = int(sizeof...(A));
    // argc keeps the true count: a call with 14 arguments reports 14 but stores the first 12.
    for (int i = 0; i < call.argc && i < 12; ++i)
        call.args[i] = values[i];
    Calls().push_back(call);
}

bool ShouldFail(const char *name) {
    if (g_failTimes == 0 || g_failName != name)
        return false;
    // A count of 2 fails two matching calls and stops at 0; a negative count is never lowered, so
    // it lasts until spyFail is called again.
    if (g_failTimes > 0)
        --g_failTimes;
    return true;
}

template <typename T> T FailValue() {
    if constexpr (std::is_void_v<T>)
        return;
    else if constexpr (std::is_pointer_v<T>)
        return nullptr;
    else if constexpr (std::is_unsigned_v<T>)
        return 0; // builders: no model
    else
        return -1;
}

} // namespace

extern "C" {

KS3D_API int spyCount(void) {
    return int(Calls().size());
}

KS3D_API int spyGet(int index, SpyCall *call) {
    // An index out of range returns -1 and leaves the caller's record untouched.
    if (index < 0 || std::size_t(index) >= Calls().size())
        return -1;
    *call = Calls()[std::size_t(index)];
    return 0;
}

KS3D_API void spyClear(void) {
    Calls().clear();
}

KS3D_API void spyFail(const char *name, int times) {
    g_failName = name ? name : "";
    g_failTimes = times;
}

} // extern "C"

#include "forwards.inc"
