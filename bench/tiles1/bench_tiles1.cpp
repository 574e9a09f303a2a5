// VLMTiles1, 5 x 5 tiles, as full render messages through the operator:
// the source fields, the texture uploads, the scene, the read-back and the
// hand-over to the host, at two field sizes and three light modes.
#include <benchmark/benchmark.h>

#include <vlmhost/logger.h>
#include <vlmhost/session.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

namespace {

// Times the tiles effect end to end on a session that holds two clips of 200 frames joined by the
// effect. Start fills a Run with that session and the loaded operator and finishes with setup,
// which both benchmarks keep outside their timed loops; cleanup then follows the loop. One
// benchmark renders whole effect positions, the other fetches just the two source fields, so their
// difference is the effect's own share. The operator is declared after the session, so it is
// destroyed first.
struct Run {
    std::unique_ptr<vlmhost::Session> session;
    std::unique_ptr<vlmhost::Operator> op;
};

// format: "pal" (720 x 288 fields) or "1080i25" (1920 x 540 fields).
bool Start(Run &run, const char *format, int lightMode, uint32_t length, std::string *error) {
    // The last argument 0 keeps a KVOPS already in the environment; the compiled-in directory is
    // the fallback. The lookup a few lines below reads whichever of the two won.
    setenv("KVOPS", VLM_KVOPS_DIR, 0);
    vlmhostLogSetEcho(0);
    run.session = std::make_unique<vlmhost::Session>();
    if (!run.session->setFormat(format, error))
        return false;
    run.session->setOperatorDir(std::getenv("KVOPS"));
    run.op = run.session->loadOperator("VLMTiles1", error);
    if (!run.op)
        return false;
    const int a = run.session->addClip("pattern:bars,frames=200", error);
    const int b = run.session->addClip("pattern:color=2040C0,frames=200", error);
    if (a < 0 || b < 0)
        return false;
    // The scenes become entries 0 and 1 in this order, and the checks on appendEntry insist on it,
    // because the transition is attached to entry 0. A length of 100 passes 50 as the transition's
    // last number.
    const uint32_t sa = run.session->addScene(a, 0, 200, error);
    const uint32_t sb = run.session->addScene(b, 0, 200, error);
    if (!sa || !sb || run.session->appendEntry(sa, error) != 0 ||
        run.session->appendEntry(sb, error) != 1 ||
        !run.session->setTransition(0, *run.op, int(length / 2), error))
        return false;
    // Settings by their schema names: 5 x 5 tiles, the light as asked.
    for (const SettingsSchemaField *f = run.op->schema(); f && f->name; ++f) {
        // The settings are a raw byte block and the schema gives each field's offset, so values
        // are copied in with memcpy, which needs no alignment. Fields whose names match none of
        // the branches keep what loadOperator left there.
        uint8_t *at = run.op->settings() + f->offset;
        const auto put = [at](int32_t v) { std::memcpy(at, &v, 4); };
        if (!std::strcmp(f->name, "columns") || !std::strcmp(f->name, "rows"))
            put(5);
        else if (!std::strcmp(f->name, "lightMode"))
            put(lightMode);
        else if (!std::strcmp(f->name, "shininess"))
            put(32);
        else if (!std::strcmp(f->name, "lightPosition")) {
            const float p[3] = {2.0f, 0.0f, 0.0f};
            std::memcpy(at, p, sizeof p);
        } else if (!std::strcmp(f->name, "lightAmbient") || !std::strcmp(f->name, "lightDiffuse") ||
                   !std::strcmp(f->name, "materialSpecular")) {
            const uint8_t c[4] = {160, 160, 160, 0};
            std::memcpy(at, c, sizeof c);
        }
    }
    // Setup comes last, after the settings are written. It is the step that the benchmarks'
    // cleanup call answers.
    if (run.session->setup(*run.op, length) != 0) {
        *error = "setup failed";
        return false;
    }
    return true;
}

void BM_Tiles1(benchmark::State &state, const char *format, int lightMode) {
    constexpr uint32_t kLength = 100;
    Run run;
    std::string error;
    if (!Start(run, format, lightMode, kLength, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    // Positions step by 7 modulo 100: 0, 7, 14, up to 98, then 5. As 7 and 100 share no factor,
    // 100 iterations visit each position once before the sequence repeats.
    uint32_t t = 0;
    for (auto _ : state) {
        int32_t result = 0;
        // The field is owned by this iteration and released at its end, so the release is part of
        // the measured time.
        vlmhost::ImagePtr field = run.session->render(*run.op, t, &result);
        if (!field) {
            state.SkipWithError("render failed");
            break;
        }
        benchmark::DoNotOptimize(field->planes[0]);
        t = (t + 7) % kLength; // positions all over the effect
    }
    run.session->cleanup(*run.op);
    // A rate counter divides the iteration count by the elapsed time, which is wall time here
    // because the registrations ask for UseRealTime.
    state.counters["fields/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The host's share of a position: the two source fields as opGetField
// gives them, without the effect.
void BM_Sources(benchmark::State &state, const char *format) {
    Run run;
    std::string error;
    if (!Start(run, format, 0, 100, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    uint32_t t = 0;
    // Inputs 0 and 1 are the two sides of the transition. The same stepping by 7 as in the render
    // benchmark keeps the two results comparable position by position.
    for (auto _ : state) {
        vlmhost::ImagePtr a = run.session->sourceField(*run.op, 0, t);
        vlmhost::ImagePtr b = run.session->sourceField(*run.op, 1, t);
        benchmark::DoNotOptimize(a.get());
        benchmark::DoNotOptimize(b.get());
        t = (t + 7) % 100;
    }
    run.session->cleanup(*run.op);
}

BENCHMARK_CAPTURE(BM_Sources, 720x288, "pal")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Sources, 1920x540, "1080i25")->Unit(benchmark::kMillisecond)->UseRealTime();
// The last argument is the light mode handed to Start: 0 off, 1 on, 2 shadows, run at both field
// sizes.
BENCHMARK_CAPTURE(BM_Tiles1, 720x288_light_off, "pal", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tiles1, 720x288_light_on, "pal", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tiles1, 720x288_shadows, "pal", 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tiles1, 1920x540_light_off, "1080i25", 0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tiles1, 1920x540_light_on, "1080i25", 1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Tiles1, 1920x540_shadows, "1080i25", 2)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
