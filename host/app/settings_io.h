// Reading, writing and checking an effect's settings through its schema.
#ifndef VLMRENDER_SETTINGS_IO_H
#define VLMRENDER_SETTINGS_IO_H

#include "vlmhost/session.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace vlmrender {

// Colour settings are typed and shown as RGB, "#RRGGBB": an RGB word (light
// and material colours) as it is, a YUVA word (pictures' colours) through
// the output format's matrix (hostcolour.h), with "#RRGGBBAA" when its
// alpha is not 255. A YUVA word that no RGB gives back (a video colour
// outside RGB) is shown as the word itself, "0xYYUUVVAA", the form every
// colour was written in before; "0x" text is read as the stored word.
std::string colourText(uint32_t word, bool yuva);
// false when the text is no such colour.
bool colourFromText(const std::string &text, bool yuva, uint32_t *word);

// New settings with the effect's defaults, the first step of every host
// before a settings file and single values: every byte of the settings
// zero, then what the effect itself fills into new settings (its light
// group, title, globe positions; one message to its first value gadget,
// which opens nothing), then the schema's default of every value the
// effect left at zero. `length` is the effect's length in positions.
void newSettingsWithDefaults(vlmhost::Session &s, vlmhost::Operator &op, uint32_t length);

// The format of the files saveSettings writes: 2 adds the picture records,
// named table rows, lightSpecular and the version itself; files without a
// version (1) load as they are.
constexpr int kSettingsVersion = 2;

// The host's picture records kept in an effect's settings: "picture"
// (VLMVideoBlock3 between the boxes, VLMTiles1 behind the tiles), "cap"
// and "side" (the text effects' letters), with their byte offsets.
struct PictureRecord {
    std::string name;
    size_t offset;
    const char *what; // what it shows, in words
};
std::vector<PictureRecord> pictureRecords(const vlmhost::Operator &op);
bool pictureRecordOffset(const vlmhost::Operator &op, const std::string &name, size_t *offset);

// Every schema field with its current value, as JSON (values by type:
// numbers, true/false, choice labels, colours as "#RRGGBB" text, texts,
// tables as lists of named rows), and every picture record as an object
// ({"source": "file", "path": ..., "opacity": ...}; {} for none).
nlohmann::json settingsToJson(const vlmhost::Operator &op);
// Writes {"effect": NAME, "settings": {...}} to `path` (temporary name,
// renamed at the end), with "seed": N when `seed` is 0 or more (the seed
// of the run's random draws, read back by readSettingsSeed).
bool saveSettings(const vlmhost::Operator &op, const std::string &path, std::string *error,
                  long long seed = -1);
// Reads a file written by saveSettings (or a bare object of settings) and
// applies every value; unknown names and values out of range are refused
// by name, and nothing is changed then.
bool loadSettings(vlmhost::Operator &op, const std::string &path, std::string *error);
// NAME=VALUE from the command line.
bool applyAssignment(vlmhost::Operator &op, const std::string &assignment, std::string *error);
// One entry per field and picture, in words: name, what it takes (type,
// count, range or choices), the default as new settings hold it (`defaults`:
// settingsToJson after newSettingsWithDefaults; arrays whole) and the help
// line with its unit.
std::string describeSchema(const vlmhost::Operator &op, const nlohmann::json &defaults);
// The same as data: {"settings": [{"name", "type", "minimum", "maximum",
// "count", "choices", "default", "help"}, ...], "pictures": [...]}.
nlohmann::json describeSchemaJson(const vlmhost::Operator &op, const nlohmann::json &defaults);
// Names whose values differ between two JSON objects of settingsToJson,
// printed as "name: old -> new" lines; empty when nothing changed.
std::string describeChanges(const nlohmann::json &before, const nlohmann::json &after);

} // namespace vlmrender

#endif
