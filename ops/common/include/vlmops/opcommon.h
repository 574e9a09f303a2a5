/* The operator framework every effect plug-in shares: the description and
   message dispatch, the run-time binding of ks3dlib, source fields, the
   light group, the settings dialog and its preview.

   An effect supplies one EffectDef (its hooks and static description
   data) named vlmops::kEffect; the framework defines the three exports
   around it. */
#ifndef VLMOPS_OPCOMMON_H
#define VLMOPS_OPCOMMON_H

#include <cstddef>
#include <cstdint>

#include <ks3dlib.h>
#include <vlmhost/hostgui.h>
#include <vlmhost/hostmsgq.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>
#include <vlmhost/hostscenes.h>
#include <vlmhost/operator.h>
#include <vlmhost/types.h>

namespace vlmops {

inline constexpr int kModule = 0x5790000;

/* ---------------------------------------------------------------------
   Light group: the 48-byte light settings embedded in every EffectSettings. */
struct LightGroup {
    int32_t lightMode; /* 0 off, 1 on, 2 on with shadows */
    int32_t fadeIn;    /* positions */
    int32_t fadeOut;   /* positions */
    float lightPosition[3];
    int32_t shininess;
    int32_t backgroundLit;
    uint8_t materialSpecular[4]; /* red, green, blue, unused */
    uint8_t lightAmbient[4];
    uint8_t lightDiffuse[4];
    uint8_t lightSpecular[4]; /* kept, never applied */
};
static_assert(sizeof(LightGroup) == 48);
static_assert(offsetof(LightGroup, lightMode) == 0);
static_assert(offsetof(LightGroup, fadeIn) == 4);
static_assert(offsetof(LightGroup, fadeOut) == 8);
static_assert(offsetof(LightGroup, lightPosition) == 12);
static_assert(offsetof(LightGroup, shininess) == 24);
static_assert(offsetof(LightGroup, backgroundLit) == 28);
static_assert(offsetof(LightGroup, materialSpecular) == 32);
static_assert(offsetof(LightGroup, lightAmbient) == 36);
static_assert(offsetof(LightGroup, lightDiffuse) == 40);
static_assert(offsetof(LightGroup, lightSpecular) == 44);

/* red << 24 | green << 16 | blue << 8 | 0xFF */
inline uint32_t PackColour(const uint8_t c[4]) {
    return uint32_t(c[0]) << 24 | uint32_t(c[1]) << 16 | uint32_t(c[2]) << 8 | 0xFFu;
}

/* ---------------------------------------------------------------------
   The ks3dlib entry points, in resolution order. Every plug-in resolves the
   first 54; an effect lists the further ones it needs in EffectDef. */
#define VLMOPS_KS3D_COMMON(X)                                                                      \
    X(ks3dInit)                                                                                    \
    X(ks3dExit)                                                                                    \
    X(ks3dAddTexture)                                                                              \
    X(ks3dRemoveTexture)                                                                           \
    X(ks3dUpdateTexture)                                                                           \
    X(ks3dSetTextureGlobalAlpha)                                                                   \
    X(ks3dGetTextureGlobalAlpha)                                                                   \
    X(ks3dSetBackground)                                                                           \
    X(ks3dSetBackgroundZPos)                                                                       \
    X(ks3dGetBackgroundMaterialSpecularColor)                                                      \
    X(ks3dSetBackgroundMaterialSpecularColor)                                                      \
    X(ks3dGetBackgroundMaterialShininess)                                                          \
    X(ks3dSetBackgroundMaterialShininess)                                                          \
    X(ks3dGetBackgroundFullAmbientLight)                                                           \
    X(ks3dSetBackgroundFullAmbientLight)                                                           \
    X(ks3dGetLightPos)                                                                             \
    X(ks3dSetLightPos)                                                                             \
    X(ks3dGetLightAmbientColor)                                                                    \
    X(ks3dSetLightAmbientColor)                                                                    \
    X(ks3dGetLightDiffuseColor)                                                                    \
    X(ks3dSetLightDiffuseColor)                                                                    \
    X(ks3dGetLightSpecularColor)                                                                   \
    X(ks3dSetLightSpecularColor)                                                                   \
    X(ks3dAddSimple3DModel)                                                                        \
    X(ks3dModifySimple3DModel)                                                                     \
    X(ks3dAdd3DModelVideoRectangle)                                                                \
    X(ks3dAdd3DModelVideoRectangleTiles)                                                           \
    X(ks3dAdd3DModelExtrudedFont)                                                                  \
    X(ks3dLoad3DModel)                                                                             \
    X(ks3dRemove3DModel)                                                                           \
    X(ks3dSet3DModelTexture)                                                                       \
    X(ks3dSet3DModelToFullView)                                                                    \
    X(ks3dScale3DModelToFullView)                                                                  \
    X(ks3dGet3DModelPos)                                                                           \
    X(ks3dSet3DModelPos)                                                                           \
    X(ks3dSet3DModelScale)                                                                         \
    X(ks3dGet3DModelScale)                                                                         \
    X(ks3dGet3DModelLocalRot)                                                                      \
    X(ks3dSet3DModelLocalRot)                                                                      \
    X(ks3dGet3DModelWorldRot)                                                                      \
    X(ks3dSet3DModelWorldRot)                                                                      \
    X(ks3dGet3DModelMaterialSpecularColor)                                                         \
    X(ks3dSet3DModelMaterialSpecularColor)                                                         \
    X(ks3dGet3DModelMaterialShininess)                                                             \
    X(ks3dSet3DModelMaterialShininess)                                                             \
    X(ks3dGet3DSubModelPos)                                                                        \
    X(ks3dSet3DSubModelPos)                                                                        \
    X(ks3dGet3DSubModelRot)                                                                        \
    X(ks3dSet3DSubModelRot)                                                                        \
    X(ks3dSet3DSubModelScale)                                                                      \
    X(ks3dGet3DSubModelScale)                                                                      \
    X(ks3dRenderFrame)                                                                             \
    X(ks3dGetRenderFrame)                                                                          \
    X(ks3dRotateVector)

#define VLMOPS_KS3D_FURTHER(X)                                                                     \
    X(ks3dAdd3DModelVideoBlock)                                                                    \
    X(ks3dAdd3DModelSphere)                                                                        \
    X(ks3dGet3DModelBoundingBox)

struct Ks3dApi {
    void *handle;
#define VLMOPS_KS3D_SLOT(name) decltype(&::name) name;
    VLMOPS_KS3D_COMMON(VLMOPS_KS3D_SLOT)
    VLMOPS_KS3D_FURTHER(VLMOPS_KS3D_SLOT)
#undef VLMOPS_KS3D_SLOT
};

/* ---------------------------------------------------------------------
   Settings dialog state, kept in the OperatorState while it is open. */
struct DialogState {
    ResStringSet *strings;
    ResImageSet *images;
    MsgQueue *queue;
    HostRequest request;
    HgPanel *panel;    /* the dialog panel, null when it could not be made */
    HgPanel *tabPanel; /* full layout only */
    HgPanel *userPanel;
    HgElement *tabs[5];
    HgElement *defaultButton, *closeButton, *compactButton, *positionButton;
    HgElement *positionSlider;
    HgElement *elements[5]; /* the current page's elements, in row order */
    int compact;
    int bottom;
    int page;
    uint32_t previewFrame; /* p, a frame; the previewed field is 2p */
};

/* The part of the OperatorState every plug-in has. An effect derives its
   own state from it and gives sizeof that as its state size. */
struct OpState {
    SettingsDescriptor *settingsDescriptor;
    void *settings;
    Ks3dApi api;
    DialogState dialog;
    NslSBTransition *transition; /* the storyboard transition of the preview */
    int hasTransition;
};

/* ---------------------------------------------------------------------
   Render context: one per plug-in module, shared by a render run and the
   settings dialog's preview (never both at once). */
struct FadeChannel {
    float start, inStep, target, outStep;
};

struct RenderContext {
    Ks3dInstance *instance;
    OpImage *a; /* source fields of the current position, null between positions */
    OpImage *b;
    uint16_t fieldInfo[4]; /* of a */
    uint32_t litModel;     /* the model the light group lights */
    /* preview: the default image's size and the de-interlace bit */
    int fieldWidth, fieldHeight;
    int noDeinterlace;
    int previewWidth, previewHeight;
    /* the picture's width over its height as the instance draws it (the
       output frame's, whether it is rendered in fields or whole) */
    float frameAspect;
    FadeChannel fade[3][3]; /* material specular, ambient, diffuse x red, green, blue */
};

RenderContext &Render();

/* ---------------------------------------------------------------------
   The effect's part. */
struct PreviewHooks {
    int (*setup)(const OpActionMsg *message, OpState *state, void *settings);
    int (*frame)(uint32_t field, OpState *state, void *settings, uint32_t length);
    void (*cleanup)(OpState *state);
};

struct EffectDef {
    const char *source; /* log source, e.g. "src\\vlmtiles1" */
    const char *id;     /* "$Id: ... $" */
    int longEffect;     /* OPTAG_LONGFX */
    int gadgetCount;
    GadgetDescriptor *gadgets[4];
    uint32_t settingsSize;
    uint32_t stateSize;
    std::size_t lightGroupOffset; /* of the LightGroup in EffectSettings */
    int settingsGadget;           /* index of the settings button */
    uint16_t noticeString;        /* first text of the no-length notice */
    float defaultLightPosition[3];
    const char *const *furtherNames; /* ks3dlib names beyond the common 54, null-ended; may be
                                        null */
    const SettingsSchemaField *schema;

    /* Effect defaults, run after the common clamping of setup and gadget
       messages; may be null. */
    void (*defaults)(const OpActionMsg *message, OpState *state, void *settings);
    int (*setup)(const OpActionMsg *message, OpState *state, void *settings);
    int (*render)(const OpActionMsg *message, OpState *state, void *settings);
    void (*cleanup)(const OpActionMsg *message, OpState *state, void *settings);
    /* every gadget but the settings button; may be null (result 0) */
    int (*gadget)(const OpActionMsg *message, OpState *state, void *settings);
    PreviewHooks preview;
};

extern const EffectDef kEffect;

/* ---------------------------------------------------------------------
   Framework functions. */
void LogError(int line);
void LogWarning(int line);
/* The same with what failed and why, for the host's log ("cannot load the
   renderer /opt/kvops/transition/ks3dlib.so: ..."). */
void LogErrorText(int line, const char *text);
#define VLMOPS_FAIL() ::vlmops::LogError(__LINE__)

inline LightGroup &Lights(void *settings) {
    return *reinterpret_cast<LightGroup *>(static_cast<uint8_t *>(settings) +
                                           kEffect.lightGroupOffset);
}

/* The common clamping of the fades to the length. */
void ClampLightGroup(LightGroup &lights, uint32_t length);

int BindKs3dLibrary(OpState *state);

/* The transition render path: take A and B (steps 1-2), and after the
   effect has drawn, free them, fetch, copy field information and hand out. */
int TakeTransitionSources(const OpActionMsg *message);
int FinishRenderedField(const OpActionMsg *message, OpState *state);
/* Frees held A and B. */
void ReleaseSources();
/* Default image: opAllocImage(-1, -1, 1, 0). */
OpImage *DefaultImage();

int FindTransition(const OpActionMsg *message, OpState *state);
OpImage *ReadPreviewField(uint32_t field, int height);
/* Preview sources of a transition at field position f (frame f/2). */
int TakePreviewTransitionSources(OpState *state, uint32_t field);
/* Records W, H and the de-interlace bit from the default image and fits the
   preview size to the screen. */
void PreparePreviewSize(const OpActionMsg *message, const OpImage *defaultImage);

void ApplyLightGroup(OpState *state, void *settings, uint32_t model);
void FadeLights(OpState *state, const OpActionMsg *message, void *settings, uint32_t model);
void ApplyPreviewLights(OpState *state, void *settings, uint32_t model);

int OpenSettingsDialog(const OpActionMsg *message, OpState *state, void *settings, int *changed);
void ShowPreview(OpState *state);

/* Frees what the framework keeps in the render context and ends the
   instance (sources, then ks3dExit). */
void EndRenderContext(OpState *state);

/* The background image requester on a 112-byte preference record. */
int RunImageRequester(uint8_t *imagePrefs);

} // namespace vlmops

#endif
