// Video files as clips and as vlmrender's output: lossless and H.264 round
// trips, bad inputs, and what libavformat finds in the files written.
#include "videoout.h"

#include <vlmhost/host.h>
#include <vlmhost/session.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/pixdesc.h>
}

#include <gtest/gtest.h>

#include "../common/workdir.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vlmhost::ImagePtr;

namespace {

// The folder is made on the first call and stays the same afterwards. That first call comes from
// the initialiser of kRemoveWorkDir, before main runs; a static inside the function works there
// whatever the order of the file's other globals.
fs::path workDir() {
    static const fs::path dir = vlmtest::makeWorkDir("vlm_videoio_");
    return dir;
}

// The files of a run go when it ends.
const testing::Environment *const kRemoveWorkDir =
    testing::AddGlobalTestEnvironment(new vlmtest::RemoveFolderAtEnd(workDir()));

// 25 frames per second with square pixels, as the probe test reads back from such a file. When
// interlaced is set, the tests expect the top field first.
vlmhost::OutputFormat smallFormat(int w, int h, bool interlaced) {
    return vlmhost::OutputFormat{"t", "test", w, h, interlaced, 25, 1, 1000, false, 4, 3};
}

ImagePtr newImage(int w, int h) {
    return ImagePtr(opAllocImage(w, h, OPIMAGE_YUV420, 0));
}

// Bytes of a 4:2:0 picture whose rows have no padding: 64 x 48 gives 3072 luma bytes and twice 32
// * 24 = 768 chroma bytes, 4608 in all. Odd sizes round the chroma down.
size_t planarBytes(const OpImage &im) {
    return static_cast<size_t>(im.width) * im.height +
           2 * static_cast<size_t>(im.width / 2) * (im.height / 2);
}

// One memcmp from the luma plane covers the chroma as well, which relies on the three planes lying
// one after the other. The sizes are compared first, so the memcmp is not reached when b has other
// dimensions than a.
bool samePixels(const OpImage &a, const OpImage &b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.planes[0], b.planes[0], planarBytes(a)) == 0;
}

// Peak signal-to-noise ratio of the luma alone, in dB; higher means closer. An error of 1 in every
// pixel gives about 48.1. It takes its size from a, so b must be at least as large, and it needs
// rows without padding.
double psnrY(const OpImage &a, const OpImage &b) {
    double sum = 0;
    const size_t n = static_cast<size_t>(a.width) * a.height;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a.planes[0][i]) - double(b.planes[0][i]);
        sum += d * d;
    }
    // Equal pictures would divide by zero and get 99 instead. At 160 x 120 a single pixel off by 1
    // already scores only about 91, so there 99 means identical luma.
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// Frames of a clip as planar images of its size.
std::vector<ImagePtr> framesOf(const std::string &input, int w, int h) {
    std::string error;
    auto clip = vlmhost::openClip(input, &error);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // The loop therefore tests clip again, and a clip that does not open gives an empty vector,
    // which callers catch by its size.
    EXPECT_TRUE(clip) << error;
    std::vector<ImagePtr> frames;
    for (int k = 0; clip && k < clip->frameCount(); ++k) {
        // The image goes into the list before it is read, so index k stays frame k even if a read
        // fails.
        frames.push_back(newImage(w, h));
        EXPECT_TRUE(clip->readFrame(k, frames.back().get(), &error)) << error;
    }
    return frames;
}

// Runs the writer through its whole sequence, open, one write per frame, finish, and returns the
// path inside workDir(). The extension in the name and the options decide container and codec.
// Failures are recorded without stopping, since the function returns a value.
std::string writeVideo(const std::string &name, const vlmhost::OutputFormat &format,
                       const std::vector<ImagePtr> &frames, const vlmrender::VideoOptions &o = {}) {
    const std::string path = (workDir() / name).string();
    vlmrender::VideoWriter writer;
    std::string error;
    EXPECT_TRUE(writer.open(path, format, o, &error)) << error;
    for (const auto &f : frames)
        EXPECT_TRUE(writer.write(*f, &error)) << error;
    // finish must come before anyone opens the path: the tests read the file as soon as this
    // function returns.
    EXPECT_TRUE(writer.finish(&error)) << error;
    return path;
}

// The whole file, unchanged; a file that cannot be opened gives an empty string.
std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Replaces the file's content. The stream is a temporary, so it is flushed and closed by the end
// of the statement and the file can be opened right after the call.
void putBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Byte offset and size of the packet of video frame n (decode order).
std::pair<int64_t, int> packetPlace(const std::string &path, int n) {
    AVFormatContext *fmt = nullptr;
    // An offset of -1 means not found: the file did not open or has no more than n packets.
    std::pair<int64_t, int> place{-1, 0};
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return place;
    AVPacket *pkt = av_packet_alloc();
    // Counts packets from 0 and does not ask which stream they belong to, so it suits the
    // single-stream files written here. The unref in the loop header lets go of each packet before
    // the next is read, matched or not.
    for (int k = 0; av_read_frame(fmt, pkt) >= 0; av_packet_unref(pkt))
        if (k++ == n && place.first < 0)
            place = {pkt->pos, pkt->size};
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return place;
}

struct RoundTrip {
    // Used three times: as the file's stem, as the suffix of the test's name and in GoogleTest's
    // messages. GoogleTest takes only letters, digits and underscores in such a suffix.
    const char *name;
    bool interlaced;
};

// GoogleTest finds this by argument type, so it must stay in the namespace of RoundTrip; without
// it the parameter would be printed as raw bytes.
void PrintTo(const RoundTrip &r, std::ostream *os) {
    *os << r.name;
}

class LosslessRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Every frame and field of an FFV1 file reads back as it was written, in
// order and out of order.
TEST_P(LosslessRoundTrip, FramesAndFieldsReadBackEqual) {
    const bool interlaced = GetParam().interlaced;
    const int w = 64, h = 48, n = 12;
    // The frame count and size in the pattern string repeat n, w and h above and must change with
    // them.
    const auto frames = framesOf(
        "pattern:bars,frames=12,size=64x48" + std::string(interlaced ? ",interlace=t" : ""), w, h);
    ASSERT_EQ(frames.size(), size_t(n));
    // With no codec option an .mkv becomes FFV1, which is why exact equality can be asked below.
    const std::string path =
        writeVideo(std::string(GetParam().name) + ".mkv", smallFormat(w, h, interlaced), frames);
    std::string error;
    auto clip = vlmhost::openClip(path, &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->frameCount(), n);
    EXPECT_EQ(clip->width(), w);
    EXPECT_EQ(clip->height(), h);
    // Multiplied out instead of compared as a pair, so 25/1 and 50/2 would both pass.
    EXPECT_EQ(clip->fpsNum() * 1, 25 * clip->fpsDen());
    EXPECT_EQ(clip->interlaced(), interlaced);
    // Holds for the progressive file too: a clip without fields reports top field first.
    EXPECT_TRUE(clip->topFieldFirst());
    ImagePtr back = newImage(w, h);
    // First straight through, then frame 11 a second time, then jumps back and forth, so both the
    // running decoder and its seeks are exercised.
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 3, 7, 0, 10}) {
        ASSERT_TRUE(clip->readFrame(k, back.get(), &error)) << error;
        EXPECT_TRUE(samePixels(*back, *frames[k])) << "frame " << k;
    }
    // A field is the frame's even or odd rows, the chroma rows alternating
    // between the fields as the luma rows do.
    ImagePtr field = newImage(w, h / 2);
    // An even and an odd frame number, each read as field 0 (top) and field 1 (bottom).
    for (int k : {4, 9}) {
        for (int f = 0; f < 2; ++f) {
            ASSERT_TRUE(clip->readField(k, f, field.get(), &error)) << error;
            const OpImage &src = *frames[k];
            // Row y of field f is row 2 * y + f of the frame: row 3 of the bottom field is frame
            // row 7.
            for (int y = 0; y < h / 2; ++y)
                EXPECT_EQ(std::memcmp(field->planes[0] + y * w, src.planes[0] + (2 * y + f) * w, w),
                          0)
                    << "frame " << k << " field " << f << " row " << y;
            // A field's chroma plane has h / 4 = 12 rows of 32 bytes. Row 3 of the bottom field is
            // chroma row 7 of the frame, at byte 7 * 64 / 2 = 224.
            for (int p = 1; p <= 2; ++p)
                for (int y = 0; y < h / 4; ++y)
                    EXPECT_EQ(std::memcmp(field->planes[p] + y * w / 2,
                                          src.planes[p] + (2 * y + f) * w / 2, w / 2),
                              0)
                        << "frame " << k << " field " << f << " plane " << p << " row " << y;
        }
    }
}

// The last argument turns each parameter's name into the test's suffix, so a failure reads
// ".../interlaced" instead of ".../1".
INSTANTIATE_TEST_SUITE_P(Formats, LosslessRoundTrip,
                         testing::Values(RoundTrip{"progressive", false},
                                         RoundTrip{"interlaced", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// H.264 with B-frames and two groups of pictures: each frame read back,
// in order and after seeks, is its own frame number (within 35 dB), and
// clearly not its neighbour.
TEST(H264RoundTrip, EveryFrameNumberWhereItBelongs) {
    const int w = 320, h = 240, n = 60;
    const auto frames = framesOf("pattern:framenumber,frames=60,size=320x240", w, h);
    ASSERT_EQ(frames.size(), size_t(n));
    const std::string path = writeVideo("numbers.mp4", smallFormat(w, h, false), frames);
    std::string error;
    auto clip = vlmhost::openClip(path, &error);
    ASSERT_TRUE(clip) << error;
    ASSERT_EQ(clip->frameCount(), n);
    EXPECT_FALSE(clip->interlaced());
    ImagePtr back = newImage(w, h);
    std::vector<int> order;
    for (int k = 0; k < n; ++k)
        order.push_back(k);
    // After the run through all 60 frames come the seeks: far back, far forward, two frames back,
    // one on, to the very start, and finally 30 followed by 29, a single step backwards.
    for (int k : {57, 3, 51, 49, 50, 0, 30, 29})
        order.push_back(k);
    for (int k : order) {
        ASSERT_TRUE(clip->readFrame(k, back.get(), &error)) << error;
        const double own = psnrY(*back, *frames[k]);
        EXPECT_GT(own, 35.0) << "frame " << k;
        // Passing 35 dB alone would not prove the number, since frames that differ in a few digits
        // may resemble each other that closely. The next frame must score at least 5 dB worse;
        // frame 59 has no next one.
        if (k + 1 < n) {
            EXPECT_LT(psnrY(*back, *frames[k + 1]), own - 5) << "frame " << k;
        }
    }
}

// Each codec writes what it says: libavformat finds its codec, profile,
// pixel format and tag, and every frame reads back as its own source frame
// (the frame numbers, interlaced, through each pixel format's conversion).
TEST(VideoWriter, EveryCodecWritesWhatItSays) {
    struct Case {
        // The first row of fields is what the writer is asked for, the next what libavformat must
        // report. The codec goes in under several spellings: "h265" and "hevc" both have to come
        // out as hevc.
        const char *name, *codec, *profile;
        const char *codecName, *profileName, *pixFmt, *tag;
        double psnr; // at least, against the frame's own source
    } cases[] = {
        {"a.mp4", "h264", "", "h264", "High", "yuv420p", "avc1", 35},
        {"b.mp4", "h265", "", "hevc", "Main", "yuv420p", "hvc1", 35},
        {"c.mkv", "hevc", "", "hevc", "Main", "yuv420p", "", 35},
        {"d.mov", "prores", "", "prores", "HQ", "yuv422p10le", "apch", 40},
        {"e.mov", "prores", "proxy", "prores", "Proxy", "yuv422p10le", "apco", 30},
        // The decoder gives 4444 as 12-bit, as ffprobe says.
        {"f.mkv", "prores", "4444", "prores", "4444", "yuv444p12le", "", 40},
        {"g.mkv", "ffv1", "", "ffv1", "", "yuv420p", "", 99},
    };
    const int w = 160, h = 120, n = 6;
    // Interlaced frames make the 4:2:0 to 4:2:2 and 4:4:4 conversions keep the two fields' chroma
    // apart.
    const auto frames = framesOf("pattern:framenumber,frames=6,size=160x120,interlace=t", w, h);
    ASSERT_EQ(frames.size(), size_t(n));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        vlmrender::VideoOptions o;
        o.codec = c.codec;
        o.profile = c.profile;
        const std::string path = writeVideo(c.name, smallFormat(w, h, true), frames, o);
        AVFormatContext *fmt = nullptr;
        ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
        // Reads into the stream to fill in parameters that the container header alone may lack,
        // such as profile and pixel format.
        ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
        const AVCodecParameters *par = fmt->streams[0]->codecpar;
        char tag[AV_FOURCC_MAX_STRING_SIZE] = {0};
        av_fourcc_make_string(tag, par->codec_tag);
        const char *profile = avcodec_profile_name(par->codec_id, par->profile);
        EXPECT_STREQ(avcodec_get_name(par->codec_id), c.codecName);
        // avcodec_profile_name returns null when it knows no name; the FFV1 row expects that as an
        // empty text.
        EXPECT_EQ(std::string(profile ? profile : ""), c.profileName);
        EXPECT_STREQ(av_get_pix_fmt_name(static_cast<AVPixelFormat>(par->format)), c.pixFmt);
        // Only the .mp4 and .mov rows give a tag. Matroska names its codecs by strings of its own,
        // so there is no four-letter code to insist on.
        if (*c.tag) {
            EXPECT_STREQ(tag, c.tag);
        }
        EXPECT_EQ(par->field_order, AV_FIELD_TT);
        // par points into fmt, so every check that uses it has to stand before this call.
        avformat_close_input(&fmt);
        std::string error;
        auto clip = vlmhost::openClip(path, &error);
        ASSERT_TRUE(clip) << error;
        ASSERT_EQ(clip->frameCount(), n);
        ImagePtr back = newImage(w, h);
        for (int k = 0; k < n; ++k) {
            ASSERT_TRUE(clip->readFrame(k, back.get(), &error)) << error;
            const double own = psnrY(*back, *frames[k]);
            // At least, not more than: the FFV1 row asks for 99, which is exactly what psnrY gives
            // for equal luma.
            EXPECT_GE(own, c.psnr) << "frame " << k;
            if (k + 1 < n) {
                EXPECT_LT(psnrY(*back, *frames[k + 1]), own - 5) << "frame " << k;
            }
        }
    }
}

// The output format's rate, size, pixel shape and field order are what
// libavformat finds in the file; nothing is left beside it.
TEST(VideoWriter, InterlacedH264CarriesTheFormat) {
    const auto frames = framesOf("pattern:bars,frames=10,size=64x48,interlace=t", 64, 48);
    vlmrender::VideoOptions o;
    o.crf = 10;
    const std::string path = writeVideo("fields.mov", smallFormat(64, 48, true), frames, o);
    AVFormatContext *fmt = nullptr;
    ASSERT_EQ(avformat_open_input(&fmt, path.c_str(), nullptr, nullptr), 0);
    ASSERT_GE(avformat_find_stream_info(fmt, nullptr), 0);
    // The video stream stands alone; no sound stream is added.
    ASSERT_EQ(fmt->nb_streams, 1u);
    const AVStream *st = fmt->streams[0];
    EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(st->codecpar->width, 64);
    EXPECT_EQ(st->codecpar->height, 48);
    EXPECT_EQ(st->avg_frame_rate.num, 25 * st->avg_frame_rate.den);
    EXPECT_EQ(st->codecpar->field_order, AV_FIELD_TT);
    // This count comes from the container's own tables, not from decoding, and needs a format such
    // as MOV that stores it.
    EXPECT_EQ(st->nb_frames, 10);
    avformat_close_input(&fmt);
    // Looks through the whole shared folder, so a .part file left by an earlier test of the same
    // run fails here too.
    for (const auto &e : fs::directory_iterator(workDir()))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

// A Y4M file long enough to be flushed to the disk several times while it
// is written (every 8 MB, beside the writing) holds every frame as given,
// under its own name only.
TEST(Y4MWriter, FlushedAsItGrowsHoldsEveryFrame) {
    // A frame takes 1920 * 1080 * 3 / 2 = 3110400 bytes, so nine come to 27993600 and pass the 8
    // MB mark three times.
    const vlmhost::OutputFormat format = smallFormat(1920, 1080, false);
    const std::string path = (workDir() / "long.y4m").string();
    const int frames = 9; // 28 MB
    std::string error;
    {
        // The inner block ends the writer's life before the file is opened for reading.
        vlmhost::Y4MWriter writer;
        ASSERT_TRUE(writer.open(path, format, &error)) << error;
        for (int k = 0; k < frames; ++k) {
            ImagePtr frame = newImage(format.width, format.height);
            ASSERT_TRUE(frame);
            // The planes lie one after the other, rows without padding.
            const size_t luma = size_t(format.width) * format.height;
            // Each plane of each frame gets a value of its own: 16, 17, 18 in frame 0 up to 176,
            // 177, 178 in frame 8. A plane or frame in the wrong place therefore shows, and all
            // values fit in a byte.
            for (int p = 0; p < 3; ++p)
                std::memset(frame->planes[p], 16 + 20 * k + p, p == 0 ? luma : luma / 4);
            ASSERT_TRUE(writer.write(*frame, &error)) << error;
        }
        ASSERT_TRUE(writer.finish(&error)) << error;
    }
    std::ifstream in(path, std::ios::binary);
    std::string header;
    // Takes the stream header up to its line break; from here on the file is a FRAME line followed
    // by the three planes, over and over.
    std::getline(in, header);
    const size_t ySize = size_t(1920) * 1080, cSize = ySize / 4;
    for (int k = 0; k < frames; ++k) {
        std::string mark;
        std::getline(in, mark);
        ASSERT_EQ(mark, "FRAME") << "frame " << k;
        std::vector<char> bytes(ySize + 2 * cSize);
        ASSERT_TRUE(in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
            << "frame " << k;
        for (int p = 0; p < 3; ++p) {
            // Y starts at 0, U at 2073600 and V at 2592000.
            const size_t from = p == 0 ? 0 : ySize + (p - 1) * cSize;
            const size_t n = p == 0 ? ySize : cSize;
            // The count equals n only if every byte of the plane has the value. The cast to char
            // matters: where char is signed, 176 is stored as -80 and would not equal the int 176.
            EXPECT_EQ(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(from + n),
                                 static_cast<char>(16 + 20 * k + p)),
                      static_cast<std::ptrdiff_t>(n))
                << "frame " << k << " plane " << p;
        }
    }
    // Nothing may follow the ninth frame.
    EXPECT_EQ(in.peek(), EOF);
    for (const auto &e : fs::directory_iterator(workDir()))
        EXPECT_EQ(e.path().string().find("long.y4m.part"), std::string::npos) << e.path();
}

// Codec and container must fit, and each codec takes its own options.
TEST(VideoWriter, OptionsAreChecked) {
    struct Case {
        const char *path, *codec;
        // -1 stands for no quality given, as 0 does for no bit rate further down; the rows that
        // are accepted without them show this.
        int crf;
        const char *preset, *profile;
        int64_t bitrate;
        const char *expect; // empty: accepted
    };
    // The rows that expect a message each break one rule, and the text quotes the part that tells
    // the user what to do. The last four are accepted; a.MKV and ProRes_KS among them show that
    // capitals in an extension or codec name do no harm.
    const Case cases[] = {
        {"a.avi", "", -1, "", "", 0, "a video file is .mp4, .mov or .mkv"},
        {"a.mp4", "ffv1", -1, "", "", 0, "a .mp4 file cannot hold FFV1 (use .mkv or .mov)"},
        {"a.mkv", "vp9", -1, "", "", 0, "use h264, h265, prores, ffv1"},
        {"a.mp4", "", 52, "", "", 0, "--crf 52"},
        {"a.mkv", "", 20, "", "", 0, "FFV1 is lossless"},
        {"a.mp4", "prores", -1, "", "", 0, "a .mp4 file cannot hold ProRes (use .mov or .mkv)"},
        {"a.mov", "prores", 20, "", "", 0, "ProRes takes --profile instead"},
        {"a.mov", "prores", -1, "", "xq", 0, "--profile xq: ProRes has proxy, lt, standard"},
        {"a.mp4", "h264", -1, "", "hq", 0, "H.264 has no profiles"},
        {"a.mp4", "h264", -1, "quick", "", 0, "--preset quick: use ultrafast"},
        {"a.mp4", "h264", 20, "", "", 8000000, "a quality or a bit rate, not both"},
        {"a.MKV", "h264", 23, "slow", "", 0, ""},
        {"a.mov", "ProRes_KS", -1, "", "4444", 0, ""},
        {"a.mp4", "hevc", -1, "fast", "", 2500000, ""},
        {"a.mov", "ffv1", -1, "", "", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + c.codec);
        vlmrender::VideoOptions o;
        o.codec = c.codec;
        o.crf = c.crf;
        o.preset = c.preset;
        o.profile = c.profile;
        o.bitrate = c.bitrate;
        std::string error;
        const bool ok = vlmrender::checkVideoOptions(c.path, o, &error);
        // The result must be true just when no message is expected. The text check then passes of
        // itself for accepted rows, as an empty text is found in any string.
        EXPECT_EQ(ok, !*c.expect) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
}

// One clear message naming the file and the problem.
TEST(BadVideo, EachProblemIsNamed) {
    const auto frames = framesOf("pattern:bars,frames=12,size=64x48", 64, 48);
    const std::string mkv = writeVideo("good.mkv", smallFormat(64, 48, false), frames);
    // The bytes of two good files are the raw material for the cut and beheaded ones in the table.
    const std::string mkvBytes = fileBytes(mkv);
    const std::string mp4 = writeVideo("good.mp4", smallFormat(64, 48, false), frames);
    const std::string mp4Bytes = fileBytes(mp4);
    // A WAV file: a second of silence, sound only.
    std::string wav;
    // Appends the lowest bytes of v, least significant first, as WAV wants its numbers: put(16000,
    // 4) adds 80 3E 00 00 in hex.
    auto put = [&wav](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    wav += "RIFF";
    // The RIFF size leaves out its own first 8 bytes: 4 for "WAVE", 24 for the format chunk and 8
    // for the data chunk's header make 36, then come the 16000 bytes of sound.
    put(36 + 16000, 4);
    wav += "WAVEfmt ";
    // Size of the format chunk's body, the six numbers that follow: 2 + 2 + 4 + 4 + 2 + 2 bytes.
    put(16, 4);
    put(1, 2);    // PCM
    put(1, 2);    // one channel
    put(8000, 4); // samples per second
    // Bytes per second, 8000 samples of 2 bytes; then the bytes per sample and the bits per
    // sample. They have to agree with each other.
    put(16000, 4);
    put(2, 2);
    put(16, 2);
    wav += "data";
    put(16000, 4);
    wav.resize(wav.size() + 16000, '\0');
    struct Case {
        const char *name;
        std::string bytes;
        const char *expect;
    };
    const Case cases[] = {
        {"text.mp4", "this is no video at all, only words\n", "not a video file"},
        {"empty.mkv", "", "the file is empty"},
        {"short.mkv", mkvBytes.substr(0, 100), "damaged: it starts as Matroska"},
        {"short.mp4", mp4Bytes.substr(0, 300), "damaged: none of its streams"},
        {"sound.wav", wav, "has no video stream"},
        {"cut.mkv", mkvBytes.substr(0, mkvBytes.size() * 2 / 3), "ends early"},
        {"cut.mp4", mp4Bytes.substr(0, mp4Bytes.size() * 2 / 3), "ends early"},
        {"headless.mp4", mp4Bytes.substr(mp4Bytes.size() / 2), "not a video file"},
    };
    for (const Case &c : cases) {
        const std::string path = (workDir() / c.name).string();
        putBytes(path, c.bytes);
        std::string error;
        // 0 is the answer for a clip that was refused.
        EXPECT_EQ(vlmhost::clipStoreAdd(path, &error), 0) << c.name;
        // rfind with position 0 tries only the start of the string, so this asks that the message
        // begin with the path.
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << " gave: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    // No refused file may stay behind in the store. The count of 0 also assumes that nothing was
    // in it when the test began.
    EXPECT_EQ(vlmhost::clipStoreCount(), 0);
}

// A frame damaged in the middle opens, reads up to the damage, and then
// names the damaged frame.
TEST(BadVideo, DamagedFrameInTheMiddleIsNumbered) {
    const auto frames = framesOf("pattern:bars,frames=12,size=64x48", 64, 48);
    const std::string good = writeVideo("whole.mkv", smallFormat(64, 48, false), frames);
    // Packets are numbered in decode order, but FFV1 does not reorder pictures, so packet 6 is
    // frame 6.
    const auto [pos, size] = packetPlace(good, 6);
    ASSERT_GT(pos, 0);
    ASSERT_GT(size, 64);
    std::string bytes = fileBytes(good);
    // Flips bits in the middle half of the packet: with 400 bytes, bytes 100 to 299. XOR with a
    // value other than zero changes each of them, while the length stays, so the container around
    // the packet and the other frames' places remain intact.
    for (int i = size / 4; i < size * 3 / 4; ++i)
        bytes[static_cast<size_t>(pos + i)] ^= 0x5A;
    const std::string path = (workDir() / "damaged.mkv").string();
    putBytes(path, bytes);
    std::string error;
    auto clip = vlmhost::openClip(path, &error);
    ASSERT_TRUE(clip) << error;
    ImagePtr back = newImage(64, 48);
    for (int k = 0; k < 6; ++k) {
        ASSERT_TRUE(clip->readFrame(k, back.get(), &error)) << error;
        EXPECT_TRUE(samePixels(*back, *frames[k]));
    }
    EXPECT_FALSE(clip->readFrame(6, back.get(), &error));
    // The whole message is compared, including FFmpeg's own wording for invalid data in the
    // brackets.
    EXPECT_EQ(error, path + ": frame 6 is damaged (Invalid data found when processing input)");
    // Every FFV1 picture is a key picture: the frames after the damage read
    // whole, also when decoding would pass the damage on the way.
    auto fresh = vlmhost::openClip(path, &error);
    ASSERT_TRUE(fresh) << error;
    // The first clip has just failed on frame 6 and must recover; the fresh one has read nothing
    // yet and jumps straight to 8, across the damage.
    for (auto *c : {clip.get(), fresh.get()}) {
        ASSERT_TRUE(c->readFrame(8, back.get(), &error)) << error;
        EXPECT_TRUE(samePixels(*back, *frames[8]));
    }
}

#ifdef VLMRENDER
struct RunResult {
    // Exit code of the program, or 128 plus the signal number if a signal ended it.
    int status = -1;
    std::string out, err;
};

// vlmrender with the operator directory given.
RunResult vlmrender(const std::vector<std::string> &args, const std::string &kvops) {
    static int counter = 0;
    // A number per run keeps the output files of successive runs apart.
    const std::string base = (workDir() / ("run" + std::to_string(++counter))).string();
    const pid_t pid = fork();
    if (pid == 0) {
        // Output goes to files, not pipes: the parent can wait for the end first and read
        // afterwards, without the child blocking on a full pipe.
        if (!std::freopen((base + ".out").c_str(), "w", stdout) ||
            !std::freopen((base + ".err").c_str(), "w", stderr))
            _exit(126);
        // Set after the fork, so only the child sees it and the test process keeps its own
        // environment.
        setenv("KVOPS", kvops.c_str(), 1);
        // execv wants pointers to writable characters, so argv points into these copies. They must
        // not be changed or moved between filling argv and the call.
        std::vector<std::string> copy = args;
        std::string bin = VLMRENDER;
        std::vector<char *> argv{bin.data()};
        for (auto &a : copy)
            argv.push_back(a.data());
        // execv finds the end of the arguments by this null pointer.
        argv.push_back(nullptr);
        execv(bin.c_str(), argv.data());
        // Reached only if execv failed. _exit leaves without running the exit handlers the child
        // inherited from the test process; 127 is the shell's code for a command that was not
        // found.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    RunResult r;
    // As a shell reports it: exit code 1 stays 1, an end by signal 11 becomes 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = fileBytes(base + ".out");
    r.err = fileBytes(base + ".err");
    // The captured text now lives in r, and the work folder keeps only the videos.
    fs::remove(base + ".out");
    fs::remove(base + ".err");
    return r;
}

// Paths in dir, not in its subfolders, that contain ".part". The whole path is searched, so dir
// itself must not have that in its name.
std::vector<std::string> leftovers(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir))
        if (e.path().string().find(".part") != std::string::npos)
            names.push_back(e.path().string());
    return names;
}

// The defaults are the answer for a file that does not open or does not hold exactly one stream;
// they match no expected row, so the test fails on the comparison.
struct Decoded {
    AVCodecID codec = AV_CODEC_ID_NONE;
    int width = 0, height = 0, frames = 0;
    AVRational rate{0, 1};
    AVFieldOrder fieldOrder = AV_FIELD_UNKNOWN;
};

// What libavformat and libavcodec find in a file, every frame decoded.
Decoded decodeAll(const std::string &path) {
    Decoded d;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return d;
    if (avformat_find_stream_info(fmt, nullptr) >= 0 && fmt->nb_streams == 1) {
        const AVStream *st = fmt->streams[0];
        d.codec = st->codecpar->codec_id;
        d.width = st->codecpar->width;
        d.height = st->codecpar->height;
        d.rate = st->avg_frame_rate;
        d.fieldOrder = st->codecpar->field_order;
        const AVCodec *codec = avcodec_find_decoder(d.codec);
        AVCodecContext *dec = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(dec, st->codecpar);
        AVPacket *pkt = av_packet_alloc();
        AVFrame *frame = av_frame_alloc();
        if (avcodec_open2(dec, codec, nullptr) == 0) {
            bool more = true;
            while (more) {
                // After the last packet the loop runs once more and sends a null packet, which
                // makes the decoder hand out the frames it still holds back. Without that, H.264
                // with B-frames would be counted short.
                more = av_read_frame(fmt, pkt) >= 0;
                avcodec_send_packet(dec, more ? pkt : nullptr);
                av_packet_unref(pkt);
                // One packet may yield no frame or several, so frames are taken until the decoder
                // wants more input or is done.
                while (avcodec_receive_frame(dec, frame) == 0)
                    ++d.frames;
            }
        }
        av_frame_free(&frame);
        av_packet_free(&pkt);
        avcodec_free_context(&dec);
    }
    avformat_close_input(&fmt);
    return d;
}

struct Transition {
    // name also becomes the output folder and the test's suffix; length is passed to --length as
    // written, in seconds ("1s") or frames ("20f").
    const char *name, *format, *output, *length;
    AVCodecID codec;
    int width, height, frames, rateNum, rateDen;
    AVFieldOrder fieldOrder;
};

void PrintTo(const Transition &t, std::ostream *os) {
    *os << t.name;
}

class RenderedVideo : public testing::TestWithParam<Transition> {};

// A transition between an MP4 and a MOV input, rendered to a video file,
// decodes with the output format's frame count, size, rate and fields.
TEST_P(RenderedVideo, DecodesWithTheOutputFormat) {
    const Transition &t = GetParam();
    // Both inputs are smaller than any of the output formats, so the size found in the result
    // cannot just be an input's.
    const auto a = framesOf("pattern:bars,frames=30,size=360x288", 360, 288);
    const auto b = framesOf("pattern:framenumber,frames=30,size=360x288", 360, 288);
    const std::string in1 = writeVideo("a.mp4", smallFormat(360, 288, false), a);
    const std::string in2 = writeVideo("b.mov", smallFormat(360, 288, false), b);
    // A folder per case, so that leftovers() sees this render's files and no others.
    const fs::path dir = workDir() / t.name;
    fs::create_directories(dir);
    const std::string out = (dir / t.output).string();
    const RunResult r = vlmrender({"render", "VLMTiles1", "-i", in1, "-i", in2, "-o", out,
                                   "--format", t.format, "--length", t.length},
                                  REAL_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    const Decoded d = decodeAll(out);
    EXPECT_EQ(d.codec, t.codec);
    EXPECT_EQ(d.width, t.width);
    EXPECT_EQ(d.height, t.height);
    EXPECT_EQ(d.frames, t.frames);
    // Compared crosswise, so that 30000/1001 is matched exactly without rounding: both sides are
    // 30030000 for NTSC.
    EXPECT_EQ(d.rate.num * t.rateDen, t.rateNum * d.rate.den);
    EXPECT_EQ(d.fieldOrder, t.fieldOrder);
    EXPECT_TRUE(leftovers(dir).empty());
}

// The codec follows from the extension, H.264 for .mp4 and .mov, FFV1 for .mkv. One second of PAL
// makes 25 frames; the other two lengths are given in frames.
INSTANTIATE_TEST_SUITE_P(
    Formats, RenderedVideo,
    testing::Values(Transition{"pal_mp4", "pal", "out.mp4", "1s", AV_CODEC_ID_H264, 720, 576, 25,
                               25, 1, AV_FIELD_TT},
                    Transition{"ntsc_mov", "ntsc", "out.mov", "20f", AV_CODEC_ID_H264, 720, 480, 20,
                               30000, 1001, AV_FIELD_TT},
                    Transition{"p720_mkv", "720p50", "out.mkv", "10f", AV_CODEC_ID_FFV1, 1280, 720,
                               10, 50, 1, AV_FIELD_PROGRESSIVE}),
    [](const auto &info) { return std::string(info.param.name); });

// The probe shows the clip as the host sees it; a bad file gets one line.
TEST(Probe, ShowsSizeRateFieldsAndLength) {
    const auto frames = framesOf("pattern:bars,frames=12,size=64x48,interlace=t", 64, 48);
    const std::string path = writeVideo("probe.mkv", smallFormat(64, 48, true), frames);
    RunResult r = vlmrender({"probe", path}, REAL_KVOPS);
    ASSERT_EQ(r.status, 0) << r.err;
    // The whole text is compared, line breaks and spacing included, so any change to the probe's
    // layout has to be made here as well. The length is 12 / 25 = 0.48 s.
    EXPECT_EQ(r.out,
              "input:       " + path +
                  "\nsize:        64 x 48\nframe rate:  25 fps\nfield order: interlaced, "
                  "top field first\npixel shape: 1:1\ncolour:      smpte170m matrix, smpte170m "
                  "primaries, smpte170m transfer, limited range\nlength:      12 frames "
                  "(0.48 s)\n");
    const std::string text = (workDir() / "words.mov").string();
    // The name says .mov but the content is plain text, so the extension alone must not get it
    // accepted.
    putBytes(text, "no pictures in here\n");
    r = vlmrender({"probe", text}, REAL_KVOPS);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err.rfind("vlmrender probe: " + text + ": unknown kind of input", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

// --in-point/--out-point and -ss/-t before an -i choose the frames its
// scene uses; a long effect that passes its input through shows them.
TEST(InputRange, ChoosesTheFramesTheSceneUses) {
    // Source and output are both FFV1, so the frames can be compared byte for byte; their distinct
    // numbers tell which source frame was used.
    const auto source = framesOf("pattern:framenumber,frames=30,size=720x576", 720, 576);
    const std::string in = writeVideo("numbers.mkv", smallFormat(720, 576, false), source);
    const std::string kvops = TEST_KVOPS;
    struct Case {
        std::vector<std::string> range;
        // Source frame expected as the output's first; the other four must follow on from it.
        int first;
    };
    // At 25 frames per second 0.4 s is frame 10 and 0.8 s frame 20. The out-point is not included:
    // 20 to 25f leaves frames 20 to 24, just the five that --length asks for. 3f with 0.2 s gives
    // 3 to 7.
    const Case cases[] = {
        {{"--in-point", "10f"}, 10},
        {{"-ss", "0.4"}, 10},
        {{"--in-point=00:00.8", "--out-point", "25f"}, 20},
        {{"-ss", "3f", "-t", "0.2s"}, 3},
    };
    for (const Case &c : cases) {
        const std::string out = (workDir() / "range.mkv").string();
        std::vector<std::string> args = {"render", "TestLong"};
        // The range goes in ahead of -i because it applies to the input that follows; the last but
        // one of the bad cases below shows what happens otherwise.
        args.insert(args.end(), c.range.begin(), c.range.end());
        for (const char *a : {"-i", in.c_str(), "-y", "-o", out.c_str(), "--length", "5f"})
            args.push_back(a);
        const RunResult r = vlmrender(args, kvops);
        ASSERT_EQ(r.status, 0) << r.err;
        std::string error;
        auto clip = vlmhost::openClip(out, &error);
        ASSERT_TRUE(clip) << error;
        ASSERT_EQ(clip->frameCount(), 5);
        ImagePtr back = newImage(720, 576);
        for (int k = 0; k < 5; ++k) {
            ASSERT_TRUE(clip->readFrame(k, back.get(), &error)) << error;
            EXPECT_TRUE(samePixels(*back, *source[c.first + k]))
                << c.range[0] << ": frame " << k << " is not source frame " << c.first + k;
        }
    }
    struct Bad {
        std::vector<std::string> args;
        const char *expect;
    };
    // The source has 30 frames. An in-point of 28 is inside it but leaves only 2 for a scene of 5;
    // 40 and 31 lie past the end. The remaining rows contradict themselves, cannot be read as a
    // time or stand in the wrong place.
    const Bad bad[] = {
        {{"--in-point", "28f", "-i", in}, "has 2 frames between its in- and out-points"},
        {{"--in-point", "40f", "-i", in}, "the in-point (frame 40) is past its end (30 frames)"},
        {{"--out-point", "31f", "-i", in}, "the out-point (frame 31) is past its end"},
        {{"-ss", "10f", "--out-point", "5f", "-i", in}, "is not after the in-point"},
        {{"-ss", "soon", "-i", in}, "the in-point 'soon' is not a time"},
        {{"-i", in, "-ss", "1"}, "'-ss' comes after the last input"},
        {{"-t", "1", "--out-point", "2", "-i", in}, "give one of them"},
    };
    for (const Bad &b : bad) {
        std::vector<std::string> args = {"render", "TestLong"};
        args.insert(args.end(), b.args.begin(), b.args.end());
        // The output folder does not exist, so no file can result, and the message about the range
        // must appear all the same.
        for (const char *a : {"-o", "/nonexistent/x.mkv", "--length", "5f"})
            args.push_back(a);
        const RunResult r = vlmrender(args, kvops);
        EXPECT_NE(r.status, 0);
        EXPECT_NE(r.err.find(b.expect), std::string::npos) << r.err;
    }
}

// A damaged frame stops the render with its number; nothing is written.
TEST(BadVideo, DamagedFrameStopsTheRender) {
    const auto frames = framesOf("pattern:bars,frames=12,size=720x576", 720, 576);
    const std::string good = writeVideo("render_whole.mkv", smallFormat(720, 576, false), frames);
    const auto [pos, size] = packetPlace(good, 6);
    // Makes sure the packet was found and is large enough for the damage to hit picture data.
    ASSERT_GT(size, 64);
    std::string bytes = fileBytes(good);
    // The same damage as in the test above that reads the clip directly: the middle half of frame
    // 6, length unchanged.
    for (int i = size / 4; i < size * 3 / 4; ++i)
        bytes[static_cast<size_t>(pos + i)] ^= 0x5A;
    const std::string in = (workDir() / "render_damaged.mkv").string();
    putBytes(in, bytes);
    const fs::path dir = workDir() / "damaged_out";
    fs::create_directories(dir);
    // Once with one job and once with three: the ten frames asked for include the damaged one, and
    // its number has to be reported whichever way the work is divided.
    for (const char *jobs : {"1", "3"}) {
        const std::string out = (dir / "out.mp4").string();
        const RunResult r = vlmrender(
            {"render", "TestLong", "-i", in, "-o", out, "--length", "10f", "-j", jobs}, TEST_KVOPS);
        EXPECT_EQ(r.status, 1) << "-j " << jobs;
        EXPECT_NE(r.err.find(in + ": frame 6 is damaged"), std::string::npos)
            << "-j " << jobs << ": " << r.err;
        // Neither the finished name nor a partial file may remain; an empty folder also lets the
        // second round start like the first.
        EXPECT_TRUE(fs::is_empty(dir)) << "-j " << jobs;
    }
}
#endif

} // namespace
