// The tile effects' shared part: checkerboard sets, turning tiles, the tile
// grid, render contexts and the per-position paths.
#include <vlmops/tiles.h>

#include <vlmhost/hostgfx.h>
#include <vlmhost/hostopcommon.h>

namespace vlmops {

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
    for (uint32_t n : CheckerboardSet(columns, rows, true))
        grid.inFirst[n - 1] = 1;
    return grid.model;
}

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

void UnturnTile(const Ks3dApi &api, uint32_t model, uint32_t tile) {
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DSubModelRot(Render().instance, model, int(tile), rotation);
    api.ks3dSet3DSubModelRot(Render().instance, model, int(tile), 0.0f, 0.0f, rotation[2]);
}

void TurnCheckerboard(const Ks3dApi &api, const TileGrid &grid, int direction, uint32_t t,
                      uint32_t length, const CheckerboardTurn &turn) {
    const uint32_t count = grid.count();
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
    OpImage *defaultImage = DefaultImage();
    if (!defaultImage) {
        VLMOPS_FAIL();
        return -1;
    }
    *width = defaultImage->width;
    *height = defaultImage->height;
    const int aspect = message->flags & OPFLAG_FIELDINFO ? 2000 : 2 * int(defaultImage->aspect);
    rc.instance = state->api.ks3dInit(*width, *height, aspect, lights.lightMode == 2 ? 1 : 0);
    opFreeImage(defaultImage);
    if (!rc.instance) {
        VLMOPS_FAIL();
        return -1;
    }
    return 0;
}

int OpenTilePreview(const OpActionMsg *message, OpState *state, const LightGroup &lights) {
    if (FindTransition(message, state) == -1)
        return -1;
    OpImage *defaultImage = DefaultImage();
    if (!defaultImage) {
        VLMOPS_FAIL();
        return -1;
    }
    PreparePreviewSize(message, defaultImage);
    if (BindKs3dLibrary(state) == -1) {
        opFreeImage(defaultImage);
        return -1;
    }
    RenderContext &rc = Render();
    rc.instance =
        state->api.ks3dInit(rc.previewWidth, rc.previewHeight, 1000, lights.lightMode == 2 ? 1 : 0);
    opFreeImage(defaultImage);
    if (!rc.instance) {
        VLMOPS_FAIL();
        return -1;
    }
    rc.a = nullptr;
    rc.b = nullptr;
    return 0;
}

int UpdateTileTextures(const Ks3dApi &api, std::initializer_list<std::pair<int, OpImage *>> list) {
    for (const auto &[texture, image] : list)
        if (api.ks3dUpdateTexture(Render().instance, texture, image) == -1) {
            VLMOPS_FAIL();
            return -1;
        }
    return 0;
}

int RenderTilePosition(const OpActionMsg *message, OpState *state, void *settings,
                       const TileGrid &grid, const TileMotion &motion) {
    if (!Render().instance) {
        VLMOPS_FAIL(); // no render context: setup failed or was not sent
        return -1;
    }
    if (TakeTransitionSources(message) == -1)
        return -1;
    if (motion.update(state) == -1)
        return -1;
    motion.move(state, settings, message->position, message->length);
    FadeLights(state, message, settings, grid.model);
    state->api.ks3dRenderFrame(Render().instance);
    return FinishRenderedField(message, state);
}

int RenderTilePreview(uint32_t field, OpState *state, void *settings, uint32_t length,
                      const TileMotion &motion) {
    if (!Render().instance) {
        VLMOPS_FAIL();
        return -1;
    }
    if (TakePreviewTransitionSources(state, field) == -1)
        return -1;
    if (motion.update(state) == -1)
        return -1;
    motion.move(state, settings, field, length);
    state->api.ks3dRenderFrame(Render().instance);
    ReleaseSources();
    return 0;
}

void EndTileRun(const OpActionMsg *, OpState *state, void *) {
    EndRenderContext(state);
}

} // namespace vlmops
