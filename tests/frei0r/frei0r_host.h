// A frei0r host for the tests: a plug-in loaded with dlopen from the build's
// frei0r-1 folder, its entry points, and flat frames.
#ifndef VLM_TESTS_FREI0R_HOST_H
#define VLM_TESTS_FREI0R_HOST_H

#include <frei0r.h>

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace frei0rtest {

// Holds the entry points of one plug-in, null until load() has bound them, so nothing may be
// called through them before load() has returned an empty string. Copies share the one dlopen
// handle; there is no destructor, and the library stays mapped.
struct Plugin {
    void *lib = nullptr;
    int (*init)() = nullptr;
    void (*info)(f0r_plugin_info_t *) = nullptr;
    void (*paramInfo)(f0r_param_info_t *, int) = nullptr;
    f0r_instance_t (*construct)(unsigned, unsigned) = nullptr;
    void (*destruct)(f0r_instance_t) = nullptr;
    void (*setParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*getParam)(f0r_instance_t, f0r_param_t, int) = nullptr;
    void (*update)(f0r_instance_t, double, const uint32_t *, uint32_t *) = nullptr;
    void (*update2)(f0r_instance_t, double, const uint32_t *, const uint32_t *, const uint32_t *,
                    uint32_t *) = nullptr;
    unsigned long (*workerThread)() = nullptr;

    template <typename F> bool bind(F &f, const char *name) {
        // The signature comes from the member passed in; dlsym knows only the name, so a wrong
        // member type would go unnoticed here.
        f = reinterpret_cast<F>(dlsym(lib, name));
        return f != nullptr;
    }
    // Loads FREI0R_DIR/<name>.so and resolves every entry point.
    std::string load(const std::string &name) {
        const std::string path = std::string(FREI0R_DIR) + "/" + name + ".so";
        // RTLD_NOW turns an unresolved symbol into an error text here instead of a crash at the
        // first call. RTLD_LOCAL keeps the plug-ins' identical f0r_ names apart.
        lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return dlerror();
        if (!bind(init, "f0r_init") || !bind(info, "f0r_get_plugin_info") ||
            !bind(paramInfo, "f0r_get_param_info") || !bind(construct, "f0r_construct") ||
            !bind(destruct, "f0r_destruct") || !bind(setParam, "f0r_set_param_value") ||
            !bind(getParam, "f0r_get_param_value") || !bind(update, "f0r_update") ||
            !bind(update2, "f0r_update2"))
            return path + " lacks a frei0r entry point";
        // The result is ignored: without this symbol the pointer stays null, so a test using it
        // checks it first.
        bind(workerThread, "vlmf0rWorkerThread"); // of the core the plug-in links
        return {};
    }
    int paramIndex(const std::string &name) {
        f0r_plugin_info_t pi{};
        info(&pi);
        for (int i = 0; i < pi.num_params; ++i) {
            f0r_param_info_t p{};
            paramInfo(&p, i);
            if (name == p.name)
                return i;
        }
        return -1;
    }
};

inline Plugin loaded(const std::string &name) {
    Plugin p;
    const std::string error = p.load(name);
    EXPECT_EQ(error, "");
    // init may still be null after a failed load. The failure is only recorded, so callers assert
    // on lib themselves.
    if (error.empty()) {
        EXPECT_EQ(p.init(), 1) << name;
    }
    return p;
}

// frei0r wants both sizes to be multiples of 8: 20 * 8 and 15 * 8.
constexpr unsigned kW = 160, kH = 120;

inline std::vector<uint32_t> flat(uint8_t r, uint8_t g, uint8_t b) {
    uint32_t px;
    const uint8_t bytes[4] = {r, g, b, 255};
    // Copying bytes fixes the order in memory as R, G, B, A on either endianness.
    std::memcpy(&px, bytes, 4);
    return std::vector<uint32_t>(kW * kH, px);
}

inline void setDouble(Plugin &p, f0r_instance_t inst, int index, double v) {
    p.setParam(inst, &v, index);
}

} // namespace frei0rtest

#endif
