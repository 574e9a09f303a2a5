// Mesh building: corner expansion, vertex indexing and upload of one group.
#include "mesh.h"

#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>

namespace {

// The indexer's key: position, UV and normal, compared as 32 raw bytes.
struct PackedVertex {
    // Position fills bytes 0 to 11, UV 12 to 19 and normal 20 to 31, so 12 + 8 + 12 leaves no
    // padding for the comparison or the hash to read.
    unsigned char bytes[32];
    bool operator==(const PackedVertex &other) const {
        // Comparing bytes is stricter than comparing floats: 0.0 and -0.0 give different keys,
        // while a NaN matches another NaN with the same bits.
        return std::memcmp(bytes, other.bytes, sizeof bytes) == 0;
    }
};

struct PackedVertexHash {
    // Hashes the same 32 bytes that operator== compares, so equal keys share a hash. The length is
    // passed explicitly because zero bytes are ordinary content here.
    std::size_t operator()(const PackedVertex &v) const {
        return std::hash<std::string_view>{}(
            std::string_view(reinterpret_cast<const char *>(v.bytes), sizeof v.bytes));
    }
};

// Entry number (1-based) n of a list of count entries, or false.
bool inList(int32_t n, std::size_t count) {
    // The lower bound rejects 0, which the second test would accept. Tested first, it also keeps
    // negative numbers away from the unsigned cast.
    return n >= 1 && static_cast<std::size_t>(n) <= count;
}

} // namespace

int ks3dExpandCorners(const Ks3dMeshInput &in, Ks3dCornerLists &out) {
    try {
        // The working lists are the caller's arrays themselves; the abort
        // check still runs before each phase.
        opChkAbort();
        opChkAbort();
        opChkAbort();
        opChkAbort();
        const std::size_t corners = in.triangleCount * 3;
        opChkAbort();
        // Clearing first lets the caller reuse the lists. The reserved sizes are upper bounds,
        // reached when no corner is left out.
        out.positions.clear();
        out.uvs.clear();
        out.normals.clear();
        out.positions.reserve(corners * 3);
        out.uvs.reserve(corners * 2);
        out.normals.reserve(corners * 3);
        for (std::size_t c = 0; c < corners; ++c) {
            // Three numbers per corner, nine per triangle: corner c = 4, the middle one of the
            // second triangle, starts at element 12.
            const int32_t *corner = in.triangles + 3 * c;
            const int32_t p = corner[0];
            const int32_t t = corner[1];
            const int32_t n = corner[2];
            // A corner naming no entry, or one outside its list, is left out.
            if (!inList(p, in.positionCount) || !inList(t, in.uvCount) ||
                !inList(n, in.normalCount)) {
                continue;
            }
            // The numbers count from 1, so p = 2 reads floats 3 to 5. Subtracting here relies on
            // the range checks above having passed.
            const float *pos = in.positions + 3 * static_cast<std::size_t>(p - 1);
            const float *uv = in.uvs + 2 * static_cast<std::size_t>(t - 1);
            const float *nor = in.normals + 3 * static_cast<std::size_t>(n - 1);
            // The three lists grow together, after the checks, so kept corner k sits at 3k, 2k and
            // 3k. ks3dIndexVertices depends on this match.
            out.positions.insert(out.positions.end(), pos, pos + 3);
            out.uvs.insert(out.uvs.end(), uv, uv + 2);
            out.normals.insert(out.normals.end(), nor, nor + 3);
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

int ks3dIndexVertices(const Ks3dCornerLists &corners, Ks3dIndexedMesh &mesh) {
    try {
        // The corner count comes from the positions alone; the UV and normal lists must hold the
        // same number of entries.
        const std::size_t count = corners.positions.size() / 3;
        // A hash table: the indices follow the corners' order of first
        // occurrence, whatever the table's own order.
        std::unordered_map<PackedVertex, uint32_t, PackedVertexHash> seen;
        // Room for the worst case, where no two corners match, avoids rehashing during the loop.
        seen.reserve(count);
        mesh.indices.clear();
        mesh.positions.clear();
        mesh.uvs.clear();
        mesh.normals.clear();
        mesh.indices.reserve(count);
        for (std::size_t c = 0; c < count; ++c) {
            PackedVertex key;
            std::memcpy(key.bytes, &corners.positions[3 * c], 12);
            std::memcpy(key.bytes + 12, &corners.uvs[2 * c], 8);
            std::memcpy(key.bytes + 20, &corners.normals[3 * c], 12);
            auto found = seen.find(key);
            // A known vertex adds just an index. Corners A B C C B D give indices 0 1 2 2 1 3 and
            // four stored vertices.
            if (found != seen.end()) {
                mesh.indices.push_back(found->second);
                continue;
            }
            mesh.positions.insert(mesh.positions.end(), &corners.positions[3 * c],
                                  &corners.positions[3 * c] + 3);
            mesh.uvs.insert(mesh.uvs.end(), &corners.uvs[2 * c], &corners.uvs[2 * c] + 2);
            mesh.normals.insert(mesh.normals.end(), &corners.normals[3 * c],
                                &corners.normals[3 * c] + 3);
            // Read after the vertex was appended, so the count minus one is its own index: the
            // first vertex gets 0.
            const uint32_t index = static_cast<uint32_t>(mesh.vertexCount() - 1);
            mesh.indices.push_back(index);
            seen.emplace(key, index);
        }
    } catch (const std::bad_alloc &) {
        return -1;
    }
    return 0;
}

void ks3dUploadGroup(Ks3dSubModel *sub, uint32_t g, const Ks3dIndexedMesh &mesh) {
    // Sizes below are in bytes: 12 for three floats, 8 for two, 4 for one index.
    const std::size_t vertices = mesh.vertexCount();
    glGenBuffers(1, &sub->positionBuffers[g]);
    glBindBuffer(GL_ARRAY_BUFFER, sub->positionBuffers[g]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * 12), mesh.positions.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &sub->uvBuffers[g]);
    glBindBuffer(GL_ARRAY_BUFFER, sub->uvBuffers[g]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * 8), mesh.uvs.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &sub->normalBuffers[g]);
    glBindBuffer(GL_ARRAY_BUFFER, sub->normalBuffers[g]);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices * 12), mesh.normals.data(),
                 GL_STATIC_DRAW);
    glGenBuffers(1, &sub->indexBuffers[g]);
    // The element buffer binding is recorded in the bound vertex array, which is why the group's
    // array must be bound by now. The GL_ARRAY_BUFFER binding is not recorded there, and no
    // attribute pointers are set here.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, sub->indexBuffers[g]);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(mesh.indices.size() * 4),
                 mesh.indices.data(), GL_STATIC_DRAW);
    sub->indexCounts[g] = static_cast<uint32_t>(mesh.indices.size());
    sub->flat[g] = ks3dFlatGroupOf(mesh.positions.data(), mesh.uvs.data(), mesh.indices.data(),
                                   mesh.indices.size());
}

int ks3dBuildGroup(Ks3dSubModel *sub, uint32_t g, const Ks3dMeshInput &input,
                   Ks3dBoundsMode bounds) {
    // Checked before any GL object is created, so a bad group number changes nothing.
    if (g >= sub->groupCount) {
        return -1;
    }
    glGenVertexArrays(1, &sub->vertexArrays[g]);
    glBindVertexArray(sub->vertexArrays[g]);
    if (bounds == KS3D_BOUNDS_RESET) {
        ks3dStartBoundingBox(sub->bounds, input.positions, input.positionCount);
    }
    // Covers the whole position list, including positions no corner uses. The box is already
    // changed if expansion or indexing then fails.
    ks3dExtendBoundingBox(sub->bounds, input.positions, input.positionCount);
    try {
        // These lists can go out of scope after the upload because glBufferData copies their
        // contents.
        Ks3dCornerLists corners;
        Ks3dIndexedMesh mesh;
        if (ks3dExpandCorners(input, corners) != 0 || ks3dIndexVertices(corners, mesh) != 0) {
            // Unbinding on failure too keeps later buffer bindings from being recorded in this
            // group's vertex array.
            glBindVertexArray(0);
            return -1;
        }
        ks3dUploadGroup(sub, g, mesh);
    } catch (const std::bad_alloc &) {
        glBindVertexArray(0);
        return -1;
    }
    sub->textureIds[g] = 0;
    glBindVertexArray(0);
    return 0;
}

void ks3dDeleteGroupObjects(Ks3dSubModel *sub) {
    for (uint32_t g = 0; g < sub->groupCount; ++g) {
        // A name of 0 means that no object exists. Setting it back to 0 after deletion makes a
        // second call skip it.
        GLuint *names[4] = {&sub->positionBuffers[g], &sub->uvBuffers[g], &sub->normalBuffers[g],
                            &sub->indexBuffers[g]};
        for (GLuint *name : names) {
            if (*name != 0) {
                glDeleteBuffers(1, name);
                *name = 0;
            }
        }
        sub->indexCounts[g] = 0;
    }
    // A separate pass, so the vertex arrays go after the buffers of all groups.
    for (uint32_t g = 0; g < sub->groupCount; ++g) {
        if (sub->vertexArrays[g] != 0) {
            glDeleteVertexArrays(1, &sub->vertexArrays[g]);
            sub->vertexArrays[g] = 0;
        }
    }
}
