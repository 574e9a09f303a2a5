// What the three plug-ins tell the host: long effect or transition, their
// gadgets, settings and state sizes.
#include "vbtest.h"

namespace {

// Loads each effect through a host session and compares its answers with one table row, then
// checks the starting gadget values separately. In a row, kinds and labels run in parallel by
// gadget index, and the length of kinds is the number of gadgets expected.
struct DescriptionCase {
    const char *effect;
    bool longEffect;
    std::vector<int> kinds; // of gadgets 0 ... n - 1
    std::vector<int> labels;
    std::size_t settingsSize;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DescriptionCase.
void PrintTo(const DescriptionCase &c, std::ostream *os) {
    *os << c.effect;
}

class Description : public ::testing::TestWithParam<DescriptionCase> {};

TEST_P(Description, TellsTheHostWhatItIs) {
    const DescriptionCase &c = GetParam();
    // Declared before the operator, so the session is destroyed after it.
    vlmhost::Session session;
    session.setOperatorDir(VLM_SPY_KVOPS);
    std::string error;
    auto op = session.loadOperator(c.effect, &error);
    ASSERT_TRUE(op) << error;
    EXPECT_EQ(op->isLongFX(), c.longEffect);
    EXPECT_EQ(op->settingsSize(), c.settingsSize);
    EXPECT_GT(op->stateSize(), 0u);
    // Runs to 4 rather than to the row's count, so a shorter row also proves where the gadgets
    // end: VLMVideoBlock2 lists three, so gadget 3 must be null.
    for (std::size_t i = 0; i < 4; ++i) {
        GadgetDescriptor *g = op->gadget(int(i));
        if (i >= c.kinds.size()) {
            EXPECT_EQ(g, nullptr) << "gadget " << i;
            continue;
        }
        ASSERT_NE(g, nullptr) << "gadget " << i;
        EXPECT_EQ(g->header.kind, c.kinds[i]) << "gadget " << i;
        EXPECT_EQ(g->header.label, c.labels[i]) << "gadget " << i;
    }
    // Every schema field lies inside the settings.
    for (const SettingsSchemaField *f = op->schema(); f && f->name; ++f) {
        if (f->place == SCHEMA_SETTINGS) {
            // The sum is the offset just past the field, so equality is allowed: with 52 bytes of
            // settings, a field may end at 52 but not at 53.
            EXPECT_LE(f->offset + f->size * f->count, c.settingsSize) << f->name;
        }
    }
}

// Each row needs as many labels as kinds, because the test indexes both with the same i. The
// effect name becomes the test's suffix, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Effects, Description,
    ::testing::Values(DescriptionCase{"VLMVideoBlock1",
                                      true,
                                      {GADGET_BUTTON, GADGET_BUTTON, GADGET_COLOUR, GADGET_BUTTON},
                                      {301, 302, 309, 263},
                                      80},
                      DescriptionCase{"VLMVideoBlock2",
                                      false,
                                      {GADGET_CHOICE, GADGET_CHOICE, GADGET_BUTTON},
                                      {251, 259, 263},
                                      52},
                      DescriptionCase{"VLMVideoBlock3",
                                      false,
                                      {GADGET_CHOICE, GADGET_CHOICE, GADGET_BUTTON, GADGET_BUTTON},
                                      {601, 609, 614, 613},
                                      160}),
    [](const auto &info) { return std::string(info.param.effect); });

// The choices start at their defaults: axes y (2), normal speed (1); the
// side colour is video black.
TEST(DescriptionDefaults, GadgetValuesStartAtTheirDefaults) {
    vlmhost::Session session;
    session.setOperatorDir(VLM_SPY_KVOPS);
    for (const char *name : {"VLMVideoBlock2", "VLMVideoBlock3"}) {
        auto op = session.loadOperator(name);
        ASSERT_TRUE(op) << name;
        EXPECT_EQ(op->gadget(0)->choice.value, 2) << name;
        EXPECT_EQ(op->gadget(1)->choice.value, 1) << name;
        // The first entry's number follows the gadget's own label in the table above: 251 then
        // 252, 601 then 602.
        EXPECT_EQ(op->gadget(0)->choice.entries[0],
                  std::string(name) == "VLMVideoBlock2" ? 252u : 602u);
    }
    auto block1 = session.loadOperator("VLMVideoBlock1");
    ASSERT_TRUE(block1);
    EXPECT_EQ(block1->gadget(2)->colour.value, 0x108080FFu);
}

} // namespace
