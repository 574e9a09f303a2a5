// Settings through the schema: every value is read from and written to the
// operator's EffectSettings or its gadget descriptors at the place the
// schema names, and checked against the schema's range.
#include "settings_io.h"

#include "fileutil.h"

#include "vlmhost/hostchar.h"
#include "vlmhost/hostcolour.h"
#include "vlmhost/utf8.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

using nlohmann::json;

namespace vlmrender {

namespace {

const char *typeName(uint32_t type) {
    switch (type) {
    case SCHEMA_INT:
        return "int";
    case SCHEMA_UINT:
        return "uint";
    case SCHEMA_FLOAT:
        return "float";
    case SCHEMA_BOOL:
        return "bool";
    case SCHEMA_CHOICE:
        return "choice";
    case SCHEMA_COLOUR_RGB:
        return "colour #RRGGBB";
    case SCHEMA_COLOUR_YUVA:
        return "colour #RRGGBB[AA]";
    case SCHEMA_TEXT:
    case SCHEMA_TEXT16:
        return "text";
    default:
        return "?";
    }
}

bool isText(const SettingsSchemaField &f) {
    return f.type == SCHEMA_TEXT || f.type == SCHEMA_TEXT16;
}

// Where element `index` of the field lives, or null when the schema points
// outside the record it names.
uint8_t *placeOf(const vlmhost::Operator &op, const SettingsSchemaField &f, uint32_t index) {
    if (f.place == SCHEMA_GADGET) {
        GadgetDescriptor *g = op.gadget(f.gadget);
        if (!g || index != 0)
            return nullptr;
        switch (g->header.kind) {
        case GADGET_CHOICE:
            return reinterpret_cast<uint8_t *>(&g->choice.value);
        case GADGET_COLOUR:
            return reinterpret_cast<uint8_t *>(&g->colour.value);
        case GADGET_NUMBER:
            return reinterpret_cast<uint8_t *>(&g->number.value);
        default:
            return nullptr;
        }
    }
    const size_t elementSize = f.size;
    const size_t offset = static_cast<size_t>(f.offset) + elementSize * index;
    if (offset + elementSize > op.settingsSize())
        return nullptr;
    return const_cast<uint8_t *>(op.settings()) + offset;
}

uint32_t sizeOf(const SettingsSchemaField &f) {
    return f.place == SCHEMA_GADGET ? 4 : f.size;
}

bool readNumber(const vlmhost::Operator &op, const SettingsSchemaField &f, uint32_t index,
                double *value) {
    const uint8_t *p = placeOf(op, f, index);
    if (!p)
        return false;
    const uint32_t size = sizeOf(f);
    if (f.type == SCHEMA_FLOAT) {
        float v;
        std::memcpy(&v, p, 4);
        *value = v;
        return true;
    }
    uint32_t raw = 0;
    if (size == 1)
        raw = p[0];
    else if (size == 2) {
        uint16_t v;
        std::memcpy(&v, p, 2);
        raw = v;
    } else if (size == 4)
        std::memcpy(&raw, p, 4);
    else
        return false;
    if (f.type == SCHEMA_INT) {
        int32_t s = size == 1   ? static_cast<int8_t>(raw)
                    : size == 2 ? static_cast<int16_t>(raw)
                                : static_cast<int32_t>(raw);
        *value = s;
    } else if (f.type == SCHEMA_BOOL) {
        *value = raw != 0;
    } else {
        *value = raw;
    }
    return true;
}

void writeNumber(const vlmhost::Operator &op, const SettingsSchemaField &f, uint32_t index,
                 double value) {
    uint8_t *p = placeOf(op, f, index);
    if (!p)
        return;
    const uint32_t size = sizeOf(f);
    if (f.type == SCHEMA_FLOAT) {
        const float v = static_cast<float>(value);
        std::memcpy(p, &v, 4);
        return;
    }
    const uint32_t raw = f.type == SCHEMA_INT ? static_cast<uint32_t>(static_cast<int32_t>(value))
                                              : static_cast<uint32_t>(value);
    if (size == 1)
        p[0] = static_cast<uint8_t>(raw);
    else if (size == 2) {
        const uint16_t v = static_cast<uint16_t>(raw);
        std::memcpy(p, &v, 2);
    } else if (size == 4)
        std::memcpy(p, &raw, 4);
}

int choiceCount(const SettingsSchemaField &f) {
    int n = 0;
    while (f.choices && f.choices[n])
        ++n;
    return n;
}

std::string hexColour(const SettingsSchemaField &f, uint32_t v) {
    return colourText(v, f.type == SCHEMA_COLOUR_YUVA);
}

std::string formatNumber(double v) {
    std::ostringstream o;
    o << v;
    return o.str();
}

json elementToJson(const vlmhost::Operator &op, const SettingsSchemaField &f, uint32_t index) {
    double v = 0;
    if (!readNumber(op, f, index, &v))
        return nullptr;
    switch (f.type) {
    case SCHEMA_FLOAT:
        return static_cast<double>(static_cast<float>(v));
    case SCHEMA_BOOL:
        return v != 0;
    case SCHEMA_CHOICE: {
        const int i = static_cast<int>(v);
        if (i >= 0 && i < choiceCount(f))
            return f.choices[i];
        return static_cast<int64_t>(v);
    }
    case SCHEMA_COLOUR_RGB:
    case SCHEMA_COLOUR_YUVA:
        return hexColour(f, static_cast<uint32_t>(v));
    case SCHEMA_INT:
        return static_cast<int64_t>(v);
    default:
        return static_cast<uint64_t>(v);
    }
}

json textToJson(const vlmhost::Operator &op, const SettingsSchemaField &f) {
    const uint8_t *p = placeOf(op, f, 0);
    if (!p)
        return nullptr;
    if (f.type == SCHEMA_TEXT) {
        const std::string text(reinterpret_cast<const char *>(p), strnlen((const char *)p, f.size));
        return vlmhost::isUtf8(text) ? text
                                     : vlmhost::utf8FromUtf16(vlmhost::utf16FromUtf8(text).c_str());
    }
    std::u16string units(f.size / 2, u'\0');
    std::memcpy(units.data(), p, units.size() * 2);
    return vlmhost::utf8FromUtf16(units.c_str()); // a lone surrogate becomes U+FFFD
}

std::u16string utf8To16(const std::string &s, bool *ok) {
    std::u16string out;
    *ok = vlmhost::utf16FromUtf8Strict(s, &out, nullptr);
    return out;
}

const SettingsSchemaField *findField(const vlmhost::Operator &op, const std::string &name) {
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f)
        if (name == f->name)
            return f;
    return nullptr;
}

std::string knownNames(const vlmhost::Operator &op) {
    std::string s;
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f)
        s += std::string(s.empty() ? "" : ", ") + f->name;
    return s;
}

std::string rangeText(const SettingsSchemaField &f) {
    return formatNumber(f.minimum) + " ... " + formatNumber(f.maximum);
}

// Parses one element from JSON into a number; checks type and range.
bool elementFromJson(const SettingsSchemaField &f, const json &v, double *out, std::string *error) {
    const std::string name = f.name;
    double d = 0;
    switch (f.type) {
    case SCHEMA_BOOL:
        if (v.is_boolean())
            d = v.get<bool>() ? 1 : 0;
        else if (v.is_number_integer() && (v.get<int64_t>() == 0 || v.get<int64_t>() == 1))
            d = static_cast<double>(v.get<int64_t>());
        else {
            *error = "setting '" + name + "' takes true or false";
            return false;
        }
        *out = d;
        return true;
    case SCHEMA_CHOICE:
        if (v.is_string()) {
            const std::string label = v.get<std::string>();
            for (int i = 0; i < choiceCount(f); ++i)
                if (label == f.choices[i]) {
                    *out = i;
                    return true;
                }
            std::string labels;
            for (int i = 0; i < choiceCount(f); ++i)
                labels += std::string(i ? ", " : "") + f.choices[i];
            *error =
                "setting '" + name + "' has no choice '" + label + "' (choices: " + labels + ")";
            return false;
        }
        if (!v.is_number_integer()) {
            *error = "setting '" + name + "' takes a choice label or index";
            return false;
        }
        d = static_cast<double>(v.get<int64_t>());
        break;
    case SCHEMA_COLOUR_RGB:
    case SCHEMA_COLOUR_YUVA:
        if (v.is_string()) {
            uint32_t word = 0;
            if (!colourFromText(v.get<std::string>(), f.type == SCHEMA_COLOUR_YUVA, &word)) {
                *error = "setting '" + name + "' takes a colour #RRGGBB" +
                         (f.type == SCHEMA_COLOUR_YUVA ? " or #RRGGBBAA" : "") + ", not '" +
                         v.get<std::string>() + "'";
                return false;
            }
            *out = static_cast<double>(word);
            return true;
        }
        if (!v.is_number_unsigned() && !(v.is_number_integer() && v.get<int64_t>() >= 0)) {
            *error = "setting '" + name + "' takes a colour word";
            return false;
        }
        *out = static_cast<double>(v.get<uint64_t>());
        return true;
    case SCHEMA_FLOAT:
        if (!v.is_number()) {
            *error = "setting '" + name + "' takes a number";
            return false;
        }
        d = v.get<double>();
        break;
    default:
        if (!v.is_number_integer()) {
            *error = "setting '" + name + "' takes a whole number";
            return false;
        }
        d = static_cast<double>(v.get<int64_t>());
        if (v.is_number_unsigned())
            d = static_cast<double>(v.get<uint64_t>());
        break;
    }
    if (!std::isfinite(d) || d < f.minimum || d > f.maximum) {
        *error = "setting '" + name + "' = " + formatNumber(d) + " is out of range " + rangeText(f);
        return false;
    }
    *out = d;
    return true;
}

// Applies a JSON value to the field; nothing is changed on failure.
bool applyJson(vlmhost::Operator &op, const SettingsSchemaField &f, const json &v,
               std::string *error) {
    if (isText(f)) {
        if (!v.is_string()) {
            *error = std::string("setting '") + f.name + "' takes a text";
            return false;
        }
        const std::string text = v.get<std::string>();
        uint8_t *p = placeOf(op, f, 0);
        if (!p) {
            *error = std::string("setting '") + f.name + "' lies outside the settings";
            return false;
        }
        if (f.type == SCHEMA_TEXT) {
            if (!vlmhost::isUtf8(text)) {
                *error = std::string("setting '") + f.name + "' is not valid UTF-8";
                return false;
            }
            if (text.size() + 1 > f.size) {
                *error = std::string("setting '") + f.name + "' holds at most " +
                         std::to_string(f.size - 1) + " bytes";
                return false;
            }
            std::memset(p, 0, f.size);
            std::memcpy(p, text.data(), text.size());
        } else {
            bool ok = false;
            const std::u16string t = utf8To16(text, &ok);
            if (!ok) {
                *error = std::string("setting '") + f.name + "' is not valid UTF-8";
                return false;
            }
            if ((t.size() + 1) * 2 > f.size) {
                *error = std::string("setting '") + f.name + "' holds at most " +
                         std::to_string(f.size / 2 - 1) + " characters";
                return false;
            }
            std::memset(p, 0, f.size);
            std::memcpy(p, t.data(), t.size() * 2);
        }
        return true;
    }
    const uint32_t count = f.count ? f.count : 1;
    std::vector<double> values;
    if (count > 1) {
        if (!v.is_array() || v.size() != count) {
            *error =
                std::string("setting '") + f.name + "' takes " + std::to_string(count) + " values";
            return false;
        }
        for (const json &e : v) {
            double d;
            if (!elementFromJson(f, e, &d, error))
                return false;
            values.push_back(d);
        }
    } else {
        double d;
        if (!elementFromJson(f, v, &d, error))
            return false;
        values.push_back(d);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!placeOf(op, f, i)) {
            *error = std::string("setting '") + f.name + "' lies outside the settings";
            return false;
        }
    }
    for (uint32_t i = 0; i < count; ++i)
        writeNumber(op, f, i, values[i]);
    return true;
}

// A command-line text as JSON for the field.
json parseValueText(const SettingsSchemaField &f, const std::string &text, bool *ok) {
    *ok = true;
    if (isText(f) || f.type == SCHEMA_COLOUR_RGB || f.type == SCHEMA_COLOUR_YUVA)
        return text;
    if (f.type == SCHEMA_BOOL) {
        if (text == "true" || text == "on" || text == "yes" || text == "1")
            return true;
        if (text == "false" || text == "off" || text == "no" || text == "0")
            return false;
        *ok = false;
        return nullptr;
    }
    // Numbers (also choice indices); anything else is a choice label.
    char *end = nullptr;
    errno = 0;
    if (f.type == SCHEMA_FLOAT) {
        const double d = std::strtod(text.c_str(), &end);
        if (!text.empty() && end && !*end)
            return d;
    } else {
        const long long n = std::strtoll(text.c_str(), &end, 0);
        if (!text.empty() && end && !*end && errno == 0)
            return n;
    }
    if (f.type == SCHEMA_CHOICE)
        return text;
    *ok = false;
    return nullptr;
}

bool hexDigits(const std::string &t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

} // namespace

std::string colourText(uint32_t word, bool yuva) {
    char buf[16];
    if (!yuva) {
        std::snprintf(buf, sizeof buf, "#%06X", word >> 8);
        return buf;
    }
    const int matrix = colourMatrix();
    // Of the RGB around the inverse that give the word back, the one with
    // the most channels at 0 or 255 (a typed #FF0000 shows as typed), else
    // the inverse itself.
    const uint32_t inverse = colourYuvaToRgb(word, matrix);
    uint32_t rgba = 0;
    int best = -1;
    for (int d = 0; d < 27; ++d) {
        uint32_t candidate = inverse & 0xFFu;
        int extremes = 0;
        bool valid = true;
        for (int c = 0, k = d; c < 3; ++c, k /= 3) {
            const int v = int(inverse >> (24 - 8 * c) & 0xFF) + k % 3 - 1;
            valid = valid && v >= 0 && v <= 255;
            extremes += v == 0 || v == 255;
            candidate |= uint32_t(std::clamp(v, 0, 255)) << (24 - 8 * c);
        }
        const int score = 2 * extremes + (candidate == inverse); // ties: the inverse
        if (valid && score > best && colourRgbToYuva(candidate, matrix) == word) {
            best = score;
            rgba = candidate;
        }
    }
    if (best < 0) {
        // Outside what RGB shows: the word itself, so that nothing is lost.
        std::snprintf(buf, sizeof buf, "0x%08X", word);
        return buf;
    }
    if ((word & 0xFFu) == 0xFFu)
        std::snprintf(buf, sizeof buf, "#%06X", rgba >> 8);
    else
        std::snprintf(buf, sizeof buf, "#%08X", rgba);
    return buf;
}

bool colourFromText(const std::string &text, bool yuva, uint32_t *word) {
    if (text.rfind("0x", 0) == 0 || text.rfind("0X", 0) == 0) {
        // The stored word itself, as earlier versions wrote every colour.
        const std::string t = text.substr(2);
        if (!hexDigits(t) || (t.size() != 8 && t.size() != 6))
            return false;
        const uint32_t x = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
        *word = t.size() == 8 ? x : x << 8 | (yuva ? 0xFFu : 0u);
        return true;
    }
    const std::string t = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    if (!hexDigits(t) || (t.size() != 6 && !(yuva && t.size() == 8)))
        return false;
    const uint32_t x = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
    if (!yuva) {
        *word = x << 8;
        return true;
    }
    const uint32_t rgba = t.size() == 8 ? x : x << 8 | 0xFFu;
    *word = colourRgbToYuva(rgba, colourMatrix());
    return true;
}

json settingsToJson(const vlmhost::Operator &op) {
    json out = json::object();
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f) {
        if (isText(*f)) {
            out[f->name] = textToJson(op, *f);
        } else if (f->count > 1) {
            if (static_cast<size_t>(f->count) * f->size > op.settingsSize())
                continue; // an array larger than the settings: not shown
            json arr = json::array();
            for (uint32_t i = 0; i < f->count; ++i)
                arr.push_back(elementToJson(op, *f, i));
            out[f->name] = arr;
        } else {
            out[f->name] = elementToJson(op, *f, 0);
        }
    }
    return out;
}

bool saveSettings(const vlmhost::Operator &op, const std::string &path, std::string *error,
                  long long seed) {
    json doc = {{"effect", op.name()}, {"settings", settingsToJson(op)}};
    if (seed >= 0)
        doc["seed"] = static_cast<unsigned long long>(seed);
    return writeFileAtomically(path, doc.dump(2) + "\n", error);
}

bool loadSettings(vlmhost::Operator &op, const std::string &path, std::string *error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot read settings file " + path + ": " + std::strerror(errno);
        return false;
    }
    json doc = json::parse(in, nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *error = "settings file " + path + " is not a JSON object";
        return false;
    }
    if (doc.contains("effect")) {
        if (!doc["effect"].is_string() || doc["effect"].get<std::string>() != op.name()) {
            *error = "settings file " + path + " is for " +
                     (doc["effect"].is_string() ? doc["effect"].get<std::string>() : "?") +
                     ", not " + op.name();
            return false;
        }
    }
    const json &values = doc.contains("settings") ? doc["settings"] : doc;
    if (!values.is_object()) {
        *error = "settings file " + path + ": \"settings\" is not an object";
        return false;
    }
    // Check every value first, so that a refused file changes nothing.
    std::vector<uint8_t> saved(op.settings(), op.settings() + op.settingsSize());
    std::vector<std::pair<const SettingsSchemaField *, double>> gadgetsSaved;
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f) {
        double v;
        if (f->place == SCHEMA_GADGET && readNumber(op, *f, 0, &v))
            gadgetsSaved.emplace_back(f, v);
    }
    for (auto it = values.begin(); it != values.end(); ++it) {
        const SettingsSchemaField *f = findField(op, it.key());
        std::string why;
        if (!f)
            why = "unknown setting '" + it.key() + "' for " + op.name() +
                  " (known: " + knownNames(op) + ")";
        else if (applyJson(op, *f, it.value(), &why))
            continue;
        std::memcpy(op.settings(), saved.data(), saved.size());
        for (auto &[g, v] : gadgetsSaved)
            writeNumber(op, *g, 0, v);
        *error = path + ": " + why;
        return false;
    }
    return true;
}

bool applyAssignment(vlmhost::Operator &op, const std::string &assignment, std::string *error) {
    vlmhost::Utf8Fault fault;
    if (!vlmhost::isUtf8(assignment, &fault)) {
        *error = "--set " + vlmhost::utf8FromUtf16(vlmhost::utf16FromUtf8(assignment).c_str()) +
                 ": " + vlmhost::utf8FaultText(fault);
        return false;
    }
    const size_t eq = assignment.find('=');
    if (eq == std::string::npos || eq == 0) {
        *error = "--set takes NAME=VALUE, not '" + assignment + "'";
        return false;
    }
    const std::string name = assignment.substr(0, eq);
    const std::string text = assignment.substr(eq + 1);
    const SettingsSchemaField *f = findField(op, name);
    if (!f) {
        *error = op.schema() ? "unknown setting '" + name + "' for " + op.name() +
                                   " (known: " + knownNames(op) + ")"
                             : op.name() + " describes no settings";
        return false;
    }
    json value;
    bool ok = true;
    if (!isText(*f) && f->count > 1) {
        value = json::array();
        std::stringstream ss(text);
        std::string part;
        while (ok && std::getline(ss, part, ','))
            value.push_back(parseValueText(*f, part, &ok));
    } else {
        value = parseValueText(*f, text, &ok);
    }
    if (!ok) {
        *error = "setting '" + name + "' cannot take '" + text + "' (" + typeName(f->type) + ")";
        return false;
    }
    return applyJson(op, *f, value, error);
}

std::string describeSchema(const vlmhost::Operator &op) {
    std::ostringstream o;
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f) {
        o << "  " << f->name;
        for (size_t n = std::strlen(f->name); n < 18; ++n)
            o << ' ';
        o << ' ' << typeName(f->type);
        if (f->count > 1)
            o << "[" << f->count << "]";
        if (f->type == SCHEMA_CHOICE) {
            o << " {";
            for (int i = 0; i < choiceCount(*f); ++i)
                o << (i ? ", " : "") << f->choices[i];
            o << "}";
        } else if (f->type == SCHEMA_COLOUR_RGB || f->type == SCHEMA_COLOUR_YUVA) {
            // no range
        } else if (f->type == SCHEMA_BOOL) {
        } else if (!isText(*f)) {
            o << " " << rangeText(*f);
        } else {
            o << " (" << (f->type == SCHEMA_TEXT16 ? f->size / 2 - 1 : f->size - 1)
              << " characters)";
        }
        o << ", default ";
        if (isText(*f))
            o << '"' << (f->defaultText ? f->defaultText : "") << '"';
        else if (f->type == SCHEMA_CHOICE && f->defaultValue >= 0 &&
                 f->defaultValue < choiceCount(*f))
            o << f->choices[static_cast<int>(f->defaultValue)];
        else if (f->type == SCHEMA_COLOUR_RGB || f->type == SCHEMA_COLOUR_YUVA)
            o << hexColour(*f, static_cast<uint32_t>(f->defaultValue));
        else if (f->type == SCHEMA_BOOL)
            o << (f->defaultValue != 0 ? "true" : "false");
        else
            o << formatNumber(f->defaultValue);
        if (f->place == SCHEMA_GADGET)
            o << ", panel gadget " << f->gadget;
        if (f->help && *f->help)
            o << "\n      " << f->help;
        o << "\n";
    }
    return o.str();
}

std::string describeChanges(const json &before, const json &after) {
    std::string out;
    for (auto it = after.begin(); it != after.end(); ++it) {
        const json old = before.contains(it.key()) ? before[it.key()] : json();
        if (old != it.value())
            out += "  " + it.key() + ": " + old.dump() + " -> " + it.value().dump() + "\n";
    }
    return out;
}

} // namespace vlmrender
