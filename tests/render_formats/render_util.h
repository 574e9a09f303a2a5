// Helpers of the render tests: commands, clips made with ffmpeg, Y4M
// frames and what ffprobe reads of a file.
#ifndef FORMATS_RENDER_UTIL_H
#define FORMATS_RENDER_UTIL_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Ran {
    int status = -1;
    std::string out, err;
};
// Runs a shell command, stdout and stderr to files; its exit status and stderr.
Ran shell(const std::string &command);

// A folder of the test program, removed when it ends.
const std::string &workDir();

// vlmrender with the arguments (a shell text), KVOPS at the test operators.
Ran vlmrender(const std::string &args, const std::string &env = "");

// A clip of `frames` frames made by ffmpeg: frame N has the luma 16 + 2N all
// over (an index to read back), `filters` after it (setpts ...), lossless.
std::string indexClip(const std::string &name, const std::string &rate, int frames, int width,
                      int height, const std::string &filters = "", const std::string &out = "");

struct Y4m {
    int width = 0, height = 0;
    std::string header;
    std::vector<std::vector<uint8_t>> luma; // one plane a frame
    int at(size_t frame, int x, int y) const { return luma[frame][size_t(y) * width + x]; }
};
// False when it is no readable 4:2:0 Y4M file.
bool readY4m(const std::string &path, Y4m *out);

// The source frame an index clip shows at (x, y) of a frame.
int indexAt(const Y4m &v, size_t frame, int x, int y);

// ffprobe's stream and format entries (width, height, r_frame_rate,
// field_order, display_aspect_ratio, duration ...) and the packets' times.
std::map<std::string, std::string> probe(const std::string &path);
std::vector<double> packetTimes(const std::string &path);

#endif
