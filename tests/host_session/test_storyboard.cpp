// The scene list and storyboard as the plug-ins walk them.
#include "vlmhost/host.h"
#include "vlmhost/guiscript.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

using vlmhost::Session;

namespace {

// Three scenes of 10, 12 and 8 frames: a transition of 4 frames after the
// first entry, a long effect over frames 2..6 of the third.
struct Board : ::testing::Test {
    // Declared before the operators, so it is destroyed after them: members go in reverse order,
    // and the operators were loaded through this session.
    Session s;
    // `other` is a second instance of the same effect as `transition` and is never placed in the
    // storyboard. Searches compare handles, so they have to tell the two instances apart.
    std::unique_ptr<vlmhost::Operator> transition, longFX, other;
    uint32_t ids[3] = {};
    // Expected frame numbers are written relative to these, so the tests don't depend on where the
    // session puts a clip in its numbering.
    int clipFirst[3] = {};

    void SetUp() override {
        s.setOperatorDir(TEST_KVOPS);
        std::string error;
        transition = s.loadOperator("TestTransition", &error);
        ASSERT_TRUE(transition) << error;
        longFX = s.loadOperator("TestLong", &error);
        ASSERT_TRUE(longFX) << error;
        other = s.loadOperator("TestTransition", &error);
        ASSERT_TRUE(other) << error;
        const char *inputs[3] = {"pattern:color=FF0000,frames=10", "pattern:bars,frames=12",
                                 "pattern:framenumber,frames=8"};
        const int lengths[3] = {10, 12, 8};
        // Every scene takes its whole clip, and the returned entry number must equal i, because
        // the tests address entries as 0, 1 and 2. A failed ASSERT here ends SetUp, and gtest then
        // skips the test body.
        for (int i = 0; i < 3; ++i) {
            const int clip = s.addClip(inputs[i], &error);
            ASSERT_GT(clip, 0) << error;
            clipFirst[i] = s.clipFirstFrame(clip);
            ids[i] = s.addScene(clip, 0, lengths[i], &error);
            ASSERT_NE(ids[i], 0u) << error;
            ASSERT_EQ(s.appendEntry(ids[i], &error), i) << error;
        }
        ASSERT_TRUE(s.setTransition(0, *transition, 4, &error)) << error;
        // Start 2 and length 5 cover frames 2 to 6, which fits the 8 frames of the third scene.
        ASSERT_TRUE(s.setLongFX(2, *longFX, 2, 5, &error)) << error;
    }
};

} // namespace

// The nslSB calls take no session argument, yet they must find the storyboard that the fixture's
// session holds. The walk stops at the first entry whose transition belongs to the wanted
// operator.
TEST_F(Board, FindsTheTransitionsOperatorAsFindTransitionWalks) {
    NslSBScene *cursor = nslSBAllocScene();
    ASSERT_NE(cursor, nullptr);
    ASSERT_EQ(nslSBGetFirstScene(cursor), 0);
    int visited = 0;
    const NslSBTransition *found = nullptr;
    do {
        NslSBSceneInfo info{};
        ASSERT_EQ(nslSBGetSceneInfo(cursor, &info), 0);
        ++visited;
        // The fourth word is the transition.
        const uintptr_t word = reinterpret_cast<const uintptr_t *>(&info)[3];
        // Reading the info as pointer-sized words pins the field's position, 24 bytes in where
        // pointers have 8 bytes, and not just its name. Zero means the entry has no transition, so
        // the operator lookup is skipped.
        if (word && nslSBTransitionGetOperator(reinterpret_cast<NslSBTransition *>(word)) ==
                        transition->handle()) {
            found = reinterpret_cast<NslSBTransition *>(word);
            break;
        }
    } while (nslSBGetNextScene(cursor, cursor) == 0);
    // `found` is still used below, so the transition must not belong to the cursor that is freed
    // here.
    nslSBFreeScene(cursor);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(visited, 1); // the first scene carries it
    // The outgoing scene's last 4 frames meet the incoming scene's first.
    EXPECT_EQ(nslSBGetTransitionFrameOffset(found, 0, 0), clipFirst[0] + 6);
    // Outgoing scene: 10 - 4 + 3 = 9, its last frame. Input 1 counts from the start of the
    // incoming scene instead.
    EXPECT_EQ(nslSBGetTransitionFrameOffset(found, 3, 0), clipFirst[0] + 9);
    EXPECT_EQ(nslSBGetTransitionFrameOffset(found, 0, 1), clipFirst[1] + 0);
    EXPECT_EQ(nslSBGetTransitionFrameOffset(found, 3, 1), clipFirst[1] + 3);
    // Offsets 0 to 3 exist in a transition of 4 frames and inputs are 0 or 1. Anything outside, or
    // a null transition, gives -1.
    EXPECT_EQ(nslSBGetTransitionFrameOffset(found, 4, 0), -1);
    EXPECT_EQ(nslSBGetTransitionFrameOffset(found, 0, 2), -1);
    EXPECT_EQ(nslSBGetTransitionFrameOffset(nullptr, 0, 0), -1);
}

// Unlike the transition search, this walk has no early exit, so it also passes over entries whose
// longFX is null.
TEST_F(Board, FindsTheLongEffectWithItsStartAndLength) {
    NslSBScene *cursor = nslSBAllocScene();
    ASSERT_EQ(nslSBGetFirstScene(cursor), 0);
    const NslSBLongFX *found = nullptr;
    int entry = -1;
    do {
        NslSBSceneInfo info{};
        ASSERT_EQ(nslSBGetSceneInfo(cursor, &info), 0);
        if (info.longFX && nslSBLongFXGetOperator(info.longFX) == longFX->handle()) {
            found = info.longFX;
            entry = static_cast<int>(info.index);
            EXPECT_EQ(info.startFrame, 18u); // 10 + 12 - 4 overlap
        }
    } while (nslSBGetNextScene(cursor, cursor) == 0);
    nslSBFreeScene(cursor);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(entry, 2);
    // The entry starts at 18 and the effect 2 frames into it, so 18 + 2 = 20.
    EXPECT_EQ(nslSBLongFXGetAbsolutePos(found), 20);
    EXPECT_EQ(nslSBLongFXGetLength(found), 5);
    // The final picture at the long effect's start is the third scene's frame 2.
    EXPECT_EQ(nslSBGetFinalFrame(20, 0), clipFirst[2] + 2);
    // With 1 as the second argument the answer is counted in half-frame steps, so it is twice the
    // frame number.
    EXPECT_EQ(nslSBGetFinalFrame(20, 1), (clipFirst[2] + 2) * 2);
    // Inside the transition the incoming scene is the final picture.
    EXPECT_EQ(nslSBGetFinalFrame(7, 0), clipFirst[1] + 1);
    // The transition covers positions 6 to 9, so 5 is the last position that shows the outgoing
    // scene alone.
    EXPECT_EQ(nslSBGetFinalFrame(5, 0), clipFirst[0] + 5);
    // Positions run from 0 to storyboardFrames() - 1, and the first one past either end gives -1.
    EXPECT_EQ(nslSBGetFinalFrame(s.storyboardFrames(), 0), -1);
    EXPECT_EQ(nslSBGetFinalFrame(-1, 0), -1);
}

TEST_F(Board, AnOperatorNotInTheStoryboardIsNotFoundAfterTheLastScene) {
    NslSBScene *cursor = nslSBAllocScene();
    ASSERT_EQ(nslSBGetFirstScene(cursor), 0);
    int steps = 0, result = 0;
    for (;;) {
        NslSBSceneInfo info{};
        nslSBGetSceneInfo(cursor, &info);
        ASSERT_FALSE(info.transition &&
                     nslSBTransitionGetOperator(info.transition) == other->handle());
        ASSERT_FALSE(info.longFX && nslSBLongFXGetOperator(info.longFX) == other->handle());
        // The cursor is both source and destination, so it advances in place. Three entries allow
        // two successful steps, and the third call returns -1.
        if ((result = nslSBGetNextScene(cursor, cursor)) != 0)
            break;
        ++steps;
    }
    EXPECT_EQ(result, -1);
    EXPECT_EQ(steps, 2);
    // The cursor stays on the last entry.
    NslSBSceneInfo info{};
    EXPECT_EQ(nslSBGetSceneInfo(cursor, &info), 0);
    EXPECT_EQ(nslAVRecordGetUniqueID(info.scene), ids[2]);
    nslSBFreeScene(cursor);
}

TEST_F(Board, SceneListWalksWithUniqueIdsLengthsAndOffsets) {
    int n = 0;
    // SetUp has checked that no id is 0, so 0 can't match the first scene.
    uint32_t previous = 0;
    for (NslAVRecord *scene = nslGetFirstScene(); scene; scene = nslGetNextScene(scene)) {
        EXPECT_EQ(nslAVRecordGetUniqueID(scene), ids[n]);
        EXPECT_NE(nslAVRecordGetUniqueID(scene), previous);
        previous = nslAVRecordGetUniqueID(scene);
        ++n;
    }
    ASSERT_EQ(n, 3);
    NslAVRecord *second = nslGetNextScene(nslGetFirstScene());
    EXPECT_EQ(nslGetTrimmedAVRecordLength(second), 12);
    EXPECT_EQ(nslGetVideoFrameOffset(second, 0), clipFirst[1]);
    EXPECT_EQ(nslGetVideoFrameOffset(second, 11), clipFirst[1] + 11);
    // Offsets are relative to the scene, so 12 frames allow 0 to 11.
    EXPECT_EQ(nslGetVideoFrameOffset(second, 12), -1);
    EXPECT_EQ(nslGetVideoFrameOffset(second, -1), -1);
    EXPECT_EQ(nslAVRecordGetReferenceFrame(second), 0);
    EXPECT_EQ(nslGetVideoFrameOffset(nullptr, 0), -1);
    // Until setActScene is called, the first scene counts as the active one.
    EXPECT_EQ(mainGetActSceneSample(1), nslGetFirstScene());
    s.setActScene(ids[1]);
    EXPECT_EQ(mainGetActSceneSample(1), second);
}

TEST_F(Board, RefusesATransitionLongerThanAScene) {
    std::string error;
    EXPECT_FALSE(s.setTransition(1, *other, 9, &error)); // the third scene has 8 frames
    EXPECT_NE(error.find("does not fit"), std::string::npos) << error;
    EXPECT_FALSE(s.setTransition(2, *other, 2, &error)); // nothing follows the last entry
    // Start 5 with 4 frames would need frames 5 to 8, but the scene's last frame is 7.
    EXPECT_FALSE(s.setLongFX(2, *other, 5, 4, &error));  // beyond the scene's end
    // The storyboard is unchanged.
    EXPECT_EQ(s.effectFrames(*transition), 4);
    EXPECT_EQ(s.effectFrames(*longFX), 5);
    // -1 marks an operator that is placed nowhere, which shows that the three refusals left no
    // partial entry behind.
    EXPECT_EQ(s.effectFrames(*other), -1);
}

TEST_F(Board, EmptyStoryboardAndBadCursors) {
    s.clearStoryboard();
    NslSBScene *cursor = nslSBAllocScene();
    EXPECT_EQ(nslSBGetFirstScene(cursor), -1);
    NslSBSceneInfo info{};
    // A value that can't come from an empty board, so the check below proves that the failing call
    // clears the structure.
    info.index = 77;
    EXPECT_EQ(nslSBGetSceneInfo(cursor, &info), -1);
    EXPECT_EQ(info.index, 0u);
    EXPECT_EQ(nslSBGetNextScene(cursor, cursor), -1);
    nslSBFreeScene(cursor);
    EXPECT_EQ(nslSBGetFirstScene(nullptr), -1);
    EXPECT_EQ(nslSBTransitionGetOperator(nullptr), nullptr);
    EXPECT_EQ(nslSBLongFXGetOperator(nullptr), nullptr);
}

TEST_F(Board, ScenePickerTakesScriptedAnswersAndCancelsOtherwise) {
    EXPECT_EQ(mainSelectSceneRequesterExt(ids[0], 1), 0u); // nothing scripted
    // Answers are used up in order, one per request: a valid scene, an id that no scene has, and a
    // cancel.
    const std::string answers = "[{\"type\": \"scene\", \"id\": " + std::to_string(ids[2]) +
                                "}, {\"type\": \"scene\", \"id\": 999}, "
                                "{\"type\": \"scene\", \"cancel\": true}]";
    ASSERT_EQ(guiScriptLoadAnswersText(answers.c_str()), 0) << guiScriptLastError();
    EXPECT_EQ(mainSelectSceneRequesterExt(ids[0], 1), ids[2]);
    EXPECT_EQ(mainSelectSceneRequesterExt(ids[0], 1), 0u); // names no scene
    EXPECT_EQ(mainSelectSceneRequesterExt(ids[0], 1), 0u); // cancelled
    // The request made before any answers were loaded counts too, so 1 + 3 = 4.
    EXPECT_EQ(s.scenePickerCount(), 4);
}

TEST(HostMain, MainInfoWordAt80TellsWideScreenAndScreensSwitch) {
    Session s;
    // Word 20 of 4 bytes each lies at byte 80.
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(mainGetInfo())[20], 0u);
    ASSERT_TRUE(s.setFormat("pal169"));
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(mainGetInfo())[20], 1u);
    ASSERT_TRUE(s.setFormat("ntsc"));
    EXPECT_EQ(reinterpret_cast<const uint32_t *>(mainGetInfo())[20], 0u);
    std::string error;
    EXPECT_FALSE(s.setFormat("pal99", &error));
    EXPECT_NE(error.find("pal99"), std::string::npos);
    // The refused name must leave the previous format in force.
    EXPECT_STREQ(s.format().name, "ntsc");

    // The screen is set through global calls without a session, so the old values are kept and put
    // back below.
    uint32_t screen = 0, word = 7;
    parserGetCurrentScreen(&screen, &word);
    parserSetCurrentScreen(0x5790001, 0);
    // nowWord starts at 9 so that the 0 expected below must have been written by the call.
    uint32_t now = 0, nowWord = 9;
    parserGetCurrentScreen(&now, &nowWord);
    EXPECT_EQ(now, 0x5790001u);
    EXPECT_EQ(nowWord, 0u);
    parserSetCurrentScreen(screen, word);
    EXPECT_EQ(htlGetHardwareStatus() & 1, 0u);
    s.setHardwareStatus(1);
    EXPECT_EQ(htlGetHardwareStatus(), 1u);
}
