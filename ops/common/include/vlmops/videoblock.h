/* What the video block effects share: the spin of the receding box, the
   triangular numbers of its accelerating motion, and the light group's rows
   of a settings schema. */
#ifndef VLMOPS_VIDEOBLOCK_H
#define VLMOPS_VIDEOBLOCK_H

#include <cstddef>
#include <cstdint>

#include <vlmops/opcommon.h>

namespace vlmops {

/* n (n + 1) / 2 in unsigned 32-bit arithmetic (the product first), as a
   float. */
inline float Triangular(uint32_t n) {
    return float(uint32_t(n * (n + 1u)) / 2u);
}

/* Degrees per position about x, y and z for the spin-axes choice and the
   spin-speed choice, from the base rate. */
inline void SpinRates(int32_t axes, int32_t speed, float base, float rates[3]) {
    float p = base;
    if (speed == 0)
        p = base / 2.0f;
    else if (speed == 2)
        p = base * 2.0f;
    static const uint8_t kAxes[7][3] = {{1, 1, 1}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
                                        {1, 1, 0}, {0, 1, 1}, {1, 0, 1}};
    const uint8_t *on = kAxes[axes >= 0 && axes < 6 ? axes : 6];
    for (int i = 0; i < 3; ++i)
        rates[i] = on[i] ? p : 0.0f;
}

/* The receding box of video blocks 2 and 3: a video block with `texture`
   on all six faces, in full view, the background 40 units back. The
   model, its depth in *z0; 0 (logged) when the model cannot be made. */
inline uint32_t AddRecedingBox(const Ks3dApi &api, Ks3dInstance *instance, int texture, float *z0) {
    const uint32_t box = api.ks3dAdd3DModelVideoBlock(instance);
    if (box == 0) {
        VLMOPS_FAIL();
        return 0;
    }
    for (int face = 1; face <= 6; ++face)
        api.ks3dSet3DModelTexture(instance, box, face, texture, 1);
    api.ks3dSetBackgroundZPos(instance, -40.0f);
    api.ks3dSet3DModelToFullView(instance, box);
    float position[3] = {0.0f, 0.0f, 0.0f};
    api.ks3dGet3DModelPos(instance, box, position);
    *z0 = position[2];
    return box;
}

inline const char *const kLightModeNames[] = {"off", "on", "shadows", nullptr};

/* Schema names of the spin-axes and spin-speed choices. */
inline const char *const kSpinAxesNames[] = {"xyz", "x", "y", "z", "xy", "yz", "xz", nullptr};
inline const char *const kSpinSpeedNames[] = {"slow", "normal", "fast", nullptr};

} // namespace vlmops

/* The schema rows of the light group of `Settings`, held in its member
   `lights`, with the defaults of new settings: the light mode, the
   shininess and the grey levels of the specular colour, the ambient and the
   diffuse light. */
#define VLMOPS_LIGHT_FIELD(Settings, member)                                                       \
    uint32_t(offsetof(Settings, lights) + offsetof(::vlmops::LightGroup, member))
// clang-format off
#define VLMOPS_LIGHT_SCHEMA_DEFAULTS(Settings, modelName, modeDefault, shininessDefault,           \
                                     specularDefault, ambientDefault, diffuseDefault)              \
    {"lightMode", "light: off, on, on with shadows", SCHEMA_CHOICE, SCHEMA_SETTINGS,               \
     VLMOPS_LIGHT_FIELD(Settings, lightMode), 4, 1, -1, 0, 2, modeDefault,                         \
     ::vlmops::kLightModeNames, nullptr},                                                          \
    {"fadeIn", "light fade-in, positions", SCHEMA_INT, SCHEMA_SETTINGS,                            \
     VLMOPS_LIGHT_FIELD(Settings, fadeIn), 4, 1, -1, 0, 100000, 0, nullptr, nullptr},              \
    {"fadeOut", "light fade-out, positions", SCHEMA_INT, SCHEMA_SETTINGS,                          \
     VLMOPS_LIGHT_FIELD(Settings, fadeOut), 4, 1, -1, 0, 100000, 0, nullptr, nullptr},             \
    {"lightPosition", "light x, y, z", SCHEMA_FLOAT, SCHEMA_SETTINGS,                              \
     VLMOPS_LIGHT_FIELD(Settings, lightPosition), 4, 3, -1, -10, 10, 0, nullptr, nullptr},         \
    {"shininess", "specular exponent of the " modelName, SCHEMA_INT, SCHEMA_SETTINGS,              \
     VLMOPS_LIGHT_FIELD(Settings, shininess), 4, 1, -1, 0, 255, shininessDefault,                  \
     nullptr, nullptr},                                                                            \
    {"backgroundLit", "the background takes the " modelName "'s shininess", SCHEMA_BOOL,           \
     SCHEMA_SETTINGS, VLMOPS_LIGHT_FIELD(Settings, backgroundLit), 4, 1, -1, 0, 1, 0,              \
     nullptr, nullptr},                                                                            \
    {"materialSpecular", "specular colour of the " modelName " (red, green, blue)",                \
     SCHEMA_UINT, SCHEMA_SETTINGS, VLMOPS_LIGHT_FIELD(Settings, materialSpecular), 1, 3, -1,       \
     0, 255, specularDefault, nullptr, nullptr},                                                   \
    {"lightAmbient", "ambient light (red, green, blue)", SCHEMA_UINT, SCHEMA_SETTINGS,             \
     VLMOPS_LIGHT_FIELD(Settings, lightAmbient), 1, 3, -1, 0, 255, ambientDefault,                 \
     nullptr, nullptr},                                                                            \
    {"lightDiffuse", "diffuse light (red, green, blue)", SCHEMA_UINT, SCHEMA_SETTINGS,             \
     VLMOPS_LIGHT_FIELD(Settings, lightDiffuse), 1, 3, -1, 0, 255, diffuseDefault,                 \
     nullptr, nullptr},                                                                            \
    {"lightSpecular", "specular light (red, green, blue), kept with the settings; the light "      \
     "shines white", SCHEMA_UINT, SCHEMA_SETTINGS, VLMOPS_LIGHT_FIELD(Settings, lightSpecular),    \
     1, 3, -1, 0, 255, 255, nullptr, nullptr}
// clang-format on

/* The light rows of settings whose new light group is the dialog's
   defaults with the light off. */
#define VLMOPS_LIGHT_SCHEMA(Settings, modelName)                                                   \
    VLMOPS_LIGHT_SCHEMA_DEFAULTS(Settings, modelName, 0, 32, 127, 160, 127)

/* The spin rows of the video blocks: the axes choice (gadget 0) and the
   speed choice (gadget 1, described by `speedDescription`), with their
   gadgets' defaults. */
// clang-format off
#define VLMOPS_SPIN_SCHEMA(speedDescription)                                                       \
    {"spinAxes", "axes the box spins about", SCHEMA_CHOICE, SCHEMA_GADGET, 0, 4, 1, 0, 0, 6, 2,    \
     ::vlmops::kSpinAxesNames, nullptr},                                                           \
    {"spinSpeed", speedDescription, SCHEMA_CHOICE, SCHEMA_GADGET, 0, 4, 1, 1, 0, 2, 1,             \
     ::vlmops::kSpinSpeedNames, nullptr}
// clang-format on

#endif
