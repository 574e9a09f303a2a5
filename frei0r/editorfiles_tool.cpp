// Writes the editors' description files of the frei0r plug-ins:
//   vlmf0r_editorfiles SHAREDIR ADAPTERDIR SHORT:EFFECT...
// loads each effect as the plug-in ADAPTERDIR/vlm_SHORT.so finds it and
// writes its MLT, Kdenlive and Shotcut files under SHAREDIR (the layout of
// PREFIX/share, editorfiles.h).
#include "editorfiles.h"

#include <cstdio>
#include <string>

int main(int argc, char **argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: %s SHAREDIR ADAPTERDIR SHORT:EFFECT...\n", argv[0]);
        return 2;
    }
    const std::string share = argv[1], adapters = argv[2];
    int failures = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string pair = argv[i];
        const size_t colon = pair.find(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "%s: '%s' is not SHORT:EFFECT\n", argv[0], argv[i]);
            return 2;
        }
        const std::string name = "vlm_" + pair.substr(0, colon), effect = pair.substr(colon + 1);
        const VlmF0rPlugin *plugin =
            vlmf0rPlugin(effect.c_str(), (adapters + "/" + name + ".so").c_str());
        std::string error = "the effect could not be loaded";
        if (!plugin || !vlmf0r::writeEditorFiles(vlmf0r::tableOf(plugin, name), share, &error)) {
            std::fprintf(stderr, "%s: no editor files for %s: %s\n", argv[0], effect.c_str(),
                         error.c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}
