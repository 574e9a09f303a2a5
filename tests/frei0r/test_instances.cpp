// frei0r instances as editors use them: several of one or several plug-ins
// rendering in turn on one thread or at once on several, each starting from
// its effect's own defaults; failures that hand the input back; the frame
// time driving a filter; frames of non-square pixels.
#include "frei0r_host.h"

#include "vlmhost/logger.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace frei0rtest;

// A detailed test card: colour ramps, a grid of 1-pixel lines, a noise
// patch and a dark corner, different for every `seed`.
std::vector<uint32_t> testCard(unsigned seed, unsigned w = kW, unsigned h = kH) {
    std::vector<uint32_t> card(w * h);
    std::minstd_rand noise(seed); // of its own: cards are made on several threads at once
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t px[4] = {uint8_t(x * 255 / w), uint8_t(y * 255 / h),
                             uint8_t((x + y + seed * 40) & 0xFF), 255};
            if (x % 16 == 0 || y % 16 == 0)
                px[0] = px[1] = px[2] = 235;
            if (x > w / 2 && x < w / 2 + 24 && y > h / 2 && y < h / 2 + 24) {
                px[0] = uint8_t(noise());
                px[1] = uint8_t(noise());
                px[2] = uint8_t(noise());
            }
            if (x < 12 && y < 12)
                px[0] = px[1] = px[2] = 16;
            std::memcpy(&card[y * w + x], px, 4);
        }
    return card;
}

uint64_t hashOf(const std::vector<uint32_t> &frame) {
    uint64_t h = 1469598103934665603ull; // FNV-1a
    for (uint32_t px : frame)
        for (int i = 0; i < 4; ++i)
            h = (h ^ ((px >> (8 * i)) & 0xFF)) * 1099511628211ull;
    return h;
}

void setText(Plugin &p, f0r_instance_t inst, const std::string &name, const std::string &value) {
    const int index = p.paramIndex(name);
    ASSERT_GE(index, 0) << name;
    const char *text = value.c_str();
    p.setParam(inst, &text, index);
}

std::string getText(Plugin &p, f0r_instance_t inst, const std::string &name) {
    const int index = p.paramIndex(name);
    char *text = nullptr;
    if (index >= 0)
        p.getParam(inst, &text, index);
    return text ? text : "";
}

// One instance of a case: its plug-in and what sets it apart.
struct Member {
    const char *plugin;
    const char *param; // a string parameter of its own, or null
    const char *value;
};

constexpr int kFrames = 4;

// Frame `f` of the member's instance: transitions mix two cards, filters
// draw over one.
std::vector<uint32_t> frameOf(Plugin &p, f0r_instance_t inst, int member, int f) {
    const auto a = testCard(2 * member + 1), b = testCard(2 * member + 2);
    setDouble(p, inst, 0, f / double(kFrames - 1));
    std::vector<uint32_t> out(kW * kH, 0xDEADBEEF);
    f0r_plugin_info_t info{};
    p.info(&info);
    if (info.plugin_type == F0R_PLUGIN_TYPE_MIXER2) {
        p.update2(inst, 0.0, a.data(), b.data(), nullptr, out.data());
    } else {
        p.update(inst, 0.0, a.data(), out.data());
    }
    return out;
}

struct Case {
    const char *name;
    std::vector<Member> members;
};

// Named by its name in test listings.
void PrintTo(const Case &c, std::ostream *os) {
    *os << c.name;
}

class Frei0rInstances : public testing::TestWithParam<Case> {
  protected:
    void SetUp() override {
        for (const Member &m : GetParam().members) {
            plugins_.push_back(loaded(m.plugin));
            ASSERT_TRUE(plugins_.back().lib) << m.plugin;
        }
    }
    f0r_instance_t make(int k) {
        const Member &m = GetParam().members[k];
        f0r_instance_t inst = plugins_[k].construct(kW, kH);
        EXPECT_TRUE(inst) << m.plugin;
        if (inst) {
            setDouble(plugins_[k], inst, 1, kFrames);
            if (m.param)
                setText(plugins_[k], inst, m.param, m.value);
        }
        return inst;
    }
    std::vector<Plugin> plugins_;
};

// Each instance gives the frames it gives alone, whether the instances
// render in turn on one thread (a switch on every frame) or at once on
// threads of their own.
TEST_P(Frei0rInstances, RenderAsEachDoesAlone) {
    const int n = static_cast<int>(GetParam().members.size());
    std::vector<std::vector<uint64_t>> alone(n), inTurn(n), threaded(n);
    for (int k = 0; k < n; ++k) {
        f0r_instance_t inst = make(k);
        ASSERT_TRUE(inst);
        for (int f = 0; f < kFrames; ++f) {
            const auto out = frameOf(plugins_[k], inst, k, f);
            alone[k].push_back(hashOf(out));
            if (f == kFrames / 2) { // the effect shows: not the input
                EXPECT_NE(out, testCard(2 * k + 1)) << GetParam().members[k].plugin;
            }
        }
        plugins_[k].destruct(inst);
    }
    std::vector<f0r_instance_t> insts;
    for (int k = 0; k < n; ++k)
        insts.push_back(make(k));
    for (int f = 0; f < kFrames; ++f)
        for (int k = 0; k < n; ++k)
            inTurn[k].push_back(hashOf(frameOf(plugins_[k], insts[k], k, f)));
    std::vector<std::thread> threads;
    for (int k = 0; k < n; ++k)
        threads.emplace_back([&, k] {
            for (int f = 0; f < kFrames; ++f)
                threaded[k].push_back(hashOf(frameOf(plugins_[k], insts[k], k, f)));
        });
    for (auto &t : threads)
        t.join();
    for (int k = 0; k < n; ++k) {
        plugins_[k].destruct(insts[k]);
        EXPECT_EQ(inTurn[k], alone[k])
            << "instance " << k << " (" << GetParam().members[k].plugin << ") in turn";
        EXPECT_EQ(threaded[k], alone[k])
            << "instance " << k << " (" << GetParam().members[k].plugin << ") on its thread";
    }
}

INSTANTIATE_TEST_SUITE_P(
    All, Frei0rInstances,
    testing::Values(Case{"TwoTitles", {{"vlm_text", "text", "One"}, {"vlm_text", "text", "Two"}}},
                    Case{"ThreeGlobes",
                         {{"vlm_globe", nullptr, nullptr},
                          {"vlm_globe", "lightMode", "off"},
                          {"vlm_globe", "turnDirection", "left"}}},
                    Case{"TwoFlights",
                         {{"vlm_textflight", "text", "Up"}, {"vlm_textflight", "text", "Away"}}},
                    Case{"FourPlugins",
                         {{"vlm_text", "text", "Four"},
                          {"vlm_globe", nullptr, nullptr},
                          {"vlm_textflight", nullptr, nullptr},
                          {"vlm_tiles1", "direction", "up"}}}),
    [](const testing::TestParamInfo<Case> &i) { return std::string(i.param.name); });

// A new instance holds the effect's new-settings defaults, as the MLT
// metadata lists them, and its title shows lit letters: shaded, not flat.
TEST(Frei0rDefaults, NewInstancesHoldTheEffectsDefaults) {
    Plugin p = loaded("vlm_text");
    ASSERT_TRUE(p.lib);
    f0r_instance_t inst = p.construct(kW, kH);
    ASSERT_TRUE(inst);
    EXPECT_EQ(getText(p, inst, "text"), "Lumenvertex");
    EXPECT_EQ(getText(p, inst, "lightMode"), "on");
    double size = 0;
    p.getParam(inst, &size, p.paramIndex("fontSize"));
    EXPECT_EQ(size, 175);
    setDouble(p, inst, 1, 10);
    setDouble(p, inst, 0, 0.5);
    const auto scene = flat(0, 160, 0);
    std::vector<uint32_t> out(kW * kH, 0);
    p.update(inst, 0.0, scene.data(), out.data());
    std::set<uint32_t> colours;
    for (uint32_t px : out)
        if (px != scene[0])
            colours.insert(px);
    EXPECT_GT(colours.size(), 40u) << "the letters are flat";
    p.destruct(inst);
}

bool logHas(const std::string &a, const std::string &b) {
    for (int i = 0; i < vlmhostLogCount(); ++i) {
        VlmLogEntry e{};
        if (vlmhostLogEntry(i, &e) == 0 && e.text) {
            const std::string t = e.text;
            if (t.find(a) != std::string::npos && t.find(b) != std::string::npos)
                return true;
        }
    }
    return false;
}

// A title holding an encoded surrogate (no UTF-8) gives the input back as it
// came, every frame, and the log says why; a good title renders again.
TEST(Frei0rFailures, AnInvalidTitleHandsTheInputBack) {
    Plugin p = loaded("vlm_text");
    ASSERT_TRUE(p.lib);
    f0r_instance_t inst = p.construct(kW, kH);
    ASSERT_TRUE(inst);
    setDouble(p, inst, 1, 10);
    setDouble(p, inst, 0, 0.5);
    const auto card = testCard(7);
    std::vector<uint32_t> out(kW * kH);
    p.update(inst, 0.0, card.data(), out.data());
    EXPECT_NE(out, card); // the title stands over the card
    vlmhostLogClear();
    setText(p, inst, "text", "Ti\xED\xA0\x80tle");
    for (int f = 0; f < 3; ++f) {
        std::fill(out.begin(), out.end(), 0xDEADBEEF);
        p.update(inst, f / 25.0, card.data(), out.data());
        EXPECT_EQ(out, card) << "frame " << f;
    }
    EXPECT_TRUE(logHas("'text'", "not valid UTF-8"));
    setText(p, inst, "text", "Title");
    p.update(inst, 0.0, card.data(), out.data());
    EXPECT_NE(out, card);
    p.destruct(inst);
}

// ---------------------------------------------------------------- time

// With progress left at its default a filter follows the frame time: the
// frame at time t is the frame of progress round(t x rate) / (length - 1).
TEST(Frei0rTime, FiltersFollowTheFrameTime) {
    Plugin p = loaded("vlm_globe");
    ASSERT_TRUE(p.lib);
    f0r_instance_t timed = p.construct(kW, kH), placed = p.construct(kW, kH);
    ASSERT_TRUE(timed && placed);
    const int rate = p.paramIndex("rate");
    ASSERT_EQ(rate, 2);
    for (f0r_instance_t inst : {timed, placed}) {
        setDouble(p, inst, 1, 11);
        setDouble(p, inst, rate, 10);
    }
    double progress = 0;
    p.getParam(timed, &progress, 0);
    EXPECT_LT(progress, 0); // the default: the time
    const auto card = testCard(3);
    std::vector<uint64_t> seen;
    for (double t : {0.0, 0.5, 1.0}) {
        std::vector<uint32_t> byTime(kW * kH), byProgress(kW * kH);
        p.update(timed, t, card.data(), byTime.data());
        setDouble(p, placed, 0, std::round(t * 10) / 10);
        p.update(placed, 123.0, card.data(), byProgress.data());
        EXPECT_EQ(byTime, byProgress) << "time " << t;
        seen.push_back(hashOf(byTime));
    }
    EXPECT_NE(seen[0], seen[1]);
    EXPECT_NE(seen[1], seen[2]);
    p.destruct(timed);
    p.destruct(placed);
}

// ---------------------------------------------------------------- aspect

// Width and height, in pixels, of what differs from the flat background.
void extentOf(const std::vector<uint32_t> &frame, uint32_t background, unsigned w, unsigned h,
              int *width, int *height) {
    unsigned x0 = w, x1 = 0, y0 = h, y1 = 0;
    for (unsigned y = 0; y < h; ++y)
        for (unsigned x = 0; x < w; ++x) {
            uint8_t a[4], b[4];
            std::memcpy(a, &frame[y * w + x], 4);
            std::memcpy(b, &background, 4);
            if (std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) > 24) {
                x0 = std::min(x0, x), x1 = std::max(x1, x);
                y0 = std::min(y0, y), y1 = std::max(y1, y);
            }
        }
    *width = x1 >= x0 ? int(x1 - x0 + 1) : 0;
    *height = y1 >= y0 ? int(y1 - y0 + 1) : 0;
}

// The globe is round as shown: on frames of wide pixels (wide PAL's 64:45,
// NTSC's 10:11) its disc is as many pixels fewer across as the pixels are
// wider, so that width x sample aspect equals height.
TEST(Frei0rAspect, TheGlobeIsRoundInEveryPixelAspect) {
    Plugin p = loaded("vlm_globe");
    ASSERT_TRUE(p.lib);
    constexpr unsigned w = 240, h = 160;
    const auto background = [] {
        std::vector<uint32_t> bg(w * h);
        const uint8_t px[4] = {200, 200, 200, 255};
        std::memcpy(&bg[0], px, 4);
        std::fill(bg.begin(), bg.end(), bg[0]);
        return bg;
    }();
    for (double sar : {1.0, 64.0 / 45.0, 10.0 / 11.0}) {
        f0r_instance_t inst = p.construct(w, h);
        ASSERT_TRUE(inst);
        setDouble(p, inst, 1, 10);
        setDouble(p, inst, 3, sar);
        setDouble(p, inst, 0, 0.0); // the whole globe, far away
        std::vector<uint32_t> out(w * h);
        p.update(inst, 0.0, background.data(), out.data());
        int width = 0, height = 0;
        extentOf(out, background[0], w, h, &width, &height);
        ASSERT_GT(height, 20) << "sample aspect " << sar;
        ASSERT_LT(height, int(h) - 2) << "the disc fits the frame";
        EXPECT_NEAR(width * sar / height, 1.0, 0.04)
            << "sample aspect " << sar << ": " << width << " x " << height << " pixels";
        p.destruct(inst);
    }
}

} // namespace
