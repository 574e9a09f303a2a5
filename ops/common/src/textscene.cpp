// The scene of the text effects: background video, a title of extruded
// letters with picture or scene caps and picture side walls, and the
// per-position sources of a render run and of the previews.
#include <vlmops/dialogkit.h>
#include <vlmops/effectrender.h>
#include <vlmops/lights.h>
#include <vlmops/opcommon.h>
#include <vlmops/textscene.h>

#include <vlmhost/hostchar.h>
#include <vlmhost/hostclip.h>
#include <vlmhost/hostgui.h>
#include <vlmhost/hostmsgq.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>
#include <vlmhost/hostgfx.h>
#include <vlmhost/hostop.h>
#include <vlmhost/hostmain.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/hostscenes.h>
#include <vlmhost/hosttx.h>

#include <vlmops/scenes.h>

#include <algorithm>
#include <cstring>
#include <string>

namespace vlmops {

namespace {

// Where the long effect sits in the storyboard, for the preview's sources.
LongEffectPlace g_place;

// Starting title and font of new settings. Both must fit their stored fields, because
// SetDefaultTextMaterials copies the whole arrays, terminating zero included.
constexpr char16_t kDefaultText[] = u"Lumenvertex";
constexpr char16_t kDefaultFont[] = u"DAVID";

// A solid-colour record; a colour word already in the record is kept (a
// host may set the colour alone).
void SetDefaultPrefs(uint8_t *prefs, uint32_t colour) {
    uint32_t kept = 0;
    // The colour has to be read before the memset below wipes the record. memcpy is used because a
    // byte array promises no alignment for a 32-bit read.
    std::memcpy(&kept, prefs + 8, 4);
    if (kept != 0)
        colour = kept;
    std::memset(prefs, 0, TX_PREFS_SIZE);
    std::memcpy(prefs, "XTp", 4);
    const uint32_t options = 0x00FF0000u;
    const uint32_t source = 1;
    std::memcpy(prefs + 4, &options, 4);
    std::memcpy(prefs + 8, &colour, 4);
    std::memcpy(prefs + 12, &source, 4);
    std::memcpy(prefs + 48, "/imagepool/grey/sys/", 20);
}

// Looks at the first four bytes only, where SetDefaultPrefs writes its mark, so a record with
// nothing but a colour set still counts as empty.
bool Zero4(const uint8_t *bytes) {
    return bytes[0] == 0 && bytes[1] == 0 && bytes[2] == 0 && bytes[3] == 0;
}

// Copies at most `capacity` characters of a stored field and terminates.
void CopyField(char16_t *out, const char16_t *field, int capacity) {
    int n = 0;
    // The capacity is tested first, so a field without a terminating zero is not read past its
    // end. The output needs room for capacity + 1 characters, and it may be the same array as the
    // field, as in EditText.
    while (n < capacity && field[n] != 0) {
        out[n] = field[n];
        ++n;
    }
    out[n] = 0;
}

void EndInstance(OpState *state) {
    RenderContext &rc = Render();
    if (rc.instance)
        state->api.ks3dExit(rc.instance);
    // Clearing the pointer keeps a later EndRenderContext from ending the same instance again, and
    // lets HasRenderContext report that there is none.
    rc.instance = nullptr;
}

// Takes the pointer by reference and clears it, so several cleanup paths can pass the same image
// without freeing it twice. Null is accepted.
void FreeImage(OpImage *&image) {
    if (image)
        opFreeImage(image);
    image = nullptr;
}

} // namespace

// The run and the previews share this one scene, just as they share the context from Render(), so
// building a scene for one overwrites the fields of the other.
TextScene &Text() {
    static TextScene scene;
    return scene;
}

bool TextMaterialsAreNew(const TextMaterials &m) {
    // One value set anywhere, such as a font size, makes the settings count as used, and the full
    // defaults no longer apply. Single gaps are the business of CompleteTextMaterials.
    return m.text[0] == 0 && m.fontName[0] == 0 && m.fontSize == 0 && m.frontSource == 0 &&
           Zero4(m.frontImagePrefs) && m.frontSceneId == 0 && Zero4(m.sideImagePrefs);
}

void SetDefaultTextMaterials(TextMaterials &m) {
    std::memset(m.text, 0, sizeof m.text);
    std::memcpy(m.text, kDefaultText, sizeof kDefaultText);
    std::memset(m.fontName, 0, sizeof m.fontName);
    std::memcpy(m.fontName, kDefaultFont, sizeof kDefaultFont);
    m.fontSize = 175;
    m.frontSource = 0;
    m.frontSceneId = 0;
    SetDefaultPrefs(m.frontImagePrefs, 0x3180DDFFu); // red
    SetDefaultPrefs(m.sideImagePrefs, 0xEB8080FFu);  // white
}

// Fills the size and the two picture records only. An empty title or font name stays as stored,
// and a colour already present in an empty record is kept by SetDefaultPrefs.
void CompleteTextMaterials(TextMaterials &m) {
    if (m.fontSize == 0)
        m.fontSize = 175;
    if (Zero4(m.frontImagePrefs))
        SetDefaultPrefs(m.frontImagePrefs, 0x3180DDFFu);
    if (Zero4(m.sideImagePrefs))
        SetDefaultPrefs(m.sideImagePrefs, 0xEB8080FFu);
}

void SetDefaultTextLights(LightGroup &lights) {
    // Takes effect only on a group that is entirely zero; new text settings thus start with the
    // light on, in mode 1.
    FillNewLights(lights, 1, {-1.0f, -1.0f, 0.0f}, 32, 0x32);
}

int HostFramesPerSecond() {
    return hcGetFramesPerSecond(hcOpen2(0, 0, 0), 0);
}

void FixTextLights(LightGroup &lights, uint32_t length) {
    const int64_t fps = HostFramesPerSecond();
    // Short effects get both fades cut to half the length: at 25 frames per second the limit is
    // 100, so a length of 90 allows 45 each, while a length of 100 keeps its fades. The 64-bit
    // signed types keep the comparison right even for a negative rate.
    if (int64_t(length) < 4 * fps) {
        const int32_t half = int32_t(length / 2);
        if (lights.fadeIn > half)
            lights.fadeIn = half;
        if (lights.fadeOut > half)
            lights.fadeOut = half;
    }
    if (lights.shininess == 0)
        lights.shininess = 1;
}

Ks3dInstance *MakeTextInstance(const OpActionMsg *message, OpState *state, const OpImage *image,
                               int lightMode) {
    const int aspect = message->flags & OPFLAG_FIELDINFO ? 2000 : 2 * int(image->aspect);
    // Shadows are asked for only in light mode 2, and only when the instance is made, so switching
    // to or from that mode needs a new instance.
    Ks3dInstance *instance =
        InitRenderInstance(state, image->width, image->height, aspect, lightMode == 2 ? 1 : 0);
    if (!instance)
        VLMOPS_FAIL();
    return instance;
}

int StartTextRun(const OpActionMsg *message, OpState *state, void *settings,
                 const TextMaterials &materials, uint32_t depth, LightGroup &lights,
                 const TextPlacement &placement) {
    if (BindKs3dLibrary(state) == -1)
        return -1;
    RenderContext &rc = Render();
    rc.a = nullptr; // forget the images of an earlier run (its cleanup freed them)
    rc.b = nullptr;
    OpImage *defaultImage = DefaultImage();
    if (!defaultImage) {
        VLMOPS_FAIL();
        return -1;
    }
    rc.instance = MakeTextInstance(message, state, defaultImage, lights.lightMode);
    if (!rc.instance) {
        opFreeImage(defaultImage);
        return -1;
    }
    // The size is copied out before the image is freed, because the scene builder needs it for the
    // textures.
    const int width = defaultImage->width;
    const int height = defaultImage->height;
    opFreeImage(defaultImage);
    if (BuildTextScene(message, state, settings, materials, depth, width, height, 0, placement) ==
        -1) {
        VLMOPS_FAIL(); // the scene builder has ended the instance
        return -1;
    }
    // Has to follow the builder, since it needs the finished model. It replaces the preview lights
    // set there and fills the channels that FadeLights reads; in light mode 0 it returns early and
    // the builder's light stays.
    ApplyLightGroup(state, settings, Text().model);
    return 0;
}

void EndTextRun(const OpActionMsg *message, OpState *state, LightGroup *lights) {
    // The lights may be null, as on a cleanup without settings; the scene is ended either way.
    if (lights != nullptr)
        FixTextLights(*lights, message->length);
    EndTextScene(state);
}

int BuildTextScene(const OpActionMsg *message, OpState *state, void *settings,
                   const TextMaterials &m, uint32_t depth, int width, int height, int preview,
                   const TextPlacement &placement) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    TextScene &ts = Text();
    ts.width = width;
    ts.height = height;
    // These pointers are cleared without freeing anything, so an earlier scene must have been
    // ended with EndTextScene before a new one is built.
    ts.sidePicture = nullptr;
    ts.frontPicture = nullptr;
    ts.capImage = nullptr;
    ts.capScene = nullptr;
    ts.model = 0;
    ts.minX = ts.maxX = ts.minY = ts.maxY = 0.0f;
    // The settings preview draws the frame at twice the field height; the
    // position dialog (2) shows one still field in a packed texture.
    const int rows = preview == 1 ? 2 * height : height;
    const int backgroundType = preview == 0 ? 1 : 2;

    ts.background = api.ks3dAddTexture(instance, width, rows, backgroundType, 0);
    if (ts.background == 0) {
        VLMOPS_FAIL();
        // Each failure from here on ends the instance and frees the pictures made so far. A caller
        // that gets -1 finds Render().instance null and must not end it again.
        EndInstance(state);
        return -1;
    }
    if (api.ks3dSetBackground(instance, 2, hgRGB2YUV(255), ts.background) == -1) {
        VLMOPS_FAIL();
        EndInstance(state);
        return -1;
    }

    ts.sidePicture = txGetOpImage(m.sideImagePrefs, 1, 0);
    if (!ts.sidePicture) {
        EndInstance(state); // the image library has said what is missing
        return -1;
    }
    ts.sideTexture = api.ks3dAddTexture(instance, ts.sidePicture->width, ts.sidePicture->height, 2,
                                        placement.textureFlags);
    if (ts.sideTexture == 0) {
        VLMOPS_FAIL();
        FreeImage(ts.sidePicture);
        EndInstance(state);
        return -1;
    }
    // The side picture stays the same for the whole scene, so it is uploaded once here. The cap
    // texture is uploaded here only in picture mode; scene caps follow with each position.
    api.ks3dUpdateTexture(instance, ts.sideTexture, ts.sidePicture);

    if (m.frontSource == 1)
        ts.capScene = FindSceneById(m.frontSceneId);
    if (ts.capScene) {
        // Sized like the background texture, because the cap frames read later are scaled to the
        // size of the background image.
        ts.capTexture = api.ks3dAddTexture(instance, width, rows, 2, placement.textureFlags);
        if (ts.capTexture == 0) {
            VLMOPS_FAIL();
            FreeImage(ts.sidePicture);
            EndInstance(state);
            return -1;
        }
    } else {
        // Picture mode, also when the cap scene is no longer in the scene list.
        ts.frontPicture = txGetOpImage(m.frontImagePrefs, 1, 0);
        if (!ts.frontPicture) {
            FreeImage(ts.sidePicture);
            EndInstance(state);
            return -1;
        }
        ts.capTexture = api.ks3dAddTexture(instance, ts.frontPicture->width,
                                           ts.frontPicture->height, 2, placement.textureFlags);
        if (ts.capTexture == 0) {
            VLMOPS_FAIL();
            FreeImage(ts.sidePicture);
            FreeImage(ts.frontPicture);
            EndInstance(state);
            return -1;
        }
        api.ks3dUpdateTexture(instance, ts.capTexture, ts.frontPicture);
    }

    // The stored fields need not hold their terminating zero: the model is
    // built from terminated copies, and the face name is handed over by
    // the address of its copy.
    CopyField(ts.text, m.text, kTextChars);
    // The copy lives in the static scene, so the address handed over below stays valid after this
    // function returns.
    CopyField(ts.fontName, m.fontName, kFontChars);
    // Size 175 gives a letter height of 0.875. Depth 10 then gives 1.0 * 0.875 * 0.5 = 0.4375, so
    // the extrusion grows with the letters and keeps its proportion.
    const float letterHeight = float(m.fontSize) / 200.0f;
    const float extrusion = float(depth) / 10.0f * letterHeight * 0.5f;
    ts.model = api.ks3dAdd3DModelExtrudedFont(instance, reinterpret_cast<intptr_t>(ts.fontName),
                                              letterHeight, extrusion, ts.text, 1);
    if (ts.model == 0) {
        // No font, or one that cannot be loaded: there is no title to place.
        const std::string text =
            "the title \"" + vlmhost::utf8FromUtf16(ts.text) + "\" cannot be built in the font \"" +
            vlmhost::utf8FromUtf16(ts.fontName) + "\" at size " + std::to_string(m.fontSize);
        LogErrorText(__LINE__, text.c_str());
        FreeImage(ts.sidePicture);
        // With scene caps there is no front picture and the pointer is still null, which FreeImage
        // accepts.
        FreeImage(ts.frontPicture);
        EndInstance(state);
        return -1;
    }

    // Letters: every character but a blank is the next sub-model; group 1
    // its caps, group 2 its side walls.
    const int length = xcslen(ts.text);
    int letter = 0;
    for (int i = 0; i < length; ++i) {
        // Blanks have no sub-model and must not advance the number: in "A B" the letters are 1 and
        // 2, and counting the blank would leave B without its textures.
        if (ts.text[i] == u' ')
            continue;
        ++letter;
        api.ks3dSet3DModelTexture(instance, ts.model, letter, ts.capTexture, 1);
        api.ks3dSet3DModelTexture(instance, ts.model, letter, ts.sideTexture, 2);
    }

    float minZ = 0.0f, maxZ = 0.0f;
    // The x and y limits go into the shared scene and have to be there before the placement
    // callback runs, so that it can place the title by its real size. The z limits are dropped.
    api.ks3dGet3DModelBoundingBox(instance, ts.model, &ts.minX, &ts.maxX, &ts.minY, &ts.maxY, &minZ,
                                  &maxZ);
    if (placement.place(message, state, settings, preview) == -1) {
        FreeImage(ts.sidePicture);
        FreeImage(ts.frontPicture);
        EndInstance(state);
        return -1;
    }
    ApplyPreviewLights(state, settings, ts.model);
    return 0;
}

int TakeTextSources(const OpActionMsg *message, OpState *state) {
    const Ks3dApi &api = state->api;
    RenderContext &rc = Render();
    TextScene &ts = Text();
    ReleaseSources(); // a failed earlier position may have left them held
    // The cap frame is held by the text scene and not by the render context, so ReleaseSources
    // does not reach it.
    FreeImage(ts.capImage);
    if (TakeSceneSource(message) == -1)
        return -1;
    // The background has to be taken first, because its size is the output size of the cap frame.
    // Both use the same position, and a cap scene shorter than the effect loops.
    if (ts.capScene)
        ts.capImage = ReadSceneFrame(ts.capScene, message->position, rc.a->width, rc.a->height,
                                     ts.width, ts.height);
    if (api.ks3dUpdateTexture(rc.instance, ts.background, rc.a) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    if (ts.capScene && api.ks3dUpdateTexture(rc.instance, ts.capTexture, ts.capImage) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    return 0;
}

int TakeTextPreviewSources(OpState *state, uint32_t field) {
    const Ks3dApi &api = state->api;
    RenderContext &rc = Render();
    TextScene &ts = Text();
    ReleaseSources();
    FreeImage(ts.capImage);
    // g_place must have been filled by TextPreviewSetup. The doubled height matches the rows that
    // BuildTextScene gives the textures when preview is 1.
    rc.a = ReadLongEffectPreviewSource(g_place, field, ts.width, 2 * ts.height);
    if (!rc.a)
        return -1; // logged by the reader
    if (ts.capScene)
        ts.capImage =
            ReadSceneFrame(ts.capScene, field, rc.a->width, rc.a->height, ts.width, 2 * ts.height);
    if (api.ks3dUpdateTexture(rc.instance, ts.background, rc.a) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    if (ts.capScene && api.ks3dUpdateTexture(rc.instance, ts.capTexture, ts.capImage) == -1) {
        VLMOPS_FAIL();
        return -1;
    }
    return 0;
}

// Frees the images of one position only; the textures, the pictures and the model stay for the
// next.
void ReleaseTextSources() {
    ReleaseSources();
    FreeImage(Text().capImage);
}

void SetTextAlpha(OpState *state, float alpha) {
    const Ks3dApi &api = state->api;
    Ks3dInstance *instance = Render().instance;
    // Caps and side walls get the same alpha, so the letters fade as a whole while the background
    // keeps its own. Both textures must already exist.
    api.ks3dSetTextureGlobalAlpha(instance, Text().sideTexture, alpha);
    api.ks3dSetTextureGlobalAlpha(instance, Text().capTexture, alpha);
}

int FinishTextField(const OpActionMsg *message, OpState *state) {
    // Rendering comes before the sources are freed. The cap frame is freed separately, because
    // FinishRenderedField knows only the images in the render context.
    state->api.ks3dRenderFrame(Render().instance);
    FreeImage(Text().capImage);
    return FinishRenderedField(message, state); // frees the source
}

// Each free clears its pointer, so a second call, or one after a failed build, finds nothing left
// to free.
void EndTextScene(OpState *state) {
    TextScene &ts = Text();
    ReleaseSources();
    FreeImage(ts.capImage);
    FreeImage(ts.sidePicture);
    FreeImage(ts.frontPicture);
    // Only forgotten, not freed: the record belongs to the host's scene list, where FindSceneById
    // found it.
    ts.capScene = nullptr;
    EndRenderContext(state);
    ts.model = 0;
}

int TextPreviewSetup(const OpActionMsg *message, OpState *state, void *settings,
                     const TextMaterials &materials, uint32_t depth,
                     const TextPlacement &placement) {
    // Runs before the library is bound or an instance is made, so a failed search leaves nothing
    // to undo. The place found is kept for TakeTextPreviewSources.
    if (FindLongEffect(message, &g_place) == -1)
        return -1;
    if (BindKs3dLibrary(state) == -1)
        return -1;
    RenderContext &rc = Render();
    // Cleared without freeing, so the images of an earlier run or preview must have been released
    // by then.
    rc.a = nullptr;
    rc.b = nullptr;
    int width = 0, height = 0;
    // The width and height that come back are those of the default image, not of the preview
    // window; the textures are sized by them.
    if (MakeRenderInstance(message, state, true, Lights(settings).lightMode == 2 ? 1 : 0, &width,
                           &height) == -1)
        return -1;
    if (BuildTextScene(message, state, settings, materials, depth, width, height, 1, placement) ==
        -1) {
        VLMOPS_FAIL();
        return -1;
    }
    return 0;
}

int32_t PauseSliderValue(uint32_t length, float pausePercent) {
    // A pause may take up to a quarter of the effect: length 600 gives a track of 150, where 50
    // percent stands at 75. A length below 4 leaves a track of 0.
    const uint32_t most = length / 4;
    // A stored percentage outside 0 to 100 (or not a number) keeps the
    // slider on its track.
    double percent = pausePercent;
    // The negated test is what catches a value that is not a number, since every ordered
    // comparison with it is false; percent < 0.0 would let it through.
    if (!(percent >= 0.0))
        percent = 0.0;
    if (percent > 100.0)
        percent = 100.0;
    return int32_t(float(most) / 100.0 * percent);
}

// The way back from PauseSliderValue: 75 on a track of 150 is stored as 50 percent, so the setting
// keeps its meaning when the effect's length changes.
float PausePercentOf(int32_t value, uint32_t length) {
    const uint32_t most = length / 4;
    // An effect shorter than four positions has no room for a pause.
    return most != 0 ? float(value) * 100.0f / float(most) : 0.0f;
}

namespace {

// Element ids of the text dialog.
enum : uintptr_t {
    // A message names its element by one of these ids or, for OK and Cancel, by the gadget's
    // address. The ids have to differ from one another, or the dialog would run the wrong action.
    kIdText = 116,
    kIdFont = 102,
    kIdDepth = 100,
    kIdFrontPicture = 49,
    kIdPictureBox = 50,
    kIdFrontScene = 51,
    kIdSceneBox = 52,
    kIdSidePicture = 53,
    kIdPause = 115,
    kIdSpinBox = 119, // its own id, so that a message names one element
};

int32_t ElementValue(HgPanel *panel, HgElement *element, int32_t fallback) {
    int32_t value = fallback;
    // An element that was not created, or that cannot be queried, yields the fallback. Callers
    // pass the stored value there, so a failure leaves the setting as it was.
    if (element && hgGetElementInfo(panel, element, HG_ATTR_VALUE_INFO, &value) != 0)
        value = fallback;
    return value;
}

// The key requester on a copy of the text; the copy becomes the text when
// the user confirms.
void EditText(ResStringSet *strings, TextMaterials &m) {
    // One character longer than the stored field, because a full field has no terminating zero of
    // its own.
    char16_t copy[kTextChars + 1];
    CopyField(copy, m.text, kTextChars);
    HostKeyRequest request{};
    request.title = resGetString(strings, 405);
    request.buffer = copy;
    request.limit = 30;
    if (hreqKeyRequest(&request) == 0 && request.result == 1) {
        // The whole field is wiped so that no tail of a longer earlier title remains. A title that
        // fills the field is stored without a zero, which CopyField allows for.
        std::memset(m.text, 0, sizeof m.text);
        // Copying the text onto itself only makes sure that it ends at kTextChars at the latest,
        // so the memcpy below cannot write past the field.
        CopyField(copy, copy, kTextChars);
        std::memcpy(m.text, copy, sizeof(char16_t) * std::size_t(xcslen(copy)));
    }
}

// The font requester; -1 when the requester itself failed.
int ChooseFont(TextMaterials &m) {
    char16_t current[kFontChars + 1];
    CopyField(current, m.fontName, kFontChars);
    char16_t chosen[61] = {};
    HostFontRequest request{};
    request.fontSize = m.fontSize;
    request.fontName = current;
    request.faceName = chosen;
    request.capacity = 60;
    if (hreqFontRequestExt(&request, 0) == -1)
        return -1;
    // With another status the font stays as it was and the result is still 0, so a cancelled
    // choice does not close the text dialog.
    if (request.status == 1) {
        m.fontSize = request.fontSize;
        chosen[60] = 0;
        std::memset(m.fontName, 0, sizeof m.fontName);
        std::memcpy(m.fontName, chosen, sizeof(char16_t) * std::size_t(xcslen(chosen)));
    }
    return 0;
}

} // namespace

int RunTextDialog(const TextDialogFields &f) {
    TextMaterials &m = *f.materials;
    // Both pointers have to be set for the pause slider and the spin box to appear. Only then are
    // they read back on OK, so other effects can leave them null.
    const bool flight = f.pausePercent && f.spinThroughPause;
    ResStringSet *strings = nullptr;
    MsgQueue *queue = nullptr;
    if (OpenStringsAndQueue(&strings, &queue) == -1)
        return -1;
    HgMonitor *monitor = hgGetDefaultMonitor();
    hgDisableRefresh(monitor);
    const int gap = hgConvertWidth(2);
    const int margin = hgConvertWidth(8);
    const int row = hgGetFontHeightMonitor(monitor) + hgGetAddHeight() + 4;
    const int rows = flight ? 8 : 6;
    // Room for 14 gadget widths with the 13 gaps between them, plus a margin on each side.
    const int width = 14 * hgConvertGadgetWidth(32) + 13 * gap + 2 * margin;
    const int height = rows * row + 2 * margin;
    HostRequest request{};
    request.width = uint16_t(width);
    request.height = uint16_t(height);
    request.queue = queue;
    request.flags = HREQ_FLAGS_SMALL;
    request.title = resGetString(strings, 401);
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
    HgElement *depth = nullptr, *pictureBox = nullptr, *sceneBox = nullptr;
    HgElement *pause = nullptr, *spinBox = nullptr;
    if (!panel) {
        // There is no return here: the request is already open, and its gadgets still have to end
        // the loop. With no elements made, OK reads the stored values back through the fallbacks.
        VLMOPS_FAIL();
    } else {
        auto str = [strings](int id) { return resGetString(strings, id); };
        int label = 0;
        // The widest of these labels sets one common left edge for the sliders and the spin box.
        for (int id : {420, 417, 419})
            label = std::max(label, hgTextLength(str(id)));
        label += 2 * hgConvertWidth(4) + hgConvertWidth(2);
        const int inner = width - 2 * margin;
        const int h = row - 4;
        const int boxW = hgConvertGadgetWidth(32);
        const int buttonW = inner - boxW - gap;
        SetId(panel, hgAddTextButton(panel, 0, 0, inner, h, str(405), 0, 0), kIdText);
        SetId(panel, hgAddTextButton(panel, 0, row, inner, h, str(406), 0, 0), kIdFont);
        // A stored depth outside 1 to 20 is shown at the nearest end of the track: 35 appears as
        // 20. The setting itself changes only on OK.
        depth = hgAddSlider(panel, label, 2 * row, inner - label, h, 1, 20,
                            int32_t(std::clamp<uint32_t>(*f.depth, 1, 20)), str(420), u"%ld",
                            HG_SLIDER_STYLE_A, nullptr);
        SetId(panel, depth, kIdDepth);
        HgGadExt *ext = hgAllocGadExt();
        if (ext) {
            std::memset(ext, 0, sizeof *ext);
            ext->group = 1; // picture or scene: one choice
        }
        SetId(panel, hgAddTextButton(panel, 0, 3 * row, buttonW, h, str(408), 0, 0),
              kIdFrontPicture);
        pictureBox = hgAddCheckBox(panel, buttonW + gap, 3 * row, boxW, h,
                                   m.frontSource != 1 ? 1 : 0, 0, ext);
        SetId(panel, pictureBox, kIdPictureBox);
        SetId(panel, hgAddTextButton(panel, 0, 4 * row, buttonW, h, str(409), 0, 0), kIdFrontScene);
        sceneBox = hgAddCheckBox(panel, buttonW + gap, 4 * row, boxW, h, m.frontSource == 1 ? 1 : 0,
                                 0, ext);
        SetId(panel, sceneBox, kIdSceneBox);
        SetId(panel, hgAddTextButton(panel, 0, 5 * row, inner, h, str(410), 0, 0), kIdSidePicture);
        if (flight) {
            if (ext) {
                // The same record served the two check boxes, so it is cleared first; otherwise
                // their group would carry over to the slider.
                std::memset(ext, 0, sizeof *ext);
                ext->display = hgSliderCallbackFramesTime;
            }
            pause = hgAddSlider(panel, label, 6 * row, inner - label, h, 0, int32_t(f.length / 4),
                                PauseSliderValue(f.length, *f.pausePercent), str(417), nullptr,
                                HG_SLIDER_STYLE_A, ext);
            SetId(panel, pause, kIdPause);
            if (ext) {
                std::memset(ext, 0, sizeof *ext);
                ext->text = str(419);
            }
            spinBox = hgAddCheckBox(panel, label, 7 * row, boxW, h,
                                    *f.spinThroughPause == 1 ? 1 : 0, 0, ext);
            SetId(panel, spinBox, kIdSpinBox);
        }
        if (ext)
            hgFreeGadExt(ext);
    }
    // Reached with or without a panel, so the monitor is not left with its refresh off while the
    // dialog waits.
    hgEnableRefresh(monitor);

    int result = 0;
    HgMessage message{};
    // Text, font, pictures and scene go into the materials as soon as their own requester
    // confirms, and Cancel does not take them back. Depth, cap source and the pause values wait
    // for OK. Closing the window ends the loop like Cancel, with result 0.
    while (NextGadgetUp(&message)) {
        if (message.element == reinterpret_cast<uintptr_t>(request.okGadget)) {
            // Reading one box is enough, because the two share a group and hold opposite values.
            const int32_t picture = ElementValue(panel, pictureBox, m.frontSource != 1);
            m.frontSource = picture ? 0 : 1;
            *f.depth = uint32_t(ElementValue(panel, depth, int32_t(*f.depth)));
            if (flight) {
                *f.pausePercent = PausePercentOf(
                    ElementValue(panel, pause, PauseSliderValue(f.length, *f.pausePercent)),
                    f.length);
                *f.spinThroughPause =
                    ElementValue(panel, spinBox, *f.spinThroughPause == 1) ? 1 : 0;
            }
            break;
        }
        if (message.element == reinterpret_cast<uintptr_t>(request.cancelGadget))
            break;
        switch (message.element) {
        case kIdText:
            EditText(strings, m);
            break;
        case kIdFont:
            if (ChooseFont(m) == -1) {
                VLMOPS_FAIL();
                result = -1;
            }
            break;
        case kIdFrontPicture:
            // The record is written only after a confirmed choice, so the -1 of a cancelled
            // requester needs no handling.
            RunImageRequester(m.frontImagePrefs);
            break;
        case kIdFrontScene: {
            const uint32_t id = mainSelectSceneRequesterExt(m.frontSceneId, 1);
            // An id of 0 means that nothing was selected, and the earlier scene is kept.
            if (id != 0)
                m.frontSceneId = id;
            break;
        }
        case kIdSidePicture:
            RunImageRequester(m.sideImagePrefs);
            break;
        default:
            break;
        }
        // The breaks above leave only the switch; this test is what ends the dialog after a failed
        // font requester.
        if (result == -1)
            break;
    }
    // The request goes before the queue it reports to, and the strings go last because the
    // request's title came from them.
    hreqDeleteRequest(&request);
    msgQDelete(queue);
    resFreeStrings(strings);
    return result;
}

} // namespace vlmops
