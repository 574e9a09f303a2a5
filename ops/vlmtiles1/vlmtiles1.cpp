// Tiles effect 1: the outgoing picture breaks into a grid of two-sided
// tiles that turn over in checkerboard order, revealing the incoming one.
#include <vlmops/dialogkit.h>
#include <vlmops/opcommon.h>
#include <vlmops/tiles.h>
#include <vlmops/videoblock.h>

#include <vlmhost/hostgfx.h>
#include <vlmhost/hostgui.h>
#include <vlmhost/hostmsgq.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>
#include <vlmhost/hosttx.h>

#include <cstring>
#include <vector>

namespace vlmops {

namespace {

// Turns the two colours of a checkerboard of tiles one after the other, in front of a background
// image named in the settings. Setup and PreviewSetup hand LoadAndBuild to the shared tile code;
// it loads that image into the state, and BuildScene fills g_ctx with the textures, the grid and
// the turning speed. UpdateTextures and FlipTiles, listed in kMotion, read g_ctx and so need a
// built scene. The image is held until CleanupState, and GridRequester edits the tile counts.
struct Tiles1Settings {
    uint8_t imagePrefs[112];
    uint32_t columns; /* 0 means 5 */
    uint32_t rows;    /* 0 means 5 */
    LightGroup lights;
};
static_assert(sizeof(Tiles1Settings) == 168);
static_assert(offsetof(Tiles1Settings, imagePrefs) == 0);
static_assert(offsetof(Tiles1Settings, columns) == 112);
static_assert(offsetof(Tiles1Settings, rows) == 116);
static_assert(offsetof(Tiles1Settings, lights) == 120);

// State() casts a plain OpState to this type, so the effect must be registered with this struct's
// size; a smaller block would leave background outside it.
struct Tiles1State : OpState {
    OpImage *background; /* background image of the current render context */
};

GadgetDescriptor g_gridButton = {.button = {GADGET_BUTTON, 107, 3}};
GadgetDescriptor g_imageButton = {.button = {GADGET_BUTTON, 103, 3}};
GadgetDescriptor g_direction = {
    .choice = {GADGET_CHOICE, 104, GADGET_ENTRIES_IMAGES, kTileDirectionImages, 0}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 105, 3}};

// Render context of this effect (module storage).
struct Tiles1Context {
    int background, front, back; /* texture ids */
    TileGrid grid;
    uint32_t half; /* positions of the first half */
    float step;    /* degrees per position */
} g_ctx;

Tiles1Settings &Settings(void *settings) {
    return *static_cast<Tiles1Settings *>(settings);
}
Tiles1State &State(OpState *state) {
    return *static_cast<Tiles1State *>(state);
}

int Direction() {
    return g_direction.choice.value;
}

// The flip schedule at position t of an effect of length L: the tiles of
// P turn over in the first half, those of Q in the second; a finished tile
// stands at +180 (the same orientation as -180).
void FlipTiles(OpState *state, void *, uint32_t t, uint32_t length) {
    // With half = 25 and step = 7.2, position 10 gives 72 for the first colour and (10 + 25) * 7.2
    // = 252 for the second. Adding half makes the second angle 360, the same as 0, at position 25,
    // so those tiles start flat and end at 540, the same as 180.
    const CheckerboardTurn turn = {g_ctx.half, float(t) * g_ctx.step,
                                   float(t + g_ctx.half) * g_ctx.step, 180.0f};
    TurnCheckerboard(state->api, g_ctx.grid, Direction(), t, length, turn);
}

// Builds the scene of a render context whose instance exists: background,
// tiles and their textures, animation constants. 0 or -1 (logged; the
// caller frees the background image and ends the instance).
int BuildScene(OpState *state, Tiles1Settings &s, uint32_t length, int kind, int width,
               int height) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    OpImage *image = State(state).background;
    g_ctx.background = api.ks3dAddTexture(instance, image->width, image->height, 2, 0);
    g_ctx.front = api.ks3dAddTexture(instance, width, height, kind, 0);
    g_ctx.back = api.ks3dAddTexture(instance, width, height, kind, 0);
    if (g_ctx.background == 0 || g_ctx.front == 0 || g_ctx.back == 0) {
        VLMOPS_FAIL();
        return -1;
    }
    if (SetTileBackground(api, g_ctx.background, -2.5f) == -1)
        return -1;
    // The back-face picture is mirrored to match the turn.
    const int direction = Direction();
    // Columns and rows must be non-zero by now. A half turn about y swaps left and right and one
    // about x swaps top and bottom, so the two need different mirroring.
    if (AddTileGrid(api, g_ctx.grid, s.columns, s.rows, TurnsAboutY(direction) ? 2 : 1) == 0)
        return -1;
    SetTileTextures(api, g_ctx.grid, g_ctx.front, g_ctx.back, g_ctx.front, g_ctx.back);
    api.ks3dSet3DModelToFullView(instance, g_ctx.grid.model);
    // A single tile has no second colour to wait for, so its turn takes the whole effect: at
    // length 50 a 5 x 5 grid gets 25 positions per half, one tile gets 50.
    g_ctx.half = g_ctx.grid.count() == 1 ? length : length / 2;
    // An effect too short for a half has nothing to turn through.
    g_ctx.step = PerPosition(FullTurn(direction, 180.0f), g_ctx.half);
    return 0;
}

// Clearing the pointer lets a failed LoadAndBuild and a later CleanupState both come here without
// freeing the image twice.
void FreeBackground(OpState *state) {
    if (State(state).background)
        opFreeImage(State(state).background);
    State(state).background = nullptr;
}

void Defaults(const OpActionMsg *message, OpState *, void *settings) {
    // For other messages a 0 stays in the record, which is why PreviewSetup repeats the
    // replacement and GridRequester shows 5 for it.
    if (message->type != OPMSG_SETUP)
        return;
    Tiles1Settings &s = Settings(settings);
    if (s.columns == 0)
        s.columns = 5;
    if (s.rows == 0)
        s.rows = 5;
}

// The background image and the scene: the tiles model, or 0 with the
// background image freed.
uint32_t LoadAndBuild(OpState *state, void *settings, uint32_t length, int kind, int width,
                      int height) {
    Tiles1Settings &s = Settings(settings);
    // Loaded before the scene, because BuildScene takes the background texture's size from it.
    State(state).background = txGetOpImage(s.imagePrefs, 1, 0);
    if (!State(state).background)
        return 0;
    if (BuildScene(state, s, length, kind, width, height) == -1) {
        FreeBackground(state);
        return 0;
    }
    return g_ctx.grid.model;
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    // Cleared before anything can fail, so that a Cleanup after a failed setup finds no leftover
    // pointer to free.
    State(state).background = nullptr;
    return SetUpTileRun(message, state, settings, LoadAndBuild);
}

int UpdateTextures(OpState *state) {
    const RenderContext &rc = Render();
    if (UpdateTileTextures(state->api, {{g_ctx.back, rc.b}, {g_ctx.front, rc.a}}) == -1)
        return -1;
    // The texture is filled from the image in the state at every update, so that image must
    // outlive the whole run.
    state->api.ks3dUpdateTexture(rc.instance, g_ctx.background, State(state).background);
    return 0;
}

// Points at the grid in module storage; each setup refills the same object, so this constant table
// holds for later runs too.
const TileMotion kMotion = {&g_ctx.grid, UpdateTextures, FlipTiles};

void CleanupState(OpState *state) {
    ReleaseSources();
    FreeBackground(state);
    EndRenderContext(state);
}

void Cleanup(const OpActionMsg *, OpState *state, void *) {
    CleanupState(state);
}

int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    Tiles1Settings &s = Settings(settings);
    if (s.columns == 0)
        s.columns = 5;
    if (s.rows == 0)
        s.rows = 5;
    return SetUpTilePreview(message, state, settings, LoadAndBuild);
}

// The grid requester: columns and rows, 1 to 10 each.
int GridRequester(Tiles1Settings &s) {
    ResStringSet *strings = nullptr;
    MsgQueue *queue = nullptr;
    if (OpenStringsAndQueue(&strings, &queue) == -1)
        return -1;
    HgMonitor *monitor = hgGetDefaultMonitor();
    // Refresh stays off while the window is built; each path from here must turn it on again, the
    // failed request included.
    hgDisableRefresh(monitor);
    const int gap = hgConvertWidth(2);
    const int margin = hgConvertWidth(8);
    const int row = hgGetFontHeightMonitor(monitor) + hgGetAddHeight() + 4;
    const int width = 12 * hgConvertGadgetWidth(32) + 11 * gap + 2 * margin;
    const int height = 2 * row + 2 * margin;
    HostRequest request{};
    request.width = uint16_t(width);
    request.height = uint16_t(height);
    request.queue = queue;
    request.flags = HREQ_FLAGS_SMALL;
    request.title = resGetString(strings, 107);
    if (hreqCreateRequest(&request) != 0) {
        VLMOPS_FAIL();
        msgQDelete(queue);
        hgEnableRefresh(monitor);
        resFreeStrings(strings);
        return -1;
    }
    hgDrawBoxNew(request.window, 0, 0, width - 1, height - 1, 4, 5, 0, 0);
    HgPanel *panel = hgCreatePanel(request.window, margin, margin, width - 2 * margin,
                                   height - 2 * margin, HG_PANEL_PLAIN, 0, 0);
    HgElement *columns = nullptr;
    HgElement *rows = nullptr;
    // A missing panel does not end the function: the window is already open, so the loop below
    // must still run until it is closed. Both slider pointers then stay null.
    if (!panel) {
        VLMOPS_FAIL();
    } else {
        const char16_t *columnsLabel = resGetString(strings, 101);
        const char16_t *rowsLabel = resGetString(strings, 102);
        int label = hgTextLength(columnsLabel);
        // The wider label sets the start of both sliders, so they line up whatever the language.
        if (hgTextLength(rowsLabel) > label)
            label = hgTextLength(rowsLabel);
        label += 2 * hgConvertWidth(4) + hgConvertWidth(2);
        const int sliderWidth = width - 2 * margin - label;
        // New settings hold 0, which the setup reads as 5: show what it means.
        const int32_t shownColumns = s.columns ? int32_t(s.columns) : 5;
        const int32_t shownRows = s.rows ? int32_t(s.rows) : 5;
        // The range starts at 1, so no 0 is chosen here: pressing OK on new settings stores the 5
        // that was shown.
        columns = hgAddSlider(panel, label, 0, sliderWidth, row - 4, 1, 10, shownColumns,
                              columnsLabel, u"%ld", HG_SLIDER_STYLE_A, nullptr);
        if (columns)
            hgChangeElement(panel, columns, HG_ATTR_ID, 104, 0);
        rows = hgAddSlider(panel, label, row, sliderWidth, row - 4, 1, 10, shownRows, rowsLabel,
                           u"%ld", HG_SLIDER_STYLE_A, nullptr);
        if (rows)
            hgChangeElement(panel, rows, HG_ATTR_ID, 118, 0);
    }
    hgEnableRefresh(monitor);
    for (;;) {
        HgMessage message{};
        const int got = hgMsgQReceive(&message, -1);
        if (got == 0) {
            hreqDeleteRequest(&request); // no requester is open any more
            break;
        }
        if (got != HGMSG_SIZE)
            continue;
        // Only the OK gadget writes to the record; the close messages below leave it as it was.
        if (message.msgClass == HGMSG_GADGETUP &&
            message.element == reinterpret_cast<uintptr_t>(request.okGadget)) {
            int32_t value = 0;
            // A slider that could not be made or read keeps its old setting, and the other is
            // still stored.
            if (columns && hgGetElementInfo(panel, columns, HG_ATTR_VALUE_INFO, &value) == 0)
                s.columns = uint32_t(value);
            if (rows && hgGetElementInfo(panel, rows, HG_ATTR_VALUE_INFO, &value) == 0)
                s.rows = uint32_t(value);
            hreqDeleteRequest(&request);
            break;
        }
        if (message.msgClass == HGMSG_CLOSEWINDOW || message.msgClass == HGMSG_CLOSE) {
            hreqDeleteRequest(&request);
            break;
        }
    }
    // The request was given this queue, so every way out of the loop deletes the request before
    // the queue goes.
    msgQDelete(queue);
    resFreeStrings(strings);
    return 0;
}

int Gadget(const OpActionMsg *message, OpState *, void *settings) {
    switch (message->gadget) {
    case 0:
        // The result is dropped, so the host gets 0 even if the requester could not open; the
        // image requester's result is passed on.
        GridRequester(Settings(settings));
        return 0;
    case 1:
        return RunImageRequester(Settings(settings).imagePrefs);
    default:
        return 0;
    }
}

// The direction is no part of the record: its entry names gadget 2 of the list in kEffect, while
// the tile counts are found by offset.
const SettingsSchemaField kSchema[] = {
    {"columns", "tiles per row (0: 5)", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(Tiles1Settings, columns), 4, 1, -1, 0, 10, 5, nullptr, nullptr},
    {"rows", "rows of tiles (0: 5)", SCHEMA_UINT, SCHEMA_SETTINGS, offsetof(Tiles1Settings, rows),
     4, 1, -1, 0, 10, 5, nullptr, nullptr},
    {"direction", "turning direction", SCHEMA_CHOICE, SCHEMA_GADGET, 0, 4, 1, 2, 0, 3, 0,
     kTileDirectionNames, nullptr},
    VLMOPS_LIGHT_SCHEMA(Tiles1Settings, "tile grid"),
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

} // namespace

// Gadget and kSchema count on this gadget order: 0 grid, 1 image, 2 direction. CleanupState serves
// the preview directly, and Cleanup only adapts it to the run's signature.
const EffectDef kEffect = TileEffect({
    .source = "src\\vlmtiles1",
    .id = "$Id: vlmtiles1.cpp,v 1.1 2026/12/31 05:00:00 vlm3d Exp $",
    .gadgets = {&g_gridButton, &g_imageButton, &g_direction, &g_settingsButton},
    .settingsSize = sizeof(Tiles1Settings),
    .lightGroupOffset = offsetof(Tiles1Settings, lights),
    .schema = kSchema,
    .defaults = Defaults,
    .setup = Setup,
    .motion = &kMotion,
    .gadget = Gadget,
    .previewSetup = PreviewSetup,
    .previewCleanup = CleanupState,
    .stateSize = sizeof(Tiles1State),
    .cleanup = Cleanup,
});

} // namespace vlmops
