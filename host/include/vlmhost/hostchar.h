/* 16-bit character strings (UTF-16 code units, zero-terminated). */
#ifndef VLMHOST_HOSTCHAR_H
#define VLMHOST_HOSTCHAR_H

#include "types.h"

#include <stdarg.h>
#include <stddef.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Characters before the terminating zero; 0 for null. */
VLMHOST_API int xcslen(const char16_t *text);
/* Copy / append including the terminator; the destination is returned.
   Null arguments do nothing. */
VLMHOST_API char16_t *xcscpy(char16_t *destination, const char16_t *source);
VLMHOST_API char16_t *xcscat(char16_t *destination, const char16_t *source);
/* <0, 0, >0 like strcmp, by code unit; null sorts first. */
VLMHOST_API int xcscmp(const char16_t *a, const char16_t *b);

/* printf over 16-bit text: the format is 16-bit text, the result 16-bit
   text with its terminator. Conversions as in C (flags - + space # 0,
   width and precision, also *, lengths hh h l ll z j t L) for d i u o x X
   c e E f F g G a A p %; %s takes a 16-bit string (char16_t *), %hs an
   8-bit UTF-8 string (char *), %c a 16-bit character. An unknown
   conversion is copied as it stands. Result: code units written without
   the terminator, -1 for a null destination or format.
   sxprintf has no limit, like sprintf; sxnprintf writes at most size units
   including the terminator and returns the length it wanted. */
VLMHOST_API int sxprintf(char16_t *destination, const char16_t *format, ...);
VLMHOST_API int sxnprintf(char16_t *destination, size_t size, const char16_t *format, ...);
VLMHOST_API int vsxnprintf(char16_t *destination, size_t size, const char16_t *format,
                           va_list args);

#ifdef __cplusplus
}

#include <string>

namespace vlmhost {
/* UTF-8 <-> UTF-16; malformed input becomes U+FFFD. */
VLMHOST_API std::u16string utf16FromUtf8(const std::string &text);
VLMHOST_API std::string utf8FromUtf16(const char16_t *text);
} // namespace vlmhost
#endif

#endif
