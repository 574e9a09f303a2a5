// Operator entry: the description, the settings lookup, the common clamping
// and the dispatch of the host's messages.
#include <vlmops/dialogkit.h>
#include <vlmops/lights.h>
#include <vlmops/opcommon.h>

#include <vlmhost/hostmain.h>
#include <vlmhost/hostop.h>
#include <vlmhost/hostreq.h>
#include <vlmhost/hostres.h>
#include <vlmhost/logger.h>
#include <vlmhost/parser.h>

#include <cstring>

namespace vlmops {

namespace {

// The zero-filled settings block the description points to; sized for the
// largest EffectSettings of the package.
alignas(8) uint8_t g_zeroSettings[4096];
SettingsDescriptor g_settingsDescriptor;
OpTag g_tags[16];
bool g_tagsMade = false;

void MakeTags() {
    static_assert(sizeof(g_zeroSettings) >= 2068);
    g_settingsDescriptor.settings = g_zeroSettings;
    g_settingsDescriptor.size = kEffect.settingsSize;
    g_settingsDescriptor.reserved = 0;
    int n = 0;
    auto add = [&n](uintptr_t tag, uintptr_t value) { g_tags[n++] = OpTag{tag, value}; };
    add(OPTAG_REVISION, 0);
    add(OPTAG_LONGFX, uintptr_t(kEffect.longEffect));
    add(OPTAG_ID, reinterpret_cast<uintptr_t>(kEffect.id));
    add(OPTAG_ACTION, reinterpret_cast<uintptr_t>(&OperatorAction));
    add(OPTAG_ICONWIDTH, 128);
    add(OPTAG_ICONHEIGHT, 128);
    for (int i = 0; i < kEffect.gadgetCount && i < 4; ++i)
        add(OPTAG_GADGET0 + uintptr_t(i), reinterpret_cast<uintptr_t>(kEffect.gadgets[i]));
    add(OPTAG_SETTINGS, reinterpret_cast<uintptr_t>(&g_settingsDescriptor));
    add(OPTAG_STATESIZE, kEffect.stateSize);
    add(OPTAG_END, 0);
    g_tagsMade = true;
}

// A light group still all zero after the effect's own defaults (new
// settings of an effect that leaves its light off) takes the values of the
// dialog's default button with the light off, so that switching the light
// on lights the scene instead of showing it black.
void NewLightsOff(LightGroup &lights) {
    FillNewLights(lights, 0, kEffect.defaultLightPosition, 32, 0xA0);
}

int SettingsButton(const OpActionMsg *message, OpState *state, void *settings) {
    if (message->length == 0)
        return ShowNotice(kEffect.noticeString); // an effect without length has nothing to show
    return RunOnDialogScreen(
        [&](int *changed) { return OpenSettingsDialog(message, state, settings, changed); });
}

int Dispatch(OpActionMsg *message) {
    auto *state = static_cast<OpState *>(message->state);
    if (message->type < OPMSG_SETUP || message->type > OPMSG_GADGET)
        return 0; // unknown messages change nothing
    if (!state) {
        VLMOPS_FAIL();
        return -1;
    }
    // Settings lookup through the startup tag.
    uintptr_t value = 0;
    if (opGetStartupTagValue(message->operatorHandle, OPTAG_SETTINGS, &value) == 0 && value != 0) {
        state->settingsDescriptor = reinterpret_cast<SettingsDescriptor *>(value);
        state->settings = state->settingsDescriptor->settings;
    } else {
        state->settingsDescriptor = nullptr;
        state->settings = nullptr;
    }
    void *settings = state->settings;
    if (!settings || state->settingsDescriptor->size < kEffect.settingsSize) {
        VLMOPS_FAIL();
        if (message->type == OPMSG_CLEANUP) {
            // Cleanup cannot fail: what the run holds is freed all the same.
            kEffect.cleanup(message, state, nullptr);
            return 0;
        }
        // The other handlers need the instance's settings: refuse the message.
        return -1;
    }
    switch (message->type) {
    case OPMSG_SETUP:
        ClampLightGroup(Lights(settings), message->length);
        if (kEffect.defaults)
            kEffect.defaults(message, state, settings);
        NewLightsOff(Lights(settings));
        return kEffect.setup(message, state, settings);
    case OPMSG_CLEANUP:
        kEffect.cleanup(message, state, settings);
        return 0;
    case OPMSG_RENDER:
        return kEffect.render(message, state, settings);
    case OPMSG_GADGET:
        ClampLightGroup(Lights(settings), message->length);
        if (kEffect.defaults)
            kEffect.defaults(message, state, settings);
        NewLightsOff(Lights(settings));
        if (message->gadget == kEffect.settingsGadget)
            return SettingsButton(message, state, settings);
        return kEffect.gadget ? kEffect.gadget(message, state, settings) : 0;
    default:
        return 0;
    }
}

} // namespace

void LogError(int line) {
    loggerMessage(LOG_LEVEL_ERROR, line, kEffect.source, kModule, " ");
}
void LogWarning(int line) {
    loggerMessage(LOG_LEVEL_WARNING, line, kEffect.source, kModule, " ");
}
void LogErrorText(int line, const char *text) {
    loggerMessage(LOG_LEVEL_ERROR, line, kEffect.source, kModule, text && *text ? text : " ");
}

void ClampLightGroup(LightGroup &lights, uint32_t length) {
    // Signed comparisons; an odd length gives the fade-out the extra position.
    const int32_t half = int32_t(length / 2);
    const int32_t rest = int32_t(length - length / 2);
    if (lights.fadeIn > half)
        lights.fadeIn = half;
    if (lights.fadeOut > rest)
        lights.fadeOut = rest;
}

} // namespace vlmops

extern "C" {

const OpTag *GetOperatorInfo(void) {
    if (!vlmops::g_tagsMade)
        vlmops::MakeTags();
    return vlmops::g_tags;
}

int32_t OperatorAction(OpActionMsg *message) {
    if (!message)
        return -1;
    try {
        return vlmops::Dispatch(message);
    } catch (...) {
        vlmops::LogError(__LINE__);
        return -1;
    }
}

const SettingsSchemaField *GetSettingsSchema(void) {
    return vlmops::kEffect.schema;
}

} // extern "C"
