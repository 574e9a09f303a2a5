// A small operator for the host's tests: it passes one of its inputs
// through (the settings choose which), and counts its messages in its
// settings, so a test sees what the host sent.
#include "vlmhost/host.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#ifndef TESTOP_LONGFX
// A build that defines this beforehand changes the OPTAG_LONGFX entry of g_tags without an edit
// here.
#define TESTOP_LONGFX 0
#endif

extern "C" {

// g_schema publishes this layout by offset and size, so a field that moves or grows must keep its
// row there in step. Eight 32-bit words fill bytes 0 to 31, gain sits at 32, enabled at 36, pad
// brings title to 40, and the whole is 56 bytes.
struct TestSettings {
    uint32_t input; // 0 or 1: the input put through
    uint32_t setups, renders, cleanups, gadgets;
    uint32_t lastLength;
    uint32_t lastFlags;
    uint32_t storyboardWord;
    float gain;
    uint8_t enabled;
    uint8_t pad[3];
    char title[16];
};

static TestSettings g_blank;
static SettingsDescriptor g_settings = {&g_blank, sizeof(TestSettings), 0};
// The colour is the same 0x108080FF that the sideColour row of g_schema carries; change both
// together.
static GadgetDescriptor g_gadget0 = {.colour = {GADGET_COLOUR, 309, 0, 0x108080FF}};
static GadgetDescriptor g_gadget3 = {.button = {GADGET_BUTTON, 263, 3}};
static const char g_id[] = "$Id: testop.cpp 1.1 host tests $";

// Declared ahead of its definition because g_tags stores its address.
int32_t OperatorAction(OpActionMsg *message);

static const OpTag g_tags[] = {
    {OPTAG_REVISION, 0},
    {OPTAG_LONGFX, TESTOP_LONGFX},
    {OPTAG_ID, reinterpret_cast<uintptr_t>(g_id)},
    {OPTAG_ACTION, reinterpret_cast<uintptr_t>(&OperatorAction)},
    {OPTAG_ICONWIDTH, 128},
    {OPTAG_ICONHEIGHT, 128},
    {OPTAG_GADGET0, reinterpret_cast<uintptr_t>(&g_gadget0)},
    {OPTAG_GADGET3, reinterpret_cast<uintptr_t>(&g_gadget3)},
    {OPTAG_SETTINGS, reinterpret_cast<uintptr_t>(&g_settings)},
    {OPTAG_STATESIZE, 64},
    {OPTAG_END, 0},
};

static const char *const g_inputs[] = {"outgoing", "incoming", nullptr};

// The sizes 4, 1 and 16 are written out by hand beside the offsetof values, so they do not follow
// a change of type in TestSettings. The row with a null name closes the table.
static const SettingsSchemaField g_schema[] = {
    {"input", "which input is put through", SCHEMA_CHOICE, SCHEMA_SETTINGS,
     offsetof(TestSettings, input), 4, 1, -1, 0, 1, 0, g_inputs, nullptr},
    {"gain", "a float in range", SCHEMA_FLOAT, SCHEMA_SETTINGS, offsetof(TestSettings, gain), 4, 1,
     -1, 0, 2, 1, nullptr, nullptr},
    {"enabled", "a flag", SCHEMA_BOOL, SCHEMA_SETTINGS, offsetof(TestSettings, enabled), 1, 1, -1,
     0, 1, 0, nullptr, nullptr},
    {"title", "a text", SCHEMA_TEXT, SCHEMA_SETTINGS, offsetof(TestSettings, title), 16, 1, -1, 0,
     0, 0, nullptr, ""},
    {"sideColour", "the colour gadget", SCHEMA_COLOUR_YUVA, SCHEMA_GADGET, 0, 4, 1, 0, 0,
     4294967295.0, 0x108080FF, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

__attribute__((visibility("default"))) const OpTag *GetOperatorInfo(void) {
    return g_tags;
}

__attribute__((visibility("default"))) const SettingsSchemaField *GetSettingsSchema(void) {
    return g_schema;
}

// The settings are looked up afresh through the operator handle on each message, and the last*
// fields are stored before the switch. They therefore describe the latest message even when its
// type is not handled or its render fails.
__attribute__((visibility("default"))) int32_t OperatorAction(OpActionMsg *message) {
    uintptr_t value = 0;
    if (opGetStartupTagValue(message->operatorHandle, OPTAG_SETTINGS, &value) != 0 || !value)
        return -1;
    auto *settings =
        static_cast<TestSettings *>(reinterpret_cast<SettingsDescriptor *>(value)->settings);
    settings->lastLength = message->length;
    settings->lastFlags = message->flags;
    settings->storyboardWord = message->storyboardWord;
    switch (message->type) {
    case OPMSG_SETUP:
        ++settings->setups;
        return 0;
    case OPMSG_CLEANUP:
        ++settings->cleanups;
        return 0;
    case OPMSG_RENDER: {
        // Counted before the field is fetched, so renders includes attempts that end in -1.
        ++settings->renders;
        OpImage *field = opGetField(static_cast<int>(settings->input), message->position);
        if (!field)
            return -1;
        // The stamp below writes four bytes per pixel into plane 0, which needs the packed form.
        OpImage *packed = opConvertImage(field, OPIMAGE_YUVA, 0);
        if (!packed)
            return -1;
        // With TESTOP_STAMP set, the top left 8 x 8 pixels show the position
        // as their luma (16 + position), for tests of which position a
        // frame shows.
        if (std::getenv("TESTOP_STAMP"))
            for (int y = 0; y < 8 && y < packed->height; ++y)
                for (int x = 0; x < 8 && x < packed->width; ++x) {
                    // Luma goes in the top byte: position 3 gives 0x138080FF, luma 19. The
                    // remainder keeps luma within 16 to 235, so position 220 shows 16 again.
                    const uint32_t yuva = (16 + message->position % 220) << 24 | 0x008080FF;
                    std::memcpy(packed->planes[0] + y * packed->bytesPerRow + x * 4, &yuva, 4);
                }
        return opPutField(packed);
    }
    case OPMSG_GADGET:
        ++settings->gadgets;
        // 3 is the number given in g_gadget3, the button.
        if (message->gadget == 3)
            mainDontInvalidateOperatorAfterOpactionGadgetupWithButton();
        return 0;
    default:
        return 0;
    }
}

} // extern "C"
