// The host's 16-bit character strings.
#include "vlmhost/hostchar.h"
#include "vlmhost/utf8.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Malformed input becomes U+FFFD, one for each byte that starts no
// well-formed sequence.
void appendUtf8Lossy(std::u16string &out, const std::string &in) {
    size_t at = 0;
    while (at < in.size()) {
        char32_t cp;
        // On failure nextCodePoint leaves `at` where it was, so the step of one byte is what keeps
        // the loop moving. The bytes C0 AF thus become two U+FFFD.
        if (!vlmhost::nextCodePoint(in, &at, &cp, nullptr)) {
            cp = 0xFFFD;
            ++at;
        }
        // Code points above U+FFFF need a surrogate pair. U+1F600 less 0x10000 is 0xF600: the
        // upper bits 0x3D give D83D, the lower ten bits 0x200 give DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

// The step through unsigned char keeps bytes from 0x80 up from being sign-extended into values
// such as 0xFFE9.
void appendAscii(std::u16string &out, const char *s) {
    for (; *s; ++s)
        out.push_back(static_cast<char16_t>(static_cast<unsigned char>(*s)));
}

// Width counts UTF-16 units. A body of 3 units at width 5 gets 2 spaces; a longer body is never
// cut, and a width of -1 (none given) adds nothing.
void pad(std::u16string &out, const std::u16string &body, int width, bool left) {
    const int fill = width - static_cast<int>(body.size());
    if (!left)
        out.append(fill > 0 ? static_cast<size_t>(fill) : 0, u' ');
    out += body;
    if (left)
        out.append(fill > 0 ? static_cast<size_t>(fill) : 0, u' ');
}

// Formats into a string; va_list is consumed.
bool format16(std::u16string &out, const char16_t *fmt, va_list args) {
    // Numbers go through snprintf with a directive rebuilt in narrow characters, while `%s` and
    // `%c` are laid out here because snprintf knows no char16_t strings. Arguments must be taken
    // in the order width, precision, value.
    for (const char16_t *p = fmt; *p;) {
        if (*p != u'%') {
            out.push_back(*p++);
            continue;
        }
        const char16_t *start = p++;
        std::string directive = "%";
        bool left = false;
        while (*p == u'-' || *p == u'+' || *p == u' ' || *p == u'#' || *p == u'0') {
            if (*p == u'-')
                left = true;
            directive.push_back(static_cast<char>(*p++));
        }
        int width = -1, precision = -1;
        if (*p == u'*') {
            width = va_arg(args, int);
            if (width < 0) {
                // As in C, a negative `*` width means left-aligned: -5 becomes the flag '-' and
                // width 5. INT_MIN has no positive counterpart, hence INT_MAX.
                left = true;
                directive.push_back('-');
                width = width == INT_MIN ? INT_MAX : -width;
            }
            ++p;
        } else {
            while (*p >= u'0' && *p <= u'9') {
                width = (width < 0 ? 0 : width) * 10 + (*p++ - u'0');
                // Limiting after each digit keeps the next multiplication by ten within an int,
                // however long the digit string is.
                if (width > 100000)
                    width = 100000;
            }
        }
        if (*p == u'.') {
            ++p;
            precision = 0;
            if (*p == u'*') {
                // A negative precision is left as it is: the tests for >= 0 further down then
                // treat it as not given, which is C's rule.
                precision = va_arg(args, int);
                ++p;
            } else {
                while (*p >= u'0' && *p <= u'9') {
                    precision = precision * 10 + (*p++ - u'0');
                    if (precision > 100000)
                        precision = 100000;
                }
            }
        }
        // A `*` has become digits by now, so "%*d" with 5 is rebuilt as "%5d" and snprintf needs
        // just the value.
        if (width >= 0)
            directive += std::to_string(width);
        if (precision >= 0)
            directive += "." + std::to_string(precision);
        std::string length;
        while (*p == u'h' || *p == u'l' || *p == u'z' || *p == u'j' || *p == u't' || *p == u'L')
            length.push_back(static_cast<char>(*p++));
        const char16_t conv = *p;
        if (!conv) {
            // The text ended inside a directive, so the piece is copied as it stands: "50%" stays
            // "50%".
            out.append(start, p);
            break;
        }
        ++p;
        char buffer[512];
        // Takes the value already read from the argument list, because it may have to be formatted
        // twice. snprintf returns the full length, so "%600d" yields 600, does not fit the 512
        // bytes and is repeated in a string of 601.
        auto emitNumber = [&](auto value) {
            const std::string s = directive + length + static_cast<char>(conv);
            const int n = std::snprintf(buffer, sizeof buffer, s.c_str(), value);
            if (n < 0)
                return;
            if (static_cast<size_t>(n) < sizeof buffer) {
                appendAscii(out, buffer);
            } else {
                std::string big(static_cast<size_t>(n) + 1, '\0');
                std::snprintf(big.data(), big.size(), s.c_str(), value);
                appendAscii(out, big.c_str());
            }
        };
        switch (conv) {
        case u'%':
            out.push_back(u'%');
            break;
        case u'd':
        case u'i':
            // The type given to va_arg must match what the caller passed. `h` and `hh` need no
            // case of their own, since short and char arguments are promoted to int; snprintf
            // narrows them again by the length kept in the directive.
            if (length == "ll" || length == "j")
                emitNumber(va_arg(args, long long));
            else if (length == "l" || length == "z" || length == "t")
                emitNumber(va_arg(args, long));
            else
                emitNumber(va_arg(args, int));
            break;
        case u'u':
        case u'o':
        case u'x':
        case u'X':
            if (length == "ll" || length == "j")
                emitNumber(va_arg(args, unsigned long long));
            else if (length == "l" || length == "z" || length == "t")
                emitNumber(va_arg(args, unsigned long));
            else
                emitNumber(va_arg(args, unsigned int));
            break;
        case u'e':
        case u'E':
        case u'f':
        case u'F':
        case u'g':
        case u'G':
        case u'a':
        case u'A':
            if (length == "L")
                emitNumber(va_arg(args, long double));
            else {
                // A float argument arrives as double, and `l` changes nothing for these
                // conversions, so the directive goes out without a length.
                length.clear();
                emitNumber(va_arg(args, double));
            }
            break;
        case u'p':
            length.clear();
            emitNumber(va_arg(args, void *));
            break;
        case u'c': {
            const std::u16string body(1, static_cast<char16_t>(va_arg(args, int)));
            pad(out, body, width, left);
            break;
        }
        case u's': {
            std::u16string body;
            // `%hs` takes narrow UTF-8 text; `%s`, with or without `l`, takes char16_t text,
            // unlike C's printf.
            if (length == "h") {
                const char *s = va_arg(args, const char *);
                appendUtf8Lossy(body, s ? s : "(null)");
            } else {
                const char16_t *s = va_arg(args, const char16_t *);
                body = s ? s : u"(null)";
            }
            // Precision counts UTF-16 units after conversion, not bytes of the source. The source
            // is read to its terminator before the cut, so it must have one even when a precision
            // is given.
            if (precision >= 0 && body.size() > static_cast<size_t>(precision))
                body.resize(static_cast<size_t>(precision));
            pad(out, body, width, left);
            break;
        }
        default:
            // `%n` ends up here too: it is copied as text and takes no pointer from the arguments.
            out.append(start, p); // not a conversion: copied as it stands
            break;
        }
    }
    return true;
}

} // namespace

namespace vlmhost {

std::u16string utf16FromUtf8(const std::string &text) {
    std::u16string out;
    appendUtf8Lossy(out, text);
    return out;
}

std::string utf8FromUtf16(const char16_t *text) {
    std::string out;
    if (!text)
        return out;
    for (const char16_t *p = text; *p; ++p) {
        char32_t cp = *p;
        // Looking at p[1] stays within the text, as it is at worst the terminating 0, which is no
        // low surrogate. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        if (cp >= 0xD800 && cp <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        appendUtf8(&out, cp); // a lone surrogate becomes U+FFFD
    }
    return out;
}

} // namespace vlmhost

extern "C" {

// Counts UTF-16 units without the terminator, so a surrogate pair counts as 2; null counts as
// empty.
VLMHOST_API int xcslen(const char16_t *text) {
    if (!text)
        return 0;
    int n = 0;
    while (text[n])
        ++n;
    return n;
}

// Copies the terminator as well. The caller provides the room; with a null on either side nothing
// is written.
VLMHOST_API char16_t *xcscpy(char16_t *destination, const char16_t *source) {
    if (!destination || !source)
        return destination;
    char16_t *d = destination;
    while ((*d++ = *source++) != 0) {
    }
    return destination;
}

VLMHOST_API char16_t *xcscat(char16_t *destination, const char16_t *source) {
    if (!destination || !source)
        return destination;
    xcscpy(destination + xcslen(destination), source);
    return destination;
}

// Null sorts before every string, even the empty one, and two nulls are equal. The units are
// compared as 16-bit numbers, so the difference fits an int.
VLMHOST_API int xcscmp(const char16_t *a, const char16_t *b) {
    if (!a || !b)
        return a ? 1 : (b ? -1 : 0);
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return static_cast<int>(*a) - static_cast<int>(*b);
}

// Follows snprintf: the result is the full length, even when the text was cut. With size 8 and 10
// units of output, 7 units and the terminator are written and 10 is returned. A null destination
// with size 0 just measures.
VLMHOST_API int vsxnprintf(char16_t *destination, size_t size, const char16_t *format,
                           va_list args) {
    if (!format || (!destination && size))
        return -1;
    try {
        std::u16string out;
        format16(out, format, args);
        if (size) {
            const size_t n = std::min(out.size(), size - 1);
            std::memcpy(destination, out.data(), n * sizeof(char16_t));
            destination[n] = 0;
        }
        return static_cast<int>(out.size());
    } catch (...) {
        // Exceptions such as a failed allocation must not leave a function with C linkage; the
        // caller gets -1 and an empty string.
        if (size)
            destination[0] = 0;
        return -1;
    }
}

VLMHOST_API int sxnprintf(char16_t *destination, size_t size, const char16_t *format, ...) {
    va_list args;
    va_start(args, format);
    const int n = vsxnprintf(destination, size, format, args);
    va_end(args);
    return n;
}

VLMHOST_API int sxprintf(char16_t *destination, const char16_t *format, ...) {
    if (!destination)
        return -1;
    va_list args;
    va_start(args, format);
    // The largest unit count whose byte size still fits size_t, in effect no limit: the
    // destination must have room for the whole result and its terminator.
    const int n = vsxnprintf(destination, SIZE_MAX / sizeof(char16_t), format, args);
    va_end(args);
    return n;
}
}
