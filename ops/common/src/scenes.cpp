// Scene helpers: frames of a scene at effect positions, scenes by id, and
// the long effect's place in the storyboard for the preview.
#include <vlmops/opcommon.h>
#include <vlmops/scenes.h>
#include <vlmops/storyboard.h>

#include <vlmhost/hostclip.h>
#include <vlmhost/hostmain.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostscenes.h>
#include <vlmhost/hosttools.h>

namespace vlmops {

// Finds and reads the pictures that an effect over scenes needs: a looping scene frame for a
// position, a scene by its id, and the source field of a preview. FindLongEffect fills a
// LongEffectPlace, and ReadLongEffectPreviewSource uses it later to choose between the storyboard
// and the current scene. Positions count fields, two to a frame, and are halved before a frame is
// looked up. A returned image belongs to the caller, and null means that there is none.
int SceneFrameAt(uint32_t position, int length) {
    if (length <= 0)
        return -1; // no frame to loop over
    // The scene loops: frame - length until it lies inside the scene.
    return int((position / 2) % uint32_t(length));
}

OpImage *ReadSceneFrame(const NslAVRecord *scene, uint32_t position, int outWidth, int outHeight,
                        int readWidth, int readHeight) {
    if (!scene)
        return nullptr;
    // The trimmed length sets the loop: in a scene of 50 frames, position 130 is frame 65 and
    // reads frame 15.
    const int frame = SceneFrameAt(position, nslGetTrimmedAVRecordLength(scene));
    if (frame < 0) {
        VLMOPS_FAIL(); // a scene without frames shows nothing
        return nullptr;
    }
    const int offset = nslGetVideoFrameOffset(scene, frame);
    if (offset < 0) {
        VLMOPS_FAIL();
        return nullptr;
    }
    void *clips = hcOpen(0, 0);
    if (!clips) {
        VLMOPS_FAIL();
        return nullptr;
    }
    const int parity = int(htlGetHardwareStatus() & 1) * 2;
    OpImage *image = opAllocImage(readWidth, readHeight, OPIMAGE_YUVA, 0);
    if (!image)
        return nullptr;
    // The offset counts frames while this call takes a field number, hence the doubling: offset 40
    // reads field 80.
    if (hcGetField(clips, image, parity, offset * 2) == -1) {
        VLMOPS_FAIL();
        opFreeImage(image);
        return nullptr;
    }
    // The clip is read at one size and delivered at another, so a second image is needed; the
    // first is freed on both ways out.
    OpImage *out = opAllocImage(outWidth, outHeight, OPIMAGE_YUVA, 0);
    if (!out) {
        opFreeImage(image);
        return nullptr;
    }
    opScaleImage(image, out, 0);
    opFreeImage(image);
    return out;
}

NslAVRecord *FindSceneById(uint32_t id) {
    // Id 0 means that no scene was chosen, so the list is not searched.
    if (id == 0)
        return nullptr;
    for (NslAVRecord *scene = nslGetFirstScene(); scene; scene = nslGetNextScene(scene))
        if (nslAVRecordGetUniqueID(scene) == id)
            return scene;
    return nullptr;
}

int FindLongEffect(const OpActionMsg *message, LongEffectPlace *place) {
    *place = LongEffectPlace{};
    if (message->storyboardWord != 0)
        return 0; // no storyboard entry: the preview shows the current scene
    return FindStoryboardEntry(
        message,
        [](const NslSBSceneInfo &info, const OpActionMsg *m, void *out) {
            if (!info.longFX || nslSBLongFXGetOperator(info.longFX) != m->operatorHandle)
                return false;
            auto *found = static_cast<LongEffectPlace *>(out);
            // Written only on a match; after a failed walk the place keeps the zeros set at the
            // start.
            found->isLongEffect = 1;
            found->start = nslSBLongFXGetAbsolutePos(info.longFX);
            found->length = nslSBLongFXGetLength(info.longFX);
            return true;
        },
        place);
}

OpImage *ReadLongEffectPreviewSource(const LongEffectPlace &place, uint32_t field, int width,
                                     int height) {
    OpImage *image = nullptr;
    if (place.isLongEffect) {
        const int n = nslSBGetFinalFrame(int(field / 2) + place.start, 1);
        if (n == -1) {
            VLMOPS_FAIL();
            return nullptr;
        }
        image = ReadPreviewField(uint32_t(n), height);
    } else {
        // The current scene is asked for again with each field, and its position loops when the
        // scene is shorter than the effect.
        image = ReadSceneFrame(mainGetActSceneSample(1), field, width, height, width, height);
    }
    if (!image)
        VLMOPS_FAIL();
    return image;
}

} // namespace vlmops
