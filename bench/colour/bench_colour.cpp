// The colour edge's costs, in milliseconds a picture of 720 x 576 and
// 1920 x 1080: RGBA into opaque YUVA words (a frame handed to a frei0r
// plug-in) and YUVA words into RGBA (the frame handed back), on one thread
// and in row bands on 8 (the default on machines of 8 cores or more).
#include <vlmhost/hostcolour.h>
#include <vlmhost/hostopcommon.h>
#include <vlmhost/rowbands.h>

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

struct Threads {
    explicit Threads(int wanted) : before(vlmhost::setRowBandThreads(wanted)) {}
    ~Threads() { vlmhost::setRowBandThreads(before); }
    int before;
};

std::vector<uint8_t> noise(size_t bytes) {
    std::mt19937 random(5);
    std::vector<uint8_t> v(bytes);
    for (uint8_t &b : v)
        b = static_cast<uint8_t>(random());
    return v;
}

void BM_RgbaIntoYuva(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Threads threads(static_cast<int>(state.range(2)));
    const std::vector<uint8_t> rgba = noise(static_cast<size_t>(w) * h * 4);
    std::vector<uint8_t> yuva(rgba.size());
    for (auto _ : state)
        if (colourRgbaToOpaqueYuva(rgba.data(), 4 * w, yuva.data(), 4 * w, w, h, COLOUR_BT601) !=
            0) {
            state.SkipWithError("the conversion failed");
            break;
        }
}

void BM_YuvaIntoRgba(benchmark::State &state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    Threads threads(static_cast<int>(state.range(2)));
    OpImage *image = opAllocImage(w, h, OPIMAGE_YUVA, 0);
    if (!image) {
        state.SkipWithError("no image");
        return;
    }
    const std::vector<uint8_t> words = noise(static_cast<size_t>(image->bytesPerRow) * h);
    std::copy(words.begin(), words.end(), image->planes[0]);
    std::vector<uint8_t> rgba(static_cast<size_t>(w) * h * 4);
    for (auto _ : state)
        if (colourImageToRgba(image, rgba.data(), 4 * w, COLOUR_BT601) != 0) {
            state.SkipWithError("the conversion failed");
            break;
        }
    opFreeImage(image);
}

void sizes(benchmark::internal::Benchmark *b) {
    for (const int threads : {1, 8})
        for (const auto &size : {std::pair{720, 576}, std::pair{1920, 1080}})
            b->Args({size.first, size.second, threads});
    b->ArgNames({"w", "h", "threads"})->UseRealTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RgbaIntoYuva)->Apply(sizes);
BENCHMARK(BM_YuvaIntoRgba)->Apply(sizes);

} // namespace

BENCHMARK_MAIN();
