// Video block effect 1: settings and the dialogs that edit them.
#ifndef VLMOPS_VIDEOBLOCK1_H
#define VLMOPS_VIDEOBLOCK1_H

#include <vlmops/opcommon.h>
#include <vlmops/scenes.h>

namespace vlmops {

struct VideoBlock1Settings {
    uint32_t sceneCount;    /* used entries of sceneIds, 0 to 4 */
    uint32_t sceneIds[4];   /* unique ids of the side scenes, filled entries first */
    uint32_t direction;     /* 0 leftward, 1 rightward, 2 upward, other downward */
    uint32_t spinDirection; /* 0: the angle decreases; other: it increases */
    float pausePercent;     /* pause at the centre, percent of half the length */
    LightGroup lights;
};
static_assert(sizeof(VideoBlock1Settings) == 80);
static_assert(offsetof(VideoBlock1Settings, sceneIds) == 4);
static_assert(offsetof(VideoBlock1Settings, direction) == 20);
static_assert(offsetof(VideoBlock1Settings, spinDirection) == 24);
static_assert(offsetof(VideoBlock1Settings, pausePercent) == 28);
static_assert(offsetof(VideoBlock1Settings, lights) == 32);

/* The scene list dialog: edits sceneCount and sceneIds in place. 0, or -1
   when it cannot open. */
int SceneListDialog(VideoBlock1Settings &settings);

/* The motion dialog: direction, spin direction and pause. 0, or -1 when it
   cannot open. */
int MotionDialog(VideoBlock1Settings &settings, uint32_t length);

/* The pause the motion dialog stores for slider value `value` of an effect
   of `length` positions (its slider runs from 0 to length / 4). */
float PausePercentFromSlider(int32_t value, uint32_t length);

} // namespace vlmops

#endif
