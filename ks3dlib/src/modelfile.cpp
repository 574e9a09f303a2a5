/*
 * Reads a text model file into flat number lists and hands them to the model builder. The file is
 * opened and read twice: the first pass counts the entries and collects the extremes of the
 * positions, from which the centre and scale are worked out and the lists sized, and the second
 * pass fills those lists. Both passes take their statements from the same readers, so they
 * classify a line alike. Triangles that point outside the stored lists are dropped at the end, and
 * the exported loader then checks the instance and builds a model of one sub-model with one group.
 */
#include "modelfile.h"

#include <cmath>
#include <cstring>
#include <new>
#include <stdexcept>

#include <vlmhost/logger.h>

#include "3dlib.h"
#include "primitives.h"

namespace {

constexpr const char *kSource = "src\\model";
constexpr int kModule = 0x3780000;

/* A word holds at most 127 characters. A longer word is read as its first
   127 characters, which are never a keyword, so the rest of its line is
   skipped like that of any other statement. */
constexpr int kWordSize = 128;
constexpr int kLineSize = 1000;

enum class Statement { End, Position, Uv, Normal, Triangle, Other };

// Reads one word and leaves the stream just behind it. The caller must then read the values or
// skip the line; otherwise the next call would take the first value for a keyword. A word that
// cannot be read counts as the end of the file.
Statement readStatement(std::FILE *file) {
    char word[kWordSize];
    if (std::fscanf(file, "%127s", word) != 1)
        return Statement::End;
    if (std::strcmp(word, "v") == 0)
        return Statement::Position;
    if (std::strcmp(word, "vt") == 0)
        return Statement::Uv;
    if (std::strcmp(word, "vn") == 0)
        return Statement::Normal;
    if (std::strcmp(word, "f") == 0)
        return Statement::Triangle;
    return Statement::Other;
}

// Drops what follows an unknown keyword. When the keyword stands alone on its line, %s has stopped
// before the newline, so this call takes that newline and not the line after it.
void skipLine(std::FILE *file) {
    char line[kLineSize];
    if (std::fgets(line, kLineSize, file) == nullptr)
        return;
}

/* Values that cannot be converted count as 0. */
void readTriple(std::FILE *file, float v[3]) {
    // Zeroed first because fscanf leaves alone the values it does not reach: "v 1 2" followed by a
    // "vt" line gives 1, 2, 0.
    v[0] = v[1] = v[2] = 0.0f;
    // Surplus values stay in the stream. In "v 1 2 3 1.0" the "1.0" becomes the next word, is
    // classed as Other and is skipped with its line.
    if (std::fscanf(file, "%f %f %f\n", &v[0], &v[1], &v[2]) < 0)
        return;
}

void readPair(std::FILE *file, float v[2]) {
    v[0] = v[1] = 0.0f;
    if (std::fscanf(file, "%f %f\n", &v[0], &v[1]) < 0)
        return;
}

/* True when all nine numbers were converted. */
bool readTriangle(std::FILE *file, int32_t t[9]) {
    int n[9] = {};
    // Conversion stops at the first mismatch. "f 1//1 ..." yields one number and is refused, and
    // its remainder is skipped as an unknown statement. A line with a fourth corner yields its
    // first three corners as a triangle, and the fourth is skipped in the same way.
    const int got = std::fscanf(file, "%d/%d/%d %d/%d/%d %d/%d/%d\n", &n[0], &n[1], &n[2], &n[3],
                                &n[4], &n[5], &n[6], &n[7], &n[8]);
    for (int i = 0; i < 9; ++i)
        t[i] = n[i];
    return got == 9;
}

/* Sizes each list for count entries of width floats; false when that cannot
   be had. */
template <typename T> bool sizeList(std::vector<T> *list, std::size_t count, std::size_t width) {
    // Dividing the limit instead of multiplying the count keeps count * width from wrapping round
    // to a small size.
    if (count > list->max_size() / width)
        return false;
    try {
        list->assign(count * width, T{});
    } catch (const std::bad_alloc &) {
        return false;
    } catch (const std::length_error &) {
        return false;
    }
    return true;
}

} // namespace

void modelFileCountPass(std::FILE *file, ModelFileCounts *counts) {
    *counts = ModelFileCounts{};
    for (;;) {
        switch (readStatement(file)) {
        case Statement::End:
            return;
        case Statement::Position: {
            float v[3];
            readTriple(file, v);
            // The extremes start far apart, so a first position inside that range sets both
            // minimum and maximum. A value that is not a number fails both comparisons and changes
            // neither.
            counts->minX = counts->minX > v[0] ? v[0] : counts->minX;
            counts->maxX = v[0] > counts->maxX ? v[0] : counts->maxX;
            counts->minY = counts->minY > v[1] ? v[1] : counts->minY;
            counts->maxY = v[1] > counts->maxY ? v[1] : counts->maxY;
            counts->minZ = counts->minZ > v[2] ? v[2] : counts->minZ;
            counts->maxZ = v[2] > counts->maxZ ? v[2] : counts->maxZ;
            counts->positions++;
            break;
        }
        case Statement::Uv: {
            float v[2];
            readPair(file, v);
            counts->uvs++;
            break;
        }
        case Statement::Normal: {
            float v[3];
            readTriple(file, v);
            counts->normals++;
            break;
        }
        case Statement::Triangle: {
            int32_t t[9];
            // The store pass applies the same test, so for an unchanged file both passes arrive at
            // the same number of triangles.
            if (readTriangle(file, t))
                counts->triangles++;
            break;
        }
        case Statement::Other:
            skipLine(file);
            break;
        }
    }
}

bool modelFileNormalisation(const ModelFileCounts &c, ModelFileNormalisation *norm) {
    const float dx = c.maxX - c.minX;
    const float dy = c.maxY - c.minY;
    const float dz = c.maxZ - c.minZ;
    float m = dx > dy ? dx : dy;
    if (!(m > dz))
        m = dz;
    // The last test catches an extent that is finite but too small: with m = 1e-39, 2 / m is
    // beyond the range of float and becomes infinite.
    if (!(m > 0.0f) || !std::isfinite(m) || !std::isfinite(2.0f / m))
        return false;
    norm->scale = 2.0f / m;
    norm->cx = c.maxX - dx * 0.5f;
    norm->cy = c.maxY - dy * 0.5f;
    norm->cz = c.maxZ - dz * 0.5f;
    return true;
}

void modelFileStorePass(std::FILE *file, const ModelFileNormalisation &norm, ModelFileData *data,
                        ModelFileCounts *stored) {
    /* The lists were sized by the first pass; a file that grew since then
       has its extra entries read and left out. */
    const std::size_t maxPositions = data->positions.size() / 3;
    const std::size_t maxUvs = data->uvs.size() / 2;
    const std::size_t maxNormals = data->normals.size() / 3;
    const std::size_t maxTriangles = data->triangles.size() / 9;
    *stored = ModelFileCounts{};
    for (;;) {
        switch (readStatement(file)) {
        case Statement::End:
            return;
        case Statement::Position: {
            float v[3];
            readTriple(file, v);
            if (stored->positions < maxPositions) {
                float *p = &data->positions[stored->positions * 3];
                // With centre 2 and scale 0.5, x = 4 is stored as 1 and x = 0 as -1.
                p[0] = (v[0] - norm.cx) * norm.scale;
                p[1] = (v[1] - norm.cy) * norm.scale;
                p[2] = (v[2] - norm.cz) * norm.scale;
                stored->positions++;
            }
            break;
        }
        case Statement::Uv: {
            float v[2];
            readPair(file, v);
            if (stored->uvs < maxUvs) {
                std::memcpy(&data->uvs[stored->uvs * 2], v, sizeof v);
                stored->uvs++;
            }
            break;
        }
        case Statement::Normal: {
            float v[3];
            readTriple(file, v);
            if (stored->normals < maxNormals) {
                std::memcpy(&data->normals[stored->normals * 3], v, sizeof v);
                stored->normals++;
            }
            break;
        }
        case Statement::Triangle: {
            int32_t t[9];
            if (readTriangle(file, t) && stored->triangles < maxTriangles) {
                std::memcpy(&data->triangles[stored->triangles * 9], t, sizeof t);
                stored->triangles++;
            }
            break;
        }
        case Statement::Other:
            skipLine(file);
            break;
        }
    }
}

// Works in place: surviving triangles slide down over the dropped ones in their old order, and the
// list is cut once at the end.
void dropTrianglesOutsideLists(std::vector<int32_t> *triangles, std::size_t positions,
                               std::size_t uvs, std::size_t normals) {
    const std::size_t limits[3] = {positions, uvs, normals};
    std::size_t kept = 0;
    const std::size_t count = triangles->size() / 9;
    for (std::size_t t = 0; t < count; ++t) {
        const int32_t *corner = &(*triangles)[t * 9];
        bool inside = true;
        // i % 3 picks the list a number refers to. Numbers count from 1, so one equal to the
        // length is the last entry: with 4 positions, 4 stays and 5 drops the triangle. The test
        // for below 0 must come before the cast, which would turn a negative number into a huge
        // one.
        for (int i = 0; i < 9 && inside; ++i)
            inside = corner[i] >= 0 && static_cast<std::size_t>(corner[i]) <= limits[i % 3];
        if (!inside)
            continue;
        // kept cannot run ahead of t, so the move overwrites a triangle that has already been
        // looked at.
        if (kept != t)
            std::memmove(&(*triangles)[kept * 9], corner, 9 * sizeof(int32_t));
        kept++;
    }
    triangles->resize(kept * 9);
}

int modelFileAllocate(const ModelFileCounts &counts, ModelFileData *data) {
    // Stops at the first list that cannot be sized; the reset below also gives back the ones sized
    // before it.
    if (!sizeList(&data->positions, counts.positions, 3) || !sizeList(&data->uvs, counts.uvs, 2) ||
        !sizeList(&data->normals, counts.normals, 3) ||
        !sizeList(&data->triangles, counts.triangles, 9)) {
        *data = ModelFileData{};
        return MODELFILE_NO_MEMORY;
    }
    return MODELFILE_OK;
}

// data is left as it was when the first opening, the counts or the normalisation fail. A failure
// after that leaves it empty.
int readModelFile(const char *path, ModelFileData *data) {
    std::FILE *file = std::fopen(path, "r");
    if (file == nullptr) {
        loggerMessage(3, __LINE__, kSource, kModule, " ");
        return MODELFILE_CANNOT_OPEN;
    }
    ModelFileCounts counts;
    modelFileCountPass(file, &counts);
    std::fclose(file);

    // Must come before the normalisation: without a position the extremes still hold their
    // starting values.
    if (counts.positions == 0 || counts.uvs == 0 || counts.normals == 0 || counts.triangles == 0)
        return MODELFILE_INCOMPLETE;

    ModelFileNormalisation norm{};
    if (!modelFileNormalisation(counts, &norm)) {
        loggerMessage(3, __LINE__, kSource, kModule, " ");
        return MODELFILE_NO_EXTENT;
    }

    if (modelFileAllocate(counts, data) != MODELFILE_OK) {
        loggerMessage(4, __LINE__, kSource, kModule, " ");
        return MODELFILE_NO_MEMORY;
    }

    file = std::fopen(path, "r");
    if (file == nullptr) {
        loggerMessage(3, __LINE__, kSource, kModule, " ");
        *data = ModelFileData{};
        return MODELFILE_CANNOT_OPEN;
    }
    ModelFileCounts stored;
    modelFileStorePass(file, norm, data, &stored);
    std::fclose(file);

    /* A file that shrank since the first pass gives fewer entries. */
    data->positions.resize(stored.positions * 3);
    data->uvs.resize(stored.uvs * 2);
    data->normals.resize(stored.normals * 3);
    data->triangles.resize(stored.triangles * 9);
    // Compared with what was stored, not with what was counted, because the lists have just been
    // cut to the stored numbers.
    dropTrianglesOutsideLists(&data->triangles, stored.positions, stored.uvs, stored.normals);
    // Tested a second time because a changed file or the dropped triangles may have emptied a list
    // that the first pass found filled.
    if (data->positions.empty() || data->uvs.empty() || data->normals.empty() ||
        data->triangles.empty()) {
        *data = ModelFileData{};
        return MODELFILE_INCOMPLETE;
    }
    return MODELFILE_OK;
}

/* ---- The exported reader. ---- */

extern "C" KS3D_API uint32_t ks3dLoad3DModel(Ks3dInstance *instance, const char *path) {
    if (path == nullptr) {
        loggerMessage(3, __LINE__, kSource, kModule, " ");
        return 0;
    }
    try {
        ModelFileData data;
        if (readModelFile(path, &data) != MODELFILE_OK)
            return 0;
        /* The instance is checked once the file has been read. */
        if (!KS3D_CHECK(instance, kSource))
            return 0;
        SubModelGeometry sub;
        MeshLists lists;
        // Moved rather than copied, so the numbers of a large file are not duplicated here; data
        // is not used again.
        lists.positions = std::move(data.positions);
        lists.uvs = std::move(data.uvs);
        lists.normals = std::move(data.normals);
        lists.triangles = std::move(data.triangles);
        sub.groups.push_back(std::move(lists));
        const ModelGeometry geometry{std::move(sub)};
        return ks3dBuildGeometryModel(instance, geometry, kSource);
    } catch (const std::bad_alloc &) {
    } catch (const std::length_error &) {
    }
    // Reached from the two empty handlers alone, since each path through the try block returns.
    loggerMessage(4, __LINE__, kSource, kModule, " ");
    return 0;
}
