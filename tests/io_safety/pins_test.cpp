// Faults that once passed every test: the field flags H.264 and ProRes
// pictures carry, characters beyond U+FFFF in saved settings, the length
// limit of a text setting, and joining 4:2:2 Y4M parts.
#include <gtest/gtest.h>

#include "../common/shellrun.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Result = vlmtest::ShellResult;
const auto shell = vlmtest::runShell;
const auto slurp = vlmtest::readWholeFile;

std::string workDir(const std::string &name) {
    const std::string d =
        (fs::temp_directory_path() / ("vlm_pins_" + std::to_string(getpid()) + "_" + name))
            .string();
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

const std::string kFault = std::string("env KVOPS=") + FAULT_KVOPS + " " + VLMRENDER;
const std::string kReal = std::string("env KVOPS=") + REAL_KVOPS + " " + VLMRENDER;

// Per decoded picture: 'T' interlaced top field first, 'B' bottom first,
// 'P' progressive, read with libavformat and libavcodec.
std::string decodedFieldFlags(const std::string &path) {
    std::string flags;
    AVFormatContext *fmt = nullptr;
    if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0)
        return "not opened";
    AVCodecContext *dec = nullptr;
    AVPacket *pkt = av_packet_alloc();
    AVFrame *frame = av_frame_alloc();
    const int stream = avformat_find_stream_info(fmt, nullptr) >= 0
                           ? av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0)
                           : -1;
    if (stream >= 0) {
        const AVCodec *codec = avcodec_find_decoder(fmt->streams[stream]->codecpar->codec_id);
        dec = codec ? avcodec_alloc_context3(codec) : nullptr;
        if (dec && avcodec_parameters_to_context(dec, fmt->streams[stream]->codecpar) >= 0 &&
            avcodec_open2(dec, codec, nullptr) >= 0) {
            auto drain = [&] {
                while (avcodec_receive_frame(dec, frame) >= 0) {
                    flags += !frame->interlaced_frame ? 'P' : frame->top_field_first ? 'T' : 'B';
                    av_frame_unref(frame);
                }
            };
            while (av_read_frame(fmt, pkt) >= 0) {
                if (pkt->stream_index == stream && avcodec_send_packet(dec, pkt) >= 0)
                    drain();
                av_packet_unref(pkt);
            }
            avcodec_send_packet(dec, nullptr);
            drain();
        }
    }
    av_frame_free(&frame);
    av_packet_free(&pkt);
    avcodec_free_context(&dec);
    avformat_close_input(&fmt);
    return flags;
}

TEST(FieldFlags, EveryEncodedPictureCarriesTheOutputsFieldOrder) {
    const std::string dir = workDir("fields");
    struct Case {
        const char *format, *file, *codec, *expected;
    };
    // Four frames each: top first (i), bottom first (b), progressive (p),
    // through the 4:2:0 path (H.264) and the converting one (ProRes 4:2:2).
    const Case cases[] = {
        {"160x120@25i", "t.mp4", "h264", "TTTT"},   {"160x120@25b", "b.mp4", "h264", "BBBB"},
        {"160x120@25p", "p.mp4", "h264", "PPPP"},   {"160x120@25i", "t.mov", "prores", "TTTT"},
        {"160x120@25b", "b.mov", "prores", "BBBB"}, {"160x120@25i", "t.mkv", "h264", "TTTT"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.format) + " " + c.file);
        const std::string out = dir + "/" + c.file;
        const Result r = shell(kFault +
                               " render FaultTransition -i pattern:bars -i pattern:framenumber "
                               "--length 4 -j 1 --format " +
                               c.format + " -c:v " + c.codec + " -o " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        EXPECT_EQ(decodedFieldFlags(out), c.expected);
    }
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- settings texts

// Renders one frame of VLMText with `options`, saving its settings; the
// status and the saved file.
Result renderText(const std::string &dir, const std::string &options, std::string *saved) {
    fs::remove(dir + "/s.json");
    const Result r = shell(kReal +
                           " render VLMText -i pattern:bars --format 64x48@25p "
                           "--length 1 -j 1 -y -o " +
                           dir + "/out.y4m --save-settings " + dir + "/s.json " + options);
    *saved = slurp(dir + "/s.json");
    return r;
}

TEST(SettingsText, CharactersBeyondTheBasicPlaneSurviveSavingAndLoading) {
    const std::string dir = workDir("astral");
    const std::string grin = "\xF0\x9F\x98\x80", clef = "\xF0\x9D\x84\x9E"; // U+1F600, U+1D11E
    std::string saved;
    Result r = renderText(dir, "--set 'text=a" + grin + "b" + clef + "'", &saved);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(saved.find("\"text\": \"a" + grin + "b" + clef + "\""), std::string::npos) << saved;

    // Escaped pairs in a settings file come out as the same characters.
    {
        std::ofstream f(dir + "/in.json");
        f << R"({"effect": "VLMText", "settings": {"text": "\ud83d\ude00\ud834\udd1e!"}})";
    }
    r = renderText(dir, "--settings " + dir + "/in.json", &saved);
    ASSERT_EQ(r.status, 0) << r.output;
    EXPECT_NE(saved.find("\"text\": \"" + grin + clef + "!\""), std::string::npos) << saved;

    // Lone or encoded surrogates are refused, in a file and on the command line.
    {
        std::ofstream f(dir + "/lone.json");
        f << R"({"effect": "VLMText", "settings": {"text": "x\ud83dy"}})";
    }
    r = renderText(dir, "--settings " + dir + "/lone.json", &saved);
    EXPECT_EQ(r.status, 1) << r.output;
    r = renderText(dir, "--set \"$(printf 'text=ab\\355\\240\\275\\355\\270\\200')\"", &saved);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("not valid UTF-8 at byte 7 (an encoded surrogate)"), std::string::npos)
        << r.output;
    r = renderText(dir, "--set \"$(printf 'text=\\300\\257')\"", &saved);
    EXPECT_EQ(r.status, 1) << r.output;
    EXPECT_NE(r.output.find("(an overlong form)"), std::string::npos) << r.output;
    EXPECT_TRUE(saved.empty()) << "settings were saved after a refused text";
    fs::remove_all(dir);
}

TEST(SettingsText, TheLengthLimitCountsUtf16UnitsUpToTheLastThatFits) {
    // "text" holds 31 UTF-16 units and its terminator; a character beyond
    // U+FFFF takes two.
    const std::string dir = workDir("length");
    const std::string grin = "\xF0\x9F\x98\x80";
    struct Case {
        std::string text;
        bool fits;
    };
    const Case cases[] = {
        {std::string(31, 'a'), true},
        {std::string(32, 'a'), false},
        {std::string(29, 'a') + grin, true},       // 31 units
        {std::string(30, 'a') + grin, false},      // 32 units
        {std::string(30, 'a') + "\xC3\xA9", true}, // 31 units in 32 bytes
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        std::string saved;
        const Result r = renderText(dir, "--set 'text=" + c.text + "'", &saved);
        if (c.fits) {
            EXPECT_EQ(r.status, 0) << r.output;
            EXPECT_NE(saved.find("\"text\": \"" + c.text + "\""), std::string::npos) << saved;
        } else {
            EXPECT_EQ(r.status, 1) << r.output;
            EXPECT_NE(r.output.find("setting 'text' holds at most 31 characters"),
                      std::string::npos)
                << r.output;
        }
    }
    fs::remove_all(dir);
}

// ---------------------------------------------------------------- concat

TEST(Concat, JoinsY4mPartsOfEveryChromaLayout) {
    const std::string dir = workDir("concat");
    // Odd sizes: a chroma row count of (h + 1) / 2 instead of h (or the
    // other way round) shows as a wrong frame count or wrong bytes.
    for (const char *pixfmt : {"yuv422p", "yuv420p", "yuv444p", "gray"}) {
        SCOPED_TRACE(pixfmt);
        const std::string a = dir + "/a.y4m", b = dir + "/b.y4m", out = dir + "/ab.y4m";
        for (const auto &[path, source] : {std::pair{a, "testsrc2=size=66x50:rate=25"},
                                           std::pair{b, "smptebars=size=66x50:rate=25"}}) {
            const Result r = shell(std::string("ffmpeg -v error -y -f lavfi -i ") + source +
                                   " -frames:v 3 -pix_fmt " + pixfmt + " -strict -1 " + path);
            ASSERT_EQ(r.status, 0) << r.output;
        }
        const Result r = shell(std::string(VLMRENDER) + " concat " + a + " " + b + " -y -o " + out);
        ASSERT_EQ(r.status, 0) << r.output;
        const std::string pa = slurp(a), pb = slurp(b), joined = slurp(out);
        // The second part's frames follow the first part's whole, byte for byte.
        const size_t headerB = pb.find('\n') + 1;
        EXPECT_EQ(joined.size(), pa.size() + pb.size() - headerB);
        EXPECT_TRUE(joined == pa + pb.substr(headerB)) << "the joined bytes differ";
        const Result count = shell("ffprobe -v error -count_frames -select_streams v:0 "
                                   "-show_entries stream=nb_read_frames -of csv=p=0 " +
                                   out);
        EXPECT_EQ(count.output, "6\n");
    }
    fs::remove_all(dir);
}

} // namespace
