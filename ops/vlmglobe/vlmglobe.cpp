// Globe effect: a textured world globe turns and zooms from a start to an
// end position in front of one scene.
#include <vlmops/dialogkit.h>
#include <vlmops/effectrender.h>
#include <vlmops/lights.h>
#include <vlmops/opcommon.h>
#include <vlmops/scenes.h>
#include <vlmops/videoblock.h>

#include "vlmglobe/globearchive.h"
#include "vlmglobe/globedetail.h"
#include "vlmglobe/globemotion.h"
#include "vlmglobe/png.h"

#include <vlmhost/hostgfx.h>
#include <vlmhost/hostgui.h>
#include <vlmhost/hostlist.h>
#include <vlmhost/hostmain.h>
#include <vlmhost/hostmsgq.h>
#include <vlmhost/hostop.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>
#include <vlmhost/hostscenes.h>
#include <vlmhost/hosttx.h>
#include <vlmhost/logger.h>
#include <vlmhost/parser.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace vlmops {

namespace {

// The settings block that the host passes around as void*. Its layout is a storage format: the
// start position takes bytes 0 to 19, the end position 20 to 39, the two directions 40 and 44, and
// the lights begin at 48. A new field cannot go in between without breaking the assertions below
// and the meaning of stored blocks.
struct GlobeSettings {
    uint32_t startZoom;
    uint32_t startTilt;
    uint32_t startTurn;
    // Holds byte 12 so that the hold percentage stays at 16; unused1 does the same for byte 32.
    // Neither steers the motion, but PositionsAreZero tests both, so a non-zero value here keeps
    // Defaults from filling in the positions.
    uint32_t unused0;
    // Percent of the longest hold, which is a third of the effect. It is independent of the
    // effect's length; HoldFrames and HoldPercent convert it for the slider.
    float startHoldPercent;
    uint32_t endZoom;
    uint32_t endTilt;
    uint32_t endTurn;
    uint32_t unused1;
    float endHoldPercent;
    // Index 0 to 3 into kTiltDirections, which is also the entry number of the popup.
    // turnDirection works the same way with kTurnDirections, whose entries 2 and 3 are in the
    // other order.
    uint32_t tiltDirection;
    uint32_t turnDirection;
    LightGroup lights;
};
// The named offsets are shared with code outside this struct that reaches the fields by byte
// position, so a moved field must fail here at compile time rather than put values in the wrong
// place at run time.
static_assert(sizeof(GlobeSettings) == kGlobeSettingsSize);
static_assert(offsetof(GlobeSettings, startZoom) == kGlobeStartZoomOffset);
static_assert(offsetof(GlobeSettings, startTilt) == kGlobeStartTiltOffset);
static_assert(offsetof(GlobeSettings, startTurn) == kGlobeStartTurnOffset);
static_assert(offsetof(GlobeSettings, startHoldPercent) == 16);
static_assert(offsetof(GlobeSettings, endZoom) == kGlobeEndZoomOffset);
static_assert(offsetof(GlobeSettings, endTilt) == kGlobeEndTiltOffset);
static_assert(offsetof(GlobeSettings, endTurn) == kGlobeEndTurnOffset);
static_assert(offsetof(GlobeSettings, endHoldPercent) == 36);
static_assert(offsetof(GlobeSettings, tiltDirection) == 40);
static_assert(offsetof(GlobeSettings, turnDirection) == 44);
static_assert(offsetof(GlobeSettings, lights) == 48);

// Element ids of the position dialog.
enum : uint32_t {
    // These ids come back as the message's element in RunPositionDialog, which picks its branch by
    // them. They must differ from each other and from kIdCompactButton and kIdPositionButton on
    // the same panel.
    kIdTilt = 120,
    kIdTurn = 121,
    kIdZoom = 100,
    kIdHold = 116,
    kIdArchive = 97,
    kIdOk = 0xE029,
    kIdCancel = 0xE011,
    // The direction popups get ids of their own: 49 and 50 belong to the
    // compact and position buttons of the same panel.
    kIdTiltDirection = 149,
    kIdTurnDirection = 150,
};

// The position dialog's handles and the values it shows.
struct PositionDialog {
    // Strings, queue and request are opened by RunPositionDialog and released by it at the end;
    // the helpers only borrow them.
    ResStringSet *strings;
    MsgQueue *queue;
    HostRequest request;
    HgPanel *panel; /* the dialog or compact panel, null when it could not be made */
    // Layout flags that the two image buttons toggle. The dialog opens with bottom 1 and compact
    // 0, and BuildPositionPanel reads both each time it lays the panel out.
    int bottom, compact;
    int kind; /* GLOBE_ARCHIVE_START or GLOBE_ARCHIVE_END */
    // An element that the present layout lacks is null: the compact panel has just the two image
    // buttons, and the end position has no direction popups. Code that uses these pointers has to
    // allow for that, as SliderValue does.
    HgElement *tilt, *turn, *zoom, *hold, *tiltDirection, *turnDirection;
    HgElement *archive, *ok, *cancel, *compactButton, *positionButton;
    /* what the elements show (kept over layout toggles) */
    int32_t tiltValue, turnValue, zoomValue, holdValue, tiltDirectionValue, turnDirectionValue;
};

// Must derive from OpState, because the framework hands over OpState pointers and State() casts
// them down. The cast relies on kEffect giving sizeof(GlobeState) as the state size.
struct GlobeState : OpState {
    PositionDialog position;
    /* preview: where the effect sits in the storyboard */
    LongEffectPlace place;
};

// String ids of the map styles, ended by 0. Their order gives the style number that MapStyle
// returns, so 352 is style 0 (plain) and 386 is style 4 (more cities). Keep it in step with
// kMapStyles and with the style numbers of mapPicturePath.
const uint32_t kMapEntries[] = {352, 353, 354, 385, 386, 0};

// The chosen style lives in this gadget's value and not in GlobeSettings, so code that needs it
// calls MapStyle instead of looking at the settings.
GadgetDescriptor g_mapStyle = {
    .choice = {GADGET_CHOICE, 351, GADGET_ENTRIES_STRINGS, kMapEntries, 0}};
// The buttons' places in kEffect.gadgets matter: this one is gadget 1 and g_endButton gadget 2,
// the numbers Gadget tests, while g_settingsButton is the 3 given as settingsGadget.
GadgetDescriptor g_startButton = {.button = {GADGET_BUTTON, 355, 3}};
GadgetDescriptor g_endButton = {.button = {GADGET_BUTTON, 356, 3}};
GadgetDescriptor g_settingsButton = {.button = {GADGET_BUTTON, 370, 3}};

// A close-up patch over the globe and the image its texture shows.
struct DetailPatch {
    // Stays 0 until the mesh has been added, which AddDetailPatches uses as its test for failure.
    uint32_t model;
    int texture;
    OpImage *image; /* for the whole run */
};

// Render context of this effect (module storage, beside the framework's).
struct GlobeContext {
    int width, height; /* of the default image */
    int sourceTexture; /* 0 in the position dialog */
    int mapTexture;
    uint32_t globe;
    // Owned here and released by FreeMap. It must outlive the render instance, whose texture
    // refers to it, hence the order in EndGlobeContext.
    OpImage *map; /* the map texture's image for the whole run */
    // Worked out once per run from the settings and the length, then asked for a pose at each
    // drawn position. The position dialog leaves it empty, since it places the globe directly.
    GlobeMotionPlan plan;
    // Only the first detailCount entries are valid. An entry is counted as soon as it has an
    // image, so that FreeMap finds the image even when the texture or model could not be made.
    DetailPatch detail[2]; /* at the start and the end position */
    int detailCount;
} g_ctx;

GlobeSettings &Settings(void *settings) {
    return *static_cast<GlobeSettings *>(settings);
}
GlobeState &State(OpState *state) {
    return *static_cast<GlobeState *>(state);
}

int MapStyle() {
    return g_mapStyle.choice.value;
}

// Releases the images of the close-up patches, newest first, and then the map. The count and the
// map pointer are reset, so a second call finds nothing to free. Call it alone only while there is
// no render instance; otherwise go through EndGlobeContext.
void FreeMap() {
    for (int i = g_ctx.detailCount; i-- > 0;)
        if (g_ctx.detail[i].image)
            opFreeImage(g_ctx.detail[i].image);
    g_ctx.detailCount = 0;
    if (g_ctx.map)
        opFreeImage(g_ctx.map);
    g_ctx.map = nullptr;
}

// Ends the render context: the held source, the instance, then the map the
// map texture pointed at.
void EndGlobeContext(OpState *state) {
    EndRenderContext(state);
    FreeMap();
    g_ctx.sourceTexture = g_ctx.mapTexture = 0;
    g_ctx.globe = 0;
}

// Picks the motion fields out of the settings and leaves out the two unused words and the lights.
// The values are matched by position, so their order here must follow the members of
// GlobeMotionInput.
GlobeMotionInput MotionInput(const GlobeSettings &s) {
    return GlobeMotionInput{s.startZoom,     s.startTilt,    s.startTurn, s.startHoldPercent,
                            s.endZoom,       s.endTilt,      s.endTurn,   s.endHoldPercent,
                            s.tiltDirection, s.turnDirection};
}

// ---------------------------------------------------------------- defaults

bool PositionsAreZero(const GlobeSettings &s) {
    // Tells a block that was never filled in from one in use. All twelve words before the lights
    // have to be zero; a block with nothing but a 20 percent hold set counts as in use and keeps
    // its zeros elsewhere.
    return s.startZoom == 0 && s.startTilt == 0 && s.startTurn == 0 && s.unused0 == 0 &&
           s.startHoldPercent == 0.0f && s.endZoom == 0 && s.endTilt == 0 && s.endTurn == 0 &&
           s.unused1 == 0 && s.endHoldPercent == 0.0f && s.tiltDirection == 0 &&
           s.turnDirection == 0;
}

void Defaults(const OpActionMsg *, OpState *, void *settings) {
    GlobeSettings &s = Settings(settings);
    // The whole position set is filled in or none of it, so a stored start zoom of 0 is not
    // mistaken for a missing value. The numbers are repeated as the defaults in kSchema and have
    // to be changed in both places.
    if (PositionsAreZero(s)) {
        s.startZoom = 16;
        s.startTilt = 0;
        s.startTurn = 152;
        s.startHoldPercent = 20.0f;
        s.endZoom = 0;
        s.endTilt = 51;
        s.endTurn = 79;
        s.endHoldPercent = 20.0f;
        s.tiltDirection = 0;
        s.turnDirection = 0;
    }
    // An angle out of range is set to 0 and not wrapped: 360 becomes 0, and so does 400, not 40.
    // The fields are unsigned, so a stored -1 reads as a huge number and ends at 0 as well. The
    // sliders and the schema take 0 to 359.
    for (uint32_t *angle : {&s.startTilt, &s.startTurn, &s.endTilt, &s.endTurn})
        if (*angle > 359)
            *angle = 0;
    // Called outside the test above, so the lights are looked at even when the positions are
    // already in use. The 40 and 0xA0 (160) are the same figures that the schema's light entry
    // gives.
    FillNewLights(s.lights, 1, {4.5f, 6.3f, 0.0f}, 40, 0xA0);
}

// ---------------------------------------------------------------- scene

// Sets the globe's rotation x and y and its depth, keeping the other
// components as the library holds them.
void PlaceGlobe(const Ks3dApi &api, float tilt, float turn, float depth) {
    Ks3dInstance *instance = Render().instance;
    float rotation[3] = {0.0f, 0.0f, 0.0f};
    float position[3] = {0.0f, 0.0f, 0.0f};
    // The setters take all three components at once, so the present ones are read first; without
    // this the z rotation and the x and y position would be overwritten with 0.
    api.ks3dGet3DModelLocalRot(instance, g_ctx.globe, rotation);
    api.ks3dGet3DModelPos(instance, g_ctx.globe, position);
    rotation[0] = tilt;
    rotation[1] = turn;
    position[2] = depth;
    api.ks3dSet3DModelLocalRot(instance, g_ctx.globe, rotation[0], rotation[1], rotation[2]);
    api.ks3dSet3DModelPos(instance, g_ctx.globe, position[0], position[1], position[2]);
    // The close-up patches are separate models lying over the globe. They need exactly its
    // rotation and position, or they would slide off the places they show. The preview and the
    // position dialog have none, so the loop does nothing there.
    for (int i = 0; i < g_ctx.detailCount; ++i) {
        api.ks3dSet3DModelLocalRot(instance, g_ctx.detail[i].model, rotation[0], rotation[1],
                                   rotation[2]);
        api.ks3dSet3DModelPos(instance, g_ctx.detail[i].model, position[0], position[1],
                              position[2]);
    }
}

// Turns a position in the effect into a pose. g_ctx.plan must have been made from the same
// settings before the first call.
void PlaceGlobeAt(const Ks3dApi &api, const GlobeSettings &s, uint32_t t) {
    const GlobePose pose = globePoseAt(g_ctx.plan, MotionInput(s), t);
    PlaceGlobe(api, pose.tilt, pose.turn, pose.depth);
}

// Builds the scene in an instance that exists and a map that is loaded:
// the background (the source texture of the given type, or black when
// sourceType is 0), the map texture and the globe. 0, or -1 (logged).
int BuildScene(OpState *state, int sourceType) {
    // Setup passes source type 1, the preview 2 and the position dialog 0. On failure nothing is
    // undone here: the instance exists by now, so each caller answers -1 with EndGlobeContext,
    // which also releases the map.
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    g_ctx.sourceTexture = 0;
    if (sourceType != 0) {
        // The source texture has the size in g_ctx.width and height, so the caller must have set
        // both before. It has no picture yet; DrawGlobe gives it one for each drawn position.
        g_ctx.sourceTexture =
            api.ks3dAddTexture(instance, g_ctx.width, g_ctx.height, sourceType, 0);
        if (g_ctx.sourceTexture == 0) {
            VLMOPS_FAIL();
            return -1;
        }
    }
    // Mode 2 shows the scene (the colour is not used); mode 1 a black plane.
    if (api.ks3dSetBackground(instance, sourceType != 0 ? 2 : 1, hgRGB2YUV(255),
                              g_ctx.sourceTexture) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    api.ks3dSetBackgroundZPos(instance, -22.0f);
    // Takes its size from the loaded map but shows nothing yet. The caller uploads the map with
    // ks3dUpdateTexture once the scene stands.
    g_ctx.mapTexture = api.ks3dAddTexture(instance, g_ctx.map->width, g_ctx.map->height, 2, 0);
    if (g_ctx.mapTexture == 0) {
        VLMOPS_FAIL();
        return -1;
    }
    g_ctx.globe = api.ks3dAdd3DModelSphere(instance, 1.0f, kGlobeSegments);
    if (g_ctx.globe == 0) {
        VLMOPS_FAIL();
        return -1;
    }
    api.ks3dSet3DModelTexture(instance, g_ctx.globe, 1, g_ctx.mapTexture, 1);
    api.ks3dSet3DModelToFullView(instance, g_ctx.globe);
    return 0;
}

// The small map of the current style through the host's image reader; null
// (logged) when KVHOME is unset, the path does not fit or the file cannot
// be read.
OpImage *LoadSmallMapWithHost() {
    char path[kMapPathSize];
    if (mapPicturePath(path, sizeof path, MapStyle(), 0) == -1)
        return nullptr;
    // The image belongs to the caller, which keeps it in g_ctx.map for FreeMap. The final render
    // does not come this way: Setup uses loadMapPicture, which can also hand back the RGB bytes.
    OpImage *map = txGetOpImageFile(path, 0);
    if (!map)
        VLMOPS_FAIL();
    return map;
}

// ---------------------------------------------------------------- detail

// What the close-up pictures are drawn from: the plain big map's colours
// and, for the styles with them, the country polygons and the gazetteer
// beside the maps.
struct DetailSources {
    // Empty pixels mean that the world has not been read yet; LoadDetailSources then reads it from
    // the file. Setup fills it beforehand when the run's own map is this very picture.
    mapmaker::Picture world;
    mapmaker::MapEdges edges;
    // Set once the polygons have been read, so a failed read leaves it false and the close-up is
    // drawn without borders.
    bool lines = false;
    std::vector<mapmaker::City> places;
    mapmaker::FontSet fonts;
    size_t others = 0; // places beside the capitals; none without places
    bool hasPlaces = false;
};

// The plain big map's path, which the close-up's colours come from.
int DetailWorldPath(char *path, size_t size) {
    // Asks for style 0 whatever style is chosen: the borders and cities are drawn anew at close-up
    // size, so the colours below them must come from a map without any marks.
    return mapPicturePath(path, size, 0, 1);
}

// Reads what the close-up pictures are drawn from; the world's colours only
// when `sources` has none yet (the map was that picture).
bool LoadDetailSources(DetailSources &sources) {
    char path[kMapPathSize];
    // The path is needed even when the world is already in memory, because its folder is where the
    // polygons and the gazetteer are looked for.
    if (DetailWorldPath(path, sizeof path) == -1)
        return false;
    std::string error;
    // The empty test comes first, so pixels handed over by Setup spare a second read of a large
    // file. A world that cannot be read is an error that ends the setup, unlike the missing marks
    // below, which only cost a warning.
    if (sources.world.pixels.empty() && !mapmaker::readPng(path, sources.world, error)) {
        vlmhostLogText(LOG_LEVEL_ERROR, kEffect.source, error.c_str());
        return false;
    }
    // A missing source leaves its marks out of the close-up (warned): the
    // map under it still has them.
    const int style = MapStyle();
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    // Borders belong to styles 1, 3 and 4, and cities to 2, 3 and 4. Style 3 therefore passes both
    // this test and the next one, style 2 only the next, and style 0 neither.
    if (style != 0 && style != 2) {
        if (mapmaker::readMapEdges((folder / "naturalearth_lowres.shp").string(), sources.edges,
                                   error))
            sources.lines = true;
        else
            vlmhostLogText(LOG_LEVEL_WARNING, kEffect.source, error.c_str());
    }
    if (style >= 2) {
        mapmaker::DetailLines look;
        // Gazetteer and font are needed together, since a place is of no use without its label. If
        // the font cannot be opened, hasPlaces stays false although places has been filled, so
        // test the flag and not the list.
        if (mapmaker::readGazetteer((folder / "world_cities.rdx").string(), sources.places,
                                    error) &&
            sources.fonts.open("DejaVu Sans", look.labelPixels, error)) {
            sources.hasPlaces = true;
            sources.others =
                style >= 4 ? mapmaker::kMoreCitiesBesideCapitals : mapmaker::kCitiesBesideCapitals;
        } else {
            vlmhostLogText(LOG_LEVEL_WARNING, kEffect.source, error.c_str());
        }
    }
    return true;
}

// The close-up patches of the start and the end position where they come
// near the globe, drawn over it; `world`, when not empty, the plain big
// map's colours, already read. 0, or -1 (logged; the patches made so far
// are freed with the map).
int AddDetailPatches(OpState *state, const GlobeSettings &s, uint32_t length, float frameAspect,
                     mapmaker::Picture world) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    DetailSources sources;
    sources.world = std::move(world);
    // The sources are read when the first pose needs a close-up and are then shared by the second.
    // An effect that stays far from the globe reads none of them.
    bool loaded = false;
    GlobeDetailPlan made[2];
    // The last position counted from 0, so a length of 50 gives 49. The test keeps a length of 0
    // from wrapping round to the largest unsigned number.
    const uint32_t last = length > 0 ? length - 1 : 0;
    for (uint32_t t : {0u, last}) {
        const GlobePose pose = globePoseAt(g_ctx.plan, MotionInput(s), t);
        // Decides from the pose, the picture height, the frame's aspect and the map's width
        // whether a close-up is wanted, and if so which window it covers and how many pixels it
        // gets.
        const GlobeDetailPlan plan =
            planGlobeDetail(GlobeView{pose.tilt, pose.turn, pose.depth, g_ctx.height, frameAspect},
                            g_ctx.map->width);
        if (!plan.needed)
            continue;
        // Start and end can be the same place, and with a length of 1 both poses are position 0.
        // West, south and width decide whether the second window equals the first; a second patch
        // would then cover the same ground again.
        if (g_ctx.detailCount == 1 && made[0].window.west == plan.window.west &&
            made[0].window.south == plan.window.south && made[0].width == plan.width)
            continue; // the same place twice
        if (!loaded && !LoadDetailSources(sources))
            return -1;
        loaded = true;
        mapmaker::DetailLines lines;
        // A null pointer leaves that kind of mark out. The set pointers refer into sources, which
        // therefore has to live until drawDetail has returned.
        lines.edges = sources.lines ? &sources.edges : nullptr;
        if (sources.hasPlaces) {
            lines.places = &sources.places;
            lines.othersBesideCapitals = sources.others;
            lines.fonts = &sources.fonts;
        }
        const std::vector<uint8_t> rgba = mapmaker::drawDetail(
            sources.world, plan.window, plan.width, plan.height, lines, plan.ramp);
        // The slot is used before it is counted. If the picture cannot be made, detailCount still
        // excludes it and FreeMap does not look at it.
        DetailPatch &patch = g_ctx.detail[g_ctx.detailCount];
        patch = DetailPatch{};
        patch.image =
            rgba.empty() ? nullptr : mapImageFromRgba(rgba.data(), plan.width, plan.height);
        if (!patch.image) {
            VLMOPS_FAIL();
            return -1;
        }
        // The plan is kept for the comparison with the second pose. Counting the patch here,
        // before its texture and model exist, makes sure that the failure return below leaves the
        // image where FreeMap will release it.
        made[g_ctx.detailCount] = plan;
        ++g_ctx.detailCount;
        patch.texture = api.ks3dAddTexture(instance, plan.width, plan.height, 2, 1);
        const PatchCells cells = globePatchCells(plan);
        // The mesh lies at kDetailRadius, apart from the globe's own sphere, and covers just the
        // planned window. The model call below takes sizes in bytes, hence the element counts
        // times 4: 12 elements are passed as 48.
        const PatchMesh mesh =
            globePatchMesh(plan.window, kDetailRadius, cells.columns, cells.rows);
        if (patch.texture != 0)
            patch.model = api.ks3dAddSimple3DModel(
                instance, mesh.positions.data(), unsigned(mesh.positions.size() * 4),
                mesh.uvs.data(), unsigned(mesh.uvs.size() * 4), mesh.normals.data(),
                unsigned(mesh.normals.size() * 4), mesh.triangles.data(),
                unsigned(mesh.triangles.size() * 4));
        // A model of 0 stands for two failures, a texture that could not be made and a model that
        // was refused, because the model is only attempted with a texture. The test comes first so
        // that the later calls get valid handles.
        if (patch.model == 0 ||
            api.ks3dSet3DModelTexture(instance, patch.model, 1, patch.texture, 1) == -1 ||
            api.ks3dUpdateTexture(instance, patch.texture, patch.image) == -1) {
            VLMOPS_FAIL();
            return -1;
        }
    }
    return 0;
}

// ---------------------------------------------------------------- run

int Setup(const OpActionMsg *message, OpState *state, void *settings) {
    GlobeSettings &s = Settings(settings);
    // From here on, what a failure must release depends on how far the setup got: nothing until
    // the map is loaded, FreeMap while there is only the map, and EndGlobeContext once the
    // instance exists. A new step has to use the one that fits its place.
    if (BindKs3dLibrary(state) == -1)
        return -1;
    RenderContext &rc = Render();
    rc.instance = nullptr; // an earlier run's cleanup ended its context
    rc.a = nullptr;
    rc.b = nullptr;
    // Forgets the previous pointers without freeing them, so the run before must have ended
    // through EndGlobeContext or FreeMap.
    g_ctx = GlobeContext{};
    char path[kMapPathSize];
    // With field info the small map is taken, otherwise the big one. The choice also decides
    // whether the map can serve as the close-up's world, which is always the big plain one.
    const int big = (message->flags & OPFLAG_FIELDINFO) ? 0 : 1;
    if (mapPicturePath(path, sizeof path, MapStyle(), big) == -1)
        return -1;
    // The plain big map is also where the close-up takes its colours: its
    // bytes are kept from this one read.
    char worldPath[kMapPathSize];
    mapmaker::Picture world;
    // True for style 0 with the big map. For style 1, say, the paths differ, world stays empty and
    // LoadDetailSources reads the plain map itself if a close-up is wanted.
    const bool mapIsWorld =
        DetailWorldPath(worldPath, sizeof worldPath) == 0 && std::strcmp(path, worldPath) == 0;
    g_ctx.map = loadMapPicture(path, mapIsWorld ? &world.pixels : nullptr);
    if (!g_ctx.map) {
        VLMOPS_FAIL();
        return -1;
    }
    // The reader leaves the bytes empty for an RGBA picture even when they were asked for. The
    // size is therefore set only when there are pixels, and otherwise the world is read later like
    // any other.
    if (!world.pixels.empty()) {
        world.width = g_ctx.map->width;
        world.height = g_ctx.map->height;
    }
    OpImage *defaultImage = DefaultImage();
    if (!defaultImage) {
        VLMOPS_FAIL();
        FreeMap();
        return -1;
    }
    // Twice the default image's aspect, cut to 16 bits: 1000 becomes 2000, the same value that is
    // fixed for field info. The close-up calculation below has to use this same number as
    // ks3dInit.
    const int aspect = message->flags & OPFLAG_FIELDINFO
                           ? 2000
                           : int(uint16_t(2 * unsigned(defaultImage->aspect)));
    rc.instance = state->api.ks3dInit(defaultImage->width, defaultImage->height, aspect,
                                      s.lights.lightMode == 2 ? 1 : 0);
    // The size is copied before the image goes, and the image is freed before the instance is
    // tested, so that it is released whether or not ks3dInit succeeded.
    g_ctx.width = defaultImage->width;
    g_ctx.height = defaultImage->height;
    opFreeImage(defaultImage);
    if (!rc.instance) {
        VLMOPS_FAIL();
        FreeMap();
        return -1;
    }
    if (BuildScene(state, 1) == -1) {
        EndGlobeContext(state);
        return -1;
    }
    // Must come before AddDetailPatches, which asks this plan for the first and the last pose.
    g_ctx.plan = globeMotionPlan(MotionInput(s), message->length);
    // The last factor turns the pixel ratio into the shape of the shown frame. For 720 x 576 with
    // aspect 2000 it is 1.25 x 1000 / 2000 = 0.625. The world is moved, not copied, and is empty
    // here afterwards.
    if (AddDetailPatches(state, s, message->length,
                         float(g_ctx.width) / float(g_ctx.height) * 1000.0f / float(aspect),
                         std::move(world)) == -1) {
        EndGlobeContext(state);
        return -1;
    }
    state->api.ks3dUpdateTexture(rc.instance, g_ctx.mapTexture, g_ctx.map);
    ApplyLightGroup(state, settings, g_ctx.globe);
    // The patches get the same lights as the globe, or they would stand out from it as brighter or
    // darker areas. The models have to exist by now, so this follows AddDetailPatches.
    for (int i = 0; i < g_ctx.detailCount; ++i)
        ApplyLightGroup(state, settings, g_ctx.detail[i].model);
    return 0;
}

// The scene over the source taken (A) at position t: the source texture and
// the globe's pose. 0, or -1 (logged).
int DrawGlobe(OpState *state, void *settings, uint32_t t, uint32_t) {
    const Ks3dApi &api = state->api;
    // Render().a is the source that the calling render function has taken for this position. It
    // has to be uploaded each time, since the background shows whatever the texture last received.
    if (api.ks3dUpdateTexture(Render().instance, g_ctx.sourceTexture, Render().a) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    PlaceGlobeAt(api, Settings(settings), t);
    return 0;
}

// Leaves taking the source, rendering and output to the shared field renderer, which calls
// DrawGlobe to set up the scene. Sources::A asks for the one scene that this effect uses.
int RenderPosition(const OpActionMsg *message, OpState *state, void *settings) {
    return RenderEffectField(message, state, settings, g_ctx.globe, Sources::A, DrawGlobe);
}

void Cleanup(const OpActionMsg *, OpState *state, void *) {
    EndGlobeContext(state);
}

// ---------------------------------------------------------------- preview hooks

int PreviewSetup(const OpActionMsg *message, OpState *state, void *settings) {
    GlobeSettings &s = Settings(settings);
    RenderContext &rc = Render();
    rc.instance = nullptr;
    rc.a = nullptr;
    rc.b = nullptr;
    g_ctx = GlobeContext{};
    // Comes first because it makes nothing that would have to be released. The place it stores in
    // the state is read again by PreviewFrame.
    if (FindLongEffect(message, &State(state).place) == -1)
        return -1;
    if (BindKs3dLibrary(state) == -1)
        return -1;
    g_ctx.map = LoadSmallMapWithHost();
    if (!g_ctx.map)
        return -1;
    // Also writes the preview's size into g_ctx, from which BuildScene makes the source texture.
    // If it fails there is no instance to end, so freeing the map is enough.
    if (MakeRenderInstance(message, state, true, s.lights.lightMode == 2 ? 1 : 0, &g_ctx.width,
                           &g_ctx.height) == -1) {
        FreeMap();
        return -1;
    }
    if (BuildScene(state, 2) == -1) {
        EndGlobeContext(state);
        return -1;
    }
    // The preview uses the same plan and DrawGlobe as the final render, so the motion agrees. It
    // adds no close-up patches and shows the small map alone.
    g_ctx.plan = globeMotionPlan(MotionInput(s), message->length);
    state->api.ks3dUpdateTexture(rc.instance, g_ctx.mapTexture, g_ctx.map);
    ApplyPreviewLights(state, settings, g_ctx.globe);
    return 0;
}

int PreviewFrame(uint32_t field, OpState *state, void *settings, uint32_t length) {
    return RenderLongEffectPreview(field, state, settings, length, State(state).place, g_ctx.width,
                                   g_ctx.height, DrawGlobe);
}

void PreviewCleanup(OpState *state) {
    EndGlobeContext(state);
}

// ---------------------------------------------------------------- position dialog

HgElement *AddDirectionPopup(PositionDialog &d, HgPanel *panel, int x, int y, int w, int h,
                             int label, int firstEntry, int32_t value) {
    // Makes a popup of four entries from consecutive string ids: 376 gives 376 to 379, and 381
    // gives 381 to 384. The entry number is the direction value itself, so the strings must be in
    // the order of kTiltDirections or kTurnDirections.
    HostList entries;
    hlstInit(&entries);
    for (int i = 0; i < 4; ++i) {
        auto *entry = new HgPopupEntry{};
        entry->kind = HG_ENTRY_TEXT;
        entry->content = resGetString(d.strings, firstEntry + i);
        hlstAddTailData(&entries, &entry->node, 0);
    }
    HgElement *popup =
        hgAddPopup(panel, x, y, w, h, &entries, value, resGetString(d.strings, label), 0, 0);
    FreeEntryList(&entries);
    return popup;
}

// The edited position's fields of the dialog's kind.
struct EditedPosition {
    // Pointers into the settings, not copies: a write through them changes the settings at once.
    // They let the dialog and the archive code serve the start and the end position alike.
    uint32_t *zoom, *tilt, *turn;
    float *hold;
};
EditedPosition Edited(GlobeSettings &s, int kind) {
    if (kind == GLOBE_ARCHIVE_END)
        return {&s.endZoom, &s.endTilt, &s.endTurn, &s.endHoldPercent};
    return {&s.startZoom, &s.startTilt, &s.startTurn, &s.startHoldPercent};
}

// Frames of the hold slider for a hold percentage: L/6 frames are one third
// of the effect.
int32_t HoldFrames(float percent, uint32_t length) {
    // The slider runs from 0 to length / 6. With a length of 300 that is 50 frames, and 20 percent
    // gives 50 / 100 x 20 = 10.
    const float frames = float(length / 6) / 100.0f * percent;
    if (!(frames > 0.0f))
        return 0; // also a NaN
    // Percentages of 100 and more end at the slider's maximum. The test on the float comes before
    // the conversion, because a float too large for int32_t must not be converted.
    if (frames >= float(length / 6))
        return int32_t(length / 6);
    return int32_t(frames);
}

float HoldPercent(int32_t frames, uint32_t length) {
    if (length / 6 == 0)
        return 0.0f; // an effect shorter than six fields has no hold to give
    return float(frames) * 100.0f / float(length / 6);
}

void BuildPositionPanel(PositionDialog &d, uint32_t length) {
    HgMonitor *monitor = hgGetDefaultMonitor();
    // Refresh stays off while the panel is being filled. Each way out of this function has to turn
    // it on again, including the early ones for the compact and the failed panel.
    hgDisableRefresh(monitor);
    // The pointers may still name elements of a panel that has been removed. They are cleared
    // before any layout is chosen, so that whatever the new one lacks reads as null.
    d.panel = nullptr;
    d.tilt = d.turn = d.zoom = d.hold = d.tiltDirection = d.turnDirection = nullptr;
    d.archive = d.ok = d.cancel = d.compactButton = d.positionButton = nullptr;
    const PanelFrame f = MeasurePanelFrame();
    if (d.compact) {
        d.panel =
            AddCompactPanel(d.request.window, f, d.bottom, &d.compactButton, &d.positionButton);
        hgEnableRefresh(monitor);
        return;
    }
    auto str = [&d](int id) { return resGetString(d.strings, id); };
    const bool start = d.kind == GLOBE_ARCHIVE_START;
    // The labels below are in row order with the two directions last, so that the end position,
    // which has no direction popups, simply stops after four rows.
    const int rows = start ? 6 : 4;
    int labels[6] = {358, 359, 357, 371, 375, 380};
    int widest = 0;
    for (int i = 0; i < rows; ++i) {
        const int w = hgTextLength(str(labels[i]));
        if (w > widest)
            widest = w;
    }
    const int labelColumn = widest + 2 * Cw(4) + Cw(2);
    const int sliderWidth = 12 * f.gw;
    int buttonTextWidth = 0;
    for (int id : {366, 373, 374}) {
        const int w = hgTextLength(str(id));
        if (w > buttonTextWidth)
            buttonTextWidth = w;
    }
    const int textButtonW = buttonTextWidth + 2 * Cw(8);
    // The column must hold either the widest text button or the two image buttons side by side
    // with a gap, whichever is wider.
    const int rightColumn = std::max(textButtonW, 2 * f.buttonW + f.m);
    const int width = f.m + labelColumn + sliderWidth + 2 * f.m + rightColumn + f.m;
    // One row of image buttons above three text buttons. The panel takes the greater of this and
    // the slider rows, so that neither side is cut off when the end position has only four rows.
    const int columnHeight = f.buttonH + f.m + 3 * f.row;
    const int height = f.m + std::max(rows * f.row, columnHeight) + f.m;
    d.panel = hgCreatePanel(d.request.window, 0, f.PlaceY(d.bottom, height), width, height,
                            HG_PANEL_CENTRE_X, HG_PANEL_RAISED, 0);
    if (!d.panel) {
        VLMOPS_FAIL();
        hgEnableRefresh(monitor);
        return;
    }
    HgPanel *p = d.panel;
    const int x = f.m + labelColumn;
    const int h = f.row - 4;
    auto rowY = [&](int i) { return f.m + i * f.row; };
    d.tilt = hgAddSlider(p, x, rowY(0), sliderWidth, h, 0, 359, d.tiltValue, str(358), u"%ld",
                         HG_SLIDER_STYLE_B, nullptr);
    SetId(p, d.tilt, kIdTilt);
    d.turn = hgAddSlider(p, x, rowY(1), sliderWidth, h, 0, 359, d.turnValue, str(359), u"%ld",
                         HG_SLIDER_STYLE_B, nullptr);
    SetId(p, d.turn, kIdTurn);
    d.zoom = hgAddSlider(p, x, rowY(2), sliderWidth, h, 0, 100, d.zoomValue, str(357), u"%ld",
                         HG_SLIDER_STYLE_B, nullptr);
    SetId(p, d.zoom, kIdZoom);
    // The extension makes the hold slider show its value as frames and time. It is cleared first,
    // so that no field but the callback is set, and freed after the slider is made. Without memory
    // for it the slider is still added.
    HgGadExt *ext = hgAllocGadExt();
    if (ext) {
        std::memset(ext, 0, sizeof *ext);
        ext->display = hgSliderCallbackFramesTime;
    }
    d.hold = hgAddSlider(p, x, rowY(3), sliderWidth, h, 0, int32_t(length / 6), d.holdValue,
                         str(371), nullptr, HG_SLIDER_STYLE_A, ext);
    SetId(p, d.hold, kIdHold);
    if (ext)
        hgFreeGadExt(ext);
    // The directions belong to the move as a whole and are stored once, so they are edited with
    // the start position alone.
    if (start) {
        d.tiltDirection =
            AddDirectionPopup(d, p, x, rowY(4), sliderWidth, h, 375, 376, d.tiltDirectionValue);
        SetId(p, d.tiltDirection, kIdTiltDirection);
        d.turnDirection =
            AddDirectionPopup(d, p, x, rowY(5), sliderWidth, h, 380, 381, d.turnDirectionValue);
        SetId(p, d.turnDirection, kIdTurnDirection);
    }
    const int cx = width - f.m - rightColumn;
    d.positionButton = hgAddImageButton(p, cx, f.m, f.buttonW, f.buttonH, f.positionImage);
    SetId(p, d.positionButton, kIdPositionButton);
    d.compactButton =
        hgAddImageButton(p, cx + f.buttonW + f.m, f.m, f.buttonW, f.buttonH, f.compactImage);
    SetId(p, d.compactButton, kIdCompactButton);
    const int by = f.m + f.buttonH + f.m;
    d.archive = hgAddTextButton(p, cx, by, rightColumn, h, str(366), 0, 0);
    SetId(p, d.archive, kIdArchive);
    d.ok = hgAddTextButton(p, cx, by + f.row, rightColumn, h, str(373), 0, 0);
    SetId(p, d.ok, kIdOk);
    d.cancel = hgAddTextButton(p, cx, by + 2 * f.row, rightColumn, h, str(374), 0, 0);
    SetId(p, d.cancel, kIdCancel);
    hgEnableRefresh(monitor);
}

// Renders the position preview and shows it around the dialog's panel.
void RenderAndShow(OpState *state) {
    if (!Render().instance)
        return;
    state->api.ks3dRenderFrame(Render().instance);
    // ShowPreview finds the panel to draw around in the shared dialog state. It is lent for this
    // call only, because a layout change may remove the panel afterwards and would leave a stale
    // pointer there.
    state->dialog.panel = State(state).position.panel;
    ShowPreview(state);
    state->dialog.panel = nullptr;
}

// Reads an element, or keeps the value last shown when the element or panel is missing or the
// query fails. It serves the direction popups too. The second assignment undoes whatever a failed
// query may have left in value.
int32_t SliderValue(const PositionDialog &d, HgElement *slider, int32_t shown) {
    int32_t value = shown;
    if (slider && d.panel && hgGetElementInfo(d.panel, slider, HG_ATTR_VALUE_INFO, &value) != 0)
        value = shown;
    return value;
}

// Takes the tilt, turn and zoom sliders into the edited position and the
// hold slider into its percentage (the direction popups are not taken).
void TakeSliders(PositionDialog &d, GlobeSettings &s, uint32_t length) {
    // The values go into the dialog first and from there into the settings. In the compact layout
    // there are no sliders to ask, so the values kept from the last full layout are the ones
    // stored.
    d.tiltValue = SliderValue(d, d.tilt, d.tiltValue);
    d.turnValue = SliderValue(d, d.turn, d.turnValue);
    d.zoomValue = SliderValue(d, d.zoom, d.zoomValue);
    d.holdValue = SliderValue(d, d.hold, d.holdValue);
    const EditedPosition e = Edited(s, d.kind);
    *e.tilt = uint32_t(d.tiltValue);
    *e.turn = uint32_t(d.turnValue);
    *e.zoom = uint32_t(d.zoomValue);
    *e.hold = HoldPercent(d.holdValue, length);
}

// The globe archive requesters: load, save or delete a position.
void ArchiveFlow(OpState *state, GlobeSettings &s, uint32_t length, int *changed) {
    PositionDialog &d = State(state).position;
    HostArchivesRequest action{};
    action.title = resGetString(d.strings, 366);
    // A cancelled or failed requester, here or at the file choice below, ends the flow with the
    // settings and *changed as they were.
    if (hreqArchivesRequest(&action) != 0)
        return;
    const intptr_t what = action.action;
    if (what != HREQ_ARCHIVE_LOAD && what != HREQ_ARCHIVE_SAVE && what != HREQ_ARCHIVE_DELETE)
        return;
    char directory[kGlobeArchivePathMax];
    if (archiveDirectoryPath(directory, sizeof directory) == -1)
        return;
    char name[300] = {};
    char text[300] = {};
    HostFileRequest file{};
    file.title = resGetString(d.strings, what == HREQ_ARCHIVE_LOAD   ? 367
                                         : what == HREQ_ARCHIVE_SAVE ? 368
                                                                     : 369);
    file.directory = directory;
    file.reserved = 0;
    file.mode = what == HREQ_ARCHIVE_LOAD   ? HREQ_FILE_LOAD
                : what == HREQ_ARCHIVE_SAVE ? HREQ_FILE_SAVE
                                            : HREQ_FILE_DELETE;
    file.name = name;
    file.nameSize = sizeof name;
    file.text = text;
    // A name to save is limited to a 31-byte field, while loading and deleting accept whatever
    // fits the buffer.
    file.textSize = what == HREQ_ARCHIVE_SAVE ? 31 : sizeof text;
    if (hreqFileRequest(&file) != 0 || file.result != 1)
        return;
    // An archive to load or delete may lie in the installed folder or in
    // the user's own: the one the requester named when it holds the file.
    if (what != HREQ_ARCHIVE_SAVE && text[0] != '\0') {
        // Has the size of name, so the whole buffer can be copied over. The search by the typed
        // text is made only when name plus ".gpo" is not a regular file, so a file picked in the
        // requester takes precedence.
        char found[sizeof name];
        std::error_code error;
        if (!std::filesystem::is_regular_file(std::string(name) + ".gpo", error) &&
            findArchive(found, sizeof found, text) == 0)
            std::memcpy(name, found, sizeof name);
    }
    const EditedPosition e = Edited(s, d.kind);
    if (what == HREQ_ARCHIVE_LOAD) {
        // readArchive writes straight into the settings, so the old position is noted first.
        // Loading the position that is already set thus does not count as a change.
        const GlobeArchiveRecord before{*e.tilt, *e.turn, *e.zoom};
        readArchive(&s, name, d.kind);
        if (before.tilt != *e.tilt || before.turn != *e.turn || before.zoom != *e.zoom)
            *changed = 1; // the settings hold the loaded position already
        // Tilt, turn and zoom are carried over to the dialog as well; otherwise the next
        // TakeSliders would put the earlier values back. The hold and the directions keep what the
        // dialog shows.
        d.tiltValue = int32_t(*e.tilt);
        d.turnValue = int32_t(*e.turn);
        d.zoomValue = int32_t(*e.zoom);
        // In the compact layout the sliders are null and are skipped. The stored values then
        // supply them when the full panel is built again.
        if (d.panel) {
            if (d.tilt)
                hgChangeElement(d.panel, d.tilt, HG_ATTR_VALUE, d.tiltValue, 1);
            if (d.turn)
                hgChangeElement(d.panel, d.turn, HG_ATTR_VALUE, d.turnValue, 1);
            if (d.zoom)
                hgChangeElement(d.panel, d.zoom, HG_ATTR_VALUE, d.zoomValue, 1);
        }
        PlaceGlobe(state->api, float(*e.tilt), float(*e.turn), globeDepth(*e.zoom));
        RenderAndShow(state);
        return;
    }
    if (what == HREQ_ARCHIVE_SAVE) {
        // The archive is written from the settings, so the sliders have to be taken over first.
        // This makes saving count as a change even if the dialog is cancelled later.
        TakeSliders(d, s, length);
        *changed = 1;
        // The archive folder is made on the first save.
        std::error_code error;
        std::filesystem::create_directories(directory, error);
        writeArchive(&s, name, d.kind);
        return;
    }
    // Deleting touches neither the settings nor *changed.
    deleteArchive(name);
}

// The preview of the position dialog: the globe over a black plane in the
// library's default light. 0, or -1 (logged; nothing left made).
int StartPositionPreview(const OpActionMsg *message, OpState *state, GlobeSettings &s, int kind) {
    RenderContext &rc = Render();
    rc.instance = nullptr;
    rc.a = nullptr;
    rc.b = nullptr;
    g_ctx = GlobeContext{};
    if (BindKs3dLibrary(state) == -1)
        return -1;
    g_ctx.map = LoadSmallMapWithHost();
    if (!g_ctx.map)
        return -1;
    if (MakeRenderInstance(message, state, true, 0, &g_ctx.width, &g_ctx.height) == -1) {
        FreeMap();
        return -1;
    }
    // Type 0 gives the black background and no source texture, since the dialog has no scene to
    // show. The globe is then placed from the edited position itself, without a motion plan.
    if (BuildScene(state, 0) == -1) {
        EndGlobeContext(state);
        return -1;
    }
    const EditedPosition e = Edited(s, kind);
    PlaceGlobe(state->api, float(*e.tilt), float(*e.turn), globeDepth(*e.zoom));
    state->api.ks3dUpdateTexture(rc.instance, g_ctx.mapTexture, g_ctx.map);
    return 0;
}

int RunPositionDialog(const OpActionMsg *message, OpState *state, void *settings, int *changed,
                      int kind) {
    GlobeSettings &s = Settings(settings);
    const uint32_t length = message->length;
    *changed = 0;
    PositionDialog &d = State(state).position;
    d = PositionDialog{};
    d.kind = kind;
    if (StartPositionPreview(message, state, s, kind) == -1)
        return -1;
    // Each failure below releases what was made before it: the strings and queue once they are
    // open, and the render context in every case. A step added here needs the same treatment.
    if (OpenStringsAndQueue(&d.strings, &d.queue) == -1) {
        EndGlobeContext(state);
        return -1;
    }
    HgMonitor *monitor = hgGetDefaultMonitor();
    if (CreateFullScreenRequest(&d.request, d.queue) == -1) {
        msgQDelete(d.queue);
        resFreeStrings(d.strings);
        EndGlobeContext(state);
        return -1;
    }
    const EditedPosition e = Edited(s, kind);
    d.tiltValue = int32_t(*e.tilt);
    d.turnValue = int32_t(*e.turn);
    d.zoomValue = int32_t(*e.zoom);
    // The hold is edited in frames and turned back into a percentage when the sliders are taken.
    d.holdValue = HoldFrames(*e.hold, length);
    d.tiltDirectionValue = int32_t(s.tiltDirection);
    d.turnDirectionValue = int32_t(s.turnDirection);
    d.bottom = 1;
    d.compact = 0;
    BuildPositionPanel(d, length);
    RenderAndShow(state);
    hgEnableRefresh(monitor);

    const Ks3dApi &api = state->api;
    HgMessage m{};
    // Runs until OK, Cancel or the end of the messages. Tilt, turn and zoom redraw the globe at
    // once but change only the dialog's values; the settings receive them at OK or through the
    // archive.
    while (NextGadgetUp(&m)) {
        const uint32_t id = uint32_t(m.element);
        if (id == kIdTilt || id == kIdTurn) {
            float rotation[3] = {0.0f, 0.0f, 0.0f};
            api.ks3dGet3DModelLocalRot(Render().instance, g_ctx.globe, rotation);
            // Index 0 is the tilt and index 1 the turn, as in PlaceGlobe. The other components are
            // read back beforehand, so moving one slider does not disturb the other angle.
            rotation[id == kIdTilt ? 0 : 1] = float(m.value);
            (id == kIdTilt ? d.tiltValue : d.turnValue) = m.value;
            api.ks3dSet3DModelLocalRot(Render().instance, g_ctx.globe, rotation[0], rotation[1],
                                       rotation[2]);
            RenderAndShow(state);
        } else if (id == kIdZoom) {
            float position[3] = {0.0f, 0.0f, 0.0f};
            api.ks3dGet3DModelPos(Render().instance, g_ctx.globe, position);
            position[2] = globeDepth(uint32_t(m.value));
            d.zoomValue = m.value;
            api.ks3dSet3DModelPos(Render().instance, g_ctx.globe, position[0], position[1],
                                  position[2]);
            RenderAndShow(state);
        } else if (id == kIdOk) {
            TakeSliders(d, s, length);
            // The end dialog has no direction popups and must leave the directions to the start
            // dialog.
            if (kind == GLOBE_ARCHIVE_START) {
                s.tiltDirection = uint32_t(SliderValue(d, d.tiltDirection, d.tiltDirectionValue));
                s.turnDirection = uint32_t(SliderValue(d, d.turnDirection, d.turnDirectionValue));
            }
            *changed = 1;
            break;
        } else if (id == kIdCancel) {
            // *changed is left alone and not cleared: an archive loaded or saved in this dialog
            // may have altered the settings already.
            break;
        } else if (id == kIdCompactButton || id == kIdPositionButton) {
            // Keep what the elements show for the new layout.
            d.tiltValue = SliderValue(d, d.tilt, d.tiltValue);
            d.turnValue = SliderValue(d, d.turn, d.turnValue);
            d.zoomValue = SliderValue(d, d.zoom, d.zoomValue);
            d.holdValue = SliderValue(d, d.hold, d.holdValue);
            d.tiltDirectionValue = SliderValue(d, d.tiltDirection, d.tiltDirectionValue);
            d.turnDirectionValue = SliderValue(d, d.turnDirection, d.turnDirectionValue);
            // All values have been read by now, which must happen before the panel goes, because
            // SliderValue asks the panel's elements.
            hgDisableRefresh(monitor);
            if (d.panel)
                hgRemovePanel(d.panel);
            d.panel = nullptr;
            if (id == kIdCompactButton)
                d.compact = !d.compact;
            else
                d.bottom = !d.bottom;
            BuildPositionPanel(d, length);
            RenderAndShow(state);
            hgEnableRefresh(monitor);
        } else if (id == kIdArchive) {
            ArchiveFlow(state, s, length, changed);
        }
        // the hold slider and the popups: their values are taken at OK
    }
    // The request was created on the dialog's queue, so it goes before the queue does. The render
    // context ends last, and with it the map that StartPositionPreview loaded.
    hreqDeleteRequest(&d.request);
    d.panel = nullptr;
    resFreeStrings(d.strings);
    msgQDelete(d.queue);
    d.strings = nullptr;
    d.queue = nullptr;
    EndGlobeContext(state);
    return 0;
}

int Gadget(const OpActionMsg *message, OpState *state, void *settings) {
    if (message->gadget != 1 && message->gadget != 2)
        return 0;
    // An effect without length has no run to set positions for, so a notice is shown instead of
    // the dialog.
    if (message->length == 0)
        return ShowNotice(350);
    const int kind = message->gadget == 1 ? GLOBE_ARCHIVE_START : GLOBE_ARCHIVE_END;
    return RunOnDialogScreen(
        [&](int *changed) { return RunPositionDialog(message, state, settings, changed, kind); });
}

// ---------------------------------------------------------------- description

const char *const kFurtherNames[] = {"ks3dAdd3DModelVideoBlock", "ks3dAdd3DModelSphere", nullptr};
// Names by style number, 0 to 4, in the order of kMapEntries. mapPicturePath takes the same
// numbers.
const char *const kMapStyles[] = {"plain",       "borders", "cities", "borders and cities",
                                  "more cities", nullptr};
// The two lists differ after the second entry: value 2 is backward for the tilt but forward for
// the turn. They cannot share one array.
const char *const kTiltDirections[] = {"shorter", "longer", "backward", "forward", nullptr};
const char *const kTurnDirections[] = {"shorter", "longer", "forward", "backward", nullptr};

// Describes the settings by name, range and default. The map row refers to gadget 0, the others to
// byte offsets in GlobeSettings. The defaults repeat those in Defaults, the ranges match the
// dialog's sliders, and the row of nulls ends the table.
const SettingsSchemaField kSchema[] = {
    {"map", "world map", SCHEMA_CHOICE, SCHEMA_GADGET, 0, 4, 1, 0, 0, 4, 0, kMapStyles, nullptr},
    {"startZoom", "zoom of the start position (0 near, 100 far)", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(GlobeSettings, startZoom), 4, 1, -1, 0, 100, 16, nullptr, nullptr},
    {"startTilt", "tilt of the start position, degrees", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(GlobeSettings, startTilt), 4, 1, -1, 0, 359, 0, nullptr, nullptr},
    {"startTurn", "turn of the start position, degrees", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(GlobeSettings, startTurn), 4, 1, -1, 0, 359, 152, nullptr, nullptr},
    {"startHoldPercent", "hold at the start, percent of a third of the effect", SCHEMA_FLOAT,
     SCHEMA_SETTINGS, offsetof(GlobeSettings, startHoldPercent), 4, 1, -1, 0, 100, 20, nullptr,
     nullptr},
    {"endZoom", "zoom of the end position (0 near, 100 far)", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(GlobeSettings, endZoom), 4, 1, -1, 0, 100, 0, nullptr, nullptr},
    {"endTilt", "tilt of the end position, degrees", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(GlobeSettings, endTilt), 4, 1, -1, 0, 359, 51, nullptr, nullptr},
    {"endTurn", "turn of the end position, degrees", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(GlobeSettings, endTurn), 4, 1, -1, 0, 359, 79, nullptr, nullptr},
    {"endHoldPercent", "hold at the end, percent of a third of the effect", SCHEMA_FLOAT,
     SCHEMA_SETTINGS, offsetof(GlobeSettings, endHoldPercent), 4, 1, -1, 0, 100, 20, nullptr,
     nullptr},
    {"tiltDirection", "way the tilt runs", SCHEMA_CHOICE, SCHEMA_SETTINGS,
     offsetof(GlobeSettings, tiltDirection), 4, 1, -1, 0, 3, 0, kTiltDirections, nullptr},
    {"turnDirection", "way the turn runs", SCHEMA_CHOICE, SCHEMA_SETTINGS,
     offsetof(GlobeSettings, turnDirection), 4, 1, -1, 0, 3, 0, kTurnDirections, nullptr},
    VLMOPS_LIGHT_SCHEMA_DEFAULTS(GlobeSettings, "globe", 1, 40, 127, 160, 127),
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

} // namespace

// Ties the effect to the framework. Setup or PreviewSetup must succeed before the matching render
// hook runs, since those hooks use the context it leaves in g_ctx. The two cleanups both end in
// EndGlobeContext. The gadget order is fixed by the numbers used in Gadget and in settingsGadget.
const EffectDef kEffect = {
    .source = "src\\vlmglobe",
    .id = "$Id: vlmglobe.cpp,v 1.1 2026/12/31 06:00:00 vlm3d Exp $",
    .longEffect = 1,
    .gadgetCount = 4,
    .gadgets = {&g_mapStyle, &g_startButton, &g_endButton, &g_settingsButton},
    .settingsSize = sizeof(GlobeSettings),
    .stateSize = sizeof(GlobeState),
    .lightGroupOffset = offsetof(GlobeSettings, lights),
    .settingsGadget = 3,
    .noticeString = 400,
    .defaultLightPosition = {1.0f, 1.0f, 0.0f},
    .furtherNames = kFurtherNames,
    .schema = kSchema,
    .defaults = Defaults,
    .setup = Setup,
    .render = RenderPosition,
    .cleanup = Cleanup,
    .gadget = Gadget,
    .preview = {PreviewSetup, PreviewFrame, PreviewCleanup},
};

} // namespace vlmops
