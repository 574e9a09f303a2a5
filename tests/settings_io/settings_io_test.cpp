// Settings files as a user keeps them: every value of every effect saved
// and read back unchanged, files written before the format had a version,
// the defaults new settings start from, and what a broken file says.
#include "settings_io.h"

#include "vlmhost/logger.h"
#include "vlmhost/session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

using nlohmann::json;

namespace {

// Checks settings through the JSON form and the raw bytes of an effect's record. The fixture gives
// each test a PAL session and an emptied directory, and Load returns an effect already holding its
// defaults. The tests then write a file, load it, and compare what settingsToJson shows; where a
// single bit matters they compare the bytes as well. OtherValue feeds the round trip with values
// that differ from the defaults, so a field that is silently skipped shows up.
const char *const kEffects[] = {"VLMTiles1",      "VLMTiles2",      "VLMTiles3",
                                "VLMVideoBlock1", "VLMVideoBlock2", "VLMVideoBlock3",
                                "VLMGlobe",       "VLMText",        "VLMTextFlight"};

class SettingsFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        vlmhostLogSetEcho(0);
        session_ = std::make_unique<vlmhost::Session>();
        ASSERT_TRUE(session_->setFormat("pal"));
        session_->setOperatorDir(REAL_KVOPS);
        // The directory carries the test's name and is removed first, so no file left by an
        // earlier run or by another test can be read by mistake.
        dir_ = std::string(TEST_DIR) + "/out_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name();
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    // Uses EXPECT because a gtest ASSERT cannot leave a function that returns a value. A failed
    // load therefore returns null, and callers must check the result before they use it.
    std::unique_ptr<vlmhost::Operator> Load(const std::string &effect) {
        std::string error;
        auto op = session_->loadOperator(effect, &error);
        EXPECT_TRUE(op) << error;
        if (op)
            vlmrender::newSettingsWithDefaults(*session_, *op, 100);
        return op;
    }
    // Copies the whole record, so the result still holds the old state after a later load changes
    // the operator. Two pointers in the braces pick the vector's range constructor.
    std::vector<uint8_t> Bytes(const vlmhost::Operator &op) {
        return {op.settings(), op.settings() + op.settingsSize()};
    }
    // Binary mode keeps line ends and invalid UTF-8 exactly as given. The stream is a temporary,
    // so the file is flushed and closed before the path is returned.
    std::string Write(const std::string &name, const std::string &text) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }
    std::unique_ptr<vlmhost::Session> session_;
    std::string dir_;
};

// A value unlike the default for one element of a field: inside its range,
// of its type; i makes the elements of an array differ.
json OtherValue(const SettingsSchemaField &f, const json &current, int i) {
    switch (f.type) {
    case SCHEMA_BOOL:
        return !current.get<bool>();
    case SCHEMA_CHOICE: {
        int n = 0;
        while (f.choices[n])
            ++n;
        // Takes the choice 1 + i places further on, wrapping at the end, and steps to the next one
        // if that lands on the current choice. With three choices, k = 0 and i = 2, (0 + 1 + 2) %
        // 3 is 0 again, so choice 1 is used.
        for (int k = 0; k < n; ++k)
            if (current == f.choices[k])
                return f.choices[(k + 1 + i) % n == k ? (k + 1) % n : (k + 1 + i) % n];
        return f.choices[0];
    }
    case SCHEMA_COLOUR_RGB:
        return i ? "#A0B0C0" : "#123456";
    case SCHEMA_COLOUR_YUVA:
        return "#336699";
    case SCHEMA_TEXT:
    case SCHEMA_TEXT16:
        return "Zé 3D";
    // Goes up by 1.25 + i, or down by the same amount if that passes the maximum: at 100 of 100,
    // element 0 becomes 98.75. Only the maximum is tested, so a field's range must be wide enough
    // for the step down.
    case SCHEMA_FLOAT: {
        const double v = current.get<double>() + 1.25 + i;
        return v <= f.maximum ? v : current.get<double>() - 1.25 - i;
    }
    // Whole numbers move by 1 + i in the same way: element 1 at 255 of 255 would be 257, so it
    // becomes 253. The cast makes the JSON value an integer; without it the file would hold 253.0.
    default: {
        const double c = current.get<double>();
        const double v = c + 1 + i;
        return v <= f.maximum ? json(static_cast<int64_t>(v))
                              : json(static_cast<int64_t>(c - 1 - i));
    }
    }
}

// Every value of every effect, the pictures and the tables included, set
// unlike its default, saved, read into new settings: the same bytes and the
// same values.
TEST_F(SettingsFiles, EveryValueOfEveryEffectComesBack) {
    for (const char *effect : kEffects) {
        SCOPED_TRACE(effect);
        auto op = Load(effect);
        ASSERT_TRUE(op);
        const json defaults = vlmrender::settingsToJson(*op);
        json changed = json::object();
        // The schema ends at an entry without a name; a null schema gives no fields at all.
        for (const SettingsSchemaField *f = op->schema(); f && f->name; ++f) {
            const json &now = defaults[f->name];
            // The flight table is an array of named rows, which OtherValue cannot vary since it
            // works on single values. Two full rows are given instead, with fractions such as 6.3
            // and 1e-3 that have no exact binary form and so test the conversion to text and back.
            if (std::string(f->name) == "flights") {
                changed[f->name] = {{{"spinX", 1.5},
                                     {"spinY", 0.0},
                                     {"spinZ", -2.25},
                                     {"restZ", 0.75},
                                     {"start", 7}},
                                    {{"spinX", -3.0},
                                     {"spinY", 1e-3},
                                     {"spinZ", 6.3},
                                     {"restZ", 0.0},
                                     {"start", 12}}};
            } else if (now.is_array()) {
                // Each element is varied with its own index, so numeric elements stored in the
                // wrong order would show.
                json a = json::array();
                for (size_t i = 0; i < now.size(); ++i)
                    a.push_back(OtherValue(*f, now[i], int(i)));
                changed[f->name] = a;
            } else {
                changed[f->name] = OtherValue(*f, now, 0);
            }
        }
        // The records take these three forms in turn: a file with an opacity, a plain colour, a
        // relative path. An effect with a single record uses the first.
        const json pictures[] = {
            {{"source", "file"}, {"path", "/srv/stills/card.png"}, {"opacity", 128}},
            {{"source", "colour"}, {"colour", "#00FF00"}},
            {{"source", "file"}, {"path", "relative/wood.jpg"}}};
        int n = 0;
        for (const vlmrender::PictureRecord &r : vlmrender::pictureRecords(*op))
            changed[r.name] = pictures[n++ % 3];
        // Without a fixed count for these effects, an empty record list would leave the pictures
        // untested.
        if (std::string(effect) == "VLMTiles1" || std::string(effect) == "VLMVideoBlock3") {
            EXPECT_EQ(n, 1) << "the picture record";
        }

        std::string error;
        const std::string in = Write(std::string(effect) + "_in.json",
                                     json{{"effect", effect}, {"settings", changed}}.dump(2));
        ASSERT_TRUE(vlmrender::loadSettings(*op, in, &error)) << error;
        const json loaded = vlmrender::settingsToJson(*op);
        // Walks the defaults rather than the changed values, so a setting that neither the schema
        // loop nor the picture loop reached fails here by name.
        for (auto it = defaults.begin(); it != defaults.end(); ++it)
            EXPECT_NE(loaded[it.key()], it.value()) << it.key() << " kept its default";
        const std::vector<uint8_t> bytes = Bytes(*op);

        const std::string saved = dir_ + "/" + effect + ".json";
        ASSERT_TRUE(vlmrender::saveSettings(*op, saved, &error)) << error;
        // The second operator starts from defaults, so matching values can only have come from the
        // saved file.
        auto again = Load(effect);
        ASSERT_TRUE(again);
        ASSERT_TRUE(vlmrender::loadSettings(*again, saved, &error)) << error;
        // The bytes also cover parts of the record that the JSON form does not show.
        EXPECT_EQ(Bytes(*again), bytes);
        EXPECT_EQ(vlmrender::settingsToJson(*again), loaded);
    }
}

// The saved text: a version, floats as the numbers typed, tables as named
// rows, a picture's path.
TEST_F(SettingsFiles, SavedFilesReadAsTheUserTypedThem) {
    auto op = Load("VLMTiles2");
    ASSERT_TRUE(op);
    std::string error;
    // The whole number 0 and the row with only two of its five members are deliberate: the saved
    // file must show 0.0 for both the float and the members left out.
    const std::string in = Write("in.json", R"({"settings": {"lightPosition": [4.5, 6.3, 0],
                             "flights": [{"spinX": 2.1, "start": 3}]}})");
    ASSERT_TRUE(vlmrender::loadSettings(*op, in, &error)) << error;
    const std::string saved = dir_ + "/saved.json";
    ASSERT_TRUE(vlmrender::saveSettings(*op, saved, &error)) << error;
    std::ifstream f(saved);
    const json doc = json::parse(f);
    EXPECT_EQ(doc["version"], vlmrender::kSettingsVersion);
    // Compared as text, since the stored float nearest 6.3 widens to about 6.3000002 as a double
    // and would be written that way without rounding to the shortest form. The keys of a row come
    // out in alphabetical order because the JSON object sorts them.
    EXPECT_EQ(doc["settings"]["lightPosition"].dump(), "[4.5,6.3,0.0]");
    EXPECT_EQ(doc["settings"]["flights"].dump(),
              R"([{"restZ":0.0,"spinX":2.1,"spinY":0.0,"spinZ":0.0,"start":3}])");

    auto tiles1 = Load("VLMTiles1");
    ASSERT_TRUE(tiles1);
    const std::string pic =
        Write("pic.json", R"({"settings": {"picture": {"source": "file", "path": "/srv/a.png"}}})");
    ASSERT_TRUE(vlmrender::loadSettings(*tiles1, pic, &error)) << error;
    EXPECT_EQ(vlmrender::settingsToJson(*tiles1)["picture"]["path"], "/srv/a.png");
}

// Files written before the format had a version (kept as they were
// written) load, with their values, the flight table's float bits among
// them.
TEST_F(SettingsFiles, FilesOfTheFirstFormatLoad) {
    // The value is JSON so that one table can hold numbers, names and arrays.
    struct Case {
        const char *file;
        const char *effect;
        const char *name;
        json value;
    };
    const Case cases[] = {
        {"tiles1-lit.json", "VLMTiles1", "columns", 3},
        {"tiles1-lit.json", "VLMTiles1", "lightMode", "on"},
        {"tiles2-table.json", "VLMTiles2", "tableColumns", 5},
        {"text-hello.json", "VLMText", "text", "Hello"},
        {"text-hello.json", "VLMText", "frontColour", "#00FF00"},
        {"videoblock3-shadows.json", "VLMVideoBlock3", "lightMode", "shadows"},
        {"videoblock1.json", "VLMVideoBlock1", "lightPosition", {4.5, 6.3, 0.0}},
        {"globe.json", "VLMGlobe", "startTurn", 152},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        // A fresh operator for each case keeps values loaded by the previous case from satisfying
        // this one.
        auto op = Load(c.effect);
        ASSERT_TRUE(op);
        std::string error;
        ASSERT_TRUE(vlmrender::loadSettings(*op, std::string(FIXTURES) + "/" + c.file, &error))
            << error;
        EXPECT_EQ(vlmrender::settingsToJson(*op)[c.name], c.value) << c.name;
    }
    // The first row of the table: words 1090873472, 0, 3221737984, 0, 0.
    auto op = Load("VLMTiles2");
    std::string error;
    ASSERT_TRUE(vlmrender::loadSettings(*op, std::string(FIXTURES) + "/tiles2-table.json", &error));
    // The old file stores each float as the integer with the same bits. 1090873472 is 0x41056880,
    // which is 8 x (1 + 354432 / 8388608) = 8.338013; 3221737984 is 0x C007D200 with the sign bit
    // set, which gives -2.1221924. Reading the words as plain numbers would give huge spins.
    const json row = vlmrender::settingsToJson(*op)["flights"][0];
    EXPECT_FLOAT_EQ(row["spinX"].get<float>(), 8.338013f);
    EXPECT_FLOAT_EQ(row["spinZ"].get<float>(), -2.1221924f);
}

// Files that cannot be read say where and why, and change nothing.
TEST_F(SettingsFiles, BrokenFilesSayWhereAndChangeNothing) {
    struct Case {
        const char *text;
        const char *message;
    };
    const Case cases[] = {
        {"{\n  \"settings\": {\n    \"columns\": 3,\n  }\n}\n", "line 4, column 3: not valid JSON"},
        {"{\"settings\": {\"text\": \"caf\xC3\"}}",
         "line 1, column 28: not valid JSON (syntax error"},
        {"{\"version\": 9, \"settings\": {}}", "has format version 9"},
        {"{\"settings\": {\"columns\": 5e5555}}", "number overflow"},
        {"{\"settings\": {\"columns\": 3, \"picture\": {\"source\": \"film\"}}}",
         "picture 'picture': source is default, colour or file"},
        {"{\"settings\": {\"picture\": {\"path\": "
         "\"/a/b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w/x/"
         "y/z/0/1/2/3/4/5/6/7/8/9/x.png\"}}}",
         "a folder of at most 63 bytes"},
    };
    for (const Case &c : cases) {
        auto op = Load("VLMTiles1");
        ASSERT_TRUE(op);
        // Taken after the defaults are set and before the load, so the comparison below catches
        // even a partly applied file.
        const std::vector<uint8_t> before = Bytes(*op);
        const std::string path = Write("broken.json", c.text);
        std::string error;
        EXPECT_FALSE(vlmrender::loadSettings(*op, path, &error)) << c.text;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        // The message must name the file as well as the fault.
        EXPECT_NE(error.find(path), std::string::npos) << error;
        EXPECT_EQ(Bytes(*op), before) << c.text;
    }
}

// New settings hold what the effect itself gives them, the schema agrees
// with it, and the light of the effects that start unlit is the dialog's
// default light, not black.
TEST_F(SettingsFiles, NewSettingsHoldTheEffectsDefaults) {
    for (const char *effect : kEffects) {
        SCOPED_TRACE(effect);
        auto op = Load(effect);
        ASSERT_TRUE(op);
        const json values = vlmrender::settingsToJson(*op);
        for (const SettingsSchemaField *f = op->schema(); f && f->name; ++f) {
            // Texts, colours and arrays are skipped because the schema describes a default as one
            // number, which cannot stand for them.
            if (f->type == SCHEMA_TEXT || f->type == SCHEMA_TEXT16 || f->count > 1 ||
                f->type == SCHEMA_COLOUR_RGB || f->type == SCHEMA_COLOUR_YUVA)
                continue;
            const json &v = values[f->name];
            // Brings each kind of value to the schema's number: a switch becomes 0 or 1, and a
            // choice its position in the list, so the third name counts as 2.
            const double shown =
                v.is_boolean() ? double(v.get<bool>())
                : v.is_string()
                    ? double(std::find(f->choices, f->choices + 16, v.get<std::string>()) -
                             f->choices)
                    : v.get<double>();
            EXPECT_EQ(shown, f->defaultValue) << f->name << " described as " << f->defaultValue;
        }
        EXPECT_EQ(values["lightDiffuse"], json({127, 127, 127}));
        EXPECT_EQ(values["lightSpecular"], json({255, 255, 255}));
        // For ambient light and shininess only a value above zero is required, so the exact
        // defaults may differ between effects.
        EXPECT_GT(values["lightAmbient"][0].get<int>(), 0);
        EXPECT_GT(values["shininess"].get<int>(), 0);
    }
}

} // namespace
