// An effect for the settings fuzz target: one field of every schema type
// (texts of both widths, integers, a float array, a choice, both colours)
// and nothing to render.
#include "vlmhost/host.h"

#include <cstddef>

extern "C" {

// The schema below finds these fields by offsetof, so fields may move freely, but a changed type
// or array length must be matched in its schema row.
struct FuzzSettings {
    char name[16];
    char16_t title[16];
    int32_t count;
    uint16_t small;
    uint8_t flag;
    uint8_t pick;
    float position[3];
    uint32_t rgb;
    uint32_t yuva;
};

static FuzzSettings g_blank = {};
// Gives the host the blank settings together with their size; g_blank holds only zeros, while
// defaults such as 3 for `count` stand in the schema alone.
static SettingsDescriptor g_settings = {&g_blank, sizeof(FuzzSettings), 0};
static const char g_id[] = "$Id: fuzzop.cpp 1.1 settings fuzzing $";
// The three names match the range 0 to 2 of `pick` in the schema; the null ends the list.
static const char *const g_choices[] = {"off", "on", "both", nullptr};

int32_t OperatorAction(OpActionMsg *message);

// Pointers travel as integers in the tag values, and OPTAG_END closes the list, which carries no
// length of its own.
static const OpTag g_tags[] = {
    {OPTAG_REVISION, 0},
    {OPTAG_LONGFX, 0},
    {OPTAG_ID, reinterpret_cast<uintptr_t>(g_id)},
    {OPTAG_ACTION, reinterpret_cast<uintptr_t>(&OperatorAction)},
    {OPTAG_SETTINGS, reinterpret_cast<uintptr_t>(&g_settings)},
    {OPTAG_STATESIZE, 16},
    {OPTAG_END, 0},
};

// For texts the size is that of the whole array in bytes, so `title` has 32 for 16 units of two
// bytes. `position` instead gives 4 bytes per element and a count of 3. The row with a null name
// ends the table.
static const SettingsSchemaField g_schema[] = {
    {"name", "8-bit text", SCHEMA_TEXT, SCHEMA_SETTINGS, offsetof(FuzzSettings, name), 16, 1, -1, 0,
     0, 0, nullptr, "abc"},
    {"title", "16-bit text", SCHEMA_TEXT16, SCHEMA_SETTINGS, offsetof(FuzzSettings, title), 32, 1,
     -1, 0, 0, 0, nullptr, "Title"},
    {"count", "int", SCHEMA_INT, SCHEMA_SETTINGS, offsetof(FuzzSettings, count), 4, 1, -1, -1000,
     1000, 3, nullptr, nullptr},
    {"small", "uint16", SCHEMA_UINT, SCHEMA_SETTINGS, offsetof(FuzzSettings, small), 2, 1, -1, 0,
     65535, 7, nullptr, nullptr},
    {"flag", "bool", SCHEMA_BOOL, SCHEMA_SETTINGS, offsetof(FuzzSettings, flag), 1, 1, -1, 0, 1, 0,
     nullptr, nullptr},
    {"pick", "choice", SCHEMA_CHOICE, SCHEMA_SETTINGS, offsetof(FuzzSettings, pick), 1, 1, -1, 0, 2,
     1, g_choices, nullptr},
    {"position", "float[3]", SCHEMA_FLOAT, SCHEMA_SETTINGS, offsetof(FuzzSettings, position), 4, 3,
     -1, -10, 10, 0, nullptr, nullptr},
    {"rgb", "colour", SCHEMA_COLOUR_RGB, SCHEMA_SETTINGS, offsetof(FuzzSettings, rgb), 4, 1, -1, 0,
     0, 0, nullptr, nullptr},
    {"yuva", "video colour", SCHEMA_COLOUR_YUVA, SCHEMA_SETTINGS, offsetof(FuzzSettings, yuva), 4,
     1, -1, 0, 0, 0, nullptr, nullptr},
    {nullptr, nullptr, 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr},
};

__attribute__((visibility("default"))) const OpTag *GetOperatorInfo(void) {
    return g_tags;
}

__attribute__((visibility("default"))) const SettingsSchemaField *GetSettingsSchema(void) {
    return g_schema;
}

// Answers 0 to each message without looking at it, so the message may even be null.
__attribute__((visibility("default"))) int32_t OperatorAction(OpActionMsg *) {
    return 0;
}

} // extern "C"
