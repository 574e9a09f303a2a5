/* The host's main module: current scene, scene picker, main information. */
#ifndef VLMHOST_HOSTMAIN_H
#define VLMHOST_HOSTMAIN_H

#include <stddef.h>
#include "types.h"
#include "hostscenes.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The host's main information record. */
typedef struct MainInfo {
    uint32_t words[20];  /* bytes 0..79: host's own, 0 */
    uint32_t wideScreen; /* byte 80: 1 when the output format is 16:9, else 0 */
    uint32_t reserved[11];
} MainInfo;

#ifdef __cplusplus
static_assert(offsetof(MainInfo, wideScreen) == 80, "MainInfo");
#else
_Static_assert(offsetof(MainInfo, wideScreen) == 80, "MainInfo");
#endif

/* Tells the host to keep what it rendered for the effect after the gadget
   message in progress. */
VLMHOST_API void mainDontInvalidateOperatorAfterOpactionGadgetupWithButton(void);
/* The current scene (`mode` 1): the one chosen by the session, else the
   first scene of the scene list; null when the list is empty. */
VLMHOST_API NslAVRecord *mainGetActSceneSample(int mode);
/* Lets the user choose a scene (answered from the scripted answers); the
   chosen scene's unique id, 0 when cancelled or nothing is scripted. */
VLMHOST_API uint32_t mainSelectSceneRequesterExt(uint32_t sceneId, int mode);
/* The main information record; never null. */
VLMHOST_API const MainInfo *mainGetInfo(void);

#ifdef __cplusplus
}
#endif

#endif
