// Writes the MLT metadata files of the frei0r plug-ins:
//   vlmf0r_metadata OUTDIR ADAPTERDIR SHORT:EFFECT...
// gives OUTDIR/transition_vlm_SHORT.yml or OUTDIR/filter_vlm_SHORT.yml for
// each effect, found as the adapters in ADAPTERDIR find it.
#include "vlmf0r.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s OUTDIR ADAPTERDIR SHORT:EFFECT...\n", argv[0]);
        return 2;
    }
    const std::string out = argv[1], adapters = argv[2];
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const size_t colon = pair.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "%s: '%s' is not SHORT:EFFECT\n", argv[0], argv[i]);
            return 2;
        }
        const std::string name = "vlm_" + pair.substr(0, colon), effect = pair.substr(colon + 1);
        VlmF0rPlugin *plugin =
            vlmf0rPlugin(effect.c_str(), (adapters + "/" + name + ".so").c_str());
        f0r_plugin_info_t info{};
        vlmf0rPluginInfo(plugin, &info);
        const std::string type =
            info.plugin_type == F0R_PLUGIN_TYPE_MIXER2 ? "transition" : "filter";
        const std::string path = out + "/" + type + "_" + name + ".yml";
        if (!plugin || vlmf0rWriteMetadata(plugin, ("frei0r." + name).c_str(), path.c_str()) != 0) {
            std::fprintf(stderr, "%s: no metadata for %s\n", argv[0], effect.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
