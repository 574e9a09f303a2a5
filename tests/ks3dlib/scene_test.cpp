// Background, light and the model registry of a real instance: accessors,
// failure rows, ids, transforms, bounding boxes and the full-view fittings.
#include <cmath>

#include "ks3d_test_util.h"
#include "texture.h"

using namespace ks3dtest;

namespace {

// The pointer is never read. It exists so that this initialiser registers the environment before
// main runs the tests; googletest takes ownership of the object and deletes it.
const auto *const kQuiet = ::testing::AddGlobalTestEnvironment(new QuietLog);

constexpr int W = 96;
constexpr int H = 64; // frame aspect 1.5
// The tangent of 22.5 degrees, half of a 45 degree vertical view. Half the view height at distance
// d is d * kTan, and half its width is that times the aspect.
constexpr float kTan = 0.41421356f;

// googletest builds a new fixture for each test, so changes to the background, the light or the
// viewport never carry over.
class Scene : public ::testing::Test {
  protected:
    // A fatal failure here makes googletest skip the test body, so the tests may use inst without
    // checking it again.
    void SetUp() override {
        inst = makeInstance(W, H);
        ASSERT_NE(inst, nullptr);
    }
    // The cast treats the list node's address as the model's address, so it holds only while the
    // node is the first member of Ks3dModel. On a new instance the first model is the background;
    // call this only while the list has a model.
    Ks3dModel *first() { return reinterpret_cast<Ks3dModel *>(hlstFirst(&inst->models)); }
    int backgroundGroupTexture() {
        return reinterpret_cast<Ks3dSubModel *>(hlstFirst(&first()->subModels))->textureIds[0];
    }
    // ASSERT macros need a function that returns void, so a failed render is only recorded here.
    // Callers check the returned image for null before they read pixels.
    Image render() {
        EXPECT_EQ(ks3dRenderFrame(inst.get()), 0);
        return Image(ks3dGetRenderFrame(inst.get()));
    }
    Instance inst;
};

// With aspect 720 / 576 = 1.25, the x term is 2.41421 / 1.25 = 1.93137. The depth terms follow
// from near 0.1 and far 11: -(11.1 / 10.9) = -1.01835 and -(2.2 / 10.9) = -0.20183.
TEST(SceneCamera, ProjectionOfA720x576Instance) {
    Instance inst = makeInstance(720, 576, 1000);
    ASSERT_NE(inst, nullptr);
    EXPECT_NEAR(inst->projection.at(0, 0), 1.93137f, 1e-4);
    EXPECT_NEAR(inst->projection.at(1, 1), 2.41421f, 1e-4);
    EXPECT_NEAR(inst->projection.at(2, 2), -1.01835f, 1e-4);
    EXPECT_NEAR(inst->projection.at(3, 2), -0.20183f, 1e-4);
}

TEST_F(Scene, BackgroundIsScaledToFillTheView) {
    // window x of (-s, -s, -10) reaches 0 at s = 10 tan(22.5 deg) A.
    EXPECT_NEAR(first()->scale[0], 10 * kTan * 1.5f, 1e-5);
    EXPECT_FLOAT_EQ(first()->scale[0], first()->scale[1]);
    EXPECT_FLOAT_EQ(first()->scale[2], 1.0f);
    EXPECT_FLOAT_EQ(first()->position[2], -10.0f);
    // Ordered as min and max for x, then y, then z. The half height 1 / 1.5 gives the background
    // the frame's aspect, so one scale for x and y fills both directions.
    const float want[6] = {-1, 1, -1 / 1.5f, 1 / 1.5f, 0, 0};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(first()->bounds[k], want[k]) << k;
    }
}

// The top byte of the colour word is luma, so 0xEB has to appear as 235 in plane 0. Checking the
// first and last samples of the 256 x 256 plane shows that the fill reaches its end.
TEST_F(Scene, ColourBackgroundFillsTheBackgroundPicture) {
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0), 0);
    EXPECT_EQ(inst->backgroundColour, 0xEB8080FFu);
    EXPECT_EQ(backgroundGroupTexture(), inst->backgroundTextureId);
    const OpImage *image = inst->backgroundImage;
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->format, OPIMAGE_YUV420);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->planes[0][0], 235);
    EXPECT_EQ(image->planes[0][256 * 256 - 1], 235);
}

// Moving the background also rescales it, so the same picture must fill the frame at both depths.
// A wrong scale would show first at the corners, which is why they are sampled along with the
// centre.
TEST_F(Scene, TextureBackgroundShowsItsImageAtAnyDepth) {
    const int tex = ks3dAddTexture(inst.get(), W, H, 2, 0);
    ASSERT_EQ(ks3dSetBackground(inst.get(), 2, 0x108080FFu, tex), 0);
    EXPECT_EQ(inst->backgroundMode, 2);
    for (float depth : {-10.0f, -2.5f}) {
        ASSERT_EQ(ks3dSetBackgroundZPos(inst.get(), depth), 0);
        Image picture = packedImage(W, H, 0xA05A70FFu);
        ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, picture.get()), 0);
        Image frame = render();
        ASSERT_NE(frame, nullptr);
        for (auto [x, y] :
             {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {W / 2, H / 2}}) {
            // Luma is in the top byte and the two chroma bytes come next. A difference of 1 allows
            // for rounding on the way through the renderer.
            const uint32_t p = pixel(frame.get(), x, y);
            EXPECT_NEAR(static_cast<int>(p >> 24), 0xA0, 1) << depth << " " << x << "," << y;
            EXPECT_NEAR(static_cast<int>((p >> 16) & 0xFF), 0x5A, 1) << depth;
            EXPECT_NEAR(static_cast<int>((p >> 8) & 0xFF), 0x70, 1) << depth;
        }
    }
}

// Texture 77 was never added. The mode, texture id and colour must all keep their starting values,
// so the id has to be checked before anything is stored.
TEST_F(Scene, TextureModeWithUnknownTextureChangesNothing) {
    LogWatch log;
    EXPECT_EQ(ks3dSetBackground(inst.get(), 2, 0xEB8080FFu, 77), -1);
    EXPECT_GE(log.count(nullptr, 4), 1);
    EXPECT_EQ(inst->backgroundMode, 1);
    EXPECT_EQ(backgroundGroupTexture(), 0);
    EXPECT_EQ(inst->backgroundColour, 0x108080FFu);
}

// Outside mode 2 the setter succeeds with an id that no texture has. The error surfaces only when
// a frame is rendered.
TEST_F(Scene, OtherModesAssignTheIdUncheckedAndTheFrameFails) {
    EXPECT_EQ(ks3dSetBackground(inst.get(), 0, 0, 77), 0);
    EXPECT_EQ(backgroundGroupTexture(), 77);
    EXPECT_EQ(ks3dRenderFrame(inst.get()), -1);
}

TEST_F(Scene, BackgroundDepthSetsTheFarPlaneAndClipsBeyondIt) {
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0x108080FFu, 0), 0);
    ASSERT_EQ(ks3dSetBackgroundZPos(inst.get(), -2.5f), 0);
    // The far plane lies one unit behind the background: 1 + 2.5 = 3.5, just as the default depth
    // of -10 gives 11.
    EXPECT_FLOAT_EQ(inst->far, 3.5f);
    EXPECT_FLOAT_EQ(inst->backgroundZ, -2.5f);
    // The same formula as for the default camera, with near 0.1: (3.5 + 0.1) / (3.5 - 0.1).
    EXPECT_NEAR(inst->projection.at(2, 2), -3.6f / 3.4f, 1e-5);
    EXPECT_NEAR(first()->scale[0], 2.5f * kTan * 1.5f, 1e-5);
    const int tex = ks3dAddTexture(inst.get(), 8, 8, 2, 0);
    Image white = packedImage(8, 8, 0xEB8080FFu);
    ASSERT_EQ(ks3dUpdateTexture(inst.get(), tex, white.get()), 0);
    // At distance 4 the view is only about 2.49 units wide on either side of the centre, so this
    // quad spans all of it. It lies past the far plane at 3.5.
    const uint32_t far = addQuads(inst.get(), {{-9, -9, 9, 9, -4.0f}});
    ASSERT_EQ(ks3dSet3DModelTexture(inst.get(), far, 1, tex, 1), 0);
    Image frame = render();
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(pixel(frame.get(), W / 2, H / 2), 0x108080FFu); // clipped, background drawn
}

// With the light's ambient colour at zero, the background keeps its luma of 235 only through its
// own full ambient setting. Once that is 0, the pixel drops to black, luma 0x10.
TEST_F(Scene, BackgroundLitLikeAnyModelWithoutFullAmbient) {
    ASSERT_EQ(ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0), 0);
    ASSERT_EQ(ks3dSetLightAmbientColor(inst.get(), 0), 0);
    Image lit = render(); // full ambient: shown unaltered
    ASSERT_EQ(ks3dSetBackgroundFullAmbientLight(inst.get(), 0), 0);
    int full = -1;
    ASSERT_EQ(ks3dGetBackgroundFullAmbientLight(inst.get(), &full), 0);
    EXPECT_EQ(full, 0);
    Image dark = render(); // no ambient, no diffuse: black
    // Both pictures are read only after the second render, so that render must leave the first one
    // intact.
    ASSERT_NE(lit, nullptr);
    ASSERT_NE(dark, nullptr);
    EXPECT_NEAR(static_cast<int>(pixel(lit.get(), W / 2, H / 2) >> 24), 235, 1);
    EXPECT_EQ(pixel(dark.get(), W / 2, H / 2), 0x108080FFu);
    // 0x1FF is 511, beyond a byte; the getter reports 255.
    ASSERT_EQ(ks3dSetBackgroundFullAmbientLight(inst.get(), 0x1FF), 0);
    ASSERT_EQ(ks3dGetBackgroundFullAmbientLight(inst.get(), &full), 0);
    EXPECT_EQ(full, 255);
}

TEST_F(Scene, LightAccessorsRoundTrip) {
    using Get = int (*)(Ks3dInstance *, uint32_t *);
    using Set = int (*)(Ks3dInstance *, uint32_t);
    // All four pairs share one signature, so one loop can check them. Each must return the three
    // colour bytes unchanged and the low byte as FF, whatever was passed in.
    const std::pair<Get, Set> colours[] = {
        {ks3dGetLightAmbientColor, ks3dSetLightAmbientColor},
        {ks3dGetLightDiffuseColor, ks3dSetLightDiffuseColor},
        {ks3dGetLightSpecularColor, ks3dSetLightSpecularColor},
        {ks3dGetBackgroundMaterialSpecularColor, ks3dSetBackgroundMaterialSpecularColor}};
    for (auto [get, set] : colours) {
        uint32_t word = 0;
        ASSERT_EQ(set(inst.get(), 0x80808000u), 0);
        ASSERT_EQ(get(inst.get(), &word), 0);
        EXPECT_EQ(word, 0x808080FFu);
    }
    uint32_t ambient = 0;
    // The largest components must come back exactly, with no loss or wrap at the top of the range.
    ks3dSetLightAmbientColor(inst.get(), 0xFFFFFF00u);
    ks3dGetLightAmbientColor(inst.get(), &ambient);
    EXPECT_EQ(ambient, 0xFFFFFFFFu);
    ASSERT_EQ(ks3dSetLightPos(inst.get(), 1, 2, 3), 0);
    float pos[3] = {};
    ASSERT_EQ(ks3dGetLightPos(inst.get(), pos), 0);
    EXPECT_EQ(pos[0], 1.0f);
    EXPECT_EQ(pos[1], 2.0f);
    EXPECT_EQ(pos[2], 3.0f);
    // The light matrices follow the position: the light looks at the background centre.
    const ks3d::Vec4 centre = ks3d::transform(inst->lightView, {0, 0, -10}, 1);
    EXPECT_NEAR(centre.x, 0, 1e-4);
    EXPECT_NEAR(centre.y, 0, 1e-4);
    EXPECT_LT(centre.z, 0);
    int shininess = 0;
    ASSERT_EQ(ks3dGetBackgroundMaterialShininess(inst.get(), &shininess), 0);
    // The value before any setter has run.
    EXPECT_EQ(shininess, 32);
    ASSERT_EQ(ks3dSetBackgroundMaterialShininess(inst.get(), 7), 0);
    ASSERT_EQ(ks3dGetBackgroundMaterialShininess(inst.get(), &shininess), 0);
    EXPECT_EQ(shininess, 7);
}

// The background is an ordinary model with id 1, and removing it leaves the list empty. Calls that
// need a first model then fail, while setting the depth returns 0 without effect.
TEST_F(Scene, WithoutModelsBackgroundCallsFailButDepthDoesNothing) {
    ASSERT_EQ(ks3dRemove3DModel(inst.get(), 1), 0); // the background's id is accepted
    uint32_t word = 7;
    int n = 7;
    LogWatch log;
    EXPECT_EQ(ks3dSetBackground(inst.get(), 1, 0xEB8080FFu, 0), -1);
    EXPECT_EQ(ks3dGetBackgroundMaterialSpecularColor(inst.get(), &word), -1);
    EXPECT_EQ(ks3dSetBackgroundMaterialSpecularColor(inst.get(), 0), -1);
    EXPECT_EQ(ks3dGetBackgroundMaterialShininess(inst.get(), &n), -1);
    EXPECT_EQ(ks3dSetBackgroundMaterialShininess(inst.get(), 3), -1);
    EXPECT_EQ(ks3dGetBackgroundFullAmbientLight(inst.get(), &n), -1);
    EXPECT_EQ(ks3dSetBackgroundFullAmbientLight(inst.get(), 0), -1);
    // One message for each of the seven failed calls above.
    EXPECT_EQ(log.count("src\\background", 4), 7);
    // The getters must not write their output when they fail, so both variables still hold the 7
    // they started with.
    EXPECT_EQ(word, 7u);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(ks3dSetBackgroundZPos(inst.get(), -3.0f), 0);
    // Still 1 + 10 from the default depth; applying -3 would have made it 4.
    EXPECT_FLOAT_EQ(inst->far, 11.0f);
}

// The background calls look for the head of the model list, not for id 1. With the background
// removed, the quad model moves to the head and receives the shininess.
TEST_F(Scene, BackgroundCallsActOnWhateverModelIsFirst) {
    const uint32_t m = addQuads(inst.get(), {{-1, -1, 1, 1, 0}});
    ASSERT_EQ(ks3dRemove3DModel(inst.get(), 1), 0);
    ASSERT_EQ(ks3dSetBackgroundMaterialShininess(inst.get(), 9), 0);
    int shininess = 0;
    ASSERT_EQ(ks3dGet3DModelMaterialShininess(inst.get(), m, &shininess), 0);
    EXPECT_EQ(shininess, 9);
}

// ---- model registry ----

TEST_F(Scene, ModelIdsRiseAndAreNeverReused) {
    const uint32_t a = addQuads(inst.get(), {{-1, -1, 1, 1, 0}});
    // The background already holds id 1.
    EXPECT_EQ(a, 2u);
    ASSERT_EQ(ks3dRemove3DModel(inst.get(), a), 0);
    EXPECT_EQ(ks3dRemove3DModel(inst.get(), a), -1);
    // Id 2 is free again by now, yet the next model gets 3, so ids must not be derived from the
    // models still present.
    EXPECT_EQ(addQuads(inst.get(), {{-1, -1, 1, 1, 0}}), 3u);
}

TEST_F(Scene, RotationsAndMaterialAccessors) {
    const uint32_t m = addQuads(inst.get(), {{-1, -1, 1, 1, 0}});
    float v[3] = {};
    // Model rotations are stored reduced to 0 up to but not including 360: 725 - 720 = 5, -30 +
    // 360 = 330, and 360 becomes 0.
    ASSERT_EQ(ks3dSet3DModelLocalRot(inst.get(), m, 725, -30, 360), 0);
    ASSERT_EQ(ks3dGet3DModelLocalRot(inst.get(), m, v), 0);
    EXPECT_FLOAT_EQ(v[0], 5);
    EXPECT_FLOAT_EQ(v[1], 330);
    EXPECT_FLOAT_EQ(v[2], 0);
    ASSERT_EQ(ks3dSet3DModelWorldRot(inst.get(), m, -720, 1085, 10), 0);
    ASSERT_EQ(ks3dGet3DModelWorldRot(inst.get(), m, v), 0);
    EXPECT_FLOAT_EQ(v[0], 0);
    EXPECT_FLOAT_EQ(v[1], 5);
    EXPECT_FLOAT_EQ(v[2], 10);
    // Sub-model rotations are stored as given, unlike those of the model, so 725 and -30 come back
    // unreduced.
    ASSERT_EQ(ks3dSet3DSubModelRot(inst.get(), m, 1, 725, -30, 0), 0);
    ASSERT_EQ(ks3dGet3DSubModelRot(inst.get(), m, 1, v), 0);
    EXPECT_FLOAT_EQ(v[0], 725);
    EXPECT_FLOAT_EQ(v[1], -30);
    // Negative and zero factors are accepted and are not limited.
    ASSERT_EQ(ks3dSet3DModelScale(inst.get(), m, -2, 0, 3), 0);
    ASSERT_EQ(ks3dGet3DModelScale(inst.get(), m, v), 0);
    EXPECT_FLOAT_EQ(v[0], -2);
    ASSERT_EQ(ks3dSet3DSubModelScale(inst.get(), m, 1, 4, 5, 6), 0);
    ASSERT_EQ(ks3dGet3DSubModelScale(inst.get(), m, 1, v), 0);
    EXPECT_FLOAT_EQ(v[2], 6);
    uint32_t word = 0;
    ASSERT_EQ(ks3dSet3DModelMaterialSpecularColor(inst.get(), m, 0x80FF4012u), 0);
    ASSERT_EQ(ks3dGet3DModelMaterialSpecularColor(inst.get(), m, &word), 0);
    // The low byte 12 is replaced by FF, as with the light colours.
    EXPECT_EQ(word, 0x80FF40FFu);
    int shininess = 0;
    ASSERT_EQ(ks3dGet3DModelMaterialShininess(inst.get(), m, &shininess), 0);
    EXPECT_EQ(shininess, 32);
    ASSERT_EQ(ks3dSet3DModelMaterialShininess(inst.get(), m, 7), 0);
    ASSERT_EQ(ks3dGet3DModelMaterialShininess(inst.get(), m, &shininess), 0);
    EXPECT_EQ(shininess, 7);
    // The setter takes an unsigned value but the getter returns an int, so anything above
    // INT32_MAX has to be limited before it is converted.
    ASSERT_EQ(ks3dSet3DModelMaterialShininess(inst.get(), m, 0xFFFFFFFFu), 0);
    ASSERT_EQ(ks3dGet3DModelMaterialShininess(inst.get(), m, &shininess), 0);
    EXPECT_EQ(shininess, INT32_MAX); // limited, not undefined
}

// Sub-model ids count from 1, so a model with two quads accepts 1 and 2 and rejects 0 and 3. An
// unknown model id fails in the same way.
TEST_F(Scene, UnknownModelOrSubModelFailsAndChangesNothing) {
    const uint32_t m = addQuads(inst.get(), {{-1, -1, 1, 1, 0}, {0, 0, 1, 1, 0}});
    float v[3] = {7, 7, 7};
    LogWatch log;
    EXPECT_EQ(ks3dSet3DModelPos(inst.get(), 99, 1, 2, 3), -1);
    EXPECT_EQ(ks3dGet3DModelPos(inst.get(), 99, v), -1);
    EXPECT_EQ(ks3dSet3DSubModelPos(inst.get(), m, 0, 1, 2, 3), -1);
    EXPECT_EQ(ks3dSet3DSubModelPos(inst.get(), m, 3, 1, 2, 3), -1);
    EXPECT_EQ(ks3dGet3DSubModelPos(inst.get(), m, 3, v), -1);
    EXPECT_EQ(log.count("src\\model", 4), 5);
    EXPECT_EQ(v[0], 7);
    ASSERT_EQ(ks3dGet3DSubModelPos(inst.get(), m, 2, v), 0);
    // The rejected setters have not moved the neighbouring sub-model either.
    EXPECT_EQ(v[0], 0);
}

TEST_F(Scene, BoundingBoxIgnoresLaterSubModelMoves) {
    Ks3dModel *empty = ks3dNewModel();
    // A model with no sub-models can be registered, and its box is all zeros.
    const uint32_t e = ks3dRegisterModel(inst.get(), empty);
    float b[6];
    ASSERT_EQ(ks3dGet3DModelBoundingBox(inst.get(), e, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]),
              0);
    for (float v : b) {
        EXPECT_EQ(v, 0.0f);
    }
    const uint32_t m = addQuads(inst.get(), {{-1, -2, 1, 2, 0.5f}});
    ASSERT_EQ(ks3dSet3DSubModelPos(inst.get(), m, 1, 5, 5, 5), 0);
    ASSERT_EQ(ks3dGet3DModelBoundingBox(inst.get(), m, &b[0], &b[1], &b[2], &b[3], &b[4], &b[5]),
              0);
    // The box still matches the quad as it was added; with the move by 5 included, x would run
    // from 4 to 6.
    const float want[6] = {-1, 1, -2, 2, 0.5f, 0.5f};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(b[k], want[k]) << k;
    }
}

// One row of the table: a single quad and the depth at which it just fits the view.
struct FitCase {
    Rect rect;
    float depth; // expected position.z
};

// Scene already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class FullViewByDepth : public Scene, public ::testing::WithParamInterface<FitCase> {};

TEST_P(FullViewByDepth, PutsTheFrontAtTheFittingDepth) {
    const uint32_t m = addQuads(inst.get(), {GetParam().rect});
    // The scale, rotation and position set here differ from the defaults, so the checks can tell
    // what the fitting resets (scale and rotation) from what it keeps (x and y).
    ASSERT_EQ(ks3dSet3DModelScale(inst.get(), m, 2, 2, 2), 0);
    ASSERT_EQ(ks3dSet3DModelLocalRot(inst.get(), m, 10, 20, 30), 0);
    ASSERT_EQ(ks3dSet3DModelPos(inst.get(), m, 0.5f, 0.25f, 0), 0);
    ASSERT_EQ(ks3dSet3DModelToFullView(inst.get(), m), 0);
    float v[3];
    ks3dGet3DModelPos(inst.get(), m, v);
    // The three rows expect about -1.6095, -2.4142 and -2.9142. The x and y offsets do not enter
    // into the result.
    EXPECT_NEAR(v[2], GetParam().depth, 1e-5); // solved, not stepped
    EXPECT_EQ(v[0], 0.5f);
    EXPECT_EQ(v[1], 0.25f);
    ks3dGet3DModelScale(inst.get(), m, v);
    EXPECT_EQ(v[0], 1.0f);
    ks3dGet3DModelLocalRot(inst.get(), m, v);
    EXPECT_EQ(v[2], 0.0f);
}

// Wider than tall fits by width (x = -1 at the left edge); a square box
// fits by height (y = -1 at the bottom); the box's maxZ moves it back.
INSTANTIATE_TEST_SUITE_P(Table, FullViewByDepth,
                         ::testing::Values(FitCase{{-1, -0.5f, 1, 0.5f, 0}, -1 / (kTan * 1.5f)},
                                           FitCase{{-1, -1, 1, 1, 0}, -1 / kTan},
                                           FitCase{{-1, -1, 1, 1, 0.5f}, -1 / kTan - 0.5f}));

// This fitting leaves the model's position alone and changes its x and y scale. Sub-model x and y
// offsets are multiplied by the same factor, so the spacing grows with the quads.
TEST_F(Scene, FullViewByScaleKeepsLayoutDepthAndZScale) {
    const uint32_t m = addQuads(inst.get(), {{-1, -1, 1, 1, 0}, {-1, -1, 1, 1, 0}});
    ASSERT_EQ(ks3dSet3DSubModelPos(inst.get(), m, 1, 1, 2, 3), 0);
    ASSERT_EQ(ks3dSet3DSubModelPos(inst.get(), m, 2, -1, 0, 0), 0);
    ASSERT_EQ(ks3dSet3DModelPos(inst.get(), m, 0.5f, 0, -5), 0);
    ASSERT_EQ(ks3dSet3DModelScale(inst.get(), m, 1, 1, 3), 0);
    ASSERT_EQ(ks3dScale3DModelToFullView(inst.get(), m), 0);
    float s[3];
    float p[3];
    ks3dGet3DModelScale(inst.get(), m, s);
    // At distance 5 this is about 3.1066. The fit goes by width even for this square box, whereas
    // the fitting by depth uses the height for a square.
    EXPECT_NEAR(s[0], 5 * kTan * 1.5f, 1e-5);
    EXPECT_EQ(s[0], s[1]);
    EXPECT_EQ(s[2], 3.0f);
    ks3dGet3DModelPos(inst.get(), m, p);
    EXPECT_EQ(p[0], 0.5f);
    EXPECT_EQ(p[2], -5.0f);
    ks3dGet3DSubModelPos(inst.get(), m, 1, p);
    EXPECT_FLOAT_EQ(p[0], s[0]);
    // The offsets 1 and 2 become about 3.1066 and 6.2132, while the z offset of 3 is not scaled.
    EXPECT_FLOAT_EQ(p[1], 2 * s[0]);
    EXPECT_EQ(p[2], 3.0f);
    ks3dGet3DSubModelPos(inst.get(), m, 2, p);
    EXPECT_FLOAT_EQ(p[0], -s[0]);
}

// A camera whose probe never reaches the edge: the fittings fail and leave
// the model as it was.
TEST_F(Scene, FittingsFailOnACameraThatNeverReachesTheEdge) {
    const uint32_t m = addQuads(inst.get(), {{-1, -1, 1, 1, 0}});
    ASSERT_EQ(ks3dSet3DModelPos(inst.get(), m, 0, 0, -4), 0);
    // A viewport of zero width maps every point to its own origin, here 5, so window x can never
    // be 0, the left edge that the fitting looks for. The same is done for y.
    inst->viewport[0] = 5.0f; // window x is 5 whatever the probe
    inst->viewport[2] = 0.0f;
    inst->viewport[1] = 5.0f;
    inst->viewport[3] = 0.0f;
    LogWatch log;
    EXPECT_EQ(ks3dSet3DModelToFullView(inst.get(), m), -1);
    EXPECT_EQ(ks3dScale3DModelToFullView(inst.get(), m), -1);
    EXPECT_EQ(log.count("src\\model", 4), 2);
    float v[3];
    ks3dGet3DModelPos(inst.get(), m, v);
    // Neither failed call may leave a partial result: the depth is still -4 and the scale still 1.
    EXPECT_EQ(v[2], -4.0f);
    ks3dGet3DModelScale(inst.get(), m, v);
    EXPECT_EQ(v[0], 1.0f);
}

} // namespace
