// Source frames: the transition render path, the storyboard transition of
// the preview and the preview's clip reads.
#include <vlmops/opcommon.h>
#include <vlmops/storyboard.h>

#include <vlmhost/hostclip.h>
#include <vlmhost/hostgui.h>
#include <vlmhost/hostop.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostscenes.h>
#include <vlmhost/hosttools.h>

#include <cstring>

namespace vlmops {

// Keeps one static render context and manages the source images in its slots a and b. The take
// functions release what the slots hold before filling them, and FinishRenderedField and
// EndRenderContext empty them again. For a preview, PreparePreviewSize has to run before
// ReadPreviewField, since it stores the field size and the deinterlacing choice used there, and
// FindTransition has to find the storyboard transition before its two sources can be read.
RenderContext &Render() {
    static RenderContext context;
    return context;
}

OpImage *DefaultImage() {
    return opAllocImage(-1, -1, OPIMAGE_YUVA, 0);
}

void ReleaseSources() {
    RenderContext &rc = Render();
    if (rc.a)
        opFreeImage(rc.a);
    if (rc.b)
        opFreeImage(rc.b);
    rc.a = nullptr;
    rc.b = nullptr;
}

void EndRenderContext(OpState *state) {
    RenderContext &rc = Render();
    ReleaseSources();
    // A cleanup after a set-up that made no instance, or a second cleanup, passes over this call
    // because the pointer is null.
    if (rc.instance && state->api.ks3dExit)
        state->api.ks3dExit(rc.instance);
    rc.instance = nullptr;
    rc.litModel = 0;
}

int TakeTransitionSources(const OpActionMsg *message) {
    RenderContext &rc = Render();
    ReleaseSources(); // a failed earlier position may have left them held
    rc.a = opGetField(0, message->position);
    if (!rc.a) {
        VLMOPS_FAIL();
        return -1;
    }
    std::memcpy(rc.fieldInfo, rc.a->fieldInfo, sizeof rc.fieldInfo);
    rc.b = opGetField(1, message->position);
    // Input 0 stays in rc.a on this failure; the ReleaseSources of the next position or of the
    // cleanup frees it.
    if (!rc.b) {
        VLMOPS_FAIL();
        return -1;
    }
    return 0;
}

int FinishRenderedField(const OpActionMsg *message, OpState *state) {
    RenderContext &rc = Render();
    ReleaseSources();
    OpImage *output = state->api.ks3dGetRenderFrame(rc.instance);
    if (!output) {
        VLMOPS_FAIL(); // the library had no picture to give
        return -1;
    }
    if (message->flags & OPFLAG_FIELDINFO)
        std::memcpy(output->fieldInfo, rc.fieldInfo, sizeof rc.fieldInfo);
    return opPutField(output);
}

int FindTransition(const OpActionMsg *message, OpState *state) {
    // A nonzero word skips the search and still counts as success; with hasTransition 0 the
    // preview then takes no sources.
    if (message->storyboardWord != 0) {
        state->hasTransition = 0;
        return 0;
    }
    state->hasTransition = 1;
    return FindStoryboardEntry(
        message,
        [](const NslSBSceneInfo &info, const OpActionMsg *m, void *out) {
            // Entries without a transition, or with one of another operator, are passed over; the
            // first match ends the walk.
            if (!info.transition ||
                nslSBTransitionGetOperator(info.transition) != m->operatorHandle)
                return false;
            static_cast<OpState *>(out)->transition = info.transition;
            return true;
        },
        state);
}

void PreparePreviewSize(const OpActionMsg *message, const OpImage *defaultImage) {
    RenderContext &rc = Render();
    rc.fieldWidth = defaultImage->width;
    rc.fieldHeight = defaultImage->height;
    rc.noDeinterlace = (message->flags & OPFLAG_NODEINTERLACE) != 0;
    int w = defaultImage->width;
    // The default image is one field, so its height is doubled to that of a frame: 288 lines count
    // as 576.
    int h = 2 * defaultImage->height;
    opCalcDims(&w, &h, defaultImage->aspect, hgGetScreenWidth(), hgGetScreenHeight(), 1000, 4);
    rc.previewWidth = w;
    rc.previewHeight = h;
}

OpImage *ReadPreviewField(uint32_t field, int height) {
    const RenderContext &rc = Render();
    void *clips = hcOpen(0, 0);
    if (!clips) {
        VLMOPS_FAIL();
        return nullptr;
    }
    // The lowest status bit selects parity 0 or 2; a status of 5 gives 2.
    const int parity = (htlGetHardwareStatus() & 1) * 2;
    OpImage *image = opAllocImage(rc.fieldWidth, rc.fieldHeight, OPIMAGE_YUVA, 0);
    if (!image) {
        VLMOPS_FAIL();
        return nullptr;
    }
    if (hcGetField(clips, image, parity, field) == -1) {
        VLMOPS_FAIL();
        opFreeImage(image);
        return nullptr;
    }
    if (!rc.noDeinterlace)
        opDeInterlace(image, 0, 0);
    // At the field's own height the image is returned as read. Any other height goes through a
    // second image, scaled in height only, and the first is freed. The caller owns whichever image
    // comes back.
    if (height == rc.fieldHeight)
        return image;
    OpImage *out = opAllocImage(rc.fieldWidth, height, OPIMAGE_YUVA, 0);
    if (!out) {
        VLMOPS_FAIL();
        opFreeImage(image);
        return nullptr;
    }
    opScaleImage(image, out, 0);
    opFreeImage(image);
    return out;
}

int TakePreviewTransitionSources(OpState *state, uint32_t field) {
    RenderContext &rc = Render();
    ReleaseSources();
    if (!state->hasTransition)
        return 0; // no sources: the texture update reports it
    // Writing through the context's own slots means that the image of input 0 is already held
    // there if input 1 fails.
    OpImage **const sources[2] = {&rc.a, &rc.b};
    for (int input = 0; input < 2; ++input) {
        // Two fields make a frame, so fields 10 and 11 both ask for frame 5, and the offset found
        // is doubled to get a field number again.
        const int offset = nslSBGetTransitionFrameOffset(state->transition, int(field / 2), input);
        if (offset == -1) {
            VLMOPS_FAIL();
            return -1;
        }
        *sources[input] = ReadPreviewField(uint32_t(2 * offset), rc.fieldHeight);
        if (!*sources[input]) {
            VLMOPS_FAIL();
            return -1;
        }
    }
    return 0;
}

} // namespace vlmops
