/* Operator messages: what a running operator asks of the host. */
#ifndef VLMHOST_HOSTOP_H
#define VLMHOST_HOSTOP_H

#include "types.h"
#include "operator.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 0 when the operator instance has the startup tag, its value written into
   *value; -1 otherwise (also for a null handle or a null value address).
   OPTAG_SETTINGS yields the address of the instance's SettingsDescriptor. */
VLMHOST_API int opGetStartupTagValue(OpHandle op, uint32_t tag, uintptr_t *value);

/* A new image (format 7) of input `input`'s field at effect position
   `position` of the run in progress, owned by the caller; null when no run
   is in progress, the input does not exist or the field cannot be read.
   Input 0 is the outgoing (or only) scene, input 1 the incoming scene.
   Interlaced output: position 2k is the top field (even rows) of the
   effect's frame k, 2k+1 the bottom field, each W x H. Progressive output:
   position 2k and 2k+1 both give frame k whole, W x 2H. The four
   field-information words are those of the clip store (hcGetField): store
   frame (low, high 16 bits), the field read, the clip's id. */
VLMHOST_API OpImage *opGetField(int input, int position);

/* Takes the image over as the output of the current position (also on
   failure, when it is freed). 0, or -1 when no render message is in progress
   or the image is null. */
VLMHOST_API int opPutField(OpImage *image);

/* Called between long phases; the result is not used (always 0). */
VLMHOST_API int opChkAbort(void);

#ifdef __cplusplus
}
#endif

#endif
