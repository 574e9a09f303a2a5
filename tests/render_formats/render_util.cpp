/*
 * Runs ffmpeg, ffprobe and vlmrender through the system shell and turns the files they leave into
 * strings, numbers and luma planes for the tests to compare. Everything goes into one folder per
 * process, made on first use and removed when the program's statics are destroyed. General
 * commands get numbered output files, while the two ffprobe readers reuse fixed names and read
 * them back before returning. The counter and those names are shared without locking, so calls
 * must come one after another.
 */
#include "render_util.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::string fileText(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct RemoveOnExit {
    std::string dir;
    // The error_code overload keeps a failed removal from throwing out of a destructor, which
    // would end the program.
    ~RemoveOnExit() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

} // namespace

const std::string &workDir() {
    // The lambda runs once, on the first call; the process id keeps test programs running side by
    // side in separate folders.
    static RemoveOnExit dir{[] {
        const fs::path d = fs::temp_directory_path() / ("vlm_formats_" + std::to_string(getpid()));
        fs::create_directories(d);
        return d.string();
    }()};
    return dir.dir;
}

Ran shell(const std::string &command) {
    static int counter = 0;
    const std::string base = workDir() + "/cmd" + std::to_string(++counter);
    // The redirections are appended as text, so in a compound command they apply to its last part
    // only.
    const int status = std::system((command + " >" + base + ".out 2>" + base + ".err").c_str());
    Ran r;
    // A shell that did not exit normally gives -1, which no real exit status can equal.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = fileText(base + ".out");
    r.err = fileText(base + ".err");
    return r;
}

Ran vlmrender(const std::string &args, const std::string &env) {
    return shell("env KVOPS=" TEST_KVOPS " " + env + " " VLMRENDER " " + args);
}

// A non-empty `out` replaces both the codec and the passthrough option that keeps the times set by
// `filters`. Luma is 8 bits, so indexes hold up to frame 119 (16 + 238 = 254).
std::string indexClip(const std::string &name, const std::string &rate, int frames, int width,
                      int height, const std::string &filters, const std::string &out) {
    const std::string path = workDir() + "/" + name;
    const std::string size = std::to_string(width) + "x" + std::to_string(height);
    const Ran r =
        shell("ffmpeg -v error -y -f lavfi -i \"color=black:s=" + size + ":r=" + rate +
              ",format=yuv420p,geq=lum='16+2*N':cb=128:cr=128" +
              (filters.empty() ? "" : "," + filters) + "\" -frames:v " + std::to_string(frames) +
              " " + (out.empty() ? "-c:v ffv1 -fps_mode passthrough" : out) + " " + path);
    // On failure the message takes the place of the path.
    return r.status == 0 ? path : "ffmpeg failed: " + r.err;
}

bool readY4m(const std::string &path, Y4m *out) {
    const std::string data = fileText(path);
    const size_t eol = data.find('\n');
    if (data.compare(0, 9, "YUV4MPEG2") != 0 || eol == std::string::npos)
        return false;
    out->header = data.substr(0, eol);
    std::istringstream tokens(out->header);
    std::string t;
    while (tokens >> t) {
        if (t[0] == 'W')
            out->width = std::atoi(t.c_str() + 1);
        if (t[0] == 'H')
            out->height = std::atoi(t.c_str() + 1);
    }
    const size_t w = out->width, h = out->height;
    // Chroma sides round up: 5x3 takes 15 + 2 * 3 * 2 = 27 bytes.
    const size_t frameBytes = w * h + 2 * ((w + 1) / 2) * ((h + 1) / 2);
    size_t pos = eol + 1;
    out->luma.clear();
    while (pos < data.size()) {
        const size_t nl = data.find('\n', pos);
        if (nl == std::string::npos || data.compare(pos, 5, "FRAME") != 0 ||
            nl + 1 + frameBytes > data.size())
            return false;
        out->luma.emplace_back(data.begin() + nl + 1, data.begin() + nl + 1 + w * h);
        pos = nl + 1 + frameBytes;
    }
    // A header with valid sizes and no frames still counts as readable.
    return w > 0 && h > 0;
}

// Undoes the clip's luma formula: 36 gives 10, and so does 35, but 37 rounds up to 11.
int indexAt(const Y4m &v, size_t frame, int x, int y) {
    return static_cast<int>(std::lround((v.at(frame, x, y) - 16) / 2.0));
}

std::map<std::string, std::string> probe(const std::string &path) {
    const std::string base = workDir() + "/probe.txt";
    std::system(("ffprobe -v error -select_streams v:0 -show_entries "
                 "stream=width,height,r_frame_rate,field_order,display_aspect_ratio,"
                 "sample_aspect_ratio:format=duration -of default=nw=1 " +
                 path + " >" + base)
                    .c_str());
    std::map<std::string, std::string> entries;
    std::istringstream lines(fileText(base));
    std::string line;
    while (std::getline(lines, line))
        if (const size_t eq = line.find('='); eq != std::string::npos)
            entries[line.substr(0, eq)] = line.substr(eq + 1);
    return entries;
}

std::vector<double> packetTimes(const std::string &path) {
    const std::string base = workDir() + "/times.txt";
    std::system(("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 " +
                 path + " >" + base)
                    .c_str());
    std::vector<double> times;
    std::istringstream lines(fileText(base));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            times.push_back(std::atof(line.c_str()));
    // Packets come in decoding order, which differs from display order when there are B-frames.
    std::sort(times.begin(), times.end());
    return times;
}
