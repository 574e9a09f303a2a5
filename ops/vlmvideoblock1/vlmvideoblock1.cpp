// Video block effect 1: a box carrying video on its sides slides across the
// scene, rests in the middle and slides out, turning about its vertical
// axis all the while.
#include "videoblock1.h"

#include <vlmops/effectrender.h>
#include <vlmops/lights.h>
#include <vlmops/videoblock.h>

#include <vlmhost/hostgfx.h>
#include <vlmhost/hostop.h>
#include <vlmhost/hostopcommon.h>

#include <cmath>

namespace vlmops {

namespace {

struct VideoBlock1State : OpState {
    NslAVRecord *scenes[4]; /* found for sceneIds at setup; null where none */
    int sideTextures[4];    /* 0 where the face shows the source */
    OpImage *sideImages[4]; /* of the current frame; null between frames */
    LongEffectPlace place;  /* the preview's long effect in the storyboard */
};

GadgetDescriptor g_sceneButton = {.button = {GADGET_BUTTON, 301, 3}};
GadgetDescriptor g_motionButton = {.button = {GADGET_BUTTON, 302, 3}};
GadgetDescriptor g_sideColour = {.colour = {GADGET_COLOUR, 309, 0, 0x108080FFu}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 263, 3}};

// Render context of this effect (module storage).
struct VideoBlock1Context {
    int width, height;     /* W and H of the render context's sources */
    int source, colour;    /* texture ids */
    OpImage *colourImage;  /* 64 x 64 of the side colour */
    uint32_t box;          /* model id */
    uint32_t entry, pause; /* A and P; the exit is the rest */
    int axis;              /* travel axis: 0 x, 1 y */
    float start, speed;    /* S and V (units per position) */
    float spin;            /* R, degrees per position */
    bool faceOnSource[4];  /* a side face shows the source this frame */
} g_ctx;

VideoBlock1Settings &Settings(void *settings) {
    return *static_cast<VideoBlock1Settings *>(settings);
}
VideoBlock1State &State(OpState *state) {
    return *static_cast<VideoBlock1State *>(state);
}

// Fills an all-zero light group with this effect's light (still off).
void Defaults(const OpActionMsg *, OpState *, void *settings) {
    FillNewLights(Settings(settings).lights, 0, {4.5f, 6.3f, 0.0f}, 40, 0xA0);
}

// The source (the render context's A) and the side pictures of a frame.
void FreeFrameImages(OpState *state) {
    ReleaseSources();
    for (OpImage *&image : State(state).sideImages) {
        if (image)
            opFreeImage(image);
        image = nullptr;
    }
}

void CleanupState(OpState *state) {
    FreeFrameImages(state);
    if (g_ctx.colourImage)
        opFreeImage(g_ctx.colourImage);
    g_ctx.colourImage = nullptr;
    EndRenderContext(state);
}

// The entry, pause and exit, the start and speed on the travel axis and the
// spin, for an effect of `length` positions.
void Motion(const VideoBlock1Settings &s, uint32_t length) {
    // A pause outside 0 ... 200 % (or not a number) cannot be laid out in
    // the effect: it is held to the effect's length.
    float percent = s.pausePercent;
    if (!(percent >= 0.0f))
        percent = 0.0f;
    const float pause = float(length / 2) / 100.0f * percent;
    g_ctx.pause = pause >= float(length) ? length : uint32_t(pause);
    g_ctx.entry = (length - g_ctx.pause) / 2;
    const uint32_t moving = length - g_ctx.pause; /* A + B */
    float distance;
    switch (s.direction) {
    case 0:
        g_ctx.axis = 0, g_ctx.start = 5.0f, distance = -10.0f;
        break;
    case 1:
        g_ctx.axis = 0, g_ctx.start = -5.0f, distance = 10.0f;
        break;
    case 2:
        g_ctx.axis = 1, g_ctx.start = -3.0f, distance = 6.0f;
        break;
    default:
        g_ctx.axis = 1, g_ctx.start = 3.0f, distance = -6.0f;
        break;
    }
    // An effect that is all pause (or has no length) does not travel.
    g_ctx.speed = moving != 0 ? distance / float(moving) : 0.0f;
    g_ctx.spin = length != 0 ? 360.0f / float(length) * 2.0f : 0.0f;
    if (s.spinDirection == 0)
        g_ctx.spin = -g_ctx.spin;
}

// Builds the scene on an instance that exists: the source and colour
// textures of `kind`, the background, the box, its motion and the side
// faces. 0, or -1 (logged; the caller frees the colour image and ends the
// instance).
int BuildScene(OpState *state, const VideoBlock1Settings &s, uint32_t length, int kind) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const int w = g_ctx.width, h = g_ctx.height;
    g_ctx.source = api.ks3dAddTexture(instance, w, h, kind, 0);
    if (g_ctx.source == 0) {
        VLMOPS_FAIL();
        return -1;
    }
    g_ctx.colour = api.ks3dAddTexture(instance, 64, 64, 2, 0);
    if (g_ctx.colour == 0) {
        VLMOPS_FAIL();
        return -1;
    }
    g_ctx.colourImage = opAllocImage(64, 64, OPIMAGE_YUVA, 0);
    if (!g_ctx.colourImage) {
        VLMOPS_FAIL();
        return -1;
    }
    gxSetImage(g_ctx.colourImage, g_sideColour.colour.value, 0);
    if (api.ks3dSetBackground(instance, 2, hgRGB2YUV(255), g_ctx.source) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    g_ctx.box = api.ks3dAdd3DModelVideoBlock(instance);
    if (g_ctx.box == 0) {
        VLMOPS_FAIL();
        return -1;
    }
    api.ks3dSet3DModelTexture(instance, g_ctx.box, 5, g_ctx.colour, 1);
    api.ks3dSet3DModelTexture(instance, g_ctx.box, 6, g_ctx.colour, 1);
    api.ks3dSet3DModelToFullView(instance, g_ctx.box);
    float box[6] = {-1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    api.ks3dGet3DModelBoundingBox(instance, g_ctx.box, &box[0], &box[1], &box[2], &box[3], &box[4],
                                  &box[5]);
    // The background stands 1 unit behind the box's reach, 4 units further.
    api.ks3dSetBackgroundZPos(instance, box[0] - 1.0f - 4.0f);
    float position[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DModelPos(instance, g_ctx.box, position);
    position[2] = -4.0f;
    Motion(s, length);
    position[g_ctx.axis] = g_ctx.start;
    api.ks3dSet3DModelPos(instance, g_ctx.box, position[0], position[1], position[2]);
    VideoBlock1State &st = State(state);
    for (int i = 0; i < 4; ++i) {
        st.scenes[i] = FindSceneById(s.sceneIds[i]);
        st.sideTextures[i] = 0;
        st.sideImages[i] = nullptr;
        g_ctx.faceOnSource[i] = true;
        if (st.scenes[i]) {
            st.sideTextures[i] = api.ks3dAddTexture(instance, w / 4, h / 4, 2, 0);
            if (st.sideTextures[i] == 0) {
                VLMOPS_FAIL(); // the face shows the source instead
                st.scenes[i] = nullptr;
            }
        }
        g_ctx.faceOnSource[i] = st.sideTextures[i] == 0;
        api.ks3dSet3DModelTexture(instance, g_ctx.box, i + 1,
                                  st.sideTextures[i] ? st.sideTextures[i] : g_ctx.source, 1);
    }
    return 0;
}

// Makes the instance from the default image (the output field size, or the
// preview size) and builds the scene. 0 or -1 (logged).
int Start(const OpActionMsg *message, OpState *state, void *settings, bool preview) {
    VideoBlock1Settings &s = Settings(settings);
    if (preview && FindLongEffect(message, &State(state).place) == -1)
        return -1;
    if (BindKs3dLibrary(state) == -1)
        return -1;
    RenderContext &rc = Render();
    rc.a = nullptr;
    rc.b = nullptr;
    g_ctx = VideoBlock1Context{}; // an earlier run's cleanup freed its images
    for (int i = 0; i < 4; ++i) {
        State(state).sideImages[i] = nullptr;
        State(state).scenes[i] = nullptr;
        State(state).sideTextures[i] = 0;
    }
    const int shadows = s.lights.lightMode == 2 ? 1 : 0;
    if (MakeRenderInstance(message, state, preview, shadows, &g_ctx.width, &g_ctx.height) == -1)
        return -1;
    if (BuildScene(state, s, message->length, preview ? 2 : 1) == -1) {
        CleanupState(state);
        return -1;
    }
    ApplyEffectLights(state, settings, g_ctx.box, preview);
    return 0;
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    return Start(message, state, settings, false);
}

// Everything of position t but the light, the frame and the output:
// textures, spin and place of the box over the source taken (A). 0 or -1
// (logged).
int DrawFrame(OpState *state, void *, uint32_t t, uint32_t) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    VideoBlock1State &st = State(state);
    OpImage *source = Render().a;
    for (int i = 0; i < 4; ++i)
        st.sideImages[i] = ReadSceneFrame(st.scenes[i], t, source->width / 4, source->height / 4,
                                          g_ctx.width, g_ctx.height);
    if (api.ks3dUpdateTexture(instance, g_ctx.source, source) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    for (int i = 0; i < 4; ++i) {
        if (st.sideTextures[i] == 0)
            continue;
        // A side picture that could not be had for this frame leaves its
        // face on the source: the texture's picture of an earlier frame is
        // gone.
        const bool shown = st.sideImages[i] && api.ks3dUpdateTexture(instance, st.sideTextures[i],
                                                                     st.sideImages[i]) == 0;
        if (shown == g_ctx.faceOnSource[i]) {
            api.ks3dSet3DModelTexture(instance, g_ctx.box, i + 1,
                                      shown ? st.sideTextures[i] : g_ctx.source, 1);
            g_ctx.faceOnSource[i] = !shown;
        }
    }
    api.ks3dUpdateTexture(instance, g_ctx.colour, g_ctx.colourImage);
    api.ks3dSet3DModelLocalRot(instance, g_ctx.box, 0.0f, float(t) * g_ctx.spin, 0.0f);
    float position[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DModelPos(instance, g_ctx.box, position);
    if (t < g_ctx.entry) {
        position[g_ctx.axis] = g_ctx.start + float(t) * g_ctx.speed;
    } else if (t < g_ctx.entry + g_ctx.pause) {
        position[0] = 0.0f;
        position[1] = 0.0f;
    } else {
        position[g_ctx.axis] = g_ctx.start + float(t - g_ctx.pause) * g_ctx.speed;
    }
    api.ks3dSet3DModelPos(instance, g_ctx.box, position[0], position[1], position[2]);
    return 0;
}

int RenderPosition(const OpActionMsg *message, OpState *state, void *settings) {
    FreeFrameImages(state); // a failed earlier position may have left them held
    const int result =
        RenderEffectField(message, state, settings, g_ctx.box, Sources::A, DrawFrame);
    FreeFrameImages(state);
    return result;
}

void Cleanup(const OpActionMsg *, OpState *state, void *) {
    CleanupState(state);
}

int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    return Start(message, state, settings, true);
}

int PreviewFrame(uint32_t field, OpState *state, void *settings, uint32_t length) {
    FreeFrameImages(state);
    const int result = RenderLongEffectPreview(field, state, settings, length, State(state).place,
                                               g_ctx.width, g_ctx.height, DrawFrame);
    FreeFrameImages(state);
    return result;
}

int Gadget(const OpActionMsg *message, OpState *, void *settings) {
    switch (message->gadget) {
    case 0:
        return SceneListDialog(Settings(settings));
    case 1:
        return MotionDialog(Settings(settings), message->length);
    default:
        return 0;
    }
}

const char *const kDirectionNames[] = {"leftward", "rightward", "upward", "downward", nullptr};

const SettingsSchemaField kSchema[] = {
    {"sceneCount", "side scenes in use (0 to 4)", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(VideoBlock1Settings, sceneCount), 4, 1, -1, 0, 4, 0, nullptr, nullptr},
    {"sceneIds", "unique ids of the side scenes (front, back, right, left; 0: the scene itself)",
     SCHEMA_UINT, SCHEMA_SETTINGS, offsetof(VideoBlock1Settings, sceneIds), 4, 4, -1, 0,
     4294967295.0, 0, nullptr, nullptr},
    {"direction", "travel direction", SCHEMA_CHOICE, SCHEMA_SETTINGS,
     offsetof(VideoBlock1Settings, direction), 4, 1, -1, 0, 3, 0, kDirectionNames, nullptr},
    {"spinDirection", "0: the box turns clockwise seen from above, 1: the other way", SCHEMA_BOOL,
     SCHEMA_SETTINGS, offsetof(VideoBlock1Settings, spinDirection), 4, 1, -1, 0, 1, 0, nullptr,
     nullptr},
    {"pausePercent", "pause at the centre, percent of half the effect", SCHEMA_FLOAT,
     SCHEMA_SETTINGS, offsetof(VideoBlock1Settings, pausePercent), 4, 1, -1, 0, 100, 0, nullptr,
     nullptr},
    {"sideColour", "colour of the top and bottom faces", SCHEMA_COLOUR_YUVA, SCHEMA_GADGET, 0, 4, 1,
     2, 0, 4294967295.0, double(0x108080FFu), nullptr, nullptr},
    VLMOPS_LIGHT_SCHEMA_DEFAULTS(VideoBlock1Settings, "box", 0, 40, 127, 160, 127),
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

const char *const kFurther[] = {"ks3dAdd3DModelVideoBlock", "ks3dGet3DModelBoundingBox", nullptr};

} // namespace

const EffectDef kEffect = {
    .source = "src\\vlmvideoblock1",
    .id = "$Id: vlmvideoblock1.cpp,v 1.1 2026/12/31 06:00:00 vlm3d Exp $",
    .longEffect = 1,
    .gadgetCount = 4,
    .gadgets = {&g_sceneButton, &g_motionButton, &g_sideColour, &g_settingsButton},
    .settingsSize = sizeof(VideoBlock1Settings),
    .stateSize = sizeof(VideoBlock1State),
    .lightGroupOffset = offsetof(VideoBlock1Settings, lights),
    .settingsGadget = 3,
    .noticeString = 400,
    .defaultLightPosition = {2.0f, 0.0f, 0.0f},
    .furtherNames = kFurther,
    .schema = kSchema,
    .defaults = Defaults,
    .setup = Setup,
    .render = RenderPosition,
    .cleanup = Cleanup,
    .gadget = Gadget,
    .preview = {PreviewSetup, PreviewFrame, CleanupState},
};

} // namespace vlmops
