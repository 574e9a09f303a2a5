// The plug-ins where editors find them: a staged install, melt with nothing
// but the installed files (no KVOPS), MLT's own reading of the metadata
// (melt -query), and the Kdenlive and Shotcut files checked against the
// plug-ins' parameters and the effects' settings schemas.
#include "vlmf0r.h"
#include "vlmhost/operator.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <cctype>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// plugin names the frei0r library and the editors' files, effect the library under
// lib/vlm3d/kvops. transition chooses between the transition and filter folders, file names and
// melt commands.
struct Effect {
    const char *plugin, *effect;
    bool transition;
};

// Four of the tests below walk this table, so a plug-in without a row here is not covered by them.
// Rows marked false must also have Shotcut files, rows marked true must not.
const Effect kEffects[] = {
    {"vlm_tiles1", "VLMTiles1", true},
    {"vlm_tiles2", "VLMTiles2", true},
    {"vlm_tiles3", "VLMTiles3", true},
    {"vlm_videoblock1", "VLMVideoBlock1", false},
    {"vlm_videoblock2", "VLMVideoBlock2", true},
    {"vlm_videoblock3", "VLMVideoBlock3", true},
    {"vlm_globe", "VLMGlobe", false},
    {"vlm_text", "VLMText", false},
    {"vlm_textflight", "VLMTextFlight", false},
};

// A file that cannot be opened reads as an empty string, so a missing file shows up as a failed
// search or size check in the caller.
std::string readText(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The exit code of the shell's command, or -1 when the shell was ended by a signal or could not be
// started. A plain comparison with 0 therefore covers every kind of failure.
int run(const std::string &command) {
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One parameter as a file describes it: its attributes by name.
using Attributes = std::map<std::string, std::string>;

// Kdenlive's <parameter .../> elements by name: the attributes
// name="value" inside each element's opening tag.
std::map<std::string, Attributes> kdenliveParameters(const std::string &xml) {
    std::map<std::string, Attributes> out;
    const std::string open = "<parameter ";
    for (std::size_t at = xml.find(open); at != std::string::npos; at = xml.find(open, at)) {
        // The loop header does not advance by itself: moving past the tag here is what keeps the
        // next find from returning the same element for ever.
        at += open.size();
        const std::size_t close = xml.find('>', at);
        // The element ends at the first '>', so attribute values must not contain a bare one. With
        // none left, the text runs to the end of the file.
        const std::string text = xml.substr(at, close == std::string::npos ? close : close - at);
        Attributes a;
        for (std::size_t i = 0; i < text.size();) {
            const std::size_t eq = text.find("=\"", i);
            if (eq == std::string::npos)
                break;
            // Walks back from the equals sign over small letters to the start of the name, never
            // past i, the end of the previous value. In type="bool" name="lit", the first eq is 4
            // and key goes to 0; the value is the 4 characters from 6, its closing quote is at 10,
            // and the next search starts at 11.
            std::size_t key = eq;
            while (key > i && std::islower(static_cast<unsigned char>(text[key - 1])))
                --key;
            const std::size_t end = text.find('"', eq + 2);
            if (end == std::string::npos)
                break;
            if (key < eq)
                a[text.substr(key, eq - key)] = text.substr(eq + 2, end - eq - 2);
            i = end + 1;
        }
        // An element without a name lands under the empty key, and a repeated name replaces the
        // earlier entry. The tests compare the map's size with the plug-in's parameter count,
        // which brings such repeats to light.
        out[a["name"]] = a;
    }
    return out;
}

// Whether text is prefix, six capital hexadecimal digits and suffix.
bool hexColour(std::string text, const std::string &prefix, const std::string &suffix) {
    // A YAML value may still carry its quotes: '#BB0026' in single or double quotes is checked as
    // #BB0026.
    if (!text.empty() && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front())
        text = text.substr(1, text.size() - 2);
    // The length goes first, so that the comparisons and the digit loop stay inside the text. With
    // "#" and no suffix it must be 7, with "0x" and "ff" 10.
    if (text.size() != prefix.size() + 6 + suffix.size() ||
        text.compare(0, prefix.size(), prefix) ||
        text.compare(prefix.size() + 6, suffix.size(), suffix))
        return false;
    for (std::size_t i = prefix.size(); i < prefix.size() + 6; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i])) ||
            std::islower(static_cast<unsigned char>(text[i])))
            return false;
    return true;
}

// melt -query's parameter list (YAML): "  - identifier: NAME" and then the
// entry's "    key: value" lines.
std::map<std::string, Attributes> mltParameters(const std::string &yaml) {
    std::map<std::string, Attributes> out;
    // The parameter being read. While it is empty, the lines of the header before the first
    // identifier are passed over.
    std::string current;
    size_t start = 0;
    while (start < yaml.size()) {
        size_t end = yaml.find('\n', start);
        if (end == std::string::npos)
            end = yaml.size();
        const std::string line = yaml.substr(start, end - start);
        // For a last line without a newline this lies beyond the size, which ends the loop.
        start = end + 1;
        // rfind with position 0 is a starts-with test; the prefix is 16 characters long, hence the
        // substr below.
        if (line.rfind("  - identifier: ", 0) == 0) {
            current = line.substr(16);
            out[current]["identifier"] = current;
        } else if (!current.empty() && line.rfind("    ", 0) == 0 && line[4] != ' ') {
            // Only lines indented by exactly four spaces get here. "    minimum: 1" has its colon
            // at 11, which gives the key "minimum" and the value "1". A line such as "values:" has
            // no ": " and is skipped; its items follow in the branch below.
            const size_t colon = line.find(": ");
            if (colon != std::string::npos)
                out[current][line.substr(4, colon - 4)] = line.substr(colon + 2);
        } else if (!current.empty() && line.rfind("      - ", 0) == 0) {
            // List items are joined with semicolons, the form choicesOf() gives, so the two can be
            // compared as texts. Any list at this depth is collected under "values", whatever its
            // key.
            out[current]["values"] += (out[current]["values"].empty() ? "" : ";") + line.substr(8);
        }
    }
    return out;
}

// The tolerance is 1e-6 up to a magnitude of 1 and relative above it: for 250 it is 0.00025. Text
// that does not begin with a number never matches, not even against 0.
bool sameNumber(const std::string &text, double v) {
    char *end = nullptr;
    const double t = std::strtod(text.c_str(), &end);
    return end != text.c_str() && std::fabs(t - v) <= 1e-6 * std::max(1.0, std::fabs(v));
}

std::string choicesOf(const SettingsSchemaField &f) {
    std::string s;
    // The list ends with a null pointer; a field without choices gives an empty string.
    for (int i = 0; f.choices && f.choices[i]; ++i)
        s += (s.empty() ? "" : ";") + std::string(f.choices[i]);
    return s;
}

// A staged install (DESTDIR) into a folder of its own, and an MLT data
// folder made of Debian's with the installed metadata added, as a user
// who installs to /usr gets it.
class Installed : public testing::Test {
  protected:
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X's, so this has to be a writable array.
        char name[] = "/tmp/vlm_editors_XXXXXX";
        ASSERT_TRUE(mkdtemp(name));
        // Set only once the folder exists: TearDownTestSuite takes an empty root_ to mean there is
        // nothing to remove.
        root_ = name;
        // DESTDIR is put in front of the prefix, so /opt/vlm ends up under stage/opt/vlm.
        prefix_ = root_ / "stage" / "opt" / "vlm";
        const std::string log = (root_ / "install.log").string();
        ASSERT_EQ(run("DESTDIR='" + (root_ / "stage").string() +
                      "' '" CMAKE_COMMAND "' --install '" BUILD_DIR "' --prefix /opt/vlm > '" +
                      log + "' 2>&1"),
                  0)
            << readText(log);
        // MLT_DATA names a single folder, so Debian's data and the installed metadata have to be
        // joined in one. Everything but frei0r is only linked; frei0r becomes a real folder, since
        // files are added to it and a link would lead those writes into the system's own.
        mltData_ = root_ / "mlt-7";
        fs::create_directories(mltData_ / "frei0r");
        for (const auto &entry : fs::directory_iterator(MLT_DATA_DIR))
            if (entry.path().filename() != "frei0r")
                fs::create_directory_symlink(entry.path(), mltData_ / entry.path().filename());
            else
                for (const auto &f : fs::directory_iterator(entry.path()))
                    fs::copy(f.path(), mltData_ / "frei0r" / f.path().filename());
        // Comes after the system's files are copied. fs::copy does not overwrite, so a metadata
        // file present in both places throws here instead of hiding one of the two.
        for (const auto &f : fs::directory_iterator(prefix_ / "share/mlt-7/frei0r"))
            fs::copy(f.path(), mltData_ / "frei0r" / f.path().filename());
    }
    static void TearDownTestSuite() {
        if (!root_.empty())
            fs::remove_all(root_);
    }
    void SetUp() override {
        // Skips every test of the fixture, also the one that only looks at files. The staged
        // install has already run by then, as it belongs to the suite.
        if (std::string(MELT).empty() || access(MELT, X_OK) != 0)
            GTEST_SKIP() << "melt is not installed (Debian package melt)";
    }

    // melt with the installed plug-ins and metadata only; its output.
    static std::string melt(const std::string &arguments, int *status,
                            const fs::path &frei0r = prefix_ / "lib/frei0r-1") {
        // KVOPS and KVHOME are taken out of the environment so that the caller's settings cannot
        // help the plug-ins find their effects. The arguments pass through the shell and bring
        // their own quotes. A run stopped by timeout gives status 124. Each call overwrites the
        // log, which holds both standard output and errors.
        const std::string log = (root_ / "melt.log").string();
        *status = run("env -u KVOPS -u KVHOME FREI0R_PATH='" + frei0r.string() + "' MLT_DATA='" +
                      mltData_.string() + "' " MELT_ENV " timeout 120 '" MELT "' " + arguments +
                      " > '" + log + "' 2>&1");
        return readText(log);
    }

    // Static because one install serves all the tests, which also write their own files below
    // root_. The default folder of melt() is worked out at each call, thus after prefix_ has been
    // set.
    static fs::path root_, prefix_, mltData_;
};

fs::path Installed::root_, Installed::prefix_, Installed::mltData_;

TEST_F(Installed, FilesLieWhereTheEditorsLook) {
    for (const Effect &e : kEffects) {
        const std::string type = e.transition ? "transition" : "filter";
        EXPECT_TRUE(fs::exists(prefix_ / "lib/frei0r-1" / (std::string(e.plugin) + ".so")))
            << e.plugin;
        EXPECT_TRUE(fs::exists(prefix_ / "lib/vlm3d/kvops" / (std::string(e.effect) + ".so")));
        EXPECT_TRUE(
            fs::exists(prefix_ / "share/mlt-7/frei0r" / (type + "_frei0r." + e.plugin + ".yml")))
            << e.plugin;
        EXPECT_TRUE(
            fs::exists(prefix_ / "share/kdenlive" / (e.transition ? "transitions" : "effects") /
                       (std::string(e.plugin) + ".xml")))
            << e.plugin;
        // Compared both ways: a filter must have its Shotcut page, and a transition must not have
        // one.
        EXPECT_EQ(fs::exists(prefix_ / "share/shotcut/qml/filters" / e.plugin / "ui.qml"),
                  !e.transition)
            << e.plugin;
    }
    EXPECT_TRUE(fs::exists(prefix_ / "lib/libvlmf0r.so"));
}

// MLT reads the installed metadata: every parameter with the type, range,
// choices and default of the effect's settings.
TEST_F(Installed, MeltQueryShowsEveryParameterAsTheEffectHasIt) {
    for (const Effect &e : kEffects) {
        int status = 0;
        const std::string out =
            melt(std::string("-query ") + (e.transition ? "transition" : "filter") + "=frei0r." +
                     e.plugin,
                 &status);
        ASSERT_EQ(status, 0) << out;
        EXPECT_NE(out.find("creator: vlm3d"), std::string::npos) << e.plugin << ":\n" << out;
        const auto params = mltParameters(out);
        // The same plug-in is described a second time in the test's own process, through the
        // core's functions, and serves as the reference for what melt printed.
        VlmF0rPlugin *plugin = vlmf0rPlugin(
            e.effect, (prefix_ / "lib/frei0r-1" / (std::string(e.plugin) + ".so")).c_str());
        ASSERT_TRUE(plugin) << e.effect;
        f0r_plugin_info_t info{};
        vlmf0rPluginInfo(plugin, &info);
        // Together with the lookup of each name below, equal counts also rule out metadata for
        // parameters the plug-in does not have.
        EXPECT_EQ(params.size(), static_cast<size_t>(info.num_params)) << e.plugin;
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t pi{};
            vlmf0rParamInfo(plugin, &pi, i);
            ASSERT_TRUE(params.count(pi.name)) << e.plugin << " " << pi.name;
            // A copy that can be changed, as operator[] adds missing keys: an attribute the file
            // lacks then reads as "" and fails its comparison instead of throwing.
            Attributes a = params.at(pi.name);
            // Null for the parameters that come from the adapter and not from the effect's
            // settings.
            const SettingsSchemaField *f = vlmf0rParamField(plugin, i);
            SCOPED_TRACE(std::string(e.plugin) + " " + pi.name);
            // The value a new instance starts from.
            const std::string start = f ? vlmf0rParamDefault(plugin, i) : "";
            if (!f) {
                // progress, length, rate, sampleAspect
                EXPECT_EQ(a["type"], i == 1 ? "integer" : "float");
                // Only progress and length have their upper limits checked; rate and sampleAspect
                // are checked for type and animation.
                if (i < 2) {
                    EXPECT_TRUE(sameNumber(a["maximum"], i == 0 ? 1 : VLMF0R_MAX_LENGTH));
                }
                EXPECT_EQ(a["animation"] == "yes", i == 0);
                continue;
            }
            // A field of several words is one string, whatever the type of its elements, so this
            // has to come before the switch on the type.
            if (f->count > 1) {
                EXPECT_EQ(a["type"], "string");
                continue;
            }
            switch (f->type) {
            case SCHEMA_BOOL:
                EXPECT_EQ(a["type"], "boolean");
                break;
            case SCHEMA_COLOUR_RGB:
            case SCHEMA_COLOUR_YUVA:
                EXPECT_EQ(a["type"], "color");
                // Checks the form only, not that the colour is the effect's own default.
                EXPECT_TRUE(hexColour(a["default"], "#", "")) << a["default"];
                break;
            case SCHEMA_CHOICE:
                EXPECT_EQ(a["type"], "string");
                // Compared as joined texts, so the order of the choices counts too.
                EXPECT_EQ(a["values"], choicesOf(*f));
                EXPECT_EQ(a["default"], start);
                break;
            case SCHEMA_TEXT:
            case SCHEMA_TEXT16:
                EXPECT_EQ(a["type"], "string");
                // A text whose parameter name starts with "font" gets the font chooser, any other
                // a plain text field.
                EXPECT_EQ(a["widget"], std::string(pi.name).find("font") == 0 ? "font" : "text");
                break;
            // The remaining types are numbers: limits and default are compared by value, so 1 and
            // 1.0 agree.
            default:
                EXPECT_EQ(a["type"], f->type == SCHEMA_FLOAT ? "float" : "integer");
                EXPECT_TRUE(sameNumber(a["minimum"], f->minimum)) << a["minimum"];
                EXPECT_TRUE(sameNumber(a["maximum"], f->maximum)) << a["maximum"];
                EXPECT_TRUE(sameNumber(a["default"], std::strtod(start.c_str(), nullptr)))
                    << a["default"] << " against " << start;
            }
        }
    }
}

// Kdenlive's files: every parameter, of the widget its type needs, with the
// effect's own range and choices; Shotcut's: a control for every setting.
TEST_F(Installed, KdenliveAndShotcutDescribeEveryParameter) {
    for (const Effect &e : kEffects) {
        const fs::path xml = prefix_ / "share/kdenlive" /
                             (e.transition ? "transitions" : "effects") /
                             (std::string(e.plugin) + ".xml");
        const std::string text = readText(xml);
        EXPECT_NE(text.find(std::string("tag=\"frei0r.") + e.plugin + "\""), std::string::npos);
        EXPECT_NE(text.find(e.transition ? "<transition " : "<effect "), std::string::npos);
        const auto params = kdenliveParameters(text);
        // For a transition there is no such file and the text is empty; it is used only where
        // e.transition is false.
        const std::string ui =
            readText(prefix_ / "share/shotcut/qml/filters" / e.plugin / "ui.qml");
        const std::string meta =
            readText(prefix_ / "share/shotcut/qml/filters" / e.plugin / "meta.qml");
        if (!e.transition) {
            EXPECT_NE(meta.find(std::string("mlt_service: 'frei0r.") + e.plugin + "'"),
                      std::string::npos);
        }
        VlmF0rPlugin *plugin = vlmf0rPlugin(
            e.effect, (prefix_ / "lib/frei0r-1" / (std::string(e.plugin) + ".so")).c_str());
        ASSERT_TRUE(plugin);
        f0r_plugin_info_t info{};
        vlmf0rPluginInfo(plugin, &info);
        EXPECT_EQ(params.size(), static_cast<size_t>(info.num_params)) << e.plugin;
        for (int i = 0; i < info.num_params; ++i) {
            f0r_param_info_t pi{};
            vlmf0rParamInfo(plugin, &pi, i);
            SCOPED_TRACE(std::string(e.plugin) + " " + pi.name);
            ASSERT_TRUE(params.count(pi.name));
            Attributes a = params.at(pi.name);
            const SettingsSchemaField *f = vlmf0rParamField(plugin, i);
            const std::string start = f ? vlmf0rParamDefault(plugin, i) : "";
            if (!e.transition) {
                // The closing quote makes this match the whole name, so a longer name that begins
                // the same way does not count. The adapter's own parameters need a control as
                // well.
                EXPECT_NE(ui.find("filter.set('" + std::string(pi.name) + "'"), std::string::npos);
            }
            if (!f) {
                // progress runs 0 ... 1 over the effect; length in frames.
                EXPECT_EQ(a["type"], i == 0 ? "switch" : "constant");
                if (i == 0) {
                    // Keyframes: 0 at the first frame and 1 at frame -1, which MLT counts from the
                    // end, so the file fits a clip of any length.
                    EXPECT_EQ(a["default"], "0=0;-1=1");
                }
                if (i == 1) {
                    EXPECT_TRUE(sameNumber(a["max"], VLMF0R_MAX_LENGTH));
                }
                continue;
            }
            if (f->count > 1) {
                EXPECT_EQ(a["type"], "keywords");
                // A table without rows (VLMTiles2's flights before the first
                // run) starts as all its words zero.
                std::string zeros;
                // Builds "0,0,0" for a count of 3.
                for (uint32_t k = 0; k < f->count; ++k)
                    zeros += k ? ",0" : "0";
                EXPECT_EQ(a["default"], start.empty() ? zeros : start);
                // A count of 3 needs two commas. This also holds the effect's own default to the
                // full number of words.
                EXPECT_EQ(std::count(a["default"].begin(), a["default"].end(), ','),
                          static_cast<long>(f->count) - 1);
                continue;
            }
            switch (f->type) {
            case SCHEMA_BOOL:
                EXPECT_EQ(a["type"], "bool");
                // The schema writes true or false, Kdenlive 1 or 0.
                EXPECT_EQ(a["default"], start == "true" ? "1" : "0");
                if (!e.transition) {
                    // Shows only that the page has a check box somewhere, not that it belongs to
                    // this parameter.
                    EXPECT_NE(ui.find("CheckBox"), ui.npos);
                }
                break;
            case SCHEMA_COLOUR_RGB:
            case SCHEMA_COLOUR_YUVA:
                EXPECT_EQ(a["type"], "color");
                // Kdenlive's form ends in the alpha, as in 0xBB0026ff: capital digits for the
                // colour, small letters for the opaque suffix.
                EXPECT_TRUE(hexColour(a["default"], "0x", "ff")) << a["default"];
                break;
            case SCHEMA_CHOICE:
                EXPECT_EQ(a["type"], "list");
                EXPECT_EQ(a["paramlist"], choicesOf(*f));
                EXPECT_EQ(a["default"], start);
                break;
            case SCHEMA_TEXT:
            case SCHEMA_TEXT16:
                EXPECT_EQ(a["type"],
                          std::string(pi.name).find("font") == 0 ? "fontfamily" : "keywords");
                break;
            default:
                EXPECT_EQ(a["type"], "constant");
                EXPECT_TRUE(sameNumber(a["min"], f->minimum)) << a["min"];
                EXPECT_TRUE(sameNumber(a["max"], f->maximum)) << a["max"];
                EXPECT_TRUE(sameNumber(a["default"], std::strtod(start.c_str(), nullptr)))
                    << a["default"] << " against " << start;
                // count() does not add the key, unlike a["decimals"], so it tells a missing
                // attribute from an empty one. Integers must not have it.
                EXPECT_EQ(a.count("decimals"), f->type == SCHEMA_FLOAT ? 1u : 0u);
            }
        }
    }
}

// Every installed plug-in renders in melt, found by nothing but its own
// place: the middle of a transition is neither input, a long effect
// changes its clip. Frames as raw RGB of a small profile.
TEST_F(Installed, EveryPluginRendersFromTheInstalledFilesAlone) {
    const std::string profile = "-profile quarter_pal_wide -silent ";
    // an=1 leaves out the sound, so the file holds nothing but pictures. A negative real_time
    // keeps MLT from dropping frames, and the 1 means a single worker, which makes the file's size
    // predictable.
    const std::string consumer = " -consumer 'avformat:" + (root_ / "out.rgb").string() +
                                 "' f=rawvideo vcodec=rawvideo pix_fmt=rgb24 an=1 real_time=-1";
    for (const Effect &e : kEffects) {
        SCOPED_TRACE(e.plugin);
        // Otherwise the previous plug-in's frames could pass for this one's if melt wrote nothing.
        fs::remove(root_ / "out.rgb");
        // out=4 makes five frames, 0 to 4, so progress takes the values 0, 0.25, 0.5, 0.75 and 1.
        const std::string settings = " progress='0=0;-1=1' length=5";
        const std::string project =
            e.transition
                ? "color:'#FF0000' out=4 -track color:'#0000FF' out=4 -transition "
                  "frei0r." +
                      std::string(e.plugin) + " in=0 out=4 a_track=0 b_track=1" + settings
                : "color:'#808080' out=4 -filter frei0r." + std::string(e.plugin) + settings +
                      (std::string(e.plugin) == "vlm_text" ? " text=Hello" : "") +
                      (std::string(e.plugin) == "vlm_videoblock1" ? " lightMode=on" : "");
        int status = 0;
        const std::string log = melt(profile + project + consumer, &status);
        ASSERT_EQ(status, 0) << log;
        const std::string frames = readText(root_ / "out.rgb");
        // The size of quarter_pal_wide with three bytes a pixel: 442368 bytes a frame, 2211840 for
        // all five.
        const size_t frame = 512 * 288 * 3;
        ASSERT_EQ(frames.size(), 5 * frame) << log;
        // Frames 1 ... 3: passed through, each would be one input unchanged.
        const long pixels = static_cast<long>(frame / 3);
        long most = 0;
        for (int k = 1; k <= 3; ++k) {
            const auto *f = reinterpret_cast<const unsigned char *>(&frames[k * frame]);
            long other = 0;
            for (size_t p = 0; p < frame; p += 3) {
                const int r = f[p], g = f[p + 1], b = f[p + 2];
                // A pixel counts when it is neither clearly red nor clearly blue: an even blend of
                // (128, 0, 128) does, (250, 5, 5) does not. For a filter the three distances from
                // the grey 128 must add up to more than 24, which leaves room for rounding in the
                // colour conversion.
                if (e.transition)
                    other += !(r > 200 && g < 60 && b < 60) && !(r < 60 && g < 60 && b > 200);
                else
                    other += std::abs(r - 128) + std::abs(g - 128) + std::abs(b - 128) > 24;
            }
            // The best of the three frames decides, as an effect need not be visible in each of
            // them.
            most = std::max(most, other);
        }
        // One pixel in 200: more than 737 of the 147456.
        EXPECT_GT(most, pixels / 200) << "pixels of neither input: " << most;
    }
}

// A title as Kdenlive sets it up: every parameter at the default its file
// gives shows the title in its front colour across the middle of the
// picture (wrong defaults put the camera inside the letters).
TEST_F(Installed, KdenliveDefaultsShowTheTitle) {
    const auto params =
        kdenliveParameters(readText(prefix_ / "share/kdenlive/effects/vlm_text.xml"));
    std::string settings;
    for (const auto &[name, a] : params) {
        const std::string value = a.count("default") ? a.at("default") : "";
        // The quotes keep the shell from splitting at the semicolon in the keyframes. A parameter
        // without a default is still passed, as an empty value.
        settings += " " + name + "='" + value + "'";
    }
    // Guards against a file that was not found or not parsed: with no settings at all, melt would
    // render the plug-in's own defaults and the test would prove nothing about Kdenlive's.
    ASSERT_NE(settings.find("progress='0=0;-1=1'"), std::string::npos);
    const fs::path out = root_ / "title.rgb";
    int status = 0;
    const std::string log =
        melt("-profile quarter_pal_wide -silent color:'#808080' out=4 -filter frei0r.vlm_text" +
                 settings + " -consumer 'avformat:" + out.string() +
                 "' f=rawvideo vcodec=rawvideo pix_fmt=rgb24 an=1 real_time=-1",
             &status);
    ASSERT_EQ(status, 0) << log;
    const std::string frames = readText(out);
    const size_t w = 512, h = 288, frame = w * h * 3;
    ASSERT_EQ(frames.size(), 5 * frame) << log;
    // The default front colour is a red (#BB0026): lit, its pixels stay red.
    long red = 0, black = 0;
    // Frame 2 of 0 to 4, where progress is 0.5.
    const auto *f = reinterpret_cast<const unsigned char *>(&frames[2 * frame]);
    // The middle third of the height, rows 96 to 191.
    for (size_t y = h / 3; y < 2 * h / 3; ++y)
        for (size_t x = 0; x < w; ++x) {
            const unsigned char *px = f + (y * w + x) * 3;
            // Red must lead both other channels by more than 40: #BB0026 is (187, 0, 38) and
            // counts, the grey background does not. Testing the lead and not the value lets the
            // lighting change the brightness.
            red += px[0] > px[1] + 40 && px[0] > px[2] + 40;
            black += px[0] < 40 && px[1] < 40 && px[2] < 40;
        }
    // 512 * 96 = 49152 pixels, so more than 2457 must be red and fewer than 12288 black.
    const long band = static_cast<long>(w * (h / 3));
    EXPECT_GT(red, band / 20) << "red pixels in the middle band: " << red;
    EXPECT_LT(black, band / 4) << "black pixels in the middle band: " << black;
}

// A plug-in without its effect is not offered (and says why), rather than
// passing the video through unchanged.
TEST_F(Installed, APluginWithoutItsEffectIsNotOffered) {
    // Repeats the installed layout, with the libraries one level above frei0r-1, but leaves out
    // lib/vlm3d/kvops. The plug-in can thus be loaded while its effect cannot be found.
    const fs::path lone = root_ / "lone";
    fs::create_directories(lone / "frei0r-1");
    fs::copy(prefix_ / "lib/frei0r-1/vlm_text.so", lone / "frei0r-1/vlm_text.so");
    fs::copy(prefix_ / "lib/libvlmf0r.so", lone / "libvlmf0r.so");
    fs::copy(prefix_ / "lib/libvlmhost.so", lone / "libvlmhost.so");
    int status = 0;
    const std::string filters = melt("-query filters", &status, lone / "frei0r-1");
    EXPECT_EQ(filters.find("frei0r.vlm_text"), std::string::npos) << filters;
    // The message is found in the same text as the list because melt() collects the error output
    // too.
    EXPECT_NE(filters.find("VLMText not loaded from"), std::string::npos) << filters;
    // Installed, it is offered.
    const std::string all = melt("-query filters", &status);
    EXPECT_NE(all.find("frei0r.vlm_text"), std::string::npos) << all;
}

} // namespace
