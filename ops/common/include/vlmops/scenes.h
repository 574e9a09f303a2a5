/* Scene helpers shared by the effects that work over one scene or take
   further scenes: a scene's frame at an effect position, a scene by its
   unique id, and where a long effect sits in the storyboard for the
   settings dialog's preview. */
#ifndef VLMOPS_SCENES_H
#define VLMOPS_SCENES_H

#include <cstdint>

#include <vlmhost/hostscenes.h>
#include <vlmhost/operator.h>
#include <vlmhost/types.h>

namespace vlmops {

/* A new packed image (format 1) of outWidth x outHeight holding the scene's
   frame at effect position `position` (a field; the frame is position / 2),
   read at readWidth x readHeight and scaled. A scene shorter than the effect
   loops. Null for no scene, a scene without frames, or when the clip access,
   an image or the field cannot be had. The caller frees it. */
OpImage *ReadSceneFrame(const NslAVRecord *scene, uint32_t position, int outWidth, int outHeight,
                        int readWidth, int readHeight);

/* The frame of a scene of `length` frames shown at effect position
   `position`, looping; -1 when the scene has no frames. */
int SceneFrameAt(uint32_t position, int length);

/* The host scene whose unique id is `id`; null for id 0 or when the scene
   list holds none. */
NslAVRecord *FindSceneById(uint32_t id);

/* Where the operator's long effect sits in the storyboard. */
struct LongEffectPlace {
    int32_t isLongEffect; /* 1: found in the storyboard; 0: the operator has no entry */
    int32_t start;        /* first storyboard frame */
    int32_t length;       /* frames */
};

/* Preview setup of a long effect: when the message's storyboardWord is 0,
   finds the storyboard entry whose long effect is this operator and keeps
   its start and length; 0, or -1 (logged) when there is none or the
   storyboard cannot be walked. With storyboardWord not 0 the place is
   cleared and the result is 0. */
int FindLongEffect(const OpActionMsg *message, LongEffectPlace *place);

/* The preview's source at field position `field`: for a long effect in the
   storyboard the final picture at frame field / 2 + start, read at the
   preview's field size (ReadPreviewField); otherwise the host's current
   scene at that position, read at width x height. Null (logged) when it
   cannot be read. */
OpImage *ReadLongEffectPreviewSource(const LongEffectPlace &place, uint32_t field, int width,
                                     int height);

} // namespace vlmops

#endif
