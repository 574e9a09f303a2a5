// Text effect: a solid title of extruded letters stands over one scene,
// fading in at the start and out at the end.
#include <vlmops/dialogkit.h>
#include <vlmops/effectrender.h>
#include <vlmops/opcommon.h>
#include <vlmops/scenes.h>
#include <vlmops/textscene.h>

#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace vlmops {

namespace {

// Puts a 3D title over a scene by passing its materials, depth and lights to the shared text code,
// with Place as a callback for what is special to this effect. Setup or PreviewSetup must come
// first, because RenderPosition and PreviewFrame fail without a render instance and rely on the
// fade that Place leaves in g_fade. Gadget opens the text dialog or the position dialog; the
// latter builds its own still preview and keeps its edits in g_position until OK. The fade, the
// dialog, Render() and Text() are shared by all these paths, so a run and a preview cannot be kept
// side by side.
struct TextSettings {
    TextMaterials materials;
    uint32_t depth; /* 1 to 20 */
    float textPosition[3];
    float textRotation[3]; /* degrees about x, y, z */
    LightGroup lights;
};
// These checks pin the byte layout, since the settings arrive as a bare block and the schema and
// kEffect address them by offset. A new or resized member moves everything after it: lights starts
// at 452 because depth takes 4 bytes and the two vectors 12 each after offset 424.
static_assert(sizeof(TextSettings) == 500);
static_assert(offsetof(TextSettings, depth) == 424);
static_assert(offsetof(TextSettings, textPosition) == 428);
static_assert(offsetof(TextSettings, textRotation) == 440);
static_assert(offsetof(TextSettings, lights) == 452);

GadgetDescriptor g_textButton = {.button = {GADGET_BUTTON, 701, 3}};
GadgetDescriptor g_positionButton = {.button = {GADGET_BUTTON, 709, 3}};
// The value is read by Place as frames, not positions, and is not part of TextSettings. The schema
// reaches it through its place, 2, in kEffect's gadget list.
GadgetDescriptor g_fadeFrames = {.number = {GADGET_NUMBER, 710, {1, 0, 0}, 0, 250, 0}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 105, 3}};

// The fade of this run: FI positions in and out, and 1/FI.
struct TextFade {
    uint32_t length; /* FI; 0: no fade */
    float step;      /* 1 / FI */
} g_fade;

TextSettings &Settings(void *settings) {
    return *static_cast<TextSettings *>(settings);
}

// The effect's own fields (depth and placement) untouched.
bool PlacementIsNew(const TextSettings &s) {
    // Zero stands for "never set", so a title deliberately placed at 0, 0, 0 still counts as
    // placed as long as its depth is not 0.
    if (s.depth != 0)
        return false;
    for (int i = 0; i < 3; ++i)
        if (s.textPosition[i] != 0.0f || s.textRotation[i] != 0.0f)
            return false;
    return true;
}

void Defaults(const OpActionMsg *message, OpState *, void *settings) {
    TextSettings &s = Settings(settings);
    const bool placementNew = PlacementIsNew(s);
    // The complete default title goes in only if placement and materials are both untouched.
    // Settings with a depth of 5 and blank materials skip this step and are left to the completion
    // below.
    if (placementNew && TextMaterialsAreNew(s.materials))
        SetDefaultTextMaterials(s.materials);
    // Settings written field by field (a host setting the text alone): a
    // size, picture, depth or place left at 0 would give no visible title,
    // so they take their defaults too.
    CompleteTextMaterials(s.materials);
    // The default place is written as a whole or not at all. If only x was set, to 2.0, then y and
    // z stay at 0 and the title is not pulled back to z -5.5.
    if (placementNew) {
        s.depth = 10;
        s.textPosition[0] = 0.0f;
        s.textPosition[1] = 0.0f;
        s.textPosition[2] = -5.5f;
    }
    // Catches the case the block above skips: a position or rotation was given but the depth is
    // still 0.
    if (s.depth == 0)
        s.depth = 10;
    SetDefaultTextLights(s.lights);
    FixTextLights(s.lights, message->length);
}

// Placement, background depth and fade of the standing title.
int Place(const OpActionMsg *message, OpState *state, void *settings, int preview) {
    // Runs as a callback from the shared text code once the model exists, as it needs the model's
    // number and its measured extent from Text().
    const TextSettings &s = Settings(settings);
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const TextScene &ts = Text();
    api.ks3dSet3DModelLocalRot(instance, ts.model, s.textRotation[0], s.textRotation[1],
                               s.textRotation[2]);
    api.ks3dSet3DModelPos(instance, ts.model, s.textPosition[0], s.textPosition[1],
                          s.textPosition[2]);
    // The background moves back with the width of the title: one 6 units wide puts it at -16. The
    // dialog's lowest z is -10.0, so the title's origin stays in front of the background even
    // there.
    api.ks3dSetBackgroundZPos(instance, -10.0f - (ts.maxX - ts.minX));
    const uint32_t frames = preview == 2 ? 0 : uint32_t(g_fadeFrames.number.value);
    const uint32_t length = message->length;
    // FI is twice the frame count, capped at half the effect so that the two fades cannot overlap.
    // With 25 frames and length 200 it is min(100, 200) / 2 = 50; with length 60 it is 30; with
    // length 1 the division gives 0 and there is no fade.
    g_fade.length = frames == 0 ? 0 : std::min(4 * frames, length) / 2;
    // An effect too short for one fade position shows the title throughout.
    g_fade.step = g_fade.length != 0 ? 1.0f / float(g_fade.length) : 0.0f;
    // Starts at the alpha of position 0. Without a fade this is the value that stays, as
    // RenderPosition and PreviewFrame then leave the alpha alone.
    SetTextAlpha(state, g_fade.length != 0 ? 0.0f : 1.0f);
    return 0;
}

// Place is never called directly here; this is how StartTextRun, TextPreviewSetup and
// BuildTextScene receive it.
const TextPlacement kPlacement = {4, Place};

// The title's alpha at position t: in over FI positions, out over the last FI.
float FadeAlpha(uint32_t t, uint32_t length) {
    // With length 200 and FI 50, position 0 gives 0.0, 25 gives 0.5, and 50 to 150 give 1.0.
    if (t < g_fade.length)
        return float(t) * g_fade.step;
    // The unsigned subtraction cannot wrap as long as length is the one Place saw, because FI is
    // at most half of it. In the same example position 199 gives 1 * 0.02 = 0.02, so the last
    // position is faint but not fully clear.
    if (t > length - g_fade.length)
        return float(length - t) * g_fade.step;
    return 1.0f;
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
    // Cleared before the start, so that a start that fails before reaching Place does not leave
    // the fade of an earlier run behind.
    g_fade = TextFade{};
    return StartTextRun(message, state, settings, s.materials, s.depth, s.lights, kPlacement);
}

int RenderPosition(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
    // Repeats the fix from Defaults with the length of this message, before FadeLights reads the
    // settings.
    FixTextLights(s.lights, message->length);
    if (!Render().instance) {
        VLMOPS_FAIL(); // no render context: setup failed or was not sent
        return -1;
    }
    // The sources have to be in place before FinishTextField, and the lights and alpha below must
    // be set before it too, as they apply to the field being finished.
    if (TakeTextSources(message, state) == -1)
        return -1;
    FadeLights(state, message, settings, Text().model);
    if (g_fade.length != 0)
        SetTextAlpha(state, FadeAlpha(message->position, message->length));
    return FinishTextField(message, state);
}

void Cleanup(const OpActionMsg *message, OpState *state, void *settings) {
    // Settings may be null here; the run is then ended without a light group instead of forming an
    // address from a null pointer.
    EndTextRun(message, state, settings != nullptr ? &Settings(settings).lights : nullptr);
}

int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
    // The preview shares g_fade with the real run, so it too starts from an empty fade and lets
    // Place fill it.
    g_fade = TextFade{};
    return TextPreviewSetup(message, state, settings, s.materials, s.depth, kPlacement);
}

int PreviewFrame(uint32_t field, OpState *state, void *, uint32_t length) {
    if (!Render().instance) {
        VLMOPS_FAIL();
        return -1;
    }
    if (TakeTextPreviewSources(state, field) == -1)
        return -1;
    // Uses the length passed in for the preview, which has to match the one PreviewSetup's message
    // carried for the fade out to fall at the end.
    if (g_fade.length != 0)
        SetTextAlpha(state, FadeAlpha(field, length));
    state->api.ks3dRenderFrame(Render().instance);
    // Released only after the frame is drawn, since the renderer borrows the images until then.
    ReleaseTextSources();
    return 0;
}

void PreviewCleanup(OpState *state) {
    EndTextScene(state);
}

// ------------------------------------------------------------ position dialog

// Element ids of the position dialog. The rotation sliders have ids of
// their own: 49 and 50 are the compact and position buttons.
enum : uint32_t {
    kIdX = 120,
    kIdY = 121,
    kIdZ = 122,
    kIdRotX = 123,
    kIdRotY = 124,
    kIdRotZ = 125,
    kIdOk = 0xE029,
    kIdCancel = 0xE011,
};

struct PositionDialog {
    ResStringSet *strings;
    MsgQueue *queue;
    HostRequest request;
    HgPanel *panel;
    HgElement *sliders[6];
    // Working copy of the placement. The sliders change these numbers and the preview model; the
    // settings get them only on OK. They also refill the sliders when the panel is rebuilt.
    int32_t values[6]; /* x, y, z (tenths), rotations (degrees) */
    // Flags of 0 or 1, flipped by the two image buttons and read each time the panel is built.
    int compact, bottom;
    // Owned by the dialog and freed in EndPositionPreview. It outlives each drawn frame because it
    // is handed to the renderer again for the next one.
    OpImage *still; /* the background's still field */
} g_position;

void BuildPositionPanel() {
    PositionDialog &d = g_position;
    HgMonitor *monitor = hgGetDefaultMonitor();
    // Held back while the panel is put together, so every way out of this function has to enable
    // it again.
    hgDisableRefresh(monitor);
    // The old pointers belong to a panel that may already be removed, and the compact panel has no
    // sliders to replace them.
    std::memset(d.sliders, 0, sizeof d.sliders);
    HgElement *compact = nullptr, *position = nullptr;
    const PanelFrame frame = MeasurePanelFrame();
    if (d.compact) {
        d.panel = AddCompactPanel(d.request.window, frame, d.bottom, &compact, &position);
        hgEnableRefresh(monitor);
        return;
    }
    auto str = [&d](int id) { return resGetString(d.strings, id); };
    const int m = frame.m;
    int widest = 0;
    // Strings 711 to 716 label the six sliders in order, so the column is measured from the texts
    // themselves and a longer translation widens the panel.
    for (int id = 711; id <= 716; ++id)
        widest = std::max(widest, hgTextLength(str(id)));
    const int labelColumn = widest + 2 * Cw(4) + Cw(2);
    const int sliderWidth = 12 * frame.gw;
    int buttonText = 0;
    for (int id : {373, 374})
        buttonText = std::max(buttonText, hgTextLength(str(id)));
    // Wide enough for either the longer of the two text buttons or the two image buttons with a
    // gap between them.
    const int rightColumn = std::max(buttonText + 2 * Cw(8), 2 * frame.buttonW + m);
    const int width = m + labelColumn + sliderWidth + 2 * m + rightColumn + m;
    // The taller side decides: six slider rows on the left, or the image buttons, a gap and two
    // text buttons on the right.
    const int height = m + std::max(6 * frame.row, frame.buttonH + m + 2 * frame.row) + m;
    d.panel = hgCreatePanel(d.request.window, 0, frame.PlaceY(d.bottom, height), width, height,
                            HG_PANEL_CENTRE_X, HG_PANEL_RAISED, 0);
    if (!d.panel) {
        VLMOPS_FAIL();
        hgEnableRefresh(monitor);
        return;
    }
    const uint32_t ids[6] = {kIdX, kIdY, kIdZ, kIdRotX, kIdRotY, kIdRotZ};
    // The first three limits are in tenths, so -100 to 100 means -10.0 to 10.0. The z slider stops
    // at 0, and rotations run in whole degrees to 359, as 360 would repeat 0.
    const int32_t lowest[6] = {-100, -100, -100, 0, 0, 0};
    const int32_t highest[6] = {100, 100, 0, 359, 359, 359};
    for (int i = 0; i < 6; ++i) {
        d.sliders[i] = hgAddSlider(d.panel, m + labelColumn, m + i * frame.row, sliderWidth,
                                   frame.row - 4, lowest[i], highest[i], d.values[i], str(711 + i),
                                   u"%ld", HG_SLIDER_STYLE_B, nullptr);
        SetId(d.panel, d.sliders[i], ids[i]);
    }
    // Counts back from the right edge, which leaves the 2 * m gap after the sliders that the width
    // allows for.
    const int cx = width - m - rightColumn;
    position = hgAddImageButton(d.panel, cx, m, frame.buttonW, frame.buttonH, frame.positionImage);
    SetId(d.panel, position, kIdPositionButton);
    compact = hgAddImageButton(d.panel, cx + frame.buttonW + m, m, frame.buttonW, frame.buttonH,
                               frame.compactImage);
    SetId(d.panel, compact, kIdCompactButton);
    const int by = m + frame.buttonH + m;
    SetId(d.panel, hgAddTextButton(d.panel, cx, by, rightColumn, frame.row - 4, str(373), 0, 0),
          kIdOk);
    SetId(d.panel,
          hgAddTextButton(d.panel, cx, by + frame.row, rightColumn, frame.row - 4, str(374), 0, 0),
          kIdCancel);
    hgEnableRefresh(monitor);
}

void RebuildPositionPanel() {
    // The panel may be null if an earlier build failed.
    if (g_position.panel)
        hgRemovePanel(g_position.panel);
    g_position.panel = nullptr;
    BuildPositionPanel();
}

// Draws the still preview and shows it around the panel.
void ShowPositionPreview(OpState *state) {
    const Ks3dApi &api = state->api;
    RenderContext &rc = Render();
    if (!rc.instance)
        return;
    // The images are borrowed only until a frame is drawn: hand them again.
    if (g_position.still)
        api.ks3dUpdateTexture(rc.instance, Text().background, g_position.still);
    if (Text().capScene && Text().capImage)
        api.ks3dUpdateTexture(rc.instance, Text().capTexture, Text().capImage);
    api.ks3dRenderFrame(rc.instance);
    // The panel is lent to the shared dialog state just for this call and taken back at once, so
    // no pointer to a panel that is later rebuilt stays there.
    state->dialog.panel = g_position.panel;
    ShowPreview(state);
    state->dialog.panel = nullptr;
}

// The position dialog's preview: the title over the still field of the
// message's position, opaque, in the effect's light. 0, or -1 (logged).
int StartPositionPreview(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
    RenderContext &rc = Render();
    rc.a = nullptr;
    rc.b = nullptr;
    g_fade = TextFade{};
    // Has to succeed before the render instance below is created through the library.
    if (BindKs3dLibrary(state) == -1)
        return -1;
    LongEffectPlace place{};
    if (FindLongEffect(message, &place) == -1)
        return -1;
    OpImage *defaultImage = DefaultImage();
    if (!defaultImage) {
        VLMOPS_FAIL();
        return -1;
    }
    PreparePreviewSize(message, defaultImage);
    // The size is copied out because the default image serves only to measure and is freed before
    // the scene is built.
    const int width = defaultImage->width;
    const int height = defaultImage->height;
    rc.instance = InitRenderInstance(state, rc.previewWidth, rc.previewHeight, 1000,
                                     s.lights.lightMode == 2 ? 1 : 0);
    if (!rc.instance) {
        VLMOPS_FAIL();
        opFreeImage(defaultImage);
        return -1;
    }
    opFreeImage(defaultImage);
    // Preview kind 2 makes Place drop the fade, so the title can be judged at any position, even
    // one inside the fade in.
    if (BuildTextScene(message, state, settings, s.materials, s.depth, width, height, 2,
                       kPlacement) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    g_position.still = ReadLongEffectPreviewSource(place, message->position, width, height);
    if (!g_position.still) {
        VLMOPS_FAIL();
        // The scene already exists at this point, so a missing still field has to take it down
        // again before reporting failure.
        EndTextScene(state);
        return -1;
    }
    if (Text().capScene)
        Text().capImage =
            ReadSceneFrame(Text().capScene, message->position, width, height, width, height);
    SetTextAlpha(state, 1.0f);
    ApplyLightGroup(state, settings, Text().model);
    return 0;
}

void EndPositionPreview(OpState *state) {
    if (g_position.still)
        opFreeImage(g_position.still);
    // Cleared so that a second call finds nothing to free.
    g_position.still = nullptr;
    EndTextScene(state);
}

// Moves the preview's title for one slider, the settings untouched.
void MoveTitle(OpState *state, int index, int32_t value) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const uint32_t model = Text().model;
    float v[3] = {0.0f, 0.0f, 0.0f};
    if (index < 3) {
        // Reads the current vector first and replaces one component, so moves made with the other
        // sliders are kept. Index 2 with value -55 sets z to -5.5 and leaves x and y.
        api.ks3dGet3DModelPos(instance, model, v);
        v[index] = float(value) / 10.0f;
        api.ks3dSet3DModelPos(instance, model, v[0], v[1], v[2]);
    } else {
        api.ks3dGet3DModelLocalRot(instance, model, v);
        // Indices 3 to 5 map to axes 0 to 2: index 4 with value 90 turns the title 90 degrees
        // about y.
        v[index - 3] = float(value);
        api.ks3dSet3DModelLocalRot(instance, model, v[0], v[1], v[2]);
    }
}

int OpenPositionDialog(const OpActionMsg *message, OpState *state, void *settings, int *changed) {
    TextSettings &s = Settings(settings);
    PositionDialog &d = g_position;
    d = PositionDialog{};
    *changed = 0;
    for (int i = 0; i < 3; ++i) {
        // Cuts toward zero to whole slider steps: z -5.57 becomes -55, and a rotation of 45.9
        // becomes 45. Pressing OK without moving anything therefore stores -5.5 and 45, while the
        // first preview still shows the exact settings.
        d.values[i] = int32_t(std::trunc(s.textPosition[i] * 10.0f));
        d.values[3 + i] = int32_t(std::trunc(s.textRotation[i]));
    }
    if (StartPositionPreview(message, state, settings) == -1)
        return -1;
    if (OpenStringsAndQueue(&d.strings, &d.queue) == -1) {
        EndPositionPreview(state);
        return -1;
    }
    if (CreateFullScreenRequest(&d.request, d.queue) == -1) {
        // Each failure undoes just what was opened before it: here the queue, the strings and the
        // preview.
        msgQDelete(d.queue);
        resFreeStrings(d.strings);
        EndPositionPreview(state);
        return -1;
    }
    HgMonitor *monitor = hgGetDefaultMonitor();
    d.bottom = 1;
    d.compact = 0;
    BuildPositionPanel();
    ShowPositionPreview(state);
    hgEnableRefresh(monitor);
    // In the same order as values and MoveTitle's index, so one i serves all three.
    const uint32_t ids[6] = {kIdX, kIdY, kIdZ, kIdRotX, kIdRotY, kIdRotZ};
    HgMessage m{};
    // If the loop ends because no further message comes, the result is the same as Cancel: changed
    // stays 0 and the settings are as they were.
    while (NextGadgetUp(&m)) {
        const auto id = uint32_t(m.element);
        // The one place where the dialog writes the settings, turning tenths back into units.
        if (id == kIdOk) {
            for (int i = 0; i < 3; ++i) {
                s.textPosition[i] = float(d.values[i]) / 10.0f;
                s.textRotation[i] = float(d.values[3 + i]);
            }
            *changed = 1;
            break;
        }
        if (id == kIdCancel)
            break;
        // Both buttons change the panel's form, so it is rebuilt from d.values and the preview
        // drawn again around its new outline.
        if (id == kIdCompactButton || id == kIdPositionButton) {
            (id == kIdCompactButton ? d.compact : d.bottom) ^= 1;
            RebuildPositionPanel();
            ShowPositionPreview(state);
            hgEnableRefresh(monitor);
            continue;
        }
        for (int i = 0; i < 6; ++i)
            if (id == ids[i]) {
                d.values[i] = m.value;
                MoveTitle(state, i, m.value);
                ShowPositionPreview(state);
            }
    }
    // The request goes first, as it was created with the queue that is deleted below. The panel is
    // not removed separately; its pointer is just dropped.
    hreqDeleteRequest(&d.request);
    d.panel = nullptr;
    resFreeStrings(d.strings);
    msgQDelete(d.queue);
    d.strings = nullptr;
    d.queue = nullptr;
    EndPositionPreview(state);
    // Cancel also returns 0; the caller learns of a change through *changed alone.
    return 0;
}

int PositionButton(const OpActionMsg *message, OpState *state, void *settings) {
    // The lambda refers to this call's own arguments, so it must not be kept beyond the call.
    return RunOnDialogScreen(
        [&](int *changed) { return OpenPositionDialog(message, state, settings, changed); });
}

int Gadget(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
    // The numbers are positions in kEffect's gadget list. The fade number and the settings button,
    // 2 and 3, need no action here and take the default.
    switch (message->gadget) {
    case 0: {
        const TextDialogFields fields{&s.materials, &s.depth, nullptr, nullptr, message->length};
        RunTextDialog(fields);
        return 0; // whatever the dialog gave
    }
    case 1:
        // With no length there is no effect to preview a position in, so a notice is shown in
        // place of the dialog.
        if (message->length == 0)
            return ShowNotice(700);
        return PositionButton(message, state, settings);
    default:
        return 0;
    }
}

// The index of a name is the value stored in frontSource: 0 for picture, 1 for scene. The null
// ends the list.
const char *const kCapSources[] = {"picture", "scene", nullptr};

// Gives offsets within TextMaterials, which the schema uses as offsets within TextSettings. That
// holds only while materials is the first member.
#define MATERIAL_FIELD(member) offsetof(TextMaterials, member)

// Rows marked SCHEMA_SETTINGS give a byte offset into TextSettings; the fade row is marked
// SCHEMA_GADGET and names gadget 2 instead, with offset 0. Stated defaults such as 175 for the
// font size and 10 for the depth have to agree with what Defaults fills in. The row with a null
// name ends the table.
const SettingsSchemaField kSchema[] = {
    {"text", "the title (0: \"Lumenvertex\" for new settings)", SCHEMA_TEXT16, SCHEMA_SETTINGS,
     MATERIAL_FIELD(text), 2 * kTextChars, 1, -1, 0, 0, 0, nullptr, "Lumenvertex"},
    {"fontName", "face name for fontconfig, e.g. \"DejaVu Serif:bold\"", SCHEMA_TEXT16,
     SCHEMA_SETTINGS, MATERIAL_FIELD(fontName), 2 * kFontChars, 1, -1, 0, 0, 0, nullptr, "DAVID"},
    {"fontSize", "font size; the letters are fontSize / 200 units high (0: 175)", SCHEMA_UINT,
     SCHEMA_SETTINGS, MATERIAL_FIELD(fontSize), 2, 1, -1, 0, 1000, 175, nullptr, nullptr},
    {"frontColour", "colour of the caps' solid picture (RGB, kept as a YUVA word)",
     SCHEMA_COLOUR_YUVA, SCHEMA_SETTINGS, MATERIAL_FIELD(frontImagePrefs) + 8, 4, 1, -1, 0,
     4294967295.0, double(0x3180DDFFu), nullptr, nullptr},
    {"sideColour", "colour of the side walls' solid picture (RGB, kept as a YUVA word)",
     SCHEMA_COLOUR_YUVA, SCHEMA_SETTINGS, MATERIAL_FIELD(sideImagePrefs) + 8, 4, 1, -1, 0,
     4294967295.0, double(0xEB8080FFu), nullptr, nullptr},
    {"frontSource", "what the letters' caps show", SCHEMA_CHOICE, SCHEMA_SETTINGS,
     MATERIAL_FIELD(frontSource), 4, 1, -1, 0, 1, 0, kCapSources, nullptr},
    {"frontSceneId", "unique id of the scene on the caps (frontSource scene)", SCHEMA_UINT,
     SCHEMA_SETTINGS, MATERIAL_FIELD(frontSceneId), 4, 1, -1, 0, 4294967295.0, 0, nullptr, nullptr},
    {"depth", "extrusion, tenths of half the letter height (0: 10)", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(TextSettings, depth), 4, 1, -1, 0, 20, 10, nullptr, nullptr},
    {"textPosition", "x, y, z of the title", SCHEMA_FLOAT, SCHEMA_SETTINGS,
     offsetof(TextSettings, textPosition), 4, 3, -1, -10, 10, 0, nullptr, nullptr},
    {"textRotation", "rotation of the title about x, y, z, degrees", SCHEMA_FLOAT, SCHEMA_SETTINGS,
     offsetof(TextSettings, textRotation), 4, 3, -1, 0, 360, 0, nullptr, nullptr},
    {"textFadeFrames", "fade of the title in and out, frames", SCHEMA_INT, SCHEMA_GADGET, 0, 4, 1,
     2, 0, 250, 0, nullptr, nullptr},
    VLMOPS_TEXT_LIGHT_SCHEMA(TextSettings),
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

const char *const kFurtherNames[] = {"ks3dGet3DModelBoundingBox", nullptr};

} // namespace

// The order of the gadgets is a contract: Gadget switches on 0 and 1, the schema's fade row points
// at 2, and settingsGadget is 3. Moving an entry means changing all of these together.
const EffectDef kEffect = {
    .source = "src\\vlmtext",
    .id = "$Id: vlmtext.cpp,v 1.1 2026/12/31 05:30:00 vlm3d Exp $",
    .longEffect = 1,
    .gadgetCount = 4,
    .gadgets = {&g_textButton, &g_positionButton, &g_fadeFrames, &g_settingsButton},
    .settingsSize = sizeof(TextSettings),
    .stateSize = sizeof(OpState),
    .lightGroupOffset = offsetof(TextSettings, lights),
    .settingsGadget = 3,
    .noticeString = 700,
    .defaultLightPosition = {-1.0f, -1.0f, 0.0f},
    .furtherNames = kFurtherNames,
    .schema = kSchema,
    .defaults = Defaults,
    .setup = Setup,
    .render = RenderPosition,
    .cleanup = Cleanup,
    .gadget = Gadget,
    .preview = {PreviewSetup, PreviewFrame, PreviewCleanup},
};

} // namespace vlmops
