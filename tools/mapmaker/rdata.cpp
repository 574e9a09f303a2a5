/*
 * Extracts one data frame from an R lazy-load database, a pair of .rdx index and .rdb data files.
 * readRDataFrame unpacks and parses the index, looks up the object's offset and size there, then
 * inflates and parses just that slice of the data file. Both parses go through Reader, which turns
 * the byte stream into a tree of shared Value nodes. Inside Reader a null pointer means failure
 * and problem_ holds the reason; outside it, failures are false plus a message. Columns that are
 * neither text nor numbers are dropped.
 */
#include "rdata.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <limits>
#include <memory>
#include <utility>

#include <zlib.h>

namespace mapmaker {

namespace {

// R's object types and the special markers of its serialization.
enum : int {
    kNil = 0,
    kSymbol = 1,
    kPairList = 2,
    kClosure = 3,
    kEnvironment = 4,
    kPromise = 5,
    kLanguage = 6,
    kSpecial = 7,
    kBuiltin = 8,
    kChar = 9,
    kLogical = 10,
    kInteger = 13,
    kReal = 14,
    kComplex = 15,
    kString = 16,
    kDots = 17,
    kList = 19,
    kExpression = 20,
    kExternalPointer = 22,
    kWeakReference = 23,
    kRaw = 24,
    kS4 = 25,
    // The codes from here on occur only in the serialized stream, where they stand for special
    // values or for layouts of ordinary objects.
    kAltRep = 238,
    kAttrPairList = 239,
    kAttrLanguage = 240,
    kBaseEnv = 241,
    kEmptyEnv = 242,
    kPersist = 247,
    kPackage = 248,
    kNamespace = 249,
    kBaseNamespace = 250,
    kMissingArg = 251,
    kUnboundValue = 252,
    kGlobalEnv = 253,
    kNilValue = 254,
    kReference = 255,
};
// R stores a missing integer or logical as the smallest 32-bit value; item() turns it into NaN.
constexpr int32_t kNaInteger = std::numeric_limits<int32_t>::min();
// Tested against the flag word after its shift by 12, so this is bit 14 of the word in the file.
constexpr int kLatin1Flag = 1 << 2;

struct Value;
using ValuePtr = std::shared_ptr<Value>;

// One node for all kinds of object, with type telling which members are filled. Nodes are shared
// because a reference in the stream yields the same node again.
struct Value {
    int type = kNil;
    std::string text;                                    // a CHARSXP or a symbol's name
    bool na = false;                                     // NA_character_
    std::vector<double> numbers;                         // logical, integer and real vectors
    std::vector<ValuePtr> items;                         // string and generic vectors
    std::vector<std::pair<std::string, ValuePtr>> pairs; // a pair list
    std::vector<std::pair<std::string, ValuePtr>> attributes;

    // The pointer is borrowed and lasts only as long as this node keeps the attribute; null when
    // there is none of that name.
    const Value *attribute(const char *name) const {
        for (const auto &[tag, value] : attributes)
            if (tag == name)
                return value.get();
        return nullptr;
    }
};

// Latin-1 codes equal Unicode code points, so each byte from 0x80 up becomes two: 0xE9 turns into
// 0xC3 0xA9.
std::string latin1ToUtf8(const std::string &text) {
    std::string out;
    for (char ch : text) {
        const auto c = uint8_t(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            out += char(0xC0 | c >> 6);
            out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Reads R's XDR serialization (format 2 or 3) with every read checked.
class Reader {
  public:
    // Keeps a reference to the bytes, so the vector must outlive the Reader. The values it builds
    // hold copies and do not depend on it.
    Reader(const std::vector<uint8_t> &bytes, std::string name)
        : bytes_(bytes), name_(std::move(name)) {}

    bool read(ValuePtr &out, std::string &error) {
        if (bytes_.size() < 2 || bytes_[0] != 'X' || bytes_[1] != '\n')
            return fail(error, "not R's XDR serialization");
        at_ = 2;
        int32_t version = 0, writer = 0, minimum = 0;
        if (!integer(version) || !integer(writer) || !integer(minimum))
            return fail(error, "short header");
        // Format 3 adds the name of the writer's native encoding, a length and its characters,
        // which is stepped over.
        if (version == 3) {
            int32_t length = 0;
            if (!integer(length) || length < 0 || !skip(size_t(length)))
                return fail(error, "short header");
        } else if (version != 2) {
            return fail(error, "serialization format " + std::to_string(version));
        }
        out = item(0);
        if (!out)
            return fail(error, problem_.empty() ? "damaged object" : problem_);
        return true;
    }

  private:
    bool fail(std::string &error, const std::string &what) {
        error = name_ + ": " + what;
        return false;
    }
    bool skip(size_t n) {
        // at_ never passes the end, so this subtraction cannot wrap; testing at_ + n instead could
        // overflow.
        if (bytes_.size() - at_ < n)
            return false;
        at_ += n;
        return true;
    }
    bool integer(int32_t &v) {
        if (bytes_.size() - at_ < 4)
            return false;
        const uint8_t *p = &bytes_[at_];
        // The word is assembled unsigned, as shifting a high byte into a sign bit is avoided that
        // way, and only then made signed.
        v = int32_t(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        at_ += 4;
        return true;
    }
    bool real(double &v) {
        if (bytes_.size() - at_ < 8)
            return false;
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits = bits << 8 | bytes_[at_ + size_t(i)];
        std::memcpy(&v, &bits, 8);
        at_ += 8;
        return true;
    }
    // A vector's length, long lengths included; no more than the bytes left
    // could hold at `each` bytes an element.
    bool length(size_t &n, size_t each) {
        int32_t v = 0;
        if (!integer(v))
            return false;
        // A length of -1 announces a long vector, whose real length follows as a high and a low
        // word.
        if (v == -1) {
            int32_t high = 0, low = 0;
            if (!integer(high) || !integer(low) || high < 0)
                return false;
            n = size_t(uint64_t(uint32_t(high)) << 32 | uint32_t(low));
        } else if (v < 0) {
            return false;
        } else {
            n = size_t(v);
        }
        // Checked before callers allocate, so a damaged length cannot ask for huge memory. With 40
        // bytes left and 8 per element, 5 passes and 6 fails.
        return n <= (bytes_.size() - at_) / (each ? each : 1);
    }
    // Only the first problem is kept, the one nearest the cause, while the null result travels up
    // through the nested calls.
    ValuePtr bad(const char *what) {
        if (problem_.empty())
            problem_ = what;
        return nullptr;
    }

    // Reads one object at the current position and leaves at_ just behind it. Even contents nobody
    // needs must be consumed exactly, since the next object starts where this one ends.
    ValuePtr item(int depth) {
        // Limits the recursion, so that deeply nested input ends in an error instead of exhausting
        // the stack.
        if (depth > 200)
            return bad("objects nested too deep");
        int32_t flags = 0;
        if (!integer(flags))
            return bad("cut short");
        // The low byte is the type, bits 9 and 10 announce attributes and a tag, and bits from 12
        // up are the levels. For example, 0x402 is a pair list cell with a tag.
        const int type = flags & 0xFF;
        const int levels = flags >> 12;
        const bool hasAttributes = flags & (1 << 9);
        const bool hasTag = flags & (1 << 10);
        auto value = std::make_shared<Value>();
        value->type = type;
        switch (type) {
        case kNilValue:
        case kEmptyEnv:
        case kBaseEnv:
        case kGlobalEnv:
        case kUnboundValue:
        case kMissingArg:
        case kBaseNamespace:
            // These markers have no content in the stream, so all of them become a plain nil node.
            value->type = kNil;
            return value;
        case kReference: {
            // Small indices are packed above the type byte, so 0x2FF is reference 2; zero there
            // means the index follows as its own word. Numbering starts at 1.
            int32_t index = flags >> 8;
            if (index == 0 && !integer(index))
                return bad("cut short");
            if (index < 1 || size_t(index) > references_.size())
                return bad("a reference to no object");
            return references_[size_t(index) - 1];
        }
        case kPersist:
        case kPackage:
        case kNamespace: {
            int32_t zero = 0, count = 0;
            if (!integer(zero) || !integer(count) || count < 0)
                return bad("cut short");
            // The strings naming the object are read only to move past them. The node still takes
            // its place in the reference table, or later indices would be off by one.
            for (int32_t i = 0; i < count; ++i)
                if (!item(depth + 1))
                    return nullptr;
            references_.push_back(value);
            return value;
        }
        case kSymbol: {
            ValuePtr name = item(depth + 1);
            if (!name)
                return nullptr;
            value->text = name->text;
            // Symbols are registered in the order they are met, which is how the writer numbered
            // them, so later uses can be short references.
            references_.push_back(value);
            return value;
        }
        case kEnvironment: {
            int32_t locked = 0;
            if (!integer(locked))
                return bad("cut short");
            // Registered before its parts are read, because those may refer back to this
            // environment. The parts themselves are not kept.
            references_.push_back(value);
            for (int i = 0; i < 4; ++i) // enclosure, frame, hash table, attributes
                if (!item(depth + 1))
                    return nullptr;
            return value;
        }
        case kPairList:
        case kLanguage:
        case kClosure:
        case kPromise:
        case kDots:
        case kAttrPairList:
        case kAttrLanguage:
            return pairList(value, flags, depth);
        case kExternalPointer:
        case kWeakReference:
            references_.push_back(value);
            // An external pointer carries two further objects, a weak reference none; attributes
            // may follow either.
            if (type == kExternalPointer && (!item(depth + 1) || !item(depth + 1)))
                return nullptr;
            break;
        case kSpecial:
        case kBuiltin: {
            size_t n = 0;
            if (!length(n, 1) || !skip(n))
                return bad("cut short");
            return value;
        }
        case kChar: {
            int32_t n = 0;
            if (!integer(n))
                return bad("cut short");
            if (n == -1) {
                value->na = true;
                return value;
            }
            if (n < 0 || bytes_.size() - at_ < size_t(n))
                return bad("cut short");
            value->text.assign(reinterpret_cast<const char *>(&bytes_[at_]), size_t(n));
            at_ += size_t(n);
            // Text not marked Latin-1 keeps its bytes unchanged.
            if (levels & kLatin1Flag)
                value->text = latin1ToUtf8(value->text);
            return value;
        }
        case kLogical:
        case kInteger: {
            size_t n = 0;
            if (!length(n, 4))
                return bad("cut short");
            // length() has already made sure that 4 * n bytes are left, so the integer() calls
            // below cannot fail and their results are ignored.
            value->numbers.resize(n);
            for (double &v : value->numbers) {
                int32_t i = 0;
                integer(i);
                v = i == kNaInteger ? std::nan("") : double(i);
            }
            break;
        }
        case kReal: {
            size_t n = 0;
            if (!length(n, 8))
                return bad("cut short");
            value->numbers.resize(n);
            for (double &v : value->numbers)
                real(v);
            break;
        }
        case kComplex: {
            size_t n = 0;
            // The content is skipped but the typed node is kept, so an enclosing list still has
            // one item per name.
            if (!length(n, 16) || !skip(16 * n))
                return bad("cut short");
            break;
        }
        case kRaw: {
            size_t n = 0;
            if (!length(n, 1) || !skip(n))
                return bad("cut short");
            break;
        }
        case kString:
        case kList:
        case kExpression: {
            size_t n = 0;
            // Every element begins with a 4-byte flag word, which makes 4 the smallest possible
            // size and bounds the reserve below.
            if (!length(n, 4))
                return bad("cut short");
            value->items.reserve(n);
            for (size_t i = 0; i < n; ++i) {
                ValuePtr element = item(depth + 1);
                if (!element)
                    return nullptr;
                value->items.push_back(std::move(element));
            }
            break;
        }
        case kS4:
            break;
        case kAltRep: {
            // A compact form: its class, its state, its attributes. The
            // sequences R makes of 1:n are the ones data frames hold.
            ValuePtr info = item(depth + 1);
            // The three parts are read in stream order, and each is tried only if the one before
            // succeeded; a failure anywhere leaves attributes null.
            ValuePtr state = info ? item(depth + 1) : nullptr;
            ValuePtr attributes = state ? item(depth + 1) : nullptr;
            if (!attributes)
                return nullptr;
            // The class name is the text of the first entry in the info list; it decides how the
            // state is understood.
            const std::string kind =
                !info->pairs.empty() && info->pairs[0].second ? info->pairs[0].second->text : "";
            if ((kind == "compact_intseq" || kind == "compact_realseq") &&
                state->numbers.size() == 3) {
                // The state holds length, first value and step, so 3, 1, 1 expands to 1, 2, 3. The
                // negated test below also rejects a NaN length.
                const double n = state->numbers[0];
                if (!(n >= 0 && n <= 1e8))
                    return bad("a sequence too long");
                value->type = kind == "compact_intseq" ? kInteger : kReal;
                for (double k = 0; k < n; ++k)
                    value->numbers.push_back(state->numbers[1] + k * state->numbers[2]);
            } else if (kind.rfind("wrap_", 0) == 0 && state->type == kList &&
                       !state->items.empty()) {
                *value = *state->items[0];
            } else {
                return bad("a compact object of an unknown kind");
            }
            // Replaces the attributes that a wrapped vector brought along when it was copied
            // above.
            value->attributes = attributes->pairs;
            return value;
        }
        default:
            return bad("an object of a kind this reader does not know");
        }
        // Here attributes follow the content, unlike in pair lists, where they come first and
        // pairList() reads them.
        if (hasAttributes) {
            ValuePtr attributes = item(depth + 1);
            if (!attributes)
                return nullptr;
            value->attributes = attributes->pairs;
        }
        (void)hasTag;
        return value;
    }

    // A pair list read iteratively: attributes, tag, head, then the rest.
    ValuePtr pairList(ValuePtr list, int32_t flags, int depth) {
        // Each pass reads one cell, with flags describing it. Looping rather than recursing means
        // that a list's length does not count towards the depth limit.
        for (;;) {
            const bool hasAttributes = flags & (1 << 9);
            const bool hasTag = flags & (1 << 10);
            if (hasAttributes) {
                ValuePtr attributes = item(depth + 1);
                if (!attributes)
                    return nullptr;
                // The node stands for the whole list, so the first cell with attributes supplies
                // them and later ones are read but dropped.
                if (list->attributes.empty())
                    list->attributes = attributes->pairs;
            }
            std::string tag;
            if (hasTag) {
                ValuePtr t = item(depth + 1);
                if (!t)
                    return nullptr;
                // A tag used before arrives as a reference, which yields the earlier symbol node
                // and so the same name.
                tag = t->text;
            }
            ValuePtr head = item(depth + 1);
            if (!head)
                return nullptr;
            list->pairs.emplace_back(tag, std::move(head));
            if (!integer(flags))
                return bad("cut short");
            const int type = flags & 0xFF;
            if (type == kNilValue)
                return list;
            if (type != kPairList && type != kLanguage && type != kAttrPairList &&
                type != kAttrLanguage) {
                // The rest is one object of another kind: kept as the last head.
                at_ -= 4;
                ValuePtr rest = item(depth + 1);
                if (!rest)
                    return nullptr;
                list->pairs.emplace_back("", std::move(rest));
                return list;
            }
        }
    }

    const std::vector<uint8_t> &bytes_;
    std::string name_;
    size_t at_ = 0;
    // Nodes in the order they were first met; reference n in the stream is entry n - 1, so each
    // push must match the writer's numbering.
    std::vector<ValuePtr> references_;
    std::string problem_;
};

bool readWhole(const std::string &path, std::vector<uint8_t> &bytes, std::string &error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = path + ": cannot open";
        return false;
    }
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

// Inflates a zlib (windowBits 15) or gzip (31) stream of at most `limit`
// bytes.
bool inflateAll(const uint8_t *data, size_t size, int windowBits, size_t limit,
                std::vector<uint8_t> &out, std::string &what) {
    z_stream z{};
    if (inflateInit2(&z, windowBits) != Z_OK) {
        what = "zlib cannot start";
        return false;
    }
    z.next_in = const_cast<Bytef *>(data);
    z.avail_in = uInt(size);
    out.clear();
    int status = Z_OK;
    uint8_t chunk[1 << 16];
    while (status == Z_OK) {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        status = inflate(&z, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - z.avail_out));
        // Checked after each 64 KiB chunk, so output can exceed the limit by no more than one
        // chunk before inflating stops.
        if (out.size() > limit)
            status = Z_DATA_ERROR;
        // No progress with no input left means that the stream was cut short; it is reported as
        // damaged below.
        if (status == Z_BUF_ERROR && z.avail_in == 0)
            break;
    }
    inflateEnd(&z);
    // Only a stream that reached its own end marker counts as success, and the zlib state has been
    // released by then either way.
    if (status != Z_STREAM_END) {
        what = "damaged compressed data";
        return false;
    }
    return true;
}

// Names and items are matched by position and the first match wins. The result is borrowed from
// the list; null means no such element or not a named list.
const Value *listElement(const Value &list, const char *name) {
    const Value *names = list.attribute("names");
    if (!names || list.type != kList)
        return nullptr;
    for (size_t i = 0; i < names->items.size() && i < list.items.size(); ++i)
        if (names->items[i]->text == name)
            return list.items[i].get();
    return nullptr;
}

} // namespace

bool readRDataFrame(const std::string &rdxPath, const std::string &object,
                    std::vector<RColumn> &columns, std::string &error) {
    columns.clear();
    std::vector<uint8_t> packed, bytes;
    if (!readWhole(rdxPath, packed, error))
        return false;
    std::string what;
    // The index is gzip data, and its unpacked size is capped at 64 MiB.
    if (!inflateAll(packed.data(), packed.size(), 31, size_t(1) << 26, bytes, what)) {
        error = rdxPath + ": " + what;
        return false;
    }
    ValuePtr index;
    if (!Reader(bytes, rdxPath).read(index, error))
        return false;
    const Value *variables = listElement(*index, "variables");
    const Value *where = variables ? listElement(*variables, object.c_str()) : nullptr;
    // An entry is an offset and a size in the data file. The negated comparisons also turn away
    // NaN, and the size must exceed the 4-byte length word.
    if (!where || where->numbers.size() != 2 || !(where->numbers[0] >= 0) ||
        !(where->numbers[1] > 4)) {
        error = rdxPath + ": no data set \"" + object + "\"";
        return false;
    }

    std::string rdbPath = rdxPath;
    // Both files share a base name, so base.rdx leads to base.rdb; a path without that ending just
    // gets .rdb appended.
    if (rdbPath.size() > 4 && rdbPath.compare(rdbPath.size() - 4, 4, ".rdx") == 0)
        rdbPath.replace(rdbPath.size() - 4, 4, ".rdb");
    else
        rdbPath += ".rdb";
    std::vector<uint8_t> database;
    if (!readWhole(rdbPath, database, error))
        return false;
    const auto offset = size_t(where->numbers[0]), size = size_t(where->numbers[1]);
    // Compared by subtraction so that large values cannot overflow. As the size is above 4,
    // passing this test also means that the length word can be read.
    if (offset > database.size() || database.size() - offset < size) {
        error = rdbPath + ": \"" + object + "\" lies past the end of the file";
        return false;
    }
    // Each object: its length as a big-endian word, then its zlib stream.
    const uint8_t *p = &database[offset];
    const size_t expected = size_t(p[0]) << 24 | size_t(p[1]) << 16 | size_t(p[2]) << 8 | p[3];
    // The stated length serves as the limit while inflating and must then match exactly. If
    // inflating worked but the size differs, what is still empty and "wrong length" is reported.
    if (!inflateAll(p + 4, size - 4, 15, expected, bytes, what) || bytes.size() != expected) {
        error = rdbPath + ": \"" + object + "\": " + (what.empty() ? "wrong length" : what);
        return false;
    }
    ValuePtr frame;
    if (!Reader(bytes, rdbPath).read(frame, error))
        return false;
    const Value *names = frame->attribute("names");
    // A frame is a list of columns with one name each; the loop below relies on the equal counts
    // when it indexes names.
    if (frame->type != kList || !names || names->items.size() != frame->items.size()) {
        error = rdbPath + ": \"" + object + "\" is no data frame";
        return false;
    }
    for (size_t i = 0; i < frame->items.size(); ++i) {
        const Value &v = *frame->items[i];
        RColumn column;
        column.name = names->items[i]->text;
        // Missing strings become empty ones, so callers cannot tell the two apart.
        if (v.type == kString) {
            column.isText = true;
            for (const ValuePtr &text : v.items)
                column.texts.push_back(text->na ? std::string() : text->text);
        } else if (const Value *levels = v.attribute("levels");
                   v.type == kInteger && levels && levels->type == kString) {
            column.isText = true; // a factor: codes from 1 into its levels
            // Code 2 with levels a, b, c gives b. A missing code is NaN and fails the comparison,
            // so it gives an empty string, as does a code beyond the levels.
            for (double code : v.numbers)
                column.texts.push_back(code >= 1 && code <= double(levels->items.size())
                                           ? levels->items[size_t(code) - 1]->text
                                           : std::string());
        } else if (v.type == kInteger || v.type == kLogical || v.type == kReal) {
            // Missing integers and logicals arrive here as NaN.
            column.numbers = v.numbers;
        } else {
            continue; // a column of another kind is left out
        }
        columns.push_back(std::move(column));
    }
    return true;
}

} // namespace mapmaker
