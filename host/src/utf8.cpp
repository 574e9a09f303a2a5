// Strict UTF-8 in and out.
#include "vlmhost/utf8.h"

#include <cstdint>

namespace vlmhost {

// Decodes, checks and converts UTF-8 and UTF-16, refusing malformed input instead of repairing it.
// The decoder reads one code point at *at and advances *at only on success, so the validator and
// the converter to UTF-16 just loop on it until the offset reaches the end. Both converters build
// a local string and move it out last, so a failed call leaves the caller's string untouched.
bool nextCodePoint(std::string_view text, size_t *at, char32_t *codePoint, Utf8Fault *fault) {
    const size_t i = *at;
    auto fail = [&](const char *why) {
        if (fault)
            *fault = Utf8Fault{i, why};
        return false;
    };
    // Reaching the end counts as a fault here, so callers test the offset first; that is why empty
    // text passes as valid.
    if (i >= text.size())
        return fail("the text ends");
    const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char c = byte(0);
    if (c < 0x80) {
        *codePoint = c;
        *at = i + 1;
        return true;
    }
    size_t extra;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        extra = 1;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        extra = 2;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        extra = 3;
        cp = c & 0x07;
    } else if (c >= 0x80 && c <= 0xBF) {
        return fail("a continuation byte without a lead byte");
    } else if (c == 0xC0 || c == 0xC1) {
        return fail("an overlong form");
    } else {
        return fail("a byte that UTF-8 never uses");
    }
    for (size_t k = 1; k <= extra; ++k) {
        if (i + k >= text.size())
            return fail("a sequence cut short");
        const unsigned char d = byte(k);
        if ((d & 0xC0) != 0x80)
            return fail("a sequence cut short");
        // Each continuation byte adds six low bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = cp << 6 | (d & 0x3F);
    }
    // Smallest code point that needs each count of extra bytes; E0 80 80 decodes to 0, below
    // 0x800, and is refused.
    static const char32_t kLeast[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kLeast[extra])
        return fail("an overlong form");
    if (cp >= 0xD800 && cp <= 0xDFFF)
        return fail("an encoded surrogate");
    // Still needed after the lead byte check, since F4 90 80 80 decodes to 0x110000.
    if (cp > 0x10FFFF)
        return fail("a code point above U+10FFFF");
    *codePoint = cp;
    *at = i + 1 + extra;
    return true;
}

bool isUtf8(std::string_view text, Utf8Fault *fault) {
    size_t at = 0;
    char32_t cp;
    while (at < text.size())
        if (!nextCodePoint(text, &at, &cp, fault))
            return false;
    return true;
}

std::string utf8FaultText(const Utf8Fault &fault) {
    return "not valid UTF-8 at byte " + std::to_string(fault.offset) + " (" + fault.why + ")";
}

bool utf16FromUtf8Strict(std::string_view text, std::u16string *out, Utf8Fault *fault) {
    std::u16string s;
    // Enough for any input: one to three bytes give one unit, four bytes give two.
    s.reserve(text.size());
    size_t at = 0;
    char32_t cp;
    while (at < text.size()) {
        if (!nextCodePoint(text, &at, &cp, fault))
            return false;
        if (cp >= 0x10000) {
            // U+1F600 leaves 0xF600, whose top bits 0x3D and low bits 0x200 give D83D DE00.
            cp -= 0x10000;
            s.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            s.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            s.push_back(static_cast<char16_t>(cp));
        }
    }
    *out = std::move(s);
    return true;
}

void appendUtf8(std::string *out, char32_t cp) {
    // Replaces what UTF-8 cannot carry, so appending has no failure path; the strict converter
    // below rejects lone surrogates before calling.
    if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
        cp = 0xFFFD;
    if (cp < 0x80) {
        out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
        out->push_back(static_cast<char>(0xC0 | (cp >> 6)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else if (cp < 0x10000) {
        out->push_back(static_cast<char>(0xE0 | (cp >> 12)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    } else {
        out->push_back(static_cast<char>(0xF0 | (cp >> 18)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
        out->push_back(static_cast<char>(0x80 | (cp & 0x3F)));
    }
}

bool utf8FromUtf16Strict(std::u16string_view text, std::string *out, Utf8Fault *fault) {
    std::string s;
    // Only a lower bound, as one unit can take three bytes.
    s.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            // Skips the low half, which the loop would otherwise report as unpaired.
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            // The offset here counts 16-bit units, not bytes.
            if (fault)
                *fault = Utf8Fault{i, cp <= 0xDBFF ? "a high surrogate without its low half"
                                                   : "a low surrogate without its high half"};
            return false;
        }
        appendUtf8(&s, cp);
    }
    *out = std::move(s);
    return true;
}

} // namespace vlmhost
