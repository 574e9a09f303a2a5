// Joining video files (.mp4, .mov, .mkv) without coding them again: the
// parts' packets copied one after the other through libavformat.
#ifndef VLMRENDER_REMUX_H
#define VLMRENDER_REMUX_H

#include <string>
#include <vector>

namespace vlmrender {

// Joins `parts` into `output` in the order given. Every part must hold the
// same streams with the same parameters (codec, size, rate, pixel format,
// field order, pixel shape, codec setup; for sound codec, rate, channels)
// as the first; *error names the part and what differs otherwise. The
// output is written under a temporary name and renamed at the end (in
// place for a FIFO). *frames: the video frames joined.
bool joinVideoFiles(const std::vector<std::string> &parts, const std::string &output, long *frames,
                    std::string *error);

} // namespace vlmrender

#endif
