// The shared scene helpers, linked straight from the framework: a scene's
// frame at an effect position (looping, and a scene without frames), scenes
// by id, and the long effect's place in the storyboard.
#include <hostscenes_internal.h>
#include <vlmops/opcommon.h>
#include <vlmops/scenes.h>

#include <gtest/gtest.h>
#include <vlmhost/hostclip.h>
#include <vlmhost/hostmain.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/logger.h>
#include <vlmhost/session.h>

#include <cstring>
#include <memory>

namespace vlmops {
// The framework's log source for these tests.
const EffectDef kEffect = [] {
    EffectDef effect{};
    effect.source = "src\\scenetest";
    effect.id = "$Id: scenes_test $";
    return effect;
}();
} // namespace vlmops

namespace {

using vlmhost::ImagePtr;

class SceneHelpers : public ::testing::Test {
  protected:
    void SetUp() override {
        vlmhostLogSetEcho(0);
        vlmhostLogClear();
        session_ = std::make_unique<vlmhost::Session>();
        ASSERT_TRUE(session_->setFormat("pal"));
        std::string error;
        clip_ = session_->addClip("pattern:framenumber,frames=10", &error);
        ASSERT_GE(clip_, 0) << error;
        scene_ = session_->addScene(clip_, 2, 6, &error); // frames 2 to 7 of the clip
        ASSERT_NE(scene_, 0u) << error;
        other_ = session_->addScene(clip_, 0, 10, &error);
        ASSERT_NE(other_, 0u) << error;
        w_ = session_->fieldWidth();
        h_ = session_->fieldHeight();
    }
    // Clip-store frame `frame`'s top field read at W x H and scaled to the
    // size ReadSceneFrame is asked for.
    ImagePtr Direct(int frame, int width, int height) {
        ImagePtr read(opAllocImage(w_, h_, OPIMAGE_YUVA, 0));
        ImagePtr out(opAllocImage(width, height, OPIMAGE_YUVA, 0));
        EXPECT_EQ(hcGetField(hcOpen(0, 0), read.get(), 0, frame * 2), 0);
        opScaleImage(read.get(), out.get(), 0);
        return out;
    }
    static bool Same(const OpImage &a, const OpImage &b) {
        if (a.width != b.width || a.height != b.height)
            return false;
        for (int y = 0; y < a.height; ++y)
            if (std::memcmp(a.planes[0] + y * a.bytesPerRow, b.planes[0] + y * b.bytesPerRow,
                            std::size_t(a.width) * 4) != 0)
                return false;
        return true;
    }
    NslAVRecord *Scene(uint32_t id) { return vlmops::FindSceneById(id); }

    std::unique_ptr<vlmhost::Session> session_;
    int clip_ = -1;
    uint32_t scene_ = 0, other_ = 0;
    int w_ = 0, h_ = 0;
};

// A scene of 6 frames in an effect longer than that: at t/2 = 6 + 3 it
// shows its frame 3, which is clip frame 2 + 3.
TEST_F(SceneHelpers, AShortSceneLoops) {
    const int first = session_->clipFirstFrame(clip_) + 2;
    ImagePtr looped(vlmops::ReadSceneFrame(Scene(scene_), 2 * (6 + 3), w_ / 4, h_ / 4, w_, h_));
    ASSERT_TRUE(looped);
    EXPECT_EQ(looped->format, OPIMAGE_YUVA);
    EXPECT_EQ(looped->width, w_ / 4);
    EXPECT_EQ(looped->height, h_ / 4);
    EXPECT_TRUE(Same(*looped, *Direct(first + 3, w_ / 4, h_ / 4)));
    EXPECT_FALSE(Same(*looped, *Direct(first + 4, w_ / 4, h_ / 4))); // the frames differ
    ImagePtr odd(vlmops::ReadSceneFrame(Scene(scene_), 2 * (12 + 5) + 1, w_, h_, w_, h_));
    ASSERT_TRUE(odd);
    EXPECT_TRUE(Same(*odd, *Direct(first + 5, w_, h_)));
}

TEST_F(SceneHelpers, SceneFrameAtLoopsAndRefusesNoFrames) {
    EXPECT_EQ(vlmops::SceneFrameAt(0, 6), 0);
    EXPECT_EQ(vlmops::SceneFrameAt(11, 6), 5);
    EXPECT_EQ(vlmops::SceneFrameAt(18, 6), 3);
    EXPECT_EQ(vlmops::SceneFrameAt(0xFFFFFFFFu, 7), int((0xFFFFFFFFu / 2) % 7));
    EXPECT_EQ(vlmops::SceneFrameAt(4, 0), -1);
    EXPECT_EQ(vlmops::SceneFrameAt(4, -3), -1);
}

// A scene whose trimmed length is 0 has no frame to loop over: null and one
// error, at once.
TEST_F(SceneHelpers, ASceneWithoutFramesGivesNoPicture) {
    NslAVRecord empty;
    empty.id = 77;
    empty.length = 0;
    empty.clipFirstFrame = session_->clipFirstFrame(clip_);
    EXPECT_EQ(vlmops::ReadSceneFrame(&empty, 40, w_, h_, w_, h_), nullptr);
    EXPECT_EQ(vlmops::ReadSceneFrame(nullptr, 40, w_, h_, w_, h_), nullptr);
    int errors = 0;
    for (int i = 0; i < vlmhostLogCount(); ++i) {
        VlmLogEntry e{};
        vlmhostLogEntry(i, &e);
        errors += e.level == LOG_LEVEL_ERROR && std::strcmp(e.source, "src\\scenetest") == 0;
    }
    EXPECT_EQ(errors, 1);
}

TEST_F(SceneHelpers, FindSceneByIdWalksTheSceneList) {
    EXPECT_EQ(vlmops::FindSceneById(0), nullptr);
    EXPECT_EQ(vlmops::FindSceneById(other_ + 100), nullptr);
    ASSERT_NE(vlmops::FindSceneById(other_), nullptr);
    EXPECT_EQ(nslAVRecordGetUniqueID(vlmops::FindSceneById(other_)), other_);
    EXPECT_EQ(nslAVRecordGetUniqueID(vlmops::FindSceneById(scene_)), scene_);
}

TEST_F(SceneHelpers, FindLongEffectKeepsItsPlace) {
    const char *dir = std::getenv("KVOPS");
    ASSERT_TRUE(dir);
    session_->setOperatorDir(dir);
    std::string error;
    auto op = session_->loadOperator("VLMVideoBlock1", &error);
    ASSERT_TRUE(op) << error;
    ASSERT_EQ(session_->appendEntry(other_), 0);
    ASSERT_EQ(session_->appendEntry(scene_), 1);
    OpActionMsg message{};
    message.operatorHandle = op->handle();
    vlmops::LongEffectPlace place{9, 9, 9};
    EXPECT_EQ(vlmops::FindLongEffect(&message, &place), -1); // not in the storyboard yet
    ASSERT_TRUE(session_->setLongFX(1, *op, 1, 4, &error)) << error;
    EXPECT_EQ(vlmops::FindLongEffect(&message, &place), 0);
    EXPECT_EQ(place.isLongEffect, 1);
    EXPECT_EQ(place.start, 10 + 1); // after the first entry's 10 frames
    EXPECT_EQ(place.length, 4);
    message.storyboardWord = 1;
    EXPECT_EQ(vlmops::FindLongEffect(&message, &place), 0);
    EXPECT_EQ(place.isLongEffect, 0);
}

// The preview's source: the storyboard's final picture under the long
// effect, or the current scene when the effect has no entry.
TEST_F(SceneHelpers, PreviewSourceOfALongEffect) {
    ASSERT_EQ(session_->appendEntry(scene_), 0);
    ImagePtr defaultImage(opAllocImage(-1, -1, OPIMAGE_YUVA, 0));
    OpActionMsg message{};
    message.flags = OPFLAG_NODEINTERLACE;
    vlmops::PreparePreviewSize(&message, defaultImage.get());
    const int first = session_->clipFirstFrame(clip_) + 2;
    const vlmops::LongEffectPlace inStoryboard{1, 1, 4};
    ImagePtr a(vlmops::ReadLongEffectPreviewSource(inStoryboard, 4, w_, h_));
    ASSERT_TRUE(a);
    EXPECT_TRUE(Same(*a, *Direct(first + 1 + 2, w_, h_)));
    session_->setActScene(other_);
    const vlmops::LongEffectPlace none{};
    ImagePtr b(vlmops::ReadLongEffectPreviewSource(none, 4, w_, h_));
    ASSERT_TRUE(b);
    EXPECT_TRUE(Same(*b, *Direct(session_->clipFirstFrame(clip_) + 2, w_, h_)));
    const vlmops::LongEffectPlace outside{1, 1000, 4};
    EXPECT_EQ(vlmops::ReadLongEffectPreviewSource(outside, 4, w_, h_), nullptr);
}

} // namespace
