// The tile effects' shared part: checkerboard sets, turning tiles, the tile
// grid, render contexts and the per-position paths.
#include <vlmops/effectrender.h>
#include <vlmops/tiles.h>

#include <vlmhost/hostgfx.h>
#include <vlmhost/hostopcommon.h>

namespace vlmops {

// Returns the numbers of one colour of a checkerboard, counted from 1 row by row; first picks the
// colour that holds tile 1. With 4 columns and 2 rows the result is 1, 3, 6, 8 for true and 2, 4,
// 5, 7 for false. Zero columns or rows give an empty set.
std::vector<uint32_t> CheckerboardSet(uint32_t columns, uint32_t rows, bool first) {
    std::vector<uint32_t> set;
    uint32_t candidate = first ? 1 : 2;
    const bool evenColumns = columns % 2 == 0;
    for (uint32_t row = 0; row < rows; ++row) {
        for (uint32_t column = 0; column < columns; ++column) {
            const uint32_t n = row * columns + column + 1;
            if (n == candidate) {
                set.push_back(n);
                candidate += 2;
            }
        }
        // With an odd column count, steps of two already change colour from row to row: 3 columns
        // give 1, 3, 5, 7, 9. An even count would repeat the same columns, so the candidate shifts
        // by one at each row end. With 4 columns and first true it goes from 5 to 6 after row 0
        // and from 10 back to 9 after row 1.
        if (evenColumns) {
            const bool evenRow = row % 2 == 0;
            if (evenRow == first)
                candidate += 1;
            else
                candidate -= 1;
        }
    }
    return set;
}

// Each count is held in its gadget's range but never below 1, so the grid has at least one tile.
// Minimum 0 and value 0 give 1; a maximum below the raised minimum gives way to it.
void GridFromGadgets(const GadgetDescriptor &columns, const GadgetDescriptor &rows,
                     uint32_t *outColumns, uint32_t *outRows) {
    auto held = [](const GadgetNumber &g) {
        const int32_t low = g.minimum > 1 ? g.minimum : 1;
        const int32_t high = g.maximum > low ? g.maximum : low;
        return uint32_t(g.value < low ? low : g.value > high ? high : g.value);
    };
    *outColumns = held(columns.number);
    *outRows = held(rows.number);
}

// Records each tile's colour in inFirst, so that later calls can look it up instead of building
// the set again. Returns the model number or 0; after 0 inFirst has not been refilled for the new
// size.
uint32_t AddTileGrid(const Ks3dApi &api, TileGrid &grid, uint32_t columns, uint32_t rows,
                     int flipType) {
    grid.columns = columns;
    grid.rows = rows;
    grid.model = api.ks3dAdd3DModelVideoRectangleTiles(Render().instance, columns, rows, flipType);
    if (grid.model == 0) {
        VLMOPS_FAIL();
        return 0;
    }
    grid.inFirst.assign(grid.count(), 0);
    // Tile numbers start at 1 and the vector at 0, hence n - 1 here and wherever inFirst is read.
    for (uint32_t n : CheckerboardSet(columns, rows, true))
        grid.inFirst[n - 1] = 1;
    return grid.model;
}

// Needs a grid filled by AddTileGrid, since it reads both the model number and inFirst.
void SetTileTextures(const Ks3dApi &api, const TileGrid &grid, int first1, int first2, int second1,
                     int second2) {
    Ks3dInstance *instance = Render().instance;
    for (uint32_t n = 1; n <= grid.count(); ++n) {
        const bool p = grid.inFirst[n - 1] != 0;
        api.ks3dSet3DModelTexture(instance, grid.model, int(n), p ? first1 : second1, 1);
        api.ks3dSet3DModelTexture(instance, grid.model, int(n), p ? first2 : second2, 2);
    }
}

int SetTileBackground(const Ks3dApi &api, int texture, float z) {
    Ks3dInstance *instance = Render().instance;
    if (api.ks3dSetBackground(instance, 2, hgRGB2YUV(255), texture) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    api.ks3dSetBackgroundZPos(instance, z);
    return 0;
}

int AddPictureTexture(const Ks3dApi &api, int kind, int width, int height, unsigned flags) {
    const int texture = api.ks3dAddTexture(Render().instance, width, height, kind, flags);
    if (texture == 0)
        VLMOPS_FAIL();
    return texture;
}

// Failure is 0, also when the texture was added but could not become the background: the -1 of
// SetTileBackground is turned into 0 here.
int AddBackgroundTexture(const Ks3dApi &api, int kind, int width, int height, float z) {
    const int texture = AddPictureTexture(api, kind, width, height, 0);
    if (texture == 0)
        return 0;
    return SetTileBackground(api, texture, z) == 0 ? texture : 0;
}

// The textures are ordered as two for the first colour, then two for the second.
uint32_t AddGadgetTileGrid(const Ks3dApi &api, TileGrid &grid, const GadgetDescriptor &columns,
                           const GadgetDescriptor &rows, const std::array<int, 4> &textures) {
    uint32_t c = 0, r = 0;
    GridFromGadgets(columns, rows, &c, &r);
    if (AddTileGrid(api, grid, c, r, 3) == 0)
        return 0;
    SetTileTextures(api, grid, textures[0], textures[1], textures[2], textures[3]);
    return grid.model;
}

// The set call takes all three angles, so the current ones are read first: only the axis chosen by
// direction changes and the other two are written back.
void TurnTile(const Ks3dApi &api, uint32_t model, uint32_t tile, int direction, float angle) {
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DSubModelRot(Render().instance, model, int(tile), rotation);
    if (TurnsAboutY(direction))
        rotation[1] = angle;
    else
        rotation[0] = angle;
    api.ks3dSet3DSubModelRot(Render().instance, model, int(tile), rotation[0], rotation[1],
                             rotation[2]);
}

// Clears both axes that TurnTile can set, so it needs no direction, and keeps the third angle.
void UnturnTile(const Ks3dApi &api, uint32_t model, uint32_t tile) {
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DSubModelRot(Render().instance, model, int(tile), rotation);
    api.ks3dSet3DSubModelRot(Render().instance, model, int(tile), 0.0f, 0.0f, rotation[2]);
}

// The colours turn one after the other. With length 10 and turn.half 5, positions 0 to 4 turn the
// first colour while the rest lie flat; positions 5 to 9 hold the first colour at turn.done and
// turn the rest by turn.second.
void TurnCheckerboard(const Ks3dApi &api, const TileGrid &grid, int direction, uint32_t t,
                      uint32_t length, const CheckerboardTurn &turn) {
    const uint32_t count = grid.count();
    // A single tile has no second colour to wait for, so turn.first applies at every position and
    // turn.half is ignored.
    if (count == 1) {
        TurnTile(api, grid.model, 1, direction, turn.first);
        return;
    }
    for (uint32_t n = 1; n <= count; ++n) {
        const bool p = grid.inFirst[n - 1] != 0;
        if (t < turn.half) {
            if (p)
                TurnTile(api, grid.model, n, direction, turn.first);
            else
                UnturnTile(api, grid.model, n);
        } else if (p) {
            TurnTile(api, grid.model, n, direction, turn.done);
        } else {
            TurnTile(api, grid.model, n, direction, turn.second);
            // The last position overwrites the angle just set, so the second colour ends exactly
            // at turn.done whatever turn.second came to; with length 10 this is t = 9.
            if (t == length - 1)
                TurnTile(api, grid.model, n, direction, turn.done);
        }
    }
}

int OpenTileRun(const OpActionMsg *message, OpState *state, const LightGroup &lights, int *width,
                int *height) {
    if (BindKs3dLibrary(state) == -1)
        return -1;
    RenderContext &rc = Render();
    rc.a = nullptr; // forget the fields of an earlier run (its cleanup freed them)
    rc.b = nullptr;
    return MakeRenderInstance(message, state, false, lights.lightMode == 2 ? 1 : 0, width, height);
}

int OpenTilePreview(const OpActionMsg *message, OpState *state, const LightGroup &lights) {
    if (FindTransition(message, state) == -1)
        return -1;
    if (BindKs3dLibrary(state) == -1)
        return -1;
    int width = 0, height = 0;
    if (MakeRenderInstance(message, state, true, lights.lightMode == 2 ? 1 : 0, &width, &height) ==
        -1)
        return -1;
    RenderContext &rc = Render();
    rc.a = nullptr;
    rc.b = nullptr;
    return 0;
}

// Stops at the first failure; textures earlier in the list have been updated by then.
int UpdateTileTextures(const Ks3dApi &api, std::initializer_list<std::pair<int, OpImage *>> list) {
    for (const auto &[texture, image] : list)
        if (api.ks3dUpdateTexture(Render().instance, texture, image) == -1) {
            VLMOPS_FAIL();
            return -1;
        }
    return 0;
}

namespace {
// Set by TileEffect and not owned, so the motion must outlive the drawing. DrawTiles uses it
// untested and relies on the two render functions checking it first.
const TileMotion *g_motion = nullptr; // of the module's tile effect

// The motion's texture updates and grid at position t.
int DrawTiles(OpState *state, void *settings, uint32_t t, uint32_t length) {
    if (g_motion->update(state) == -1)
        return -1;
    g_motion->move(state, settings, t, length);
    return 0;
}
} // namespace

// The scene is built between opening the context and applying the lights, because the lights need
// the model number that build returns. The callback gets 1 here and 2 from the preview setup, and
// reports failure as 0.
int SetUpTileRun(const OpActionMsg *message, OpState *state, void *settings, TileSceneFn build) {
    int width = 0, height = 0;
    if (OpenTileRun(message, state, Lights(settings), &width, &height) == -1)
        return -1;
    const uint32_t model = build(state, settings, message->length, 1, width, height);
    if (model == 0) {
        // The context is already open here, so a failed build has to end it before returning.
        EndRenderContext(state);
        return -1;
    }
    ApplyLightGroup(state, settings, model);
    return 0;
}

int SetUpTilePreview(const OpActionMsg *message, OpState *state, void *settings,
                     TileSceneFn build) {
    if (OpenTilePreview(message, state, Lights(settings)) == -1)
        return -1;
    // OpenTilePreview keeps the width and height to itself, so the field size comes from the
    // render context.
    const RenderContext &rc = Render();
    const uint32_t model =
        build(state, settings, message->length, 2, rc.fieldWidth, rc.fieldHeight);
    if (model == 0) {
        EndRenderContext(state);
        return -1;
    }
    ApplyPreviewLights(state, settings, model);
    return 0;
}

int RenderTilePosition(const OpActionMsg *message, OpState *state, void *settings) {
    if (!g_motion) {
        VLMOPS_FAIL(); // no tile effect described
        return -1;
    }
    return RenderEffectField(message, state, settings, g_motion->grid->model, Sources::AB,
                             DrawTiles);
}

int RenderTilePreview(uint32_t field, OpState *state, void *settings, uint32_t length) {
    if (!g_motion) {
        VLMOPS_FAIL();
        return -1;
    }
    return RenderTransitionPreview(field, state, settings, length, DrawTiles);
}

void EndTileRun(const OpActionMsg *, OpState *state, void *) {
    EndRenderContext(state);
}

// Besides filling the description this sets g_motion, so a second call replaces the motion that
// both render functions draw with.
EffectDef TileEffect(const TileEffectParts &p) {
    g_motion = p.motion;
    EffectDef d{};
    d.source = p.source;
    d.id = p.id;
    d.longEffect = 0;
    d.gadgetCount = 4;
    for (int i = 0; i < 4; ++i)
        d.gadgets[i] = p.gadgets[i];
    d.settingsSize = p.settingsSize;
    // A stateSize of 0 stands for a plain OpState.
    d.stateSize = p.stateSize ? p.stateSize : uint32_t(sizeof(OpState));
    d.lightGroupOffset = p.lightGroupOffset;
    d.settingsGadget = 3;
    d.noticeString = 400;
    d.defaultLightPosition[0] = 2.0f;
    d.furtherNames = nullptr;
    d.schema = p.schema;
    d.defaults = p.defaults;
    d.setup = p.setup;
    d.render = RenderTilePosition;
    d.cleanup = p.cleanup ? p.cleanup : EndTileRun;
    d.gadget = p.gadget;
    d.preview = {p.previewSetup, RenderTilePreview,
                 p.previewCleanup ? p.previewCleanup : EndRenderContext};
    return d;
}

} // namespace vlmops
