// Helpers of the renderer tests: instances that exit themselves, host
// images of one colour, pixel access and log counting.
#ifndef KS3D_TEST_UTIL_H
#define KS3D_TEST_UTIL_H

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include <vlmhost/host.h>

#include "3dlib.h"
#include "ks3dlib.h"
#include "mesh.h"
#include "model.h"

namespace ks3dtest {

struct InstanceDeleter {
    void operator()(Ks3dInstance *i) const { ks3dExit(i); }
};
using Instance = std::unique_ptr<Ks3dInstance, InstanceDeleter>;

inline Instance makeInstance(int w = 96, int h = 64, int aspect = 1000, int flags = 0) {
    return Instance(ks3dInit(w, h, aspect, flags));
}

struct ImageDeleter {
    void operator()(OpImage *i) const { opFreeImage(i); }
};
using Image = std::unique_ptr<OpImage, ImageDeleter>;

// A packed YUVA image of one colour word.
inline Image packedImage(int w, int h, uint32_t colour) {
    OpImage *image = opAllocImage(w, h, OPIMAGE_YUVA, 0);
    if (image != nullptr) {
        gxSetImage(image, colour, 0);
    }
    return Image(image);
}

// A planar image of one colour word (alpha ignored).
inline Image planarImage(int w, int h, uint32_t colour) {
    OpImage *image = opAllocImage(w, h, OPIMAGE_YUV420, 0);
    if (image != nullptr) {
        gxSetImage(image, colour, 0);
    }
    return Image(image);
}

inline uint32_t pixel(const OpImage *image, int x, int y) {
    uint32_t p = 0;
    std::memcpy(&p, image->planes[0] + static_cast<std::size_t>(y) * image->bytesPerRow + 4 * x, 4);
    return p;
}

inline std::string hex(uint32_t v) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", v);
    return text;
}

// Registers a model of one sub-model per rectangle: each a front-facing
// quad from (x0, y0) to (x1, y1) at depth z in its own coordinates, one
// group. Returns the model id, 0 on failure.
struct Rect {
    float x0, y0, x1, y1, z;
};
inline uint32_t addQuads(Ks3dInstance *instance, std::initializer_list<Rect> rects) {
    Ks3dModel *model = ks3dNewModel();
    if (model == nullptr) {
        return 0;
    }
    for (const Rect &r : rects) {
        const float positions[] = {r.x0, r.y0, r.z, r.x1, r.y0, r.z,
                                   r.x1, r.y1, r.z, r.x0, r.y1, r.z};
        const float uvs[] = {0, 0, 1, 0, 1, 1, 0, 1};
        const float normals[] = {0, 0, 1};
        const int32_t triangles[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
        const Ks3dMeshInput input{positions, 4, uvs, 4, normals, 1, triangles, 2};
        Ks3dSubModel *sub = ks3dNewSubModel(1);
        if (sub == nullptr || ks3dBuildGroup(sub, 0, input, KS3D_BOUNDS_RESET) != 0) {
            ks3dReleaseSubModel(sub);
            ks3dReleaseModel(instance, model, false);
            return 0;
        }
        hlstAddTail(&model->subModels, &sub->link);
    }
    ks3dComputeModelBoundingBox(model);
    return ks3dRegisterModel(instance, model);
}

// Counts the log entries made while it lives, optionally of one source.
class LogWatch {
  public:
    LogWatch() : start_(vlmhostLogCount()) {}
    int count(const char *source = nullptr, int level = 0) const {
        int n = 0;
        for (int i = start_; i < vlmhostLogCount(); ++i) {
            VlmLogEntry e{};
            if (vlmhostLogEntry(i, &e) != 0) {
                continue;
            }
            if (source != nullptr && std::strcmp(e.source, source) != 0) {
                continue;
            }
            if (level != 0 && e.level != level) {
                continue;
            }
            ++n;
        }
        return n;
    }

  private:
    int start_;
};

// Quiet logs in test output; entries are still kept for LogWatch.
class QuietLog : public ::testing::Environment {
  public:
    void SetUp() override { vlmhostLogSetEcho(0); }
};

} // namespace ks3dtest

#endif
