// parser: the host's current screen (kept with the main module's state).
#include "hostmain_internal.h"

#include "vlmhost/parser.h"

using vlmhost::mainstate::state;

extern "C" {

VLMHOST_API void parserGetCurrentScreen(uint32_t *screen, uint32_t *word) {
    if (screen)
        *screen = state().screen;
    if (word)
        *word = state().screenWord;
}

VLMHOST_API void parserSetCurrentScreen(uint32_t screen, uint32_t word) {
    state().screen = screen;
    state().screenWord = word;
}

} // extern "C"
