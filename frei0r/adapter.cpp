// A frei0r plug-in for one effect, named by VLM_EFFECT at compile time; the
// work is done by the adapters' core, which all of them share.
#include "vlmf0r.h"

#include <dlfcn.h>

#ifndef VLM_EFFECT
#error "VLM_EFFECT names the effect, e.g. -DVLM_EFFECT=\"VLMTiles1\""
#endif

namespace {
VlmF0rPlugin *g_plugin = nullptr;
}

extern "C" {

// The adapter's own file, for the operator directory beside it.
__attribute__((visibility("default"))) int f0r_init(void) {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(&f0r_init), &self) || !self.dli_fname)
        return 0;
    if (!g_plugin)
        g_plugin = vlmf0rPlugin(VLM_EFFECT, self.dli_fname);
    return g_plugin ? 1 : 0;
}

__attribute__((visibility("default"))) void f0r_deinit(void) {
    // The effect stays loaded for the life of the process, as its renderer.
}

__attribute__((visibility("default"))) void f0r_get_plugin_info(f0r_plugin_info_t *info) {
    vlmf0rPluginInfo(g_plugin, info);
}

__attribute__((visibility("default"))) void f0r_get_param_info(f0r_param_info_t *info,
                                                               int param_index) {
    vlmf0rParamInfo(g_plugin, info, param_index);
}

__attribute__((visibility("default"))) f0r_instance_t f0r_construct(unsigned int width,
                                                                    unsigned int height) {
    return vlmf0rConstruct(g_plugin, width, height);
}

__attribute__((visibility("default"))) void f0r_destruct(f0r_instance_t instance) {
    vlmf0rDestruct(instance);
}

__attribute__((visibility("default"))) void
f0r_set_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    vlmf0rSetParam(instance, param, param_index);
}

__attribute__((visibility("default"))) void
f0r_get_param_value(f0r_instance_t instance, f0r_param_t param, int param_index) {
    vlmf0rGetParam(instance, param, param_index);
}

__attribute__((visibility("default"))) void
f0r_update(f0r_instance_t instance, double time, const uint32_t *inframe, uint32_t *outframe) {
    (void)time;
    vlmf0rUpdate(instance, inframe, nullptr, outframe);
}

__attribute__((visibility("default"))) void
f0r_update2(f0r_instance_t instance, double time, const uint32_t *inframe1,
            const uint32_t *inframe2, const uint32_t *inframe3, uint32_t *outframe) {
    (void)time;
    (void)inframe3;
    vlmf0rUpdate(instance, inframe1, inframe2, outframe);
}

} // extern "C"
