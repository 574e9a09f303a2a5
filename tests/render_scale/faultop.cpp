// A transition for the render-scale tests: it puts its outgoing field
// through with the first row set to a token that setup draws from the
// process id when the settings hold none, and it can fail or crash at a
// chosen position, or fail its setup when the settings bring a token.
#include "vlmhost/host.h"

#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstring>

extern "C" {

struct FaultSettings {
    // New settings are all zero, so positions are counted from 1 here.
    uint32_t failAt;             // 1 + the position whose render fails; 0 none
    uint32_t crashAt;            // 1 + the position whose render crashes the process; 0 none
    uint32_t token;              // luma of the first row; 0: drawn at setup
    uint32_t failSetupWithToken; // 1: setup fails when the settings hold a token
};

static FaultSettings g_blank = {0, 0, 0, 0};
static SettingsDescriptor g_settings = {&g_blank, sizeof(FaultSettings), 0};
static const char g_id[] = "$Id: faultop.cpp 1.1 render scale tests $";

int32_t OperatorAction(OpActionMsg *message);

static const OpTag g_tags[] = {
    {OPTAG_REVISION, 0},
    {OPTAG_LONGFX, 0},
    {OPTAG_ID, reinterpret_cast<uintptr_t>(g_id)},
    {OPTAG_ACTION, reinterpret_cast<uintptr_t>(&OperatorAction)},
    {OPTAG_SETTINGS, reinterpret_cast<uintptr_t>(&g_settings)},
    {OPTAG_STATESIZE, 64},
    {OPTAG_END, 0},
};

static const SettingsSchemaField g_schema[] = {
    {"failAt", "1 + the position whose render fails, 0: none", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(FaultSettings, failAt), 4, 1, -1, 0, 100000, 0, nullptr, nullptr},
    {"crashAt", "1 + the position whose render crashes, 0: none", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(FaultSettings, crashAt), 4, 1, -1, 0, 100000, 0, nullptr, nullptr},
    {"token", "luma of the first row, 0: drawn at setup", SCHEMA_UINT, SCHEMA_SETTINGS,
     offsetof(FaultSettings, token), 4, 1, -1, 0, 235, 0, nullptr, nullptr},
    {"failSetupWithToken", "1: setup fails when the settings hold a token", SCHEMA_UINT,
     SCHEMA_SETTINGS, offsetof(FaultSettings, failSetupWithToken), 4, 1, -1, 0, 1, 0, nullptr,
     nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

__attribute__((visibility("default"))) const OpTag *GetOperatorInfo(void) {
    return g_tags;
}

__attribute__((visibility("default"))) const SettingsSchemaField *GetSettingsSchema(void) {
    return g_schema;
}

__attribute__((visibility("default"))) int32_t OperatorAction(OpActionMsg *message) {
    uintptr_t value = 0;
    if (opGetStartupTagValue(message->operatorHandle, OPTAG_SETTINGS, &value) != 0 || !value)
        return -1;
    auto *s = static_cast<FaultSettings *>(reinterpret_cast<SettingsDescriptor *>(value)->settings);
    switch (message->type) {
    case OPMSG_SETUP:
        if (s->failSetupWithToken && s->token != 0)
            return -1;
        if (s->token == 0)
            s->token = 20 + static_cast<uint32_t>(getpid()) % 200;
        return 0;
    case OPMSG_RENDER: {
        const uint32_t position = message->position + 1;
        if (position == s->crashAt)
            std::raise(SIGKILL); // as a crash, also under the sanitizers
        if (position == s->failAt)
            return -1;
        OpImage *field = opGetField(0, message->position);
        if (!field)
            return -1;
        OpImage *packed = opConvertImage(field, OPIMAGE_YUVA, 0);
        if (!packed)
            return -1;
        auto *row = reinterpret_cast<uint32_t *>(packed->planes[0]);
        for (int x = 0; x < packed->width; ++x)
            row[x] = (row[x] & 0x00FFFFFFu) | (s->token << 24);
        return opPutField(packed);
    }
    default:
        return 0;
    }
}

} // extern "C"
