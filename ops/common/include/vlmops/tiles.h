/* What the three tile effects share: the checkerboard sets, turning a tile,
   the tile grid and its textures, opening a render context at field or
   preview size, and the per-position render and preview paths. */
#ifndef VLMOPS_TILES_H
#define VLMOPS_TILES_H

#include <array>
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

/* A number gadget for columns or rows: 1 to 10, initially 5. */
constexpr GadgetDescriptor TileGridGadget(uint16_t label) {
    return GadgetDescriptor{.number = {GADGET_NUMBER, label, {0, 157, 0}, 1, 10, 5}};
}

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
/* ks3dAddTexture: the texture id, or 0 (logged). */
int AddPictureTexture(const Ks3dApi &api, int kind, int width, int height, unsigned flags);
/* A texture of its own (kind, width x height, no flags) for the background
   plane at z. The texture id, or 0 (logged). */
int AddBackgroundTexture(const Ks3dApi &api, int kind, int width, int height, float z);
/* A grid of the size two number gadgets give (GridFromGadgets), the back
   faces not mirrored (flip type 3), with its textures as SetTileTextures
   gives them (first1, first2, second1, second2). The model id, or 0
   (logged). */
uint32_t AddGadgetTileGrid(const Ks3dApi &api, TileGrid &grid, const GadgetDescriptor &columns,
                           const GadgetDescriptor &rows, const std::array<int, 4> &textures);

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
/* The preview's: storyboard transition, bind, ks3dInit at the preview size
   with aspect 1000 (MakeRenderInstance), forget held sources. */
int OpenTilePreview(const OpActionMsg *message, OpState *state, const LightGroup &lights);

/* Texture updates in order; the first that fails is logged and gives -1. */
int UpdateTileTextures(const Ks3dApi &api, std::initializer_list<std::pair<int, OpImage *>> list);

/* An effect's scene in a render context just opened: texture kind 1 for a
   run, 2 for the preview, pictures of width x height. The model the light
   group lights, or 0 (logged, with what it made beyond the instance freed). */
using TileSceneFn = uint32_t (*)(OpState *state, void *settings, uint32_t length, int kind,
                                 int width, int height);
/* A run's render context: opened at field size, the scene, the light
   group. 0 or -1 (the context ended). */
int SetUpTileRun(const OpActionMsg *message, OpState *state, void *settings, TileSceneFn build);
/* The preview's: opened at preview size, the scene at field size, the
   preview lights. 0 or -1. */
int SetUpTilePreview(const OpActionMsg *message, OpState *state, void *settings, TileSceneFn build);

/* What an effect does at one position: its texture updates (0 or -1,
   logged) and the motion of its grid at position t of length L. */
struct TileMotion {
    const TileGrid *grid;
    int (*update)(OpState *state);
    void (*move)(OpState *state, void *settings, uint32_t t, uint32_t length);
};
/* The render message: the transition render path around the motion, with
   the light fade on the grid; result of opPutField, or -1. */
int RenderTilePosition(const OpActionMsg *message, OpState *state, void *settings);
/* The preview frame at field position f: 0 or -1. */
int RenderTilePreview(uint32_t field, OpState *state, void *settings, uint32_t length);
/* Frees held sources and ends the instance. */
void EndTileRun(const OpActionMsg *message, OpState *state, void *settings);

/* The description of a tile effect: a transition with four gadgets whose
   last is the settings button, whose render message and preview frame move
   `motion` (one tile effect per plug-in module). */
struct TileEffectParts {
    const char *source = nullptr, *id = nullptr;
    GadgetDescriptor *gadgets[4] = {};
    uint32_t settingsSize = 0;
    std::size_t lightGroupOffset = 0;
    const SettingsSchemaField *schema = nullptr;
    void (*defaults)(const OpActionMsg *, OpState *, void *) = nullptr;
    int (*setup)(const OpActionMsg *, OpState *, void *) = nullptr;
    const TileMotion *motion = nullptr;
    int (*gadget)(const OpActionMsg *, OpState *, void *) = nullptr;
    int (*previewSetup)(const OpActionMsg *, OpState *, void *) = nullptr;
    void (*previewCleanup)(OpState *) = nullptr;                       /* null: EndRenderContext */
    uint32_t stateSize = 0;                                            /* 0: the common OpState */
    void (*cleanup)(const OpActionMsg *, OpState *, void *) = nullptr; /* null: EndTileRun */
};
EffectDef TileEffect(const TileEffectParts &p);
/* The same for settings that hold the light group in `lights`, with the
   common state and cleanups and no effect gadgets or defaults. */
template <typename Settings>
EffectDef TileEffectOf(const char *source, const char *id,
                       std::array<GadgetDescriptor *, 4> gadgets, const SettingsSchemaField *schema,
                       int (*setup)(const OpActionMsg *, OpState *, void *),
                       int (*previewSetup)(const OpActionMsg *, OpState *, void *),
                       const TileMotion *motion) {
    TileEffectParts p;
    p.source = source;
    p.id = id;
    for (int i = 0; i < 4; ++i)
        p.gadgets[i] = gadgets[std::size_t(i)];
    p.settingsSize = sizeof(Settings);
    p.lightGroupOffset = offsetof(Settings, lights);
    p.schema = schema;
    p.setup = setup;
    p.motion = motion;
    p.previewSetup = previewSetup;
    return TileEffect(p);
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
