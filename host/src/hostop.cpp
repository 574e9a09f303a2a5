// Operator messages: startup tags, source fields and output of a render.
#include "hostop_internal.h"
#include "hostscenes_internal.h"
#include "hostmain_internal.h"
#include "hostopcommon_planes.h"

#include "vlmhost/fields.h"
#include "vlmhost/hostclip.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

#include <cstring>
#include <deque>
#include <exception>
#include <future>
#include <vector>

namespace vlmhost::ops {

Run &run() {
    static Run r;
    return r;
}

FieldGeometry &geometry() {
    static FieldGeometry g;
    return g;
}

static const char *const kSource = "src\\hostop";
static const int kModule = 0x4000000;

// Source images are read or converted whole, so they are not painted black
// first.
static OpImage *readField(void *clip, int fieldNumber, int width, int height, std::string *error) {
    OpImage *image = vlmhost::newImageToOverwrite(width, height, OPIMAGE_YUVA);
    if (!image) {
        if (error)
            *error = "out of memory for a source field";
        return nullptr;
    }
    if (hcGetField(clip, image, 0, fieldNumber) != 0) {
        opFreeImage(image);
        if (error)
            *error = "the clip store cannot read field " + std::to_string(fieldNumber) + ": " +
                     vlmhost::clipStoreLastError();
        return nullptr;
    }
    return image;
}

OpImage *readClipFrame(int frame, int field, std::string *error) {
    if (frame < 0) {
        if (error)
            *error = "no source frame at this position";
        return nullptr;
    }
    void *clip = hcOpen(0, 0);
    if (!clip) {
        if (error)
            *error = "the clip store cannot be opened";
        return nullptr;
    }
    const FieldGeometry &g = geometry();
    const int fieldHeight = g.frameHeight / 2;
    OpImage *result = nullptr;
    if (field >= 0) {
        result = readField(clip, frame * 2 + (field & 1), g.width, fieldHeight, error);
    } else {
        result = vlmhost::newImageToOverwrite(g.width, g.frameHeight, OPIMAGE_YUVA);
        if (!result) {
            if (error)
                *error = "out of memory for a source frame";
        } else if (!vlmhost::clipStoreReadFrame(frame, result, error)) {
            opFreeImage(result);
            result = nullptr;
        } else {
            result->fieldInfo[0] = static_cast<uint16_t>(frame & 0xFFFF);
            result->fieldInfo[1] = static_cast<uint16_t>(frame >> 16);
            result->fieldInfo[2] = 0;
            result->fieldInfo[3] = static_cast<uint16_t>(vlmhost::clipStoreClipAt(frame, nullptr));
        }
    }
    if (!result)
        return nullptr;
    // A field carries the pixel aspect; a whole frame rendered as one
    // position carries half of it (the effects double the value).
    result->aspect = static_cast<uint16_t>(field >= 0 ? g.pixelAspect : (g.pixelAspect + 1) / 2);
    if (field < 0 && g.interlaced) {
        // A whole frame of interlaced output keeps each field's chroma apart.
        OpImage *planar =
            vlmhost::newImageToOverwrite(result->width, result->height, OPIMAGE_YUV420);
        if (planar && vlmhost::frameToPlanar(*result, true, planar)) {
            planar->aspect = result->aspect;
            std::memcpy(planar->fieldInfo, result->fieldInfo, sizeof planar->fieldInfo);
        } else {
            opFreeImage(planar);
            planar = nullptr;
            if (error)
                *error = "the source frame cannot be converted to planar video";
        }
        opFreeImage(result);
        return planar;
    }
    OpImage *planar = opConvertImage(result, OPIMAGE_YUV420, 0);
    if (!planar && error)
        *error = "the source field cannot be converted to planar video";
    return planar;
}

int sourceFieldAt(int frame, int slot) {
    const FieldGeometry &g = geometry();
    vlmhost::ClipInfo info;
    const int clip = vlmhost::clipStoreClipAt(frame, nullptr);
    if (clip && vlmhost::clipStoreInfo(clip, &info) && info.interlaced)
        return (slot & 1) ^ (info.topFieldFirst ? 0 : 1);
    return (slot & 1) ^ (g.bottomFirst ? 1 : 0);
}

// The source field of input `input` at `position`, as opGetField gives it;
// null with *error.
static OpImage *readSource(OpHandle op, int input, int position, std::string *error) {
    const int frame = vlmhost::scenes::effectSourceFrame(op, input, position / 2, error);
    if (frame < 0) {
        if (error->empty())
            *error = "input " + std::to_string(input) + " has no frame at position " +
                     std::to_string(position);
        return nullptr;
    }
    // Interlaced output: the field of the position (its first or second in
    // time); progressive output: the whole frame of the position's frame.
    return readClipFrame(frame, geometry().interlaced ? sourceFieldAt(frame, position) : -1, error);
}

// ---------------------------------------------------------------- reading ahead

namespace {

// Sources of one position read on a helper thread while the renderer
// draws the position before. Used from the render thread only.
struct ReadAhead {
    OpHandle op = nullptr;
    int position = -1;
    struct Source {
        OpImage *image = nullptr; // null: taken, or the read failed
        std::string error;        // why it failed
        bool taken = false;
    };
    std::future<std::vector<Source>> pending;
    std::vector<Source> sources; // once pending is settled
};

// The positions read ahead: the one about to render and the one after it.
const size_t kReadAheadKept = 2;

std::deque<ReadAhead> &readAheads() {
    static std::deque<ReadAhead> r;
    return r;
}

void settle(ReadAhead &a) {
    if (a.pending.valid())
        a.sources = a.pending.get();
}

void drop(ReadAhead &a) {
    settle(a);
    for (ReadAhead::Source &source : a.sources)
        opFreeImage(source.image);
    a.sources.clear();
}

} // namespace

void dropReadAhead() {
    for (ReadAhead &a : readAheads())
        drop(a);
    readAheads().clear();
}

void readAhead(OpHandle op, int inputs, int position) {
    std::deque<ReadAhead> &all = readAheads();
    while (all.size() >= kReadAheadKept) {
        drop(all.front());
        all.pop_front();
    }
    if (!op || inputs < 1 || position < 0)
        return;
    ReadAhead a;
    try {
        a.pending = std::async(std::launch::async, [op, inputs, position] {
            // A failure is told by the opGetField that asks for the source
            // (a damaged frame need not fail twice).
            std::vector<ReadAhead::Source> out(static_cast<size_t>(inputs));
            for (int i = 0; i < inputs; ++i) {
                ReadAhead::Source &source = out[static_cast<size_t>(i)];
                source.image = readSource(op, i, position, &source.error);
                if (!source.image && source.error.empty())
                    source.error = "input " + std::to_string(i) + " cannot be read at position " +
                                   std::to_string(position);
            }
            return out;
        });
    } catch (const std::exception &) {
        return; // no thread: opGetField reads the sources itself
    }
    a.op = op;
    a.position = position;
    all.push_back(std::move(a));
}

// The source read ahead for input `input` at `position`: true with the
// image, or with null and *error when its read failed; false when it was
// not read ahead (or was taken already).
static bool takeReadAhead(OpHandle op, int input, int position, OpImage **image,
                          std::string *error) {
    for (ReadAhead &a : readAheads()) {
        if (a.op != op || a.position != position || input < 0)
            continue;
        settle(a);
        if (static_cast<size_t>(input) >= a.sources.size())
            return false;
        ReadAhead::Source &source = a.sources[static_cast<size_t>(input)];
        if (source.taken)
            return false;
        source.taken = true;
        *image = source.image;
        *error = source.error;
        source.image = nullptr;
        return true;
    }
    return false;
}

} // namespace vlmhost::ops

using namespace vlmhost::ops;

extern "C" {

VLMHOST_API int opGetStartupTagValue(OpHandle op, uint32_t tag, uintptr_t *value) {
    if (!op || !value)
        return -1;
    auto it = op->startupTags.find(tag);
    if (it == op->startupTags.end())
        return -1;
    *value = it->second;
    return 0;
}

VLMHOST_API OpImage *opGetField(int input, int position) {
    Run &r = run();
    if (!r.op || position < 0) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, "no run in progress");
        return nullptr;
    }
    std::string error;
    OpImage *image = nullptr;
    if (!takeReadAhead(r.op, input, position, &image, &error))
        image = readSource(r.op, input, position, &error);
    if (!image) {
        r.lastError = error;
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, error.c_str());
        return nullptr;
    }
    return image;
}

VLMHOST_API int opPutField(OpImage *image) {
    Run &r = run();
    if (!image) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, "no image put");
        return -1;
    }
    if (!r.rendering) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule,
                      "field put outside a render message");
        opFreeImage(image);
        return -1;
    }
    if (r.output)
        opFreeImage(r.output); // a second put replaces the first
    r.output = image;
    ++r.puts;
    return 0;
}

VLMHOST_API int opChkAbort(void) {
    return 0;
}

} // extern "C"
