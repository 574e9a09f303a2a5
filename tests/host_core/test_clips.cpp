// The clip store: Y4M files, stills and patterns, read field by field, and
// every kind of bad input.
#include <vlmhost/host.h>

#include "../common/colourref.h"

#include <gtest/gtest.h>

#include <jpeglib.h>
#include <png.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Frees an OpImage through opFreeImage when its ImagePtr goes out of scope. A failed ASSERT
// returns from the test at once, so images held this way are still released on that path.
struct ImageDeleter {
    void operator()(OpImage *im) const { opFreeImage(im); }
};
using ImagePtr = std::unique_ptr<OpImage, ImageDeleter>;

// Reads one packed 4-byte pixel as a whole native word. Rows are found by bytesPerRow, so padding
// after a row does no harm, while x and y are not checked against the image size. Luma sits in the
// top byte, which is why the tests take it with a shift by 24.
uint32_t pixel(const OpImage *im, int x, int y) {
    return *reinterpret_cast<const uint32_t *>(im->planes[0] + y * im->bytesPerRow + 4 * x);
}

// Test inputs live in a fresh folder per test program run.
fs::path workDir() {
    // The static initialiser runs once, at the first call, so all helpers share one folder. The
    // process id in its name keeps two test programs that run at the same time from overwriting
    // each other's files.
    static const fs::path dir = [] {
        fs::path d = fs::temp_directory_path() / ("vlm_host_core_" + std::to_string(::getpid()));
        fs::create_directories(d);
        return d;
    }();
    return dir;
}

std::string writeFile(const std::string &name, const std::string &bytes) {
    const fs::path p = workDir() / name;
    // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
    // and closed before its path is returned and opened by a test. Binary mode keeps sample bytes
    // that look like line ends unchanged. An existing file of the same name is replaced.
    std::ofstream(p, std::ios::binary) << bytes;
    return p.string();
}

// Sample values of the Y4M pictures the tests write.
uint8_t lumaAt(int f, int x, int y) {
    // A row step of 20 is larger than x + 3 * f can get in an 8 x 8 picture of three frames (7 + 6
    // = 13), so no two rows share a value and a wrong row or field shows up. The largest value
    // there is 16 + 140 + 7 + 6 = 169, well below the wrap at 256.
    return static_cast<uint8_t>(16 + 20 * y + x + 3 * f);
}
uint8_t uAt(int f, int x, int y) {
    // Here x and y count chroma samples, not picture pixels. For a 4 x 4 chroma plane and frames 0
    // to 2 the values run from 90 to 125.
    return static_cast<uint8_t>(90 + 10 * y + x + f);
}
// Falls where U rises, and stays between 165 and 200 for the same planes, so swapped U and V
// planes cannot pass for each other.
uint8_t vAt(int f, int x, int y) {
    return static_cast<uint8_t>(200 - 10 * y - x - f);
}

// Builds only the frames, each a FRAME line followed by the full Y, U and V planes without
// padding; the caller puts the stream header in front. An 8 x 8 frame takes 6 + 64 + 16 + 16 = 102
// bytes, a size the truncation tests count on.
std::string y4mFrames(int w, int h, int frames) {
    std::string s;
    // Chroma is halved in both directions and rounded up, so an odd width of 7 still gets 4 chroma
    // samples a row.
    const int cw = (w + 1) / 2, ch = (h + 1) / 2;
    for (int f = 0; f < frames; ++f) {
        s += "FRAME\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                s.push_back(static_cast<char>(lumaAt(f, x, y)));
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                s.push_back(static_cast<char>(uAt(f, x, y)));
        for (int y = 0; y < ch; ++y)
            for (int x = 0; x < cw; ++x)
                s.push_back(static_cast<char>(vAt(f, x, y)));
    }
    return s;
}

// Expects rgb to hold w * h * 3 bytes, row after row from the top. The check is an EXPECT because
// gtest's ASSERT macros can only be used in functions that return void.
std::string writePng(const std::string &name, int w, int h, const std::vector<uint8_t> &rgb) {
    const std::string path = (workDir() / name).string();
    // libpng's simplified interface needs the whole structure zeroed, its opaque pointer included,
    // before the version and the other fields are set.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(w);
    image.height = static_cast<png_uint_32>(h);
    image.format = PNG_FORMAT_RGB;
    // The first 0 asks for no conversion to 8 bits, and the second, the row stride, tells libpng
    // that the rows follow each other without gaps. The null colour map fits a format that is not
    // palette based.
    EXPECT_TRUE(png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr));
    return path;
}

// Compresses a gradient in memory, with red rising across, blue rising down and green constant,
// and returns the complete JPEG file as bytes.
std::string jpegBytes(int w, int h) {
    jpeg_compress_struct info;
    jpeg_error_mgr err;
    // The error handler has to be in place before jpeg_create_compress, since that call can
    // already report an error through it.
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    // A null pointer and zero size make jpeg_mem_dest allocate the buffer itself, and grow it as
    // needed. It then belongs to this function.
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(w);
    info.image_height = static_cast<JDIMENSION>(h);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    // The defaults are chosen from in_color_space, so that field must be set first.
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<unsigned char> row(static_cast<size_t>(w) * 3);
    // jpeg_write_scanlines advances next_scanline, which both ends this loop and serves as the row
    // number for the blue ramp.
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < w; ++x) {
            // Scales the column to 0..255 without reaching 255: with w = 32 the last column gives
            // 31 * 255 / 32 = 247.
            row[3 * x] = static_cast<unsigned char>(x * 255 / w);
            row[3 * x + 1] = 128;
            row[3 * x + 2] = static_cast<unsigned char>(info.next_scanline * 255 / h);
        }
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&info, &r, 1);
    }
    // Only after this call are the last bytes written and out and size final, so the copy into the
    // string must come after it.
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char *>(out), size);
    jpeg_destroy_compress(&info);
    // Destroying the compressor does not release the memory destination's buffer; it came from
    // malloc and is freed here, after the copy.
    free(out);
    return bytes;
}

// The clip store is global, and its frame and field numbers run across all clips in it. Clearing
// it before and after each test lets a test count from 0 whatever ran before. Log echo is off
// during a test and on again after it; entries can still be read back with vlmhostLogEntry.
class ClipStore : public ::testing::Test {
  protected:
    void SetUp() override {
        vlmhost::clipStoreClear();
        vlmhostLogSetEcho(0);
    }
    void TearDown() override {
        vlmhost::clipStoreClear();
        vlmhostLogSetEcho(1);
    }
};

} // namespace

TEST_F(ClipStore, ReadsAY4mFileBackFieldByField) {
    const std::string path =
        writeFile("fields.y4m", "YUV4MPEG2 W8 H8 F30000:1001 It A16:15 C420jpeg XYSCSS=420JPEG\n" +
                                    y4mFrames(8, 8, 3));
    std::string error;
    vlmhost::ClipOptions stretch; // 16:15 pixels are not the output's: read as they are
    stretch.fit = vlmhost::Fit::Stretch;
    const int id = vlmhost::clipStoreAdd(path, &error, stretch);
    // Clip ids are positive and 0 means the input was refused, with the reason in error.
    ASSERT_GT(id, 0) << error;
    vlmhost::ClipInfo info;
    ASSERT_TRUE(vlmhost::clipStoreInfo(id, &info));
    EXPECT_EQ(info.frameCount, 3);
    EXPECT_EQ(info.width, 8);
    EXPECT_EQ(info.height, 8);
    EXPECT_EQ(info.fpsNum, 30000);
    EXPECT_EQ(info.fpsDen, 1001);
    EXPECT_TRUE(info.interlaced);
    EXPECT_TRUE(info.topFieldFirst);
    void *clip = hcOpen(0, 0);
    ASSERT_NE(clip, nullptr);
    // Both images are 8 x 4, exactly one field of the 8 x 8 picture, so samples can be compared
    // one to one with no scaling in between. One is planar, the other packed.
    ImagePtr planar(opAllocImage(8, 4, 7, 0));
    ImagePtr packed(opAllocImage(8, 4, 1, 0));
    for (int n = 0; n < 6; ++n) {
        // Fields are numbered in display order, two per frame: n = 5 is frame 2, field 1, which in
        // this top-field-first clip holds the odd rows.
        const int f = n / 2, field = n % 2;
        ASSERT_EQ(hcGetField(clip, planar.get(), 0, n), 0) << vlmhost::clipStoreLastError();
        ASSERT_EQ(hcGetField(clip, packed.get(), 0, n), 0);
        // The reader also labels the image: fieldInfo holds the frame number at index 0, the field
        // at index 2 and the clip's id at index 3.
        EXPECT_EQ(planar->fieldInfo[0], f);
        EXPECT_EQ(planar->fieldInfo[2], field);
        EXPECT_EQ(planar->fieldInfo[3], id);
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 8; ++x) {
                // Row y of a field is row 2 * y + field of the frame, so row 3 of field 1 must be
                // the picture's last row, 7. The index y * 8 relies on planar rows without
                // padding.
                ASSERT_EQ(planar->planes[0][y * 8 + x], lumaAt(f, x, 2 * y + field)) << n;
                ASSERT_EQ(pixel(packed.get(), x, y) >> 24, lumaAt(f, x, 2 * y + field)) << n;
            }
        // Chroma rows alternate between the fields as well.
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                // A frame has four chroma rows and a field two of them: row 1 of field 1 is chroma
                // row 3. Taking the same chroma rows for both fields would fail here.
                ASSERT_EQ(planar->planes[1][y * 4 + x], uAt(f, x, 2 * y + field)) << n;
                ASSERT_EQ(planar->planes[2][y * 4 + x], vAt(f, x, 2 * y + field)) << n;
            }
    }
    // Parity 2 reads the other field of the frame.
    ASSERT_EQ(hcGetField(clip, planar.get(), 2, 4), 0);
    // Field 4 is normally the even rows of frame 2. With the other field read, the first sample
    // comes from row 1: 16 + 20 + 6 = 42 instead of 22.
    EXPECT_EQ(planar->planes[0][0], lumaAt(2, 0, 1));
    // Past the end: -1 and a message that says so.
    EXPECT_EQ(hcGetField(clip, planar.get(), 0, 6), -1);
    EXPECT_NE(vlmhost::clipStoreLastError().find("no field 6"), std::string::npos);
    // A null image or a null clip is answered with the same -1 as a field past the end.
    EXPECT_EQ(hcGetField(clip, nullptr, 0, 0), -1);
    EXPECT_EQ(hcGetField(nullptr, planar.get(), 0, 0), -1);
}

TEST_F(ClipStore, NumbersTheFramesOfAllClipsAndScales) {
    const std::string a = writeFile("a.y4m", "YUV4MPEG2 W8 H8 Ip\n" + y4mFrames(8, 8, 2));
    std::string error;
    vlmhost::ClipOptions stretch;
    stretch.fit = vlmhost::Fit::Stretch;
    const int first = vlmhost::clipStoreAdd(a, &error, stretch);
    const int second =
        vlmhost::clipStoreAdd("pattern:color=FF0000,frames=5,size=16x8", &error, stretch);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0) << error;
    // The clips are laid end to end: the file has frames 0 and 1, the pattern frames 2 to 6, so
    // the total is 7 and the second clip begins at 2.
    EXPECT_EQ(vlmhost::clipStoreFrameCount(), 7);
    EXPECT_EQ(vlmhost::hostclip::clipFirstFrame(second), 2);
    EXPECT_EQ(vlmhost::hostclip::clipFrames(second), 5);
    // Starts at -1 so that a call which leaves it unset is noticed. Store frame 3 is the pattern's
    // frame 3 - 2 = 1.
    int inClip = -1;
    EXPECT_EQ(vlmhost::clipStoreClipAt(3, &inClip), second);
    EXPECT_EQ(inClip, 1);
    // Field 4 is the pattern's first frame, scaled from 16 x 4 rows into 5 x 3.
    ImagePtr small(opAllocImage(5, 3, 1, 0));
    ASSERT_EQ(hcGetField(hcOpen(0, 0), small.get(), 0, 4), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            ASSERT_EQ(pixel(small.get(), x, y), 0x515AF0FFu); // BT.601 red: 81, 90, 240
    // A whole frame of the first clip, halved: its ramp (20 a row, 1 a
    // column) keeps its mean and rises down and across.
    ImagePtr half(opAllocImage(4, 4, 7, 0));
    ASSERT_TRUE(vlmhost::clipStoreReadFrame(1, half.get(), &error)) << error;
    // The source mean is 16 + 20 * 3.5 + 3.5 + 3 = 92.5. A scaler that shifts the picture or
    // weights the edges wrongly would move the mean by more than the 1.0 allowed below.
    double mean = 0, sourceMean = 0;
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
            mean += half->planes[0][y * 4 + x] / 16.0;
            if (x > 0) {
                // Halving turns the step across into about 2, small enough for filtering and
                // rounding to flatten, so equal neighbours are accepted. Down the picture the step
                // becomes about 40, so a rise of more than 20 can be demanded.
                EXPECT_GE(half->planes[0][y * 4 + x], half->planes[0][y * 4 + x - 1]);
            }
            if (y > 0) {
                EXPECT_GT(half->planes[0][y * 4 + x], half->planes[0][(y - 1) * 4 + x] + 20);
            }
        }
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            sourceMean += lumaAt(1, x, y) / 64.0;
    EXPECT_NEAR(mean, sourceMean, 1.0);
    // Neither input states a frame rate, and 25 is what is reported then.
    EXPECT_EQ(hcGetFramesPerSecond(hcOpen2(0, 0, 0), 0), 25);
}

TEST_F(ClipStore, PatternsMoveAndCount) {
    std::string error;
    auto bars = vlmhost::openClip("pattern:bars,size=140x20,interlace=t", &error);
    ASSERT_TRUE(bars) << error;
    // Without a frames option the pattern is 250 frames long.
    EXPECT_EQ(bars->frameCount(), 250);
    EXPECT_TRUE(bars->interlaced());
    ImagePtr f0(opAllocImage(140, 20, 1, 0)), f1(opAllocImage(140, 20, 1, 0));
    ASSERT_TRUE(bars->readFrame(0, f0.get(), &error));
    ASSERT_TRUE(bars->readFrame(1, f1.get(), &error));
    // Seven bars of 20 pixels; 75 % white first; each field moves 4 pixels left.
    // The bars' RGB through the standard matrix (BT.601 at the default format).
    using colourref::word;
    using colourref::wordDistance;
    // A distance of 1 leaves room for rounding in the conversion from RGB.
    EXPECT_LE(wordDistance(pixel(f0.get(), 0, 0), word(191, 191, 191)), 1);
    EXPECT_LE(wordDistance(pixel(f0.get(), 139, 0), word(0, 0, 191)), 1);
    // The white bar ends at column 20. Row 0 belongs to field 0, which has not moved, so column 16
    // is still white; row 1 belongs to the next field, 4 pixels further on, and column 16 already
    // shows yellow. Frame 1 starts two fields later, 8 pixels on, so yellow begins at column 12.
    EXPECT_LE(wordDistance(pixel(f0.get(), 16, 0), word(191, 191, 191)), 1);
    EXPECT_LE(wordDistance(pixel(f0.get(), 16, 1), word(191, 191, 0)), 1); // the later field
    EXPECT_LE(wordDistance(pixel(f1.get(), 12, 0), word(191, 191, 0)), 1);

    // Without a size a pattern takes the output format's frame size.
    auto flat = vlmhost::openClip("pattern:color=00ff00", &error);
    ASSERT_TRUE(flat) << error;
    EXPECT_EQ(flat->width(), 720);
    EXPECT_EQ(flat->height(), 576);
    EXPECT_FALSE(flat->interlaced());

    auto numbers = vlmhost::openClip("pattern:framenumber,frames=12,size=64x32", &error);
    ASSERT_TRUE(numbers) << error;
    EXPECT_EQ(numbers->frameCount(), 12);
    EXPECT_EQ(numbers->width(), 64);
    ImagePtr n8(opAllocImage(64, 32, 1, 0)), n1(opAllocImage(64, 32, 1, 0));
    ASSERT_TRUE(numbers->readFrame(8, n8.get(), &error));
    ASSERT_TRUE(numbers->readFrame(1, n1.get(), &error));
    // Counting the white pixels compares how much of each digit is lit without tying the test to
    // the digits' position or shape.
    int white8 = 0, white1 = 0;
    const uint32_t white = 0xEB8080FF;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            white8 += pixel(n8.get(), x, y) == white;
            white1 += pixel(n1.get(), x, y) == white;
        }
    EXPECT_GT(white8, 2 * white1); // an 8 lights seven segments, a 1 two
    EXPECT_GT(white1, 0);
    // The corner lies outside the digits and shows the dark grey background.
    EXPECT_LE(wordDistance(pixel(n8.get(), 0, 0), word(64, 64, 64)), 1);
    // Frames run from 0 to 11, so 12 is the first one refused.
    EXPECT_FALSE(numbers->readFrame(12, n8.get(), &error));
    EXPECT_NE(error.find("no frame 12"), std::string::npos);
}

// A picture of the image's own size is copied row for row: each field of
// a frame is its even or odd rows, and the frame read whole is the same
// picture, to its last row.
TEST_F(ClipStore, AFrameOfTheImagesSizeKeepsItsRowsWholeAndByFields) {
    for (const char *input : {"pattern:framenumber,frames=4,size=64x32,interlace=t",
                              "pattern:bars,size=140x20", "pattern:bars,size=140x21,interlace=t"}) {
        SCOPED_TRACE(input);
        std::string error;
        auto clip = vlmhost::openClip(input, &error);
        ASSERT_TRUE(clip) << error;
        const int w = clip->width(), h = clip->height();
        ImagePtr frame(opAllocImage(w, h, 1, 0));
        ASSERT_TRUE(clip->readFrame(3, frame.get(), &error)) << error;
        // A second read of the same frame must give identical pixels, so reading may not depend on
        // what was read before.
        ImagePtr again(opAllocImage(w, h, 1, 0));
        ASSERT_TRUE(clip->readFrame(3, again.get(), &error)) << error;
        // The field comparison is left out for odd heights, since 21 rows do not split into two
        // equal fields; that input is checked only as a whole frame.
        for (int f = 0; f < 2 && h % 2 == 0; ++f) {
            ImagePtr field(opAllocImage(w, h / 2, 1, 0));
            ASSERT_TRUE(clip->readField(3, f, field.get(), &error)) << error;
            for (int y = 0; y < h / 2; ++y)
                for (int x = 0; x < w; ++x)
                    ASSERT_EQ(pixel(field.get(), x, y), pixel(frame.get(), x, 2 * y + f))
                        << "field " << f << " row " << y << " x " << x;
        }
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ASSERT_EQ(pixel(again.get(), x, y), pixel(frame.get(), x, y));
    }
}

TEST_F(ClipStore, StillsBecomeVideoRangeFrames) {
    // Both rows are red, black, white, blue, so each column has one known colour and the second
    // row can be checked as well as the first.
    const std::string png =
        writePng("still.png", 4, 2, {255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 255,
                                     255, 0, 0, 0, 0, 0, 255, 255, 255, 0, 0, 255});
    std::string error;
    // The 10 sets how many frames the still lasts, and the last of them, 9, must show the picture.
    auto still = vlmhost::openClip(png, &error, vlmhost::ClipOptions{10});
    ASSERT_TRUE(still) << error;
    EXPECT_EQ(still->frameCount(), 10);
    ImagePtr image(opAllocImage(4, 2, 1, 0));
    ASSERT_TRUE(still->readFrame(9, image.get(), &error));
    // The standard matrix of the output format, limited range: BT.601 at
    // standard definition (red 81, 90, 240), BT.709 at high definition.
    EXPECT_EQ(pixel(image.get(), 0, 0), 0x515AF0FFu);
    EXPECT_EQ(pixel(image.get(), 1, 1), 0x108080FFu);
    EXPECT_EQ(pixel(image.get(), 2, 0), 0xEB8080FFu);
    EXPECT_EQ(pixel(image.get(), 3, 0), 0x29F06EFFu);
    VlmOutputFormat sd{}, hd{};
    vlmhostGetOutputFormat(&sd);
    // The HD format is a copy of the current one with only the size changed, and sd keeps the
    // original so that it can be put back.
    hd = sd;
    hd.width = 1920;
    hd.frameHeight = 1080;
    ASSERT_EQ(vlmhostSetOutputFormat(&hd), 0);
    auto hdStill = vlmhost::openClip(png, &error, vlmhost::ClipOptions{10});
    // The format is global, so it is restored before the clip is checked: a failed ASSERT ahead of
    // this would leave HD set for the tests that follow. The frame is read after the restore and
    // still has BT.709 values, so the matrix is settled when the clip is opened.
    ASSERT_EQ(vlmhostSetOutputFormat(&sd), 0);
    ASSERT_TRUE(hdStill) << error;
    ASSERT_TRUE(hdStill->readFrame(0, image.get(), &error));
    EXPECT_EQ(pixel(image.get(), 0, 0), 0x3F66F0FFu); // BT.709 red: 63, 102, 240
    EXPECT_EQ(pixel(image.get(), 3, 0), 0x20F076FFu); // BT.709 blue: 32, 240, 118
    const std::string jpg = writeFile("still.jpg", jpegBytes(32, 16));
    auto photo = vlmhost::openClip(jpg, &error);
    ASSERT_TRUE(photo) << error;
    EXPECT_EQ(photo->width(), 32);
    EXPECT_EQ(photo->height(), 16);
    // Only success is checked, since JPEG is lossy and its pixels are not exact. The read also
    // scales the 32 x 16 photo into the 4 x 2 image.
    ASSERT_TRUE(photo->readField(0, 1, image.get(), &error));
}

TEST_F(ClipStore, AY4mFileCutInItsLastFrameKeepsTheFramesBefore) {
    const std::string header = "YUV4MPEG2 W8 H8 F25:1 Ip C420\n";
    const std::string frames = y4mFrames(8, 8, 3);
    // All frames have the same length, 102 bytes here, so the cuts tried below keep 254, 207 and
    // 210 bytes: two whole frames plus 50, 3 or 6 bytes of the third.
    const size_t frame = frames.size() / 3;
    // Cut in the pictures of frame 2, in its FRAME line, right after it.
    for (size_t keep : {frame * 2 + 50, frame * 2 + 3, frame * 2 + 6}) {
        SCOPED_TRACE(keep);
        const std::string path = writeFile("cut.y4m", header + frames.substr(0, keep));
        // Emptied for each cut, so a warning found below comes from this open and not from an
        // earlier round.
        vlmhostLogClear();
        std::string error;
        auto clip = vlmhost::openClip(path, &error);
        ASSERT_TRUE(clip) << error;
        EXPECT_EQ(clip->frameCount(), 2);
        // The frames kept are the file's own, the second one whole.
        ImagePtr image(opAllocImage(8, 8, OPIMAGE_YUV420, 0));
        ASSERT_TRUE(clip->readFrame(1, image.get(), &error)) << error;
        // The last sample of the last complete frame, 16 + 140 + 7 + 3 = 166, shows that the cut
        // took nothing from it.
        EXPECT_EQ(image->planes[0][7 * image->bytesPerRow + 7], lumaAt(1, 7, 7));
        bool warned = false;
        for (int i = 0; i < vlmhostLogCount(); ++i) {
            VlmLogEntry e;
            // The entry is looked at only if vlmhostLogEntry returned 0 and filled it. The text
            // must begin with the path, and one matching entry anywhere in the log is enough.
            warned |= vlmhostLogEntry(i, &e) == 0 && e.level == LOG_LEVEL_WARNING &&
                      std::string(e.text).find(path + ": frame 2 is truncated") == 0 &&
                      std::string(e.text).find("the 2 before it are read") != std::string::npos;
        }
        EXPECT_TRUE(warned) << "no warning names the file and the frame";
    }
}

TEST_F(ClipStore, BadInputsGiveOneClearMessage) {
    const std::string header = "YUV4MPEG2 W8 H8 F25:1 Ip C420\n";
    const std::string frames = y4mFrames(8, 8, 2);
    const std::string jpeg = jpegBytes(32, 32);
    // The PNG is written to disk and read back as bytes, so that half of a valid file can serve as
    // the damaged one below.
    const std::string png = [&] {
        std::vector<uint8_t> rgb(16 * 16 * 3, 200);
        std::ifstream in(writePng("good.png", 16, 16, rgb), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    struct Case {
        std::string input; // a file name under the work folder, or a pattern
        std::string bytes; // the file's content; unused for patterns
        std::string expect;
    };
    // The numbers in the messages follow from the inputs. Keeping 40 bytes leaves 40 - 6 = 34
    // after the FRAME line, of the 64 + 16 + 16 = 96 a picture needs. The header is 30 bytes long,
    // so frame 0 starts at byte 30. In size.y4m the 8 x 8 frames are read as 8 x 6, so the next
    // FRAME line is not where 72 picture bytes would end.
    const std::vector<Case> cases = {
        {"empty.y4m", "", "empty"},
        {"text.y4m", "hello world\n", "not a YUV4MPEG2"},
        {"noline.y4m", "YUV4MPEG2 W8 H8", "no header line"},
        {"badheight.y4m", "YUV4MPEG2 W8 Hx\n", "height 'Hx'"},
        {"nowidth.y4m", "YUV4MPEG2 H8\n" + frames, "no width"},
        {"zero.y4m", "YUV4MPEG2 W0 H8\n", "width 'W0'"},
        {"huge.y4m", "YUV4MPEG2 W65535 H65535\n", "too large"},
        {"rate.y4m", "YUV4MPEG2 W8 H8 F25\n" + frames, "frame rate 'F25'"},
        {"c444.y4m", "YUV4MPEG2 W8 H8 C444\n" + frames, "colour space 'C444'"},
        {"c10.y4m", "YUV4MPEG2 W8 H8 C420p10\n" + frames, "colour space 'C420p10'"},
        {"mixed.y4m", "YUV4MPEG2 W8 H8 Im\n" + frames, "mixed interlacing"},
        {"inter.y4m", "YUV4MPEG2 W8 H8 Iz\n" + frames, "unknown interlacing 'Iz'"},
        {"noframes.y4m", header, "no frames"},
        {"truncated.y4m", header + frames.substr(0, 40), "frame 0 is truncated (34 of 96 bytes)"},
        {"cutline.y4m", header + "FRA", "frame 0 is truncated (3 bytes of its FRAME line)"},
        {"size.y4m", "YUV4MPEG2 W8 H6 C420\n" + frames, "does not match the picture size 8x6"},
        {"noframe.y4m", header + "FRAMX\n" + frames.substr(6),
         "frame 0 at byte 30 does not start with FRAME"},
        {"damaged.png", png.substr(0, png.size() / 2), "PNG picture"},
        {"notpng.png", "\x89PNG\r\n\x1a\nrubbish", "not a readable PNG"},
        {"damaged.jpg", jpeg.substr(0, jpeg.size() / 2), "JPEG picture is damaged"},
        {"notjpeg.jpg", std::string("\xFF\xD8\xFF\xE0garbage", 11), "JPEG picture is damaged"},
        {"notes.txt", "just text", "unknown kind of input"},
        {"pattern:", "", "no pattern name"},
        {"pattern:nope", "", "unknown pattern 'nope'"},
        {"pattern:bars,speed=3", "", "unknown option 'speed'"},
        {"pattern:color=12345", "", "'12345' is not six hex digits"},
        {"pattern:color=GG0000", "", "'GG0000' is not six hex digits"},
        {"pattern:bars=3", "", "takes no value"},
        {"pattern:bars,frames=0", "", "frames '0'"},
        {"pattern:bars,frames=2000000", "", "frames '2000000'"},
        {"pattern:bars,size=1x1", "", "size '1x1'"},
        {"pattern:bars,size=64", "", "size '64'"},
        {"pattern:bars,,frames=2", "", "an empty option"},
        {"pattern:framenumber,interlace=i", "", "interlace 'i' is not p (progressive), t"},
    };
    for (const Case &c : cases) {
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test. Patterns are passed on as they are; other inputs are written to the work
        // folder first.
        const bool pattern = c.input.rfind("pattern:", 0) == 0;
        const std::string input = pattern ? c.input : writeFile(c.input, c.bytes);
        std::string error;
        vlmhostLogClear();
        // Each refusal returns 0, and its message starts with the input exactly as it was given,
        // then names the cause.
        EXPECT_EQ(vlmhost::clipStoreAdd(input, &error), 0) << input;
        EXPECT_EQ(error.rfind(input + ": ", 0), 0u) << error;
        EXPECT_NE(error.find(c.expect), std::string::npos) << input << " gave: " << error;
    }
    std::string error;
    EXPECT_EQ(vlmhost::clipStoreAdd((workDir() / "missing.y4m").string(), &error), 0);
    EXPECT_NE(error.find("missing.y4m: cannot be opened (No such file"), std::string::npos)
        << error;
    // addClip reports failure as -1, where clipStoreAdd returns 0.
    EXPECT_EQ(vlmhost::hostclip::addClip("pattern:zzz", &error), -1);
    // None of the refused inputs above may have left a clip behind.
    EXPECT_EQ(vlmhost::clipStoreCount(), 0);
}

TEST_F(ClipStore, DamagedPngSuiteFilesNeverCrash) {
    const fs::path dir = fs::path(VLM_SHARED_DATA) / "png" / "crashers";
    if (!fs::exists(dir))
        GTEST_SKIP() << "no damaged PNG files at " << dir << " (the shared data folder is absent)";
    int refused = 0, files = 0;
    for (const auto &entry : fs::directory_iterator(dir)) {
        ++files;
        std::string error;
        auto clip = vlmhost::openClip(entry.path().string(), &error);
        // Either outcome is accepted for a damaged file: it is refused with a message that names
        // it, or it opens and its first field can then be read.
        if (!clip) {
            ++refused;
            EXPECT_EQ(error.rfind(entry.path().string() + ": ", 0), 0u) << error;
            continue;
        }
        ImagePtr image(opAllocImage(32, 16, 7, 0));
        EXPECT_TRUE(clip->readField(0, 0, image.get(), &error)) << error;
    }
    // An empty folder would skip the loop and check nothing, so at least one file must be present,
    // and at least one refused.
    EXPECT_GT(files, 0);
    EXPECT_GT(refused, 0);
}
