// Video files as clips and as vlmrender's output: lossless and H.264 round
// trips, bad inputs, and what libavformat finds in the files written.
#include "videoout.h"

#include <vlmhost/host.h>
#include <vlmhost/session.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vlmhost::ImagePtr;

namespace {

fs::path workDir() {
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vlm_videoio_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

vlmhost::OutputFormat smallFormat(int w, int h, bool interlaced) {
    return vlmhost::OutputFormat{"t", "test", w, h, interlaced, 25, 1, 1000, false, 4, 3};
}

ImagePtr newImage(int w, int h) {
    return ImagePtr(opAllocImage(w, h, OPIMAGE_YUV420, 0));
}

size_t planarBytes(const OpImage &im) {
    return static_cast<size_t>(im.width) * im.height +
           2 * static_cast<size_t>(im.width / 2) * (im.height / 2);
}

bool samePixels(const OpImage &a, const OpImage &b) {
    return a.width == b.width && a.height == b.height &&
           std::memcmp(a.planes[0], b.planes[0], planarBytes(a)) == 0;
}

double psnrY(const OpImage &a, const OpImage &b) {
    double sum = 0;
    const size_t n = static_cast<size_t>(a.width) * a.height;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a.planes[0][i]) - double(b.planes[0][i]);
        sum += d * d;
    }
    return sum == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 * n / sum);
}

// Frames of a clip as planar images of its size.
std::vector<ImagePtr> framesOf(const std::string &input, int w, int h) {
    std::string error;
    auto clip = vlmhost::openClip(input, &error);
    EXPECT_TRUE(clip) << error;
    std::vector<ImagePtr> frames;
    for (int k = 0; clip && k < clip->frameCount(); ++k) {
        frames.push_back(newImage(w, h));
        EXPECT_TRUE(clip->readFrame(k, frames.back().get(), &error)) << error;
    }
    return frames;
}

std::string writeVideo(const std::string &name, const vlmhost::OutputFormat &format,
                       const std::vector<ImagePtr> &frames, const vlmrender::VideoOptions &o = {}) {
    const std::string path = (workDir() / name).string();
    vlmrender::VideoWriter writer;
    std::string error;
    EXPECT_TRUE(writer.open(path, format, o, &error)) << error;
    for (const auto &f : frames)
        EXPECT_TRUE(writer.write(*f, &error)) << error;
    EXPECT_TRUE(writer.finish(&error)) << error;
    return path;
}

std::string fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void putBytes(const std::string &path, const std::string &bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Byte offset and size of the packet of video frame n (decode order).
std::pair<int64_t, int> packetPlace(const std::string &path, int n) {
    AVFormatContext *fmt = nullptr;
    std::pair<int64_t, int> place{-1, 0};
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return place;
    AVPacket *pkt = av_packet_alloc();
    for (int k = 0; av_read_frame(fmt, pkt) >= 0; av_packet_unref(pkt))
        if (k++ == n && place.first < 0)
            place = {pkt->pos, pkt->size};
    av_packet_free(&pkt);
    avformat_close_input(&fmt);
    return place;
}

struct RoundTrip {
    const char *name;
    bool interlaced;
};

class LosslessRoundTrip : public testing::TestWithParam<RoundTrip> {};

// Every frame and field of an FFV1 file reads back as it was written, in
// order and out of order.
TEST_P(LosslessRoundTrip, FramesAndFieldsReadBackEqual) {
    const bool interlaced = GetParam().interlaced;
    const int w = 64, h = 48, n = 12;
    const auto frames = framesOf(
        "pattern:bars,frames=12,size=64x48" + std::string(interlaced ? ",interlace=t" : ""), w, h);
    ASSERT_EQ(frames.size(), size_t(n));
    const std::string path =
        writeVideo(std::string(GetParam().name) + ".mkv", smallFormat(w, h, interlaced), frames);
    std::string error;
    auto clip = vlmhost::openClip(path, &error);
    ASSERT_TRUE(clip) << error;
    EXPECT_EQ(clip->frameCount(), n);
    EXPECT_EQ(clip->width(), w);
    EXPECT_EQ(clip->height(), h);
    EXPECT_EQ(clip->fpsNum() * 1, 25 * clip->fpsDen());
    EXPECT_EQ(clip->interlaced(), interlaced);
    EXPECT_TRUE(clip->topFieldFirst());
    ImagePtr back = newImage(w, h);
    for (int k : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 11, 3, 7, 0, 10}) {
        ASSERT_TRUE(clip->readFrame(k, back.get(), &error)) << error;
        EXPECT_TRUE(samePixels(*back, *frames[k])) << "frame " << k;
    }
    // A field is the frame's even or odd rows, the chroma rows alternating
    // between the fields as the luma rows do.
    ImagePtr field = newImage(w, h / 2);
    for (int k : {4, 9}) {
        for (int f = 0; f < 2; ++f) {
            ASSERT_TRUE(clip->readField(k, f, field.get(), &error)) << error;
            const OpImage &src = *frames[k];
            for (int y = 0; y < h / 2; ++y)
                EXPECT_EQ(std::memcmp(field->planes[0] + y * w, src.planes[0] + (2 * y + f) * w, w),
                          0)
                    << "frame " << k << " field " << f << " row " << y;
            for (int p = 1; p <= 2; ++p)
                for (int y = 0; y < h / 4; ++y)
                    EXPECT_EQ(std::memcmp(field->planes[p] + y * w / 2,
                                          src.planes[p] + (2 * y + f) * w / 2, w / 2),
                              0)
                        << "frame " << k << " field " << f << " plane " << p << " row " << y;
        }
    }
}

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
    for (int k : {57, 3, 51, 49, 50, 0, 30, 29})
        order.push_back(k);
    for (int k : order) {
        ASSERT_TRUE(clip->readFrame(k, back.get(), &error)) << error;
        const double own = psnrY(*back, *frames[k]);
        EXPECT_GT(own, 35.0) << "frame " << k;
        if (k + 1 < n) {
            EXPECT_LT(psnrY(*back, *frames[k + 1]), own - 5) << "frame " << k;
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
    ASSERT_EQ(fmt->nb_streams, 1u);
    const AVStream *st = fmt->streams[0];
    EXPECT_EQ(st->codecpar->codec_id, AV_CODEC_ID_H264);
    EXPECT_EQ(st->codecpar->width, 64);
    EXPECT_EQ(st->codecpar->height, 48);
    EXPECT_EQ(st->avg_frame_rate.num, 25 * st->avg_frame_rate.den);
    EXPECT_EQ(st->codecpar->field_order, AV_FIELD_TT);
    EXPECT_EQ(st->nb_frames, 10);
    avformat_close_input(&fmt);
    for (const auto &e : fs::directory_iterator(workDir()))
        EXPECT_EQ(e.path().string().find(".part"), std::string::npos) << e.path();
}

TEST(VideoWriter, OptionsAreChecked) {
    struct Case {
        const char *path, *codec;
        int crf;
        const char *expect;
    };
    const Case cases[] = {
        {"a.avi", "", -1, "a video file is .mp4, .mov or .mkv"},
        {"a.mp4", "ffv1", -1, "cannot hold FFV1"},
        {"a.mkv", "vp9", -1, "use h264 or ffv1"},
        {"a.mp4", "", 52, "--crf 52"},
        {"a.mkv", "", 20, "FFV1 is lossless"},
    };
    for (const Case &c : cases) {
        std::string error;
        EXPECT_FALSE(vlmrender::checkVideoOptions(c.path, {c.codec, c.crf}, &error)) << c.path;
        EXPECT_NE(error.find(c.expect), std::string::npos) << error;
    }
    std::string error;
    EXPECT_TRUE(vlmrender::checkVideoOptions("a.MKV", {"h264", 23}, &error)) << error;
}

// One clear message naming the file and the problem.
TEST(BadVideo, EachProblemIsNamed) {
    const auto frames = framesOf("pattern:bars,frames=12,size=64x48", 64, 48);
    const std::string mkv = writeVideo("good.mkv", smallFormat(64, 48, false), frames);
    const std::string mkvBytes = fileBytes(mkv);
    const std::string mp4 = writeVideo("good.mp4", smallFormat(64, 48, false), frames);
    const std::string mp4Bytes = fileBytes(mp4);
    // A WAV file: a second of silence, sound only.
    std::string wav;
    auto put = [&wav](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            wav += static_cast<char>((v >> (8 * i)) & 0xFF);
    };
    wav += "RIFF";
    put(36 + 16000, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);    // PCM
    put(1, 2);    // one channel
    put(8000, 4); // samples per second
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
        {"empty.mkv", "", "not a video file"},
        {"sound.wav", wav, "has no video stream"},
        {"cut.mkv", mkvBytes.substr(0, mkvBytes.size() * 2 / 3), "ends early"},
        {"cut.mp4", mp4Bytes.substr(0, mp4Bytes.size() * 2 / 3), "ends early"},
        {"headless.mp4", mp4Bytes.substr(mp4Bytes.size() / 2), "not a video file"},
    };
    for (const Case &c : cases) {
        const std::string path = (workDir() / c.name).string();
        putBytes(path, c.bytes);
        std::string error;
        EXPECT_EQ(vlmhost::clipStoreAdd(path, &error), 0) << c.name;
        EXPECT_EQ(error.rfind(path + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << c.name << " gave: " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << error;
    }
    EXPECT_EQ(vlmhost::clipStoreCount(), 0);
}

// A frame damaged in the middle opens, reads up to the damage, and then
// names the damaged frame.
TEST(BadVideo, DamagedFrameInTheMiddleIsNumbered) {
    const auto frames = framesOf("pattern:bars,frames=12,size=64x48", 64, 48);
    const std::string good = writeVideo("whole.mkv", smallFormat(64, 48, false), frames);
    const auto [pos, size] = packetPlace(good, 6);
    ASSERT_GT(pos, 0);
    ASSERT_GT(size, 64);
    std::string bytes = fileBytes(good);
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
    EXPECT_EQ(error, path + ": frame 6 is damaged (Invalid data found when processing input)");
}

} // namespace
