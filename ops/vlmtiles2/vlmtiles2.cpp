// Tiles effect 2: one tile after the other, in an order drawn once and kept
// in the settings, the tiles of the outgoing picture tumble away from the
// grid, revealing the incoming picture on the background plane.
#include <vlmops/tiles.h>
#include <vlmops/videoblock.h>

#include <vlmhost/hostopcommon.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <random>

namespace vlmops {

namespace {

const char kId[] = "$Id: vlmtiles2.cpp,v 1.1 2026/12/31 06:00:00 vlm3d Exp $";

struct TileFlight {
    float spinX, spinY, spinZ; /* degrees per position; spinY is never drawn */
    float restZ;               /* the tile's z in the model while it rests */
    uint32_t start;            /* the last position at which it rests */
};
static_assert(sizeof(TileFlight) == 20);
static_assert(offsetof(TileFlight, spinX) == 0);
static_assert(offsetof(TileFlight, spinY) == 4);
static_assert(offsetof(TileFlight, spinZ) == 8);
static_assert(offsetof(TileFlight, restZ) == 12);
static_assert(offsetof(TileFlight, start) == 16);

constexpr uint32_t kFlights = 100;

struct Tiles2Settings {
    int32_t tableValid; /* 1: the table was made for the length, grid and flight below */
    uint32_t tableLength;
    uint32_t tableColumns;
    uint32_t tableRows;
    int32_t tableFlight;
    TileFlight flights[kFlights]; /* in tile order; the first columns x rows are used */
    LightGroup lights;
};
static_assert(sizeof(Tiles2Settings) == 2068);
static_assert(offsetof(Tiles2Settings, tableValid) == 0);
static_assert(offsetof(Tiles2Settings, tableLength) == 4);
static_assert(offsetof(Tiles2Settings, tableColumns) == 8);
static_assert(offsetof(Tiles2Settings, tableRows) == 12);
static_assert(offsetof(Tiles2Settings, tableFlight) == 16);
static_assert(offsetof(Tiles2Settings, flights) == 20);
static_assert(offsetof(Tiles2Settings, lights) == 2020);

const uint32_t kFlightEntries[] = {155, 154, 0};

GadgetDescriptor g_columns = TileGridGadget(151);
GadgetDescriptor g_rows = TileGridGadget(152);
GadgetDescriptor g_flight = {
    .choice = {GADGET_CHOICE, 153, GADGET_ENTRIES_STRINGS, kFlightEntries, 0}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 105, 3}};

const char *const kFlightNames[] = {"away", "towards", nullptr};

const SettingsSchemaField kSchema[] = {
    VLMOPS_TILE_GRID_SCHEMA,
    {"flight", "flight direction: away from the viewer or towards it", SCHEMA_CHOICE, SCHEMA_GADGET,
     0, 4, 1, 2, 0, 1, 0, kFlightNames, nullptr},
    VLMOPS_LIGHT_SCHEMA(Tiles2Settings, "tile grid"),
    // The flight table, kept so that a saved record renders the same way.
    {"tableValid",
     "1: the flight table is made for tableLength, tableColumns, tableRows and "
     "tableFlight",
     SCHEMA_INT, SCHEMA_SETTINGS, offsetof(Tiles2Settings, tableValid), 4, 1, -1, -2147483648.0,
     2147483647.0, 0, nullptr, nullptr},
    {"tableLength", "effect length the table is made for", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(Tiles2Settings, tableLength), 4, 1, -1, 0, 4294967295.0, 0, nullptr, nullptr},
    {"tableColumns", "columns the table is made for", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(Tiles2Settings, tableColumns), 4, 1, -1, 0, 4294967295.0, 0, nullptr, nullptr},
    {"tableRows", "rows the table is made for", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(Tiles2Settings, tableRows), 4, 1, -1, 0, 4294967295.0, 0, nullptr, nullptr},
    {"tableFlight", "flight direction the table is made for", SCHEMA_INT, SCHEMA_SETTINGS,
     offsetof(Tiles2Settings, tableFlight), 4, 1, -1, -2147483648.0, 2147483647.0, 0, nullptr,
     nullptr},
    {"flights",
     "per tile: spinX, spinY, spinZ (degrees per position), restZ (depth while it rests), "
     "start (the last position at which it rests)",
     SCHEMA_UINT, SCHEMA_SETTINGS, offsetof(Tiles2Settings, flights), 4,
     sizeof(Tiles2Settings::flights) / 4, -1, 0, 4294967295.0, 0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

// Render context of this effect (module storage).
struct Tiles2Context {
    int background, tile; /* texture ids */
    TileGrid grid;
    int flight;  /* 0: away from the viewer, otherwise towards it */
    float speed; /* flight distance per position */
} g_ctx;

Tiles2Settings &Settings(void *settings) {
    return *static_cast<Tiles2Settings *>(settings);
}

// The seed of a table: the host's KVSEED when it gives one (a number from 0
// to 4294967295, so that a table can be drawn the same way again),
// otherwise the clock.
uint32_t TableSeed() {
    const char *text = std::getenv("KVSEED");
    if (text && *text) {
        char *end = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(text, &end, 10);
        if (*end == 0 && errno == 0 && v <= 0xFFFFFFFFull && text[0] != '-')
            return uint32_t(v);
    }
    return uint32_t(std::time(nullptr));
}

// The table's generator: 0 to 32767, seeded when a table is drawn. The
// stored table, not the generator, makes renders repeatable.
class Draw {
  public:
    Draw() : engine_(TableSeed()) {}
    uint32_t next() { return engine_() & 0x7FFFu; }
    float spin() { return float(double(next()) / 32768.0 * 20.0 - 10.0); }
    uint32_t index(uint32_t n) { return uint32_t(double(next()) / 32768.0 * double(n)); }

  private:
    std::mt19937 engine_;
};

void DrawTable(const Ks3dApi &api, Tiles2Settings &s, uint32_t length) {
    // The grid is held to 10 x 10 by the gadgets; the table never grows past it.
    const uint32_t n = std::min<uint32_t>(g_ctx.grid.count(), kFlights);
    s.tableValid = 1;
    s.tableLength = length;
    s.tableColumns = g_ctx.grid.columns;
    s.tableRows = g_ctx.grid.rows;
    s.tableFlight = g_ctx.flight;
    // Every tile rests at least half the effect; the starts share the rest.
    const uint32_t half = length / 2;
    const uint32_t gap = n == 1 ? 0 : (length - half) / n;
    Draw draw;
    for (uint32_t i = 1; i <= n; ++i) {
        TileFlight &f = s.flights[i - 1];
        f.spinX = draw.spin();
        f.spinZ = draw.spin();
        float position[3] = {0.0f, 0.0f, 0.0f};
        api.ks3dGet3DSubModelPos(Render().instance, g_ctx.grid.model, int(i), position);
        f.restZ = position[2];
        f.start = (i - 1) * gap;
    }
    for (int swap = 0; swap < 100; ++swap) {
        const uint32_t a = draw.index(n);
        const uint32_t b = draw.index(n);
        if (a <= n - 1 && b <= n - 1) {
            const uint32_t start = s.flights[a].start;
            s.flights[a].start = s.flights[b].start;
            s.flights[b].start = start;
        }
    }
}

// Builds the scene of a render context whose instance exists: background,
// tiles, their place and the flight speed. The tiles model, or 0 (logged).
uint32_t BuildScene(OpState *state, void *settings, uint32_t length, int kind, int width,
                    int height) {
    Tiles2Settings &s = Settings(settings);
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    g_ctx.flight = g_flight.choice.value;
    // The incoming picture on the background plane, where the tiles fly to.
    g_ctx.background = AddBackgroundTexture(api, kind, width, height, -10.0f);
    if (g_ctx.background == 0)
        return 0;
    // Both faces of every tile show the outgoing picture.
    g_ctx.tile = AddPictureTexture(api, kind, width, height, 0);
    const int tile = g_ctx.tile;
    if (tile == 0 ||
        AddGadgetTileGrid(api, g_ctx.grid, g_columns, g_rows, {tile, tile, tile, tile}) == 0)
        return 0;
    // The grid stands in front of the background and flies the distance
    // between: away from the viewer, or from far off towards it.
    float position[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DModelPos(instance, g_ctx.grid.model, position);
    const bool away = g_ctx.flight == 0;
    api.ks3dSet3DModelPos(instance, g_ctx.grid.model, position[0], position[1],
                          away ? -2.0f : -9.0f);
    api.ks3dScale3DModelToFullView(instance, g_ctx.grid.model);
    const float distance = away ? 8.0f : 9.0f;
    g_ctx.speed = PerPosition(distance, g_ctx.grid.count() == 1 ? length : length / 2);
    // A table made for another length, grid or flight is drawn anew.
    if (s.tableValid == 1 && (s.tableLength != length || s.tableColumns != g_ctx.grid.columns ||
                              s.tableRows != g_ctx.grid.rows || s.tableFlight != g_ctx.flight))
        s.tableValid = 0;
    return g_ctx.grid.model;
}

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    if (SetUpTileRun(message, state, settings, BuildScene) == -1)
        return -1;
    // Only a table made for this run is used as it is; any other value of
    // the flag (a damaged record) counts as no table.
    Tiles2Settings &s = Settings(settings);
    if (s.tableValid != 1)
        DrawTable(state->api, s, message->length);
    return 0;
}

int UpdateTextures(OpState *state) {
    const RenderContext &rc = Render();
    return UpdateTileTextures(state->api, {{g_ctx.tile, rc.a}, {g_ctx.background, rc.b}});
}

// Every tile rests until its start, then flies and tumbles at its speeds.
void Fly(OpState *state, void *settings, uint32_t t, uint32_t) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    const Tiles2Settings &s = Settings(settings);
    const uint32_t model = g_ctx.grid.model;
    uint32_t count = g_ctx.grid.count();
    if (count > kFlights)
        count = kFlights; // never past the table, whatever the grid
    for (uint32_t i = 1; i <= count; ++i) {
        const TileFlight &f = s.flights[i - 1];
        float position[3] = {0.0f, 0.0f, 0.0f};
        api.ks3dGet3DSubModelPos(instance, model, int(i), position);
        if (t > f.start) {
            const float moved = float(t - f.start);
            const float z =
                g_ctx.flight == 0 ? f.restZ - moved * g_ctx.speed : f.restZ + moved * g_ctx.speed;
            api.ks3dSet3DSubModelPos(instance, model, int(i), position[0], position[1], z);
            api.ks3dSet3DSubModelRot(instance, model, int(i), moved * f.spinX, moved * f.spinY,
                                     moved * f.spinZ);
        } else {
            api.ks3dSet3DSubModelPos(instance, model, int(i), position[0], position[1], f.restZ);
            api.ks3dSet3DSubModelRot(instance, model, int(i), 0.0f, 0.0f, 0.0f);
        }
    }
}

const TileMotion kMotion = {&g_ctx.grid, UpdateTextures, Fly};

// The preview shows the stored table as it is and leaves it to be drawn
// anew at the next setup.
int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    if (SetUpTilePreview(message, state, settings, BuildScene) == -1)
        return -1;
    Settings(settings).tableValid = 0;
    return 0;
}

} // namespace

const EffectDef kEffect = TileEffectOf<Tiles2Settings>(
    "src\\vlmtiles2", kId, {&g_columns, &g_rows, &g_flight, &g_settingsButton}, kSchema, Setup,
    PreviewSetup, &kMotion);

} // namespace vlmops
