// The scene list and storyboard behind the nsl* functions, for the session.
#ifndef VLMHOST_HOSTSCENES_INTERNAL_H
#define VLMHOST_HOSTSCENES_INTERNAL_H

#include "vlmhost/hostscenes.h"

#include <memory>
#include <string>
#include <vector>

struct NslAVRecord {
    uint32_t id = 0;
    int clipFirstFrame = 0; // clip-store frame number of the scene's frame 0
    int length = 0;         // trimmed length in frames
    int referenceFrame = -1;
    std::string label;
};

struct NslSBTransition {
    OpHandle op = nullptr;
    int length = 0; // frames
    size_t entry = 0;
};

struct NslSBLongFX {
    OpHandle op = nullptr;
    int start = 0;  // absolute storyboard frame
    int length = 0; // frames
    size_t entry = 0;
};

struct NslSBScene {
    size_t index = 0;
    bool onEntry = false;
};

namespace vlmhost::scenes {

struct Entry {
    NslAVRecord *scene = nullptr;
    std::unique_ptr<NslSBTransition> transition;
    std::unique_ptr<NslSBLongFX> longFX;
    int startFrame = 0; // laid out by relayout()
};

struct Storage {
    std::vector<std::unique_ptr<NslAVRecord>> scenes;
    std::vector<Entry> entries;
    uint32_t nextId = 1;
};

Storage &storage();

// The clip-store frame that the storyboard puts under `op` at frame `frame`
// of its effect, for input `input` (0 outgoing or only scene, 1 incoming);
// -1 when the operator is not in the storyboard or the frame is outside.
int effectSourceFrame(OpHandle op, int input, int frame, std::string *error);
// Frames of the storyboard effect that uses `op`; -1 when none.
int effectLength(OpHandle op);
// Recomputes the entries' start frames; false (with a reason) when a
// transition is longer than a scene it joins.
bool relayout(std::string *error);

} // namespace vlmhost::scenes

#endif
