// Tiles effect 3: the tiles of the outgoing picture turn edge-on and fade,
// one checkerboard set in each half, until only the incoming picture on the
// background plane is left.
#include <vlmops/tiles.h>
#include <vlmops/videoblock.h>

namespace vlmops {

namespace {

const char kId[] = "$Id: vlmtiles3.cpp,v 1.1 2026/12/31 06:00:00 vlm3d Exp $";

struct Tiles3Settings {
    uint32_t unused; /* 0 */
    LightGroup lights;
};
static_assert(sizeof(Tiles3Settings) == 52);
static_assert(offsetof(Tiles3Settings, unused) == 0);
static_assert(offsetof(Tiles3Settings, lights) == 4);

GadgetDescriptor g_columns = TileGridGadget(201);
GadgetDescriptor g_rows = TileGridGadget(202);
GadgetDescriptor g_direction = {
    .choice = {GADGET_CHOICE, 203, GADGET_ENTRIES_IMAGES, kTileDirectionImages, 0}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 204, 3}};

const SettingsSchemaField kSchema[] = {
    VLMOPS_TILE_GRID_SCHEMA,
    {"direction", "turning direction", SCHEMA_CHOICE, SCHEMA_GADGET, 0, 4, 1, 2, 0, 3, 0,
     kTileDirectionNames, nullptr},
    VLMOPS_LIGHT_SCHEMA(Tiles3Settings, "tile grid"),
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

// Texture flag: the whole texture takes its global alpha.
constexpr unsigned kWholeAlpha = 4;

// Render context of this effect (module storage).
struct Tiles3Context {
    int background, first, second; /* texture ids: background, sets P and Q */
    TileGrid grid;
    int direction;
    uint32_t half, rest; /* positions of the two halves */
    float step1, step2;  /* degrees per position in each half */
    float fade1, fade2;  /* alpha per position in each half */
} g_ctx;

// A texture of the outgoing picture for one checkerboard set, opaque.
int AddFadingTexture(const Ks3dApi &api, int kind, int width, int height) {
    const int id = AddPictureTexture(api, kind, width, height, kWholeAlpha);
    if (id != 0)
        api.ks3dSetTextureGlobalAlpha(Render().instance, id, 1.0f);
    return id;
}

// Builds the scene of a render context whose instance exists. The tiles
// model, or 0 (logged).
uint32_t BuildScene(OpState *state, void *, uint32_t length, int kind, int width, int height) {
    const Ks3dApi &api = state->api;
    g_ctx.direction = g_direction.choice.value;
    g_ctx.background = AddBackgroundTexture(api, kind, width, height, -2.5f);
    if (g_ctx.background == 0)
        return 0;
    g_ctx.first = AddFadingTexture(api, kind, width, height);
    g_ctx.second = g_ctx.first ? AddFadingTexture(api, kind, width, height) : 0;
    // Both faces of a tile show its set's texture; a single tile is in set P.
    const int p = g_ctx.first, q = g_ctx.second;
    if (q == 0 || AddGadgetTileGrid(api, g_ctx.grid, g_columns, g_rows, {p, p, q, q}) == 0)
        return 0;
    api.ks3dSet3DModelToFullView(Render().instance, g_ctx.grid.model);
    const float full = FullTurn(g_ctx.direction, 90.0f);
    g_ctx.half = g_ctx.grid.count() == 1 ? length : length / 2;
    g_ctx.rest = length - g_ctx.half;
    g_ctx.step1 = PerPosition(full, g_ctx.half);
    g_ctx.step2 = PerPosition(full, g_ctx.rest);
    g_ctx.fade1 = PerPosition(1.0f, g_ctx.half);
    g_ctx.fade2 = PerPosition(1.0f, g_ctx.rest);
    return g_ctx.grid.model;
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    return SetUpTileRun(message, state, settings, BuildScene);
}

int UpdateTextures(OpState *state) {
    const RenderContext &rc = Render();
    return UpdateTileTextures(
        state->api, {{g_ctx.background, rc.b}, {g_ctx.first, rc.a}, {g_ctx.second, rc.a}});
}

// Turns and alphas at position t: set P turns and fades in the first half,
// set Q in the second; at the last position neither is seen.
void TurnAndFade(OpState *state, void *, uint32_t t, uint32_t length) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const uint32_t half = g_ctx.half;
    const bool single = g_ctx.grid.count() == 1;
    if (single || t < half) {
        api.ks3dSetTextureGlobalAlpha(instance, g_ctx.first, 1.0f - float(t) * g_ctx.fade1);
        if (!single)
            api.ks3dSetTextureGlobalAlpha(instance, g_ctx.second, 1.0f);
    } else {
        api.ks3dSetTextureGlobalAlpha(instance, g_ctx.first, 0.0f);
        const float alpha = t == length - 1 ? 0.0f : 1.0f - float(t - half) * g_ctx.fade2;
        api.ks3dSetTextureGlobalAlpha(instance, g_ctx.second, alpha);
    }
    const CheckerboardTurn turn = {half, float(t) * g_ctx.step1, float(t - half) * g_ctx.step2,
                                   90.0f};
    TurnCheckerboard(api, g_ctx.grid, g_ctx.direction, t, length, turn);
}

const TileMotion kMotion = {&g_ctx.grid, UpdateTextures, TurnAndFade};

int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    return SetUpTilePreview(message, state, settings, BuildScene);
}

} // namespace

const EffectDef kEffect = TileEffectOf<Tiles3Settings>(
    "src\\vlmtiles3", kId, {&g_columns, &g_rows, &g_direction, &g_settingsButton}, kSchema, Setup,
    PreviewSetup, &kMotion);

} // namespace vlmops
