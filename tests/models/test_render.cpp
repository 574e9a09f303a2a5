// A rendered title: "Lumenvertex" in DejaVu Sans, lit from the front left,
// written to models_lumenvertex.png in the build folder for a look.
#include <gtest/gtest.h>

#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "gl_test_util.h"

namespace {

using namespace models_test;

// Converts the packed YUVA frame to 8-bit RGB one row at a time, so only a single row is held in
// memory. Gives false if the file can't be opened, libpng reports an error or closing fails.
bool writePng(const std::string &path, const OpImage *frame) {
    std::FILE *file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero, so a
    // failure in a png call further down also ends in this cleanup. The null tests come first
    // because png_jmpbuf needs a valid structure.
    if (png == nullptr || info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, frame->width, frame->height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<std::size_t>(frame->width) * 3);
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            uint32_t yuva = 0;
            // Rows are bytesPerRow apart, which need not equal 4 * width. memcpy reads the four
            // bytes without asking for an aligned address.
            std::memcpy(&yuva, frame->planes[0] + y * frame->bytesPerRow + 4 * x, 4);
            const uint32_t argb = hgYUV2ARGBExt(yuva, 1);
            // The alpha byte at the top of the ARGB value is dropped, as the file has three
            // channels.
            row[3 * x] = static_cast<png_byte>(argb >> 16);
            row[3 * x + 1] = static_cast<png_byte>(argb >> 8);
            row[3 * x + 2] = static_cast<png_byte>(argb);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // The last buffered bytes are written on closing, so a full disk may show only here.
    return std::fclose(file) == 0;
}

// One packed YUVA pixel with alpha in the lowest byte; callers shift by 8 to compare colour alone.
// There is no range check, so x and y must lie inside the frame.
uint32_t pixelAt(const OpImage *frame, int x, int y) {
    uint32_t p = 0;
    std::memcpy(&p, frame->planes[0] + y * frame->bytesPerRow + 4 * x, 4);
    return p;
}

TEST(RenderedText, LumenvertexLitFromTheFrontLeft) {
    Instance instance = makeInstance(640, 360, 1000);
    ASSERT_NE(instance, nullptr);
    Ks3dInstance *inst = instance.get();
    // Kept in a variable because the pixel checks at the end compare against this same converted
    // value.
    const uint32_t background = hgRGB2YUV(0x20305000);
    ASSERT_EQ(ks3dSetBackground(inst, 1, background, 0), 0);

    static const char16_t kFace[] = u"DejaVu Sans";
    // The font name is passed as an integer that holds the address of the UTF-16 string.
    const uint32_t id = ks3dAdd3DModelExtrudedFont(inst, reinterpret_cast<intptr_t>(kFace), 0.5f,
                                                   0.25f, u"Lumenvertex", 0);
    ASSERT_NE(id, 0u);
    const int letters = subModelCount(inst, id);
    // One sub-model for each letter of the word.
    ASSERT_EQ(letters, 11);

    // Gold caps, a darker bronze on the side walls.
    const int caps = ks3dAddTexture(inst, 8, 8, 2, 0);
    const int walls = ks3dAddTexture(inst, 8, 8, 2, 0);
    ASSERT_GT(caps, 0);
    ASSERT_GT(walls, 0);
    OpImage *capImage = opAllocImage(8, 8, OPIMAGE_YUVA, 0);
    OpImage *wallImage = opAllocImage(8, 8, OPIMAGE_YUVA, 0);
    ASSERT_NE(capImage, nullptr);
    ASSERT_NE(wallImage, nullptr);
    gxSetImage(capImage, hgRGB2YUV(0xF0C04000), 0);
    gxSetImage(wallImage, hgRGB2YUV(0xA0602000), 0);
    // Group 1 of a letter is its caps and group 2 its side walls, so the two textures go to each
    // letter in turn. Numbers start at 1.
    for (int n = 1; n <= letters; ++n) {
        ASSERT_EQ(ks3dSet3DModelTexture(inst, id, n, caps, 1), 0);
        ASSERT_EQ(ks3dSet3DModelTexture(inst, id, n, walls, 2), 0);
    }
    ASSERT_EQ(ks3dUpdateTexture(inst, caps, capImage), 0);
    ASSERT_EQ(ks3dUpdateTexture(inst, walls, wallImage), 0);

    // The title moves back to z = -4.5 while the light stays at z = 0, x = -3 and y = 1.5. That
    // puts the light in front of the letters, to the left and above. The ambient part is low, 0x40
    // of 0xFF or about a quarter, so that the shading shows.
    ASSERT_EQ(ks3dSet3DModelPos(inst, id, 0.0f, 0.0f, -4.5f), 0);
    ASSERT_EQ(ks3dSet3DModelLocalRot(inst, id, 12.0f, -20.0f, 0.0f), 0);
    ASSERT_EQ(ks3dSetLightPos(inst, -3.0f, 1.5f, 0.0f), 0);
    ASSERT_EQ(ks3dSetLightAmbientColor(inst, 0x404040FF), 0);
    ASSERT_EQ(ks3dSetLightDiffuseColor(inst, 0xFFFFFFFF), 0);
    ASSERT_EQ(ks3dSetLightSpecularColor(inst, 0xFFFFFFFF), 0);
    ASSERT_EQ(ks3dSet3DModelMaterialSpecularColor(inst, id, 0x7F7F7FFF), 0);
    ASSERT_EQ(ks3dRenderFrame(inst), 0);
    OpImage *frame = ks3dGetRenderFrame(inst);
    ASSERT_NE(frame, nullptr);

    const std::string path = std::string(MODELS_OUTPUT_DIR) + "/models_lumenvertex.png";
    // Not fatal: if the picture can't be written, the pixel checks below still run.
    EXPECT_TRUE(writePng(path, frame)) << path;

    // The title covers a band across the middle, left and right of the centre,
    // and leaves the corners to the background.
    int covered = 0, left = 0, right = 0;
    for (int y = 0; y < frame->height; ++y) {
        for (int x = 0; x < frame->width; ++x) {
            // Leaves alpha out. A pixel that differs from the background in Y, U or V counts as
            // part of the title.
            if ((pixelAt(frame, x, y) >> 8) == (background >> 8))
                continue;
            ++covered;
            (x < frame->width / 2 ? left : right)++;
        }
    }
    // At 640 x 360 this asks for more than 11520 pixels, a twentieth of the frame. Each half must
    // then hold more than a quarter of the covered pixels, so a title pushed to one side fails.
    EXPECT_GT(covered, frame->width * frame->height / 20);
    EXPECT_GT(left, covered / 4);
    EXPECT_GT(right, covered / 4);
    EXPECT_EQ(pixelAt(frame, 2, 2) >> 8, background >> 8);
    EXPECT_EQ(pixelAt(frame, frame->width - 3, frame->height - 3) >> 8, background >> 8);
    // The rendered frame is the test's to free, just like the two images it allocated.
    opFreeImage(frame);
    opFreeImage(capImage);
    opFreeImage(wallImage);
}

} // namespace
