// The primitive builders through a real instance: counts, positions and UVs
// of each shape as uploaded, and the refused inputs.
#include <gtest/gtest.h>

#include <cmath>

#include "gl_test_util.h"
#include "primitives.h"

namespace {

using namespace models_test;

// The test's own value of the frame ratio, so ks3dFrameAspect() is checked against a fixed number
// and not against itself. The shapes span -1 to 1 in x, which makes the half height 1 / (16 / 9) =
// 0.5625 and the full height 1.125.
constexpr float kAspect = 1920.0f / 1080.0f;
constexpr float kC = 1.0f / kAspect; // 0.5625

class Primitives : public ::testing::Test {
  protected:
    // The instance is new for each test, which is why model ids can be predicted. A fatal failure
    // here keeps gtest from running the test body, so the tests use inst() without a null check.
    void SetUp() override {
        instance_ = makeInstance();
        ASSERT_NE(instance_, nullptr) << "no GL instance";
    }
    // A borrowed pointer: instance_ keeps the ownership, and the pointer is good only while the
    // fixture lives.
    Ks3dInstance *inst() { return instance_.get(); }
    Instance instance_;
};

struct ShapeCase {
    const char *name;
    // A plain function pointer, so the lambdas in the table can't capture; each one writes its
    // builder's arguments out.
    uint32_t (*build)(Ks3dInstance *);
    int subModels;
    int groups;           // of sub-model 1
    std::size_t vertices; // of group 1 of sub-model 1, after indexing
    std::size_t indices;  // of group 1 of sub-model 1
    // The box of the whole model with its sub-models in place, not of group 1 alone.
    Box bounds;
};

TEST_F(Primitives, CountsAndBoundsOfEveryShape) {
    EXPECT_FLOAT_EQ(ks3dFrameAspect(), 1.7777778f);
    // The counts follow from the grids. A sphere of N has (N + 1) * (N + 1) vertices and 2 * N * N
    // triangles: for 100 that is 101 * 101 = 10201 vertices and 20000 * 3 = 60000 indices. For 1
    // both rings are poles, so its four vertices lie on the y axis and the box has no width or
    // depth. Tiles give columns * rows sub-models, 4 * 3 = 12, each with a front and a back group.
    const ShapeCase cases[] = {
        {"rectangle",
         [](Ks3dInstance *i) { return ks3dAdd3DModelVideoRectangle(i); },
         1,
         1,
         8,
         12,
         {-1, 1, -kC, kC, 0, 0}},
        {"tiles 4 x 3",
         [](Ks3dInstance *i) { return ks3dAdd3DModelVideoRectangleTiles(i, 4, 3, 1); },
         12,
         2,
         4,
         6,
         {-1, 1, -kC, kC, 0, 0}},
        {"tiles 1 x 1",
         [](Ks3dInstance *i) { return ks3dAdd3DModelVideoRectangleTiles(i, 1, 1, 2); },
         1,
         2,
         4,
         6,
         {-1, 1, -kC, kC, 0, 0}},
        {"tiles 0 x 3",
         [](Ks3dInstance *i) { return ks3dAdd3DModelVideoRectangleTiles(i, 0, 3, 1); },
         0,
         0,
         0,
         0,
         {0, 0, 0, 0, 0, 0}},
        {"block",
         [](Ks3dInstance *i) { return ks3dAdd3DModelVideoBlock(i); },
         6,
         1,
         4,
         6,
         {-1, 1, -kC, kC, -1, 1}},
        {"sphere 100",
         [](Ks3dInstance *i) { return ks3dAdd3DModelSphere(i, 0.5f, 100); },
         1,
         1,
         10201,
         60000,
         {-0.5f, 0.5f, -0.5f, 0.5f, -0.5f, 0.5f}},
        {"sphere 1",
         [](Ks3dInstance *i) { return ks3dAdd3DModelSphere(i, 2.0f, 1); },
         1,
         1,
         4,
         6,
         {0, 0, -2, 2, 0, 0}},
    };
    // Ids are handed out in sequence and no model is removed, so the order of the table fixes
    // them: 2 for the rectangle up to 8 for the last sphere. A grid of 0 x 3 tiles is no failure:
    // it takes id 5 and the block after it gets 6.
    uint32_t expectedId = 2; // id 1 is the background's
    for (const ShapeCase &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t id = c.build(inst());
        // gtest evaluates the argument once, so the increment inside the macro counts one per
        // shape. The check is fatal because the lookups below need a real model.
        ASSERT_EQ(id, expectedId++);
        ASSERT_EQ(subModelCount(inst(), id), c.subModels);
        const Box b = modelBox(inst(), id);
        EXPECT_NEAR(b.minX, c.bounds.minX, 1e-5);
        EXPECT_NEAR(b.maxX, c.bounds.maxX, 1e-5);
        EXPECT_NEAR(b.minY, c.bounds.minY, 1e-5);
        EXPECT_NEAR(b.maxY, c.bounds.maxY, 1e-5);
        EXPECT_NEAR(b.minZ, c.bounds.minZ, 1e-5);
        EXPECT_NEAR(b.maxZ, c.bounds.maxZ, 1e-5);
        // The empty grid has no sub-model 1 to look up, so the checks of groups and buffers below
        // can't run for it. Its counts and its all-zero box are already checked.
        if (c.subModels == 0)
            continue;
        // Sub-models are looked up by a number that starts at 1, while readGroup and the arrays in
        // the sub-model take a group index that starts at 0.
        const Ks3dSubModel *sub = ks3dFindSubModel(findModel(inst(), id), 1);
        ASSERT_EQ(sub->groupCount, static_cast<uint32_t>(c.groups));
        const UploadedGroup g = readGroup(sub, 0);
        EXPECT_EQ(g.vertexCount(), c.vertices);
        EXPECT_EQ(g.indices.size(), c.indices);
        // The count kept in the sub-model must agree with the index buffer read back just before.
        EXPECT_EQ(sub->indexCounts[0], c.indices);
        for (int k = 0; k < c.groups; ++k)
            EXPECT_EQ(sub->textureIds[k], 0);
    }
}

TEST_F(Primitives, TilesArePlacedRowByRowFromTheTop) {
    const uint32_t id = ks3dAdd3DModelVideoRectangleTiles(inst(), 4, 3, 1);
    ASSERT_NE(id, 0u);
    // A third of the full height: 1.125 / 3 = 0.375. The centres of the three rows are therefore
    // at 0.375, 0 and -0.375; the four columns are 0.5 wide with centres at -0.75, -0.25, 0.25 and
    // 0.75.
    const float th = (2.0f / 3.0f) / kAspect;
    // Tile number and expected centre. Numbers run along a row first: tile 6 of a 4 x 3 grid has
    // (6 - 1) / 4 = 1 and (6 - 1) % 4 = 1, so it is in the second row and second column, at x =
    // -0.25 and y = 0.
    struct Place {
        int number;
        float x, y;
    };
    for (const Place &p : {Place{1, -0.75f, th}, Place{4, 0.75f, th}, Place{6, -0.25f, 0.0f},
                           Place{12, 0.75f, -th}}) {
        // Filled with a value that no tile has, so a coordinate the getter doesn't write shows up
        // as a failure.
        float pos[3] = {9, 9, 9};
        ASSERT_EQ(ks3dGet3DSubModelPos(inst(), id, p.number, pos), 0);
        EXPECT_NEAR(pos[0], p.x, 1e-6) << p.number;
        EXPECT_NEAR(pos[1], p.y, 1e-6) << p.number;
        EXPECT_EQ(pos[2], 0.0f);
    }
    // A grid of one tile must have its centre at the origin.
    const Ks3dSubModel *single =
        ks3dFindSubModel(findModel(inst(), ks3dAdd3DModelVideoRectangleTiles(inst(), 1, 1, 1)), 1);
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->position[0], 0.0f);
    EXPECT_EQ(single->position[1], 0.0f);
}

// The UV of the upper left corner of tile (row 0, column 1) of a 2 x 2 grid,
// front and back, for each flip type.
TEST_F(Primitives, TileBacksMirrorByFlipType) {
    // Flip 7 is none of the three types and is expected to give the same result as type 1.
    struct Case {
        int flip;
        // The tile covers u from 0.5 to 1 and v from 0.5 to 1. For its upper left corner a top to
        // bottom mirror turns v = 1 into 0.5, and a left to right mirror turns u = 0.5 into 1.
        float backU, backV;
    };
    // Front of that corner: u0 = 0.5, vt = 1. The back is mirrored top to
    // bottom (1), left to right (2) or the same (3).
    for (const Case &c :
         {Case{1, 0.5f, 0.5f}, Case{2, 1.0f, 1.0f}, Case{3, 0.5f, 1.0f}, Case{7, 0.5f, 0.5f}}) {
        SCOPED_TRACE(c.flip);
        const uint32_t id = ks3dAdd3DModelVideoRectangleTiles(inst(), 2, 2, c.flip);
        // Row 0, column 1 is the second tile, since tiles are numbered along the row.
        const Ks3dSubModel *sub = ks3dFindSubModel(findModel(inst(), id), 2);
        ASSERT_NE(sub, nullptr);
        for (uint32_t group = 0; group < 2; ++group) {
            const UploadedGroup g = readGroup(sub, group);
            ASSERT_EQ(g.vertexCount(), 4u);
            bool found = false;
            for (std::size_t v = 0; v < 4; ++v) {
                // Picks the corner by the signs of its position, so the test doesn't depend on the
                // vertex order that indexing leaves. This works because a tile's vertices are
                // stored around its own centre; its place in the grid is kept in the sub-model's
                // position.
                if (g.positions[3 * v] < 0 && g.positions[3 * v + 1] > 0) {
                    found = true;
                    EXPECT_FLOAT_EQ(g.uvs[2 * v], group == 0 ? 0.5f : c.backU);
                    EXPECT_FLOAT_EQ(g.uvs[2 * v + 1], group == 0 ? 1.0f : c.backV);
                    // Front and back share the corner's position and differ in the sign of the
                    // normal's z.
                    EXPECT_FLOAT_EQ(g.normals[3 * v + 2], group == 0 ? 1.0f : -1.0f);
                }
            }
            // Without this, a group with no matching vertex would pass with nothing checked.
            EXPECT_TRUE(found);
        }
    }
}

TEST_F(Primitives, SpherePolesSeamAndOrientation) {
    // Checks the lists from the geometry builder directly, before any upload or indexing. For N =
    // 8 there are 9 rings of 9 columns, 81 positions, and 2 * 8 * 8 = 128 triangles.
    const ModelGeometry geometry = sphereGeometry(1.0f, 8);
    const MeshLists &m = geometry[0].groups[0];
    ASSERT_EQ(m.positionCount(), 81u);
    ASSERT_EQ(m.triangleCount(), 128u);
    // Ring 0 is the north pole with v = 1, ring N the south pole with v = 0.
    EXPECT_FLOAT_EQ(m.positions[1], 1.0f);
    EXPECT_FLOAT_EQ(m.uvs[1], 1.0f);
    // Entry 80 is the last one, ring 8 and column 8: 8 * 9 + 8.
    EXPECT_NEAR(m.positions[3 * 80 + 1], -1.0f, 1e-6);
    EXPECT_NEAR(m.uvs[2 * 80 + 1], 0.0f, 1e-6);
    // Column N repeats column 0 with u = 0.
    const std::size_t equator = 4 * 9;
    // Ring 4 starts at entry 36, so columns 0 and 8 are entries 36 and 44. The x is compared
    // exactly, because a rounding difference between the two ends would open a gap at the seam.
    // The column exists twice because one place needs both u = 1 and u = 0.
    EXPECT_EQ(m.positions[3 * (equator + 8)], m.positions[3 * equator]);
    EXPECT_FLOAT_EQ(m.uvs[2 * equator], 1.0f);
    EXPECT_FLOAT_EQ(m.uvs[2 * (equator + 8)], 0.0f);
    // The triangles face outward: the signed volume is positive.
    std::vector<Vec3> corners;
    // The list has three numbers for each corner, with the position first, and they count from 1.
    // Stepping by 3 visits one corner at a time and skips its UV and normal indices.
    for (std::size_t i = 0; i < m.triangles.size(); i += 3) {
        const std::size_t p = static_cast<std::size_t>(m.triangles[i] - 1);
        corners.push_back({m.positions[3 * p], m.positions[3 * p + 1], m.positions[3 * p + 2]});
    }
    // A unit sphere has a volume of about 4.19, and this coarse one somewhat less. The bound of 2
    // is loose, since triangles facing inward would give a negative value.
    EXPECT_GT(signedVolume(corners, {0, 0, 0}), 2.0);
    // The volume of a closed surface doesn't depend on the reference point. A hole or a single
    // triangle turned round would make the two values differ.
    EXPECT_NEAR(signedVolume(corners, {0, 0, 0}), signedVolume(corners, {3, 1, -2}), 1e-5);
}

TEST_F(Primitives, SimpleModelUsesWholeEntriesAndCanBeModified) {
    const float positions[] = {0, 0, 0, 2, 0, 0, 0, 1, 0, 5, 5}; // 44 bytes: 3 positions
    const float uvs[] = {0, 0, 1, 0, 0, 1};
    const float normals[] = {0, 0, 1};
    const int32_t triangles[] = {1, 1, 1, 2, 2, 1, 3, 3, 1};
    // Sizes are in bytes and two of them carry a remainder: 40 bytes hold three positions of 12
    // bytes and 4 more, 41 bytes hold one triangle of 36 bytes and 5 more. The remainders must be
    // dropped. If the 5 after the third position were used, the box below would reach past x = 2.
    const uint32_t id = ks3dAddSimple3DModel(inst(), positions, 40, uvs, sizeof uvs, normals,
                                             sizeof normals, triangles, sizeof triangles + 5);
    ASSERT_NE(id, 0u);
    Box b = modelBox(inst(), id);
    EXPECT_EQ(b.maxX, 2.0f);
    EXPECT_EQ(b.maxY, 1.0f);
    // This pointer is used again after the model is modified, so the test also relies on the
    // sub-model staying where it is while its buffers are replaced.
    Ks3dSubModel *sub = ks3dFindSubModel(findModel(inst(), id), 1);
    EXPECT_EQ(sub->indexCounts[0], 3u);
    const int texture = ks3dAddTexture(inst(), 16, 16, 2, 0);
    ASSERT_GT(texture, 0);
    // Set before the modification so that the last check can tell whether the new geometry keeps
    // it.
    ASSERT_EQ(ks3dSet3DModelTexture(inst(), id, 1, texture, 1), 0);

    const float quad[] = {-3, -1, 0, 3, -1, 0, 3, 4, 0, -3, 4, 0};
    // Two triangles, 1-2-3 and 3-4-1. Corners 1 and 3 appear twice with the same position, UV and
    // normal, so indexing merges them: six indices but four vertices.
    const int32_t two[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 1, 1, 1, 1, 1};
    ASSERT_EQ(ks3dModifySimple3DModel(inst(), id, quad, sizeof quad, uvs, sizeof uvs, normals,
                                      sizeof normals, two, sizeof two),
              0);
    b = modelBox(inst(), id);
    EXPECT_EQ(b.minX, -3.0f);
    EXPECT_EQ(b.maxY, 4.0f);
    const UploadedGroup g = readGroup(sub, 0);
    EXPECT_EQ(g.indices.size(), 6u);
    EXPECT_EQ(g.vertexCount(), 4u);
    EXPECT_EQ(sub->textureIds[0], texture) << "the texture is kept";
}

// A first sub-model of two groups (a tile): both lose their buffers, group 1
// is rebuilt from the new lists and group 2 is left empty.
TEST_F(Primitives, ModifyingATileRebuildsGroupOneAndEmptiesGroupTwo) {
    const uint32_t id = ks3dAdd3DModelVideoRectangleTiles(inst(), 2, 1, 1);
    ASSERT_NE(id, 0u);
    const float positions[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
    const float uvs[] = {0, 0};
    const float normals[] = {0, 0, 1};
    // All corners share one UV and one normal, yet they stay three vertices because their
    // positions differ.
    const int32_t triangles[] = {1, 1, 1, 2, 1, 1, 3, 1, 1};
    ASSERT_EQ(ks3dModifySimple3DModel(inst(), id, positions, sizeof positions, uvs, sizeof uvs,
                                      normals, sizeof normals, triangles, sizeof triangles),
              0);
    const Ks3dSubModel *sub = ks3dFindSubModel(findModel(inst(), id), 1);
    EXPECT_EQ(sub->indexCounts[0], 3u);
    EXPECT_EQ(readGroup(sub, 0).vertexCount(), 3u);
    EXPECT_EQ(sub->indexCounts[1], 0u);
    // Buffer name 0 means the group has no buffer at all, not one of length 0.
    EXPECT_EQ(sub->positionBuffers[1], 0u);
    EXPECT_EQ(ks3dFindSubModel(findModel(inst(), id), 2)->indexCounts[1], 6u) << "tile 2 untouched";
    // The emptied group still draws (nothing) with its texture.
    ASSERT_EQ(ks3dSetBackground(inst(), 1, 0x108080FF, 0), 0);
    const int texture = ks3dAddTexture(inst(), 8, 8, 2, 0);
    OpImage *image = opAllocImage(8, 8, OPIMAGE_YUVA, 0);
    ASSERT_NE(image, nullptr);
    gxSetImage(image, 0x808080FF, 0);
    // Gives a texture to all four groups, the emptied one included. That puts the render pass in
    // front of a group that has a texture but no buffers, which it must get through without an
    // error.
    for (int n = 1; n <= 2; ++n)
        for (int group = 1; group <= 2; ++group)
            ASSERT_EQ(ks3dSet3DModelTexture(inst(), id, n, texture, group), 0);
    ASSERT_EQ(ks3dUpdateTexture(inst(), texture, image), 0);
    EXPECT_EQ(ks3dRenderFrame(inst()), 0);
    OpImage *frame = ks3dGetRenderFrame(inst());
    EXPECT_NE(frame, nullptr);
    opFreeImage(frame);
    opFreeImage(image);
}

TEST_F(Primitives, RefusedInputs) {
    const float positions[] = {0, 0, 0};
    const float uvs[] = {0, 0};
    // All three corners are the same point. Such a triangle has no area but is accepted further
    // down, so only sizes and pointers make the calls before it fail.
    const int32_t triangles[] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    LogWatch log;
    EXPECT_EQ(ks3dAdd3DModelSphere(inst(), 1.0f, 0), 0u);
    EXPECT_EQ(ks3dAdd3DModelSphere(inst(), 1.0f, -5), 0u);
    EXPECT_EQ(ks3dAddSimple3DModel(inst(), positions, 0, uvs, 8, positions, 12, triangles, 36), 0u);
    EXPECT_EQ(ks3dAddSimple3DModel(inst(), nullptr, 12, uvs, 8, positions, 12, triangles, 36), 0u);
    // 11 bytes are one short of a position, so there is no whole entry and the call is refused
    // like the one with size 0.
    EXPECT_EQ(ks3dAddSimple3DModel(inst(), positions, 11, uvs, 8, positions, 12, triangles, 36),
              0u);
    // One record for each of the five refused calls. It is read here, before the calls below can
    // add more.
    EXPECT_EQ(log.count("src\\model", 4), 5);

    const uint32_t id =
        ks3dAddSimple3DModel(inst(), positions, 12, uvs, 8, positions, 12, triangles, 36);
    ASSERT_NE(id, 0u);
    // The refusal has to come before the old buffers are dropped, which the index count on the
    // next line confirms.
    EXPECT_EQ(
        ks3dModifySimple3DModel(inst(), id, positions, 0, uvs, 8, positions, 12, triangles, 36),
        -1);
    EXPECT_EQ(ks3dFindSubModel(findModel(inst(), id), 1)->indexCounts[0], 3u) << "left unchanged";
    EXPECT_EQ(
        ks3dModifySimple3DModel(inst(), 999, positions, 12, uvs, 8, positions, 12, triangles, 36),
        -1);
    // A model without sub-models has nothing to modify.
    const uint32_t empty = ks3dAdd3DModelVideoRectangleTiles(inst(), 0, 0, 1);
    EXPECT_EQ(
        ks3dModifySimple3DModel(inst(), empty, positions, 12, uvs, 8, positions, 12, triangles, 36),
        -1);

    // Invalid instances: every builder logs and gives 0.
    LogWatch invalid;
    // Points to a live object of another type. The memory can be read but isn't an instance, so
    // this tests more than the null check.
    Ks3dInstance *bogus = reinterpret_cast<Ks3dInstance *>(&log);
    EXPECT_EQ(ks3dAdd3DModelVideoRectangle(bogus), 0u);
    EXPECT_EQ(ks3dAdd3DModelVideoRectangleTiles(nullptr, 2, 2, 1), 0u);
    EXPECT_EQ(ks3dAdd3DModelVideoBlock(bogus), 0u);
    EXPECT_EQ(ks3dAdd3DModelSphere(bogus, 1.0f, 8), 0u);
    EXPECT_EQ(ks3dAddSimple3DModel(bogus, positions, 12, uvs, 8, positions, 12, triangles, 36), 0u);
    EXPECT_EQ(
        ks3dModifySimple3DModel(bogus, id, positions, 12, uvs, 8, positions, 12, triangles, 36),
        -1);
    // One record for each of the six calls; the second watch keeps them apart from the refusals
    // above.
    EXPECT_EQ(invalid.count("src\\model", 4), 6);
}

} // namespace
