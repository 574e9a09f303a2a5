// The output format of a render: a named or custom format as --format
// gives it, or auto: the first input's size, rate, scan and aspect.
#ifndef VLMRENDER_FORMATCHOICE_H
#define VLMRENDER_FORMATCHOICE_H

#include "vlmhost/session.h"

#include <string>
#include <vector>

namespace vlmrender {

// The format `text` names ("auto", a name, WxH@RATE...). Auto takes a video
// file's size (sides rounded down to even), rate, scan, field order and
// display aspect, a still's size at 25 frames a second with square pixels,
// and the default format for a pattern. *note (when not empty) says what
// auto had to change. False with *error.
bool chooseFormat(const std::string &text, const std::vector<std::string> &inputs,
                  vlmhost::OwnedFormat *format, std::string *note, std::string *error);

// What 'vlmrender formats' prints.
std::string formatsText();

} // namespace vlmrender

#endif
