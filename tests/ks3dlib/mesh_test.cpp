// Corner expansion and vertex indexing.
#include <cmath>
#include <vector>

#include "ks3d_test_util.h"
#include "mesh.h"

namespace {

// Both stages are kept, so a test can tell a corner dropped in the expansion from one merged in
// the indexing.
struct Built {
    Ks3dCornerLists corners;
    Ks3dIndexedMesh mesh;
};

// Takes flat lists: three floats a position or normal, two a texture coordinate, and nine integers
// a triangle, which are position, uv and normal numbers for each of three corners. The numbers
// count from 1. The input only points into the vectors, which outlive both calls.
Built build(const std::vector<float> &p, const std::vector<float> &t, const std::vector<float> &n,
            const std::vector<int32_t> &f) {
    Built b;
    const Ks3dMeshInput in{p.data(), p.size() / 3, t.data(), t.size() / 2,
                           n.data(), n.size() / 3, f.data(), f.size() / 9};
    EXPECT_EQ(ks3dExpandCorners(in, b.corners), 0);
    EXPECT_EQ(ks3dIndexVertices(b.corners, b.mesh), 0);
    return b;
}

const std::vector<float> kQuadPositions = {-1, -1, 0, 1, -1, 0, 1, 1, 0, -1, 1, 0};
const std::vector<float> kQuadUvs = {0, 0, 1, 0, 1, 1, 0, 1};
const std::vector<float> kNormal = {0, 0, 1};

// Vertices are numbered by first appearance: corners 4 and 6 repeat corners 3 and 1, so they reuse
// indices 2 and 0.
TEST(Mesh, SharedCornersOfAQuadAreMerged) {
    const Built b = build(kQuadPositions, kQuadUvs, kNormal,
                          {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1});
    EXPECT_EQ(b.mesh.vertexCount(), 4u);
    EXPECT_EQ(b.mesh.indices, (std::vector<uint32_t>{0, 1, 2, 2, 3, 0}));
    EXPECT_EQ(b.mesh.positions, kQuadPositions);
}

// The fourth corner is position 1 with uv 4, which makes it a new vertex 3. The count is 4
// although position 4 is never used.
TEST(Mesh, SamePositionWithDifferentUvStaysTwoVertices) {
    const Built b = build(kQuadPositions, kQuadUvs, kNormal,
                          {1, 1, 1, 2, 2, 1, 3, 3, 1, 1, 4, 1, 2, 2, 1, 3, 3, 1});
    EXPECT_EQ(b.mesh.vertexCount(), 4u);
    EXPECT_EQ(b.mesh.indices, (std::vector<uint32_t>{0, 1, 2, 3, 1, 2}));
}

TEST(Mesh, SignedZeroIsNotMerged) {
    const std::vector<float> p = {0.0f, 0, 0, -0.0f, 0, 0, 1, 0, 0};
    const Built b = build(p, {0, 0}, kNormal, {1, 1, 1, 2, 1, 1, 3, 1, 1});
    EXPECT_EQ(b.mesh.vertexCount(), 3u);
    // Checked by sign bit, since -0.0 == 0.0 would hide a lost sign.
    EXPECT_TRUE(std::signbit(b.mesh.positions[3]));
}

// The remaining corners 1, 3, 3, 4, 1 close up to indices 0, 1, 1, 2, 0, so the index count need
// not be a multiple of three.
TEST(Mesh, CornerWithUvZeroIsLeftOutOnItsOwn) {
    const Built b = build(kQuadPositions, kQuadUvs, kNormal,
                          {1, 1, 1, 2, 0, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1});
    EXPECT_EQ(b.corners.positions.size(), 5u * 3);
    EXPECT_EQ(b.mesh.indices.size(), 5u);
    EXPECT_EQ(b.mesh.indices, (std::vector<uint32_t>{0, 1, 1, 2, 0}));
}

// Numbers outside their lists (or negative) never read outside a list.
struct OutsideCase {
    int32_t p, t, n;
};

class CornerOutsideItsList : public ::testing::TestWithParam<OutsideCase> {};

TEST_P(CornerOutsideItsList, IsLeftOut) {
    const OutsideCase c = GetParam();
    const Built b = build(kQuadPositions, kQuadUvs, kNormal,
                          {1, 1, 1, c.p, c.t, c.n, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1});
    EXPECT_EQ(b.corners.positions.size(), 5u * 3);
    EXPECT_EQ(b.mesh.indices.size(), 5u);
}

// The lists hold 4 positions, 4 uvs and 1 normal, so 5, 5 and 2 are the first numbers past each
// end. INT32_MIN matters because subtracting 1 from it as a 32-bit integer overflows.
INSTANTIATE_TEST_SUITE_P(Table, CornerOutsideItsList,
                         ::testing::Values(OutsideCase{5, 2, 1}, OutsideCase{2, 5, 1},
                                           OutsideCase{2, 2, 2}, OutsideCase{-1, 2, 1},
                                           OutsideCase{2, -7, 1}, OutsideCase{2, 2, -1},
                                           OutsideCase{INT32_MAX, 2, 1},
                                           OutsideCase{INT32_MIN, INT32_MIN, INT32_MIN}));

// No triangles is valid input: build still expects both stages to return 0.
TEST(Mesh, EmptyTriangleListGivesEmptyMesh) {
    const Built b = build(kQuadPositions, kQuadUvs, kNormal, {});
    EXPECT_EQ(b.mesh.vertexCount(), 0u);
    EXPECT_TRUE(b.mesh.indices.empty());
}

TEST(BoundingBox, StartsAtTheFirstPositionAndWidens) {
    float b[6];
    const float p[] = {1, 2, 3, -1, 5, 0, 4, -2, 1};
    ks3dStartBoundingBox(b, p, 3);
    ks3dExtendBoundingBox(b, p, 3);
    // The order is min x, max x, min y, max y, min z, max z.
    const float want[6] = {-1, 4, -2, 5, 0, 3};
    for (int k = 0; k < 6; ++k) {
        EXPECT_FLOAT_EQ(b[k], want[k]) << k;
    }
    // An empty list may come with a null pointer, and must overwrite the box left from above with
    // zeros.
    ks3dStartBoundingBox(b, nullptr, 0);
    for (float v : b) {
        EXPECT_EQ(v, 0.0f);
    }
}

} // namespace
