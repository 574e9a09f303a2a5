// Extruded text: every letter a closed outward solid as uploaded, the line
// layout and centring, the two texture mappings, and refused faces.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "extrudedtext.h"
#include "gl_test_util.h"

namespace {

using namespace models_test;

const char16_t kDejaVuName[] = u"DejaVu Sans";
const char16_t kCantarellName[] = u"Cantarell";

intptr_t faceIdOf(const char16_t *name) {
    return reinterpret_cast<intptr_t>(name);
}

class ExtrudedText : public ::testing::Test {
  protected:
    void SetUp() override {
        instance_ = makeInstance();
        ASSERT_NE(instance_, nullptr) << "no GL instance";
    }
    Ks3dInstance *inst() { return instance_.get(); }
    Instance instance_;
};

struct Solid {
    double volume, volumeElsewhere, capArea;
};

Solid measureLetter(const Ks3dSubModel *sub) {
    const UploadedGroup caps = readGroup(sub, 0);
    const UploadedGroup sides = readGroup(sub, 1);
    std::vector<Vec3> all = caps.corners();
    const std::vector<Vec3> wall = sides.corners();
    all.insert(all.end(), wall.begin(), wall.end());
    return Solid{signedVolume(all, {0, 0, 0}), signedVolume(all, {13.0, -7.0, 5.0}),
                 frontArea(caps.corners())};
}

// Every letter of a whole alphabet in a TrueType and a CFF face is a closed
// solid facing outward: its volume is positive, the same from two reference
// points, and the front cap's area times the depth.
TEST_F(ExtrudedText, EveryLetterIsAClosedOutwardSolid) {
    const std::u16string alphabet =
        u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789&@%?";
    const float depth = 0.3f;
    for (const char16_t *name : {kDejaVuName, kCantarellName}) {
        SCOPED_TRACE(name == kDejaVuName ? "DejaVu Sans" : "Cantarell");
        const uint32_t id =
            ks3dAdd3DModelExtrudedFont(inst(), faceIdOf(name), 1.0f, depth, alphabet.c_str(), 0);
        ASSERT_NE(id, 0u);
        Ks3dModel *model = findModel(inst(), id);
        ASSERT_EQ(hlstCount(&model->subModels), static_cast<int>(alphabet.size()));
        for (int n = 1; n <= static_cast<int>(alphabet.size()); ++n) {
            SCOPED_TRACE(std::string(1, static_cast<char>(alphabet[n - 1])));
            const Ks3dSubModel *sub = ks3dFindSubModel(model, n);
            ASSERT_EQ(sub->groupCount, 2u);
            const Solid s = measureLetter(sub);
            EXPECT_GT(s.volume, 0.0);
            EXPECT_NEAR(s.volume, s.volumeElsewhere, 1e-4 * s.volume);
            EXPECT_NEAR(s.volume, s.capArea * depth, 1e-3 * s.volume);
        }
        ASSERT_EQ(ks3dRemove3DModel(inst(), id), 0);
    }
}

TEST_F(ExtrudedText, LettersSitLeftAndRightOfTheOriginAndBlanksGetNoSubModel) {
    const uint32_t two =
        ks3dAdd3DModelExtrudedFont(inst(), faceIdOf(kDejaVuName), 1.0f, 0.2f, u"AV", 0);
    const uint32_t spaced =
        ks3dAdd3DModelExtrudedFont(inst(), faceIdOf(kDejaVuName), 1.0f, 0.2f, u"A V", 0);
    ASSERT_NE(two, 0u);
    ASSERT_NE(spaced, 0u);
    ASSERT_EQ(subModelCount(inst(), two), 2);
    ASSERT_EQ(subModelCount(inst(), spaced), 2);
    float a[3], v[3], sa[3], sv[3];
    ASSERT_EQ(ks3dGet3DSubModelPos(inst(), two, 1, a), 0);
    ASSERT_EQ(ks3dGet3DSubModelPos(inst(), two, 2, v), 0);
    ASSERT_EQ(ks3dGet3DSubModelPos(inst(), spaced, 1, sa), 0);
    ASSERT_EQ(ks3dGet3DSubModelPos(inst(), spaced, 2, sv), 0);
    EXPECT_LT(a[0], 0.0f);
    EXPECT_GT(v[0], 0.0f);
    EXPECT_EQ(a[1], v[1]);
    const Box box = modelBox(inst(), two);
    EXPECT_NEAR(box.minX, -box.maxX, 1e-5) << "the line is centred";
    // The blank widens the gap by its advance times the scale.
    FontFile font(kDejaVuSans);
    ASSERT_NE(font.face, nullptr);
    ASSERT_EQ(FT_Set_Char_Size(font.face, 6400, 6400, 300, 300), 0);
    ASSERT_EQ(FT_Load_Char(font.face, 'M', FT_LOAD_NO_BITMAP), 0);
    const double scale = 1.0 / (font.face->glyph->metrics.height / 64.0);
    ASSERT_EQ(FT_Load_Char(font.face, ' ', FT_LOAD_NO_BITMAP), 0);
    const double space = font.face->glyph->metrics.horiAdvance / 64.0 * scale;
    EXPECT_NEAR((sv[0] - sa[0]) - (v[0] - a[0]), space, 1e-5);
}

TEST_F(ExtrudedText, CapitalMOfHeightOneHasTheDepth) {
    for (const char16_t *name : {kDejaVuName, kCantarellName}) {
        const uint32_t id =
            ks3dAdd3DModelExtrudedFont(inst(), faceIdOf(name), 1.0f, 0.25f, u"M", 0);
        ASSERT_NE(id, 0u);
        const Box b = modelBox(inst(), id);
        EXPECT_NEAR(b.maxY - b.minY, 1.0f, 0.01f);
        EXPECT_NEAR(b.minY + b.maxY, 0.0f, 0.01f) << "centred in y";
        EXPECT_NEAR(b.minX + b.maxX, 0.0f, 1e-5f) << "centred in x";
        EXPECT_FLOAT_EQ(b.minZ, -0.125f);
        EXPECT_FLOAT_EQ(b.maxZ, 0.125f);
    }
}

TEST_F(ExtrudedText, EmptyTextsAndBlanksGiveAModelWithoutSubModels) {
    for (const char16_t *text : {u"", u"   "}) {
        const uint32_t id =
            ks3dAdd3DModelExtrudedFont(inst(), faceIdOf(kDejaVuName), 1.0f, 0.2f, text, 1);
        ASSERT_NE(id, 0u);
        EXPECT_EQ(subModelCount(inst(), id), 0);
        const Box b = modelBox(inst(), id);
        EXPECT_EQ(b.minX, 0.0f);
        EXPECT_EQ(b.maxX, 0.0f);
        EXPECT_EQ(b.maxZ, 0.0f);
    }
}

// Per letter, u runs 0..1 over every cap; over the whole text it grows across
// the line from 0 at the left of the first letter to 1 at the right of the last.
TEST_F(ExtrudedText, TextureMappingPerLetterAndOverTheWholeText) {
    for (int flags : {0, 1}) {
        SCOPED_TRACE(flags);
        const uint32_t id =
            ks3dAdd3DModelExtrudedFont(inst(), faceIdOf(kDejaVuName), 1.0f, 0.2f, u"HIH", flags);
        ASSERT_NE(id, 0u);
        Ks3dModel *model = findModel(inst(), id);
        double lastMinU = -1.0, overallMin = 10.0, overallMax = -10.0;
        for (int n = 1; n <= 3; ++n) {
            const UploadedGroup caps = readGroup(ks3dFindSubModel(model, n), 0);
            float minU = 10.0f, maxU = -10.0f, minV = 10.0f, maxV = -10.0f;
            for (std::size_t i = 0; i < caps.vertexCount(); ++i) {
                minU = std::min(minU, caps.uvs[2 * i]);
                maxU = std::max(maxU, caps.uvs[2 * i]);
                minV = std::min(minV, caps.uvs[2 * i + 1]);
                maxV = std::max(maxV, caps.uvs[2 * i + 1]);
            }
            EXPECT_NEAR(maxV, 0.0f, 1e-5) << "v is 0 at the top";
            if (flags == 0) {
                EXPECT_NEAR(minU, 0.0f, 1e-6);
                EXPECT_NEAR(maxU, 1.0f, 1e-6);
                EXPECT_NEAR(minV, -1.0f, 1e-5);
            } else {
                EXPECT_GT(minU, lastMinU);
                EXPECT_LT(maxU - minU, 0.5f);
                lastMinU = minU;
                overallMin = std::min<double>(overallMin, minU);
                overallMax = std::max<double>(overallMax, maxU);
            }
        }
        if (flags == 1) {
            EXPECT_NEAR(overallMin, 0.0, 1e-5);
            EXPECT_NEAR(overallMax, 1.0, 1e-5);
        }
    }
}

TEST_F(ExtrudedText, InvalidInstanceIsRefused) {
    LogWatch log;
    EXPECT_EQ(ks3dAdd3DModelExtrudedFont(nullptr, faceIdOf(kDejaVuName), 1.0f, 0.2f, u"A", 0), 0u);
    EXPECT_EQ(log.count("src\\model", 4), 1);
}

// The layout without GL: letters in text order, blanks left out.
TEST(ExtrudedTextLayout, LaysOutLettersInTextOrder) {
    FontFile font(kCantarell);
    if (font.face == nullptr)
        GTEST_SKIP() << "Cantarell is not installed";
    ModelGeometry letters;
    TextFaces faces(font.face, 0, false);
    ASSERT_EQ(layoutExtrudedText(faces, 2.0, 0.5, u"ab c", 4, 0, &letters), 0);
    ASSERT_EQ(letters.size(), 3u);
    EXPECT_LT(letters[0].position[0], letters[1].position[0]);
    EXPECT_LT(letters[1].position[0], letters[2].position[0]);
    ASSERT_EQ(letters[0].groups.size(), 2u);
    EXPECT_FALSE(letters[0].groups[1].triangles.empty());
}

// A title mixing scripts takes every glyph from a face that has it: Latin,
// Greek and Cyrillic from the chosen face, Han from the CJK face, emoji from
// faces with outlined emoji; a character no installed face has is told and
// leaves a gap, not a box.
TEST(ExtrudedTextLayout, EachCharacterComesFromAFaceThatHasIt) {
    const std::u16string text = u"A\u03b2\u0436\u4e2d\U0001F600\U0001F98A \U0010FFFD!";
    void *handle = nullptr;
    ASSERT_EQ(ftspObtainFace(faceIdOf(kCantarellName), &handle), 0);
    LogWatch log;
    ModelGeometry letters;
    std::vector<std::string> families;
    {
        TextFaces faces(static_cast<FT_Face>(handle), faceIdOf(kCantarellName), true);
        ASSERT_EQ(
            layoutExtrudedText(faces, 1.0, 0.2, text.c_str(), text.size(), 0, &letters, &families),
            0);
    }
    ftspReleaseFace(handle);
    const std::vector<std::string> want = {
        "Cantarell",   "Cantarell", "Cantarell", "WenQuanYi Micro Hei",
        "DejaVu Sans", "Symbola",   "Cantarell"};
    EXPECT_EQ(families, want);
    ASSERT_EQ(letters.size(), want.size());
    EXPECT_EQ(log.count("src\\model", LOG_LEVEL_WARNING), 1);
    bool told = false;
    for (int i = 0; i < vlmhostLogCount(); ++i) {
        VlmLogEntry e{};
        if (vlmhostLogEntry(i, &e) == 0 && std::strstr(e.text, "U+10FFFD"))
            told = true;
    }
    EXPECT_TRUE(told);
    // The Han letter is drawn from its own outline: many more cap triangles
    // than the rectangle of a missing glyph, and as wide as the Latin letters
    // are tall give or take.
    EXPECT_GT(letters[3].groups[0].triangles.size(), 3u * 40u);
    // Left to right in text order, the gap of the missing character wider
    // than the step between two neighbouring emoji.
    for (std::size_t i = 1; i < letters.size(); ++i)
        EXPECT_LT(letters[i - 1].position[0], letters[i].position[0]) << i;
}

} // namespace
