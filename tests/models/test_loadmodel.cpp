// ks3dLoad3DModel through a real instance: the model built from a file, the
// logs of its failures, and the instance checked after the reading.
#include <gtest/gtest.h>

#include <filesystem>

#include "gl_test_util.h"

namespace {

using namespace models_test;

const char *kBox = "v 0 0 0\nv 4 0 0\nv 4 2 0\nv 0 2 1\nvt 0 0\nvt 1 0\nvt 1 1\nvn 0 0 1\n"
                   "f 1/1/1 2/2/1 3/3/1\nf 3/3/1 4/1/1 1/1/1\n";

TEST(LoadModel, BuildsOneCentredSubModelAndLogsItsFailures) {
    Instance instance = makeInstance();
    ASSERT_NE(instance, nullptr);
    TempFile file(kBox);
    const uint32_t id = ks3dLoad3DModel(instance.get(), file.str().c_str());
    ASSERT_NE(id, 0u);
    ASSERT_EQ(subModelCount(instance.get(), id), 1);
    const Box b = modelBox(instance.get(), id);
    EXPECT_FLOAT_EQ(b.minX, -1.0f);
    EXPECT_FLOAT_EQ(b.maxX, 1.0f);
    EXPECT_FLOAT_EQ(b.minY, -0.5f);
    EXPECT_FLOAT_EQ(b.maxY, 0.5f);
    EXPECT_FLOAT_EQ(b.minZ, -0.25f);
    EXPECT_FLOAT_EQ(b.maxZ, 0.25f);
    const Ks3dSubModel *sub = ks3dFindSubModel(findModel(instance.get(), id), 1);
    EXPECT_EQ(sub->groupCount, 1u);
    EXPECT_EQ(sub->indexCounts[0], 6u);

    {
        LogWatch log;
        EXPECT_EQ(ks3dLoad3DModel(instance.get(), "/nonexistent/model.obj"), 0u);
        EXPECT_EQ(ks3dLoad3DModel(instance.get(), nullptr), 0u);
        EXPECT_EQ(log.count("src\\model", 3), 2);
    }
    {
        // Missing normals: refused without a log.
        TempFile incomplete("v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1/1 2/1/1 3/1/1\n");
        LogWatch log;
        EXPECT_EQ(ks3dLoad3DModel(instance.get(), incomplete.str().c_str()), 0u);
        EXPECT_EQ(log.count("src\\model", 3) + log.count("src\\model", 4), 0);
    }
    {
        // Every position the same: refused with a warning, no division by zero.
        TempFile point("v 1 2 3\nv 1 2 3\nvt 0 0\nvn 0 0 1\nf 1/1/1 2/1/1 1/1/1\n");
        LogWatch log;
        EXPECT_EQ(ks3dLoad3DModel(instance.get(), point.str().c_str()), 0u);
        EXPECT_EQ(log.count("src\\model", 3), 1);
    }
    {
        // A valid file with an invalid instance is read and then refused.
        LogWatch log;
        Ks3dInstance *bogus = reinterpret_cast<Ks3dInstance *>(&log);
        EXPECT_EQ(ks3dLoad3DModel(bogus, file.str().c_str()), 0u);
        EXPECT_EQ(ks3dLoad3DModel(nullptr, "/nonexistent/model.obj"), 0u);
        EXPECT_EQ(log.count("src\\model", 4), 1);
        EXPECT_EQ(log.count("src\\model", 3), 1) << "the missing file is found first";
    }
    // The next model still takes the next id: nothing was registered.
    EXPECT_EQ(ks3dLoad3DModel(instance.get(), file.str().c_str()), id + 1);
}

TEST(LoadModel, CorpusModelWithZeroNumbersLoadsWithoutTriangles) {
    const std::filesystem::path dir = std::filesystem::path(VLM_SHARED_DATA) / "obj";
    if (!std::filesystem::is_directory(dir))
        GTEST_SKIP() << "the OBJ corpus is not here: " << dir;
    Instance instance = makeInstance();
    ASSERT_NE(instance, nullptr);
    const uint32_t bump = ks3dLoad3DModel(instance.get(), (dir / "map-bump.obj").c_str());
    ASSERT_NE(bump, 0u);
    const Ks3dSubModel *sub = ks3dFindSubModel(findModel(instance.get(), bump), 1);
    EXPECT_EQ(sub->indexCounts[0], 1200u);
    // Corners numbered 0 are dropped one by one by the mesh steps: nothing is drawn.
    const uint32_t zero =
        ks3dLoad3DModel(instance.get(), (dir / "issue-140-zero-face-idx.obj").c_str());
    ASSERT_NE(zero, 0u);
    EXPECT_EQ(ks3dFindSubModel(findModel(instance.get(), zero), 1)->indexCounts[0], 0u);
}

} // namespace
