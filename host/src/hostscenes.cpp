// Scene list and storyboard.
#include "hostscenes_internal.h"

#include "vlmhost/logger.h"

#include <cstring>

namespace vlmhost::scenes {

Storage &storage() {
    static Storage s;
    return s;
}

bool relayout(std::string *error) {
    auto &entries = storage().entries;
    int start = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        Entry &e = entries[i];
        e.startFrame = start;
        const int len = e.scene ? e.scene->length : 0;
        int overlap = 0;
        if (e.transition) {
            e.transition->entry = i;
            overlap = e.transition->length;
            if (i + 1 >= entries.size()) {
                if (error)
                    *error = "the last storyboard entry cannot have a transition";
                return false;
            }
            const NslAVRecord *next = entries[i + 1].scene;
            if (overlap <= 0 || overlap > len || !next || overlap > next->length) {
                if (error)
                    *error = "a transition of " + std::to_string(overlap) +
                             " frames does not fit between scenes of " + std::to_string(len) +
                             " and " + std::to_string(next ? next->length : 0) + " frames";
                return false;
            }
        }
        if (e.longFX) {
            e.longFX->entry = i;
            const int rel = e.longFX->start - start;
            if (rel < 0 || e.longFX->length <= 0 || rel + e.longFX->length > len) {
                if (error)
                    *error = "a long effect must lie within its scene";
                return false;
            }
        }
        start += len - overlap;
    }
    return true;
}

static int sceneOffset(const NslAVRecord *scene, int frame) {
    if (!scene || frame < 0 || frame >= scene->length)
        return -1;
    return scene->clipFirstFrame + frame;
}

int effectSourceFrame(OpHandle op, int input, int frame, std::string *error) {
    auto &entries = storage().entries;
    for (const Entry &e : entries) {
        if (e.transition && e.transition->op == op) {
            if (input != 0 && input != 1) {
                if (error)
                    *error = "a transition has inputs 0 and 1 only";
                return -1;
            }
            return nslSBGetTransitionFrameOffset(e.transition.get(), frame, input);
        }
        if (e.longFX && e.longFX->op == op) {
            if (input != 0) {
                if (error)
                    *error = "a long effect has input 0 only";
                return -1;
            }
            if (frame < 0 || frame >= e.longFX->length)
                return -1;
            return sceneOffset(e.scene, e.longFX->start - e.startFrame + frame);
        }
    }
    if (error)
        *error = "the operator is not in the storyboard";
    return -1;
}

int effectLength(OpHandle op) {
    for (const Entry &e : storage().entries) {
        if (e.transition && e.transition->op == op)
            return e.transition->length;
        if (e.longFX && e.longFX->op == op)
            return e.longFX->length;
    }
    return -1;
}

} // namespace vlmhost::scenes

using vlmhost::scenes::storage;

static const char *const kSource = "src\\hostscenes";
static const int kModule = 0x4000000;

extern "C" {

VLMHOST_API NslAVRecord *nslGetFirstScene(void) {
    auto &s = storage().scenes;
    return s.empty() ? nullptr : s.front().get();
}

VLMHOST_API NslAVRecord *nslGetNextScene(const NslAVRecord *scene) {
    auto &s = storage().scenes;
    for (size_t i = 0; i + 1 < s.size(); ++i)
        if (s[i].get() == scene)
            return s[i + 1].get();
    return nullptr;
}

VLMHOST_API uint32_t nslAVRecordGetUniqueID(const NslAVRecord *scene) {
    return scene ? scene->id : 0;
}

VLMHOST_API int nslAVRecordGetReferenceFrame(const NslAVRecord *scene) {
    if (!scene || scene->referenceFrame < 0 || scene->referenceFrame >= scene->length)
        return -1;
    return scene->referenceFrame;
}

VLMHOST_API int nslGetTrimmedAVRecordLength(const NslAVRecord *scene) {
    return scene ? scene->length : 0;
}

VLMHOST_API int nslGetVideoFrameOffset(const NslAVRecord *scene, int frame) {
    return vlmhost::scenes::sceneOffset(scene, frame);
}

VLMHOST_API NslSBScene *nslSBAllocScene(void) {
    return new (std::nothrow) NslSBScene();
}

VLMHOST_API void nslSBFreeScene(NslSBScene *cursor) {
    delete cursor;
}

VLMHOST_API int nslSBGetFirstScene(NslSBScene *cursor) {
    if (!cursor) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, "no storyboard cursor");
        return -1;
    }
    if (storage().entries.empty())
        return -1;
    cursor->index = 0;
    cursor->onEntry = true;
    return 0;
}

VLMHOST_API int nslSBGetNextScene(const NslSBScene *from, NslSBScene *to) {
    if (!from || !to || !from->onEntry)
        return -1;
    const size_t next = from->index + 1;
    if (next >= storage().entries.size())
        return -1;
    to->index = next;
    to->onEntry = true;
    return 0;
}

VLMHOST_API int nslSBGetSceneInfo(const NslSBScene *cursor, NslSBSceneInfo *info) {
    if (!info)
        return -1;
    std::memset(info, 0, sizeof *info);
    auto &entries = storage().entries;
    if (!cursor || !cursor->onEntry || cursor->index >= entries.size())
        return -1;
    const auto &e = entries[cursor->index];
    info->scene = e.scene;
    info->startFrame = static_cast<uintptr_t>(e.startFrame);
    info->length = static_cast<uintptr_t>(e.scene ? e.scene->length : 0);
    info->transition = e.transition.get();
    info->longFX = e.longFX.get();
    info->index = cursor->index;
    return 0;
}

VLMHOST_API OpHandle nslSBTransitionGetOperator(const NslSBTransition *transition) {
    return transition ? transition->op : nullptr;
}

VLMHOST_API int nslSBTransitionGetLength(const NslSBTransition *transition) {
    return transition ? transition->length : 0;
}

VLMHOST_API int nslSBGetTransitionFrameOffset(const NslSBTransition *transition, int frame,
                                              int side) {
    auto &entries = storage().entries;
    if (!transition || transition->entry + 1 >= entries.size() ||
        entries[transition->entry].transition.get() != transition) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, "no such transition");
        return -1;
    }
    if (frame < 0 || frame >= transition->length || (side != 0 && side != 1))
        return -1;
    if (side == 0) {
        const NslAVRecord *out = entries[transition->entry].scene;
        if (!out)
            return -1;
        return vlmhost::scenes::sceneOffset(out, out->length - transition->length + frame);
    }
    return vlmhost::scenes::sceneOffset(entries[transition->entry + 1].scene, frame);
}

VLMHOST_API OpHandle nslSBLongFXGetOperator(const NslSBLongFX *longFX) {
    return longFX ? longFX->op : nullptr;
}

VLMHOST_API int nslSBLongFXGetAbsolutePos(const NslSBLongFX *longFX) {
    return longFX ? longFX->start : -1;
}

VLMHOST_API int nslSBLongFXGetLength(const NslSBLongFX *longFX) {
    return longFX ? longFX->length : 0;
}

VLMHOST_API int nslSBGetFinalFrame(int frame, int mode) {
    auto &entries = storage().entries;
    // The later entry wins where two overlap (inside a transition the
    // incoming scene is the final picture).
    for (size_t i = entries.size(); i-- > 0;) {
        const auto &e = entries[i];
        if (!e.scene || frame < e.startFrame || frame >= e.startFrame + e.scene->length)
            continue;
        const int offset = vlmhost::scenes::sceneOffset(e.scene, frame - e.startFrame);
        if (offset < 0)
            return -1;
        return mode == 1 ? offset * 2 : offset;
    }
    return -1;
}

} // extern "C"
