// Settings through the schema: every value is read from and written to the
// operator's EffectSettings or its gadget descriptors at the place the
// schema names, and checked against the schema's range.
#include "settings_io.h"

#include "fileutil.h"

#include "vlmhost/hostchar.h"
#include "vlmhost/hostcolour.h"
#include "vlmhost/hosttx.h"
#include "vlmhost/utf8.h"

#include <algorithm>
#include <charconv>
#include <cctype>
#include <cmath>
#include <cstdio>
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
    // A gadget holds a single value, and its kind decides where in the descriptor that lies. Other
    // kinds, and an index other than 0, have no place.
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
    // Elements follow one another from f.offset. With offset 16 and size 4, element 3 lies at 28,
    // and the settings must have at least 32 bytes for it.
    const size_t elementSize = f.size;
    const size_t offset = static_cast<size_t>(f.offset) + elementSize * index;
    if (offset + elementSize > op.settingsSize())
        return nullptr;
    // One lookup serves readers and writers, so writeNumber can change the settings even through a
    // const Operator.
    return const_cast<uint8_t *>(op.settings()) + offset;
}

// A gadget's value is taken as one 32-bit word, whatever size the schema gives.
uint32_t sizeOf(const SettingsSchemaField &f) {
    return f.place == SCHEMA_GADGET ? 4 : f.size;
}

// A double holds every 32-bit integer and every float exactly, so one type serves all number
// fields. False means that the element has no place or a size other than 1, 2 or 4, and *value is
// then untouched.
bool readNumber(const vlmhost::Operator &op, const SettingsSchemaField &f, uint32_t index,
                double *value) {
    const uint8_t *p = placeOf(op, f, index);
    if (!p)
        return false;
    const uint32_t size = sizeOf(f);
    if (f.type == SCHEMA_FLOAT) {
        // Copying the bytes avoids reading through a pointer that may not be aligned for the type.
        // A float field is read as 4 bytes without a look at its size.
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
    // Narrow signed values need their sign restored: the byte 0xF6 is 246 in raw and becomes -10
    // through int8_t.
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

// The counterpart of readNumber. The value is cut down to the field's size without a range check,
// and an element without a place is skipped silently, so a caller that must report either has to
// test first, as applyJson does.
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
    // Converting a negative double straight to an unsigned type is undefined, so signed fields go
    // through int32_t: -10 becomes 0xFFFFFFF6, of which a one-byte field keeps 0xF6.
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

// The labels end with a null pointer; a field without a list counts 0.
int choiceCount(const SettingsSchemaField &f) {
    int n = 0;
    while (f.choices && f.choices[n])
        ++n;
    return n;
}

std::string hexColour(const SettingsSchemaField &f, uint32_t v) {
    return colourText(v, f.type == SCHEMA_COLOUR_YUVA);
}

// The shortest text that reads back as the value: 4294967295, 0.1, -10.
std::string formatNumber(double v) {
    char buf[64];
    // Whole numbers take this path because the shortest form may use an exponent: to_chars writes
    // 100000 as 1e+05. Infinity and NaN fail the first test and are left to to_chars, which gives
    // them names.
    if (std::isfinite(v) && v == std::floor(v) && std::fabs(v) < 1e15) {
        std::snprintf(buf, sizeof buf, "%.0f", v);
        return buf;
    }
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A float as the double of its shortest text (6.3, not 6.300000190734863),
// which reads back as the same float.
double floatNumber(float v) {
    // to_chars is given the float itself, so it finds the fewest digits that tell it from other
    // floats. The float nearest to 0.1 gives "0.1" and then the double 0.1, where a plain cast
    // would give 0.10000000149011612.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::strtod(std::string(buf, r.ptr).c_str(), nullptr);
}

// An element that cannot be read becomes JSON null.
json elementToJson(const vlmhost::Operator &op, const SettingsSchemaField &f, uint32_t index) {
    double v = 0;
    if (!readNumber(op, f, index, &v))
        return nullptr;
    switch (f.type) {
    case SCHEMA_FLOAT:
        return floatNumber(static_cast<float>(v));
    case SCHEMA_BOOL:
        return v != 0;
    case SCHEMA_CHOICE: {
        // An index beyond the labels is written as a number, so the stored value still shows in
        // the file.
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
        // A text may fill its field without a closing zero, so the search for the end stops at
        // f.size.
        const std::string text(reinterpret_cast<const char *>(p), strnlen((const char *)p, f.size));
        // JSON strings must be UTF-8, and the library throws when it writes one that is not. Other
        // bytes therefore go through UTF-16 and back first.
        return vlmhost::isUtf8(text) ? text
                                     : vlmhost::utf8FromUtf16(vlmhost::utf16FromUtf8(text).c_str());
    }
    // The string is two-byte aligned, which the settings need not be, and its c_str() ends with a
    // zero even when the field is full.
    std::u16string units(f.size / 2, u'\0');
    std::memcpy(units.data(), p, units.size() * 2);
    return vlmhost::utf8FromUtf16(units.c_str()); // a lone surrogate becomes U+FFFD
}

std::u16string utf8To16(const std::string &s, bool *ok) {
    std::u16string out;
    *ok = vlmhost::utf16FromUtf8Strict(s, &out, nullptr);
    return out;
}

// The schema is an array that ends with an entry without a name. An effect without a schema gives
// a null pointer, and the loop then does not run.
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
    // Booleans, choice labels and colours are settled inside the switch. Choice indexes, floats
    // and whole numbers break out of it and meet the range test at the end.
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
            // Labels must match exactly, capitals included; the result is the label's position in
            // the schema's list.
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
        // A string is a colour to be converted, while a number is taken as the stored word itself,
        // with no conversion from RGB.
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
        // is_number_integer holds for signed and unsigned values alike. An unsigned one is read
        // again as such, because 18446744073709551615 would turn into -1 through int64_t and could
        // then pass the range test.
        d = static_cast<double>(v.get<int64_t>());
        if (v.is_number_unsigned())
            d = static_cast<double>(v.get<uint64_t>());
        break;
    }
    // NaN compares false with both limits and would slip through them, so finiteness is tested
    // first.
    if (!std::isfinite(d) || d < f.minimum || d > f.maximum) {
        *error = "setting '" + name + "' = " + formatNumber(d) + " is out of range " + rangeText(f);
        return false;
    }
    *out = d;
    return true;
}

// Declared ahead because applyJson hands table fields to functions that are defined after it.
struct TableLayout;
const TableLayout *tableOf(const vlmhost::Operator &op, const SettingsSchemaField &f);
bool applyTable(vlmhost::Operator &op, const SettingsSchemaField &f, const TableLayout &t,
                const json &v, std::string *error);

// Applies a JSON value to the field; nothing is changed on failure.
bool applyJson(vlmhost::Operator &op, const SettingsSchemaField &f, const json &v,
               std::string *error) {
    // A table is also a plain array of words by its type and count, so this test has to come
    // before the array code.
    if (const TableLayout *t = tableOf(op, f))
        return applyTable(op, f, *t, v, error);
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
            // One byte is kept for the closing zero: a field of 32 bytes holds a text of 31.
            if (text.size() + 1 > f.size) {
                *error = std::string("setting '") + f.name + "' holds at most " +
                         std::to_string(f.size - 1) + " bytes";
                return false;
            }
            // Clearing the whole field supplies the closing zero and removes the tail of a longer
            // text that stood there before.
            std::memset(p, 0, f.size);
            std::memcpy(p, text.data(), text.size());
        } else {
            bool ok = false;
            const std::u16string t = utf8To16(text, &ok);
            if (!ok) {
                *error = std::string("setting '") + f.name + "' is not valid UTF-8";
                return false;
            }
            // The limit counts UTF-16 units, with one kept for the closing zero. A field of 64
            // bytes has 32 units and holds 31; a character outside the basic plane uses two of
            // them.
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
    // The values are gathered here and written at the end, so a bad element in the middle of an
    // array leaves the field as it was.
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
    // All places are checked before the first write, since writeNumber would skip a missing one
    // without a word and leave the array half written.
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

// ---------------------------------------------------------------- tables

// Tables of records that the schema lists as words: their members, each
// one word, so that a saved table reads as named numbers.
struct TableMember {
    const char *name;
    uint32_t type; // SCHEMA_FLOAT or SCHEMA_UINT
};
// Ties a field, found by the effect's and the field's name, to the members of its rows.
// memberCount must equal the length of the members array, as the loops over members rely on it.
struct TableLayout {
    const char *effect;
    const char *field;
    const TableMember *members;
    uint32_t memberCount;
};
const TableMember kFlightMembers[] = {{"spinX", SCHEMA_FLOAT},
                                      {"spinY", SCHEMA_FLOAT},
                                      {"spinZ", SCHEMA_FLOAT},
                                      {"restZ", SCHEMA_FLOAT},
                                      {"start", SCHEMA_UINT}};
const TableLayout kTables[] = {{"VLMTiles2", "flights", kFlightMembers, 5}};

// Beside the names, the elements must be 4-byte words that fill whole rows. With five members, 50
// words make 10 rows; 52 words would give null here, and the field would be treated as a plain
// array.
const TableLayout *tableOf(const vlmhost::Operator &op, const SettingsSchemaField &f) {
    for (const TableLayout &t : kTables)
        if (op.name() == t.effect && std::strcmp(f.name, t.field) == 0 && f.size == 4 &&
            f.count % t.memberCount == 0)
            return &t;
    return nullptr;
}

// The rows up to the last one that is not all zero (the rest are zero).
json tableToJson(const vlmhost::Operator &op, const SettingsSchemaField &f, const TableLayout &t) {
    const uint32_t rows = f.count / t.memberCount;
    std::vector<uint32_t> words(f.count, 0);
    // A word without a place stays zero and so reads like an unused one.
    for (uint32_t i = 0; i < f.count; ++i)
        if (const uint8_t *p = placeOf(op, f, i))
            std::memcpy(&words[i], p, 4);
    // Only zero rows at the end are dropped. If rows 0 and 2 are filled and the rest are zero,
    // three rows are kept, so that row 2 keeps its position. The test looks at the raw words, so a
    // float of minus zero counts as filled.
    uint32_t used = rows;
    while (used > 0 &&
           std::all_of(words.begin() + (used - 1) * t.memberCount,
                       words.begin() + used * t.memberCount, [](uint32_t w) { return w == 0; }))
        --used;
    json out = json::array();
    for (uint32_t r = 0; r < used; ++r) {
        json row = json::object();
        for (uint32_t m = 0; m < t.memberCount; ++m) {
            const uint32_t w = words[r * t.memberCount + m];
            if (t.members[m].type == SCHEMA_FLOAT) {
                // The word holds the float's bits, so they are copied and not converted as a
                // number.
                float v;
                std::memcpy(&v, &w, 4);
                row[t.members[m].name] = floatNumber(v);
            } else {
                row[t.members[m].name] = w;
            }
        }
        out.push_back(row);
    }
    return out;
}

// A table from named rows (fewer rows: the rest zero), or from the words
// of earlier files; nothing is changed on failure.
bool applyTable(vlmhost::Operator &op, const SettingsSchemaField &f, const TableLayout &t,
                const json &v, std::string *error) {
    const std::string name = f.name;
    const uint32_t rows = f.count / t.memberCount;
    if (!v.is_array()) {
        *error = "setting '" + name + "' takes a list of rows";
        return false;
    }
    // Starting from zero gives the value for missing rows and also for members that a row leaves
    // out.
    std::vector<uint32_t> words(f.count, 0);
    // The first entry decides which form the list has. An empty list takes the branch for rows and
    // clears the table.
    if (!v.empty() && !v.front().is_object()) {
        // Earlier files: every word, the floats as their bits.
        if (v.size() != f.count) {
            *error = "setting '" + name + "' takes " + std::to_string(f.count) + " words or " +
                     std::to_string(rows) + " rows";
            return false;
        }
        for (uint32_t i = 0; i < f.count; ++i) {
            double d;
            if (!elementFromJson(f, v[i], &d, error))
                return false;
            words[i] = static_cast<uint32_t>(d);
        }
    } else {
        if (v.size() > rows) {
            *error = "setting '" + name + "' holds at most " + std::to_string(rows) + " rows";
            return false;
        }
        for (uint32_t r = 0; r < v.size(); ++r) {
            const json &row = v[r];
            const std::string where = "setting '" + name + "' row " + std::to_string(r + 1);
            if (!row.is_object()) {
                *error = where + " is not an object";
                return false;
            }
            for (auto it = row.begin(); it != row.end(); ++it) {
                // A name that matches no member is refused and not skipped, so that a misspelt one
                // does not quietly leave a zero.
                uint32_t m = 0;
                while (m < t.memberCount && it.key() != t.members[m].name)
                    ++m;
                if (m == t.memberCount) {
                    std::string known;
                    for (uint32_t k = 0; k < t.memberCount; ++k)
                        known += std::string(k ? ", " : "") + t.members[k].name;
                    *error = where + " has no member '" + it.key() + "' (members: " + known + ")";
                    return false;
                }
                const json &x = it.value();
                // Rows lie one after another: with five members, member 4 of row 2 is word 14.
                uint32_t &w = words[r * t.memberCount + m];
                if (t.members[m].type == SCHEMA_FLOAT) {
                    if (!x.is_number() || !std::isfinite(x.get<double>())) {
                        *error = where + ": " + it.key() + " takes a number";
                        return false;
                    }
                    const float fv = static_cast<float>(x.get<double>());
                    std::memcpy(&w, &fv, 4);
                } else {
                    if (!x.is_number_unsigned() || x.get<uint64_t>() > 0xFFFFFFFFull) {
                        *error = where + ": " + it.key() + " takes a whole number 0 ... 4294967295";
                        return false;
                    }
                    w = static_cast<uint32_t>(x.get<uint64_t>());
                }
            }
        }
    }
    // Same order as in applyJson: every place is tested before the first word is written, so the
    // copy below cannot stop half way.
    for (uint32_t i = 0; i < f.count; ++i)
        if (!placeOf(op, f, i)) {
            *error = "setting '" + name + "' lies outside the settings";
            return false;
        }
    for (uint32_t i = 0; i < f.count; ++i)
        std::memcpy(placeOf(op, f, i), &words[i], 4);
    return true;
}

// ---------------------------------------------------------------- pictures

// The host's 112-byte picture records in the effects' settings, named as in
// the settings files: the text effects' caps and sides (found through the
// schema's colour field, byte 8 of the record), and the one picture of
// VLMVideoBlock3 (between the boxes) and VLMTiles1 (the background), kept
// unlisted at the start of their settings.
struct PictureRecordPlace {
    const char *effect;      // null: any effect with the schema field
    const char *name;        // "picture", "cap", "side"
    const char *colourField; // schema field of the record's colour word
    size_t offset;           // with no schema field: the record's offset
    const char *what;        // what it shows, for describe
};
const PictureRecordPlace kPictureRecords[] = {
    {"VLMVideoBlock3", "picture", nullptr, 0, "the picture between the boxes (--picture)"},
    {"VLMTiles1", "picture", nullptr, 0, "the background behind the tiles (--picture)"},
    {nullptr, "cap", "frontColour", 0, "the picture on the letters' caps (--cap)"},
    {nullptr, "side", "sideColour", 0, "the picture on the letters' side walls (--side)"},
};

// Marks a record as set. pictureToJson takes a record with other bytes in magic as unset, and
// pictureFromJson writes these for any object that is not empty.
const char kTxMagic[4] = {'X', 'T', 'p', 0};

// Turns a stored record into JSON that pictureFromJson can read back. An empty object stands for a
// record that was never set.
json pictureToJson(const uint8_t *record) {
    TxPrefs p;
    std::memcpy(&p, record, sizeof p);
    json out = json::object();
    if (std::memcmp(p.magic, kTxMagic, 4) != 0)
        return out; // no record: the default picture
    out["source"] = p.source == TX_SOURCE_COLOUR ? json("colour")
                    : p.source == TX_SOURCE_FILE ? json("file")
                                                 : json("default");
    // A source without a name of its own is written as "default" together with its number, and
    // pictureFromJson lets the number win, so the value survives saving and loading.
    if (p.source != 0 && p.source != TX_SOURCE_COLOUR && p.source != TX_SOURCE_FILE)
        out["sourceCode"] = p.source;
    if (p.source == TX_SOURCE_FILE) {
        char path[TX_PREFS_SIZE + 2];
        if (txPrefsGetPath(record, path, sizeof path) == 0)
            out["path"] = std::string(path);
    }
    // A colour that is not in use is still written when it is not zero, so that it is kept for a
    // record whose source is a file.
    if (p.source == TX_SOURCE_COLOUR || p.colour != 0)
        out["colour"] = colourText(p.colour, true);
    // Bits 16 to 23 of options are the opacity, and the other bits are written apart. 0x800001
    // gives opacity 128 and options 1. A zero is left out and comes back as zero.
    if (p.options & 0xFF0000u)
        out["opacity"] = (p.options >> 16) & 0xFFu;
    if (p.options & ~0xFF0000u)
        out["options"] = p.options & ~0xFF0000u;
    return out;
}

// A record from its JSON; false with a message naming the picture.
bool pictureFromJson(const std::string &name, const json &v, uint8_t *record, std::string *error) {
    const std::string where = "picture '" + name + "'";
    if (!v.is_object()) {
        *error = where + " takes an object (source, path, colour, opacity)";
        return false;
    }
    // The record is built here and copied out at the very end, so a refused object leaves the old
    // record whole. An empty object gives a record of zeros without the magic, which pictureToJson
    // shows as {} again.
    TxPrefs p{};
    if (!v.empty()) {
        std::memcpy(p.magic, kTxMagic, 4);
        // This pass checks the names and takes over source and colour. Opacity, options and
        // sourceCode are only checked here; their values are combined after the loop, where the
        // order of the keys no longer matters.
        for (auto it = v.begin(); it != v.end(); ++it) {
            const std::string &k = it.key();
            const json &x = it.value();
            if (k == "source") {
                const std::string t = x.is_string() ? x.get<std::string>() : "";
                if (t == "colour")
                    p.source = TX_SOURCE_COLOUR;
                else if (t == "file")
                    p.source = TX_SOURCE_FILE;
                else if (t != "default") {
                    *error = where + ": source is default, colour or file";
                    return false;
                }
            } else if (k == "sourceCode" || k == "options" || k == "opacity") {
                const uint64_t limit = k == "opacity" ? 255 : 0xFFFFFFFFull;
                if (!x.is_number_unsigned() || x.get<uint64_t>() > limit) {
                    *error =
                        where + ": " + k + " takes a whole number 0 ... " + std::to_string(limit);
                    return false;
                }
            } else if (k == "colour") {
                if (!x.is_string() || !colourFromText(x.get<std::string>(), true, &p.colour)) {
                    *error = where + ": colour takes #RRGGBB or #RRGGBBAA";
                    return false;
                }
            } else if (k != "path") {
                *error = where + " has no value '" + k +
                         "' (values: source, path, colour, opacity, options)";
                return false;
            }
        }
        // Comes after the loop so that the number replaces the "default" that pictureToJson writes
        // beside it.
        if (v.contains("sourceCode"))
            p.source = static_cast<uint32_t>(v["sourceCode"].get<uint64_t>());
        // The options are assigned first with the opacity bits cleared, then the opacity is added:
        // 128 becomes 0x800000. In the other order the assignment would wipe the opacity.
        if (v.contains("options"))
            p.options = static_cast<uint32_t>(v["options"].get<uint64_t>()) & ~0xFF0000u;
        if (v.contains("opacity"))
            p.options |= static_cast<uint32_t>(v["opacity"].get<uint64_t>()) << 16;
        if (v.contains("path")) {
            // The path is set in a spare record and only name and directory are taken from it, so
            // source, colour and options keep what the JSON gave them. A path alone does not make
            // the source a file.
            uint8_t file[TX_PREFS_SIZE] = {};
            if (!v["path"].is_string() ||
                txPrefsSetFile(file, v["path"].get<std::string>().c_str()) != 0) {
                *error = where + ": the path " + (v["path"].is_string() ? v["path"].dump() : "") +
                         " is no text of a folder of at most 63 bytes and a name of at most 31";
                return false;
            }
            std::memcpy(p.name, file + offsetof(TxPrefs, name), sizeof p.name);
            std::memcpy(p.directory, file + offsetof(TxPrefs, directory), sizeof p.directory);
        }
    }
    std::memcpy(record, &p, sizeof p);
    return true;
}

// A command-line text as JSON for the field.
json parseValueText(const SettingsSchemaField &f, const std::string &text, bool *ok) {
    *ok = true;
    // Texts and colours go on as strings; their form and length are checked later, by applyJson
    // and elementFromJson.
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
    // strtoll sets errno on overflow but does not clear it on success, so an old value would make
    // a good number look bad.
    errno = 0;
    if (f.type == SCHEMA_FLOAT) {
        // errno is not tested here: a number too large becomes infinite, which elementFromJson
        // refuses. The test of *end refuses text with anything left behind the number, such as
        // "5px".
        const double d = std::strtod(text.c_str(), &end);
        if (!text.empty() && end && !*end)
            return d;
    } else {
        // Base 0 also reads hexadecimal and octal: "0x10" is 16 and "010" is 8.
        const long long n = std::strtoll(text.c_str(), &end, 0);
        if (!text.empty() && end && !*end && errno == 0)
            return n;
    }
    // A label that is only partly a number, such as "3D", arrives here as text. One that reads
    // wholly as a number has already been taken as an index.
    if (f.type == SCHEMA_CHOICE)
        return text;
    *ok = false;
    return nullptr;
}

// False for an empty text, so "#" or "0x" alone is no colour. The unsigned parameter matters
// because isxdigit is undefined for negative characters.
bool hexDigits(const std::string &t) {
    return !t.empty() &&
           std::all_of(t.begin(), t.end(), [](unsigned char c) { return std::isxdigit(c) != 0; });
}

// The JSON of a settings file; false with the line and column of the
// fault and what is wrong there.
bool parseSettingsText(const std::string &text, json *doc, std::string *error) {
    try {
        *doc = json::parse(text);
        return true;
    } catch (const json::parse_error &e) {
        // The library counts bytes from 1 and may point just past the end of the text, so the
        // place is moved down by one and limited to the text's length.
        const size_t at = std::min<size_t>(e.byte ? e.byte - 1 : 0, text.size());
        size_t line = 1, column = 1;
        for (size_t i = 0; i < at; ++i) {
            if (text[i] == '\n') {
                ++line;
                column = 1;
            } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
                ++column; // characters, not the bytes of one
            }
        }
        // The library's own words after its place: "syntax error while ...".
        std::string why = e.what();
        // Skips the library's own position, which ends with a colon. When the expected words are
        // missing, find returns npos and the message stays whole.
        const size_t colon = why.find(": ", why.find("parse error"));
        if (colon != std::string::npos)
            why = why.substr(colon + 2);
        *error = "line " + std::to_string(line) + ", column " + std::to_string(column) +
                 ": not valid JSON (" + why + ")";
        return false;
    } catch (const json::exception &e) {
        // A number too large for any type, and the like: the library names it.
        std::string why = e.what();
        const size_t bracket = why.find("] ");
        if (bracket != std::string::npos)
            why = why.substr(bracket + 2);
        *error = "not a settings file that can be read (" + why + ")";
        return false;
    }
}

} // namespace

std::string colourText(uint32_t word, bool yuva) {
    char buf[16];
    // An RGB word has its channels in the upper three bytes: 0x12345600 prints as "#123456".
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
    // d is read as three digits in base 3, one for each channel, and each digit less 1 is the step
    // for its channel. d = 0 lowers all three by one, and d = 13 has the digits 1, 1, 1 and is the
    // inverse itself.
    for (int d = 0; d < 27; ++d) {
        // The lowest byte is the alpha and is the same for all candidates.
        uint32_t candidate = inverse & 0xFFu;
        int extremes = 0;
        bool valid = true;
        for (int c = 0, k = d; c < 3; ++c, k /= 3) {
            const int v = int(inverse >> (24 - 8 * c) & 0xFF) + k % 3 - 1;
            valid = valid && v >= 0 && v <= 255;
            extremes += v == 0 || v == 255;
            candidate |= uint32_t(std::clamp(v, 0, 255)) << (24 - 8 * c);
        }
        // A channel at its limit counts 2 and being the inverse counts 1, so the inverse wins only
        // among equals. For an inverse of FE0000 the score is 5, while FF0000 reaches 6 and is
        // shown if it gives the same word.
        const int score = 2 * extremes + (candidate == inverse); // ties: the inverse
        // Only a candidate that converts back to exactly this word counts, so colourFromText
        // restores the stored colour under the same matrix.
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
    // A full alpha is left out, and colourFromText adds 0xFF again to a colour of six digits.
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
        // Eight digits are the word as it stands. Six are moved up by a byte: 0x123456 becomes
        // 0x12345600, or 0x123456FF for a colour with alpha. Neither is converted through the
        // matrix.
        if (!hexDigits(t) || (t.size() != 8 && t.size() != 6))
            return false;
        const uint32_t x = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
        *word = t.size() == 8 ? x : x << 8 | (yuva ? 0xFFu : 0u);
        return true;
    }
    const std::string t = !text.empty() && text[0] == '#' ? text.substr(1) : text;
    // The # may be missing. Eight digits are accepted only where the field has an alpha, so an RGB
    // field refuses #RRGGBBAA and does not drop the last byte.
    if (!hexDigits(t) || (t.size() != 6 && !(yuva && t.size() == 8)))
        return false;
    const uint32_t x = static_cast<uint32_t>(std::strtoul(t.c_str(), nullptr, 16));
    if (!yuva) {
        *word = x << 8;
        return true;
    }
    // Six digits mean fully opaque: #FF0000 becomes 0xFF0000FF before the conversion.
    const uint32_t rgba = t.size() == 8 ? x : x << 8 | 0xFFu;
    *word = colourRgbToYuva(rgba, colourMatrix());
    return true;
}

// Works in four steps whose order matters: clear the settings, set the gadgets, let the effect
// fill its own defaults through one gadget message, then fill from the schema what is still zero.
// The effect's values thus go before the schema's.
void newSettingsWithDefaults(vlmhost::Session &s, vlmhost::Operator &op, uint32_t length) {
    if (op.settings())
        std::memset(op.settings(), 0, op.settingsSize());
    // The gadgets get their values before the message below, so that the effect finds them set. A
    // default outside the field's own range is not written.
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f)
        if (f->place == SCHEMA_GADGET && f->defaultValue >= f->minimum &&
            f->defaultValue <= f->maximum)
            writeNumber(op, *f, 0, f->defaultValue);
    // The effects fill their defaults when a setup or gadget message finds
    // the group they belong to all zero; a value gadget's message only
    // tells the effect that a value the host keeps changed.
    for (int i = 0; i < 4; ++i) {
        // A single message is sent, to the first gadget that holds a value; the break keeps the
        // others from being reported as well.
        const GadgetDescriptor *g = op.gadget(i);
        if (g && (g->header.kind == GADGET_COLOUR || g->header.kind == GADGET_CHOICE ||
                  g->header.kind == GADGET_NUMBER)) {
            s.gadget(op, i, length);
            break;
        }
    }
    // Only elements that still read 0 are filled: with a schema default of 100, a value of 80 set
    // by the effect stays 80. A zero that the effect wrote itself cannot be told from an untouched
    // one and is replaced.
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f) {
        if (isText(*f) || f->defaultValue == 0 || f->defaultValue < f->minimum ||
            f->defaultValue > f->maximum)
            continue;
        const uint32_t count = f->count ? f->count : 1;
        for (uint32_t i = 0; i < count; ++i) {
            double v = 0;
            if (readNumber(op, *f, i, &v) && v == 0)
                writeNumber(op, *f, i, f->defaultValue);
        }
    }
}

// Builds what saveSettings stores under "settings". The kinds are tested in order, texts and
// tables before arrays, because a table also has a count above 1.
json settingsToJson(const vlmhost::Operator &op) {
    json out = json::object();
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f) {
        if (isText(*f)) {
            out[f->name] = textToJson(op, *f);
        } else if (const TableLayout *t = tableOf(op, *f)) {
            out[f->name] = tableToJson(op, *f, *t);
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
    // Pictures stand beside the fields under their own names. A field of the same name would be
    // overwritten here, so the two sets of names must not overlap.
    for (const PictureRecord &r : pictureRecords(op))
        out[r.name] = pictureToJson(op.settings() + r.offset);
    return out;
}

std::vector<PictureRecord> pictureRecords(const vlmhost::Operator &op) {
    std::vector<PictureRecord> out;
    for (const PictureRecordPlace &p : kPictureRecords) {
        size_t offset = p.offset;
        if (p.effect && op.name() != p.effect)
            continue;
        if (p.colourField) {
            const SettingsSchemaField *f = findField(op, p.colourField);
            // The record is found backwards from its colour word, which lies at byte 8: a field at
            // offset 120 gives a record at 112. A smaller offset than 8 would put the start before
            // the settings, so such a field is passed over.
            if (!f || f->place != SCHEMA_SETTINGS || f->offset < offsetof(TxPrefs, colour))
                continue;
            offset = f->offset - offsetof(TxPrefs, colour);
        }
        // The whole record has to fit, so callers can read or write it at this offset without
        // testing the size again.
        if (op.settings() && offset + TX_PREFS_SIZE <= op.settingsSize())
            out.push_back({p.name, offset, p.what});
    }
    return out;
}

// False leaves *offset as it was.
bool pictureRecordOffset(const vlmhost::Operator &op, const std::string &name, size_t *offset) {
    for (const PictureRecord &r : pictureRecords(op))
        if (r.name == name) {
            *offset = r.offset;
            return true;
        }
    return false;
}

// A negative seed stands for none, and the key is then left out. loadSettings does not apply the
// stored seed; readSettingsSeed reads it.
bool saveSettings(const vlmhost::Operator &op, const std::string &path, std::string *error,
                  long long seed) {
    json doc = {
        {"effect", op.name()}, {"version", kSettingsVersion}, {"settings", settingsToJson(op)}};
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
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) {
        *error = "cannot read settings file " + path + ": " + std::strerror(errno);
        return false;
    }
    json doc;
    if (!parseSettingsText(text.str(), &doc, error)) {
        *error = "settings file " + path + ": " + *error;
        return false;
    }
    if (!doc.is_object()) {
        *error = "settings file " + path + " is not a JSON object";
        return false;
    }
    // The version and the effect's name are tested only when present, so a file without them is
    // accepted.
    if (doc.contains("version")) {
        const json &v = doc["version"];
        if (!v.is_number_unsigned() || v.get<uint64_t>() < 1 ||
            v.get<uint64_t>() > static_cast<uint64_t>(kSettingsVersion)) {
            *error = "settings file " + path + " has format version " + v.dump() +
                     "; this vlmrender reads versions 1 to " + std::to_string(kSettingsVersion) +
                     " (written by a newer one?)";
            return false;
        }
    }
    if (doc.contains("effect")) {
        if (!doc["effect"].is_string() || doc["effect"].get<std::string>() != op.name()) {
            *error = "settings file " + path + " is for " +
                     (doc["effect"].is_string() ? doc["effect"].get<std::string>() : "?") +
                     ", not " + op.name();
            return false;
        }
    }
    // Without a "settings" key the object itself is the list of settings, and then every key at
    // its top must name a setting or a picture.
    const json &values = doc.contains("settings") ? doc["settings"] : doc;
    if (!values.is_object()) {
        *error = "settings file " + path + ": \"settings\" is not an object";
        return false;
    }
    // Check every value first, so that a refused file changes nothing.
    std::vector<uint8_t> saved(op.settings(), op.settings() + op.settingsSize());
    // Gadget values do not lie in the settings block, so the copy above misses them and they are
    // saved one by one.
    std::vector<std::pair<const SettingsSchemaField *, double>> gadgetsSaved;
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f) {
        double v;
        if (f->place == SCHEMA_GADGET && readNumber(op, *f, 0, &v))
            gadgetsSaved.emplace_back(f, v);
    }
    // Values take effect as they are read. A success goes on with continue, and a refusal falls
    // through to the restore below. If the third of five keys is refused, the first two are undone
    // and the last two are not looked at.
    for (auto it = values.begin(); it != values.end(); ++it) {
        const SettingsSchemaField *f = findField(op, it.key());
        std::string why;
        size_t record = 0;
        // The schema's names are tried first; a picture is looked for only when no field has the
        // name.
        if (!f && pictureRecordOffset(op, it.key(), &record)) {
            if (pictureFromJson(it.key(), it.value(), op.settings() + record, &why))
                continue;
        } else if (!f)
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
    // The text is repeated in the message, so faulty bytes are replaced by way of UTF-16 first.
    if (!vlmhost::isUtf8(assignment, &fault)) {
        *error = "--set " + vlmhost::utf8FromUtf16(vlmhost::utf16FromUtf8(assignment).c_str()) +
                 ": " + vlmhost::utf8FaultText(fault);
        return false;
    }
    // The first = divides name and value, so the value may contain more of them: "title=a=b" sets
    // title to "a=b". An empty name is refused here, an empty value is not.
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
    // A table value that does not begin with a bracket goes on to the list of words separated by
    // commas.
    if (tableOf(op, *f) && !text.empty() && (text[0] == '[' || text[0] == '{')) {
        // A table as JSON rows: [{...}, ...], or the rows alone {...},{...}.
        value = json::parse(text[0] == '{' ? "[" + text + "]" : text, nullptr, false);
        if (value.is_discarded()) {
            *error = "setting '" + name + "' takes rows as JSON ([{\"" +
                     std::string(tableOf(op, *f)->members[0].name) + "\": ...}, ...])";
            return false;
        }
        return applyJson(op, *f, value, error);
    }
    if (!isText(*f) && f->count > 1) {
        value = json::array();
        std::stringstream ss(text);
        std::string part;
        // parseValueText sets ok to true at the start of each call, so the loop has to stop at the
        // first failure or a later good part would hide it. A comma at the very end adds no part,
        // and the count is checked in applyJson.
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

namespace {

// What a field takes, in words: "whole number", "3 numbers", "one of ...".
std::string kindText(const vlmhost::Operator &op, const SettingsSchemaField &f) {
    // Tables come first, as their type alone would describe them as a row of numbers.
    if (const TableLayout *t = tableOf(op, f)) {
        std::string members;
        for (uint32_t m = 0; m < t->memberCount; ++m)
            members += std::string(m ? ", " : "") + t->members[m].name +
                       (t->members[m].type == SCHEMA_FLOAT ? "" : " (whole number)");
        return "table of at most " + std::to_string(f.count / t->memberCount) + " rows {" +
               members + "}";
    }
    const uint32_t count = f.count ? f.count : 1;
    // The count and the plural appear only for arrays: three floats from 0 to 1 read "3 numbers, 0
    // ... 1".
    const std::string many = count > 1 ? std::to_string(count) + " " : "";
    const std::string plural = count > 1 ? "s" : "";
    switch (f.type) {
    case SCHEMA_INT:
    case SCHEMA_UINT:
        return many + "whole number" + plural + ", " + rangeText(f);
    case SCHEMA_FLOAT:
        return many + "number" + plural + ", " + rangeText(f);
    case SCHEMA_BOOL:
        return "true or false";
    case SCHEMA_CHOICE: {
        std::string labels;
        for (int i = 0; i < choiceCount(f); ++i)
            labels += std::string(i ? ", " : "") + f.choices[i];
        return "one of " + labels;
    }
    case SCHEMA_COLOUR_RGB:
        return "colour #RRGGBB";
    case SCHEMA_COLOUR_YUVA:
        return "colour #RRGGBB or #RRGGBBAA";
    case SCHEMA_TEXT:
        return "text of at most " + std::to_string(f.size - 1) + " bytes";
    case SCHEMA_TEXT16:
        return "text of at most " + std::to_string(f.size / 2 - 1) + " characters";
    default:
        return "value";
    }
}

std::string valueText(const json &v) {
    // Strings appear without quotes and floats without a needless ".0". An array is put together
    // by calling this function for its elements, so [0.5, 1.0] reads "(0.5, 1)".
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_number_float())
        return formatNumber(v.get<double>());
    if (v.is_array()) {
        if (!v.empty() && v.front().is_object())
            return std::to_string(v.size()) + " rows";
        std::string out = "(";
        for (size_t i = 0; i < v.size(); ++i)
            out += (i ? ", " : "") + valueText(v[i]);
        return out + ")";
    }
    return v.dump();
}

std::string colourInWords(const std::string &text);

std::string defaultText(const SettingsSchemaField &f, const json &v) {
    if (v.is_null())
        return "none";
    if (f.type == SCHEMA_COLOUR_YUVA && v.is_string())
        return colourInWords(v.get<std::string>());
    // The dump keeps the quotes, so that an empty default shows as "" and not as nothing.
    if (isText(f))
        return v.dump();
    if (v.is_array() && v.empty())
        return "none (the effect makes the table at its first run)";
    return valueText(v);
}

// A colour of a settings file in words: "#RRGGBB", or "about #RRGGBB" for
// a video colour that no RGB gives back exactly.
std::string colourInWords(const std::string &text) {
    // colourText writes the 0x form only when no RGB gives the word back, so any other text is
    // already fit to show. The shift below drops the alpha.
    if (text.rfind("0x", 0) != 0)
        return text;
    uint32_t word = 0;
    colourFromText(text, true, &word);
    char buf[64];
    std::snprintf(buf, sizeof buf, "about #%06X", colourYuvaToRgb(word, colourMatrix()) >> 8);
    return buf;
}

// The types are tested before the values are read, since get throws on a wrong one. A record
// without a usable colour or path, the empty one included, falls through to the last line.
std::string pictureDefaultText(const json &d) {
    const std::string source =
        d.contains("source") && d["source"].is_string() ? d["source"].get<std::string>() : "";
    if (source == "colour" && d.contains("colour") && d["colour"].is_string())
        return "the solid colour " + colourInWords(d["colour"].get<std::string>());
    if (source == "file" && d.contains("path") && d["path"].is_string())
        return "the picture " + d["path"].get<std::string>();
    return "{} (dark grey)";
}

} // namespace

std::string describeSchema(const vlmhost::Operator &op, const json &defaults) {
    std::ostringstream o;
    // Pads the name to 18 columns and adds one space, so a name of 5 letters is followed by 14. A
    // longer name still gets the one space and only moves its own line.
    auto name = [&](const std::string &n) {
        o << "  " << n;
        for (size_t k = n.size(); k < 18; ++k)
            o << ' ';
        o << ' ';
    };
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f) {
        name(f->name);
        o << kindText(op, *f) << "; default "
          << defaultText(*f, defaults.contains(f->name) ? defaults[f->name] : json());
        if (f->help && *f->help)
            o << "\n      " << f->help;
        o << "\n";
    }
    const std::vector<PictureRecord> pictures = pictureRecords(op);
    if (!pictures.empty()) {
        o << "pictures (in settings files, --settings FILE.json):\n";
        for (const PictureRecord &r : pictures) {
            name(r.name);
            // A picture that is missing from the defaults is treated as an unset record.
            const json d = defaults.contains(r.name) ? defaults[r.name] : json::object();
            o << "{\"source\": \"file\", \"path\": FILE, \"opacity\": 0 ... 255} or "
                 "{\"source\": \"colour\", \"colour\": \"#RRGGBB\"}; default "
              << pictureDefaultText(d) << "\n      " << r.what << "\n";
        }
    }
    return o.str();
}

// The same facts as describeSchema, for programs: an object with one list for the fields and one
// for the pictures. Which keys an entry has beside name, help, type and default depends on its
// type.
json describeSchemaJson(const vlmhost::Operator &op, const json &defaults) {
    json fields = json::array();
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f) {
        json d = {{"name", f->name}, {"help", f->help ? f->help : ""}};
        const uint32_t count = f->count ? f->count : 1;
        if (const TableLayout *t = tableOf(op, *f)) {
            // A table states its rows and members, and has no "count".
            d["type"] = "table";
            d["rows"] = f->count / t->memberCount;
            json members = json::array();
            for (uint32_t m = 0; m < t->memberCount; ++m)
                members.push_back(
                    {{"name", t->members[m].name},
                     {"type", t->members[m].type == SCHEMA_FLOAT ? "number" : "integer"}});
            d["members"] = members;
        } else {
            switch (f->type) {
            case SCHEMA_INT:
            case SCHEMA_UINT:
            case SCHEMA_FLOAT:
                d["type"] = f->type == SCHEMA_FLOAT ? "number" : "integer";
                d["minimum"] = f->minimum;
                d["maximum"] = f->maximum;
                // The limits are doubles and would be written as 10.0, so those of whole-number
                // fields are replaced by integers.
                if (f->type != SCHEMA_FLOAT) {
                    d["minimum"] = static_cast<int64_t>(f->minimum);
                    d["maximum"] = static_cast<int64_t>(f->maximum);
                }
                break;
            case SCHEMA_BOOL:
                d["type"] = "boolean";
                break;
            case SCHEMA_CHOICE: {
                d["type"] = "choice";
                json labels = json::array();
                for (int i = 0; i < choiceCount(*f); ++i)
                    labels.push_back(f->choices[i]);
                d["choices"] = labels;
                break;
            }
            case SCHEMA_COLOUR_RGB:
            case SCHEMA_COLOUR_YUVA:
                d["type"] = "colour";
                d["alpha"] = f->type == SCHEMA_COLOUR_YUVA;
                break;
            default:
                d["type"] = "text";
                // The closing zero is not counted: 64 bytes give 63 for a byte text and 31 units
                // for a UTF-16 one.
                d["maxLength"] = f->type == SCHEMA_TEXT16 ? f->size / 2 - 1 : f->size - 1;
                break;
            }
            if (count > 1)
                d["count"] = count;
        }
        // A field without a known default gets null here, which keeps the key present in every
        // entry.
        d["default"] = defaults.contains(f->name) ? defaults[f->name] : json();
        fields.push_back(d);
    }
    json pictures = json::array();
    for (const PictureRecord &r : pictureRecords(op))
        pictures.push_back(
            {{"name", r.name},
             {"help", r.what},
             {"default", defaults.contains(r.name) ? defaults[r.name] : json::object()}});
    // Each inner pair begins with a string, so the library builds an object from this list and not
    // an array.
    return {{"settings", fields}, {"pictures", pictures}};
}

// Goes through the keys of after: a new key is shown as changed from null, and a key found only in
// before is not mentioned. A change from 10 to 12 reads "size: 10 -> 12".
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
