// Video block effect 2: the outgoing picture on all faces of a spinning box
// falls away into the depth in front of the incoming picture, fading out
// during the last second.
#include <vlmops/effectrender.h>
#include <vlmops/opcommon.h>
#include <vlmops/videoblock.h>

#include <vlmhost/hostclip.h>
#include <vlmhost/hostgfx.h>
#include <vlmhost/hostopcommon.h>

#include <algorithm>

namespace vlmops {

namespace {

struct VideoBlock2Settings {
    uint32_t unused; /* 0, never read */
    LightGroup lights;
};
static_assert(sizeof(VideoBlock2Settings) == 52);
static_assert(offsetof(VideoBlock2Settings, lights) == 4);

struct VideoBlock2State : OpState {};

const uint32_t kAxesEntries[] = {252, 253, 254, 255, 256, 257, 258, 0};
const uint32_t kSpeedEntries[] = {260, 261, 262, 0};

GadgetDescriptor g_spinAxes = {
    .choice = {GADGET_CHOICE, 251, GADGET_ENTRIES_STRINGS, kAxesEntries, 2}};
GadgetDescriptor g_spinSpeed = {
    .choice = {GADGET_CHOICE, 259, GADGET_ENTRIES_STRINGS, kSpeedEntries, 1}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 263, 3}};

// Render context of this effect (module storage).
struct VideoBlock2Context {
    int incoming, outgoing; /* texture ids: B on the background, A on the box */
    uint32_t box;           /* model id */
    float z0, k;            /* z(t) = z0 - T(t) k */
    uint32_t fadeLength;    /* F: the box fades out over the last F positions */
    float inverseFade;      /* 1 / F */
    float rates[3];         /* degrees per position about x, y, z */
} g_ctx;

// Builds the scene on an instance that exists: textures of `kind`, the
// background, the box and the motion. 0, or -1 (logged; the caller ends the
// instance).
int BuildScene(OpState *state, uint32_t length, int kind, int width, int height) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    g_ctx = VideoBlock2Context{};
    g_ctx.incoming = api.ks3dAddTexture(instance, width, height, kind, 0);
    g_ctx.outgoing = api.ks3dAddTexture(instance, width, height, kind, 4);
    if (g_ctx.incoming == 0 || g_ctx.outgoing == 0) {
        VLMOPS_FAIL();
        return -1;
    }
    api.ks3dSetTextureGlobalAlpha(instance, g_ctx.outgoing, 1.0f);
    // The fade lasts one second, or the whole effect when it is shorter.
    const int fps = hcGetFramesPerSecond(hcOpen2(0, 0, 0), 0);
    g_ctx.fadeLength = std::min(uint32_t(fps > 0 ? fps : 1), length);
    g_ctx.inverseFade = g_ctx.fadeLength != 0 ? 1.0f / float(g_ctx.fadeLength) : 0.0f;
    if (api.ks3dSetBackground(instance, 2, hgRGB2YUV(255), g_ctx.incoming) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    g_ctx.box = AddRecedingBox(api, instance, g_ctx.outgoing, &g_ctx.z0);
    if (g_ctx.box == 0)
        return -1;
    // z(L) = -41: the box ends one unit behind the background plane. An
    // effect without length has no motion to spread.
    const float steps = Triangular(length);
    g_ctx.k = steps != 0.0f ? (41.0f + g_ctx.z0) / steps : 0.0f;
    const float base = length != 0 ? 360.0f / float(length) : 0.0f;
    SpinRates(g_spinAxes.choice.value, g_spinSpeed.choice.value, base, g_ctx.rates);
    return 0;
}

// Makes the instance from the default image (the output field size, or the
// preview size) and builds the scene. 0 or -1 (logged).
int Start(const OpActionMsg *message, OpState *state, void *settings, bool preview) {
    if (preview && FindTransition(message, state) == -1)
        return -1;
    if (BindKs3dLibrary(state) == -1)
        return -1;
    RenderContext &rc = Render();
    rc.a = nullptr; // an earlier run's cleanup freed its fields
    rc.b = nullptr;
    int width = 0, height = 0;
    const int shadows = Lights(settings).lightMode == 2 ? 1 : 0;
    if (MakeRenderInstance(message, state, preview, shadows, &width, &height) == -1)
        return -1;
    if (BuildScene(state, message->length, preview ? 2 : 1, width, height) == -1) {
        EndRenderContext(state);
        return -1;
    }
    ApplyEffectLights(state, settings, g_ctx.box, preview);
    return 0;
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    return Start(message, state, settings, false);
}

// Textures, transparency, spin and depth for position t; 0 or -1 (logged).
int Animate(OpState *state, void *, uint32_t t, uint32_t length) {
    const Ks3dApi &api = state->api;
    RenderContext &rc = Render();
    if (api.ks3dUpdateTexture(rc.instance, g_ctx.incoming, rc.b) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    if (api.ks3dUpdateTexture(rc.instance, g_ctx.outgoing, rc.a) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    const uint32_t fadeFrom = length - g_ctx.fadeLength;
    const float alpha = t > fadeFrom ? 1.0f - float(t - fadeFrom) * g_ctx.inverseFade : 1.0f;
    api.ks3dSetTextureGlobalAlpha(rc.instance, g_ctx.outgoing, alpha);
    const float ft = float(t);
    api.ks3dSet3DModelLocalRot(rc.instance, g_ctx.box, ft * g_ctx.rates[0], ft * g_ctx.rates[1],
                               ft * g_ctx.rates[2]);
    float position[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DModelPos(rc.instance, g_ctx.box, position);
    position[2] = g_ctx.z0 - Triangular(t) * g_ctx.k;
    api.ks3dSet3DModelPos(rc.instance, g_ctx.box, position[0], position[1], position[2]);
    return 0;
}

int RenderPosition(const OpActionMsg *message, OpState *state, void *settings) {
    return RenderEffectField(message, state, settings, g_ctx.box, Sources::AB, Animate);
}

void CleanupState(OpState *state) {
    EndRenderContext(state); // frees A and B, then ends the instance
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

const SettingsSchemaField kSchema[] = {
    VLMOPS_SPIN_SCHEMA("spin speed: half, one turn over the effect, double"),
    VLMOPS_LIGHT_SCHEMA(VideoBlock2Settings, "box"),
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

const char *const kFurther[] = {"ks3dAdd3DModelVideoBlock", nullptr};

} // namespace

const EffectDef kEffect = {
    .source = "src\\vlmvideoblock2",
    .id = "$Id: vlmvideoblock2.cpp,v 1.1 2026/12/31 06:00:00 vlm3d Exp $",
    .longEffect = 0,
    .gadgetCount = 3,
    .gadgets = {&g_spinAxes, &g_spinSpeed, &g_settingsButton, nullptr},
    .settingsSize = sizeof(VideoBlock2Settings),
    .stateSize = sizeof(VideoBlock2State),
    .lightGroupOffset = offsetof(VideoBlock2Settings, lights),
    .settingsGadget = 2,
    .noticeString = 400,
    .defaultLightPosition = {2.0f, 0.0f, 0.0f},
    .furtherNames = kFurther,
    .schema = kSchema,
    .defaults = nullptr,
    .setup = Setup,
    .render = RenderPosition,
    .cleanup = Cleanup,
    .gadget = nullptr,
    .preview = {PreviewSetup, PreviewFrame, CleanupState},
};

} // namespace vlmops
