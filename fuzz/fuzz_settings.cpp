// Fuzz target: saved settings (JSON) read into an effect with a field of
// every schema type, then written again; --set assignments of the same
// bytes. Refusals must say why; what is read must save as JSON again.
#include "settings_io.h"

#include <vlmhost/host.h>
#include <vlmhost/session.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

struct Effect {
    vlmhost::Session session;
    std::unique_ptr<vlmhost::Operator> op;
    std::string path = "/tmp/fuzz_settings_" + std::to_string(getpid()) + ".json";
    Effect() {
        vlmhostLogSetEcho(0);
        setenv("KVOPS", FUZZ_KVOPS, 1);
        std::string error;
        op = session.loadOperator("FuzzSettingsOp", &error);
        if (!op) {
            std::fprintf(stderr, "fuzz_settings: %s\n", error.c_str());
            std::abort();
        }
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static Effect effect;
    const std::string bytes(reinterpret_cast<const char *>(data), size);
    if (FILE *f = std::fopen(effect.path.c_str(), "wb")) {
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
    }
    std::string error;
    if (!vlmrender::loadSettings(*effect.op, effect.path, &error) && error.empty())
        __builtin_trap(); // a refusal always says why
    error.clear();
    if (!vlmrender::applyAssignment(*effect.op, bytes, &error) && error.empty())
        __builtin_trap();
    // Whatever was taken saves as JSON again (dump throws on bad UTF-8).
    const std::string text = vlmrender::settingsToJson(*effect.op).dump();
    if (text.empty())
        __builtin_trap();
    std::remove(effect.path.c_str());
    vlmhostLogClear();
    return 0;
}
