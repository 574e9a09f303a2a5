// The point light of an instance: position and colours.
#include "3dlib.h"
#include "model.h"

namespace {

constexpr const char *kSource = "src\\light";

// Shared body of the colour getters. field picks the colour array out of the instance and is
// called only after the instance check; line comes from the caller, so the log points at the
// getter and not at this helper.
int getColour(Ks3dInstance *instance, const float *(*field)(const Ks3dInstance *), uint32_t *colour,
              int line) {
    if (!ks3dCheckInstance(instance, line, kSource)) {
        return -1;
    }
    if (colour == nullptr) {
        ks3dLog(LOG_LEVEL_ERROR, line, kSource);
        return -1;
    }
    *colour = ks3dColourToWord(field(instance));
    return 0;
}

} // namespace

extern "C" KS3D_API int ks3dGetLightPos(Ks3dInstance *instance, float *position) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    if (position == nullptr) {
        KS3D_ERROR(kSource);
        return -1;
    }
    // The caller's array must have room for three floats.
    for (int k = 0; k < 3; ++k) {
        position[k] = instance->lightPosition[k];
    }
    return 0;
}

extern "C" KS3D_API int ks3dSetLightPos(Ks3dInstance *instance, float x, float y, float z) {
    if (!KS3D_CHECK(instance, kSource)) {
        return -1;
    }
    instance->lightPosition[0] = x;
    instance->lightPosition[1] = y;
    instance->lightPosition[2] = z;
    // The light's view and projection are derived from its position, so they would stay at the old
    // place without this.
    ks3dSetLightMatrices(instance);
    return 0;
}

// Makes a getter and a setter for one colour. The lambda captures nothing, so it converts to the
// plain function pointer getColour takes. The setter needs no new light matrices, as they do not
// depend on colours.
#define KS3D_LIGHT_COLOUR(Name, field)                                                             \
    extern "C" KS3D_API int ks3dGetLight##Name##Color(Ks3dInstance *instance, uint32_t *colour) {  \
        return getColour(                                                                          \
            instance, [](const Ks3dInstance *i) -> const float * { return i->field; }, colour,     \
            __LINE__);                                                                             \
    }                                                                                              \
    extern "C" KS3D_API int ks3dSetLight##Name##Color(Ks3dInstance *instance, uint32_t colour) {   \
        if (!KS3D_CHECK(instance, kSource)) {                                                      \
            return -1;                                                                             \
        }                                                                                          \
        ks3dColourFromWord(colour, instance->field);                                               \
        return 0;                                                                                  \
    }

// Expands to ks3dGetLightAmbientColor and ks3dSetLightAmbientColor, both working on lightAmbient.
KS3D_LIGHT_COLOUR(Ambient, lightAmbient)
KS3D_LIGHT_COLOUR(Diffuse, lightDiffuse)
KS3D_LIGHT_COLOUR(Specular, lightSpecular)
