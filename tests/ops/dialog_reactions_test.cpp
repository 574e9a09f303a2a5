// Every reaction of the settings dialog's pages, as a table: what it stores,
// what it tells the renderer (through the spy) and whether the preview is
// drawn again; the page defaults; the preview inside its area and never
// over the panel, showing the frame the slider names; a renderer without
// its entry points refused before anything is shown.
#include "optest.h"

#include <vlmhost/guiscript.h>
#include <vlmhost/hostgfx.h>
#include <vlmhost/hostgui.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

namespace {

using optest::OperatorTest;

// The transition's length in fields. A frame is two fields, so it lasts 20 frames; the places that
// need frames halve it.
constexpr uint32_t kLength = 40;

// The light group a user set before opening the dialog: away from every
// page's defaults, the light on.
void SetLights(OperatorTest &t, vlmhost::Operator &op) {
    (void)t;
    // Returns a reference into the operator's settings, so the assignments below write straight to
    // them.
    auto i32 = [&op](const char *n) -> int32_t & { return vlmtest::SettingsField<int32_t>(op, n); };
    i32("lightMode") = 1;
    i32("fadeIn") = 6;
    i32("fadeOut") = 4;
    i32("shininess") = 100;
    i32("backgroundLit") = 0;
    // Each component gets a value of its own: position 1, 2, 3, specular 10, 11, 12, ambient 20,
    // 21, 22, diffuse 30, 31, 32. A reaction that writes to the wrong channel or group can then be
    // told from a correct one, and the expected colours in the table are built from these numbers.
    for (int c = 0; c < 3; ++c) {
        vlmtest::SettingsField<float>(op, "lightPosition", c) = 1.0f + float(c);
        vlmtest::SettingsField<uint8_t>(op, "materialSpecular", c) = uint8_t(10 + c);
        vlmtest::SettingsField<uint8_t>(op, "lightAmbient", c) = uint8_t(20 + c);
        vlmtest::SettingsField<uint8_t>(op, "lightDiffuse", c) = uint8_t(30 + c);
    }
}

// Reads a setting with the type it is stored in and widens it to double, so one table can hold
// them all. Names not listed here are read as int32_t. A new float or byte field has to be added,
// or its bytes would be read as part of a wrong number.
double Stored(vlmhost::Operator &op, const std::string &name, int element) {
    if (name == "lightPosition")
        return vlmtest::SettingsField<float>(op, name.c_str(), element);
    if (name == "materialSpecular" || name == "lightAmbient" || name == "lightDiffuse")
        return vlmtest::SettingsField<uint8_t>(op, name.c_str(), element);
    return vlmtest::SettingsField<int32_t>(op, name.c_str(), element);
}

struct Value {
    const char *field;
    int element;
    double value;
};
// What the renderer must have been told. The call has to occur more often than in a run without
// the reaction, and the value is compared with the last such call.
struct Call {
    const char *name;
    int arg; // the last call's argument; -1: only that it was called
    double value;
};
// One row of the table, run as a test of its own. Page and act are pieces of JSON text that Run
// puts into the event list as they stand, so page carries its own quotes and act may hold several
// events separated by commas.
struct Reaction {
    const char *what;
    const char *page; // the tab's event, empty for page 1
    const char *act;
    std::vector<Value> stored;
    std::vector<Call> calls;
    // Counted on top of the previews that opening the dialog and changing to the page cause
    // anyway.
    int previews; // preview frames rendered for it
};

// Failures name the row.
void PrintTo(const Reaction &r, std::ostream *os) {
    *os << r.what;
}

// Black with full alpha. While backgroundLit is 0, the background gets this instead of the stored
// specular colour.
constexpr double kOff = 0x000000FF; // the unlit background's specular colour

// Gadget values are not always stored as given. Fades are given in frames and stored in fields, 3
// becoming 6; light positions come in tenths, -37 becoming -3.7; shininess is 256 minus the value,
// so 200 is stored as 56. Colours reach the renderer packed as RGBA: red 200 over the stored 10,
// 11, 12 gives 0xC80B0CFF. Rows with two events expect two previews. The rows for defaults also
// name fields of other pages, which must keep the values from SetLights.
const std::vector<Reaction> kReactions = {
    {"light mode",
     "",
     R"({"gadget": 108, "value": 2})",
     {{"lightMode", 0, 2}},
     {{"ks3dInit", -1, 0}},
     1},
    {"fade in, frames stored as fields",
     "",
     R"({"gadget": 105, "value": 3})",
     {{"fadeIn", 0, 6 * 1.0}, {"fadeOut", 0, 4}},
     {},
     0},
    {"fade out, frames stored as fields",
     "",
     R"({"gadget": 111, "value": 5})",
     {{"fadeOut", 0, 10}, {"fadeIn", 0, 6}},
     {},
     0},
    {"light x",
     R"("0x100032")",
     R"({"gadget": 120, "value": -37})",
     {{"lightPosition", 0, -3.7}},
     {{"ks3dSetLightPos", 1, -3.7}, {"ks3dSetLightPos", 2, 2.0}, {"ks3dSetLightPos", 3, 3.0}},
     1},
    {"light y",
     R"("0x100032")",
     R"({"gadget": 121, "value": 25})",
     {{"lightPosition", 1, 2.5}},
     {{"ks3dSetLightPos", 1, 1.0}, {"ks3dSetLightPos", 2, 2.5}},
     1},
    {"light z",
     R"("0x100032")",
     R"({"gadget": 122, "value": -100})",
     {{"lightPosition", 2, -10.0}},
     {{"ks3dSetLightPos", 3, -10.0}},
     1},
    {"specular red",
     R"("0x100033")",
     R"({"gadget": 114, "value": 200})",
     {{"materialSpecular", 0, 200}},
     {{"ks3dSet3DModelMaterialSpecularColor", 2, double(0xC80B0CFFu)},
      {"ks3dSetBackgroundMaterialSpecularColor", 1, kOff}},
     1},
    {"specular red over a lit background",
     R"("0x100033")",
     R"({"gadget": 109}, {"gadget": 114, "value": 200})",
     {{"materialSpecular", 0, 200}, {"backgroundLit", 0, 1}},
     {{"ks3dSet3DModelMaterialSpecularColor", 2, double(0xC80B0CFFu)},
      {"ks3dSetBackgroundMaterialSpecularColor", 1, double(0xC80B0CFFu)}},
     2},
    {"specular green",
     R"("0x100033")",
     R"({"gadget": 103, "value": 7})",
     {{"materialSpecular", 1, 7}},
     {{"ks3dSet3DModelMaterialSpecularColor", 2, double(0x0A070CFFu)}},
     1},
    {"specular blue",
     R"("0x100033")",
     R"({"gadget": 98, "value": 255})",
     {{"materialSpecular", 2, 255}},
     {{"ks3dSet3DModelMaterialSpecularColor", 2, double(0x0A0BFFFFu)}},
     1},
    {"shininess, stored inverted",
     R"("0x100033")",
     R"({"gadget": 115, "value": 200})",
     {{"shininess", 0, 56}},
     {{"ks3dSet3DModelMaterialShininess", 2, 56}, {"ks3dSetBackgroundMaterialShininess", 1, 32}},
     1},
    {"background lit",
     R"("0x100033")",
     R"({"gadget": 109})",
     {{"backgroundLit", 0, 1}},
     {{"ks3dSetBackgroundMaterialShininess", 1, 100},
      {"ks3dSetBackgroundMaterialSpecularColor", 1, double(0x0A0B0CFFu)}},
     1},
    {"ambient red",
     R"("0x100034")",
     R"({"gadget": 114, "value": 50})",
     {{"lightAmbient", 0, 50}},
     {{"ks3dSetLightAmbientColor", 1, double(0x321516FFu)}},
     1},
    {"ambient green",
     R"("0x100034")",
     R"({"gadget": 103, "value": 51})",
     {{"lightAmbient", 1, 51}},
     {{"ks3dSetLightAmbientColor", 1, double(0x143316FFu)}},
     1},
    {"ambient blue",
     R"("0x100034")",
     R"({"gadget": 98, "value": 52})",
     {{"lightAmbient", 2, 52}},
     {{"ks3dSetLightAmbientColor", 1, double(0x141534FFu)}},
     1},
    {"diffuse red",
     R"("0x100035")",
     R"({"gadget": 114, "value": 60})",
     {{"lightDiffuse", 0, 60}},
     {{"ks3dSetLightDiffuseColor", 1, double(0x3C1F20FFu)}},
     1},
    {"diffuse green",
     R"("0x100035")",
     R"({"gadget": 103, "value": 61})",
     {{"lightDiffuse", 1, 61}},
     {{"ks3dSetLightDiffuseColor", 1, double(0x1E3D20FFu)}},
     1},
    {"diffuse blue",
     R"("0x100035")",
     R"({"gadget": 98, "value": 62})",
     {{"lightDiffuse", 2, 62}},
     {{"ks3dSetLightDiffuseColor", 1, double(0x1E1F3EFFu)}},
     1},
    // The default button resets its own page only.
    {"defaults of page 1",
     "",
     R"({"gadget": "0x20030"})",
     {{"fadeIn", 0, 0}, {"fadeOut", 0, 0}, {"lightPosition", 0, 1.0}, {"shininess", 0, 100}},
     {},
     0},
    {"defaults of page 2",
     R"("0x100032")",
     R"({"gadget": "0x20030"})",
     {{"lightPosition", 0, 2.0},
      {"lightPosition", 1, 0.0},
      {"lightPosition", 2, 0.0},
      {"fadeIn", 0, 6},
      {"materialSpecular", 0, 10}},
     {{"ks3dSetLightPos", 1, 2.0}, {"ks3dSetLightPos", 2, 0.0}, {"ks3dSetLightPos", 3, 0.0}},
     1},
    {"defaults of page 3, the background lit before",
     R"("0x100033")",
     R"({"gadget": 109}, {"gadget": "0x20030"})",
     {{"materialSpecular", 0, 127},
      {"materialSpecular", 2, 127},
      {"shininess", 0, 32},
      {"backgroundLit", 0, 0},
      {"lightAmbient", 0, 20},
      {"lightPosition", 2, 3.0}},
     {{"ks3dSet3DModelMaterialSpecularColor", 2, double(0x7F7F7FFFu)},
      {"ks3dSet3DModelMaterialShininess", 2, 32},
      {"ks3dSetBackgroundMaterialShininess", 1, 32}},
     2},
    {"defaults of page 4",
     R"("0x100034")",
     R"({"gadget": "0x20030"})",
     {{"lightAmbient", 0, 160}, {"lightAmbient", 2, 160}, {"lightDiffuse", 0, 30}},
     {{"ks3dSetLightAmbientColor", 1, double(0xA0A0A0FFu)}},
     1},
    {"defaults of page 5",
     R"("0x100035")",
     R"({"gadget": "0x20030"})",
     {{"lightDiffuse", 0, 127}, {"lightDiffuse", 2, 127}, {"lightAmbient", 1, 21}},
     {{"ks3dSetLightDiffuseColor", 1, double(0x7F7F7FFFu)}},
     1},
};

class DialogReactions : public OperatorTest, public ::testing::WithParamInterface<Reaction> {
  protected:
    void SetUp() override {
        OperatorTest::SetUp();
        // A fatal failure in the base SetUp only leaves that function, so it has to be asked for
        // here before the session is used.
        if (HasFatalFailure())
            return;
        Place(kLength);
        SetDirection(0);
    }
    // The dialog from the user's light group: to the page, the reaction,
    // the close button. Returns the spy's calls.
    std::vector<SpyCall> Run(const std::string &page, const std::string &act) {
        // Written again for each run, because the previous run has changed the settings and both
        // runs of a test must start alike.
        SetLights(*this, *op_);
        guiScriptReset();
        // Builds the whole script as one JSON array. For the light x row it is the tab 0x100032,
        // then gadget 120 with -37, then 0xE011, the close button. The close event has to be last:
        // the events are taken in order, and those behind it would be left over.
        std::string events = "[";
        if (!page.empty())
            events += "{\"gadget\": " + page + "}, ";
        if (!act.empty())
            events += act + ", ";
        events += R"({"gadget": "0xE011"}])";
        EXPECT_EQ(guiScriptLoadEventsText(events.c_str()), 0) << guiScriptLastError();
        // Cleared just before the dialog opens, so the calls returned are the dialog's own.
        spy_.clear();
        EXPECT_EQ(session_->gadget(*op_, 3, kLength), 0);
        EXPECT_EQ(guiScriptFaultCount(), 0) << (guiScriptFaultCount() ? guiScriptFault(0) : "");
        // Nothing may be left over: an unused event would mean that the dialog closed before the
        // reaction was played.
        EXPECT_EQ(guiScriptEventsLeft(), 0);
        return spy_.calls();
    }
};

// Names are compared by their text, since equal strings need not share an address.
size_t Count(const std::vector<SpyCall> &calls, const char *name) {
    size_t n = 0;
    for (const SpyCall &c : calls)
        n += std::strcmp(c.name, name) == 0;
    return n;
}

// Searches from the end, because a function may be called several times and the last call decides
// what the renderer shows. The result points into the caller's vector, so that vector must outlive
// it; it is null if there was no such call.
const SpyCall *Last(const std::vector<SpyCall> &calls, const char *name) {
    for (auto it = calls.rbegin(); it != calls.rend(); ++it)
        if (std::strcmp(it->name, name) == 0)
            return &*it;
    return nullptr;
}

TEST_P(DialogReactions, StoresTellsTheRendererAndPreviews) {
    const Reaction &r = GetParam();
    // Opening the dialog and changing the page already call the renderer and draw previews. This
    // run without the reaction measures that share. It has to come first, because the stored
    // values checked below must be those the second run left behind.
    const std::vector<SpyCall> baseline = Run(r.page, "");
    const std::vector<SpyCall> calls = Run(r.page, r.act);
    for (const Value &v : r.stored)
        EXPECT_NEAR(Stored(*op_, v.field, v.element), v.value, 1e-5)
            << v.field << "[" << v.element << "]";
    for (const Call &c : r.calls) {
        EXPECT_GT(Count(calls, c.name), Count(baseline, c.name)) << c.name << " not called";
        const SpyCall *last = Last(calls, c.name);
        // The count check above isn't fatal, so the call may be missing and the pointer null here.
        if (c.arg >= 0 && last) {
            // Whole numbers above 255 are packed colours: they are compared exactly as 32-bit
            // values and printed in hex. The rest, such as positions and shininess, are compared
            // with a tolerance. kOff is exactly 255 and so takes the second way, which suits it
            // just as well.
            if (c.value == std::floor(c.value) && std::fabs(c.value) > 255)
                EXPECT_EQ(uint32_t(last->args[c.arg]), uint32_t(c.value))
                    << c.name << " argument " << c.arg << std::hex << " 0x"
                    << uint32_t(last->args[c.arg]);
            else
                EXPECT_NEAR(last->args[c.arg], c.value, 1e-5) << c.name << " argument " << c.arg;
        }
    }
    // An exact count, unlike the calls above: one preview too many fails as well as a missing one.
    EXPECT_EQ(Count(calls, "ks3dRenderFrame"),
              Count(baseline, "ks3dRenderFrame") + size_t(r.previews))
        << "preview frames";
}

INSTANTIATE_TEST_SUITE_P(Pages, DialogReactions, ::testing::ValuesIn(kReactions),
                         [](const auto &info) {
                             // gtest accepts only letters, digits and underscores in a test name,
                             // so "light x" becomes light_x. Names must also be unique, so two
                             // rows may not have texts that differ in punctuation alone.
                             std::string name = info.param.what;
                             for (char &c : name)
                                 if (!std::isalnum(static_cast<unsigned char>(c)))
                                     c = '_';
                             return name;
                         });

} // namespace

namespace {

// Clips whose frames tell themselves apart: A's frame k is a flat colour of
// luma 16 + 4 (k mod 50), B's runs the other way.
std::string WriteClip(const std::string &path, bool rising) {
    std::ofstream out(path, std::ios::binary);
    const int w = 720, h = 576;
    out << "YUV4MPEG2 W" << w << " H" << h << " F25:1 Ip A16:15 C420jpeg\n";
    // One 4:2:0 frame: 720 * 576 = 414720 bytes of luma, then two chroma planes of a quarter of
    // that each, 622080 bytes in all.
    std::vector<char> frame(size_t(w) * h * 3 / 2);
    for (int k = 0; k < 100; ++k) {
        // Rising runs from 16 to 212, falling from 235 to 39. The pattern repeats after 50 frames,
        // so frames 50 apart look the same; the 20 frames of the transition stay well within that.
        const int y = rising ? 16 + 4 * (k % 50) : 235 - 4 * (k % 50);
        std::fill(frame.begin(), frame.begin() + w * h, char(y));
        // The two chroma values are swapped between the clips, so A and B differ in colour as well
        // as in brightness.
        std::fill(frame.begin() + w * h, frame.begin() + w * h * 5 / 4, char(rising ? 170 : 90));
        std::fill(frame.begin() + w * h * 5 / 4, frame.end(), char(rising ? 90 : 170));
        out << "FRAME\n";
        out.write(frame.data(), std::streamsize(frame.size()));
    }
    return path;
}

class PreviewFrames : public vlmtest::EffectSessionTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenSession("VLMTiles1"));
        const std::string dir = std::string(VLM_BINARY_DIR) + "/tests/ops/";
        // Both clips are written anew for each test and appended as scenes of 100 frames. The
        // macro is needed because a fatal failure inside AppendScenes would otherwise not stop
        // this function.
        ASSERT_NO_FATAL_FAILURE(AppendScenes(
            {WriteClip(dir + "preview_a.y4m", true), WriteClip(dir + "preview_b.y4m", false)},
            100));
        ASSERT_TRUE(spy_.ok());
        std::string error;
        // The length is given in frames here, 40 / 2 = 20, while the dialog and the renderer are
        // given fields.
        ASSERT_TRUE(session_->setTransition(0, *op_, int(kLength / 2), &error)) << error;
        op_->gadget(2)->choice.value = 0;
        Field<int32_t>("lightMode") = 0; // the video as it is
    }
    // The dialog with the preview slider at `frame`; the screen as it was
    // then, and the renderer's calls of the last preview.
    std::vector<uint32_t> Preview(int frame, std::vector<SpyCall> *rotations) {
        guiScriptReset();
        // Gadget 116 is the preview slider. Its event comes first and the close button second, so
        // the last picture drawn is the one for the wanted frame.
        const std::string events =
            R"([{"gadget": 116, "value": )" + std::to_string(frame) + R"(}, {"gadget": "0xE011"}])";
        EXPECT_EQ(guiScriptLoadEventsText(events.c_str()), 0);
        spy_.clear();
        EXPECT_EQ(session_->gadget(*op_, 3, kLength), 0);
        EXPECT_EQ(guiScriptFaultCount(), 0);
        const std::vector<SpyCall> all = spy_.calls();
        // The tiles' turns; the last preview's come last.
        rotations->clear();
        for (const SpyCall &c : all)
            if (std::strcmp(c.name, "ks3dSet3DSubModelRot") == 0)
                rotations->push_back(c);
        return LastDialog();
    }
    // Takes the picture by way of a PNG file, overwritten on each call, and packs each pixel as
    // 0xRRGGBB. It also sets width_, which the tests need to find a pixel at y * width_ + x, so
    // that isn't usable before the first call.
    std::vector<uint32_t> LastDialog() {
        const std::string shot = std::string(VLM_BINARY_DIR) + "/tests/ops/preview_frame.png";
        EXPECT_EQ(guiSaveLastDialogScreenshot(shot.c_str()), 0);
        vlmtest::Picture p;
        EXPECT_TRUE(vlmtest::ReadPng(shot, p));
        std::vector<uint32_t> out(size_t(p.width) * p.height);
        for (size_t i = 0; i < out.size(); ++i)
            out[i] =
                uint32_t(p.rgb[3 * i]) << 16 | uint32_t(p.rgb[3 * i + 1]) << 8 | p.rgb[3 * i + 2];
        width_ = int(p.width);
        return out;
    }
    // The rotations the render path gives the tiles at a position.
    std::vector<SpyCall> Rendered(uint32_t position) {
        EXPECT_EQ(session_->setup(*op_, kLength), 0);
        // Cleared after setup, so only the turns made while rendering this position are returned.
        // The position counts fields.
        spy_.clear();
        EXPECT_TRUE(session_->render(*op_, position));
        const std::vector<SpyCall> calls = spy_.calls("ks3dSet3DSubModelRot");
        session_->cleanup(*op_);
        return calls;
    }
    int width_ = 0;
};

GuiShownElement ShownPanel() {
    // The dialog's panel: the first panel shown that is narrower than the screen.
    GuiShownElement panel{};
    // Panels as wide as the screen are passed over. If none is narrower the result is all zeros,
    // which the caller detects by its width.
    for (int i = 0; i < guiShownCount(); ++i) {
        GuiShownElement e{};
        guiShownGet(i, &e);
        if (e.kind == GUI_SHOWN_PANEL && e.width < hgGetScreenWidth())
            return e;
    }
    return panel;
}

TEST_F(PreviewFrames, TheSlidersFrameShowsInsideThePreviewAreaOnly) {
    std::vector<SpyCall> rotations;
    const std::vector<uint32_t> first = Preview(0, &rotations);
    // Read straight after the dialog has run, because it searches the elements that were shown
    // last.
    const GuiShownElement panel = ShownPanel();
    ASSERT_GT(panel.width, 0);
    GuiShownElement slider{};
    ASSERT_EQ(guiShownFind(116, &slider), 0);
    // Frame 0 at position 0: every tile shows A's first frame of the
    // transition as the render path reads it.
    vlmhost::ImagePtr a = session_->sourceField(*op_, 0, 0);
    ASSERT_TRUE(a);
    // The sampling below depends on this layout: three separate planes, with both chroma planes at
    // half the width and half the height.
    ASSERT_EQ(a->format, OPIMAGE_YUV420);
    const int ax = a->width / 2, ay = a->height / 2;
    // Packs the centre pixel as Y, U, V and alpha from the highest byte down, the order the
    // conversion takes. Chroma is read at half the luma coordinates.
    const uint32_t yuva = uint32_t(a->planes[0][size_t(ay) * a->width + ax]) << 24 |
                          uint32_t(a->planes[1][size_t(ay / 2) * (a->width / 2) + ax / 2]) << 16 |
                          uint32_t(a->planes[2][size_t(ay / 2) * (a->width / 2) + ax / 2]) << 8 |
                          0xFF;
    const uint32_t expected = hgYUV2ARGBExt(yuva, 1) & 0xFFFFFF;
    // The middle of the screen across, and halfway between the top of the screen and the top of
    // the panel, so the point lies in the preview and not under the panel.
    const int cx = hgGetScreenWidth() / 2, cy = panel.y / 2;
    const uint32_t shown = first[size_t(cy) * width_ + cx];
    // Compares red, green and blue one by one and allows a difference of 1 for rounding in the
    // conversion. Comparing the packed numbers would let a small step in red look huge.
    for (int shift : {16, 8, 0})
        EXPECT_NEAR(int(shown >> shift & 0xFF), int(expected >> shift & 0xFF), 1)
            << std::hex << "shown 0x" << shown << ", frame 0 of A is 0x" << expected;

    // Another frame: the preview changes, the panel does not (but for the
    // slider's own value).
    const std::vector<uint32_t> later = Preview(10, &rotations);
    EXPECT_NE(later[size_t(cy) * width_ + cx], shown);
    long panelChanged = 0;
    for (int y = panel.y; y < panel.y + panel.height; ++y)
        for (int x = panel.x; x < panel.x + panel.width; ++x) {
            // The slider stands at 0 in one picture and at 10 in the other, so its own rectangle
            // has to be left out. A change in any other pixel of the panel is counted.
            const bool inSlider = x >= slider.x && x < slider.x + slider.width && y >= slider.y &&
                                  y < slider.y + slider.height;
            panelChanged +=
                !inSlider && first[size_t(y) * width_ + x] != later[size_t(y) * width_ + x];
        }
    EXPECT_EQ(panelChanged, 0) << "the preview is drawn over the panel";
    // The tiles of the preview at frame 10 turn as the render's at field 20.
    const std::vector<SpyCall> rendered = Rendered(20);
    // Without this check an empty list would let the loop below pass with nothing compared.
    ASSERT_FALSE(rendered.empty());
    ASSERT_GE(rotations.size(), rendered.size());
    for (size_t i = 0; i < rendered.size(); ++i) {
        // Lines the render's calls up with the end of the recorded list, where the last preview
        // is. With 24 recorded and 12 rendered, entries 12 to 23 are compared.
        const SpyCall &p = rotations[rotations.size() - rendered.size() + i];
        // Arguments 2 to 4 must match; the first two are left out of the comparison.
        for (int k = 2; k < 5; ++k)
            EXPECT_DOUBLE_EQ(p.args[k], rendered[i].args[k]) << "tile call " << i;
    }
}

// A renderer without its entry points: the dialog shows nothing, calls
// nothing and reports failure.
TEST_F(OperatorTest, DialogRefusesARendererWithoutItsEntryPoints) {
    Place(kLength);
    SetDirection(0);
    guiScriptReset();
    // The renderer is chosen through this environment variable, so it must be changed before the
    // dialog is opened. The variable belongs to the whole process, so the spy is put back right
    // after the call for the tests that follow.
    setenv("KVOPS", VLM_PARTIAL_KVOPS, 1);
    ASSERT_EQ(guiScriptLoadEventsText(R"([{"gadget": "0xE011"}])"), 0);
    spy_.clear();
    EXPECT_EQ(session_->gadget(*op_, 3, kLength), -1);
    setenv("KVOPS", VLM_SPY_KVOPS, 1);
    EXPECT_EQ(guiShownCount(), 0);
    EXPECT_TRUE(spy_.calls().empty());
    // The close event is still waiting, so the dialog gave up before it began to take events.
    EXPECT_EQ(guiScriptEventsLeft(), 1);
}

} // namespace
