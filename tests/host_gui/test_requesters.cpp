// Requesters answer from the scripted answers and cancel when nothing is
// scripted for them.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "gui_test_util.h"
#include "vlmhost/guiscript.h"
#include "vlmhost/hostgui.h"
#include "vlmhost/hostreq.h"

namespace {

// Runs the host's requesters without a user: a test loads a JSON list of answers, calls a
// requester with a filled record, then checks the return value, the record's result and the
// caller's buffers. Answers are matched by type and used up in list order, so repeated calls on
// one record step through them and the order of calls matters. The script is shared by all tests,
// so the fixture resets it before and after each one.
class RequesterTest : public ::testing::Test {
  protected:
    void SetUp() override { guiScriptReset(); }
    void TearDown() override { guiScriptReset(); }
};

TEST_F(RequesterTest, KeyRequesterEditsTheCopyWithinTheLimit) {
    ASSERT_EQ(guiScriptLoadAnswersText(R"([{"type": "key", "text": "Grüße"},
                                           {"type": "key", "text": "Lumenvertex"},
                                           {"type": "key", "cancel": true}])"),
              0);
    char16_t buffer[32] = u"old";
    HostKeyRequest r{};
    r.title = u"Text";
    r.buffer = buffer;
    // The limit counts characters without the closing zero: 30 leaves room in the 32 units of
    // buffer, and 5 below gives Lumen from Lumenvertex, with the zero after it.
    r.limit = 30;
    ASSERT_EQ(hreqKeyRequest(&r), 0);
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(std::u16string(buffer), u"Grüße");
    r.limit = 5; // the answer is cut to the limit
    ASSERT_EQ(hreqKeyRequest(&r), 0);
    EXPECT_EQ(std::u16string(buffer), u"Lumen");
    // A cancel is no failure of the call: it returns 0 and reports the choice in result, and the
    // buffer keeps the text of the last accepted answer.
    ASSERT_EQ(hreqKeyRequest(&r), 0); // scripted cancel
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(std::u16string(buffer), u"Lumen");
    ASSERT_EQ(hreqKeyRequest(&r), 0); // nothing scripted: the user cancels
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(hreqKeyRequest(nullptr), -1);
}

TEST_F(RequesterTest, FontRequester) {
    ASSERT_EQ(guiScriptLoadAnswersText(R"([{"type": "font", "name": "DejaVu Serif", "size": 220},
                                           {"type": "font", "size": 90},
                                           {"type": "font", "name": "A very long face name"}])"),
              0);
    char16_t out[60] = {};
    HostFontRequest r{};
    r.fontSize = 175;
    r.fontName = u"DAVID";
    r.faceName = out;
    r.capacity = 60;
    ASSERT_EQ(hreqFontRequestExt(&r, 0), 0);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.fontSize, 220);
    EXPECT_EQ(std::u16string(out), u"DejaVu Serif");
    // The face falls back to r.fontName, the one passed in, and not to DejaVu Serif, which the
    // first answer had left in out.
    ASSERT_EQ(hreqFontRequestExt(&r, 0), 0); // only the size: the face stays
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.fontSize, 90);
    EXPECT_EQ(std::u16string(out), u"DAVID");
    r.capacity = 8; // a name that does not fit is refused, not cut
    ASSERT_EQ(hreqFontRequestExt(&r, 0), 0);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::u16string(out), u"DAVID");
    // The refused answer, 21 characters against a capacity of 8, was used up all the same. With
    // room for it again, the call finds nothing scripted and cancels.
    r.capacity = 60;
    ASSERT_EQ(hreqFontRequestExt(&r, 0), 0);
    EXPECT_EQ(r.status, 0);
    r.faceName = nullptr;
    EXPECT_EQ(hreqFontRequestExt(&r, 0), -1);
}

TEST_F(RequesterTest, ArchiveAndFileRequesters) {
    ASSERT_EQ(guiScriptLoadAnswersText(R"([{"type": "archives", "action": "save"},
                                           {"type": "file", "name": "sunrise"},
                                           {"type": "archives", "action": 4},
                                           {"type": "file", "name": "a-name-that-is-long"}])"),
              0);
    HostArchivesRequest a{};
    a.title = u"Archive";
    // This requester returns 0 for an answer and 1 for a cancel; the file requester returns 0 for
    // both and tells them apart in result.
    ASSERT_EQ(hreqArchivesRequest(&a), 0);
    EXPECT_EQ(a.action, HREQ_ARCHIVE_SAVE);

    char name[300] = {}, text[31] = {};
    HostFileRequest f{};
    f.title = u"Save the globe position";
    f.directory = "/home/user/programs/voluma/globearchives/";
    f.mode = HREQ_FILE_SAVE;
    f.name = name;
    f.nameSize = 300;
    f.text = text;
    f.textSize = 31;
    ASSERT_EQ(hreqFileRequest(&f), 0);
    EXPECT_EQ(f.result, 1);
    EXPECT_STREQ(name, "/home/user/programs/voluma/globearchives/sunrise");
    EXPECT_STREQ(text, "sunrise");

    ASSERT_EQ(hreqArchivesRequest(&a), 0);
    EXPECT_EQ(a.action, HREQ_ARCHIVE_LOAD);
    // The folder alone has 41 characters, more than the 20 of nameSize. The bare name, 19
    // characters, would fit text, so text staying at sunrise shows that the refusal comes before
    // text is written.
    f.nameSize = 20; // the path does not fit: refused, buffers untouched
    ASSERT_EQ(hreqFileRequest(&f), 0);
    EXPECT_EQ(f.result, 0);
    EXPECT_STREQ(text, "sunrise");

    // Nothing more scripted: both cancel.
    EXPECT_EQ(hreqArchivesRequest(&a), 1);
    EXPECT_EQ(a.action, 0);
    f.nameSize = 300;
    ASSERT_EQ(hreqFileRequest(&f), 0);
    EXPECT_EQ(f.result, 0);
}

TEST_F(RequesterTest, TextRequesterAndScenePicker) {
    ASSERT_EQ(guiScriptLoadAnswersText(R"([{"type": "scene", "id": 1002},
                                           {"type": "text", "button": 1}])"),
              0);
    HostTextRequest t{};
    t.text1 = u"The light settings can only be changed on an effect with a length.";
    t.text2 = u"Place the effect on the storyboard first.";
    t.buttonCount = 1;
    // The text answer is taken though the scene answer stands before it in the list, and the
    // return value is its button number.
    EXPECT_EQ(hreqTextRequest(&t), 1);
    EXPECT_EQ(hreqTextRequest(&t), 0); // closed by a user who cancels
    uint32_t scene = 0;
    EXPECT_EQ(guiScriptTakeSceneAnswer(&scene), 1);
    EXPECT_EQ(scene, 1002u);
    EXPECT_EQ(guiScriptTakeSceneAnswer(&scene), 0);
    EXPECT_EQ(guiScriptAnswersLeft(), 0);
    // The notice was logged as shown, with both texts.
    GuiShownElement s{};
    bool found = false;
    for (int i = 0; i < guiShownCount(); ++i)
        if (guiShownGet(i, &s) == 0 && s.kind == GUI_SHOWN_TEXTREQUEST) {
            found = true;
            EXPECT_NE(std::string(s.label).find("storyboard first"), std::string::npos);
        }
    EXPECT_TRUE(found);

    // The notice was drawn as a window; the screen the user last saw has it.
    GuiShownElement window{};
    // Keeps the last requester window in the log; if there is none, width stays 0 and the next
    // assertion stops the test before the pixel checks.
    for (int i = 0; i < guiShownCount(); ++i)
        if (guiShownGet(i, &s) == 0 && s.kind == GUI_SHOWN_REQUESTER)
            window = s;
    ASSERT_GT(window.width, 0);
    const std::string path = guitest::tempPath("notice.png");
    ASSERT_EQ(guiSaveLastDialogScreenshot(path.c_str()), 0);
    guitest::Rgb shot;
    ASSERT_TRUE(guitest::readPng(path, shot));
    std::remove(path.c_str());
    EXPECT_EQ(shot.rgb(window.x + 8, window.y + 6), 0x2B5C9Eu); // title bar
    EXPECT_EQ(shot.rgb(window.x + 8, window.y + window.height / 2), 0x3A3D43u);
    // The screen is indexed by row times screen width plus column. The point that is title bar in
    // the saved picture is opaque black here, so the picture does not come from the live screen.
    EXPECT_EQ(hgGetVGAScreenAddress()[(window.y + 6) * hgGetScreenWidth() + window.x + 8],
              0xFF000000u); // taken down again
}

TEST_F(RequesterTest, BadAnswersAreRefusedWithTheReason) {
    struct Case {
        const char *json;
        // A fragment that the error text must contain, so the wording around it is free to change.
        const char *reason;
    } cases[] = {
        {R"([{"type": "file", "name": "../../etc/passwd"}])", "without folders"},
        {R"([{"type": "mystery"}])", "unknown type"},
        {R"([{"type": "archives", "action": "rename"}])", "\"action\""},
        {R"([{"type": "image", "rgb": "red"}])", "six hex digits"},
        {R"([{"type": "scene", "id": 0}])", "positive"},
        {R"([{"type": "key"}])", "needs a \"text\""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(guiScriptLoadAnswersText(c.json), -1) << c.json;
        EXPECT_NE(std::string(guiScriptLastError()).find(c.reason), std::string::npos)
            << guiScriptLastError();
    }
}

TEST_F(RequesterTest, RequesterWindowsRefuseBadRecords) {
    HostRequest r{};
    r.width = 5000; // larger than the screen
    r.height = 100;
    r.flags = HREQ_FLAGS_SMALL;
    EXPECT_EQ(hreqCreateRequest(&r), -1);
    r.width = 200;
    r.queue = reinterpret_cast<MsgQueue *>(&r); // not a queue
    EXPECT_EQ(hreqCreateRequest(&r), -1);
    r.queue = nullptr;
    // Success here also shows that the two refusals left the record unopened, since an open record
    // is refused.
    ASSERT_EQ(hreqCreateRequest(&r), 0);
    EXPECT_EQ(hreqCreateRequest(&r), -1); // already open
    EXPECT_EQ(hreqDeleteRequest(&r), 0);
    EXPECT_EQ(hreqDeleteRequest(&r), -1);
    EXPECT_EQ(msgQCreate(0, 44, 0), nullptr);
}

} // namespace
