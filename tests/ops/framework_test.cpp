// The framework around every effect: the description, the dispatch, the
// common clamping, the no-length notice and the binding of the renderer.
#include "optest.h"

#include <vlmhost/guiscript.h>
#include <vlmops/opcommon.h>

namespace {

using optest::OperatorTest;

// These tests check what surrounds the drawing: the tag list, the message dispatch, the fade
// clamping, the loading of the renderer and the settings schema. Some go through the host session.
// Others open the operator library themselves and call its action function with a hand-made
// message, to reach cases that the session does not produce. The spy's call log and the count of
// logged errors show whether a refused message got as far as the renderer. Both carry over from
// earlier steps, so a test clears the log or notes the count first.
class FrameworkTest : public OperatorTest {};

// The list must keep this order because the checks after the loop read tags by fixed index, such
// as 3 for the action and 10 for the settings. They all come before dlclose, since the list and
// the descriptors belong to the library.
TEST_F(FrameworkTest, DescriptionListsTheTagsInOrder) {
    void *plugin =
        dlopen((std::string(VLM_SPY_KVOPS) + "/VLMTiles1.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(plugin) << dlerror();
    auto info = reinterpret_cast<GetOperatorInfoFn>(dlsym(plugin, "GetOperatorInfo"));
    ASSERT_TRUE(info);
    const OpTag *tags = info();
    EXPECT_EQ(tags, info()); // the same static list every time
    const uintptr_t order[] = {OPTAG_REVISION,  OPTAG_LONGFX,     OPTAG_ID,       OPTAG_ACTION,
                               OPTAG_ICONWIDTH, OPTAG_ICONHEIGHT, OPTAG_GADGET0,  OPTAG_GADGET1,
                               OPTAG_GADGET2,   OPTAG_GADGET3,    OPTAG_SETTINGS, OPTAG_STATESIZE,
                               OPTAG_END};
    for (std::size_t i = 0; i < std::size(order); ++i)
        EXPECT_EQ(tags[i].tag, order[i]) << "tag " << i;
    EXPECT_EQ(tags[1].value, 0u); // a transition
    EXPECT_EQ(tags[3].value, reinterpret_cast<uintptr_t>(dlsym(plugin, "OperatorAction")));
    // rfind with start 0 can match only at the beginning, so this asks whether the id starts with
    // that text.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(tags[2].value)).rfind("$Id: ", 0), 0u);
    const auto *settings = reinterpret_cast<const SettingsDescriptor *>(tags[10].value);
    EXPECT_EQ(settings->size, 168u);
    const auto *direction = reinterpret_cast<const GadgetDescriptor *>(tags[8].value);
    EXPECT_EQ(direction->header.kind, GADGET_CHOICE);
    EXPECT_EQ(direction->choice.entries[0], 7u);
    dlclose(plugin);
}

// A fade-in of 10 does not fit length 7, so the record would change if an unknown message got as
// far as the clamping. The whole record is compared, not just the fade.
TEST_F(FrameworkTest, UnknownMessagesChangeNothing) {
    Field<int32_t>("fadeIn") = 10;
    const std::vector<uint8_t> before(op_->settings(), op_->settings() + op_->settingsSize());
    for (uint16_t type : {0, 5, 99}) {
        OpActionMsg message{};
        message.type = type;
        message.length = 7;
        EXPECT_EQ(op_->send(message), 0) << "type " << type;
    }
    EXPECT_EQ(std::vector<uint8_t>(op_->settings(), op_->settings() + op_->settingsSize()), before);
}

// The expected fades when both start at 10. Where they do not fit, fade-in gets half the length
// rounded down and fade-out the rest: 7 gives 3 and 4, 19 gives 9 and 10. Length 100 has room for
// both, and length 0 leaves none.
struct ClampCase {
    uint32_t length;
    int32_t fadeIn, fadeOut;
};

class Clamping : public FrameworkTest, public ::testing::WithParamInterface<ClampCase> {};

// Also for a gadget the effect ignores (the direction choice).
TEST_P(Clamping, FadesFitTheLength) {
    Field<int32_t>("fadeIn") = 10;
    Field<int32_t>("fadeOut") = 10;
    EXPECT_EQ(session_->gadget(*op_, 2, GetParam().length), 0);
    EXPECT_EQ(Field<int32_t>("fadeIn"), GetParam().fadeIn);
    EXPECT_EQ(Field<int32_t>("fadeOut"), GetParam().fadeOut);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Clamping,
                         ::testing::Values(ClampCase{7, 3, 4}, ClampCase{0, 0, 0},
                                           ClampCase{100, 10, 10}, ClampCase{19, 9, 10}));

// Length 0 stops the settings button before the dialog: one text request is shown, the gadget
// returns -1, and the host is not told to keep its renders.
TEST_F(FrameworkTest, SettingsButtonWithoutLengthShowsTheNotice) {
    guiScriptReset();
    session_->resetKeepRendersCount();
    EXPECT_EQ(session_->gadget(*op_, 3, 0), -1);
    int notices = 0;
    for (int i = 0; i < guiShownCount(); ++i) {
        GuiShownElement e{};
        guiShownGet(i, &e);
        notices += e.kind == GUI_SHOWN_TEXTREQUEST;
    }
    EXPECT_EQ(notices, 1);
    GuiShownElement close{};
    EXPECT_EQ(guiShownFind(0xE011, &close), -1) << "the settings dialog does not open";
    EXPECT_EQ(session_->keepRendersCount(), 0);
}

// Setup, render and gadget need the settings, so without them each returns -1, logs one error and
// stays away from the renderer. Cleanup logs the error too but still returns 0, because otherwise
// the renderer instance held in the state would be leaked.
TEST_F(FrameworkTest, NoSettingsFromTheHostRefusesTheMessageButCleansUp) {
    void *plugin =
        dlopen((std::string(VLM_SPY_KVOPS) + "/VLMTiles1.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_TRUE(plugin) << dlerror();
    auto action = reinterpret_cast<OperatorActionFn>(dlsym(plugin, "OperatorAction"));
    ASSERT_TRUE(action);
    // Memory of the size the effect asks for, zeroed, so the three messages are refused for the
    // lack of settings and not for the lack of a state.
    std::vector<uint8_t> state(op_->stateSize());
    const int before = optest::ErrorsFrom("src\\vlmtiles1");
    spy_.clear();
    for (uint16_t type : {OPMSG_SETUP, OPMSG_RENDER, OPMSG_GADGET}) {
        OpActionMsg message{};
        message.type = type;
        message.length = 10;
        message.operatorHandle = nullptr; // the host knows no such instance
        message.state = state.data();
        EXPECT_EQ(action(&message), -1) << "type " << type;
    }
    EXPECT_EQ(optest::ErrorsFrom("src\\vlmtiles1"), before + 3);
    EXPECT_TRUE(spy_.calls().empty());
    // Cleanup cannot fail: a run's renderer instance ends without settings.
    ASSERT_EQ(session_->setup(*op_, 10), 0);
    spy_.clear();
    OpActionMsg cleanup{};
    cleanup.type = OPMSG_CLEANUP;
    cleanup.length = 10;
    // The live state of the setup above, which holds the renderer instance to end. The message's
    // operator handle stays null. This call replaces the session's own cleanup, so none follows.
    cleanup.state = op_->state();
    EXPECT_EQ(action(&cleanup), 0);
    EXPECT_EQ(spy_.calls("ks3dExit").size(), 1u);
    EXPECT_EQ(optest::ErrorsFrom("src\\vlmtiles1"), before + 4);
    dlclose(plugin);
}

struct BindCase {
    const char *what;
    std::string kvops; // empty: unset
};

// Each case gives KVOPS a value from which the renderer cannot be bound.
class Binding : public FrameworkTest, public ::testing::WithParamInterface<BindCase> {};

// KVOPS is changed after the fixture has loaded the operator, so only the search for the renderer
// during setup is affected. Cleanup follows the failed setup and must cope with a state that was
// never bound.
TEST_P(Binding, FailsWithOneErrorAndNoRendererCall) {
    Place(10);
    SetDirection(0);
    if (GetParam().kvops.empty())
        unsetenv("KVOPS");
    else
        setenv("KVOPS", GetParam().kvops.c_str(), 1);
    spy_.clear();
    const int before = optest::ErrorsFrom("src\\vlmtiles1");
    EXPECT_EQ(session_->setup(*op_, 10), -1);
    EXPECT_EQ(optest::ErrorsFrom("src\\vlmtiles1"), before + 1);
    EXPECT_TRUE(spy_.calls().empty());
    session_->cleanup(*op_);
}

INSTANTIATE_TEST_SUITE_P(
    Directories, Binding,
    ::testing::Values(BindCase{"unset", ""}, BindCase{"without renderer", VLM_BINARY_DIR},
                      BindCase{"too long", "/" + std::string(2100, 'k')},
                      BindCase{"renderer lacking entry points", VLM_PARTIAL_KVOPS}),
    [](const auto &info) {
        // Google Test accepts only letters, digits and underscores in these names, so "too long"
        // becomes "too_long".
        std::string name = info.param.what;
        for (char &c : name)
            if (c == ' ')
                c = '_';
        return name;
    });

TEST_F(FrameworkTest, TwoBindingsResolveTheSameRenderer) {
    Place(10);
    SetDirection(0);
    auto *state = static_cast<vlmops::OpState *>(op_->state());
    ASSERT_EQ(session_->setup(*op_, 10), 0);
    // A copy, not a reference: the second setup fills the same state block again, and a reference
    // would compare the table with itself.
    const vlmops::Ks3dApi first = state->api;
    session_->cleanup(*op_);
    ASSERT_EQ(session_->setup(*op_, 10), 0);
    EXPECT_EQ(std::memcmp(&first, &state->api, sizeof first), 0);
    // Two tables of nulls would also be equal, so one entry is checked to be really bound.
    EXPECT_NE(first.ks3dRotateVector, nullptr);
    session_->cleanup(*op_);
}

} // namespace

namespace {

// The schema names every value a user sets, inside the settings record.
TEST_F(FrameworkTest, SchemaDescribesTheSettings) {
    const SettingsSchemaField *schema = op_->schema();
    ASSERT_TRUE(schema);
    std::map<std::string, const SettingsSchemaField *> byName;
    // The schema has no count and ends at the entry whose name is null.
    for (const SettingsSchemaField *f = schema; f->name; ++f) {
        EXPECT_TRUE(byName.emplace(f->name, f).second) << "twice: " << f->name;
        if (f->place == SCHEMA_SETTINGS) {
            // The last byte of an array field has to lie in the record too: lightPosition at 132
            // with three 4-byte floats ends at 144, where shininess begins.
            EXPECT_LE(f->offset + f->size * f->count, op_->settingsSize()) << f->name;
            EXPECT_EQ(f->gadget, -1) << f->name;
        }
        EXPECT_LE(f->minimum, f->defaultValue) << f->name;
        EXPECT_LE(f->defaultValue, f->maximum) << f->name;
    }
    // The offsets are spelled out because the record is a fixed binary layout: moving a field
    // would make settings that are already stored read wrongly.
    const std::pair<const char *, uint32_t> settings[] = {
        {"columns", 112},      {"rows", 116},          {"lightMode", 120},
        {"fadeIn", 124},       {"fadeOut", 128},       {"lightPosition", 132},
        {"shininess", 144},    {"backgroundLit", 148}, {"materialSpecular", 152},
        {"lightAmbient", 156}, {"lightDiffuse", 160}};
    for (auto [name, offset] : settings) {
        // Asserted before the lookups below, because operator[] would insert a null pointer for a
        // missing name and the next line would follow it.
        ASSERT_TRUE(byName.count(name)) << name;
        EXPECT_EQ(byName[name]->place, uint32_t(SCHEMA_SETTINGS)) << name;
        EXPECT_EQ(byName[name]->offset, offset) << name;
    }
    ASSERT_TRUE(byName.count("direction"));
    EXPECT_EQ(byName["direction"]->place, uint32_t(SCHEMA_GADGET));
    // The direction is kept in gadget 2 and not in the record, so its place and gadget number are
    // checked instead of an offset.
    EXPECT_EQ(byName["direction"]->gadget, 2);
    EXPECT_EQ(byName["direction"]->maximum, 3.0);
    EXPECT_EQ(byName["lightPosition"]->count, 3u);
}

} // namespace
