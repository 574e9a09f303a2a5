#ifndef VLMHOST_HOSTTOOLS_H
#define VLMHOST_HOSTTOOLS_H

#include "types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Status word of the video hardware. Bit 0 set: clip reads use parity 2
   (the other field first). 0 unless a session sets it. */
VLMHOST_API uint32_t htlGetHardwareStatus(void);

#ifdef __cplusplus
}
#endif

#endif
