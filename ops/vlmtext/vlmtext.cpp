// Text effect: a solid title of extruded letters stands over one scene,
// fading in at the start and out at the end.
#include <vlmops/opcommon.h>
#include <vlmops/textscene.h>

#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>

#include <algorithm>
#include <cstring>

namespace vlmops {

namespace {

struct TextSettings {
    TextMaterials materials;
    uint32_t depth; /* 1 to 20 */
    float textPosition[3];
    float textRotation[3]; /* degrees about x, y, z */
    LightGroup lights;
};
static_assert(sizeof(TextSettings) == 500);
static_assert(offsetof(TextSettings, depth) == 424);
static_assert(offsetof(TextSettings, textPosition) == 428);
static_assert(offsetof(TextSettings, textRotation) == 440);
static_assert(offsetof(TextSettings, lights) == 452);

GadgetDescriptor g_textButton = {.button = {GADGET_BUTTON, 701, 3}};
GadgetDescriptor g_positionButton = {.button = {GADGET_BUTTON, 709, 3}};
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

bool IsNew(const TextSettings &s) {
    if (!TextMaterialsAreNew(s.materials) || s.depth != 0)
        return false;
    for (int i = 0; i < 3; ++i)
        if (s.textPosition[i] != 0.0f || s.textRotation[i] != 0.0f)
            return false;
    return true;
}

void Defaults(const OpActionMsg *message, OpState *, void *settings) {
    TextSettings &s = Settings(settings);
    if (IsNew(s)) {
        SetDefaultTextMaterials(s.materials);
        s.depth = 10;
        s.textPosition[0] = 0.0f;
        s.textPosition[1] = 0.0f;
        s.textPosition[2] = -5.5f;
    }
    // A size or depth of 0 (settings written field by field) gives no
    // visible title: they take their defaults too.
    if (s.materials.fontSize == 0)
        s.materials.fontSize = 175;
    if (s.depth == 0)
        s.depth = 10;
    SetDefaultTextLights(s.lights);
    FixTextLights(s.lights, message->length);
}

// Placement, background depth and fade of the standing title.
int Place(const OpActionMsg *message, OpState *state, void *settings, int preview) {
    const TextSettings &s = Settings(settings);
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const TextScene &ts = Text();
    api.ks3dSet3DModelLocalRot(instance, ts.model, s.textRotation[0], s.textRotation[1],
                               s.textRotation[2]);
    api.ks3dSet3DModelPos(instance, ts.model, s.textPosition[0], s.textPosition[1],
                          s.textPosition[2]);
    api.ks3dSetBackgroundZPos(instance, -10.0f - (ts.maxX - ts.minX));
    const uint32_t frames = preview == 2 ? 0 : uint32_t(g_fadeFrames.number.value);
    const uint32_t length = message->length;
    g_fade.length = frames == 0 ? 0 : std::min(4 * frames, length) / 2;
    // An effect too short for one fade position shows the title throughout.
    g_fade.step = g_fade.length != 0 ? 1.0f / float(g_fade.length) : 0.0f;
    SetTextAlpha(state, g_fade.length != 0 ? 0.0f : 1.0f);
    return 0;
}

const TextPlacement kPlacement = {4, Place};

// The title's alpha at position t: in over FI positions, out over the last FI.
float FadeAlpha(uint32_t t, uint32_t length) {
    if (t < g_fade.length)
        return float(t) * g_fade.step;
    if (t > length - g_fade.length)
        return float(length - t) * g_fade.step;
    return 1.0f;
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
    if (BindKs3dLibrary(state) == -1)
        return -1;
    RenderContext &rc = Render();
    rc.a = nullptr; // forget the images of an earlier run (its cleanup freed them)
    rc.b = nullptr;
    g_fade = TextFade{};
    OpImage *defaultImage = DefaultImage();
    if (!defaultImage) {
        VLMOPS_FAIL();
        return -1;
    }
    rc.instance = MakeTextInstance(message, state, defaultImage, s.lights.lightMode);
    if (!rc.instance) {
        opFreeImage(defaultImage);
        return -1;
    }
    const int width = defaultImage->width;
    const int height = defaultImage->height;
    opFreeImage(defaultImage);
    if (BuildTextScene(message, state, settings, s.materials, s.depth, width, height, 0,
                       kPlacement) == -1) {
        VLMOPS_FAIL(); // the scene builder has ended the instance
        return -1;
    }
    ApplyLightGroup(state, settings, Text().model);
    return 0;
}

int RenderPosition(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
    FixTextLights(s.lights, message->length);
    if (!Render().instance) {
        VLMOPS_FAIL(); // no render context: setup failed or was not sent
        return -1;
    }
    if (TakeTextSources(message, state) == -1)
        return -1;
    FadeLights(state, message, settings, Text().model);
    if (g_fade.length != 0)
        SetTextAlpha(state, FadeAlpha(message->position, message->length));
    return FinishTextField(message, state);
}

void Cleanup(const OpActionMsg *message, OpState *state, void *settings) {
    FixTextLights(Settings(settings).lights, message->length);
    EndTextScene(state);
}

int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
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
    if (g_fade.length != 0)
        SetTextAlpha(state, FadeAlpha(field, length));
    state->api.ks3dRenderFrame(Render().instance);
    ReleaseTextSources();
    return 0;
}

void PreviewCleanup(OpState *state) {
    EndTextScene(state);
}

// The notice for an effect without length: always -1.
int ShowNotice() {
    ResStringSet *strings = resLoadStrings("voluma");
    if (!strings) {
        VLMOPS_FAIL();
        return -1;
    }
    HostTextRequest request{};
    request.text1 = resGetString(strings, 700);
    request.text2 = resGetString(strings, 372);
    request.buttonCount = 1;
    hreqTextRequest(&request);
    resFreeStrings(strings);
    return -1;
}

int PositionButton(const OpActionMsg *, OpState *, void *) {
    return 0;
}

int Gadget(const OpActionMsg *message, OpState *state, void *settings) {
    TextSettings &s = Settings(settings);
    switch (message->gadget) {
    case 0: {
        const TextDialogFields fields{&s.materials, &s.depth, nullptr, nullptr, message->length};
        RunTextDialog(fields);
        return 0; // whatever the dialog gave
    }
    case 1:
        if (message->length == 0)
            return ShowNotice();
        return PositionButton(message, state, settings);
    default:
        return 0;
    }
}

const char *const kLightModes[] = {"off", "on", "shadows", nullptr};
const char *const kCapSources[] = {"picture", "scene", nullptr};

#define LIGHT_FIELD(member) offsetof(TextSettings, lights) + offsetof(LightGroup, member)
#define MATERIAL_FIELD(member) offsetof(TextMaterials, member)

const SettingsSchemaField kSchema[] = {
    {"text", "the title (0: \"Lumenvertex\" for new settings)", SCHEMA_TEXT16, SCHEMA_SETTINGS,
     MATERIAL_FIELD(text), 2 * kTextChars, 1, -1, 0, 0, 0, nullptr, "Lumenvertex"},
    {"fontName", "face name for fontconfig, e.g. \"DejaVu Serif:bold\"", SCHEMA_TEXT16,
     SCHEMA_SETTINGS, MATERIAL_FIELD(fontName), 2 * kFontChars, 1, -1, 0, 0, 0, nullptr, "DAVID"},
    {"fontSize", "font size; the letters are fontSize / 200 units high (0: 175)", SCHEMA_UINT,
     SCHEMA_SETTINGS, MATERIAL_FIELD(fontSize), 2, 1, -1, 0, 1000, 175, nullptr, nullptr},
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
    {"lightMode", "light: off, on, on with shadows", SCHEMA_CHOICE, SCHEMA_SETTINGS,
     LIGHT_FIELD(lightMode), 4, 1, -1, 0, 2, 1, kLightModes, nullptr},
    {"fadeIn", "light fade-in, positions", SCHEMA_INT, SCHEMA_SETTINGS, LIGHT_FIELD(fadeIn), 4, 1,
     -1, 0, 100000, 0, nullptr, nullptr},
    {"fadeOut", "light fade-out, positions", SCHEMA_INT, SCHEMA_SETTINGS, LIGHT_FIELD(fadeOut), 4,
     1, -1, 0, 100000, 0, nullptr, nullptr},
    {"lightPosition", "light x, y, z", SCHEMA_FLOAT, SCHEMA_SETTINGS, LIGHT_FIELD(lightPosition), 4,
     3, -1, -10, 10, -1, nullptr, nullptr},
    {"shininess", "specular exponent of the letters", SCHEMA_INT, SCHEMA_SETTINGS,
     LIGHT_FIELD(shininess), 4, 1, -1, 0, 255, 32, nullptr, nullptr},
    {"backgroundLit", "the background takes the letters' shininess", SCHEMA_BOOL, SCHEMA_SETTINGS,
     LIGHT_FIELD(backgroundLit), 4, 1, -1, 0, 1, 0, nullptr, nullptr},
    {"materialSpecular", "specular colour of the letters (red, green, blue)", SCHEMA_UINT,
     SCHEMA_SETTINGS, LIGHT_FIELD(materialSpecular), 1, 3, -1, 0, 255, 127, nullptr, nullptr},
    {"lightAmbient", "ambient light (red, green, blue)", SCHEMA_UINT, SCHEMA_SETTINGS,
     LIGHT_FIELD(lightAmbient), 1, 3, -1, 0, 255, 50, nullptr, nullptr},
    {"lightDiffuse", "diffuse light (red, green, blue)", SCHEMA_UINT, SCHEMA_SETTINGS,
     LIGHT_FIELD(lightDiffuse), 1, 3, -1, 0, 255, 127, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

const char *const kFurtherNames[] = {"ks3dGet3DModelBoundingBox", nullptr};

} // namespace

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
