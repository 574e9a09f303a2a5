// Fuzz target: the GUI scripts, events and answers, as texts; then the
// events are played into a requester that takes them all.
#include <vlmhost/host.h>

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static bool quiet = [] {
        vlmhostLogSetEcho(0);
        return true;
    }();
    (void)quiet;
    const std::string text(reinterpret_cast<const char *>(data), size);
    guiScriptReset();
    if (guiScriptLoadEventsText(text.c_str()) != 0 && !*guiScriptLastError())
        __builtin_trap(); // a refusal always says why
    if (guiScriptLoadAnswersText(text.c_str()) != 0 && !*guiScriptLastError())
        __builtin_trap();
    // The answers as requesters take them.
    uint32_t scene = 0;
    guiScriptTakeSceneAnswer(&scene);
    char16_t key[32] = {};
    HostKeyRequest request{};
    request.buffer = key;
    request.limit = 31;
    hreqKeyRequest(&request);
    guiScriptReset();
    vlmhostLogClear();
    return 0;
}
