// Text flight effect: a solid title flies in through one edge of the
// picture, pauses in the centre and flies on out through the opposite
// edge, optionally spinning about one axis.
#include <vlmops/opcommon.h>
#include <vlmops/textscene.h>

#include <vlmhost/hostopcommon.h>

#include <cmath>
#include <cstring>

namespace vlmops {

namespace {

// Flies an extruded title across the picture and spins it, following a plan worked out once per
// run. Setup and PreviewSetup pass kPlacement to the shared text code; its function Place puts the
// model at its start and stores the plan in g_flight. RenderPosition and PreviewFrame hand each
// position to Animate, which combines that plan with the direction and axis gadgets, so Place must
// have run first. Defaults completes records that are new or partly set, and Gadget opens the text
// dialog on the settings.
struct FlightSettings {
    TextMaterials materials;
    float pausePercent;        /* pause in the centre, percent of half the length */
    uint32_t spinThroughPause; /* 1: the spin goes on during the pause */
    uint32_t depth;            /* 1 to 20 */
    LightGroup lights;
};
// kSchema and kEffect take offsets and the size from this struct, so a changed member stops the
// build here instead of silently moving the stored fields.
static_assert(sizeof(FlightSettings) == 484);
static_assert(offsetof(FlightSettings, pausePercent) == 424);
static_assert(offsetof(FlightSettings, spinThroughPause) == 428);
static_assert(offsetof(FlightSettings, depth) == 432);
static_assert(offsetof(FlightSettings, lights) == 436);

const uint32_t kDirectionImages[] = {11, 7, 3, 1, 5, 0};
const uint32_t kAxisStrings[] = {412, 413, 414, 415, 0};

GadgetDescriptor g_textButton = {.button = {GADGET_BUTTON, 401, 3}};
GadgetDescriptor g_direction = {
    .choice = {GADGET_CHOICE, 416, GADGET_ENTRIES_IMAGES, kDirectionImages, 0}};
GadgetDescriptor g_axis = {.choice = {GADGET_CHOICE, 411, GADGET_ENTRIES_STRINGS, kAxisStrings, 0}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 105, 3}};

FlightSettings &Settings(void *settings) {
    return *static_cast<FlightSettings *>(settings);
}

int Direction() {
    return g_direction.choice.value;
}
int Axis() {
    return g_axis.choice.value;
}

void Defaults(const OpActionMsg *message, OpState *, void *settings) {
    FlightSettings &s = Settings(settings);
    // The effect's own fields (pause, spin, depth) untouched.
    const bool flightNew = s.spinThroughPause == 0 && s.depth == 0 && s.pausePercent == 0.0f;
    // Both parts of the record must be untouched: one with a depth of 5 and no text skips the
    // default title and is only completed below.
    if (flightNew && TextMaterialsAreNew(s.materials))
        SetDefaultTextMaterials(s.materials);
    // Settings written field by field (a host setting the text alone): a
    // size, picture or depth left at 0 would give no visible title, so they
    // take their defaults too.
    CompleteTextMaterials(s.materials);
    if (flightNew) {
        s.pausePercent = 50.0f;
        s.spinThroughPause = 0;
        s.depth = 10;
    }
    // Still 0 only when a pause or a spin was set without a depth. The pause stays as it is, since
    // 0 percent is a valid choice in such a record.
    if (s.depth == 0)
        s.depth = 10;
    SetDefaultTextLights(s.lights);
    FixTextLights(s.lights, message->length);
}

// The timing and motion of one run, fixed at setup: P, A and B positions
// of pause, flight in and flight out; start S and speed V of the flight;
// spin step R and base angle.
struct FlightPlan {
    // The three add up to the effect's length, as out takes whatever the divisions leave over.
    uint32_t pause, in, out;
    float start, speed;
    float spinStep, baseAngle;
} g_flight;

FlightPlan ComputeFlight(uint32_t length, float pausePercent, uint32_t spinThroughPause,
                         int direction, const TextScene &ts, float aspect) {
    FlightPlan f{};
    // A stored percentage outside 0 to 100 (or not a number) would make the
    // pause longer than the effect.
    double percent = pausePercent;
    // A negated test, because a NaN fails every comparison: percent < 0.0 would let it through to
    // the integer conversion below, which is undefined for it.
    if (!(percent >= 0.0))
        percent = 0.0;
    if (percent > 100.0)
        percent = 100.0;
    // With length 100 and 50 percent the pause is 50 / 100 * 50 = 25, then in = 75 / 2 = 37 and
    // out = 38. The divisor 100.0 keeps the sum in floating point until the final cut to whole
    // positions.
    f.pause = uint32_t(float(length / 2) / 100.0 * percent);
    f.in = (length - f.pause) / 2;
    f.out = length - f.in - f.pause;
    switch (direction) {
    case 0:
        f.start = 0.0f; // no flight: the title keeps to the centre
        break;
    case 1:
        // Whatever the title's width, its left edge starts at x = 4.5: minX = -3 gives a start of
        // 7.5.
        f.start = -ts.minX - 1.0f + 5.5f;
        break;
    case 2:
        f.start = -5.5f - (ts.maxX - 1.0f);
        break;
    case 3:
        // Vertical starts move closer as the picture gets wider: aspect 1.5 and maxY = 1 give -4.
        // The aspect must not be 0.
        f.start = -6.0f / aspect - (ts.maxY - 1.0f);
        break;
    default:
        f.start = 6.0f / aspect + (-ts.minY - 1.0f);
        break;
    }
    const uint32_t moving = f.in + f.out;
    // The way from start to -start is spread over the moving positions alone: a start of 7.5 over
    // 75 positions gives -0.2 each. Only length 0 leaves nothing to move over.
    f.speed = moving != 0 ? -2.0f * f.start / float(moving) : 0.0f;
    const uint32_t turning = spinThroughPause == 1 ? length : length - f.pause;
    // No positions to turn over (L = 0): no spin.
    f.spinStep = turning != 0 ? 360.0f / float(turning) : 0.0f;
    // Starting at 180 brings the front round to 360 where the title pauses: 75 turning positions
    // make a step of 4.8, so 37 steps reach 357.6, next to the 0 shown in the pause. A title that
    // neither flies nor stops its spin starts at 0.
    if (spinThroughPause != 1 && f.pause != 0)
        f.baseAngle = 180.0f;
    else
        f.baseAngle = direction != 0 ? 180.0f : 0.0f;
    return f;
}

void Rotate(OpState *state, float x, float y, float z) {
    state->api.ks3dSet3DModelLocalRot(Render().instance, Text().model, x, y, z);
}

// The rotation `angle` about spin axis 1, 2 or 3.
void Spin(OpState *state, int axis, float angle) {
    Rotate(state, axis == 1 ? angle : 0.0f, axis == 2 ? angle : 0.0f, axis == 3 ? angle : 0.0f);
}

int Place(const OpActionMsg *message, OpState *state, void *settings, int) {
    const FlightSettings &s = Settings(settings);
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const TextScene &ts = Text();
    const uint32_t length = message->length;
    // The background's depth follows the title's reach: minX = -3 puts it at -9.5, behind the
    // title's own -5.5, and a wider title pushes it further back.
    api.ks3dSetBackgroundZPos(instance, ts.minX - 1.0f - 5.5f);
    float position[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DModelPos(instance, ts.model, position);
    // Animate sets no depth of its own; it reads this one back from the model and keeps it.
    position[2] = -5.5f;

    // The picture's own aspect: a progressive frame is drawn whole, an
    // interlaced one as fields of half its height.
    g_flight = ComputeFlight(length, s.pausePercent, s.spinThroughPause, Direction(), ts,
                             Render().frameAspect);
    const int direction = Direction();
    if (direction == 1 || direction == 2)
        position[0] = g_flight.start;
    else if (direction != 0)
        position[1] = g_flight.start;
    api.ks3dSet3DModelPos(instance, ts.model, position[0], position[1], position[2]);

    const int axis = Axis();
    if (s.spinThroughPause != 1 && g_flight.pause != 0 && axis >= 1 && axis <= 3)
        Spin(state, axis, 180.0f);
    return 0;
}

const TextPlacement kPlacement = {0, Place};

// Spin and flight of the title at position t.
void Animate(OpState *state, const FlightSettings &s, uint32_t t) {
    const FlightPlan &f = g_flight;
    const int axis = Axis();
    // The window is half open: in = 37 and pause = 25 cover positions 37 to 61, and 62 already
    // flies out.
    const bool pausing = s.spinThroughPause != 1 && t >= f.in && t < f.in + f.pause;
    if (pausing) {
        Rotate(state, 0.0f, 0.0f, 0.0f);
    } else if (axis >= 1 && axis <= 3) {
        // Positions after the pause count as if it had not happened, so 62 becomes 37 and the spin
        // goes on from where it stopped. Inside this branch t - f.pause cannot wrap, as t is then
        // at least in + pause.
        const uint32_t u = s.spinThroughPause == 1 || t < f.in ? t : t - f.pause;
        Spin(state, axis, f.baseAngle + float(u) * f.spinStep);
    }
    // The gadget is read anew at each position while start and speed date from Place, so the
    // choice has to stay the same for a whole run.
    const int direction = Direction();
    if (direction == 0)
        return;
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    float position[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DModelPos(instance, Text().model, position);
    const int along = direction == 1 || direction == 2 ? 0 : 1;
    if (t < f.in) {
        position[along] = f.start + float(t) * f.speed;
    } else if (t < f.in + f.pause) {
        // The centre is set outright because the flight need not hit it: with start 7.5, speed
        // -0.2 and in = 37 it would stand at 0.1.
        position[0] = 0.0f;
        position[1] = 0.0f;
    } else {
        position[along] = f.start + float(t - f.pause) * f.speed;
    }
    api.ks3dSet3DModelPos(instance, Text().model, position[0], position[1], position[2]);
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    FlightSettings &s = Settings(settings);
    return StartTextRun(message, state, settings, s.materials, s.depth, s.lights, kPlacement);
}

int RenderPosition(const OpActionMsg *message, OpState *state, void *settings) {
    FlightSettings &s = Settings(settings);
    FixTextLights(s.lights, message->length);
    if (!Render().instance) {
        VLMOPS_FAIL(); // no render context: setup failed or was not sent
        return -1;
    }
    if (TakeTextSources(message, state) == -1)
        return -1;
    Animate(state, s, message->position);
    FadeLights(state, message, settings, Text().model);
    return FinishTextField(message, state);
}

void Cleanup(const OpActionMsg *message, OpState *state, void *settings) {
    // Settings may be null here, so the address of the lights is formed only when there is a
    // record.
    EndTextRun(message, state, settings != nullptr ? &Settings(settings).lights : nullptr);
}

int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    FlightSettings &s = Settings(settings);
    return TextPreviewSetup(message, state, settings, s.materials, s.depth, kPlacement);
}

int PreviewFrame(uint32_t field, OpState *state, void *settings, uint32_t) {
    if (!Render().instance) {
        VLMOPS_FAIL();
        return -1;
    }
    if (TakeTextPreviewSources(state, field) == -1)
        return -1;
    Animate(state, Settings(settings), field);
    state->api.ks3dRenderFrame(Render().instance);
    ReleaseTextSources();
    return 0;
}

void PreviewCleanup(OpState *state) {
    EndTextScene(state);
}

int Gadget(const OpActionMsg *message, OpState *, void *settings) {
    FlightSettings &s = Settings(settings);
    switch (message->gadget) {
    case 0: {
        // The dialog receives the addresses of the fields and can change the record in place;
        // nothing is copied back afterwards.
        const TextDialogFields fields{&s.materials, &s.depth, &s.pausePercent, &s.spinThroughPause,
                                      message->length};
        RunTextDialog(fields);
        return 0; // whatever the dialog gave
    }
    default:
        return 0; // the direction and axis choices are read where they are used
    }
}

const char *const kCapSources[] = {"picture", "scene", nullptr};
const char *const kDirections[] = {"none",          "right-to-left", "left-to-right",
                                   "bottom-to-top", "top-to-bottom", nullptr};
const char *const kAxes[] = {"none", "x", "y", "z", nullptr};

// An offset within TextMaterials serves as an offset in the whole record, which holds only while
// materials is the first member of FlightSettings.
#define MATERIAL_FIELD(member) offsetof(TextMaterials, member)

// Settings entries are found by their offset; gadget entries carry offset 0 and an index into
// kEffect's gadget list instead, 1 for the direction and 2 for the axis. The entry with a null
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
    {"pausePercent", "pause in the centre, percent of half the length", SCHEMA_FLOAT,
     SCHEMA_SETTINGS, offsetof(FlightSettings, pausePercent), 4, 1, -1, 0, 100, 50, nullptr,
     nullptr},
    {"spinThroughPause", "the spin goes on during the pause", SCHEMA_BOOL, SCHEMA_SETTINGS,
     offsetof(FlightSettings, spinThroughPause), 4, 1, -1, 0, 1, 0, nullptr, nullptr},
    {"depth", "extrusion, tenths of half the letter height (0: 10)", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(FlightSettings, depth), 4, 1, -1, 0, 20, 10, nullptr, nullptr},
    {"flightDirection", "where the title flies in from", SCHEMA_CHOICE, SCHEMA_GADGET, 0, 4, 1, 1,
     0, 4, 0, kDirections, nullptr},
    {"spinAxis", "the axis the title spins about", SCHEMA_CHOICE, SCHEMA_GADGET, 0, 4, 1, 2, 0, 3,
     0, kAxes, nullptr},
    VLMOPS_TEXT_LIGHT_SCHEMA(FlightSettings),
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

const char *const kFurtherNames[] = {"ks3dGet3DModelBoundingBox", nullptr};

} // namespace

// The gadgets' order is fixed by its users: Gadget answers index 0, kSchema refers to 1 and 2, and
// settingsGadget is 3.
const EffectDef kEffect = {
    .source = "src\\vlmtextflight",
    .id = "$Id: vlmtextflight.cpp,v 1.1 2026/12/31 05:40:00 vlm3d Exp $",
    .longEffect = 1,
    .gadgetCount = 4,
    .gadgets = {&g_textButton, &g_direction, &g_axis, &g_settingsButton},
    .settingsSize = sizeof(FlightSettings),
    .stateSize = sizeof(OpState),
    .lightGroupOffset = offsetof(FlightSettings, lights),
    .settingsGadget = 3,
    .noticeString = 400,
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
