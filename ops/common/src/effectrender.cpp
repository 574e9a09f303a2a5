// The render paths the effects share.
#include <vlmops/effectrender.h>

#include <vlmhost/hostop.h>
#include <vlmhost/hostopcommon.h>

#include <cstring>

namespace vlmops {

// Creates the render instance and carries single fields through an effect's render path, for the
// final run and for the previews. Each render function first requires an instance, takes its
// source images into the shared context from Render(), lets the draw callback set up the position,
// and then renders and releases the sources. An instance must therefore exist before a field is
// rendered. The previews neither fade the lights nor put out a field.
Ks3dInstance *InitRenderInstance(OpState *state, int width, int height, int pixelAspect,
                                 int shadows) {
    RenderContext &rc = Render();
    // The pixel aspect counts in thousandths: 720 by 288 at 2000 gives 720000 / 576000 = 1.25. The
    // test keeps a zero height or aspect from dividing by zero.
    rc.frameAspect = height > 0 && pixelAspect > 0
                         ? float(width) * 1000.0f / (float(pixelAspect) * float(height))
                         : 1.0f;
    return state->api.ks3dInit(width, height, pixelAspect, shadows);
}

int MakeRenderInstance(const OpActionMsg *message, OpState *state, bool preview, int shadows,
                       int *width, int *height) {
    OpImage *defaultImage = DefaultImage();
    if (!defaultImage) {
        VLMOPS_FAIL();
        return -1;
    }
    RenderContext &rc = Render();
    if (preview) {
        // Has to run first, because it writes the preview size that the next statement reads from
        // the context.
        PreparePreviewSize(message, defaultImage);
        rc.instance = InitRenderInstance(state, rc.previewWidth, rc.previewHeight, 1000, shadows);
    } else {
        // A field has half the rows of a frame, so its pixels count as twice as tall: an image
        // aspect of 1000 becomes 2000.
        const int aspect = message->flags & OPFLAG_FIELDINFO ? 2000 : 2 * int(defaultImage->aspect);
        rc.instance =
            InitRenderInstance(state, defaultImage->width, defaultImage->height, aspect, shadows);
    }
    *width = defaultImage->width;
    *height = defaultImage->height;
    // Only the size was needed. Freeing before the instance check leaves nothing held on either
    // outcome.
    opFreeImage(defaultImage);
    if (!rc.instance) {
        VLMOPS_FAIL();
        return -1;
    }
    return 0;
}

void ApplyEffectLights(OpState *state, void *settings, uint32_t model, bool preview) {
    if (preview)
        ApplyPreviewLights(state, settings, model);
    else
        ApplyLightGroup(state, settings, model);
}

bool HasRenderContext() {
    if (Render().instance)
        return true;
    VLMOPS_FAIL(); // no render context: set-up failed or was not sent
    return false;
}

int TakeSceneSource(const OpActionMsg *message) {
    RenderContext &rc = Render();
    ReleaseSources(); // a failed earlier position may have left its field held
    rc.a = opGetField(0, int(message->position));
    if (!rc.a) {
        VLMOPS_FAIL();
        return -1;
    }
    // Saved in the context because FinishRenderedField frees the source before it copies this
    // block into the output.
    std::memcpy(rc.fieldInfo, rc.a->fieldInfo, sizeof rc.fieldInfo);
    return 0;
}

int RenderEffectField(const OpActionMsg *message, OpState *state, void *settings, uint32_t model,
                      Sources sources, DrawPosition draw) {
    if (!HasRenderContext())
        return -1;
    const int taken =
        sources == Sources::AB ? TakeTransitionSources(message) : TakeSceneSource(message);
    if (taken == -1)
        return -1;
    if (draw(state, settings, message->position, message->length) == -1)
        return -1; // the sources stay held until the next position or cleanup
    // The fade has to be set before the frame is rendered, so that the frame shows the light of
    // its own position.
    FadeLights(state, message, settings, model);
    state->api.ks3dRenderFrame(Render().instance);
    return FinishRenderedField(message, state);
}

int RenderTransitionPreview(uint32_t field, OpState *state, void *settings, uint32_t length,
                            DrawPosition draw) {
    if (!HasRenderContext())
        return -1;
    if (TakePreviewTransitionSources(state, field) == -1)
        return -1;
    if (draw(state, settings, field, length) == -1)
        return -1;
    state->api.ks3dRenderFrame(Render().instance);
    ReleaseSources();
    return 0;
}

int RenderLongEffectPreview(uint32_t field, OpState *state, void *settings, uint32_t length,
                            const LongEffectPlace &place, int width, int height,
                            DrawPosition draw) {
    if (!HasRenderContext())
        return -1;
    RenderContext &rc = Render();
    ReleaseSources();
    rc.a = ReadLongEffectPreviewSource(place, field, width, height);
    if (!rc.a)
        return -1; // logged by the reader
    const int result = draw(state, settings, field, length);
    // A failed draw skips the rendering, but the sources are released either way and the draw's
    // result is passed on.
    if (result == 0)
        state->api.ks3dRenderFrame(rc.instance);
    ReleaseSources();
    return result;
}

} // namespace vlmops
