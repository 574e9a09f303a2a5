// What the effects show besides their storyboard inputs: the side scenes of
// VLMVideoBlock1, the still picture of VLMVideoBlock3 and the cap and side
// materials of the text effects, given on the render command line.
#ifndef VLMRENDER_MATERIALS_H
#define VLMRENDER_MATERIALS_H

#include "vlmhost/session.h"

#include <string>
#include <vector>

namespace vlmrender {

// Opens an input (Y4M or other video file, PNG/JPEG still, "pattern:...")
// as a clip for a run of `frames` frames; the clip id, or -1 with a message
// naming the input.
int openInputClip(vlmhost::Session &s, const std::string &input, int frames, std::string *error);

// The options, in the order of MaterialOptions::given.
enum MaterialOption { kScene, kPicture, kPictureColour, kCap, kSide, kMaterialOptionCount };
extern const char *const kMaterialOptionNames[kMaterialOptionCount]; // "--scene", ...

struct MaterialOptions {
    std::vector<std::string> scenes;       // --scene N=INPUT
    std::string picture;                   // --picture FILE
    std::string pictureColour;             // --picture-colour RRGGBB
    std::string cap;                       // --cap FILE|#RRGGBB|scene:INPUT
    std::string side;                      // --side FILE|#RRGGBB
    bool given[kMaterialOptionCount] = {}; // which of the options were given
    bool any() const;
};

// The shape of the values (slot numbers, colours), before any effect is
// loaded; false with a message naming the option.
bool checkMaterialOptions(const MaterialOptions &m, std::string *error);

// Whether the effect has the settings the options write; false with a
// message naming the option and the effect.
bool checkMaterialsFor(const vlmhost::Operator &op, const MaterialOptions &m, std::string *error);

// Whether the effect has side scenes (--scene).
bool hasSideScenes(const vlmhost::Operator &op);

// Writes the options into the effect's settings, adding the side and cap
// scene inputs to the session's scene list (not the storyboard). Runs after
// the storyboard is laid out, before setup; false with a message naming
// the input or file.
bool applyMaterials(vlmhost::Session &s, vlmhost::Operator &op, const MaterialOptions &m,
                    int frames, std::string *error);

extern const char *const kMaterialsHelp;

} // namespace vlmrender

#endif
