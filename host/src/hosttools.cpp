// hosttools: the hardware status word (kept with the main module's state).
#include "hostmain_internal.h"

#include "vlmhost/hosttools.h"

using vlmhost::mainstate::state;

extern "C" {

VLMHOST_API uint32_t htlGetHardwareStatus(void) {
    return state().hardwareStatus;
}

} // extern "C"
