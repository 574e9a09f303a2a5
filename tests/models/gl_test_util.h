// Helpers of the model tests that need a renderer instance: instances that
// exit themselves, log counting and the meshes as they lie in GL buffers.
#ifndef MODELS_GL_TEST_UTIL_H
#define MODELS_GL_TEST_UTIL_H

#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <vlmhost/host.h>

#include "3dlib.h"
#include "ks3dlib.h"
#include "model.h"
#include "model_test_util.h"

namespace models_test {

struct InstanceDeleter {
    void operator()(Ks3dInstance *i) const { ks3dExit(i); }
};
using Instance = std::unique_ptr<Ks3dInstance, InstanceDeleter>;

// 192 x 108 with square pixels: the frame aspect of 1920 x 1080.
inline Instance makeInstance(int w = 192, int h = 108, int aspect = 1000) {
    return Instance(ks3dInit(w, h, aspect, 0));
}

// Counts the log entries of one source and level made while it lives.
class LogWatch {
  public:
    LogWatch() : start_(vlmhostLogCount()) {}
    int count(const char *source, int level) const {
        int n = 0;
        for (int i = start_; i < vlmhostLogCount(); ++i) {
            VlmLogEntry e{};
            if (vlmhostLogEntry(i, &e) == 0 && std::strcmp(e.source, source) == 0 &&
                e.level == level)
                ++n;
        }
        return n;
    }

  private:
    int start_;
};

// One group as uploaded: indexed vertices and the index list.
struct UploadedGroup {
    std::vector<float> positions, uvs, normals;
    std::vector<uint32_t> indices;
    std::size_t vertexCount() const { return positions.size() / 3; }
    // The corners of the triangles in drawing order.
    std::vector<Vec3> corners() const {
        std::vector<Vec3> out;
        for (uint32_t i : indices)
            out.push_back({positions[3 * i], positions[3 * i + 1], positions[3 * i + 2]});
        return out;
    }
};

template <typename T> std::vector<T> readBuffer(GLuint name) {
    glBindBuffer(GL_COPY_READ_BUFFER, name);
    GLint size = 0;
    glGetBufferParameteriv(GL_COPY_READ_BUFFER, GL_BUFFER_SIZE, &size);
    std::vector<T> out(static_cast<std::size_t>(size) / sizeof(T));
    if (size > 0)
        glGetBufferSubData(GL_COPY_READ_BUFFER, 0, size, out.data());
    glBindBuffer(GL_COPY_READ_BUFFER, 0);
    return out;
}

inline UploadedGroup readGroup(const Ks3dSubModel *sub, uint32_t group) {
    UploadedGroup g;
    g.positions = readBuffer<float>(sub->positionBuffers[group]);
    g.uvs = readBuffer<float>(sub->uvBuffers[group]);
    g.normals = readBuffer<float>(sub->normalBuffers[group]);
    g.indices = readBuffer<uint32_t>(sub->indexBuffers[group]);
    return g;
}

inline Ks3dModel *findModel(Ks3dInstance *instance, uint32_t id) {
    return ks3dFindModel(instance, id, __LINE__, "tests");
}

inline int subModelCount(Ks3dInstance *instance, uint32_t id) {
    Ks3dModel *m = findModel(instance, id);
    return m == nullptr ? -1 : hlstCount(&m->subModels);
}

struct Box {
    float minX, maxX, minY, maxY, minZ, maxZ;
};

inline Box modelBox(Ks3dInstance *instance, uint32_t id) {
    Box b{};
    EXPECT_EQ(ks3dGet3DModelBoundingBox(instance, id, &b.minX, &b.maxX, &b.minY, &b.maxY, &b.minZ,
                                        &b.maxZ),
              0);
    return b;
}

} // namespace models_test

#endif
