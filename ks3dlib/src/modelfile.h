/* Reader of model text files: positions, texture coordinates, normals and
   triangles whose corners give all three numbers. The reading needs no GL. */
#ifndef KS3D_MODELFILE_H
#define KS3D_MODELFILE_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

/* What the first pass counted, with the extremes of the positions. */
struct ModelFileCounts {
    std::size_t positions = 0;
    std::size_t uvs = 0;
    std::size_t normals = 0;
    std::size_t triangles = 0; /* complete triangles only */
    float minX = 10000000.0f, minY = 10000000.0f, minZ = 10000000.0f;
    float maxX = -10000000.0f, maxY = -10000000.0f, maxZ = -10000000.0f;
};

/* The lists of a model file, positions already normalised. */
struct ModelFileData {
    std::vector<float> positions;   /* 3 a position */
    std::vector<float> uvs;         /* 2 a texture coordinate */
    std::vector<float> normals;     /* 3 a normal */
    std::vector<int32_t> triangles; /* 9 a triangle: position/uv/normal of each corner, 1-based */
};

/* Normalisation that centres the positions and makes the largest extent 2. */
struct ModelFileNormalisation {
    float scale;
    float cx, cy, cz;
};

enum ModelFileResult {
    MODELFILE_OK = 0,
    MODELFILE_CANNOT_OPEN = 1, /* the file could not be opened (first or second time) */
    MODELFILE_INCOMPLETE = 2,  /* no positions, no UVs, no normals or no complete triangle */
    MODELFILE_NO_EXTENT = 3,   /* every position coincides, or the extent is not finite */
    MODELFILE_NO_MEMORY = 4,   /* the lists the counts ask for cannot be allocated */
};

/* First pass over an open file: counts every kind of entry and the extremes
   of the positions. */
void modelFileCountPass(std::FILE *file, ModelFileCounts *counts);

/* Centre and scale of the positions counted; false when the largest extent
   is 0 (every position coincides) or not a finite number. */
bool modelFileNormalisation(const ModelFileCounts &counts, ModelFileNormalisation *norm);

/* Sizes data's four lists for the counted entries, zero-filled.
   MODELFILE_NO_MEMORY (lists left empty) when that cannot be had. */
int modelFileAllocate(const ModelFileCounts &counts, ModelFileData *data);

/* Second pass over the reopened file: stores at most as many entries of each
   kind as the first pass counted (data's lists are sized to the counts before)
   and returns how many of each it found in counts. */
void modelFileStorePass(std::FILE *file, const ModelFileNormalisation &norm, ModelFileData *data,
                        ModelFileCounts *stored);

/* Both passes over the named file. Logs what the caller of a failed read
   would not know (a file that cannot be opened, no extent, no memory). */
int readModelFile(const char *path, ModelFileData *data);

/* Leaves out every triangle that names a position, UV or normal beyond the
   end of its list or below 0. Numbers of 0 are kept: the mesh steps drop
   such a corner on their own. */
void dropTrianglesOutsideLists(std::vector<int32_t> *triangles, std::size_t positions,
                               std::size_t uvs, std::size_t normals);

#endif
