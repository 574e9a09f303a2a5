// A clip seen at the output's frame rate: source frames chosen by their
// times, not by their count.
#pragma once

#include "vlmhost/hostclip.h"

#include <memory>

namespace vlmhost {

// Whether the clip needs retiming for an output of num/den frames a second:
// its rate differs or its frames do not keep an even pace.
bool needsRetiming(const Clip &clip, int num, int den);

// The clip at num/den frames a second: output frame n shows the source
// frame nearest in time to n * den / num seconds (from the clip's first
// frame);
// with interlaced output each field its own, the later field (the bottom
// one unless bottomFirst) half a frame later. Its frames last as long as
// the clip does.
std::unique_ptr<Clip> retimeClip(std::unique_ptr<Clip> clip, int num, int den, bool interlaced,
                                 bool bottomFirst);

} // namespace vlmhost
