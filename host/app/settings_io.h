// Reading, writing and checking an effect's settings through its schema.
#ifndef VLMRENDER_SETTINGS_IO_H
#define VLMRENDER_SETTINGS_IO_H

#include "vlmhost/session.h"

#include <nlohmann/json.hpp>

#include <string>

namespace vlmrender {

// Every schema field with its current value, as JSON (values by type:
// numbers, true/false, choice labels, colours as "0xRRGGBBAA" text, texts).
nlohmann::json settingsToJson(const vlmhost::Operator &op);
// Writes {"effect": NAME, "settings": {...}} to `path` (temporary name,
// renamed at the end).
bool saveSettings(const vlmhost::Operator &op, const std::string &path, std::string *error);
// Reads a file written by saveSettings (or a bare object of settings) and
// applies every value; unknown names and values out of range are refused
// by name, and nothing is changed then.
bool loadSettings(vlmhost::Operator &op, const std::string &path, std::string *error);
// NAME=VALUE from the command line.
bool applyAssignment(vlmhost::Operator &op, const std::string &assignment, std::string *error);
// One human-readable line per field: name, type, range, default, help.
std::string describeSchema(const vlmhost::Operator &op);
// Names whose values differ between two JSON objects of settingsToJson,
// printed as "name: old -> new" lines; empty when nothing changed.
std::string describeChanges(const nlohmann::json &before, const nlohmann::json &after);

} // namespace vlmrender

#endif
