/* The render paths the effects share: the render context's instance made
   from the default image, one position of a run (its source fields, the
   effect's scene, the light, the frame and the field handed out) and one
   frame of the settings dialog's preview. */
#ifndef VLMOPS_EFFECTRENDER_H
#define VLMOPS_EFFECTRENDER_H

#include <cstdint>

#include <vlmops/opcommon.h>
#include <vlmops/scenes.h>

namespace vlmops {

/* ks3dInit of the render context's instance, keeping the aspect of the
   picture it draws (width x 1000 / pixelAspect over height) in the
   context. */
Ks3dInstance *InitRenderInstance(OpState *state, int width, int height, int pixelAspect,
                                 int shadows);

/* Makes the render context's instance from the default image: at the
   output field size, aspect 2000 under OPFLAG_FIELDINFO and twice the
   image's otherwise; or, for the preview, at the preview size with aspect
   1000 (PreparePreviewSize). *width and *height get the default image's
   size. 0, or -1 (logged). */
int MakeRenderInstance(const OpActionMsg *message, OpState *state, bool preview, int shadows,
                       int *width, int *height);

/* The light group on `model`: a run's (ApplyLightGroup) or the preview's
   (ApplyPreviewLights). */
void ApplyEffectLights(OpState *state, void *settings, uint32_t model, bool preview);

/* Whether the render context has an instance; logged when not (set-up
   failed or was not sent). */
bool HasRenderContext();

/* The source field of the message's position as the render context's A,
   its field words kept; B stays empty. 0, or -1 (logged). */
int TakeSceneSource(const OpActionMsg *message);

/* The effect's scene at position t of an effect of `length` positions:
   textures, models and motion over the sources taken. 0, or -1 (logged). */
using DrawPosition = int (*)(OpState *state, void *settings, uint32_t t, uint32_t length);

/* The sources of a run's position: A alone (the effect over one scene) or
   A and B (a transition). */
enum class Sources { A, AB };

/* One position of a run: takes the sources, draws the scene, fades the
   light of `model`, renders and hands out the field (FinishRenderedField).
   The result for the host. */
int RenderEffectField(const OpActionMsg *message, OpState *state, void *settings, uint32_t model,
                      Sources sources, DrawPosition draw);

/* A frame of a transition's preview at field position `field`: its sources
   from the storyboard, the scene, the frame; the sources freed after. */
int RenderTransitionPreview(uint32_t field, OpState *state, void *settings, uint32_t length,
                            DrawPosition draw);

/* A frame of a long effect's preview at field position `field`: its source
   (ReadLongEffectPreviewSource at width x height) as A, the scene, the
   frame; the source freed after, also when the scene fails. */
int RenderLongEffectPreview(uint32_t field, OpState *state, void *settings, uint32_t length,
                            const LongEffectPlace &place, int width, int height, DrawPosition draw);

} // namespace vlmops

#endif
