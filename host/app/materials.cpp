// Side scenes, still pictures and picture, colour and scene materials from
// the command line, written into the effects' settings through their
// schemas (or, where a schema does not describe a picture record, through
// the effect's settings layout).
#include "materials.h"

#include "fileutil.h"
#include "outputfiles.h"
#include "settings_io.h"

#include "vlmhost/hostclip.h"
#include "vlmhost/hostcolour.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/hosttx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace vlmrender {

namespace {

// The schema is an array ended by an entry with a null name. An operator without a schema gives
// nullptr, the same as an unknown name.
const SettingsSchemaField *field(const vlmhost::Operator &op, const char *name) {
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f)
        if (std::strcmp(f->name, name) == 0)
            return f;
    return nullptr;
}

// "RRGGBB" (with an optional leading '#') as packed YUVA, through the
// output format's matrix; false when it is not six hex digits.
bool parseRgb(std::string text, uint32_t *yuva) {
    if (!text.empty() && text[0] == '#')
        text = text.substr(1);
    // Checking length and digits first keeps out signs, blanks and a "0x" prefix, which strtoul()
    // would accept, and bounds the value to 24 bits.
    if (text.size() != 6 || !std::all_of(text.begin(), text.end(),
                                         [](unsigned char c) { return std::isxdigit(c) != 0; }))
        return false;
    // The conversion below takes the colour one byte higher with 0xFF in the lowest byte: "00FF00"
    // is passed as 0x00FF00FF.
    const uint32_t rgb = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 16));
    *yuva = colourRgbToYuva(rgb << 8 | 0xFFu, colourMatrix());
    return true;
}

// "N=INPUT" of --scene: slot 1 to 4 and the input; false with a message.
bool parseSceneSlot(const std::string &value, int *slot, std::string *input, std::string *error) {
    // Splits at the first '=', so the input may hold further ones. Without any '=' n stays empty
    // and is refused by the same test as "12=a.png" or "5=a.png".
    const size_t eq = value.find('=');
    const std::string n = eq == std::string::npos ? "" : value.substr(0, eq);
    if (n.size() != 1 || n[0] < '1' || n[0] > '4') {
        *error = "--scene " + value + ": use N=INPUT with N from 1 to 4 (--scene 1=clip.y4m)";
        return false;
    }
    *slot = n[0] - '0';
    *input = value.substr(eq + 1);
    if (input->empty()) {
        *error = "--scene " + value + ": no input after '='";
        return false;
    }
    return true;
}

// Where a 112-byte picture record lies in the settings: "picture",
// "cap" or "side" (settings_io.h).
bool prefsOffset(const vlmhost::Operator &op, const char *record, size_t *offset) {
    return pictureRecordOffset(op, record, offset);
}

// A picture file for a record: readable and decodable, named by `option`.
bool writePictureRecord(vlmhost::Operator &op, size_t offset, const std::string &option,
                        const std::string &path, std::string *error) {
    struct stat st {};
    // Folders are tested first because access() succeeds on a readable folder too, and the message
    // would then only come from the failed decoding.
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        *error = option + " " + path + " is a folder, not a picture";
        return false;
    }
    if (access(path.c_str(), R_OK) != 0) {
        *error = "cannot read picture " + path + ": " + std::strerror(errno);
        return false;
    }
    // The record keeps a folder of 63 bytes and a name of 31: a path whose
    // folder does not fit is kept relative to the current folder when that
    // fits (vlmrender's workers run in the same folder).
    uint8_t record[TX_PREFS_SIZE] = {};
    // The record is built in a local buffer and copied to the settings at the very end, so a
    // failure on the way leaves the effect's settings untouched.
    std::string kept = path;
    if (txPrefsSetFile(record, kept.c_str()) != 0) {
        std::error_code ec;
        kept = std::filesystem::relative(path, ec).string();
        // relative() reports its failure through ec instead of throwing, and an empty result is no
        // usable path either, so both count as a path that does not fit.
        if (ec || kept.empty() || txPrefsSetFile(record, kept.c_str()) != 0) {
            *error = option + " " + path +
                     ": the picture record holds a folder of at most 63 bytes and a name of at "
                     "most 31 (move the picture or give a shorter path)";
            return false;
        }
    }
    // Decoded only to prove that the picture can be read, and released at once: the record carries
    // the path, not the pixels. The path as given is used here, not the shortened one.
    OpImage *image = txGetOpImageFile(path.c_str(), 0);
    if (!image) {
        *error = "picture " + path + " is not a PNG or JPEG picture that can be read";
        return false;
    }
    opFreeImage(image);
    std::memcpy(op.settings() + offset, record, sizeof record);
    return true;
}

// A leading '#' alone makes a value a colour, so a picture file whose name starts with '#' has to
// be given as "./#name.png".
bool isColourValue(const std::string &v) {
    return !v.empty() && v[0] == '#';
}

bool assign(vlmhost::Operator &op, const std::string &assignment, std::string *error) {
    return applyAssignment(op, assignment, error);
}

} // namespace

// Indexed by MaterialOption, like MaterialOptions::given, so the names must stay in the order of
// that enum. An option added there without a name here would leave a null pointer.
const char *const kMaterialOptionNames[kMaterialOptionCount] = {
    "--scene", "--picture", "--picture-colour", "--cap", "--side"};

const char *const kMaterialsHelp =
    "  --scene N=INPUT       VLMVideoBlock1: side scene N (1 to 4, filled from 1 up)\n"
    "                        from an input as for -i; repeatable\n"
    "  --picture FILE        VLMVideoBlock3: the picture (.png, .jpg) between the boxes;\n"
    "                        VLMTiles1: the background behind the tiles\n"
    "  --picture-colour RRGGBB  VLMVideoBlock3, VLMTiles1: a solid colour instead of a\n"
    "                        picture\n"
    "  --cap FILE|#RRGGBB|scene:INPUT  VLMText, VLMTextFlight: the letters' caps show\n"
    "                        a picture, a solid colour or a scene from an input as\n"
    "                        for -i (quote '#RRGGBB' in the shell)\n"
    "  --side FILE|#RRGGBB   VLMText, VLMTextFlight: the letters' side walls\n";

int openInputClip(vlmhost::Session &s, const std::string &input, int frames, std::string *error) {
    std::string clipName = input;
    const bool pattern = input.rfind("pattern:", 0) == 0;
    // A pattern that does not state its own length is given that of the run once this exceeds 250
    // frames: "pattern:x" for 300 frames is opened as "pattern:x,frames=300".
    if (pattern && input.find("frames=") == std::string::npos && frames > 250)
        clipName += ",frames=" + std::to_string(frames);
    if (!pattern) {
        struct stat st {};
        if (stat(input.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            *error = "input " + input + " is a folder, not a video or picture";
            return -1;
        }
        // A numbered name such as frame%04d.png is not itself a file, so a failing access() does
        // not rule it out; addClip() then decides.
        if (access(input.c_str(), R_OK) != 0 && !hasNumberDirective(input)) {
            *error = "cannot read input " + input + ": " + std::strerror(errno);
            return -1;
        }
    }
    std::string why;
    // The length passed on is that of the run but never below 125: a run of 40 frames passes 125,
    // one of 300 passes 300.
    const int clip = s.addClip(clipName, &why, std::max(125, frames));
    // The input is put in front only when the reason does not mention it already, so that the
    // message names it once.
    if (clip < 0) {
        *error = why.find(input) == std::string::npos ? "input " + input + ": " + why : why;
        return -1;
    }
    int w = 0, h = 0;
    s.clipSize(clip, &w, &h);
    // Only names ending in .y4m are held to the size of the output format; other inputs may have a
    // different size.
    if (endsWithNoCase(input, ".y4m") && (w != s.format().width || h != s.format().height)) {
        *error = "input " + input + " is " + std::to_string(w) + " x " + std::to_string(h) +
                 " but the output format " + s.format().name + " is " +
                 std::to_string(s.format().width) + " x " + std::to_string(s.format().height) +
                 " (choose another --format)";
        return -1;
    }
    return clip;
}

bool MaterialOptions::any() const {
    return std::any_of(std::begin(given), std::end(given), [](bool g) { return g; });
}

bool checkMaterialOptions(const MaterialOptions &m, std::string *error) {
    // Indexed by the slot number itself, 1 to 4; element 0 stays unused.
    bool slots[5] = {};
    for (const std::string &value : m.scenes) {
        int slot = 0;
        std::string input;
        if (!parseSceneSlot(value, &slot, &input, error))
            return false;
        if (slots[slot]) {
            *error = "--scene " + std::to_string(slot) + " given twice";
            return false;
        }
        slots[slot] = true;
    }
    // Runs after all values are read, so the options may come in any order. Slots 1 and 3 fail at
    // n = 3 because 2 is missing, and slot 2 alone fails at n = 2.
    for (int n = 2; n <= 4; ++n)
        if (slots[n] && !slots[n - 1]) {
            *error = "--scene " + std::to_string(n) + " without --scene " + std::to_string(n - 1) +
                     ": the side scenes fill the slots from 1 up";
            return false;
        }
    uint32_t yuva = 0;
    if (m.given[kPictureColour] && !parseRgb(m.pictureColour, &yuva)) {
        *error = "--picture-colour " + m.pictureColour + ": use six hex digits RRGGBB (00FF00)";
        return false;
    }
    if (m.given[kPicture] && m.given[kPictureColour]) {
        *error = "--picture and --picture-colour: give one of them";
        return false;
    }
    // Cap and side share these tests. A value that is neither a colour nor a scene is taken as a
    // picture path, which is not looked at until applyMaterials() writes the record.
    for (int k : {kCap, kSide}) {
        const std::string &v = k == kCap ? m.cap : m.side;
        if (!m.given[k])
            continue;
        if (v.empty()) {
            *error = std::string(kMaterialOptionNames[k]) + " needs a picture, #RRGGBB" +
                     (k == kCap ? " or scene:INPUT" : "");
            return false;
        }
        if (isColourValue(v) && !parseRgb(v, &yuva)) {
            *error = std::string(kMaterialOptionNames[k]) + " " + v +
                     ": a colour is # and six hex digits (#00FF00)";
            return false;
        }
        if (v.rfind("scene:", 0) == 0) {
            if (k == kSide) {
                *error = "--side " + v + ": the side walls show a picture or a colour, not a scene";
                return false;
            }
            // "scene:" is six characters long, so a value of that size has nothing after the
            // colon.
            if (v.size() == 6) {
                *error = "--cap scene: needs an input (scene:clip.y4m)";
                return false;
            }
        }
    }
    return true;
}

// applyMaterials() writes both settings together, so an effect with just one of them does not
// qualify.
bool hasSideScenes(const vlmhost::Operator &op) {
    return field(op, "sceneIds") && field(op, "sceneCount");
}

bool checkMaterialsFor(const vlmhost::Operator &op, const MaterialOptions &m, std::string *error) {
    const std::string effect = op.name();
    if (m.given[kScene] && !hasSideScenes(op)) {
        *error = "--scene: " + effect + " has no side scenes (VLMVideoBlock1 has)";
        return false;
    }
    // Only receives a result here; the checks need to know whether the record exists, and
    // applyMaterials() looks the offset up again.
    size_t offset = 0;
    for (int k : {kPicture, kPictureColour})
        if (m.given[k] && !prefsOffset(op, "picture", &offset)) {
            *error = std::string(kMaterialOptionNames[k]) + ": " + effect +
                     " has no picture of its own (VLMVideoBlock3 and VLMTiles1 have)";
            return false;
        }
    // A cap needs more than its picture record: applyMaterials() also sets frontSource to choose
    // between picture and scene, and frontSceneId for the scene.
    if (m.given[kCap] && (!prefsOffset(op, "cap", &offset) || !field(op, "frontSource") ||
                          !field(op, "frontSceneId"))) {
        *error = "--cap: " + effect + " has no letter caps (VLMText and VLMTextFlight have)";
        return false;
    }
    if (m.given[kSide] && !prefsOffset(op, "side", &offset)) {
        *error = "--side: " + effect + " has no letter side walls (VLMText and VLMTextFlight have)";
        return false;
    }
    return true;
}

// Works through the options in a fixed order and returns at the first failure without undoing
// earlier settings, clips or scenes. Repeated slots and gaps between slots are not looked for
// again, so checkMaterialOptions() must have passed before.
bool applyMaterials(vlmhost::Session &s, vlmhost::Operator &op, const MaterialOptions &m,
                    int frames, std::string *error) {
    if (!checkMaterialsFor(op, m, error))
        return false;
    // A scene input of the scene list only: the whole clip, not on the
    // storyboard. The effects find it by its unique id.
    auto addSceneInput = [&](const std::string &input, uint32_t *id) {
        const int clip = openInputClip(s, input, frames, error);
        if (clip < 0)
            return false;
        std::string why;
        *id = s.addScene(clip, 0, s.clipFrames(clip), &why);
        // An id of 0 means that the scene was not added, which leaves 0 free to mark an empty slot
        // in the list below.
        if (*id == 0) {
            *error = "input " + input + ": " + why;
            return false;
        }
        return true;
    };
    if (m.given[kScene]) {
        uint32_t ids[4] = {};
        int count = 0;
        for (const std::string &value : m.scenes) {
            int slot = 0;
            std::string input;
            if (!parseSceneSlot(value, &slot, &input, error))
                return false;
            // Stored by slot, not by order on the command line: "--scene 2=b --scene 1=a" still
            // puts the id of a first.
            if (!addSceneInput(input, &ids[slot - 1]))
                return false;
            ++count;
        }
        // All four slots are written, with 0 for those not given: ids 7 and 9 in slots 1 and 2
        // give "sceneIds=7,9,0,0" and "sceneCount=2".
        std::string list;
        for (int i = 0; i < 4; ++i)
            list += (i ? "," : "") + std::to_string(ids[i]);
        if (!assign(op, "sceneIds=" + list, error) ||
            !assign(op, "sceneCount=" + std::to_string(count), error))
            return false;
    }
    size_t offset = 0;
    uint32_t yuva = 0;
    if (m.given[kPicture] && (!prefsOffset(op, "picture", &offset) ||
                              !writePictureRecord(op, offset, "--picture", m.picture, error)))
        return false;
    // The condition also fills offset and yuva, which the write needs, so its calls must stay in
    // front of it.
    if (m.given[kPictureColour] && prefsOffset(op, "picture", &offset) &&
        parseRgb(m.pictureColour, &yuva))
        txPrefsSetColour(op.settings() + offset, yuva);
    if (m.given[kCap]) {
        // The result needs no test, as checkMaterialsFor() has already found this record for the
        // option.
        prefsOffset(op, "cap", &offset);
        if (m.cap.rfind("scene:", 0) == 0) {
            uint32_t id = 0;
            // The chain runs from left to right and stops at the first failure, so id is filled
            // before it is turned into text for frontSceneId.
            if (!addSceneInput(m.cap.substr(6), &id) || !assign(op, "frontSource=1", error) ||
                !assign(op, "frontSceneId=" + std::to_string(id), error))
                return false;
        } else {
            if (isColourValue(m.cap) && parseRgb(m.cap, &yuva))
                txPrefsSetColour(op.settings() + offset, yuva);
            else if (!writePictureRecord(op, offset, "--cap", m.cap, error))
                return false;
            // Written explicitly so that a frontSource=1 already in the settings does not stay in
            // force beside the new picture or colour.
            if (!assign(op, "frontSource=0", error))
                return false;
        }
    }
    if (m.given[kSide]) {
        prefsOffset(op, "side", &offset);
        // The side walls have no source setting to switch, so filling the record is all that is
        // needed.
        if (isColourValue(m.side) && parseRgb(m.side, &yuva))
            txPrefsSetColour(op.settings() + offset, yuva);
        else if (!writePictureRecord(op, offset, "--side", m.side, error))
            return false;
    }
    return true;
}

} // namespace vlmrender
