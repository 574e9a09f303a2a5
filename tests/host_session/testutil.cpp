/*
 * Gives the tests scratch folders, synthetic Y4M input, a way to run vlmrender as a child process,
 * and readers for the images and files that come out. Folders from makeTempDir are noted in one
 * process-wide list and deleted when the program exits normally; runVlmrender takes its capture
 * folder from there too, but deletes it as soon as the output is in memory. The file readers
 * report bad input by returning false, and lumaAt relies on pixelAt for packed images.
 */
#include "testutil.h"

#include <png.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

namespace {

// Folders the tests made, removed when the test program ends.
struct TempDirs {
    std::vector<fs::path> dirs;
    // The error_code overload reports a folder that cannot be deleted instead of throwing, since
    // an exception leaving a destructor would end the program.
    ~TempDirs() {
        std::error_code ignored;
        for (const auto &d : dirs)
            fs::remove_all(d, ignored);
    }
};

// Built on first use, so it is ready even if a folder is requested during static initialisation.
TempDirs &tempDirs() {
    static TempDirs t;
    return t;
}

} // namespace

std::string makeTempDir(const std::string &name) {
    // The process id keeps test programs running side by side apart. Within one process the name
    // alone decides, so a second call with the same name wipes what the first folder held.
    const fs::path dir =
        fs::temp_directory_path() / ("vlm_host_session_" + std::to_string(getpid()) + "_" + name);
    fs::remove_all(dir);
    fs::create_directories(dir);
    tempDirs().dirs.push_back(dir);
    return dir.string();
}

std::vector<std::string> listDir(const std::string &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // Directory iteration has no defined order; sorting lets tests compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

void writeY4M(const std::string &path, int width, int height, int frames, int evenBase, int oddBase,
              const char *interlace) {
    std::ofstream f(path, std::ios::binary);
    f << "YUV4MPEG2 W" << width << " H" << height << " F25:1 I" << interlace << " A1:1 C420jpeg\n";
    std::vector<char> y(static_cast<size_t>(width) * height);
    // One buffer serves as both chroma planes. Halving rounds down, so give even dimensions.
    std::vector<char> c(static_cast<size_t>(width / 2) * (height / 2), static_cast<char>(128));
    for (int k = 0; k < frames; ++k) {
        // With bases 60 and 100, frame 2 has luma 62 on even rows and 102 on odd ones. memset
        // keeps the low byte, so sums above 255 wrap.
        for (int row = 0; row < height; ++row)
            std::memset(&y[static_cast<size_t>(row) * width], (row & 1 ? oddBase : evenBase) + k,
                        width);
        f << "FRAME\n";
        f.write(y.data(), static_cast<std::streamsize>(y.size()));
        f.write(c.data(), static_cast<std::streamsize>(c.size()));
        f.write(c.data(), static_cast<std::streamsize>(c.size()));
    }
}

// Forks, sends the child's two streams to files, waits, then reads them back. Files rather than
// pipes mean that a long output cannot block the child while the parent waits.
RunResult runVlmrender(const std::vector<std::string> &args, const std::string &kvops,
                       const std::vector<std::pair<std::string, std::string>> &env) {
    RunResult r;
    const std::string outPath = makeTempDir("run") + "/out", errPath = outPath + ".err";
    const pid_t pid = fork();
    if (pid == 0) {
        FILE *o = std::freopen(outPath.c_str(), "w", stdout);
        FILE *e = std::freopen(errPath.c_str(), "w", stderr);
        (void)o;
        (void)e;
        setenv("KVOPS", kvops.c_str(), 1);
        // Applied after KVOPS, so an entry of that name in env wins over kvops.
        for (const auto &[name, value] : env)
            setenv(name.c_str(), value.c_str(), 1);
        std::vector<char *> argv;
        std::string bin = VLMRENDER;
        argv.push_back(bin.data());
        // execv wants mutable strings, and args is const. argv points into this copy, which must
        // not change until the call.
        std::vector<std::string> copy = args;
        for (auto &a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        // Reached when execv fails; 127 is the shell's status for a command not found. _exit skips
        // static destructors, which would otherwise delete the parent's temporary folders from the
        // child.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal is reported the way shells do it: signal 9 becomes 137.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::ifstream fo(outPath), fe(errPath);
    std::stringstream so, se;
    so << fo.rdbuf();
    se << fe.rdbuf();
    r.out = so.str();
    r.err = se.str();
    fs::remove_all(fs::path(outPath).parent_path());
    return r;
}

int lumaAt(const OpImage &image, int x, int y) {
    // Rows of the planar format are taken to be exactly width bytes apart, whereas pixelAt steps
    // by bytesPerRow.
    if (image.format == OPIMAGE_YUV420)
        return image.planes[0][static_cast<size_t>(y) * image.width + x];
    return static_cast<int>(pixelAt(image, x, y) >> 24);
}

uint32_t pixelAt(const OpImage &image, int x, int y) {
    uint32_t v;
    // memcpy reads the word without asking for alignment. The value is in native byte order,
    // matching 0xYYUUVVAA constants.
    std::memcpy(&v, image.planes[0] + static_cast<size_t>(y) * image.bytesPerRow + x * 4, 4);
    return v;
}

bool readY4MInfo(const std::string &path, int *width, int *height, int *frames,
                 std::string *header) {
    std::ifstream f(path, std::ios::binary);
    std::string line;
    if (!std::getline(f, line) || line.rfind("YUV4MPEG2 ", 0) != 0)
        return false;
    *header = line;
    int w = 0, h = 0;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
        if (word[0] == 'W')
            w = std::stoi(word.substr(1));
        if (word[0] == 'H')
            h = std::stoi(word.substr(1));
    }
    if (w <= 0 || h <= 0)
        return false;
    // A full luma plane plus two quarter-size chroma planes: 720 x 576 gives 414720 + 2 x 103680 =
    // 622080 bytes.
    const size_t frameBytes = static_cast<size_t>(w) * h + 2 * static_cast<size_t>(w / 2) * (h / 2);
    int n = 0;
    std::vector<char> buf(frameBytes);
    // Pixels are read as a block of known size, so newline bytes among them do no harm. The file
    // must end right after a frame; a short frame or a stray line gives false, leaving the three
    // counts unset.
    while (std::getline(f, line)) {
        if (line.rfind("FRAME", 0) != 0)
            return false;
        if (!f.read(buf.data(), static_cast<std::streamsize>(frameBytes)))
            return false;
        ++n;
    }
    *width = w;
    *height = h;
    *frames = n;
    return true;
}

bool readPngSize(const std::string &path, int *width, int *height) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    bool ok = png_image_begin_read_from_stdio(&image, f) != 0;
    if (ok) {
        // The format has to be chosen before PNG_IMAGE_SIZE, which computes the buffer from it.
        // Decoding the pixels, not just the header, makes a file with damaged image data fail as
        // well.
        image.format = PNG_FORMAT_RGB;
        std::vector<png_byte> pixels(PNG_IMAGE_SIZE(image));
        ok = png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) != 0;
        *width = static_cast<int>(image.width);
        *height = static_cast<int>(image.height);
    }
    png_image_free(&image);
    std::fclose(f);
    return ok;
}
