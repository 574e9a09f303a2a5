// vlmrender probe: what the host sees of an input.
#ifndef VLMRENDER_PROBE_H
#define VLMRENDER_PROBE_H

#include <string>

namespace vlmrender {

// The clip's size, frame rate, field order and length as lines of text;
// false with *error naming the input and the problem.
bool probeInput(const std::string &input, std::string *text, std::string *error);

} // namespace vlmrender

#endif
