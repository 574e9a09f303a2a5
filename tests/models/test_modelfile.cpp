// The model file reader's passes: word and line rules, counts, the
// normalisation, and the mended faults; then the public OBJ corpus.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <string>

#include "model_test_util.h"
#include "modelfile.h"

namespace {

using models_test::TempFile;

// Writes small OBJ texts to temporary files, runs readModelFile on them and compares the result
// code and the sizes of the flat output arrays. A position takes 3 values, a UV 2, a normal 3 and
// a triangle 9 (three corners of three numbers), so the tables list entries and the checks
// multiply. One test runs the passes by hand in the order their data requires: count,
// normalisation, allocation, store. Another calls only the allocation, with counts too large to
// satisfy. The last test holds a folder of OBJ files against a table with one row a file.
const char *kUnitCube = R"(# a unit cube
v 0 0 0
v 1 0 0
v 1 1 0
v 0 1 0
v 0 0 1
v 1 0 1
v 1 1 1
v 0 1 1
vt 0 0
vt 1 0
vt 1 1
vn 0 0 1
f 1/1/1 2/2/1 3/3/1
f 1/1/1 3/3/1 4/3/1
f 5/1/1 6/2/1 7/3/1
f 5/1/1 7/3/1 8/3/1
)";

// Lowest and highest coordinate, indexed by axis: 0 is x, 1 is y, 2 is z.
struct Bounds {
    float lo[3], hi[3];
};

Bounds boundsOf(const ModelFileData &d) {
    // The start values lie far outside the normalised range of -1 to 1, so the first position
    // replaces them. Without positions lo stays above hi.
    Bounds b{{1e30f, 1e30f, 1e30f}, {-1e30f, -1e30f, -1e30f}};
    for (std::size_t i = 0; i < d.positions.size(); ++i) {
        // Positions are stored as x, y, z in a row, so i % 3 is the axis: index 7 is the y of the
        // third position.
        b.lo[i % 3] = std::min(b.lo[i % 3], d.positions[i]);
        b.hi[i % 3] = std::max(b.hi[i % 3], d.positions[i]);
    }
    return b;
}

struct RuleCase {
    const char *name;
    std::string text;
    int result;
    // Entries, not array elements. Rows that expect a failure have 0 in all four, because a
    // refused file must leave the arrays empty even if it held valid positions.
    std::size_t positions, uvs, normals, triangles;
};

// The reading rules, each on a small file.
TEST(ModelFileReader, ReadingRules) {
    const std::string uvn = "vt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n";
    // Three positions, three UVs and one normal but no face, so a row decides through its own
    // faces whether a triangle exists. Number 4 is the first position beyond the list.
    const std::string tri = "v 0 0 0\nv 1 0 0\nv 0 1 0\n" + uvn;
    // Well over the limit of 127 characters. Its row puts "v 9 9 9" behind the word on the same
    // line and still expects 3 positions, so the overlong word has to take the rest of its line
    // with it.
    const std::string longWord(300, 'q');
    // The extent rows rest on float limits. 1e39 is above the largest float, about 3.4e38, so the
    // extent is not finite. 1e-40 still fits as a subnormal, but the scale 2 / 1e-40 = 2e40 does
    // not. Both must end as MODELFILE_NO_EXTENT, or infinities and NaN would reach the positions.
    const RuleCase cases[] = {
        {"unit cube", kUnitCube, MODELFILE_OK, 8, 3, 1, 4},
        {"quad keeps its first three corners", tri + "f 1/1/1 2/2/1 3/3/1 1/1/1\n", MODELFILE_OK, 3,
         3, 1, 1},
        {"faces without UV numbers are ignored", tri + "f 1//1 2//1 3//1\n", MODELFILE_INCOMPLETE,
         0, 0, 0, 0},
        {"bare position numbers are ignored", tri + "f 1 2 3\n", MODELFILE_INCOMPLETE, 0, 0, 0, 0},
        {"no texture coordinates", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n",
         MODELFILE_INCOMPLETE, 0, 0, 0, 0},
        {"no normals", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1/1 2/1/1 3/1/1\n",
         MODELFILE_INCOMPLETE, 0, 0, 0, 0},
        {"other statements are skipped whole",
         tri + "# v 9 9 9\no v 9 9 9\ng f 1/1/1 2/2/1 3/3/1\ns 1\nusemtl v\nf 1/1/1 2/2/1 3/3/1\n",
         MODELFILE_OK, 3, 3, 1, 1},
        {"a fourth number skips the rest of its line",
         tri + "v 0 0 0 7 v 5 5 5\nf 1/1/1 2/2/1 3/3/1\n", MODELFILE_OK, 4, 3, 1, 1},
        {"keywords are case-sensitive whole words",
         tri + "V 5 5 5\nvx 5 5 5\nF 1/1/1 2/2/1 3/3/1\nf 1/1/1 2/2/1 3/3/1\n", MODELFILE_OK, 3, 3,
         1, 1},
        {"statements may span lines", tri + "f 1/1/1\n 2/2/1\n 3/3/1\n", MODELFILE_OK, 3, 3, 1, 1},
        {"a word longer than 127 characters is an other word",
         tri + longWord + " v 9 9 9\n" + longWord + "\nf 1/1/1 2/2/1 3/3/1\n", MODELFILE_OK, 3, 3,
         1, 1},
        {"all positions coincide", "v 1 1 1\nv 1 1 1\n" + uvn + "f 1/1/1 2/2/1 1/3/1\n",
         MODELFILE_NO_EXTENT, 0, 0, 0, 0},
        {"an infinite extent", "v -1e39 0 0\nv 1e39 0 0\n" + uvn + "f 1/1/1 2/2/1 1/3/1\n",
         MODELFILE_NO_EXTENT, 0, 0, 0, 0},
        {"an extent so small that its scale is infinite",
         "v 0 0 0\nv 1e-40 0 0\n" + uvn + "f 1/1/1 2/2/1 1/3/1\n", MODELFILE_NO_EXTENT, 0, 0, 0, 0},
        {"triangles naming entries beyond the lists are left out",
         tri + "f 1/1/1 2/2/1 4/3/1\nf 1/1/1 2/9/1 3/3/1\nf 1/1/1 2/2/2 3/3/1\n"
               "f -1/1/1 2/2/1 3/3/1\nf 1/1/1 2/2/1 3/3/1\n",
         MODELFILE_OK, 3, 3, 1, 1},
        {"only triangles beyond the lists", tri + "f 1/1/1 2/2/1 4/3/1\n", MODELFILE_INCOMPLETE, 0,
         0, 0, 0},
        {"numbers of 0 are kept for the mesh steps", tri + "f 1/1/1 2/0/1 3/3/1\n", MODELFILE_OK, 3,
         3, 1, 1},
        {"empty file", "", MODELFILE_INCOMPLETE, 0, 0, 0, 0},
    };
    for (const RuleCase &c : cases) {
        SCOPED_TRACE(c.name);
        TempFile file(c.text);
        // A fresh result for each row, so that a failing row cannot pass or fail on arrays left by
        // the row before.
        ModelFileData data;
        ASSERT_EQ(readModelFile(file.str().c_str(), &data), c.result);
        EXPECT_EQ(data.positions.size(), c.positions * 3);
        EXPECT_EQ(data.uvs.size(), c.uvs * 2);
        EXPECT_EQ(data.normals.size(), c.normals * 3);
        // In the row with five faces, four are left out: position 4 of 3, UV 9 of 3, normal 2 of 1
        // and a negative number. One triangle remains, so the size is 9.
        EXPECT_EQ(data.triangles.size(), c.triangles * 9);
    }
}

// The box is centred on the origin and scaled by 2 / largest extent. One scale serves the three
// axes, which keeps the proportions.
TEST(ModelFileReader, NormalisesToALargestExtentOfTwo) {
    struct Case {
        const char *name;
        std::string positions;
        Bounds want;
    };
    // For the box of 4 x 2 x 1 the scale is 2 / 4 = 0.5, giving half extents of 1, 0.5 and 0.25.
    // The last row has its largest extent along z and its centre at (3.5, 3.5, 0): the scale is 2
    // / 10 = 0.2, so x and y run from -0.1 to 0.1.
    const Case cases[] = {
        {"unit cube", "v 0 0 0\nv 1 1 1\nv 1 0 0\n", {{-1, -1, -1}, {1, 1, 1}}},
        {"box 4 x 2 x 1", "v 0 0 0\nv 4 2 1\nv 4 0 0\n", {{-1, -0.5f, -0.25f}, {1, 0.5f, 0.25f}}},
        {"deepest along z", "v 3 3 -5\nv 4 4 5\nv 4 3 0\n", {{-0.1f, -0.1f, -1}, {0.1f, 0.1f, 1}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The smallest ending that makes a file complete: one UV, one normal and a face that uses
        // them. Without it the result would be MODELFILE_INCOMPLETE.
        TempFile file(c.positions + "vt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 3/1/1\n");
        ModelFileData data;
        ASSERT_EQ(readModelFile(file.str().c_str(), &data), MODELFILE_OK);
        const Bounds b = boundsOf(data);
        for (int a = 0; a < 3; ++a) {
            EXPECT_NEAR(b.lo[a], c.want.lo[a], 1e-6) << a;
            EXPECT_NEAR(b.hi[a], c.want.hi[a], 1e-6) << a;
        }
    }
}

TEST(ModelFileReader, UnconvertibleValuesCountAsZeroAndUvsAreKeptAsRead) {
    // The failed conversion at "x" also costs the value after it: the 3 is not used as z, and both
    // y and z count as 0.
    TempFile file("v 4 x 3\nv 0 2 0\nv 0 0 2\nvt 0.25 nope\nvn 0.5 0.5 0.5\n"
                  "f 1/1/1 2/1/1 3/1/1\n");
    ModelFileData data;
    ASSERT_EQ(readModelFile(file.str().c_str(), &data), MODELFILE_OK);
    // x extents 0..4 give scale 0.5; position 1 is (4, 0, 0) around centre (2, 1, 1).
    EXPECT_FLOAT_EQ(data.positions[0], 1.0f);
    EXPECT_FLOAT_EQ(data.positions[1], -0.5f);
    // (0 - 1) * 0.5 = -0.5. Had the 3 been read as z, the z centre would be 1.5 and this value
    // 0.75.
    EXPECT_FLOAT_EQ(data.positions[2], -0.5f);
    EXPECT_FLOAT_EQ(data.uvs[0], 0.25f);
    EXPECT_FLOAT_EQ(data.uvs[1], 0.0f);
    // Normals are not brought to unit length either; (0.5, 0.5, 0.5) would otherwise give about
    // 0.577 here.
    EXPECT_FLOAT_EQ(data.normals[0], 0.5f);
}

TEST(ModelFileReader, MissingFileFails) {
    ModelFileData data;
    // A file that cannot be opened has its own result code, apart from the one for an empty file,
    // which is MODELFILE_INCOMPLETE.
    EXPECT_EQ(readModelFile("/nonexistent/folder/model.obj", &data), MODELFILE_CANNOT_OPEN);
    EXPECT_TRUE(data.positions.empty());
}

// The second pass stores no more than the first counted: a file that grew
// in between has its extra entries left out.
TEST(ModelFileReader, FileThatGrewBetweenThePassesStoresOnlyTheCountedEntries) {
    // Not const, because fmemopen takes a writable buffer even for reading. The strings must
    // outlive the streams opened on them.
    std::string first = kUnitCube;
    // The cube, one extra entry of each kind, then the cube again: 17 positions and 9 triangles,
    // against the 8 and 4 of the first text.
    std::string grown = first + "v 9 9 9\nvt 5 5\nvn 1 0 0\nf 1/1/1 2/2/1 3/3/1\n" + first;
    std::FILE *a = fmemopen(first.data(), first.size(), "r");
    ASSERT_NE(a, nullptr);
    ModelFileCounts counts;
    modelFileCountPass(a, &counts);
    std::fclose(a);
    EXPECT_EQ(counts.positions, 8u);
    EXPECT_EQ(counts.triangles, 4u);

    ModelFileNormalisation norm{};
    // The normalisation sees nothing but the counts, so the count pass must also have gathered the
    // extents. For the cube the centre is 0.5 on each axis and the scale is 2.
    ASSERT_TRUE(modelFileNormalisation(counts, &norm));
    ModelFileData data;
    // Must come before the store pass: that pass is not given the first counts, so the sizes set
    // here are what limits it.
    ASSERT_EQ(modelFileAllocate(counts, &data), MODELFILE_OK);
    std::FILE *b = fmemopen(grown.data(), grown.size(), "r");
    ASSERT_NE(b, nullptr);
    ModelFileCounts stored;
    modelFileStorePass(b, norm, &data, &stored);
    std::fclose(b);
    // The stored counts report what was kept, not what the longer text contained.
    EXPECT_EQ(stored.positions, 8u);
    EXPECT_EQ(stored.uvs, 3u);
    EXPECT_EQ(stored.normals, 1u);
    EXPECT_EQ(stored.triangles, 4u);
    EXPECT_EQ(data.positions.size(), 24u);
    // Index 21 is 7 * 3, the x of (0, 1, 1): (0 - 0.5) * 2 = -1. An overwrite by the 9 would show
    // as (9 - 0.5) * 2 = 17.
    EXPECT_FLOAT_EQ(data.positions[21], -1.0f); // the 8th position, not the 9 9 9
}

TEST(ModelFileReader, HugeCountsFailCleanly) {
    ModelFileCounts counts;
    // Three values a position make this product exceed size_t. The other counts are 1, so the
    // failure can only come from the positions.
    counts.positions = std::numeric_limits<std::size_t>::max() / 2;
    counts.uvs = counts.normals = counts.triangles = 1;
    ModelFileData data;
    EXPECT_EQ(modelFileAllocate(counts, &data), MODELFILE_NO_MEMORY);
    EXPECT_TRUE(data.positions.empty());
    counts.positions = 1;
    // The smallest count whose product with 9 overflows. With a 64-bit size_t it wraps round to 2,
    // so an unchecked multiplication would allocate two elements and report success.
    counts.triangles = std::numeric_limits<std::size_t>::max() / 9 + 1;
    EXPECT_EQ(modelFileAllocate(counts, &data), MODELFILE_NO_MEMORY);
}

// The public corpus: what this reader makes of each file. Most files give no
// texture coordinates, no normals or no corner with all three numbers.
struct CorpusCase {
    const char *file;
    int result;
    std::size_t positions, uvs, normals, triangles;
    // Compared only in rows that expect MODELFILE_OK; the others carry a filler.
    Bounds bounds; // of the normalised positions
};

TEST(ModelFileReader, PublicObjCorpus) {
    const std::filesystem::path dir = std::filesystem::path(VLM_SHARED_DATA) / "obj";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "the OBJ corpus is not here: " << dir;
    // Filler for the failing rows, whose positions are empty and so have no bounds to compare.
    const Bounds none{{0, 0, 0}, {0, 0, 0}};
    const Bounds cube{{-1, -1, -1}, {1, 1, 1}};
    // The largest extent is along x and fills -1 to 1; y and z keep their proportion to it.
    const Bounds mapBump{{-1, -0.14747f, -0.73706f}, {1, 0.14747f, 0.73706f}};
    // A face gives at most one triangle, since corners after the third are ignored, so 12
    // triangles for a cube mean 12 usable faces in the file. The row with flat bounds shows that
    // an axis without extent is accepted as long as another axis has one.
    const CorpusCase cases[] = {
        {"issue-138.obj", MODELFILE_OK, 8, 4, 6, 12, cube},
        {"issue-162-smoothing-group.obj", MODELFILE_OK, 8, 4, 6, 12, cube},
        // Numbers of 0: the triangles are kept and the mesh steps drop the corners.
        {"issue-140-zero-face-idx.obj", MODELFILE_OK, 4, 4, 1, 2, {{-1, -1, 0}, {1, 1, 0}}},
        {"map-bump.obj", MODELFILE_OK, 218, 109, 82, 400, mapBump},
        {"tr-and-d-issue-43.obj", MODELFILE_OK, 218, 109, 82, 400, mapBump},
        {"usemtl-issue-68.obj", MODELFILE_OK, 218, 109, 82, 400, mapBump},
        {"catmark_torus_creases0.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"colorspace-issue-184.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"cornell_box.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"cornell_box_multimaterial.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"cube-vertex-w-component.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"cube-vertexcol.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"cube.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"invalid-face-definition.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"invalid-relative-texture-index.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"invalid-relative-vertex-index.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-161-inconsistent-f.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-235-usemtl-then-o.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-244-mtl-searchpaths.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-246-usemtl-whitespace.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-248-texres-texopt.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-295-trianguation-failure.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-319-002.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-319-003.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-330.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-356-leading-spaces-newmtl.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-92.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-95-2.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"issue-95.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"leading-decimal-dot-issue-201.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"leading-zero-in-exponent-notation-issue-210.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"line-prim.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"missing_material_file.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"mtllib-multiple-files-issue-112.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"no_material.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"norm-texopt.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"pbr-mat-ext.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"points-prim.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"refl.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"skin-weight.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"smoothing-group-two-squares.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"smoothing-normal.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"test-nan.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"texture-filename-with-whitespace.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"texture-options-issue-85.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
        {"usemtl-issue-104.obj", MODELFILE_INCOMPLETE, 0, 0, 0, 0, none},
    };
    int checked = 0;
    for (const CorpusCase &c : cases) {
        SCOPED_TRACE(c.file);
        const std::filesystem::path path = dir / c.file;
        // The folder exists at this point, so a missing file is a failure and no longer a reason
        // to skip.
        ASSERT_TRUE(std::filesystem::exists(path)) << "corpus file missing";
        ModelFileData data;
        ASSERT_EQ(readModelFile(path.string().c_str(), &data), c.result);
        EXPECT_EQ(data.positions.size(), c.positions * 3);
        EXPECT_EQ(data.uvs.size(), c.uvs * 2);
        EXPECT_EQ(data.normals.size(), c.normals * 3);
        EXPECT_EQ(data.triangles.size(), c.triangles * 9);
        // Without positions boundsOf would return its start values of 1e30 and -1e30, which match
        // no row.
        if (c.result == MODELFILE_OK) {
            const Bounds b = boundsOf(data);
            for (int a = 0; a < 3; ++a) {
                // Wider than in the normalisation test because the table gives its bounds to only
                // five decimals.
                EXPECT_NEAR(b.lo[a], c.bounds.lo[a], 1e-4) << a;
                EXPECT_NEAR(b.hi[a], c.bounds.hi[a], 1e-4) << a;
            }
        }
        ++checked;
    }
    // Every file of the corpus has its row.
    int files = 0;
    // Looks at the folder itself, not its subfolders, and counts only names ending in .obj, so
    // material files or images beside them do not matter. An added OBJ file without a row makes
    // the two numbers differ.
    for (const auto &entry : std::filesystem::directory_iterator(dir))
        files += entry.path().extension() == ".obj" ? 1 : 0;
    EXPECT_EQ(files, checked);
}

} // namespace
