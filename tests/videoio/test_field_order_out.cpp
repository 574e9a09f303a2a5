// Bottom-field-first output: the writers tag the order on every H.264
// picture, in the container and in the Y4M header, and keep each field's
// colour to itself.
#include "videoout.h"

#include <vlmhost/host.h>
#include <vlmhost/session.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using vlmhost::ImagePtr;

namespace {

// Returns what the command prints on stdout; stderr is captured only if the command redirects it,
// as the ffmpeg call below does with 2>&1. The exit status is dropped and a failed popen gives an
// empty string, so callers notice a failure only by comparing the text or its size.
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

// A packed frame as an effect puts it, woven: red rows in the top field,
// blue in the bottom one, a bright luma line every 8 columns.
ImagePtr redBlueFrame(int w, int h) {
    ImagePtr frame(opAllocImage(w, h, OPIMAGE_YUVA, 0));
    for (int y = 0; y < h; ++y) {
        uint32_t *row = reinterpret_cast<uint32_t *>(frame->planes[0] + y * frame->bytesPerRow);
        for (int x = 0; x < w; ++x) {
            const uint32_t luma = (y & 1 ? 41u : 81u) + (x % 8 == 0 ? 60u : 0u);
            // Luma sits in the top byte, then U, V and an alpha of 255: pixel (0, 0) has luma 141
            // and becomes 0x8D5AF0FF, U 90 and V 240; pixel (1, 1) has luma 41 and becomes
            // 0x29F06EFF, U 240 and V 110. The chroma check in the test expects these same
            // numbers.
            row[x] = luma << 24 | (y & 1 ? 0x00F06EFFu : 0x005AF0FFu);
        }
    }
    return frame;
}

} // namespace

TEST(BottomFieldFirst, WritersTagTheOrderAndKeepEachFieldsColour) {
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("vlm_bff_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const int w = 720, h = 480, frames = 3;
    vlmhost::OutputFormat format{
        "ntscbff", "720 x 480 interlaced 29.97 fps 4:3", w, h, true, 30000, 1001, 1125, false, 4,
        3};
    format.setFieldOrder(vlmhost::FieldOrder::BottomFirst);
    const ImagePtr frame = redBlueFrame(w, h);
    for (const char *name : {"out.mp4", "out.mov", "out.mkv", "out.y4m"}) {
        SCOPED_TRACE(name);
        const std::string path = (dir / name).string();
        std::string error;
        if (fs::path(path).extension() == ".y4m") {
            vlmhost::Y4MWriter writer;
            ASSERT_TRUE(writer.open(path, format, &error)) << error;
            for (int k = 0; k < frames; ++k)
                ASSERT_TRUE(writer.write(*frame, &error)) << error;
            ASSERT_TRUE(writer.finish(&error)) << error;
            std::ifstream in(path);
            std::string header;
            std::getline(in, header);
            EXPECT_NE(header.find(" Ib "), std::string::npos) << header;
        } else {
            vlmrender::VideoWriter writer;
            ASSERT_TRUE(writer.open(path, format, {}, &error)) << error;
            for (int k = 0; k < frames; ++k)
                ASSERT_TRUE(writer.write(*frame, &error)) << error;
            ASSERT_TRUE(writer.finish(&error)) << error;
            EXPECT_EQ(shellOutput("ffprobe -v error -select_streams v:0 -show_entries "
                                  "stream=field_order -of csv=p=0 '" +
                                  path + "'"),
                      "bb\n");
        }
        if (fs::path(path).extension() == ".mp4" || fs::path(path).extension() == ".mov") {
            // Every picture says it is interlaced, bottom field first.
            const std::string flags = shellOutput(
                "ffprobe -v error -select_streams v:0 -show_entries "
                "frame=interlaced_frame,top_field_first -of default=noprint_wrappers=1 '" +
                path + "'");
            EXPECT_EQ(flags, "interlaced_frame=1\ntop_field_first=0\ninterlaced_frame=1\n"
                             "top_field_first=0\ninterlaced_frame=1\ntop_field_first=0\n");
        }
        // Each field's own chroma, as ffmpeg decodes the file.
        const std::string planes =
            shellOutput("ffmpeg -v error -i '" + path + "' -f rawvideo -pix_fmt yuv420p - 2>&1");
        const size_t frameBytes = static_cast<size_t>(w) * h * 3 / 2;
        // One frame is 720 * 480 * 3 / 2 = 518400 bytes, so three make 1555200. An ffmpeg
        // complaint lands in the same string, breaks the size and is then shown by its first 200
        // bytes.
        ASSERT_EQ(planes.size(), frames * frameBytes) << planes.substr(0, 200);
        // Only the first frame's chroma is looked at: U starts after its 345600 luma bytes, V
        // another 360 * 240 = 86400 bytes on.
        const auto *u = reinterpret_cast<const unsigned char *>(planes.data()) + w * h;
        const auto *v = u + (w / 2) * (h / 2);
        // The .mkv and .y4m files are lossless and must match exactly; H.264 may be off by up to
        // 8.
        const int tolerance =
            fs::path(path).extension() == ".mkv" || fs::path(path).extension() == ".y4m" ? 0 : 8;
        int wrong = 0;
        // Even chroma rows belong to the top field, odd ones to the bottom. Had a writer averaged
        // neighbouring rows across the fields, U would come out near 165, which is 75 away from
        // both 90 and 240.
        for (int r = 0; r < h / 2; ++r)
            for (int x : {5, 120, 300}) {
                const int wantU = r & 1 ? 240 : 90, wantV = r & 1 ? 110 : 240;
                wrong += std::abs(u[r * (w / 2) + x] - wantU) > tolerance ||
                         std::abs(v[r * (w / 2) + x] - wantV) > tolerance;
            }
        EXPECT_EQ(wrong, 0);
    }
    fs::remove_all(dir);
}
