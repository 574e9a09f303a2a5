// The host's main module.
#include "hostmain_internal.h"
#include "hostscenes_internal.h"

#include "vlmhost/guiscript.h"
#include "vlmhost/logger.h"

namespace vlmhost::mainstate {

// Answers questions about scenes from one State object, built on first use and kept for the life
// of the process. The scene requester records the call in that state, takes a scripted answer, and
// returns its id if the scene list holds it. A cancelled, absent or unknown answer gives 0.
State &state() {
    static State s;
    return s;
}

} // namespace vlmhost::mainstate

using vlmhost::mainstate::state;

extern "C" {

VLMHOST_API void mainDontInvalidateOperatorAfterOpactionGadgetupWithButton(void) {
    ++state().keepRendersCount;
}

VLMHOST_API NslAVRecord *mainGetActSceneSample(int mode) {
    (void)mode;
    // Id 0 matches the first scene; an id that is not in the list gives null, not the first scene.
    const uint32_t id = state().actSceneId;
    for (NslAVRecord *s = nslGetFirstScene(); s; s = nslGetNextScene(s))
        if (id == 0 || s->id == id)
            return s;
    return nullptr;
}

VLMHOST_API uint32_t mainSelectSceneRequesterExt(uint32_t sceneId, int mode) {
    (void)mode;
    auto &st = state();
    ++st.scenePickerCount;
    st.lastSceneAsked = sceneId;
    uint32_t answer = 0;
    if (guiScriptTakeSceneAnswer(&answer) != 1 || answer == 0)
        return 0; // cancelled, or nothing scripted: the user cancels
    for (NslAVRecord *s = nslGetFirstScene(); s; s = nslGetNextScene(s))
        if (s->id == answer)
            return answer;
    loggerMessage(LOG_LEVEL_WARNING, __LINE__, "src\\hostmain", 0x4000000,
                  "scripted scene answer names no scene; cancelled");
    return 0;
}

VLMHOST_API const MainInfo *mainGetInfo(void) {
    return &state().info;
}

} // extern "C"
