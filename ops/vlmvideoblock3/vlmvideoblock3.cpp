// Video block effect 3: the outgoing picture on a spinning box recedes
// behind a still picture; at the middle the box takes the incoming picture
// and comes back until it covers the frame again.
#include <vlmops/effectrender.h>
#include <vlmops/opcommon.h>
#include <vlmops/videoblock.h>

#include <vlmhost/hostgfx.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hosttx.h>

namespace vlmops {

namespace {

struct VideoBlock3Settings {
    uint8_t imagePrefs[112]; /* the host's image preference record of the picture */
    LightGroup lights;
};
static_assert(sizeof(VideoBlock3Settings) == 160);
static_assert(offsetof(VideoBlock3Settings, imagePrefs) == 0);
static_assert(offsetof(VideoBlock3Settings, lights) == 112);

struct VideoBlock3State : OpState {
    OpImage *picture; /* the still behind the box, from setup to cleanup; null when none */
};

const uint32_t kAxesEntries[] = {602, 603, 604, 605, 606, 607, 608, 0};
const uint32_t kSpeedEntries[] = {610, 611, 612, 0};

GadgetDescriptor g_spinAxes = {
    .choice = {GADGET_CHOICE, 601, GADGET_ENTRIES_STRINGS, kAxesEntries, 2}};
GadgetDescriptor g_spinSpeed = {
    .choice = {GADGET_CHOICE, 609, GADGET_ENTRIES_STRINGS, kSpeedEntries, 1}};
GadgetDescriptor g_pictureButton = {.button = {GADGET_BUTTON, 614, 3}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 613, 3}};

// Render context of this effect (module storage).
struct VideoBlock3Context {
    int picture, box; /* texture ids: the still on the background, A then B on the box */
    uint32_t model;   /* the box */
    float z0;
    uint32_t firstHalf, secondHalf; /* H1 = L/2, H2 = L - H1 */
    float k1, k2;                   /* depth per triangular step in each half */
    float rates[3];                 /* degrees per position about x, y, z */
} g_ctx;

VideoBlock3Settings &Settings(void *settings) {
    return *static_cast<VideoBlock3Settings *>(settings);
}
VideoBlock3State &State(OpState *state) {
    return *static_cast<VideoBlock3State *>(state);
}

void FreePicture(OpState *state) {
    if (State(state).picture)
        opFreeImage(State(state).picture);
    State(state).picture = nullptr;
}

// Builds the scene on an instance that exists and a loaded picture. 0, or
// -1 (logged; the caller frees the picture and ends the instance).
int BuildScene(OpState *state, uint32_t length, int kind, int width, int height) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const OpImage *picture = State(state).picture;
    g_ctx = VideoBlock3Context{};
    g_ctx.picture = api.ks3dAddTexture(instance, picture->width, picture->height, 2, 0);
    g_ctx.box = api.ks3dAddTexture(instance, width, height, kind, 0);
    if (g_ctx.picture == 0 || g_ctx.box == 0) {
        VLMOPS_FAIL();
        return -1;
    }
    if (api.ks3dSetBackground(instance, 2, hgRGB2YUV(255), g_ctx.picture) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    g_ctx.model = AddRecedingBox(api, instance, g_ctx.box, &g_ctx.z0);
    if (g_ctx.model == 0)
        return -1;
    g_ctx.firstHalf = length / 2;
    g_ctx.secondHalf = length - g_ctx.firstHalf;
    // At the middle the box stands one unit behind the picture (z = -41).
    // A half without positions has no motion to spread.
    const float first = Triangular(g_ctx.firstHalf);
    const float second = Triangular(g_ctx.secondHalf);
    g_ctx.k1 = first != 0.0f ? (41.0f + g_ctx.z0) / first : 0.0f;
    g_ctx.k2 = second != 0.0f ? (41.0f + g_ctx.z0) / second : 0.0f;
    const float base = length != 0 ? 360.0f / float(length) * 2.0f : 0.0f;
    SpinRates(g_spinAxes.choice.value, g_spinSpeed.choice.value, base, g_ctx.rates);
    return 0;
}

// Makes the instance (output field size or preview size) and loads the
// picture. 0, or -1 (logged, except for a missing picture).
int MakeInstance(const OpActionMsg *message, OpState *state, void *settings, bool preview,
                 int *width, int *height) {
    const int shadows = Settings(settings).lights.lightMode == 2 ? 1 : 0;
    if (MakeRenderInstance(message, state, preview, shadows, width, height) == -1)
        return -1;
    State(state).picture = txGetOpImage(Settings(settings).imagePrefs, OPIMAGE_YUVA, 0);
    if (!State(state).picture) {
        EndRenderContext(state); // no picture: nothing to show it on (no log)
        return -1;
    }
    return 0;
}

int Start(const OpActionMsg *message, OpState *state, void *settings, bool preview) {
    if (preview && FindTransition(message, state) == -1)
        return -1;
    if (BindKs3dLibrary(state) == -1)
        return -1;
    RenderContext &rc = Render();
    rc.a = nullptr; // an earlier run's cleanup freed its fields and picture
    rc.b = nullptr;
    State(state).picture = nullptr;
    int width = 0, height = 0;
    if (MakeInstance(message, state, settings, preview, &width, &height) == -1)
        return -1;
    if (BuildScene(state, message->length, preview ? 2 : 1, width, height) == -1) {
        FreePicture(state);
        EndRenderContext(state);
        return -1;
    }
    ApplyEffectLights(state, settings, g_ctx.model, preview);
    return 0;
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    return Start(message, state, settings, false);
}

// Textures, spin and depth for position t; 0 or -1 (logged).
int Animate(OpState *state, void *, uint32_t t, uint32_t length) {
    const Ks3dApi &api = state->api;
    RenderContext &rc = Render();
    api.ks3dUpdateTexture(rc.instance, g_ctx.picture, State(state).picture);
    const bool outgoing = t < g_ctx.firstHalf;
    if (api.ks3dUpdateTexture(rc.instance, g_ctx.box, outgoing ? rc.a : rc.b) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    const float ft = float(t);
    api.ks3dSet3DModelLocalRot(rc.instance, g_ctx.model, ft * g_ctx.rates[0], ft * g_ctx.rates[1],
                               ft * g_ctx.rates[2]);
    float position[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DModelPos(rc.instance, g_ctx.model, position);
    position[2] = outgoing ? g_ctx.z0 - Triangular(t) * g_ctx.k1
                           : g_ctx.z0 - Triangular(length - t) * g_ctx.k2;
    api.ks3dSet3DModelPos(rc.instance, g_ctx.model, position[0], position[1], position[2]);
    return 0;
}

int RenderPosition(const OpActionMsg *message, OpState *state, void *settings) {
    // This effect hands on A's field words whatever the flags say.
    OpActionMsg always = *message;
    always.flags |= OPFLAG_FIELDINFO;
    return RenderEffectField(&always, state, settings, g_ctx.model, Sources::AB, Animate);
}

void CleanupState(OpState *state) {
    ReleaseSources();
    FreePicture(state);
    EndRenderContext(state);
}

void Cleanup(const OpActionMsg *, OpState *state, void *) {
    CleanupState(state);
}

int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    return Start(message, state, settings, true);
}

int PreviewFrame(uint32_t field, OpState *state, void *settings, uint32_t length) {
    return RenderTransitionPreview(field, state, settings, length, Animate);
}

int Gadget(const OpActionMsg *message, OpState *, void *settings) {
    if (message->gadget != 2)
        return 0; // the choices need no handling
    return RunImageRequester(Settings(settings).imagePrefs) == -1 ? -1 : 0;
}

const SettingsSchemaField kSchema[] = {
    VLMOPS_SPIN_SCHEMA("spin speed: one, two or four turns over the effect"),
    VLMOPS_LIGHT_SCHEMA(VideoBlock3Settings, "box"),
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

const char *const kFurther[] = {"ks3dAdd3DModelVideoBlock", nullptr};

} // namespace

const EffectDef kEffect = {
    .source = "src\\vlmvideoblock3",
    .id = "$Id: vlmvideoblock3.cpp,v 1.1 2026/12/31 06:00:00 vlm3d Exp $",
    .longEffect = 0,
    .gadgetCount = 4,
    .gadgets = {&g_spinAxes, &g_spinSpeed, &g_pictureButton, &g_settingsButton},
    .settingsSize = sizeof(VideoBlock3Settings),
    .stateSize = sizeof(VideoBlock3State),
    .lightGroupOffset = offsetof(VideoBlock3Settings, lights),
    .settingsGadget = 3,
    .noticeString = 400,
    .defaultLightPosition = {2.0f, 0.0f, 0.0f},
    .furtherNames = kFurther,
    .schema = kSchema,
    .defaults = nullptr,
    .setup = Setup,
    .render = RenderPosition,
    .cleanup = Cleanup,
    .gadget = Gadget,
    .preview = {PreviewSetup, PreviewFrame, CleanupState},
};

} // namespace vlmops
