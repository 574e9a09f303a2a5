// A frei0r plug-in for one effect, named by VLM_EFFECT at compile time; the
// work is done by the adapters' core, which all of them share.
#include "vlmf0r.h"

#include <dlfcn.h>

#ifndef VLM_EFFECT
#error "VLM_EFFECT names the effect, e.g. -DVLM_EFFECT=\"VLMTiles1\""
#endif

namespace {

// Loaded once, by f0r_init or by whichever call comes first: some hosts
// ask for the description before they initialise.
VlmF0rPlugin *plugin() {
    static VlmF0rPlugin *const loaded = [] {
        Dl_info self{};
        if (!dladdr(reinterpret_cast<void *>(&plugin), &self) || !self.dli_fname)
            return static_cast<VlmF0rPlugin *>(nullptr);
        return vlmf0rPlugin(VLM_EFFECT, self.dli_fname);
    }();
    return loaded;
}

} // namespace

extern "C" {

// The effect is found in the operator directory beside the adapter's folder
// or named by KVOPS.
__attribute__((visibility("default"))) int f0r_init(void) {
    return plugin() ? 1 : 0;
}

__attribute__((visibility("default"))) void f0r_deinit(void) {
    // The effect stays loaded for the life of the process, as its renderer.
}

__attribute__((visibility("default"))) void f0r_get_plugin_info(f0r_plugin_info_t *info) {
    vlmf0rPluginInfo(plugin(), info);
}

__attribute__((visibility("default"))) void f0r_get_param_info(f0r_param_info_t *info,
                                                               int param_index) {
    vlmf0rParamInfo(plugin(), info, param_index);
}

__attribute__((visibility("default"))) f0r_instance_t f0r_construct(unsigned int width,
                                                                    unsigned int height) {
    return vlmf0rConstruct(plugin(), width, height);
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
    vlmf0rUpdate(instance, time, inframe, nullptr, outframe);
}

__attribute__((visibility("default"))) void
f0r_update2(f0r_instance_t instance, double time, const uint32_t *inframe1,
            const uint32_t *inframe2, const uint32_t *inframe3, uint32_t *outframe) {
    (void)inframe3;
    vlmf0rUpdate(instance, time, inframe1, inframe2, outframe);
}

} // extern "C"
