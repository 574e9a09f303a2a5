// The light group: set up once per render context, faded per position, and
// shown without fades in the settings dialog's preview.
#include <vlmops/opcommon.h>

namespace vlmops {

namespace {

// Turns the light settings into colour words and material values for the 3D library.
// ApplyLightGroup runs once the instance and model exist and stores a start, a target and two
// steps per colour component in the context; FadeLights works out the colours of each position
// from these channels. ApplyPreviewLights bypasses the channels and sends unfaded values. In light
// mode 0 the render path leaves the library's light alone, while the preview sets full ambient
// light.
constexpr float kStart[3] = {0.0f, 255.0f, 0.0f}; // material specular, ambient, diffuse

// The index order has to match kStart and the rows of rc.fade and packed: 0 is material specular,
// 1 light ambient, and the rest light diffuse.
const uint8_t *Colour(const LightGroup &lights, int which) {
    switch (which) {
    case 0:
        return lights.materialSpecular;
    case 1:
        return lights.lightAmbient;
    default:
        return lights.lightDiffuse;
    }
}

} // namespace

void ApplyLightGroup(OpState *state, void *settings, uint32_t model) {
    RenderContext &rc = Render();
    rc.litModel = model;
    const LightGroup &lights = Lights(settings);
    if (lights.lightMode == 0)
        return; // the library's default light shows the video as it is
    for (int which = 0; which < 3; ++which) {
        const uint8_t *colour = Colour(lights, which);
        for (int c = 0; c < 3; ++c) {
            const float target = float(colour[c]);
            const float s = kStart[which];
            FadeChannel &ch = rc.fade[which][c];
            if (lights.fadeIn != 0) {
                ch.start = s;
                // One step per position: an ambient target of 55 over 50 positions gives (55 -
                // 255) / 50 = -4, so position 10 shows 215. Without a fade-in the channel starts
                // at its target and the division by zero is avoided.
                ch.inStep = (target - s) / float(lights.fadeIn);
            } else {
                ch.start = target;
                ch.inStep = 0.0f;
            }
            ch.target = target;
            // The step spans the same distance as the fade-in, so the fade-out heads back to the
            // start colour.
            ch.outStep = lights.fadeOut != 0 ? (target - s) / float(lights.fadeOut) : 0.0f;
        }
    }
    const Ks3dApi &api = state->api;
    api.ks3dSetLightPos(rc.instance, lights.lightPosition[0], lights.lightPosition[1],
                        lights.lightPosition[2]);
    api.ks3dSet3DModelMaterialShininess(rc.instance, model, uint32_t(lights.shininess));
    // An unlit background gets its fixed values once, here; FadeLights changes the background
    // colour only when backgroundLit is 1.
    if (lights.backgroundLit == 1) {
        api.ks3dSetBackgroundMaterialShininess(rc.instance, uint32_t(lights.shininess));
    } else {
        api.ks3dSetBackgroundMaterialShininess(rc.instance, 32);
        api.ks3dSetBackgroundMaterialSpecularColor(rc.instance, 0);
    }
}

void FadeLights(OpState *state, const OpActionMsg *message, void *settings, uint32_t model) {
    const RenderContext &rc = Render();
    const LightGroup &lights = Lights(settings);
    if (lights.lightMode == 0)
        return;
    const uint32_t t = message->position;
    const uint32_t fadeIn = uint32_t(lights.fadeIn);
    const uint32_t fadeOut = uint32_t(lights.fadeOut);
    // The subtraction is unsigned, so both fades together must not exceed the length, or the
    // middle wraps to a huge number. Length 100 with fades of 20 and 30 leaves 50.
    const uint32_t middle = message->length - fadeOut - fadeIn;
    uint32_t packed[3];
    for (int which = 0; which < 3; ++which) {
        uint32_t word = 0xFF;
        for (int c = 0; c < 3; ++c) {
            const FadeChannel &ch = rc.fade[which][c];
            float v;
            if (t < fadeIn) {
                v = float(t) * ch.inStep + ch.start;
            } else if (t < fadeIn + middle) {
                v = ch.target;
            } else {
                // u starts at 0, so the first fade-out position still shows the target, and the
                // last stops one step short of the start colour: with length 100 and fadeOut 30, u
                // ends at 29.
                const uint32_t u = t - fadeIn - middle;
                v = ch.target - float(u) * ch.outStep;
            }
            // The value goes through a signed integer because converting a negative float directly
            // to unsigned is undefined. The fraction is cut off: 215.7 becomes 215.
            const uint32_t component = uint32_t(int32_t(v)) & 0xFF;
            // Component 0 lands in the top byte and the lowest byte stays 0xFF: 0x10, 0x20 and
            // 0x30 pack to 0x102030FF.
            word |= component << (24 - 8 * c);
        }
        packed[which] = word;
    }
    const Ks3dApi &api = state->api;
    api.ks3dSet3DModelMaterialSpecularColor(rc.instance, model, packed[0]);
    if (lights.backgroundLit == 1)
        api.ks3dSetBackgroundMaterialSpecularColor(rc.instance, packed[0]);
    api.ks3dSetLightAmbientColor(rc.instance, packed[1]);
    api.ks3dSetLightDiffuseColor(rc.instance, packed[2]);
    api.ks3dSetLightSpecularColor(rc.instance, 0xFFFFFFFFu);
}

void ApplyPreviewLights(OpState *state, void *settings, uint32_t model) {
    RenderContext &rc = Render();
    rc.litModel = model;
    const LightGroup &lights = Lights(settings);
    const Ks3dApi &api = state->api;
    // Mode 0 has to write each value here, so that nothing remains from an earlier call with the
    // light on. Full ambient without diffuse or specular light leaves the picture unshaded.
    if (lights.lightMode == 0) {
        api.ks3dSetLightPos(rc.instance, 0.0f, 0.0f, 0.0f);
        api.ks3dSetLightAmbientColor(rc.instance, 0xFFFFFFFFu);
        api.ks3dSetLightDiffuseColor(rc.instance, 0);
        api.ks3dSetLightSpecularColor(rc.instance, 0);
        api.ks3dSet3DModelMaterialShininess(rc.instance, model, 32);
        api.ks3dSet3DModelMaterialSpecularColor(rc.instance, model, 0);
        api.ks3dSetBackgroundMaterialShininess(rc.instance, 32);
        api.ks3dSetBackgroundMaterialSpecularColor(rc.instance, 0);
        return;
    }
    api.ks3dSetLightPos(rc.instance, lights.lightPosition[0], lights.lightPosition[1],
                        lights.lightPosition[2]);
    api.ks3dSetLightAmbientColor(rc.instance, PackColour(lights.lightAmbient));
    api.ks3dSetLightDiffuseColor(rc.instance, PackColour(lights.lightDiffuse));
    api.ks3dSetLightSpecularColor(rc.instance, 0xFFFFFFFFu);
    api.ks3dSet3DModelMaterialShininess(rc.instance, model, uint32_t(lights.shininess));
    api.ks3dSet3DModelMaterialSpecularColor(rc.instance, model, 0x7F7F7FFFu);
    if (lights.backgroundLit == 1) {
        api.ks3dSetBackgroundMaterialShininess(rc.instance, uint32_t(lights.shininess));
        api.ks3dSetBackgroundMaterialSpecularColor(rc.instance,
                                                   PackColour(lights.materialSpecular));
    } else {
        api.ks3dSetBackgroundMaterialShininess(rc.instance, 32);
        api.ks3dSetBackgroundMaterialSpecularColor(rc.instance, 0);
    }
}

} // namespace vlmops
