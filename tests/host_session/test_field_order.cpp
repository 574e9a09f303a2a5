// Fields in time and in colour: each field keeps its own chroma from an
// interlaced input through the Y4M, FFV1 and H.264 outputs; the field that
// comes first in time, in the input's order, is the one an earlier position
// shows; the video files carry their field order and colour tags.
#include "testutil.h"

#include "vlmhost/hostclip.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using vlmhost::FieldOrder;
using vlmhost::ImagePtr;
using vlmhost::OutputFormat;
using vlmhost::Session;

namespace {

struct Yuv {
    int y, u, v;
};
constexpr Yuv kRed{81, 90, 240}, kBlue{41, 240, 110};

// A Y4M file whose pixels come from pixel(frame, row, column); the chroma
// of interlaced files is laid out by fields (chroma row 2j + f belongs to
// field f), of progressive ones by pairs of rows.
void writePictureY4M(const std::string &path, int w, int h, int frames, char interlace,
                     const std::function<Yuv(int, int, int)> &pixel) {
    std::ofstream f(path, std::ios::binary);
    f << "YUV4MPEG2 W" << w << " H" << h << " F25:1 I" << interlace << " A16:15 C420jpeg\n";
    std::string y(static_cast<size_t>(w) * h, 0), u(static_cast<size_t>(w / 2) * (h / 2), 0), v = u;
    for (int k = 0; k < frames; ++k) {
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x)
                y[static_cast<size_t>(r) * w + x] = static_cast<char>(pixel(k, r, x).y);
        for (int r = 0; r < h / 2; ++r) {
            const int row = interlace == 'p' ? 2 * r : 4 * (r / 2) + (r & 1);
            for (int x = 0; x < w / 2; ++x) {
                const Yuv p = pixel(k, row, 2 * x);
                u[static_cast<size_t>(r) * (w / 2) + x] = static_cast<char>(p.u);
                v[static_cast<size_t>(r) * (w / 2) + x] = static_cast<char>(p.v);
            }
        }
        f << "FRAME\n" << y << u << v;
    }
}

// A test card of one colour per field: fine luma lines every 8 columns,
// red chroma in the top field and blue in the bottom one.
Yuv redBlueFields(int, int row, int x) {
    Yuv p = row & 1 ? kBlue : kRed;
    if (x % 8 == 0)
        p.y += 60;
    return p;
}

std::string shellOutput(const std::string &command) {
    std::string out;
    if (FILE *p = popen(command.c_str(), "r")) {
        char buf[65536];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
            out.append(buf, n);
        pclose(p);
    }
    return out;
}

// The frames of a video file as planar 4:2:0 bytes, as ffmpeg decodes them.
std::string decodedPlanes(const std::string &path) {
    return shellOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt yuv420p - 2>&1");
}

// key=value pairs of ffprobe's view of the video stream.
std::map<std::string, std::string> probeStream(const std::string &path) {
    std::istringstream in(
        shellOutput("ffprobe -v error -select_streams v:0 -show_entries "
                    "stream=field_order,color_space,color_primaries,color_transfer,color_range "
                    "-of default=noprint_wrappers=1 '" +
                    path + "'"));
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);)
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

// "interlaced,top first" (1 or 0 each) of every decoded picture, a line each.
std::string frameFlags(const std::string &path) {
    std::istringstream in(shellOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                      "frame=interlaced_frame,top_field_first -of csv=p=0 '" +
                                      path + "'"));
    std::string flags;
    for (std::string line; std::getline(in, line);)
        if (line.size() >= 3 && (line[0] == '0' || line[0] == '1') && line[1] == ',')
            flags += line.substr(0, 3) + "\n"; // the side data that may follow is not wanted
    return flags;
}

RunResult render(const std::string &input, const std::string &output, const char *format,
                 const char *length) {
    return runVlmrender(
        {"render", "TestLong", "-i", input, "-o", output, "--format", format, "--length", length},
        TEST_KVOPS);
}

} // namespace

// An input with a red top field and a blue bottom field (chroma laid out
// by fields) comes out of every writer with each field's own colour: no
// chroma row is a mix of the two.
TEST(FieldChroma, EachFieldKeepsItsColourThroughEveryWriter) {
    const std::string dir = makeTempDir("field_chroma");
    const std::string in = dir + "/fields.y4m";
    writePictureY4M(in, 720, 576, 3, 't', redBlueFields);
    const int w = 720, h = 576, cw = w / 2;
    struct Case {
        const char *output;
        int tolerance;
    } cases[] = {{"out.y4m", 0}, {"out.mkv", 0}, {"out.mp4", 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = dir + "/" + c.output;
        const RunResult r = render(in, out, "pal", "3f");
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string planes = decodedPlanes(out);
        const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
        ASSERT_EQ(planes.size(), 3 * frameBytes) << planes.substr(0, 200);
        const unsigned char *f =
            reinterpret_cast<const unsigned char *>(planes.data()) + frameBytes;
        const unsigned char *u = f + w * h, *v = u + cw * (h / 2);
        int wrong = 0;
        for (int r = 0; r < h / 2; ++r)
            for (int x : {3, 100, 181, 350}) {
                const Yuv want = r & 1 ? kBlue : kRed;
                wrong += std::abs(u[r * cw + x] - want.u) > c.tolerance ||
                         std::abs(v[r * cw + x] - want.v) > c.tolerance;
            }
        EXPECT_EQ(wrong, 0);
        // The fine lines stay where they were, in both fields.
        EXPECT_GT(f[200 * w + 16], f[200 * w + 20] + 40);
        EXPECT_GT(f[201 * w + 16], f[201 * w + 20] + 40);
    }
}

// Interlaced inputs read as whole frames take each row's colour from its
// own field (a Y4M file and the FFV1 file made from it).
TEST(FieldChroma, AnInterlacedInputReadAsAFrameKeepsItsFields) {
    const std::string dir = makeTempDir("field_read");
    const std::string y4m = dir + "/fields.y4m", mkv = dir + "/fields.mkv";
    writePictureY4M(y4m, 64, 48, 2, 't', redBlueFields);
    ASSERT_EQ(
        std::system(("ffmpeg -v error -y -i '" + y4m + "' -c:v ffv1 -field_order tt '" + mkv + "'")
                        .c_str()),
        0);
    for (const std::string &path : {y4m, mkv}) {
        SCOPED_TRACE(path);
        std::string error;
        auto clip = vlmhost::openClip(path, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_TRUE(clip->interlaced());
        clip->setFit(vlmhost::Fit::Stretch); // its 16:15 pixels are not 4:3 at 64 x 48
        ImagePtr frame(opAllocImage(64, 48, OPIMAGE_YUVA, 0));
        ASSERT_TRUE(clip->readFrame(1, frame.get(), &error)) << error;
        for (int row : {0, 1, 22, 23, 46, 47}) {
            const Yuv want = row & 1 ? kBlue : kRed;
            const uint32_t p =
                reinterpret_cast<const uint32_t *>(frame->planes[0] + row * frame->bytesPerRow)[5];
            EXPECT_EQ(static_cast<int>(p >> 16 & 0xFF), want.u) << "row " << row;
            EXPECT_EQ(static_cast<int>(p >> 8 & 0xFF), want.v) << "row " << row;
        }
    }
}

namespace {

// 720 x 576 interlaced 4:3 in either field order.
OutputFormat palIn(FieldOrder order) {
    OutputFormat f{"pal", "720 x 576 interlaced 25 fps 4:3", 720, 576, true, 25, 1, 938, false, 4,
                   3};
    f.setFieldOrder(order);
    return f;
}

// Luma of the field that comes first in time in frame k, and of the second.
int firstLuma(int k) {
    return 50 + 40 * k;
}
int secondLuma(int k) {
    return 70 + 40 * k;
}

} // namespace

// Each position shows the input field of its time: the even position of
// an output frame the field that comes first in the input's own order, for
// inputs of either order and outputs of either order; a progressive input
// gives the rows of the output field's place. A frame woven from them puts
// the earlier position's field in the rows of the output's first field.
TEST(FieldOrderInTime, EarlierPositionsShowTheEarlierField) {
    const std::string dir = makeTempDir("field_order");
    // Bottom first: the odd rows are the earlier field.
    writePictureY4M(dir + "/bff.y4m", 720, 576, 4, 'b', [](int k, int row, int) {
        return Yuv{row & 1 ? firstLuma(k) : secondLuma(k), 128, 128};
    });
    writePictureY4M(dir + "/tff.y4m", 720, 576, 4, 't', [](int k, int row, int) {
        return Yuv{row & 1 ? secondLuma(k) : firstLuma(k), 128, 128};
    });
    writePictureY4M(dir + "/progressive.y4m", 720, 576, 4, 'p', [](int k, int row, int) {
        return Yuv{row & 1 ? secondLuma(k) : firstLuma(k), 128, 128};
    });
    // The bottom-first file as H.264 in MP4, coded as fields.
    ASSERT_EQ(std::system(("ffmpeg -v error -y -i " + dir +
                           "/bff.y4m -vf setfield=bff -flags +ildct+ilme -c:v libx264 -crf 8 " +
                           dir + "/bff.mp4")
                              .c_str()),
              0);
    struct Case {
        const char *input;
        FieldOrder output;
        bool earlierFirst; // the even position shows the input's earlier field
        int tolerance;
    } cases[] = {
        {"bff.y4m", FieldOrder::TopFirst, true, 0},
        {"bff.y4m", FieldOrder::BottomFirst, true, 0},
        {"tff.y4m", FieldOrder::TopFirst, true, 0},
        {"tff.y4m", FieldOrder::BottomFirst, true, 0},
        {"bff.mp4", FieldOrder::TopFirst, true, 3},
        {"progressive.y4m", FieldOrder::TopFirst, true, 0},
        // The bottom field's place comes first: the odd rows.
        {"progressive.y4m", FieldOrder::BottomFirst, false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.input) +
                     (c.output == FieldOrder::TopFirst ? " to top first" : " to bottom first"));
        Session s;
        std::string error;
        const OutputFormat format = palIn(c.output);
        ASSERT_TRUE(s.setFormat(format, &error)) << error;
        EXPECT_EQ(s.format().fieldOrder(), c.output);
        s.setOperatorDir(TEST_KVOPS);
        auto op = s.loadOperator("TestLong", &error);
        ASSERT_TRUE(op) << error;
        const int clip = s.addClip(dir + "/" + c.input, &error);
        ASSERT_GT(clip, 0) << error;
        ASSERT_EQ(s.appendEntry(s.addScene(clip, 0, 4)), 0);
        ASSERT_TRUE(s.setLongFX(0, *op, 0, 4, &error)) << error;
        for (int k : {0, 2, 3}) {
            ImagePtr even = s.sourceField(*op, 0, static_cast<uint32_t>(2 * k), &error);
            ImagePtr odd = s.sourceField(*op, 0, static_cast<uint32_t>(2 * k + 1), &error);
            ASSERT_TRUE(even && odd) << error;
            const int early = firstLuma(k), late = secondLuma(k);
            EXPECT_NEAR(lumaAt(*even, 360, 144), c.earlierFirst ? early : late, c.tolerance)
                << "frame " << k;
            EXPECT_NEAR(lumaAt(*odd, 360, 144), c.earlierFirst ? late : early, c.tolerance)
                << "frame " << k;
            // Woven again in the output's order: the even position's field in
            // the top rows of a top-first frame, in the bottom rows otherwise.
            ImagePtr frame = s.outputFrame(k, &error);
            ASSERT_TRUE(frame) << error;
            const int evenLuma = lumaAt(*even, 360, 144), oddLuma = lumaAt(*odd, 360, 144);
            const bool topFirst = c.output == FieldOrder::TopFirst;
            EXPECT_EQ(lumaAt(*frame, 360, 288), topFirst ? evenLuma : oddLuma) << "frame " << k;
            EXPECT_EQ(lumaAt(*frame, 360, 289), topFirst ? oddLuma : evenLuma) << "frame " << k;
        }
    }
}

// MP4, MOV and MKV files say their field order and colour: BT.601 for
// standard definition (625-line primaries at 576 lines, SMPTE 170M at
// 480), BT.709 for high definition, limited range; a video input's own
// tags are followed. Every H.264 picture carries the interlacing.
TEST(VideoTags, FieldOrderAndColourAreTaggedInEveryContainer) {
    const std::string dir = makeTempDir("video_tags");
    const std::string tagged = dir + "/bt709.mp4";
    ASSERT_EQ(std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=size=720x576:rate=25 "
                           "-frames:v 3 -vf setfield=tff -flags +ildct+ilme -c:v libx264 "
                           "-pix_fmt yuv420p -colorspace bt709 -color_primaries bt709 "
                           "-color_trc bt709 '" +
                           tagged + "'")
                              .c_str()),
              0);
    struct Case {
        const char *input, *format, *output, *fieldOrder, *matrix, *primaries, *transfer;
        const char *flags; // of each H.264 picture, "" for FFV1
    } cases[] = {
        {"pattern:bars", "pal", "pal.mp4", "tt", "bt470bg", "bt470bg", "smpte170m", "1,1"},
        {"pattern:bars", "ntsc", "ntsc.mov", "tt", "smpte170m", "smpte170m", "smpte170m", "1,1"},
        {"pattern:bars", "1080i25", "hd.mkv", "tt", "bt709", "bt709", "bt709", ""},
        {"pattern:bars", "720p50", "hd.mp4", "progressive", "bt709", "bt709", "bt709", "0,0"},
        {"pattern:bars", "pal", "pal.mkv", "tt", "bt470bg", "bt470bg", "smpte170m", ""},
        {tagged.c_str(), "pal", "follows.mov", "tt", "bt709", "bt709", "bt709", "1,1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        const std::string out = dir + "/" + c.output;
        const RunResult r = render(c.input, out, c.format, "3f");
        ASSERT_EQ(r.status, 0) << r.err;
        auto tags = probeStream(out);
        EXPECT_EQ(tags["field_order"], c.fieldOrder);
        EXPECT_EQ(tags["color_space"], c.matrix);
        EXPECT_EQ(tags["color_primaries"], c.primaries);
        EXPECT_EQ(tags["color_transfer"], c.transfer);
        EXPECT_EQ(tags["color_range"], "tv");
        if (*c.flags) {
            const std::string line = std::string(c.flags) + "\n";
            EXPECT_EQ(frameFlags(out), line + line + line);
        }
    }
}

// The bars pattern moves 4 pixels a field; in either field order its
// earlier field is at the earlier position: at column 100 the first bar
// (75 % white), one field later the second (75 % yellow) has moved there.
TEST(FieldOrderInTime, BarsOfEitherOrderMoveForwardInTime) {
    for (const char *order : {"t", "b"}) {
        SCOPED_TRACE(order);
        Session s;
        std::string error;
        s.setOperatorDir(TEST_KVOPS);
        auto op = s.loadOperator("TestLong", &error);
        ASSERT_TRUE(op) << error;
        const int clip = s.addClip(std::string("pattern:bars,frames=4,interlace=") + order, &error);
        ASSERT_GT(clip, 0) << error;
        ASSERT_EQ(s.appendEntry(s.addScene(clip, 0, 4)), 0);
        ASSERT_TRUE(s.setLongFX(0, *op, 0, 4, &error)) << error;
        ImagePtr earlier = s.sourceField(*op, 0, 0, &error);
        ImagePtr later = s.sourceField(*op, 0, 1, &error);
        ASSERT_TRUE(earlier && later) << error;
        const int white = lumaAt(*earlier, 60, 100), yellow = lumaAt(*earlier, 160, 100);
        EXPECT_GT(white, yellow + 10);
        EXPECT_EQ(lumaAt(*earlier, 100, 100), white);
        EXPECT_EQ(lumaAt(*later, 100, 100), yellow);
    }
}
