// libFuzzer target of the model file reader: both passes over the input as a
// file in memory, the second also over a file that grew since the first,
// then the mesh steps (corner expansion and indexing, no GL) on the lists.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "mesh.h"
#include "modelfile.h"

namespace {

void storeAndIndex(const std::string &second, const ModelFileCounts &counts,
                   const ModelFileNormalisation &norm) {
    ModelFileData data;
    if (modelFileAllocate(counts, &data) != MODELFILE_OK)
        return;
    std::string text = second;
    std::FILE *file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr)
        return;
    ModelFileCounts stored;
    modelFileStorePass(file, norm, &data, &stored);
    std::fclose(file);
    if (stored.positions > counts.positions || stored.uvs > counts.uvs ||
        stored.normals > counts.normals || stored.triangles > counts.triangles)
        __builtin_trap();
    data.positions.resize(stored.positions * 3);
    data.uvs.resize(stored.uvs * 2);
    data.normals.resize(stored.normals * 3);
    data.triangles.resize(stored.triangles * 9);
    dropTrianglesOutsideLists(&data.triangles, stored.positions, stored.uvs, stored.normals);

    const Ks3dMeshInput input{
        data.positions.data(), stored.positions, data.uvs.data(),       stored.uvs,
        data.normals.data(),   stored.normals,   data.triangles.data(), data.triangles.size() / 9};
    Ks3dCornerLists corners;
    Ks3dIndexedMesh mesh;
    if (ks3dExpandCorners(input, corners) == 0)
        ks3dIndexVertices(corners, mesh);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, std::size_t size) {
    if (size == 0 || size > 64 * 1024)
        return 0;
    std::string text(reinterpret_cast<const char *>(bytes), size);
    std::FILE *file = fmemopen(text.data(), text.size(), "r");
    if (file == nullptr)
        return 0;
    ModelFileCounts counts;
    modelFileCountPass(file, &counts);
    std::fclose(file);
    ModelFileNormalisation norm{};
    if (counts.positions == 0 || !modelFileNormalisation(counts, &norm))
        return 0;
    storeAndIndex(text, counts, norm);
    storeAndIndex(text + "\n" + text, counts, norm); // the file grew between the passes
    return 0;
}
