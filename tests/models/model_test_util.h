// Helpers shared by the model tests: fonts, small files, mesh measures.
#ifndef MODELS_TEST_UTIL_H
#define MODELS_TEST_UTIL_H

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace models_test {

inline const char *kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const char *kCantarell = "/usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf";

// A FreeType face opened from a font file; face is null when it is missing.
struct FontFile {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    explicit FontFile(const char *path) {
        if (FT_Init_FreeType(&library) == 0 && FT_New_Face(library, path, 0, &face) != 0)
            face = nullptr;
    }
    ~FontFile() {
        if (face != nullptr)
            FT_Done_Face(face);
        if (library != nullptr)
            FT_Done_FreeType(library);
    }
    FontFile(const FontFile &) = delete;
    FontFile &operator=(const FontFile &) = delete;
};

// A file in a fresh temporary folder, removed with the object.
struct TempFile {
    std::filesystem::path path;
    explicit TempFile(const std::string &text, const std::string &name = "model.obj") {
        static int serial = 0;
        const auto dir =
            std::filesystem::temp_directory_path() /
            ("models_test_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        std::filesystem::create_directories(dir);
        path = dir / name;
        std::ofstream(path, std::ios::binary) << text;
    }
    ~TempFile() {
        std::error_code ec;
        std::filesystem::remove_all(path.parent_path(), ec);
    }
    TempFile(const TempFile &) = delete;
    TempFile &operator=(const TempFile &) = delete;
    std::string str() const { return path.string(); }
};

using Vec3 = std::array<double, 3>;

// Signed volume of a triangle soup seen from reference point r: the sum of
// the triple products of the corners relative to r, over 6.
inline double signedVolume(const std::vector<Vec3> &corners, const Vec3 &r) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        const Vec3 a{corners[i][0] - r[0], corners[i][1] - r[1], corners[i][2] - r[2]};
        const Vec3 b{corners[i + 1][0] - r[0], corners[i + 1][1] - r[1], corners[i + 1][2] - r[2]};
        const Vec3 c{corners[i + 2][0] - r[0], corners[i + 2][1] - r[1], corners[i + 2][2] - r[2]};
        sum += a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
               a[2] * (b[0] * c[1] - b[1] * c[0]);
    }
    return sum / 6.0;
}

// Area of the triangles that face +z (their projection is counter-clockwise).
inline double frontArea(const std::vector<Vec3> &corners) {
    double sum = 0.0;
    for (std::size_t i = 0; i + 2 < corners.size(); i += 3) {
        const double cross =
            (corners[i + 1][0] - corners[i][0]) * (corners[i + 2][1] - corners[i][1]) -
            (corners[i + 1][1] - corners[i][1]) * (corners[i + 2][0] - corners[i][0]);
        if (corners[i][2] > 0.0 && corners[i + 1][2] > 0.0 && corners[i + 2][2] > 0.0)
            sum += cross / 2.0;
    }
    return sum;
}

} // namespace models_test

#endif
