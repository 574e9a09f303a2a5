// The clip store: clips from Y4M files, stills and test patterns, numbered
// frame by frame, read field by field into host images.
#include "vlmhost/hostclip.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

#include <mutex>

namespace {

const char *const kSource = "host\\hostclip";
constexpr int kModule = 0x1000000;

struct StoredClip {
    int id;
    int firstFrame;
    std::unique_ptr<vlmhost::Clip> clip;
};

struct Store {
    std::mutex mutex;
    std::vector<StoredClip> clips;
    int nextId = 1;
    std::string lastError;
};

Store &store() {
    static Store *s = new Store; // lives to the end of the process
    return *s;
}

// The access handle: one per process; its address is the handle.
int theAccess = 0;

int totalFrames(const Store &s) {
    return s.clips.empty() ? 0 : s.clips.back().firstFrame + s.clips.back().clip->frameCount();
}

const StoredClip *clipAt(const Store &s, int frame) {
    for (const StoredClip &c : s.clips)
        if (frame >= c.firstFrame && frame < c.firstFrame + c.clip->frameCount())
            return &c;
    return nullptr;
}

vlmhost::ClipInfo infoOf(const StoredClip &c) {
    const vlmhost::Clip &k = *c.clip;
    return vlmhost::ClipInfo{
        c.id,       c.firstFrame, k.frameCount(), k.width(),         k.height(),
        k.fpsNum(), k.fpsDen(),   k.interlaced(), k.topFieldFirst(), k.name()};
}

void fail(Store &s, int line, const std::string &text) {
    s.lastError = text;
    loggerMessage(LOG_LEVEL_ERROR, line, kSource, kModule, text.c_str());
}

} // namespace

namespace vlmhost {

std::unique_ptr<Clip> openClip(const std::string &input, std::string *error, const ClipOptions &) {
    if (error)
        *error = input + ": cannot be opened";
    return nullptr;
}

int clipStoreAddClip(std::unique_ptr<Clip> clip) {
    if (!clip)
        return 0;
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const int first = totalFrames(s);
    const int id = s.nextId++;
    s.clips.push_back(StoredClip{id, first, std::move(clip)});
    return id;
}

int clipStoreAdd(const std::string &input, std::string *error, const ClipOptions &options) {
    std::unique_ptr<Clip> clip = openClip(input, error, options);
    if (!clip)
        return 0;
    return clipStoreAddClip(std::move(clip));
}

void clipStoreClear() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.clips.clear();
    s.lastError.clear();
}

int clipStoreCount() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return static_cast<int>(s.clips.size());
}

int clipStoreFrameCount() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return totalFrames(s);
}

bool clipStoreInfo(int id, ClipInfo *info) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    for (const StoredClip &c : s.clips)
        if (c.id == id) {
            if (info)
                *info = infoOf(c);
            return true;
        }
    return false;
}

std::vector<ClipInfo> clipStoreList() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    std::vector<ClipInfo> list;
    for (const StoredClip &c : s.clips)
        list.push_back(infoOf(c));
    return list;
}

int clipStoreClipAt(int frame, int *frameInClip) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const StoredClip *c = clipAt(s, frame);
    if (!c)
        return 0;
    if (frameInClip)
        *frameInClip = frame - c->firstFrame;
    return c->id;
}

bool clipStoreReadFrame(int frame, OpImage *image, std::string *error) {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    const StoredClip *c = clipAt(s, frame);
    if (!c) {
        const std::string text = "the clip store has no frame " + std::to_string(frame) +
                                 " (it holds " + std::to_string(totalFrames(s)) + ")";
        if (error)
            *error = text;
        fail(s, __LINE__, text);
        return false;
    }
    std::string why;
    if (!c->clip->readFrame(frame - c->firstFrame, image, &why)) {
        if (error)
            *error = why;
        fail(s, __LINE__, why);
        return false;
    }
    return true;
}

std::string clipStoreLastError() {
    Store &s = store();
    std::lock_guard<std::mutex> lock(s.mutex);
    return s.lastError;
}

namespace hostclip {

int addClip(const std::string &input, std::string *error) {
    const int id = clipStoreAdd(input, error);
    return id > 0 ? id : -1;
}

int clipFrames(int id) {
    ClipInfo info;
    return clipStoreInfo(id, &info) ? info.frameCount : 0;
}

int clipFirstFrame(int id) {
    ClipInfo info;
    return clipStoreInfo(id, &info) ? info.firstFrame : -1;
}

bool clipSize(int id, int *width, int *height) {
    ClipInfo info;
    if (!clipStoreInfo(id, &info))
        return false;
    if (width)
        *width = info.width;
    if (height)
        *height = info.height;
    return true;
}

} // namespace hostclip

} // namespace vlmhost

extern "C" {

VLMHOST_API void *hcOpen(int, int) {
    return &theAccess;
}

VLMHOST_API void *hcOpen2(int, int, int) {
    return &theAccess;
}

VLMHOST_API int hcGetField(void *handle, OpImage *image, int parity, int field) {
    Store &s = store();
    try {
        std::lock_guard<std::mutex> lock(s.mutex);
        if (handle != &theAccess) {
            fail(s, __LINE__, "hcGetField: not a clip access handle");
            return -1;
        }
        if (!image) {
            fail(s, __LINE__, "hcGetField: no image to read into");
            return -1;
        }
        const StoredClip *c = field >= 0 ? clipAt(s, field / 2) : nullptr;
        if (!c) {
            fail(s, __LINE__,
                 "the clip store has no field " + std::to_string(field) + " (it holds " +
                     std::to_string(2 * totalFrames(s)) + ")");
            return -1;
        }
        const int frame = field / 2;
        const int which = (field & 1) ^ ((parity & 2) ? 1 : 0);
        std::string why;
        if (!c->clip->readField(frame - c->firstFrame, which, image, &why)) {
            fail(s, __LINE__, why);
            return -1;
        }
        image->fieldInfo[0] = static_cast<uint16_t>(frame & 0xFFFF);
        image->fieldInfo[1] = static_cast<uint16_t>((frame >> 16) & 0xFFFF);
        image->fieldInfo[2] = static_cast<uint16_t>(which);
        image->fieldInfo[3] = static_cast<uint16_t>(c->id);
        return 0;
    } catch (...) {
        loggerMessage(LOG_LEVEL_ERROR, __LINE__, kSource, kModule, "hcGetField: out of memory");
        return -1;
    }
}

VLMHOST_API int hcGetFramesPerSecond(void *, int) {
    return vlmhostGetFramesPerSecond();
}

VLMHOST_API int hcGetPixelAspect(void *, int, int) {
    VlmOutputFormat f;
    vlmhostGetOutputFormat(&f);
    return f.pixelAspect;
}
}
