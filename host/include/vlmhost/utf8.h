/* Strict UTF-8: the one decoder for every text that comes in (command
   lines, settings files, frei0r parameters, GUI scripts) and the one
   encoder for text that goes out.

   Well-formed means RFC 3629: the shortest form of every code point (no
   overlong forms such as C0 AF for '/'), no surrogates U+D800 ... U+DFFF
   (neither alone nor a pair encoded one half at a time), nothing above
   U+10FFFF, no sequence cut short or continued by a stray byte. */
#ifndef VLMHOST_UTF8_H
#define VLMHOST_UTF8_H

#include "types.h"

#ifdef __cplusplus
#include <cstddef>
#include <string>
#include <string_view>

namespace vlmhost {

/* Where a text stops being well-formed and why ("an overlong form"). */
struct Utf8Fault {
    size_t offset = 0;    /* byte (UTF-8) or code unit (UTF-16) */
    const char *why = ""; /* a phrase for messages */
};

/* The code point at text[*at], *at moved past it. False with *fault (when
   given) at a malformed sequence; *at is then left where it was. */
VLMHOST_API bool nextCodePoint(std::string_view text, size_t *at, char32_t *codePoint,
                               Utf8Fault *fault);
/* Whether the whole text is well-formed; *fault names the first fault. */
VLMHOST_API bool isUtf8(std::string_view text, Utf8Fault *fault = nullptr);
/* "not valid UTF-8 at byte 4 (an overlong form)" */
VLMHOST_API std::string utf8FaultText(const Utf8Fault &fault);

/* Well-formed UTF-8 to UTF-16; false with *fault, *out untouched. */
VLMHOST_API bool utf16FromUtf8Strict(std::string_view text, std::u16string *out, Utf8Fault *fault);
/* UTF-16 (a pair for each code point above U+FFFF) to UTF-8; false with
 *fault at a surrogate without its partner, *out untouched. */
VLMHOST_API bool utf8FromUtf16Strict(std::u16string_view text, std::string *out, Utf8Fault *fault);
/* Appends the UTF-8 form of a code point; surrogates and values above
   U+10FFFF become U+FFFD. */
VLMHOST_API void appendUtf8(std::string *out, char32_t codePoint);

} // namespace vlmhost
#endif

#endif
