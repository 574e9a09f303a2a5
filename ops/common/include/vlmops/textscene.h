/* The scene of the two text effects: a solid title of extruded letters over
   the scene's own video, its caps showing a picture or another scene, its
   side walls a picture. Built once here for both effects and their
   previews; each effect places the title itself. */
#ifndef VLMOPS_TEXTSCENE_H
#define VLMOPS_TEXTSCENE_H

#include <vlmops/opcommon.h>

#include <cstddef>
#include <cstdint>

namespace vlmops {

inline constexpr int kTextChars = 32; /* characters of the stored text field */
inline constexpr int kFontChars = 62; /* characters of the stored face name field */

/* Schema names of the light modes. */
inline const char *const kTextLightModes[] = {"off", "on", "shadows", nullptr};

} // namespace vlmops

/* The schema rows of the text effects' light group, held in the member
   `lights` of `Settings`, with the defaults of new title settings. */
#define VLMOPS_TEXT_LIGHT_FIELD(Settings, member)                                                  \
    (offsetof(Settings, lights) + offsetof(::vlmops::LightGroup, member))
// clang-format off
#define VLMOPS_TEXT_LIGHT_SCHEMA(Settings) \
    {"lightMode", "light: off, on, on with shadows", SCHEMA_CHOICE, SCHEMA_SETTINGS, \
     VLMOPS_TEXT_LIGHT_FIELD(Settings, lightMode), 4, 1, -1, 0, 2, 1, ::vlmops::kTextLightModes, nullptr}, \
    {"fadeIn", "light fade-in, positions", SCHEMA_INT, SCHEMA_SETTINGS, VLMOPS_TEXT_LIGHT_FIELD(Settings, fadeIn), 4, 1, \
     -1, 0, 100000, 0, nullptr, nullptr}, \
    {"fadeOut", "light fade-out, positions", SCHEMA_INT, SCHEMA_SETTINGS, VLMOPS_TEXT_LIGHT_FIELD(Settings, fadeOut), 4, \
     1, -1, 0, 100000, 0, nullptr, nullptr}, \
    {"lightPosition", "light x, y, z", SCHEMA_FLOAT, SCHEMA_SETTINGS, VLMOPS_TEXT_LIGHT_FIELD(Settings, lightPosition), 4, \
     3, -1, -10, 10, -1, nullptr, nullptr}, \
    {"shininess", "specular exponent of the letters", SCHEMA_INT, SCHEMA_SETTINGS, \
     VLMOPS_TEXT_LIGHT_FIELD(Settings, shininess), 4, 1, -1, 0, 255, 32, nullptr, nullptr}, \
    {"backgroundLit", "the background takes the letters' shininess", SCHEMA_BOOL, SCHEMA_SETTINGS, \
     VLMOPS_TEXT_LIGHT_FIELD(Settings, backgroundLit), 4, 1, -1, 0, 1, 0, nullptr, nullptr}, \
    {"materialSpecular", "specular colour of the letters (red, green, blue)", SCHEMA_UINT, \
     SCHEMA_SETTINGS, VLMOPS_TEXT_LIGHT_FIELD(Settings, materialSpecular), 1, 3, -1, 0, 255, 127, nullptr, nullptr}, \
    {"lightAmbient", "ambient light (red, green, blue)", SCHEMA_UINT, SCHEMA_SETTINGS, \
     VLMOPS_TEXT_LIGHT_FIELD(Settings, lightAmbient), 1, 3, -1, 0, 255, 50, nullptr, nullptr}, \
    {"lightDiffuse", "diffuse light (red, green, blue)", SCHEMA_UINT, SCHEMA_SETTINGS, \
     VLMOPS_TEXT_LIGHT_FIELD(Settings, lightDiffuse), 1, 3, -1, 0, 255, 127, nullptr, nullptr}, \
    {"lightSpecular", "specular light (red, green, blue), kept with the settings; the light shines white", \
     SCHEMA_UINT, SCHEMA_SETTINGS, VLMOPS_TEXT_LIGHT_FIELD(Settings, lightSpecular), 1, 3, -1, 0, 255, 255, nullptr, nullptr}
// clang-format on

namespace vlmops {

/* The first 424 bytes of both text effects' EffectSettings. */
struct TextMaterials {
    char16_t text[kTextChars];     /* zero-terminated when shorter than the field */
    char16_t fontName[kFontChars]; /* face name from the font requester */
    uint16_t fontSize;             /* letter height fontSize / 200 */
    uint16_t reserved;
    uint32_t frontSource; /* 0: caps show frontImagePrefs; 1: the scene frontSceneId */
    uint8_t frontImagePrefs[112];
    uint32_t frontSceneId;
    uint8_t sideImagePrefs[112];
};
static_assert(sizeof(TextMaterials) == 424);
static_assert(offsetof(TextMaterials, fontName) == 64);
static_assert(offsetof(TextMaterials, fontSize) == 188);
static_assert(offsetof(TextMaterials, frontSource) == 192);
static_assert(offsetof(TextMaterials, frontImagePrefs) == 196);
static_assert(offsetof(TextMaterials, frontSceneId) == 308);
static_assert(offsetof(TextMaterials, sideImagePrefs) == 312);

/* What the text effects keep in their render context (module storage). */
struct TextScene {
    int width, height; /* W and H of the default image */
    int background;    /* texture ids */
    int sideTexture;
    int capTexture;
    OpImage *sidePicture;         /* owned */
    OpImage *frontPicture;        /* owned; picture mode */
    const NslAVRecord *capScene;  /* scene mode when not null */
    OpImage *capImage;            /* current cap image (scene mode), owned */
    uint32_t model;               /* the text model */
    float minX, maxX, minY, maxY; /* its bounding box */
    /* terminated copies of the stored text and face name: every read stops
       at the end of its field */
    char16_t text[kTextChars + 1];
    char16_t fontName[kFontChars + 1];
};

TextScene &Text();

/* New text settings: TextMaterialsAreNew tells whether the materials' key
   fields are all zero (each effect adds its own fields to the test);
   SetDefaultTextMaterials gives "Lumenvertex" in "DAVID" at size 175 with
   red caps and white side walls. */
bool TextMaterialsAreNew(const TextMaterials &m);
void SetDefaultTextMaterials(TextMaterials &m);
/* Settings written field by field (a host setting the text alone): a size
   of 0 and picture records without content take their defaults, so that
   the title is visible with its red caps and white side walls. */
void CompleteTextMaterials(TextMaterials &m);
/* The light defaults of the text effects, applied when the whole group is
   zero. */
void SetDefaultTextLights(LightGroup &lights);
/* The fix-ups of every message: with L below four times the host's frame
   rate the light fades are lowered to L/2, and shininess 0 becomes 1. */
void FixTextLights(LightGroup &lights, uint32_t length);

/* How an effect places its title once the letters have their textures:
   textureFlags of the side and cap textures, and the placement step, which
   runs with the model built and its bounding box read; 0 or -1 (logged). */
struct TextPlacement {
    unsigned int textureFlags;
    int (*place)(const OpActionMsg *message, OpState *state, void *settings, int preview);
};

/* Builds textures, text model and placement of a render context whose
   instance exists (Render().instance), then lights it as the preview does.
   depth 1 to 20 gives an extrusion of depth / 10 x half the letter height.
   preview 0 for a render run (background texture of W x H, type 1), 1 for
   the settings dialog's preview (W x 2H, type 2), 2 for the position
   dialog's still preview (W x H, type 2). 0, or -1 with the instance ended
   and everything it made freed. */
int BuildTextScene(const OpActionMsg *message, OpState *state, void *settings,
                   const TextMaterials &materials, uint32_t depth, int width, int height,
                   int preview, const TextPlacement &placement);

/* The instance at the render size: ks3dInit(W, H, aspect, shadows) with the
   aspect 2000 when the message asks for field information, else twice the
   default image's. Null (logged). */
Ks3dInstance *MakeTextInstance(const OpActionMsg *message, OpState *state, const OpImage *image,
                               int lightMode);

/* Per position: takes the source field (Render().a) and, in scene mode, the
   cap scene's frame; hands both to their textures. 0, or -1 (logged). */
int TakeTextSources(const OpActionMsg *message, OpState *state);
/* Preview frame sources at field position `field`: the long effect's frame
   (or the current scene's) at W x 2H and, in scene mode, the cap frame. */
int TakeTextPreviewSources(OpState *state, uint32_t field);
/* Frees the position's source and cap image. */
void ReleaseTextSources();
/* Global alpha of the side and cap textures. */
void SetTextAlpha(OpState *state, float alpha);
/* Draws, frees the position's images, fetches the picture and hands it out. */
int FinishTextField(const OpActionMsg *message, OpState *state);
/* Frees the sources, the pictures and the cap image, then ends the instance. */
void EndTextScene(OpState *state);
/* Setup of a run of either text effect: binds the library, makes the
   instance at the render size, builds the scene (preview 0) and applies the
   light group. 0, or -1 (logged) with nothing left. */
int StartTextRun(const OpActionMsg *message, OpState *state, void *settings,
                 const TextMaterials &materials, uint32_t depth, LightGroup &lights,
                 const TextPlacement &placement);
/* Cleanup of a run: the message's light fix-ups (when the host gave the
   settings), then EndTextScene. */
void EndTextRun(const OpActionMsg *message, OpState *state, LightGroup *lights);
/* Preview setup shared by both effects: finds the long effect, makes the
   preview instance, builds the scene with flag 1. 0 or -1. */
int TextPreviewSetup(const OpActionMsg *message, OpState *state, void *settings,
                     const TextMaterials &materials, uint32_t depth,
                     const TextPlacement &placement);

/* The text dialog of both effects: text, font, depth, caps from a picture
   or a scene, side-wall picture, and for the flight (pausePercent and
   spinThroughPause not null) the pause and whether the spin goes on
   through it. Sub-requesters store at once; depth, cap source, pause and
   spin only on OK. 0, or -1 when it cannot open or the font requester
   fails. */
struct TextDialogFields {
    TextMaterials *materials;
    uint32_t *depth;
    float *pausePercent;
    uint32_t *spinThroughPause;
    uint32_t length; /* L of the message */
};
int RunTextDialog(const TextDialogFields &fields);

/* The pause slider of the flight: its maximum M = L/4 frames, the value
   the stored percentage shows, and the percentage a value stores (0 for
   M = 0, where no pause fits). */
int32_t PauseSliderValue(uint32_t length, float pausePercent);
float PausePercentOf(int32_t value, uint32_t length);

/* The host's frame rate (frames per second). */
int HostFramesPerSecond();

} // namespace vlmops

#endif
