// VLMTextFlight through the spy renderer: the pause, the flights in and out
// and the spin, position by position, for the cases that matter; new
// settings; the spin of an effect without length.
#include "texttest.h"

#include <ks3dlib.h>

#include <cmath>
#include <optional>

namespace {

using BoundingBoxFn = int (*)(Ks3dInstance *, uint32_t, float *, float *, float *, float *, float *,
                              float *);

struct Box {
    float minX, maxX, minY, maxY;
};

class FlightTest : public texttest::TextTest {
  protected:
    FlightTest() : TextTest("VLMTextFlight") {}

    // The title's bounding box, asked of the renderer the effect uses.
    Box TitleBox() {
        const SpyCall built = spy_.calls("ks3dAdd3DModelExtrudedFont").at(0);
        const auto model = uint32_t(spy_.calls("ks3dSet3DModelPos").at(0).args[1]);
        void *spy = dlopen((std::string(VLM_SPY_KVOPS) + "/transition/ks3dlib.so").c_str(),
                           RTLD_NOW | RTLD_NOLOAD);
        auto box = reinterpret_cast<BoundingBoxFn>(dlsym(spy, "ks3dGet3DModelBoundingBox"));
        Box b{};
        float minZ = 0, maxZ = 0;
        EXPECT_EQ(box(reinterpret_cast<Ks3dInstance *>(uintptr_t(built.args[0])), model, &b.minX,
                      &b.maxX, &b.minY, &b.maxY, &minZ, &maxZ),
                  0);
        dlclose(spy);
        return b;
    }
};

struct Angle {
    uint32_t t;
    float degrees; // about the spin axis, as handed to the renderer
};

struct FlightCase {
    const char *name;
    uint32_t length;
    float pausePercent;
    uint32_t spinThroughPause;
    int direction, axis;
    uint32_t pause, in, out; // P, A, B
    float spinStep;          // R
    std::vector<Angle> angles;
    const char *text = "Hi";
};

class FlightSchedule : public FlightTest, public ::testing::WithParamInterface<FlightCase> {};

TEST_P(FlightSchedule, PositionsAndRotationsOfEveryPosition) {
    const FlightCase &c = GetParam();
    ASSERT_EQ(Start(20), 0); // new settings take their defaults
    session_->cleanup(*op_);
    SetText("text", c.text);
    Field<float>("pausePercent") = c.pausePercent;
    Field<uint32_t>("spinThroughPause") = c.spinThroughPause;
    GadgetValue(1) = c.direction;
    GadgetValue(2) = c.axis;
    ASSERT_EQ(Start(c.length), 0);
    ASSERT_EQ(c.pause + c.in + c.out, c.length);

    const Box box = TitleBox();
    const auto z = spy_.calls("ks3dSetBackgroundZPos");
    ASSERT_EQ(z.size(), 1u);
    EXPECT_FLOAT_EQ(float(z[0].args[1]), box.minX - 1.0f - 5.5f);
    // The aspect of the picture as drawn: PAL's 4:3, not its 720:576 pixels.
    const float a = 720.0f * 1000.0f / (1876.0f * 288.0f);
    float start = 0.0f;
    switch (c.direction) {
    case 1:
        start = -box.minX - 1.0f + 5.5f;
        break;
    case 2:
        start = -5.5f - (box.maxX - 1.0f);
        break;
    case 3:
        start = -6.0f / a - (box.maxY - 1.0f);
        break;
    case 4:
        start = 6.0f / a + (-box.minY - 1.0f);
        break;
    default:
        break;
    }
    const float speed = c.direction ? -2.0f * start / float(c.in + c.out) : 0.0f;
    const auto placed = spy_.calls("ks3dSet3DModelPos");
    ASSERT_EQ(placed.size(), 1u);
    const int along = c.direction == 3 || c.direction == 4 ? 1 : 0;
    EXPECT_FLOAT_EQ(float(placed[0].args[2 + along]), start);
    EXPECT_FLOAT_EQ(float(placed[0].args[4]), -5.5f);
    const bool halfTurns = c.spinThroughPause != 1 && c.pause != 0;
    const auto setupTurn = spy_.calls("ks3dSet3DModelLocalRot");
    ASSERT_EQ(setupTurn.size(), halfTurns && c.axis ? 1u : 0u);
    if (!setupTurn.empty()) {
        EXPECT_EQ(setupTurn[0].args[1 + c.axis], 180.0);
    }
    const float base = halfTurns || c.direction != 0 ? 180.0f : 0.0f;

    for (uint32_t t = 0; t < c.length; ++t) {
        ASSERT_TRUE(RenderAt(t)) << "t = " << t;
        const bool pausing = t >= c.in && t < c.in + c.pause;
        // Flight.
        const auto pos = spy_.calls("ks3dSet3DModelPos");
        if (c.direction == 0) {
            EXPECT_TRUE(pos.empty()) << "t = " << t;
        } else {
            ASSERT_EQ(pos.size(), 1u) << "t = " << t;
            float want[2] = {0.0f, 0.0f};
            if (!pausing)
                want[along] = start + float(t < c.in ? t : t - c.pause) * speed;
            EXPECT_NEAR(pos[0].args[2], want[0], 1e-4) << "x at t = " << t;
            EXPECT_NEAR(pos[0].args[3], want[1], 1e-4) << "y at t = " << t;
            EXPECT_FLOAT_EQ(float(pos[0].args[4]), -5.5f);
        }
        // Spin.
        const auto rot = spy_.calls("ks3dSet3DModelLocalRot");
        if (pausing && c.spinThroughPause != 1) {
            ASSERT_EQ(rot.size(), 1u) << "t = " << t;
            EXPECT_EQ(rot[0].args[2], 0.0);
            EXPECT_EQ(rot[0].args[3], 0.0);
            EXPECT_EQ(rot[0].args[4], 0.0);
        } else if (c.axis == 0) {
            EXPECT_TRUE(rot.empty()) << "t = " << t;
        } else {
            ASSERT_EQ(rot.size(), 1u) << "t = " << t;
            const uint32_t u = c.spinThroughPause == 1 || t < c.in ? t : t - c.pause;
            EXPECT_FLOAT_EQ(float(rot[0].args[1 + c.axis]), base + float(u) * c.spinStep)
                << "t = " << t;
            for (int k = 1; k <= 3; ++k) {
                if (k != c.axis) {
                    EXPECT_EQ(rot[0].args[1 + k], 0.0);
                }
            }
        }
        for (const Angle &angle : c.angles)
            if (angle.t == t) {
                ASSERT_EQ(rot.size(), 1u);
                EXPECT_NEAR(rot[0].args[1 + (c.axis ? c.axis : 1)], angle.degrees, 1e-3)
                    << "t = " << t;
            }
    }
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FlightSchedule,
    ::testing::Values(
        // Default motion: the title stands at the centre, facing the viewer.
        FlightCase{"Standing", 20, 50, 0, 0, 0, 5, 7, 8, 360.0f / 15, {}},
        // L = 100, 50 %: moves over 0 to 36, stands 37 to 61, moves 62 to 99;
        // half a turn in, half a turn out.
        FlightCase{"RightToLeftSpinY",
                   100,
                   50,
                   0,
                   1,
                   2,
                   25,
                   37,
                   38,
                   4.8f,
                   {{0, 180.0f}, {36, 352.8f}, {37, 0.0f}, {61, 0.0f}, {62, 357.6f}, {99, 535.2f}}},
        // The same with a longer title, whose curved side walls pass edge-on.
        FlightCase{"HelloRightToLeftSpinY",
                   100,
                   50,
                   0,
                   1,
                   2,
                   25,
                   37,
                   38,
                   4.8f,
                   {{0, 180.0f}, {36, 352.8f}, {37, 0.0f}, {61, 0.0f}, {62, 357.6f}, {99, 535.2f}},
                   "Hello"},
        // One even turn from 0 when it does not fly: upside down at L/2.
        FlightCase{
            "SpinThroughPauseZ", 100, 50, 1, 0, 3, 25, 37, 38, 3.6f, {{0, 0.0f}, {50, 180.0f}}},
        // No pause: crosses the centre without stopping.
        FlightCase{
            "NoPauseLeftToRight", 100, 0, 0, 2, 1, 0, 50, 50, 3.6f, {{0, 180.0f}, {50, 360.0f}}},
        // L = 7, 50 %: P = 1, A = 3, B = 3.
        FlightCase{"ShortBottomToTop",
                   7,
                   50,
                   0,
                   3,
                   1,
                   1,
                   3,
                   3,
                   60.0f,
                   {{0, 180.0f}, {2, 300.0f}, {3, 0.0f}, {4, 360.0f}}},
        // Top to bottom, no spin: the pause still sets the rotation to 0.
        FlightCase{"TopToBottom", 40, 100, 0, 4, 0, 20, 10, 10, 18.0f, {}}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(FlightTest, NewSettingsTakeTheFlightDefaults) {
    ASSERT_EQ(Start(20), 0);
    EXPECT_EQ(Field<float>("pausePercent"), 50.0f);
    EXPECT_EQ(Field<uint32_t>("spinThroughPause"), 0u);
    EXPECT_EQ(Field<uint32_t>("depth"), 10u);
    EXPECT_EQ(Field<int32_t>("lightMode"), 1);
    const auto added = spy_.calls("ks3dAddTexture");
    ASSERT_EQ(added.size(), 3u);
    EXPECT_EQ(added[1].args[4], 0.0); // no global alpha on the letters
    EXPECT_EQ(added[2].args[4], 0.0);
    session_->cleanup(*op_);
}

// Fault: with L = 0 the spin step is 0, not 360 / 0.
TEST_F(FlightTest, NoLengthGivesNoSpin) {
    GadgetValue(1) = 1;
    GadgetValue(2) = 2;
    std::string error;
    ASSERT_TRUE(session_->setLongFX(0, *op_, 0, 5, &error)) << error; // a field to read
    ASSERT_EQ(session_->setup(*op_, 0), 0);
    ASSERT_TRUE(RenderAt(0));
    const auto rot = spy_.calls("ks3dSet3DModelLocalRot");
    ASSERT_EQ(rot.size(), 1u);
    EXPECT_TRUE(std::isfinite(rot[0].args[3]));
    EXPECT_EQ(rot[0].args[3], 180.0);
    const auto pos = spy_.calls("ks3dSet3DModelPos");
    ASSERT_EQ(pos.size(), 1u);
    EXPECT_TRUE(std::isfinite(pos[0].args[2]));
    session_->cleanup(*op_);
}

} // namespace
