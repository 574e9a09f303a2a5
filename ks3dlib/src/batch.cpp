// Batched drawing: the shared vertex buffer of a model's groups.
#include "batch.h"

#include <new>

#include "model.h"

namespace {

constexpr const char *kSource = "src\\batch";

// This must match both the values gather appends per vertex and the attribute offsets 0, 3, 5 and
// 8 set in ks3dModelBatch.
constexpr std::size_t kFloatsPerVertex = 9;

// The contents of a GL buffer as values of T.
template <typename T> bool readBuffer(GLenum target, GLuint name, std::vector<T> &out) {
    glBindBuffer(target, name);
    GLint bytes = 0;
    glGetBufferParameteriv(target, GL_BUFFER_SIZE, &bytes);
    // Bytes that do not fill a whole T are dropped by the division. The buffer stays bound to the
    // target afterwards.
    out.resize(static_cast<std::size_t>(bytes) / sizeof(T));
    if (!out.empty()) {
        glGetBufferSubData(target, 0, static_cast<GLsizeiptr>(out.size() * sizeof(T)), out.data());
    }
    // This reports any pending GL error, not just one raised here, which is why ks3dModelBatch
    // empties the error queue before it calls gather.
    return glGetError() == GL_NO_ERROR;
}

// Copies every group into the batch's arrays; false on a GL error.
bool gather(const Ks3dModel *model, Ks3dBatch *batch, std::vector<float> &vertices) {
    std::vector<float> positions, uvs, normals;
    std::vector<uint32_t> indices;
    uint32_t k = 0;
    for (const HostNode *sn = hlstFirst(&model->subModels); sn != nullptr;
         sn = hlstNext(const_cast<HostNode *>(sn)), ++k) {
        const Ks3dSubModel *sub = reinterpret_cast<const Ks3dSubModel *>(sn);
        // Taken before the sub-model's groups are added: sub-models with 2, 3 and 1 groups get the
        // starts 0, 2 and 5.
        batch->groupStart.push_back(static_cast<uint32_t>(batch->firstIndex.size()));
        // The slot restarts with every 128 sub-models, so sub-model 130 gets slot 2. One draw call
        // must therefore not mix sub-models from different chunks.
        const float slot = static_cast<float>(k % KS3D_BATCH_SLOTS);
        for (uint32_t g = 0; g < sub->groupCount; ++g) {
            batch->firstIndex.push_back(static_cast<uint32_t>(batch->indices.size()));
            // An empty group still gets an entry in both lists, so that groupStart[k] + g finds
            // group g of sub-model k.
            if (sub->indexCounts[g] == 0) {
                batch->indexCount.push_back(0);
                continue;
            }
            if (!readBuffer(GL_ARRAY_BUFFER, sub->positionBuffers[g], positions) ||
                !readBuffer(GL_ARRAY_BUFFER, sub->uvBuffers[g], uvs) ||
                !readBuffer(GL_ARRAY_BUFFER, sub->normalBuffers[g], normals) ||
                !readBuffer(GL_ELEMENT_ARRAY_BUFFER, sub->indexBuffers[g], indices)) {
                return false;
            }
            const std::size_t count = positions.size() / 3;
            // The loops below index all these arrays by the position count and the recorded corner
            // count, so a shorter buffer has to be refused first.
            if (uvs.size() < 2 * count || normals.size() < 3 * count ||
                indices.size() < sub->indexCounts[g]) {
                return false;
            }
            // Taken before this group's vertices are appended: with 24 vertices already gathered,
            // the group's corner 5 becomes 29 in the shared buffer.
            const uint32_t base = static_cast<uint32_t>(vertices.size() / kFloatsPerVertex);
            for (std::size_t v = 0; v < count; ++v) {
                vertices.insert(vertices.end(),
                                {positions[3 * v], positions[3 * v + 1], positions[3 * v + 2],
                                 uvs[2 * v], uvs[2 * v + 1], normals[3 * v], normals[3 * v + 1],
                                 normals[3 * v + 2], slot});
            }
            for (uint32_t i = 0; i < sub->indexCounts[g]; ++i) {
                if (indices[i] >= count) {
                    return false; // a corner beyond the group's vertices
                }
                batch->indices.push_back(base + indices[i]);
            }
            batch->indexCount.push_back(sub->indexCounts[g]);
        }
    }
    return true;
}

} // namespace

bool ks3dBatchable(const Ks3dModel *model) {
    const HostNode *first = hlstFirst(&model->subModels);
    // Looking for a second node answers the question without walking the whole list.
    return first != nullptr && hlstNext(const_cast<HostNode *>(first)) != nullptr;
}

Ks3dBatch *ks3dModelBatch(Ks3dModel *model) {
    // A refused model returns null here at once, so a failed build is neither repeated nor logged
    // again at each draw.
    if (model->batch != nullptr || model->batchRefused) {
        return model->batch;
    }
    model->batchRefused = true; // until it is made
    // The braces set the GL names to 0, which is how ks3dReleaseBatch tells which objects were
    // made.
    Ks3dBatch *batch = new (std::nothrow) Ks3dBatch{};
    if (batch == nullptr) {
        KS3D_ERROR(kSource);
        return nullptr;
    }
    // Errors left by earlier GL calls are discarded, so that they are not taken for failures of
    // this build.
    while (glGetError() != GL_NO_ERROR) {
    }
    try {
        std::vector<float> vertices;
        if (!gather(model, batch, vertices)) {
            KS3D_ERROR(kSource);
            // No GL object exists yet, so a plain delete is enough; later failures go through
            // ks3dReleaseBatch.
            delete batch;
            return nullptr;
        }
        glGenVertexArrays(1, &batch->vertexArray);
        glBindVertexArray(batch->vertexArray);
        glGenBuffers(1, &batch->vertexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, batch->vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(float)),
                     vertices.data(), GL_STATIC_DRAW);
        constexpr GLsizei stride = kFloatsPerVertex * sizeof(float);
        const auto at = [](std::size_t floats) {
            return reinterpret_cast<const void *>(floats * sizeof(float));
        };
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, stride, at(0));
        glEnableVertexAttribArray(1);
        glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, at(3));
        glEnableVertexAttribArray(2);
        glVertexAttribPointer(2, 3, GL_FLOAT, GL_FALSE, stride, at(5));
        glEnableVertexAttribArray(KS3D_SLOT_ATTRIBUTE);
        glVertexAttribPointer(KS3D_SLOT_ATTRIBUTE, 1, GL_FLOAT, GL_FALSE, stride, at(8));
        glGenBuffers(1, &batch->indexBuffer);
        // Bound while the vertex array is still bound, so the vertex array remembers it as its
        // index buffer. It gets no data here.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, batch->indexBuffer);
        glBindVertexArray(0);
        // Room for every corner is the most one draw call can need if it takes each group once.
        // Reserving inside the try turns a lack of memory into a refusal.
        batch->drawn.reserve(batch->indices.size());
    } catch (const std::bad_alloc &) {
        glBindVertexArray(0);
        KS3D_ERROR(kSource);
        ks3dReleaseBatch(batch);
        return nullptr;
    }
    if (glGetError() != GL_NO_ERROR) {
        KS3D_ERROR(kSource);
        ks3dReleaseBatch(batch);
        return nullptr;
    }
    // The batch is attached only when complete, and from here the model holds it.
    model->batch = batch;
    model->batchRefused = false;
    return batch;
}

void ks3dReleaseBatch(Ks3dBatch *batch) {
    if (batch == nullptr) {
        return;
    }
    // The names are read from the batch, so the GL objects go before the struct. The GL context
    // that made them must be current.
    if (batch->indexBuffer != 0) {
        glDeleteBuffers(1, &batch->indexBuffer);
    }
    if (batch->vertexBuffer != 0) {
        glDeleteBuffers(1, &batch->vertexBuffer);
    }
    if (batch->vertexArray != 0) {
        glDeleteVertexArrays(1, &batch->vertexArray);
    }
    delete batch;
}
