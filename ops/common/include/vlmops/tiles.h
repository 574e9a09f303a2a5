/* What the three tile effects share: the checkerboard sets, turning a tile,
   the tile grid and its textures, opening a render context at field or
   preview size, and the per-position render and preview paths. */
#ifndef VLMOPS_TILES_H
#define VLMOPS_TILES_H

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include <vlmops/opcommon.h>

namespace vlmops {

/* Host images of the direction choice (left, right, up, down) and the names
   a settings schema gives its values. */
inline constexpr uint32_t kTileDirectionImages[] = {7, 3, 1, 5, 0};
inline const char *const kTileDirectionNames[] = {"left", "right", "up", "down", nullptr};

/* The checkerboard sets as the running-candidate walk makes them: set P
   (row + column even, the top left tile in it) when first is true,
   otherwise set Q. Tile numbers count from 1, row by row from the top left. */
std::vector<uint32_t> CheckerboardSet(uint32_t columns, uint32_t rows, bool first);

/* The tiles model of a render context. */
struct TileGrid {
    uint32_t model = 0;
    uint32_t columns = 0, rows = 0;
    std::vector<uint8_t> inFirst; /* per tile (index n-1): 1 in set P, 0 in set Q */
    uint32_t count() const { return columns * rows; }
};

/* Columns and rows from two number gadgets, held to the gadgets' own range
   (the host keeps whatever value it was given there). */
void GridFromGadgets(const GadgetDescriptor &columns, const GadgetDescriptor &rows,
                     uint32_t *outColumns, uint32_t *outRows);

/* Builds the tiles model (ks3dAdd3DModelVideoRectangleTiles) and the
   checkerboard membership. The model id, or 0 (logged). */
uint32_t AddTileGrid(const Ks3dApi &api, TileGrid &grid, uint32_t columns, uint32_t rows,
                     int flipType);
/* Groups 1 and 2 of the tiles of set P get first1 and first2, those of Q
   second1 and second2. */
void SetTileTextures(const Ks3dApi &api, const TileGrid &grid, int first1, int first2, int second1,
                     int second2);
/* The background plane in mode 2 with `texture`, at z. 0 or -1 (logged). */
int SetTileBackground(const Ks3dApi &api, int texture, float z);

/* Directions 0 and 1 turn about y, the others about x; 0 and 2 through
   negative angles. */
inline bool TurnsAboutY(int direction) {
    return direction == 0 || direction == 1;
}
inline float FullTurn(int direction, float magnitude) {
    return direction == 0 || direction == 2 ? -magnitude : magnitude;
}
/* Sets the turn component of a tile's rotation; the others keep theirs. */
void TurnTile(const Ks3dApi &api, uint32_t model, uint32_t tile, int direction, float angle);
/* Sets a tile's x and y rotation to 0. */
void UnturnTile(const Ks3dApi &api, uint32_t model, uint32_t tile);

/* One position of a two-half checkerboard turn. In the first half the tiles
   of P turn to `first` and those of Q lie flat; from `half` on the tiles of
   P stand at `done` and those of Q turn to `second`, and at the last
   position they too stand at `done`. A single tile turns to `first`. */
struct CheckerboardTurn {
    uint32_t half;
    float first, second, done;
};
void TurnCheckerboard(const Ks3dApi &api, const TileGrid &grid, int direction, uint32_t t,
                      uint32_t length, const CheckerboardTurn &turn);

/* a / b in single precision, 0 when b is 0 (an effect too short to move). */
inline float PerPosition(float a, uint32_t b) {
    return b != 0 ? a / float(b) : 0.0f;
}

/* Opens a render context at the size of one field: bind, forget held
   sources, default image, ks3dInit (aspect 2000 with flag bit 0, otherwise
   twice the field's; shadows from the light mode). 0 with the field size,
   or -1 (logged, nothing left made). */
int OpenTileRun(const OpActionMsg *message, OpState *state, const LightGroup &lights, int *width,
                int *height);
/* The preview's: storyboard transition, default image, preview size, bind,
   ks3dInit at the preview size with aspect 1000, forget held sources. */
int OpenTilePreview(const OpActionMsg *message, OpState *state, const LightGroup &lights);

/* Texture updates in order; the first that fails is logged and gives -1. */
int UpdateTileTextures(const Ks3dApi &api, std::initializer_list<std::pair<int, OpImage *>> list);

/* What an effect does at one position: its texture updates (0 or -1,
   logged) and its tile motion at position t of length L. */
struct TileMotion {
    int (*update)(OpState *state);
    void (*move)(OpState *state, void *settings, uint32_t t, uint32_t length);
};
/* The transition render path around the motion, with the light fade on the
   grid: result of opPutField, or -1. */
int RenderTilePosition(const OpActionMsg *message, OpState *state, void *settings,
                       const TileGrid &grid, const TileMotion &motion);
/* The preview frame at field position f: 0 or -1. */
int RenderTilePreview(uint32_t field, OpState *state, void *settings, uint32_t length,
                      const TileMotion &motion);

/* The description of a tile effect: a transition with four gadgets whose
   last is the settings button, the common state, no further entry points. */
struct TileEffectParts {
    const char *source = nullptr, *id = nullptr;
    GadgetDescriptor *gadgets[4] = {};
    uint32_t settingsSize = 0;
    std::size_t lightGroupOffset = 0;
    const SettingsSchemaField *schema = nullptr;
    void (*defaults)(const OpActionMsg *, OpState *, void *) = nullptr;
    int (*setup)(const OpActionMsg *, OpState *, void *) = nullptr;
    int (*render)(const OpActionMsg *, OpState *, void *) = nullptr;
    int (*gadget)(const OpActionMsg *, OpState *, void *) = nullptr;
    PreviewHooks preview = {};
    uint32_t stateSize = 0;                                            /* 0: the common OpState */
    void (*cleanup)(const OpActionMsg *, OpState *, void *) = nullptr; /* null: EndTileRun */
};
/* Frees held sources and ends the instance. */
void EndTileRun(const OpActionMsg *message, OpState *state, void *settings);
inline EffectDef TileEffect(const TileEffectParts &p) {
    EffectDef d{};
    d.source = p.source;
    d.id = p.id;
    d.longEffect = 0;
    d.gadgetCount = 4;
    for (int i = 0; i < 4; ++i)
        d.gadgets[i] = p.gadgets[i];
    d.settingsSize = p.settingsSize;
    d.stateSize = p.stateSize ? p.stateSize : uint32_t(sizeof(OpState));
    d.lightGroupOffset = p.lightGroupOffset;
    d.settingsGadget = 3;
    d.noticeString = 400;
    d.defaultLightPosition[0] = 2.0f;
    d.furtherNames = nullptr;
    d.schema = p.schema;
    d.defaults = p.defaults;
    d.setup = p.setup;
    d.render = p.render;
    d.cleanup = p.cleanup ? p.cleanup : EndTileRun;
    d.gadget = p.gadget;
    d.preview = p.preview;
    return d;
}

} // namespace vlmops

/* The schema rows of the columns and rows number gadgets 0 and 1. */
#define VLMOPS_TILE_GRID_SCHEMA                                                                    \
    {                                                                                              \
        "columns", "tiles per row", SCHEMA_INT, SCHEMA_GADGET, 0, 4, 1, 0, 1, 10,                  \
        5,         nullptr,         nullptr},                                                      \
    {                                                                                              \
        "rows", "rows of tiles", SCHEMA_INT, SCHEMA_GADGET, 0, 4, 1, 1, 1, 10, 5, nullptr, nullptr \
    }

#endif
