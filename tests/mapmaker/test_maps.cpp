// The world maps the build made, and the label placement behind them.
#include <gtest/gtest.h>

#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <png.h>

#include "labels.h"

namespace fs = std::filesystem;

namespace {

struct Decoded {
    uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = -1, interlace = -1;
    std::vector<uint8_t> rgb;
};

bool decode(const fs::path &path, Decoded &out) {
    FILE *file = std::fopen(path.c_str(), "rb");
    if (!file)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    if (info && !setjmp(png_jmpbuf(png))) {
        png_init_io(png, file);
        png_read_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
        out.width = png_get_image_width(png, info);
        out.height = png_get_image_height(png, info);
        out.bitDepth = png_get_bit_depth(png, info);
        out.colourType = png_get_color_type(png, info);
        out.interlace = png_get_interlace_type(png, info);
        const size_t rowBytes = png_get_rowbytes(png, info);
        png_bytepp rows = png_get_rows(png, info);
        out.rgb.clear();
        for (uint32_t y = 0; y < out.height; ++y)
            out.rgb.insert(out.rgb.end(), rows[y], rows[y] + rowBytes);
        ok = true;
    }
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return ok;
}

// Share of pixels of b that differ from a.
double changedShare(const Decoded &a, const Decoded &b) {
    size_t changed = 0;
    for (size_t i = 0; i + 2 < a.rgb.size(); i += 3)
        if (a.rgb[i] != b.rgb[i] || a.rgb[i + 1] != b.rgb[i + 1] || a.rgb[i + 2] != b.rgb[i + 2])
            ++changed;
    return double(changed) / double(a.rgb.size() / 3);
}

const fs::path kMaps = VLM_GLOBE_IMAGES_DIR;

} // namespace

TEST(WorldMaps, TenMapsOfTheirSizesAsEightBitRgb) {
    const char *styles[] = {"", "_borders", "_cities", "_borders_cities", "_more_cities"};
    for (bool big : {false, true}) {
        Decoded plain;
        ASSERT_TRUE(decode(kMaps / (big ? "world_big.png" : "world.png"), plain));
        for (const char *style : styles) {
            const std::string name = std::string(big ? "world_big" : "world") + style + ".png";
            Decoded map;
            ASSERT_TRUE(decode(kMaps / name, map)) << name;
            EXPECT_EQ(map.width, big ? 2048u : 1024u) << name;
            EXPECT_EQ(map.height, big ? 1024u : 512u) << name;
            EXPECT_EQ(map.bitDepth, 8) << name;
            EXPECT_EQ(map.colourType, PNG_COLOR_TYPE_RGB) << name;
            EXPECT_EQ(map.interlace, PNG_INTERLACE_NONE) << name;
            // Overlays are thin: they change some of the picture, never most.
            const double share = changedShare(plain, map);
            if (*style == '\0') {
                EXPECT_EQ(share, 0.0);
            } else {
                EXPECT_GT(share, 0.005) << name;
                EXPECT_LT(share, 0.2) << name;
            }
        }
    }
}

TEST(WorldMaps, NorthIsUp) {
    // The Arctic ice of the top rows is brighter than the Atlantic at the
    // equator, and the Sahara (20 N, 10 E) is a warm sand colour.
    Decoded map;
    ASSERT_TRUE(decode(kMaps / "world_big.png", map));
    auto at = [&](double lon, double lat, int c) {
        size_t x = size_t((lon + 180.0) / 360.0 * map.width);
        size_t y = size_t((90.0 - lat) / 180.0 * map.height);
        return int(map.rgb[(y * map.width + x) * 3 + c]);
    };
    EXPECT_GT(at(-40, 75, 0) + at(-40, 75, 1), 2 * (at(-30, 0, 0) + at(-30, 0, 1)));
    EXPECT_GT(at(10, 20, 0), at(10, 20, 2) + 40);
}

TEST(LabelPlacement, CrowdedLabelsNeverOverlapOrCoverDots) {
    using mapmaker::Box;
    std::vector<mapmaker::LabelRequest> requests;
    for (int i = 0; i < 40; ++i) // a tight cluster, like the cities of Europe
        requests.push_back({500.0 + (i % 7) * 6, 200.0 + (i / 7) * 5, 1.5, 40, 12});
    requests.push_back({1020, 100, 1.5, 40, 12}); // at the right edge
    requests.push_back({300, 300, 1.5, 0, 0});    // a dot without a label
    const int width = 1024, height = 512;
    auto placed = mapmaker::placeLabels(requests, width, height);
    ASSERT_EQ(placed.size(), requests.size());

    int count = 0;
    for (size_t i = 0; i < placed.size(); ++i) {
        if (!placed[i])
            continue;
        ++count;
        const Box &b = *placed[i];
        EXPECT_EQ(b.right - b.left, requests[i].width);
        EXPECT_EQ(b.bottom - b.top, requests[i].height);
        EXPECT_TRUE(b.left >= 0 && b.top >= 0 && b.right <= width && b.bottom <= height);
        for (size_t k = 0; k < placed.size(); ++k) {
            if (k == i)
                continue;
            if (placed[k]) {
                EXPECT_FALSE(b.overlaps(*placed[k])) << i << " and " << k;
            }
            // The pixels the dot's disc touches.
            const auto &d = requests[k];
            const Box dot{int(std::floor(d.x - d.radius)), int(std::floor(d.y - d.radius)),
                          int(std::ceil(d.x + d.radius)), int(std::ceil(d.y + d.radius))};
            EXPECT_FALSE(b.overlaps(dot)) << "label " << i << " covers dot " << k;
        }
    }
    EXPECT_TRUE(placed[0]);  // the most important label always fits
    EXPECT_LT(count, 40);    // the cluster cannot hold them all
    EXPECT_GT(count, 3);     // but holds several
    ASSERT_TRUE(placed[40]); // the edge label turns to the left
    EXPECT_LE(placed[40]->right, 1020);
    EXPECT_FALSE(placed[41]);
}
