// Host-side state behind hostmain, hosttools and parser, for the session.
#ifndef VLMHOST_HOSTMAIN_INTERNAL_H
#define VLMHOST_HOSTMAIN_INTERNAL_H

#include "vlmhost/hostmain.h"

#include <cstdint>

namespace vlmhost::mainstate {

struct State {
    MainInfo info{};
    uint32_t actSceneId = 0;     // 0: the first scene of the list
    int keepRendersCount = 0;    // calls of mainDontInvalidate...
    uint32_t lastSceneAsked = 0; // scene id the last picker was opened with
    int scenePickerCount = 0;
    uint32_t hardwareStatus = 0;
    uint32_t screen = 1, screenWord = 0;
};

State &state();

} // namespace vlmhost::mainstate

#endif
