// libavformat, libavcodec and libswresample, loaded on first use.
#include "avlib.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

namespace vlmav {

namespace {

struct Loaded {
    Library library{};
    bool ok = false;
    std::string why;
};

// One library, by its file name; null with *why when it cannot be loaded.
void *openLibrary(const std::string &file, std::string *why) {
    void *handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char *error = dlerror();
        *why = "cannot load " + file + (error != nullptr ? std::string(": ") + error : "");
    }
    return handle;
}

Loaded loadAll() {
    Loaded l;
    // The libraries of the major versions this program was built against.
    const std::string formatFile = "libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR);
    const std::string codecFile = "libavcodec.so." + std::to_string(LIBAVCODEC_VERSION_MAJOR);
    const std::string resampleFile =
        "libswresample.so." + std::to_string(LIBSWRESAMPLE_VERSION_MAJOR);
    // Loaded for good: the frames, packets and codecs they make live as
    // long as the program.
    void *format = openLibrary(formatFile, &l.why);
    void *codec = format != nullptr ? openLibrary(codecFile, &l.why) : nullptr;
    void *resample = codec != nullptr ? openLibrary(resampleFile, &l.why) : nullptr;
    if (resample == nullptr) {
        return l;
    }
    void *const handles[] = {format, codec, resample};
    auto find = [&](const char *name) -> void * {
        for (void *h : handles) {
            if (void *f = dlsym(h, name)) {
                return f;
            }
        }
        if (l.why.empty()) { // the first one missing
            l.why = std::string(name) + " is missing from " + formatFile + ", " + codecFile +
                    " and " + resampleFile;
        }
        return nullptr;
    };
    bool found = true;
#define VLMAV_FIND(name)                                                                           \
    l.library.name = reinterpret_cast<decltype(&::name)>(find(#name));                             \
    found = found && l.library.name != nullptr;
    VLMAV_FUNCTIONS(VLMAV_FIND)
#undef VLMAV_FIND
    l.ok = found;
    return l;
}

const Loaded &loaded() {
    static const Loaded l = loadAll();
    return l;
}

} // namespace

const Library *load(std::string *why) {
    const Loaded &l = loaded();
    if (!l.ok && why != nullptr) {
        *why = l.why;
    }
    return l.ok ? &l.library : nullptr;
}

const Library &av() {
    const Loaded &l = loaded();
    if (!l.ok) {
        std::fprintf(stderr, "the video libraries are used before they were loaded: %s\n",
                     l.why.c_str());
        std::abort();
    }
    return l.library;
}

} // namespace vlmav
