// Renderer frame costs on this machine: the floor (a scene of only the
// colour background, rendered and fetched) and a scene of 50 textured groups
// whose three planar textures change every frame, with and without shadows,
// with either way of making mipmap levels.
#include <algorithm>
#include <chrono>
#include <vector>

#include <benchmark/benchmark.h>

#include <vlmhost/host.h>

#include "ks3dlib.h"
#include "mesh.h"
#include "model.h"
#include "render.h"
#include "shader.h"
#include "texture.h"

#include <time.h>

namespace {

struct Size {
    int width, height;
};
constexpr Size kSizes[] = {{720, 288}, {1920, 540}};

// A 10 x 5 grid of quads filling the view at depth 2.5: 50 sub-models of one
// group each, every tile showing its own part of the picture as the tile
// effects do.
uint32_t addGrid(Ks3dInstance *instance, float aspect) {
    Ks3dModel *model = ks3dNewModel();
    const float halfW = 2.5f * 0.41421356f * aspect;
    const float halfH = 2.5f * 0.41421356f;
    for (int row = 0; row < 5; ++row) {
        for (int col = 0; col < 10; ++col) {
            const float x0 = -halfW + 2 * halfW * col / 10;
            const float x1 = -halfW + 2 * halfW * (col + 1) / 10;
            const float y0 = -halfH + 2 * halfH * row / 5;
            const float y1 = -halfH + 2 * halfH * (row + 1) / 5;
            const float positions[] = {x0, y0, -2.5f, x1, y0, -2.5f, x1, y1, -2.5f, x0, y1, -2.5f};
            const float u0 = col / 10.0f;
            const float u1 = (col + 1) / 10.0f;
            const float v0 = row / 5.0f;
            const float v1 = (row + 1) / 5.0f;
            const float uvs[] = {u0, v0, u1, v0, u1, v1, u0, v1};
            const float normals[] = {0, 0, 1};
            const int32_t triangles[] = {1, 1, 1, 2, 2, 1, 3, 3, 1, 3, 3, 1, 4, 4, 1, 1, 1, 1};
            const Ks3dMeshInput input{positions, 4, uvs, 4, normals, 1, triangles, 2};
            Ks3dSubModel *sub = ks3dNewSubModel(1);
            ks3dBuildGroup(sub, 0, input, KS3D_BOUNDS_RESET);
            hlstAddTail(&model->subModels, &sub->link);
        }
    }
    ks3dComputeModelBoundingBox(model);
    return ks3dRegisterModel(instance, model);
}

void frame(benchmark::State &state, Ks3dInstance *instance) {
    if (ks3dRenderFrame(instance) != 0) {
        state.SkipWithError("render failed");
        return;
    }
    OpImage *picture = ks3dGetRenderFrame(instance);
    if (picture == nullptr) {
        state.SkipWithError("fetch failed");
        return;
    }
    opFreeImage(picture);
}

// An instance of the size whose scene is the background of one colour, or
// null with the benchmark skipped.
Ks3dInstance *colourScene(benchmark::State &state, Size size, uint32_t colour) {
    Ks3dInstance *instance = ks3dInit(size.width, size.height, 1000, 0);
    if (instance == nullptr) {
        state.SkipWithError("no instance");
        return nullptr;
    }
    ks3dSetBackground(instance, 1, colour, 0);
    return instance;
}

// A frame of the colour background alone: range(0) size; range(1) 1 the
// background cleared in place from its third frame on, 0 drawn every frame.
void BM_Floor(benchmark::State &state) {
    const Size size = kSizes[state.range(0)];
    Ks3dInstance *instance = colourScene(state, size, 0x108080FFu);
    if (instance == nullptr) {
        return;
    }
    g_ks3dClearedBackgrounds = state.range(1) == 1;
    for (auto _ : state) {
        frame(state, instance);
    }
    g_ks3dClearedBackgrounds = true;
    ks3dExit(instance);
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (state.range(1) == 1 ? " cleared" : " drawn"));
}

// CPU time of the whole process (the caller and the GL driver's threads).
double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// The read-back alone of a rendered frame (the colour background): range(0)
// size; range(1) 0 the blit, the half-precision read-back and the conversion
// here, 1 the renderer's read-back pass and its YUVA words. Reports the
// process CPU time per read-back beside the wall time.
void BM_ReadBack(benchmark::State &state) {
    const Size size = kSizes[state.range(0)];
    Ks3dInstance *instance = colourScene(state, size, 0x5A30C0FFu);
    if (instance == nullptr) {
        return;
    }
    ks3dRenderFrame(instance);
    g_ks3dWordReadback = state.range(1) == 1;
    std::vector<double> cpu;
    for (auto _ : state) {
        const double start = processCpuMs();
        OpImage *image = ks3dGetRenderFrame(instance);
        cpu.push_back(processCpuMs() - start);
        if (image == nullptr) {
            state.SkipWithError("no frame");
            break;
        }
        opFreeImage(image);
    }
    g_ks3dWordReadback = true;
    ks3dExit(instance);
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_ms"] = cpu.empty() ? 0.0 : cpu[cpu.size() / 2];
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (state.range(1) == 1 ? " words" : " halves"));
}

// range(0): size; range(1): shadows; range(2): 0 driver mipmaps, 1 CPU levels;
// range(3): 1 new pictures every frame, 0 the same pictures (drawing alone).
void BM_FiftyGroups(benchmark::State &state) {
    const Size size = kSizes[state.range(0)];
    const int shadows = static_cast<int>(state.range(1));
    const Ks3dMipmapMode saved = g_ks3dMipmapMode;
    g_ks3dMipmapMode = state.range(2) == 0 ? Ks3dMipmapMode::Gpu : Ks3dMipmapMode::Cpu;
    Ks3dInstance *instance = ks3dInit(size.width, size.height, 1000, shadows);
    if (instance == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    ks3dSetBackground(instance, 1, 0x108080FFu, 0);
    ks3dSetLightPos(instance, 1.0f, 1.0f, 0.0f);
    ks3dSetLightDiffuseColor(instance, 0x808080FFu);
    int textures[3];
    for (int &t : textures) {
        t = ks3dAddTexture(instance, size.width, size.height, 1, 0);
    }
    const uint32_t grid =
        addGrid(instance, static_cast<float>(size.width) / static_cast<float>(size.height));
    for (int s = 1; s <= 50; ++s) {
        ks3dSet3DModelTexture(instance, grid, s, textures[s % 3], 1);
    }
    // Two sets of source pictures, so that every frame shows new images.
    std::vector<OpImage *> images;
    for (int k = 0; k < 6; ++k) {
        OpImage *image = opAllocImage(size.width, size.height, OPIMAGE_YUV420, 0);
        gxSetImage(image, 0x20808000u + 0x10000000u * static_cast<uint32_t>(k), 0);
        images.push_back(image);
    }
    const bool changing = state.range(3) != 0;
    int set = 0;
    for (int k = 0; k < 3; ++k) {
        ks3dUpdateTexture(instance, textures[k], images[k]);
    }
    for (auto _ : state) {
        if (changing) {
            for (int k = 0; k < 3; ++k) {
                ks3dUpdateTexture(instance, textures[k], images[3 * set + k]);
            }
            set ^= 1;
        }
        frame(state, instance);
    }
    ks3dExit(instance);
    for (OpImage *image : images) {
        opFreeImage(image);
    }
    g_ks3dMipmapMode = saved;
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (shadows ? " shadows" : "") + (state.range(2) == 0 ? " gpu-mips" : " cpu-mips") +
                   (changing ? "" : " unchanged"));
}

// The floor and the 50-group scene (new pictures every frame, CPU mipmap
// levels) rendered alternately at the same size, so that a machine whose
// load drifts weighs both alike; reports the medians and their ratio.
// range(0): size; range(1): shadows of the 50-group scene; range(2): shadows
// of the floor as well.
void BM_PairedRatio(benchmark::State &state) {
    const Size size = kSizes[state.range(0)];
    const int shadows = static_cast<int>(state.range(1));
    Ks3dInstance *floor =
        ks3dInit(size.width, size.height, 1000, static_cast<int>(state.range(2)) & shadows);
    Ks3dInstance *scene = ks3dInit(size.width, size.height, 1000, shadows);
    if (floor == nullptr || scene == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    ks3dSetBackground(floor, 1, 0x108080FFu, 0);
    ks3dSetBackground(scene, 1, 0x108080FFu, 0);
    ks3dSetLightPos(scene, 1.0f, 1.0f, 0.0f);
    ks3dSetLightDiffuseColor(scene, 0x808080FFu);
    int textures[3];
    for (int &t : textures) {
        t = ks3dAddTexture(scene, size.width, size.height, 1, 0);
    }
    const uint32_t grid =
        addGrid(scene, static_cast<float>(size.width) / static_cast<float>(size.height));
    for (int s = 1; s <= 50; ++s) {
        ks3dSet3DModelTexture(scene, grid, s, textures[s % 3], 1);
    }
    std::vector<OpImage *> images;
    for (int k = 0; k < 6; ++k) {
        OpImage *image = opAllocImage(size.width, size.height, OPIMAGE_YUV420, 0);
        gxSetImage(image, 0x20808000u + 0x10000000u * static_cast<uint32_t>(k), 0);
        images.push_back(image);
    }
    std::vector<double> floorMs;
    std::vector<double> sceneMs;
    auto timed = [&](Ks3dInstance *instance) {
        const auto start = std::chrono::steady_clock::now();
        frame(state, instance);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    };
    int set = 0;
    for (auto _ : state) {
        floorMs.push_back(timed(floor));
        for (int k = 0; k < 3; ++k) {
            ks3dUpdateTexture(scene, textures[k], images[3 * set + k]);
        }
        set ^= 1;
        sceneMs.push_back(timed(scene));
    }
    ks3dExit(scene);
    ks3dExit(floor);
    for (OpImage *image : images) {
        opFreeImage(image);
    }
    auto median = [](std::vector<double> &v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double f = median(floorMs);
    const double g = median(sceneMs);
    state.counters["floor_ms"] = f;
    state.counters["fifty_ms"] = g;
    state.counters["ratio"] = f > 0 ? g / f : 0;
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (shadows ? " shadows" : "") + (state.range(2) && shadows ? ", floor too" : ""));
}

// A 5 x 5 grid of turned tiles over the background picture, lit, with
// shadows read through either shadow filter: range(1) 0 the depth-compare
// filter the renderer uses, 1 the first filter of 25 lookups compared in
// the shader. Reports the process CPU time per frame.
void BM_ShadowFilter(benchmark::State &state) {
    const Size size = kSizes[state.range(0)];
    const Ks3dShadowFilter saved = g_ks3dShadowFilter;
    g_ks3dShadowFilter = state.range(1) == 0 ? Ks3dShadowFilter::Compare : Ks3dShadowFilter::Wide;
    Ks3dInstance *instance = ks3dInit(size.width, size.height, 1000, 1);
    g_ks3dShadowFilter = saved;
    if (instance == nullptr) {
        state.SkipWithError("no instance");
        return;
    }
    const int texture = ks3dAddTexture(instance, size.width, size.height, 1, 0);
    OpImage *image = opAllocImage(size.width, size.height, OPIMAGE_YUV420, 0);
    gxSetImage(image, 0x80604000u, 0);
    const uint32_t grid = ks3dAdd3DModelVideoRectangleTiles(instance, 5, 5, 1);
    ks3dSetBackground(instance, 2, 0, texture);
    ks3dSet3DModelToFullView(instance, grid);
    ks3dSetLightPos(instance, 2.0f, 1.0f, 0.0f);
    ks3dSetLightDiffuseColor(instance, 0xA0A0A0FFu);
    for (int tile = 1; tile <= 25; ++tile) {
        ks3dSet3DModelTexture(instance, grid, tile, texture, 1);
        ks3dSet3DModelTexture(instance, grid, tile, texture, 2);
        ks3dSet3DSubModelRot(instance, grid, tile, 7.0f * static_cast<float>(tile % 5), 35.0f,
                             0.0f);
        ks3dSet3DSubModelPos(instance, grid, tile, 0.0f, 0.0f, 0.3f);
    }
    std::vector<double> cpu;
    for (auto _ : state) {
        ks3dUpdateTexture(instance, texture, image);
        const double start = processCpuMs();
        frame(state, instance);
        cpu.push_back(processCpuMs() - start);
    }
    ks3dExit(instance);
    opFreeImage(image);
    std::sort(cpu.begin(), cpu.end());
    state.counters["cpu_ms"] = cpu.empty() ? 0.0 : cpu[cpu.size() / 2];
    state.SetLabel(std::to_string(size.width) + "x" + std::to_string(size.height) +
                   (state.range(1) == 0 ? " compare" : " wide"));
}

BENCHMARK(BM_ShadowFilter)
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Floor)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBack)->ArgsProduct({{0, 1}, {0, 1}})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FiftyGroups)
    ->ArgsProduct({{0, 1}, {0, 1}, {0, 1}, {1}})
    ->Args({0, 0, 1, 0})
    ->Args({1, 0, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PairedRatio)
    ->ArgsProduct({{0, 1}, {0, 1}, {0}})
    ->Args({0, 1, 1})
    ->Args({1, 1, 1})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char **argv) {
    vlmhostLogSetEcho(0);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
