// Texture entries and stores: sharing counted in GL names, levels, every
// failure row, uploads once per frame, and the borrowed image.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ks3d_test_util.h"
#include "texture.h"

using namespace ks3dtest;

namespace {

const auto *const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLog);

Ks3dTexture *entryOf(Ks3dInstance *inst, int id) {
    for (HostNode *n = hlstFirst(&inst->textures); n != nullptr; n = hlstNext(n)) {
        if (reinterpret_cast<Ks3dTexture *>(n)->id == id) {
            return reinterpret_cast<Ks3dTexture *>(n);
        }
    }
    return nullptr;
}

int liveNames(const std::vector<GLuint> &names) {
    int n = 0;
    for (GLuint name : names) {
        n += glIsTexture(name) == GL_TRUE ? 1 : 0;
    }
    return n;
}

class Textures : public ::testing::Test {
  protected:
    void SetUp() override {
        inst = makeInstance(96, 64);
        ASSERT_NE(inst, nullptr);
    }
    Instance inst;
};

TEST_F(Textures, SameKindAndSizeShareOneStore) {
    const int stores = hlstCount(&inst->textureStores);
    const int a = ks3dAddTexture(inst.get(), 720, 576, 1, 0);
    ASSERT_GT(a, 0);
    const Ks3dTextureStore *store = entryOf(inst.get(), a)->store;
    const std::vector<GLuint> names(store->names, store->names + 3);
    EXPECT_EQ(liveNames(names), 3);
    // GL hands out texture names in rising order: two probes around the
    // second add show whether it generated any.
    GLuint probe = 0;
    glGenTextures(1, &probe);
    const int b = ks3dAddTexture(inst.get(), 720, 576, 1, 0);
    ASSERT_EQ(b, a + 1);
    EXPECT_EQ(entryOf(inst.get(), b)->store, store);
    EXPECT_EQ(hlstCount(&inst->textureStores), stores + 1);
    GLuint after = 0;
    glGenTextures(1, &after);
    EXPECT_EQ(after, probe + 1) << "the second texture generated GL names";
    glDeleteTextures(1, &probe);
    glDeleteTextures(1, &after);
    ASSERT_EQ(ks3dRemoveTexture(inst.get(), a), 0);
    EXPECT_EQ(liveNames(names), 3);
    ASSERT_EQ(ks3dRemoveTexture(inst.get(), b), 0);
    EXPECT_EQ(liveNames(names), 0);
    EXPECT_EQ(hlstCount(&inst->textureStores), stores);
}

TEST_F(Textures, PlanarAndPackedOfOneSizeHaveSeparateStores) {
    const int a = ks3dAddTexture(inst.get(), 64, 64, 1, 0);
    const int b = ks3dAddTexture(inst.get(), 64, 64, 2, 0);
    ASSERT_GT(a, 0);
    ASSERT_GT(b, 0);
    EXPECT_NE(entryOf(inst.get(), a)->store, entryOf(inst.get(), b)->store);
    EXPECT_EQ(entryOf(inst.get(), a)->store->nameCount, 3);
    EXPECT_EQ(entryOf(inst.get(), b)->store->nameCount, 1);
}

TEST_F(Textures, LevelCountsOfAPlanarStore) {
    const int a = ks3dAddTexture(inst.get(), 720, 576, 1, 0);
    const Ks3dTextureStore *store = entryOf(inst.get(), a)->store;
    const int want[3] = {10, 9, 9};
    for (int plane = 0; plane < 3; ++plane) {
        glBindTexture(GL_TEXTURE_2D, store->names[plane]);
        GLint levels = 0;
        glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_IMMUTABLE_LEVELS, &levels);
        EXPECT_EQ(levels, want[plane]) << plane;
    }
    EXPECT_EQ(ks3dLevelCount(720, 576), 10);
    EXPECT_EQ(ks3dLevelCount(360, 288), 9);
    EXPECT_EQ(ks3dLevelCount(1, 1), 1);
}

TEST_F(Textures, PlanarWithAlphaBlendFailsWithoutUsingAnId) {
    LogWatch log;
    EXPECT_EQ(ks3dAddTexture(inst.get(), 16, 16, 1, 1), 0);
    EXPECT_EQ(log.count("src\\texture", 4), 1);
    EXPECT_EQ(ks3dAddTexture(inst.get(), 16, 16, 2, 0), 2);
}

TEST_F(Textures, HardAlphaWithoutBlendFailsAndUsesAnId) {
    EXPECT_EQ(ks3dAddTexture(inst.get(), 16, 16, 2, 2), 0);
    EXPECT_EQ(ks3dAddTexture(inst.get(), 16, 16, 2, 0), 3);
}

TEST_F(Textures, GlNameFailureFreesWhatWasMade) {
    const int stores = hlstCount(&inst->textureStores);
    const int entries = hlstCount(&inst->textures);
    g_ks3dFault = Ks3dFault::TextureNames;
    EXPECT_EQ(ks3dAddTexture(inst.get(), 16, 16, 2, 0), 0);
    g_ks3dFault = Ks3dFault::None;
    EXPECT_EQ(hlstCount(&inst->textureStores), stores);
    EXPECT_EQ(hlstCount(&inst->textures), entries);
    EXPECT_EQ(ks3dAddTexture(inst.get(), 16, 16, 2, 0), 3); // the id was used up
}

TEST_F(Textures, UnknownIdsFail) {
    float alpha = 7.0f;
    LogWatch log;
    EXPECT_EQ(ks3dRemoveTexture(inst.get(), 99), -1);
    Image img = packedImage(16, 16, 0x108080FFu);
    EXPECT_EQ(ks3dUpdateTexture(inst.get(), 99, img.get()), -1);
    EXPECT_EQ(ks3dSetTextureGlobalAlpha(inst.get(), 99, 0.5f), -1);
    EXPECT_EQ(ks3dGetTextureGlobalAlpha(inst.get(), 99, &alpha), -1);
    EXPECT_EQ(alpha, 7.0f);
    EXPECT_EQ(ks3dSet3DModelTexture(inst.get(), 1, 1, 99, 1), -1);
    EXPECT_EQ(ks3dRemoveTexture(inst.get(), 0), -1);
    EXPECT_EQ(log.count("src\\texture", 4), 6);
}

TEST_F(Textures, UpdateWithWrongSizeOrFormatKeepsThePreviousImage) {
    const int planar = ks3dAddTexture(inst.get(), 16, 16, 1, 0);
    const int packed = ks3dAddTexture(inst.get(), 16, 16, 2, 0);
    Image good = planarImage(16, 16, 0x108080FFu);
    Image goodPacked = packedImage(16, 16, 0x108080FFu);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), planar, good.get()), 0);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), packed, goodPacked.get()), 0);
    Image wrongSize = planarImage(16, 18, 0x108080FFu);
    Image packedImg = packedImage(16, 16, 0x108080FFu);
    Image planarImg = planarImage(16, 16, 0x108080FFu);
    EXPECT_EQ(ks3dUpdateTexture(inst.get(), planar, wrongSize.get()), -1);
    EXPECT_EQ(ks3dUpdateTexture(inst.get(), planar, packedImg.get()), -1);
    EXPECT_EQ(ks3dUpdateTexture(inst.get(), packed, planarImg.get()), -1);
    EXPECT_EQ(ks3dUpdateTexture(inst.get(), planar, nullptr), -1);
    EXPECT_EQ(entryOf(inst.get(), planar)->image, good.get());
    EXPECT_EQ(entryOf(inst.get(), packed)->image, goodPacked.get());
}

TEST_F(Textures, GlobalAlphaIsStoredAsGiven) {
    const int t = ks3dAddTexture(inst.get(), 16, 16, 2, 0); // without bit 2
    float alpha = 0;
    ASSERT_EQ(ks3dGetTextureGlobalAlpha(inst.get(), t, &alpha), 0);
    EXPECT_FLOAT_EQ(alpha, 1.0f);
    ASSERT_EQ(ks3dSetTextureGlobalAlpha(inst.get(), t, 1.7f), 0);
    ASSERT_EQ(ks3dGetTextureGlobalAlpha(inst.get(), t, &alpha), 0);
    EXPECT_FLOAT_EQ(alpha, 1.7f);
}

struct AssignCase {
    uint32_t model;
    int sub, group;
};

class AssignFailure : public Textures, public ::testing::WithParamInterface<AssignCase> {};

TEST_P(AssignFailure, ChangesNothing) {
    const int t = ks3dAddTexture(inst.get(), 16, 16, 2, 0);
    const uint32_t m = addQuads(inst.get(), {{-1, -1, 1, 1, -2}, {-1, -1, 1, 1, -3}});
    ASSERT_EQ(m, 2u);
    const AssignCase c = GetParam();
    EXPECT_EQ(ks3dSet3DModelTexture(inst.get(), c.model, c.sub, t, c.group), -1);
    const Ks3dModel *model = ks3dFindModel(inst.get(), m, 0, "");
    for (HostNode *n = hlstFirst(&model->subModels); n != nullptr; n = hlstNext(n)) {
        EXPECT_EQ(reinterpret_cast<Ks3dSubModel *>(n)->textureIds[0], 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, AssignFailure,
                         ::testing::Values(AssignCase{9, 1, 1}, AssignCase{2, 0, 1},
                                           AssignCase{2, 3, 1}, AssignCase{2, 1, 0},
                                           AssignCase{2, 1, 2}, AssignCase{2, -1, 1}));

// Uploads: once per frame, again only when a shared store was overwritten.
TEST_F(Textures, EachImageIsUploadedOncePerFrameAlsoWithShadows) {
    Instance shadowed = nullptr;
    inst.reset();
    shadowed = makeInstance(96, 64, 1000, 1);
    ASSERT_NE(shadowed, nullptr);
    Ks3dInstance *i = shadowed.get();
    ASSERT_EQ(ks3dSetBackground(i, 1, 0x108080FFu, 0), 0);
    const int t = ks3dAddTexture(i, 32, 32, 1, 0);
    const uint32_t m = addQuads(i, {{-1, -1, 0, 0, -3}, {0, 0, 1, 1, -3}, {-1, 0, 0, 1, -3}});
    for (int s = 1; s <= 3; ++s) {
        ASSERT_EQ(ks3dSet3DModelTexture(i, m, s, t, 1), 0);
    }
    for (int frame = 0; frame < 3; ++frame) {
        Image img = planarImage(32, 32, 0x808080FFu);
        ASSERT_EQ(ks3dUpdateTexture(i, t, img.get()), 0);
        const uint64_t before = g_ks3dUploadCount;
        ASSERT_EQ(ks3dRenderFrame(i), 0);
        // The background picture went up in the first frame only.
        EXPECT_EQ(g_ks3dUploadCount - before, frame == 0 ? 2u : 1u) << frame;
    }
}

TEST_F(Textures, EntriesSharingAStoreEachShowTheirOwnPicture) {
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    const int a = ks3dAddTexture(inst.get(), 16, 16, 2, 0);
    const int b = ks3dAddTexture(inst.get(), 16, 16, 2, 0);
    ASSERT_EQ(entryOf(inst.get(), a)->store, entryOf(inst.get(), b)->store);
    // Left third a, middle b, right third a again.
    const float w = 1.2f; // half width of the view at depth 2 is about 1.24
    const uint32_t m = addQuads(
        inst.get(), {{-w, -1, -w / 3, 1, -2}, {-w / 3, -1, w / 3, 1, -2}, {w / 3, -1, w, 1, -2}});
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), m, 1, a, 1), 0);
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), m, 2, b, 1), 0);
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), m, 3, a, 1), 0);
    Image white = packedImage(16, 16, 0xEB8080FFu);
    Image grey = packedImage(16, 16, 0x808080FFu);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), a, white.get()), 0);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), b, grey.get()), 0);
    const uint64_t before = g_ks3dUploadCount;
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    // Background, a, b: drawn in one frame, a and b get a slot each and a
    // is not uploaded again for its second group.
    EXPECT_EQ(g_ks3dUploadCount - before, 3u);
    EXPECT_EQ(entryOf(inst.get(), a)->store->slotCount, 2);
    Image frame(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(frame, nullptr);
    EXPECT_NEAR(static_cast<int>(pixel(frame.get(), 12, 32) >> 24), 235, 1);
    EXPECT_NEAR(static_cast<int>(pixel(frame.get(), 48, 32) >> 24), 128, 1);
    EXPECT_NEAR(static_cast<int>(pixel(frame.get(), 84, 32) >> 24), 235, 1);

    // Next frame: only b gets a new picture; a, not updated, still shows its
    // own (its freed image is not read) and nothing but b is uploaded.
    white.reset();
    Image dark = packedImage(16, 16, 0x408080FFu);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), b, dark.get()), 0);
    const uint64_t second = g_ks3dUploadCount;
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    EXPECT_EQ(g_ks3dUploadCount - second, 1u);
    Image next(ks3dGetRenderFrame(inst.get()));
    ASSERT_NE(next, nullptr);
    EXPECT_NEAR(static_cast<int>(pixel(next.get(), 12, 32) >> 24), 235, 1);
    EXPECT_NEAR(static_cast<int>(pixel(next.get(), 48, 32) >> 24), 0x40, 1);
}

// The effects' pattern: update, render, free, next frame. Nothing reads a
// freed image (the sanitizer build proves it); a frame without an update
// shows what the store last held.
TEST_F(Textures, BorrowedImageIsNotReadAfterItsFrame) {
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    const int t = ks3dAddTexture(inst.get(), 32, 32, 1, 0);
    const uint32_t m = addQuads(inst.get(), {{-3, -3, 3, 3, -2}});
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), m, 1, t, 1), 0);
    for (uint32_t colour : {0x408080FFu, 0xC08080FFu}) {
        OpImage *img = opAllocImage(32, 32, OPIMAGE_YUV420, 0);
        gxSetImage(img, colour, 0);
        ASSERT_EQ(ks3dUpdateTexture(inst.get(), t, img), 0);
        ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
        opFreeImage(img);
        Image frame(ks3dGetRenderFrame(inst.get()));
        EXPECT_NEAR(static_cast<int>(pixel(frame.get(), 48, 32) >> 24), colour >> 24, 1);
        EXPECT_EQ(entryOf(inst.get(), t)->image, nullptr);
    }
    // No update: the store still holds the last picture; nothing is read.
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
    Image frame(ks3dGetRenderFrame(inst.get()));
    EXPECT_NEAR(static_cast<int>(pixel(frame.get(), 48, 32) >> 24), 0xC0, 1);
}

// An image handed over but not drawn in the frame is the caller's again
// after it as well: a later frame never reads it.
TEST_F(Textures, ImageOfATextureNotDrawnIsReleasedWithTheFrame) {
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    const int t = ks3dAddTexture(inst.get(), 32, 32, 1, 0);
    OpImage *img = opAllocImage(32, 32, OPIMAGE_YUV420, 0);
    gxSetImage(img, 0x808080FFu, 0);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), t, img), 0);
    ASSERT_EQ(ks3dRenderFrame(inst.get()), 0); // t is on no group yet
    opFreeImage(img);
    EXPECT_EQ(entryOf(inst.get(), t)->image, nullptr);
    const uint32_t m = addQuads(inst.get(), {{-3, -3, 3, 3, -2}});
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), m, 1, t, 1), 0);
    LogWatch log;
    EXPECT_EQ(ks3dRenderFrame(inst.get()), 0); // drawn from what the store holds
    EXPECT_GE(log.count("src\\texture", 4), 1);
}

// Both ways of making mipmap levels give the same levels.
TEST_F(Textures, CpuMipmapLevelsMatchTheDriversWithinOne) {
    const int t = ks3dAddTexture(inst.get(), 64, 32, 2, 0);
    Ks3dTexture *entry = entryOf(inst.get(), t);
    OpImage *img = opAllocImage(64, 32, OPIMAGE_YUVA, 0);
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 64; ++x) {
            const uint32_t v = static_cast<uint32_t>((x * 37 + y * 91) & 0xFF);
            const uint32_t word = v << 24 | (255 - v) << 16 | ((v * 3) & 0xFF) << 8 | 0xFF;
            std::memcpy(img->planes[0] + y * img->bytesPerRow + 4 * x, &word, 4);
        }
    }
    std::vector<uint8_t> levels[2];
    const Ks3dMipmapMode saved = g_ks3dMipmapMode;
    for (int mode = 0; mode < 2; ++mode) {
        g_ks3dMipmapMode = mode == 0 ? Ks3dMipmapMode::Gpu : Ks3dMipmapMode::Cpu;
        ASSERT_EQ(ks3dUpdateTexture(inst.get(), t, img), 0);
        ASSERT_EQ(ks3dUploadTexture(inst.get(), entry), 0);
        glBindTexture(GL_TEXTURE_2D, entry->store->names[0]);
        levels[mode].resize(32 * 16 * 4 + 16 * 8 * 4);
        glGetTexImage(GL_TEXTURE_2D, 1, GL_RGBA, GL_UNSIGNED_BYTE, levels[mode].data());
        glGetTexImage(GL_TEXTURE_2D, 2, GL_RGBA, GL_UNSIGNED_BYTE,
                      levels[mode].data() + 32 * 16 * 4);
    }
    g_ks3dMipmapMode = saved;
    opFreeImage(img);
    int worst = 0;
    for (std::size_t k = 0; k < levels[0].size(); ++k) {
        worst = std::max(worst, std::abs(levels[0][k] - levels[1][k]));
    }
    EXPECT_LE(worst, 1);
}

// Every mipmap level made on the CPU, down to the last of one texel, is the
// rounded mean of the 2 x 2 texels above it (a side of one averages along
// the other side alone), for a noise picture whose means are rarely whole
// and an odd size whose last row and column each level drops.
TEST_F(Textures, EveryCpuMipmapLevelIsTheRoundedMeanOfTheOneAbove) {
    constexpr int w = 45, h = 22; // levels 45x22, 22x11, 11x5, 5x2, 2x1, 1x1
    const int t = ks3dAddTexture(inst.get(), w, h, 2, 0);
    Ks3dTexture *entry = entryOf(inst.get(), t);
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(ks3dLevelCount(w, h), 6);
    Image img(opAllocImage(w, h, OPIMAGE_YUVA, 0));
    ASSERT_NE(img, nullptr);
    std::vector<uint8_t> above(std::size_t(w) * h * 4);
    uint32_t state = 12345;
    for (uint8_t &v : above) {
        state = state * 1103515245u + 12345u;
        v = uint8_t(state >> 23);
    }
    for (int y = 0; y < h; ++y)
        std::memcpy(img->planes[0] + std::size_t(y) * img->bytesPerRow,
                    &above[std::size_t(y) * w * 4], std::size_t(w) * 4);
    const Ks3dMipmapMode saved = g_ks3dMipmapMode;
    g_ks3dMipmapMode = Ks3dMipmapMode::Cpu;
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), t, img.get()), 0);
    ASSERT_EQ(ks3dUploadTexture(inst.get(), entry), 0);
    g_ks3dMipmapMode = saved;
    glBindTexture(GL_TEXTURE_2D, ks3dTextureNames(entry)[0]);
    int sw = w, sh = h;
    for (int level = 1; level < 6; ++level) {
        SCOPED_TRACE(level);
        const int dw = std::max(sw / 2, 1), dh = std::max(sh / 2, 1);
        std::vector<uint8_t> want(std::size_t(dw) * dh * 4);
        for (int y = 0; y < dh; ++y)
            for (int x = 0; x < dw; ++x)
                for (int c = 0; c < 4; ++c) {
                    const int x0 = sw > 1 ? 2 * x : 0, y0 = sh > 1 ? 2 * y : 0;
                    const int x1 = sw > 1 ? x0 + 1 : x0, y1 = sh > 1 ? y0 + 1 : y0;
                    auto at = [&](int xx, int yy) {
                        return int(above[(std::size_t(yy) * sw + xx) * 4 + c]);
                    };
                    const int n = (x1 != x0 ? 2 : 1) * (y1 != y0 ? 2 : 1);
                    const int sum = n == 4 ? at(x0, y0) + at(x1, y0) + at(x0, y1) + at(x1, y1)
                                           : at(x0, y0) + at(x1, y1);
                    want[(std::size_t(y) * dw + x) * 4 + c] = uint8_t((sum + n / 2) / n);
                }
        GLint gw = 0, gh = 0;
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_WIDTH, &gw);
        glGetTexLevelParameteriv(GL_TEXTURE_2D, level, GL_TEXTURE_HEIGHT, &gh);
        ASSERT_EQ(gw, dw);
        ASSERT_EQ(gh, dh);
        std::vector<uint8_t> got(want.size(), 0xAB);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        long differing = 0;
        for (std::size_t k = 0; k < want.size(); ++k)
            differing += got[k] != want[k];
        EXPECT_EQ(differing, 0) << "of " << want.size() << " values";
        above = want;
        sw = dw;
        sh = dh;
    }
}

// Two entries of one store drawn in turn, one per frame: each keeps its own
// picture. The second one's upload must not take the slot that holds the
// first one's current picture, which is shown again later without an update
// (its borrowed image is gone by then).
TEST_F(Textures, EntriesOfOneStoreDrawnInTurnKeepTheirPictures) {
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    const int a = ks3dAddTexture(inst.get(), 16, 16, 1, 0);
    const int b = ks3dAddTexture(inst.get(), 16, 16, 1, 0);
    ASSERT_EQ(entryOf(inst.get(), a)->store, entryOf(inst.get(), b)->store);
    const uint32_t m = addQuads(inst.get(), {{-3, -3, 3, 3, -2}});
    struct Step {
        int texture;
        uint32_t update; // 0: no new picture
        int shown;       // luma in the middle of the frame
    };
    for (const Step step : {Step{a, 0xC08080FFu, 0xC0}, Step{b, 0x408080FFu, 0x40},
                            Step{a, 0, 0xC0}, Step{b, 0, 0x40}}) {
        SCOPED_TRACE(step.shown);
        ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), m, 1, step.texture, 1), 0);
        Image picture = planarImage(16, 16, step.update);
        if (step.update != 0) {
            ASSERT_EQ(ks3dUpdateTexture(inst.get(), step.texture, picture.get()), 0);
        }
        ASSERT_EQ(ks3dRenderFrame(inst.get()), 0);
        Image frame(ks3dGetRenderFrame(inst.get()));
        ASSERT_NE(frame, nullptr);
        EXPECT_NEAR(static_cast<int>(pixel(frame.get(), 48, 32) >> 24), step.shown, 1);
    }
}

} // namespace
