// The operator instances the host keeps and the run in progress, behind the
// op* functions, for the session.
#ifndef VLMHOST_HOSTOP_INTERNAL_H
#define VLMHOST_HOSTOP_INTERNAL_H

#include "vlmhost/hostop.h"

#include <map>
#include <string>
#include <vector>

// What an OpHandle points to: one operator instance of the host.
struct HostOperator {
    std::map<uint32_t, uintptr_t> startupTags;
};

namespace vlmhost::ops {

// Output geometry the fields are delivered in.
struct FieldGeometry {
    int width = 720;
    int frameHeight = 576;
    bool interlaced = true;
    bool bottomFirst = false;    // interlaced: the odd rows come first in time
    uint16_t pixelAspect = 1067; // thousandths
};

struct Run {
    OpHandle op = nullptr;  // the operator whose messages are in progress
    bool rendering = false; // inside a render message
    uint32_t position = 0;
    OpImage *output = nullptr; // put by opPutField, taken by the session
    int puts = 0;
    std::string lastError;
};

Run &run();
FieldGeometry &geometry();

// Reads clip-store frame `frame` as field `field` (0 top, 1 bottom) at
// W x H/2, or as the whole frame (field -1) at W x H, into a new format-7
// image (W x H the frame size of the output format). A whole frame of
// interlaced output keeps each field's chroma apart (fields.h).
OpImage *readClipFrame(int frame, int field, std::string *error);

// The field (0 top, 1 bottom) of clip-store frame `frame` that output
// position `slot` (even: the first field of an output frame in time, odd:
// the second) shows: of an interlaced clip, the one of the same time in
// the clip's own field order; of a progressive clip, the rows of the
// output field's place in the output's field order.
int sourceFieldAt(int frame, int slot);

// Reads the source fields of inputs 0 .. inputs-1 of the operator's effect
// at `position` on a helper thread (what opGetField would give); the next
// opGetField calls for them take them. Any sources read ahead before and
// not taken are freed.
void readAhead(OpHandle op, int inputs, int position);
// Waits for and frees sources read ahead and not taken.
void dropReadAhead();

} // namespace vlmhost::ops

#endif
