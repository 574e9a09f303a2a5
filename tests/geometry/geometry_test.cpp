// Picture geometry as the viewer sees it: a 4K zone plate brought down
// without ghost rings, fields scaled in their own place, sizes that match
// copied exactly, clips of another shape padded, cropped or stretched, and
// rotated video shown upright. The inputs are made here, or by ffmpeg.
#include <vlmhost/host.h>

#include <gtest/gtest.h>

#include "../common/workdir.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct ImageDeleter {
    void operator()(OpImage *im) const { opFreeImage(im); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

ImagePtr planar(int w, int h) {
    return ImagePtr(opAllocImage(w, h, OPIMAGE_YUV420, 0));
}

int lumaAt(const OpImage &im, int x, int y) {
    if (im.format == OPIMAGE_YUVA)
        return im.planes[0][static_cast<ptrdiff_t>(y) * im.bytesPerRow + 4 * x + 3];
    return im.planes[0][static_cast<ptrdiff_t>(y) * im.bytesPerRow + x];
}

int crAt(const OpImage &im, int x, int y) { // format 7
    return im.planes[2][static_cast<ptrdiff_t>(y / 2) * (im.width / 2) + x / 2];
}

fs::path workDir() {
    static const fs::path dir = vlmtest::makeWorkDir("vlm_geometry_");
    return dir;
}

// The files of a run go when it ends.
const testing::Environment *const kRemoveWorkDir =
    testing::AddGlobalTestEnvironment(new vlmtest::RemoveFolderAtEnd(workDir()));

// Runs a command; its output and status.
int run(const std::string &command, std::string *output = nullptr) {
    FILE *pipe = popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return -1;
    char buf[4096];
    size_t n;
    std::string text;
    while ((n = fread(buf, 1, sizeof buf, pipe)) > 0)
        text.append(buf, n);
    const int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file made by ffmpeg from a lavfi source.
std::string ffmpegClip(const std::string &name, const std::string &source,
                       const std::string &options) {
    const std::string path = (workDir() / name).string();
    std::string out;
    EXPECT_EQ(run(std::string(FFMPEG) + " -v error -y -f lavfi -i '" + source + "' " + options +
                      " " + path,
                  &out),
              0)
        << out;
    return path;
}

// A Y4M stream of one frame; chroma neutral unless given.
std::string y4m(int w, int h, const std::string &tags, const std::function<int(int, int)> &luma,
                const std::function<int(int, int, int)> &chroma = nullptr) {
    std::string s = "YUV4MPEG2 W" + std::to_string(w) + " H" + std::to_string(h) + " F25:1 " +
                    tags + "\nFRAME\n";
    s.reserve(s.size() + static_cast<size_t>(w) * h * 3 / 2);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            s.push_back(static_cast<char>(luma(x, y)));
    for (int p = 1; p <= 2; ++p)
        for (int y = 0; y < (h + 1) / 2; ++y)
            for (int x = 0; x < (w + 1) / 2; ++x)
                s.push_back(static_cast<char>(chroma ? chroma(p, x, y) : 128));
    return s;
}

std::unique_ptr<vlmhost::Clip> y4mClip(const std::string &bytes, vlmhost::Fit fit) {
    std::string error;
    auto clip = vlmhost::openY4mMemory(reinterpret_cast<const uint8_t *>(bytes.data()),
                                       bytes.size(), "test.y4m", &error);
    EXPECT_TRUE(clip) << error;
    if (clip)
        clip->setFit(fit);
    return clip;
}

class Geometry : public ::testing::Test {
  protected:
    void SetUp() override {
        vlmhostGetOutputFormat(&saved_);
        vlmhost::clipStoreClear();
    }
    void TearDown() override {
        vlmhost::clipStoreClear();
        vlmhostSetOutputFormat(&saved_);
    }
    // The output frame the read images stand for; square pixels by default.
    void output(int w, int h, bool interlaced, int pixelAspect = 1000) {
        VlmOutputFormat f{w, h, interlaced ? 1 : 0, 1, pixelAspect, 25, 1};
        ASSERT_EQ(vlmhostSetOutputFormat(&f), 0);
    }
    VlmOutputFormat saved_{};
};

} // namespace

// A zone plate of 3840 x 2160 whose rings reach the finest the picture holds
// at its corners, brought down to 960 x 540: where the rings are finer than
// the small picture can show they fade to flat grey (a scaler that samples
// without filtering draws false rings there), and where they are coarse
// they keep their contrast.
TEST_F(Geometry, ZonePlateDownscaledShowsNoGhostRings) {
    const int W = 3840, H = 2160, w = 960, h = 540;
    output(w, h, false);
    const double R = std::hypot(W / 2.0, H / 2.0);
    // Phase pi r^2 / 2R: r / 2R cycles a pixel, 0.5 at the corners.
    auto zone = [&](double x, double y) {
        const double dx = x - (W - 1) / 2.0, dy = y - (H - 1) / 2.0;
        return 126 + 100 * std::cos(M_PI * (dx * dx + dy * dy) / (2 * R));
    };
    auto clip =
        y4mClip(y4m(W, H, "Ip A1:1",
                    [&](int x, int y) { return static_cast<int>(std::lround(zone(x, y))); }),
                vlmhost::Fit::Pad);
    ASSERT_TRUE(clip);
    ImagePtr small = planar(w, h);
    std::string error;
    ASSERT_TRUE(clip->readFrame(0, small.get(), &error)) << error;
    // The small picture shows up to 0.125 cycles of a source pixel: r < R / 4.
    double aliasSum = 0, aliasSquares = 0, passError = 0;
    int aliasCount = 0, passCount = 0, passWorst = 0;
    for (int y = 6; y < h - 6; ++y)
        for (int x = 6; x < w - 6; ++x) {
            const double sx = (x + 0.5) * W / w - 0.5, sy = (y + 0.5) * H / h - 0.5;
            const double r = std::hypot(sx - (W - 1) / 2.0, sy - (H - 1) / 2.0);
            const int v = lumaAt(*small, x, y);
            if (r > 0.4 * R) { // rings at least 1.6 times too fine
                aliasSum += v;
                aliasSquares += double(v) * v;
                ++aliasCount;
            } else if (r < 0.1 * R) { // rings at most 0.4 of the finest shown
                const int d = std::abs(v - static_cast<int>(std::lround(zone(sx, sy))));
                passError += d;
                passWorst = std::max(passWorst, d);
                ++passCount;
            }
        }
    ASSERT_GT(aliasCount, 10000);
    ASSERT_GT(passCount, 1000);
    const double aliasMean = aliasSum / aliasCount;
    const double aliasDeviation = std::sqrt(aliasSquares / aliasCount - aliasMean * aliasMean);
    EXPECT_NEAR(aliasMean, 126, 2);
    EXPECT_LT(aliasDeviation, 3.0) << "false rings where the source's are too fine";
    EXPECT_LT(passError / passCount, 3.0) << "the coarse rings lost their contrast";
    EXPECT_LT(passWorst, 10);
}

// A soft horizontal edge halfway down a tall picture, read as fields (and
// as a frame) of a picture a quarter as tall: every field shows the edge
// where it lies in the frame, for interlaced and progressive sources alike,
// so that the fields of a still picture do not bob.
TEST_F(Geometry, FieldsScaledFromATallerPictureKeepTheirPlace) {
    const int w = 32, H = 960, h = 256;
    output(w, h, true);
    auto edge = [](int, int y) {
        return static_cast<int>(16 + 219 * std::clamp((y - 470) / 20.0, 0.0, 1.0));
    };
    // The edge (level halfway at row 480) in the small frame's rows.
    const double expected = (480 + 0.5) * h / H - 0.5;
    // Where a column of samples, `step` rows apart from `first`, crosses.
    auto crossing = [](const OpImage &im, int first, int step) {
        double dark = 0;
        for (int y = 0; y < im.height; ++y)
            dark += 1 - std::clamp((lumaAt(im, im.width / 2, y) - 16) / 219.0, 0.0, 1.0);
        return first + step * (dark - 0.5);
    };
    for (const char *tags : {"It A1:1", "Ip A1:1"}) {
        auto clip = y4mClip(y4m(w, H, tags, edge), vlmhost::Fit::Stretch);
        ASSERT_TRUE(clip);
        std::string error;
        for (int f = 0; f < 2; ++f) {
            ImagePtr field = planar(w, h / 2);
            ASSERT_TRUE(clip->readField(0, f, field.get(), &error)) << error;
            EXPECT_NEAR(crossing(*field, f, 2), expected, 0.2) << tags << " field " << f;
        }
        ImagePtr frame = planar(w, h);
        ASSERT_TRUE(clip->readFrame(0, frame.get(), &error)) << error;
        EXPECT_NEAR(crossing(*frame, 0, 1), expected, 0.2) << tags << " frame";
    }
}

// Fields and frames of the output's own size are the source's samples,
// byte for byte (what a picture at rest relies on), in the default fit.
TEST_F(Geometry, EqualSizesCopyExactly) {
    const int w = 64, h = 48;
    output(w, h, true);
    auto noise = [](int x, int y) { return 16 + (x * 7919 + y * 104729 + x * y * 31) % 220; };
    auto colour = [](int p, int x, int y) { return 20 + (p * 53 + x * 131 + y * 71) % 200; };
    for (const char *tags : {"It A1:1", "Ip", "Ip A1:1"}) {
        auto clip = y4mClip(y4m(w, h, tags, noise, colour), vlmhost::Fit::Pad);
        ASSERT_TRUE(clip);
        std::string error;
        for (int f = 0; f < 2; ++f) {
            ImagePtr field = planar(w, h / 2);
            ImagePtr packed(opAllocImage(w, h / 2, OPIMAGE_YUVA, 0));
            ASSERT_TRUE(clip->readField(0, f, field.get(), &error)) << error;
            ASSERT_TRUE(clip->readField(0, f, packed.get(), &error)) << error;
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w; ++x) {
                    ASSERT_EQ(lumaAt(*field, x, y), noise(x, 2 * y + f)) << tags;
                    ASSERT_EQ(lumaAt(*packed, x, y), noise(x, 2 * y + f)) << tags;
                    // The field's own chroma rows, each for two of its rows.
                    const int cy = 2 * (y / 2) + f;
                    ASSERT_EQ(packed->planes[0][y * packed->bytesPerRow + 4 * x + 1],
                              colour(2, x / 2, cy))
                        << tags;
                    if (y % 2 == 0) {
                        ASSERT_EQ(crAt(*field, x, y), colour(2, x / 2, cy)) << tags;
                    }
                }
        }
        ImagePtr frame = planar(w, h);
        ASSERT_TRUE(clip->readFrame(0, frame.get(), &error)) << error;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                ASSERT_EQ(lumaAt(*frame, x, y), noise(x, y)) << tags;
                ASSERT_EQ(crAt(*frame, x, 2 * (y / 2)), colour(2, x / 2, y / 2)) << tags;
            }
    }
}

namespace {

// What a read picture shows along its middle row and column: the columns
// that are not bars and the extent of the white square.
struct Seen {
    int left = -1, right = -1; // first and last column brighter than the bars
    int squareWidth = 0, squareRows = 0;
};

Seen look(const OpImage &im) {
    Seen s;
    const int my = im.height / 2, mx = im.width / 2;
    for (int x = 0; x < im.width; ++x) {
        const int v = lumaAt(im, x, my);
        if (v > 60) {
            if (s.left < 0)
                s.left = x;
            s.right = x;
        }
        s.squareWidth += v > 180;
    }
    for (int y = 0; y < im.height; ++y)
        s.squareRows += lumaAt(im, mx, y) > 180;
    return s;
}

} // namespace

// A portrait clip (1080 x 1920, a 400 x 400 white square in its middle) in
// a 16:9 frame of 1920 x 1080: padded by default with bars either side and
// the square square, cropped to fill (the square as well), or stretched.
// Read through the clip store, as fields of 1080i and frames of 1080p.
TEST_F(Geometry, PortraitClipIsPillarboxedCroppedOrStretched) {
    const std::string path = ffmpegClip(
        "portrait.mkv",
        "color=c=0x808080:s=1080x1920:d=0.04,drawbox=x=340:y=760:w=400:h=400:color=white:t=fill",
        "-c:v ffv1 -pix_fmt yuv420p");
    struct Case {
        vlmhost::Fit fit;
        bool interlaced;
        int left, right;               // content columns
        int squareWidth, squareHeight; // in frame pixels
    } cases[] = {
        // 1920 / 1080 = 0.5625 of the height: 608 columns from 656.
        {vlmhost::Fit::Pad, false, 656, 1263, 225, 225},
        {vlmhost::Fit::Pad, true, 656, 1263, 225, 225},
        // The width filled: 1920 / 1080 = 1.78 times, the middle rows shown.
        {vlmhost::Fit::Crop, false, 0, 1919, 711, 711},
        {vlmhost::Fit::Crop, true, 0, 1919, 711, 711},
        {vlmhost::Fit::Stretch, false, 0, 1919, 711, 225},
    };
    for (const Case &c : cases) {
        const std::string what = std::to_string(static_cast<int>(c.fit)) +
                                 (c.interlaced ? " interlaced" : " progressive");
        output(1920, 1080, c.interlaced);
        vlmhost::clipStoreClear();
        vlmhost::ClipOptions options;
        options.fit = c.fit;
        std::string error;
        ASSERT_GT(vlmhost::clipStoreAdd(path, &error, options), 0) << error;
        std::vector<ImagePtr> pictures;
        if (c.interlaced) {
            for (int f = 0; f < 2; ++f) {
                pictures.push_back(planar(1920, 540));
                ASSERT_EQ(hcGetField(hcOpen(0, 0), pictures.back().get(), 0, f), 0)
                    << vlmhost::clipStoreLastError();
            }
        } else {
            pictures.push_back(planar(1920, 1080));
            ASSERT_TRUE(vlmhost::clipStoreReadFrame(0, pictures.back().get(), &error)) << error;
        }
        for (const ImagePtr &p : pictures) {
            const Seen s = look(*p);
            const int rows = c.interlaced ? 2 : 1;
            EXPECT_NEAR(s.left, c.left, 2) << what;
            EXPECT_NEAR(s.right, c.right, 2) << what;
            EXPECT_NEAR(s.squareWidth, c.squareWidth, 4) << what;
            EXPECT_NEAR(s.squareRows * rows, c.squareHeight, 4) << what;
            if (c.fit == vlmhost::Fit::Pad) {
                EXPECT_LE(lumaAt(*p, 10, p->height / 2), 17) << "bars of video black";
                EXPECT_LE(lumaAt(*p, 1910, 10), 17) << "bars of video black";
            }
        }
    }
}

// A clip whose file asks for a turn (a display matrix, as phones write it)
// comes out upright, as ffmpeg shows it: its size swaps for a quarter turn
// and the red corner of the stored picture lands where the turn takes it.
TEST_F(Geometry, RotatedClipComesOutUpright) {
    const std::string plain = ffmpegClip(
        "corner.mp4", "color=c=gray:s=320x180:d=0.2,drawbox=x=0:y=0:w=80:h=45:color=red:t=fill",
        "-c:v libx264 -pix_fmt yuv420p");
    struct Case {
        int tag;            // the file's rotate tag
        int width, height;  // upright
        bool right, bottom; // where the red corner lands
        int clockwise;      // as the clip reports it
    } cases[] = {
        {0, 320, 180, false, false, 0},
        {90, 180, 320, false, true, 270},
        {180, 320, 180, true, true, 180},
        {270, 180, 320, true, false, 90},
    };
    for (const Case &c : cases) {
        const std::string path = (workDir() / ("turn" + std::to_string(c.tag) + ".mp4")).string();
        std::string out;
        ASSERT_EQ(run(std::string(FFMPEG) + " -v error -y -i " + plain +
                          " -c copy -metadata:s:v:0 rotate=" + std::to_string(c.tag) + " " + path,
                      &out),
                  0)
            << out;
        std::string error;
        auto clip = vlmhost::openClip(path, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->width(), c.width) << c.tag;
        EXPECT_EQ(clip->height(), c.height) << c.tag;
        EXPECT_EQ(clip->rotation(), c.clockwise) << c.tag;
        EXPECT_FALSE(clip->mirrored());
        output(c.width, c.height, false);
        ImagePtr upright = planar(c.width, c.height);
        ASSERT_TRUE(clip->readFrame(0, upright.get(), &error)) << error;
        for (bool right : {false, true})
            for (bool bottom : {false, true}) {
                const int x = right ? c.width - 12 : 12, y = bottom ? c.height - 12 : 12;
                const bool red = right == c.right && bottom == c.bottom;
                EXPECT_EQ(crAt(*upright, x, y) > 200, red)
                    << "rotate " << c.tag << ": corner " << (right ? "right" : "left") << " "
                    << (bottom ? "bottom" : "top");
            }
        if (c.tag != 0) {
            ASSERT_EQ(
                run(std::string("KVOPS=") + TEST_KVOPS + " " + VLMRENDER + " probe " + path, &out),
                0)
                << out;
            EXPECT_NE(
                out.find("rotation:    " + std::to_string(c.clockwise) + " degrees clockwise"),
                std::string::npos)
                << out;
        }
    }
}

// vlmrender's --fit reaches the clips a render reads; a wrong value is
// refused by name.
TEST_F(Geometry, RenderTakesTheFitOfItsInputs) {
    const std::string in =
        ffmpegClip("tall.mkv", "color=c=0x808080:s=180x320:d=0.2", "-c:v ffv1 -pix_fmt yuv420p");
    for (const char *fit : {"pad", "crop"}) {
        const std::string out = (workDir() / (std::string(fit) + ".y4m")).string();
        std::string text;
        ASSERT_EQ(run(std::string("KVOPS=") + TEST_KVOPS + " " + VLMRENDER +
                          " render TestLong -i " + in + " --format 720p50 --length 1f -y -o " +
                          out + " --fit " + fit,
                      &text),
                  0)
            << text;
        std::string error;
        auto clip = vlmhost::openClip(out, &error);
        ASSERT_TRUE(clip) << error;
        ImagePtr frame = planar(1280, 720);
        ASSERT_TRUE(clip->readFrame(0, frame.get(), &error)) << error;
        const bool padded = std::string(fit) == "pad";
        EXPECT_EQ(lumaAt(*frame, 20, 360) < 20, padded) << fit;
        EXPECT_GT(lumaAt(*frame, 640, 360), 100) << fit;
    }
    std::string text;
    EXPECT_EQ(run(std::string("KVOPS=") + TEST_KVOPS + " " + VLMRENDER + " render TestLong -i " +
                      in + " -o x.y4m --fit squeeze",
                  &text),
              2);
    EXPECT_NE(text.find("--fit 'squeeze'"), std::string::npos) << text;
}
