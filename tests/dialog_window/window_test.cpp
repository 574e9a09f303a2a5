// vlmrender dialog in a desktop window: a virtual X server of the test's own
// (Xvfb on a free display, -displayfd), the mouse and keyboard from
// xdotool, the window's pixels read back with xwd; what it shows and saves
// is compared with the same dialog driven by a script.
#include <gtest/gtest.h>

#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

const std::string kVlmrender = std::string(VLM_BINARY_DIR) + "/bin/vlmrender";
// xdotool search matches this against window titles. It goes between single quotes on the command
// line, so it must not contain one.
const char *const kTitle = "VLMTiles1 - vlmrender dialog";

// status stays -1 when the shell did not exit normally. The two streams are kept apart so that
// element listings can be parsed from out while err explains a failed assertion.
struct Result {
    int status = -1;
    std::string out, err;
};

// A file that cannot be opened reads as an empty string, which readXwd then turns down by its size
// check.
std::string slurp(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// A shell command with its output kept; `env` goes in front of it.
Result shell(const std::string &command, const std::string &dir) {
    // The names are fixed, so two commands running at the same time need different folders, and a
    // later command in the same folder overwrites these files.
    const std::string out = dir + "/cmd.out", err = dir + "/cmd.err";
    // The parentheses make the redirections cover the whole command, including any variable
    // assignment in front of it.
    const std::string full = "(" + command + ") >" + out + " 2>" + err;
    Result r;
    const int status = std::system(full.c_str());
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// Rows are packed without padding, three bytes a pixel. Both readers fill this layout, which lets
// differing() walk two pictures with one index.
struct Rgb {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    const uint8_t *at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

// The size fields are set before the pixels are decoded, so the picture may only be used when this
// returns true.
bool readPng(const std::string &path, Rgb &out) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str()))
        return false;
    // The format has to be chosen before PNG_IMAGE_SIZE, which works out the buffer size from it.
    image.format = PNG_FORMAT_RGB;
    out.width = int(image.width);
    out.height = int(image.height);
    out.rgb.resize(PNG_IMAGE_SIZE(image));
    const bool ok = png_image_finish_read(&image, nullptr, out.rgb.data(), 0, nullptr) != 0;
    png_image_free(&image);
    return ok;
}

// An X window dump (xwd) of 24 or 32 bits a pixel.
bool readXwd(const std::string &path, Rgb &out) {
    const std::string data = slurp(path);
    // The fixed part of an xwd header is 25 words of 4 bytes. The check keeps the field reads
    // below in range and also rejects a missing or empty capture.
    if (data.size() < 100)
        return false;
    // Header words are read most significant byte first, whatever the byte order of the pixels:
    // field(4) is bytes 16 to 19.
    auto field = [&data](int i) {
        const auto *p = reinterpret_cast<const unsigned char *>(data.data()) + 4 * i;
        return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
    };
    const uint32_t header = field(0), format = field(2), width = field(4), height = field(5),
                   order = field(7), bpp = field(11), stride = field(12), ncolors = field(19);
    // Format 2 is ZPixmap, with each pixel's bits together. Only four bytes a pixel are accepted.
    // The 8192 limits bound the buffer allocated below at 8192 * 8192 * 3 bytes.
    if (format != 2 || bpp != 32 || width == 0 || height == 0 || width > 8192 || height > 8192)
        return false;
    // The pixels come after the header, whose stated size includes the window name, and after the
    // colour table of 12 bytes an entry.
    const size_t start = size_t(header) + size_t(ncolors) * 12;
    if (data.size() < start + size_t(stride) * height)
        return false;
    out.width = int(width);
    out.height = int(height);
    out.rgb.resize(size_t(width) * height * 3);
    for (uint32_t y = 0; y < height; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // Rows are stride bytes apart, which may be more than 4 * width when they are padded.
            const auto *p =
                reinterpret_cast<const unsigned char *>(data.data()) + start + y * stride + 4 * x;
            // Order 0 is least significant byte first: the bytes 10 20 30 00 (hex) give v =
            // 0x00302010, so red is 0x30, green 0x20 and blue 0x10. The top byte is dropped.
            const uint32_t v = order == 0 ? uint32_t(p[0]) | uint32_t(p[1]) << 8 |
                                                uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24
                                          : uint32_t(p[3]) | uint32_t(p[2]) << 8 |
                                                uint32_t(p[1]) << 16 | uint32_t(p[0]) << 24;
            uint8_t *d = &out.rgb[(size_t(y) * width + x) * 3];
            d[0] = uint8_t(v >> 16);
            d[1] = uint8_t(v >> 8);
            d[2] = uint8_t(v);
        }
    return true;
}

// Pixels that differ by more than 2 in a channel.
long differing(const Rgb &a, const Rgb &b) {
    // -1 rather than a count, so that pictures of different sizes, or a capture that never
    // succeeded, fail a comparison with 0.
    if (a.width != b.width || a.height != b.height)
        return -1;
    long n = 0;
    // A pixel counts once however many channels differ: 100 against 102 is equal, 100 against 103
    // is not.
    for (size_t i = 0; i < a.rgb.size(); i += 3)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a.rgb[i + c]) - int(b.rgb[i + c])) > 2) {
                ++n;
                break;
            }
    return n;
}

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int cx() const { return x + w / 2; }
    int cy() const { return y + h / 2; }
};

// The rectangles of --list-elements, by id.
std::map<unsigned long, Rect> elements(const std::string &listing) {
    std::map<unsigned long, Rect> out;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        unsigned long id = 0;
        char kind[32], range[32], state[16];
        int value = 0;
        Rect r;
        // The hexadecimal id is matched but not stored, so a full line gives 9 conversions. Lines
        // of another shape are skipped. The widths 31 and 15 leave room for the terminating null
        // in the buffers above.
        if (std::sscanf(line.c_str(), "%lu (0x%*x) %31s %d %31s %15s %d,%d %dx%d", &id, kind,
                        &value, range, state, &r.x, &r.y, &r.w, &r.h) == 9)
            out[id] = r;
    }
    return out;
}

// The tests share one X server, and each has a folder of its own. scripted() produces the expected
// pictures, settings and element positions; openWindow() runs the real window on a thread; xdo()
// sends it input; windowShowing() waits for the pixels to catch up; finish() returns the result
// once the window has closed.
class DialogWindowTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        server_ = fork();
        ASSERT_GE(server_, 0);
        if (server_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            // The server picks a free display itself and writes its number to this descriptor,
            // which stays open across exec.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x900x24",
                   "-nolisten", "tcp", "-noreset", static_cast<char *>(nullptr));
            // Reached only when exec fails. _exit keeps the forked child from running the test
            // program's exit handlers or flushing its copied buffers.
            _exit(127);
        }
        // With the parent's copy of the write end open, the read below would never see end of file
        // if Xvfb failed to start.
        close(fds[1]);
        std::string number;
        char c = 0;
        // Blocks until the server reports its number: "99" and a newline make the display ":99".
        while (read(fds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << "Xvfb (package xvfb) did not start";
        display_ = ":" + number;
    }
    static void TearDownTestSuite() {
        // The check matters: kill with a process id of -1 would signal every process the user may
        // signal.
        if (server_ > 0) {
            kill(server_, SIGTERM);
            waitpid(server_, nullptr, 0);
        }
        server_ = -1;
    }
    void SetUp() override {
        ASSERT_FALSE(display_.empty());
        dir_ = std::string(VLM_BINARY_DIR) + "/tests/dialog_window/" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // Cleared before the test rather than after it, so the files of the last run remain to be
        // looked at.
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    std::string env() const { return "DISPLAY=" + display_ + " "; }
    std::string file(const std::string &name) const { return dir_ + "/" + name; }

    // The inner block closes the stream, so the events are on disk before vlmrender reads them.
    // The listing in out gives the positions after the events have run.
    Result scripted(const std::string &events, const std::string &extra) {
        { std::ofstream(file("events.json")) << events; }
        return shell(env() + kVlmrender +
                         " dialog VLMTiles1 --no-window --list-elements --events " +
                         file("events.json") + " " + extra,
                     dir_);
    }

    // Starts vlmrender's window in the background and waits until it shows
    // `first` (input sent before the window is up would be lost);
    // finish() gives its result.
    void openWindow(const std::string &extra, const std::string &first) {
        // shell() blocks until the window closes, hence the thread. extra is captured by value
        // because the caller passes a temporary string.
        window_ = std::thread([this, extra] {
            // A separate folder keeps this long-running command's output files apart from those of
            // the xdotool and xwd calls made meanwhile.
            const std::string d = dir_ + "/window";
            fs::create_directories(d);
            windowRun_ = shell(env() + kVlmrender + " dialog VLMTiles1 --window " + extra, d);
        });
        // --sync waits for a window with the title to appear; timeout ends the wait after 60
        // seconds with a non-zero status.
        const Result found =
            shell(env() + "timeout 60 xdotool search --sync --name '" + kTitle + "'", dir_);
        ASSERT_EQ(found.status, 0) << found.err;
        // The search prints one window id a line; the first is used.
        windowId_ = found.out.substr(0, found.out.find('\n'));
        ASSERT_FALSE(windowId_.empty());
        Rgb expected;
        ASSERT_TRUE(readPng(first, expected)) << first;
        ASSERT_EQ(differing(windowShowing(expected), expected), 0)
            << "the window does not show the dialog as it opens";
    }
    // The thread writes windowRun_, so it may be read only after the join.
    Result finish() {
        if (window_.joinable())
            window_.join();
        return windowRun_;
    }
    void TearDown() override {
        // Still joinable when a test stopped before finish(). Escape closes the dialog so that the
        // join can return; destroying a joinable std::thread would end the whole program.
        if (window_.joinable()) {
            shell(env() + "xdotool key --window " + windowId_ + " Escape", dir_);
            window_.join();
        }
    }
    // xdotool commands, chained into one run, positions relative to the window.
    Result xdo(const std::string &commands) { return shell(env() + "xdotool " + commands, dir_); }
    std::string at(const Rect &r, int dx = 0) const {
        return " mousemove --window " + windowId_ + " " + std::to_string(r.cx() + dx) + " " +
               std::to_string(r.cy());
    }
    std::string atX(int x, int y) const {
        return " mousemove --window " + windowId_ + " " + std::to_string(x) + " " +
               std::to_string(y);
    }
    // The window's pixels once they show `expected` (they lag behind the
    // input while the preview renders); the last capture otherwise.
    Rgb windowShowing(const Rgb &expected) {
        Rgb shot;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // A failed capture is simply tried again. When time runs out the caller compares the
        // returned picture itself and reports the mismatch.
        do {
            const Result r =
                shell(env() + "xwd -silent -id " + windowId_ + " -out " + file("window.xwd"), dir_);
            if (r.status == 0 && readXwd(file("window.xwd"), shot) &&
                differing(shot, expected) == 0)
                return shot;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        } while (std::chrono::steady_clock::now() < end);
        return shot;
    }

    static inline pid_t server_ = -1;
    static inline std::string display_;
    std::string dir_;
    std::thread window_;
    Result windowRun_;
    std::string windowId_;
};

TEST_F(DialogWindowTest, MouseWorkShowsAndSavesWhatTheScriptDoes) {
    // Where the elements are: page 1 as the dialog opens, page 3 after its tab.
    const Result page1 = scripted("[]", "--screenshot " + file("page1.png"));
    ASSERT_EQ(page1.status, 0) << page1.err;
    // The screenshot event comes before 0xE011, the close button, so it records the state the
    // window should reach before it is closed.
    const std::string events = R"([{"gadget": 108, "value": 1}, {"gadget": "0x100033"},
        {"gadget": 114, "value": 255}, {"gadget": 109}, {"screenshot": ")" +
                               file("before-close.png") + R"("}, {"gadget": "0xE011"}])";
    const Result script = scripted(events, "--save-settings " + file("script.json") +
                                               " --screenshot " + file("script.png"));
    ASSERT_EQ(script.status, 0) << script.err;
    // Positions on the opening page, and those after the script has switched to the Material tab.
    auto one = elements(page1.out), three = elements(script.out);
    for (unsigned long id : {108ul, 0x100033ul, 0xE011ul})
        ASSERT_TRUE(one.count(id)) << id << "\n" << page1.out;
    for (unsigned long id : {114ul, 109ul})
        ASSERT_TRUE(three.count(id)) << id << "\n" << script.out;

    // A fatal assertion inside a helper only leaves the helper; this wrapper stops the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(
        openWindow("--save-settings " + file("window.json") + " --screenshot " + file("window.png"),
                   file("page1.png")));
    // The light on (the popup's next entry), the Material tab, the red
    // slider dragged past its right end, the background check box.
    const Rect red = three[114];
    // For a slider at x = 100 with w = 200 the button goes down at 200, moves to 260 and is
    // released at 330, past the end at 300. The check box is clicked 8 pixels in from its left
    // edge, not at its centre.
    const Result work = xdo(at(one[108]) + " click 1" + at(one[0x100033]) + " click 1" +
                            atX(red.x + red.w / 2, red.cy()) + " mousedown 1" +
                            atX(red.x + red.w - 40, red.cy()) + atX(red.x + red.w + 30, red.cy()) +
                            " mouseup 1" + at(three[109], -three[109].w / 2 + 8) + " click 1");
    ASSERT_EQ(work.status, 0) << work.err;
    Rgb expected, shown;
    ASSERT_TRUE(readPng(file("before-close.png"), expected));
    // Waits for the preview to settle before the close button is clicked.
    shown = windowShowing(expected);
    EXPECT_EQ(differing(shown, expected), 0) << "the window does not show the scripted dialog";

    ASSERT_EQ(xdo(at(one[0xE011]) + " click 1").status, 0);
    const Result done = finish();
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_EQ(done.out.find("cancelled"), std::string::npos) << done.out;
    EXPECT_NE(done.out.find("lightMode: \"off\" -> \"on\""), std::string::npos) << done.out;
    // The same settings saved, and the same last picture of the dialog.
    EXPECT_EQ(slurp(file("window.json")), slurp(file("script.json")));
    Rgb a, b;
    ASSERT_TRUE(readPng(file("window.png"), a));
    ASSERT_TRUE(readPng(file("script.png"), b));
    EXPECT_EQ(differing(a, b), 0);
}

TEST_F(DialogWindowTest, CloseButtonSavesIntoTheSettingsFileEscapeKeepsIt) {
    // This run supplies both the settings file that the windows open and the picture they must
    // show first. The file is unchanged after Escape, so the same picture serves for the second
    // window.
    const Result page1 =
        scripted("[]", "--save-settings " + file("in.json") + " --screenshot " + file("page1.png"));
    ASSERT_EQ(page1.status, 0) << page1.err;
    auto one = elements(page1.out);
    ASSERT_TRUE(one.count(108) && one.count(0xE011)) << page1.out;
    const std::string original = slurp(file("in.json"));
    ASSERT_NE(original.find("\"lightMode\": \"off\""), std::string::npos) << original;

    // The popup changed, then Escape: nothing saved, the file as it was.
    ASSERT_NO_FATAL_FAILURE(openWindow("--settings " + file("in.json"), file("page1.png")));
    // The pause gives the dialog time to handle the click before Escape arrives.
    ASSERT_EQ(xdo(at(one[108]) + " click 1 sleep 0.5 key --window " + windowId_ + " Escape").status,
              0);
    Result done = finish();
    ASSERT_EQ(done.status, 0) << done.err;
    EXPECT_NE(done.out.find("cancelled: settings not saved, " + file("in.json") + " kept"),
              std::string::npos)
        << done.out;
    EXPECT_EQ(slurp(file("in.json")), original);

    // The same with the dialog's close button: saved into the file it read.
    ASSERT_NO_FATAL_FAILURE(openWindow("--settings " + file("in.json"), file("page1.png")));
    ASSERT_EQ(xdo(at(one[108]) + " click 1" + at(one[0xE011]) + " click 1").status, 0);
    done = finish();
    ASSERT_EQ(done.status, 0) << done.err;
    const std::string saved = slurp(file("in.json"));
    EXPECT_NE(saved.find("\"lightMode\": \"on\""), std::string::npos) << saved;
}

TEST_F(DialogWindowTest, WithoutADisplayTheScriptsStillRun) {
    // env -u removes the variables for this command only, so the suite's own X server is not
    // involved.
    const std::string noDisplay = "env -u DISPLAY -u WAYLAND_DISPLAY ";
    Result r = shell(noDisplay + kVlmrender + " dialog VLMTiles1", dir_);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("dialog needs --events FILE or a display for its window: no display"),
              std::string::npos)
        << r.err;
    r = shell(noDisplay + kVlmrender + " dialog VLMTiles1 --window", dir_);
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("--window: no display"), std::string::npos) << r.err;
    { std::ofstream(file("e.json")) << R"([{"gadget": 108, "value": 2}, {"gadget": "0xE011"}])"; }
    r = shell(noDisplay + kVlmrender + " dialog VLMTiles1 --events " + file("e.json"), dir_);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("lightMode: \"off\" -> \"shadows\""), std::string::npos) << r.out;
}

} // namespace
