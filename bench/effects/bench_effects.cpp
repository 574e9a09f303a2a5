// Every 3D effect as full render messages through the operator: setup once
// outside the timed loop, then each iteration renders the next position and
// collects the field the operator put. Each render row also renders the
// renderer's floor (a scene of only the colour background, rendered and
// fetched through the operator directory's ks3dlib.so) between its
// positions, so that a machine whose load drifts weighs both alike; the
// medians and their ratio are the row's counters. The text effects and the
// globe also report their setup message (building the text model, reading
// the big map) as rows of their own,
// and the "sources" rows the host's share of a position (the source fields of
// a two-input transition and of a one-input long effect) beside the floor.
//
// Rows of a plug-in missing from the operator directory are skipped with an
// error naming it. LP_NUM_THREADS is left as the caller set it; unset, the
// program sets it to the machine's hardware threads before the GL driver
// loads.
#include <benchmark/benchmark.h>

#include <vlmhost/hostopcommon.h>
#include <vlmhost/logger.h>
#include <vlmhost/session.h>

#include "ks3dlib.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <time.h>

namespace {

struct Format {
    const char *name;  // the host's output format
    const char *label; // its field size
};
constexpr Format kFormats[] = {{"pal", "720x288"}, {"1080i25", "1920x540"}};
// Setup rows also run at 1080 full lines, where the globe draws its close-up
// pictures the largest.
constexpr Format kFrameFormat = {"1080p25", "1920x1080"};

// Render: the render message and its field; Setup: the setup message alone;
// Sources: the host's share of a position, the source fields as opGetField
// gives them to the effect, without the effect.
enum class Measure { Render, Setup, Sources };

struct Case {
    const char *effect;
    int grid;      // columns and rows; 0: the effect has no grid
    int lightMode; // 0 off, 1 on, 2 on with shadows
    Measure measure;
    int firstGadget = -1; // the value of gadget 0 (the globe's map style); -1 as it is
};

constexpr Case kCases[] = {
    {"VLMTiles1", 5, 0, Measure::Render},       {"VLMTiles1", 5, 1, Measure::Render},
    {"VLMTiles1", 5, 2, Measure::Render},       {"VLMTiles2", 5, 0, Measure::Render},
    {"VLMTiles2", 5, 1, Measure::Render},       {"VLMTiles2", 5, 2, Measure::Render},
    {"VLMTiles2", 10, 0, Measure::Render},      {"VLMTiles2", 10, 2, Measure::Render},
    {"VLMTiles3", 5, 0, Measure::Render},       {"VLMTiles3", 5, 1, Measure::Render},
    {"VLMTiles3", 5, 2, Measure::Render},       {"VLMTiles3", 10, 0, Measure::Render},
    {"VLMTiles3", 10, 2, Measure::Render},      {"VLMVideoBlock1", 0, 0, Measure::Render},
    {"VLMVideoBlock1", 0, 1, Measure::Render},  {"VLMVideoBlock1", 0, 2, Measure::Render},
    {"VLMVideoBlock2", 0, 0, Measure::Render},  {"VLMVideoBlock2", 0, 1, Measure::Render},
    {"VLMVideoBlock2", 0, 2, Measure::Render},  {"VLMVideoBlock3", 0, 0, Measure::Render},
    {"VLMVideoBlock3", 0, 1, Measure::Render},  {"VLMVideoBlock3", 0, 2, Measure::Render},
    {"VLMGlobe", 0, 0, Measure::Render},        {"VLMGlobe", 0, 1, Measure::Render},
    {"VLMGlobe", 0, 2, Measure::Render},        {"VLMGlobe", 0, 1, Measure::Setup},
    {"VLMGlobe", 0, 1, Measure::Setup, 4},      {"VLMText", 0, 0, Measure::Render},
    {"VLMText", 0, 1, Measure::Render},         {"VLMText", 0, 2, Measure::Render},
    {"VLMText", 0, 1, Measure::Setup},          {"VLMTextFlight", 0, 0, Measure::Render},
    {"VLMTextFlight", 0, 1, Measure::Render},   {"VLMTextFlight", 0, 2, Measure::Render},
    {"VLMTextFlight", 0, 1, Measure::Setup},    {"VLMTiles2", 5, 0, Measure::Sources},
    {"VLMVideoBlock1", 0, 1, Measure::Sources},
};

constexpr uint32_t kLength = 100; // positions of every effect run
constexpr uint32_t kStep = 7;     // positions all over the effect
constexpr uint32_t kWarmUp = 2;   // positions rendered before the timing
constexpr uint32_t kFloorColour = 0x108080FFu;

const char *operatorDir() {
    setenv("KVOPS", VLM_KVOPS_DIR, 0);
    return std::getenv("KVOPS");
}

// The renderer the plug-ins load (the same object: dlopen shares it), kept
// loaded for the whole program.
struct Renderer {
    decltype(&ks3dInit) init = nullptr;
    decltype(&ks3dExit) exit = nullptr;
    decltype(&ks3dSetBackground) setBackground = nullptr;
    decltype(&ks3dRenderFrame) renderFrame = nullptr;
    decltype(&ks3dGetRenderFrame) getRenderFrame = nullptr;
    std::string error;

    Renderer() {
        const std::string path = std::string(operatorDir()) + "/transition/ks3dlib.so";
        void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (lib == nullptr) {
            const char *why = dlerror();
            error = path + ": " + (why ? why : "cannot be loaded");
            return;
        }
        init = reinterpret_cast<decltype(init)>(dlsym(lib, "ks3dInit"));
        exit = reinterpret_cast<decltype(exit)>(dlsym(lib, "ks3dExit"));
        setBackground = reinterpret_cast<decltype(setBackground)>(dlsym(lib, "ks3dSetBackground"));
        renderFrame = reinterpret_cast<decltype(renderFrame)>(dlsym(lib, "ks3dRenderFrame"));
        getRenderFrame =
            reinterpret_cast<decltype(getRenderFrame)>(dlsym(lib, "ks3dGetRenderFrame"));
        if (!init || !exit || !setBackground || !renderFrame || !getRenderFrame)
            error = path + ": a renderer function is missing";
    }
    bool ok() const { return error.empty(); }
};

Renderer &renderer() {
    static Renderer r;
    return r;
}

// A background-only scene of one field size: the renderer's floor.
class FloorScene {
  public:
    // Of the size and pixel aspect the effects' renderer takes during a run
    // of the session's format (the host's default image: a field, twice its
    // pixel aspect), so that it shares the effects' context.
    FloorScene() {
        Renderer &r = renderer();
        if (!r.ok()) {
            error_ = r.error;
            return;
        }
        OpImage *image = opAllocImage(-1, -1, OPIMAGE_YUVA, 0);
        if (image == nullptr) {
            error_ = "no default image from the host";
            return;
        }
        const int width = image->width, height = image->height, aspect = 2 * int(image->aspect);
        opFreeImage(image);
        instance_ = r.init(width, height, aspect, 0);
        if (instance_ == nullptr)
            error_ = "ks3dInit failed";
        else if (r.setBackground(instance_, 1, kFloorColour, 0) != 0)
            error_ = "ks3dSetBackground failed";
    }
    ~FloorScene() {
        if (instance_ != nullptr)
            renderer().exit(instance_);
    }
    FloorScene(const FloorScene &) = delete;
    FloorScene &operator=(const FloorScene &) = delete;

    const std::string &error() const { return error_; }

    // Renders and fetches one frame; its milliseconds, or -1.
    double frameMs() {
        const auto start = std::chrono::steady_clock::now();
        if (renderer().renderFrame(instance_) != 0)
            return -1;
        OpImage *picture = renderer().getRenderFrame(instance_);
        if (picture == nullptr)
            return -1;
        benchmark::DoNotOptimize(picture->planes[0]);
        opFreeImage(picture);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
            .count();
    }

  private:
    Ks3dInstance *instance_ = nullptr;
    std::string error_;
};

double median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

const SettingsSchemaField *findField(const vlmhost::Operator &op, const char *name) {
    for (const SettingsSchemaField *f = op.schema(); f && f->name; ++f)
        if (std::strcmp(f->name, name) == 0)
            return f;
    return nullptr;
}

// An integer element of a settings field (by the field's size) or the value
// word of a panel gadget; false when the field has no such place.
bool putInt(vlmhost::Operator &op, const SettingsSchemaField &f, uint32_t element, int32_t v) {
    if (f.place == SCHEMA_GADGET) {
        GadgetDescriptor *g = op.gadget(f.gadget);
        if (g == nullptr || element != 0)
            return false;
        switch (g->header.kind) {
        case GADGET_NUMBER:
            g->number.value = v;
            return true;
        case GADGET_CHOICE:
            g->choice.value = v;
            return true;
        default:
            return false;
        }
    }
    if (f.place != SCHEMA_SETTINGS || element >= f.count)
        return false;
    uint8_t *at = op.settings() + f.offset + element * f.size;
    if (f.size == 1) {
        const auto b = static_cast<uint8_t>(v);
        std::memcpy(at, &b, 1);
    } else if (f.size == 2) {
        const auto h = static_cast<uint16_t>(v);
        std::memcpy(at, &h, 2);
    } else {
        std::memcpy(at, &v, 4);
    }
    return true;
}

// An integer element of a settings field or a gadget's value word; -1 when
// the field has no such place.
int32_t getInt(const vlmhost::Operator &op, const SettingsSchemaField &f, uint32_t element = 0) {
    if (f.place == SCHEMA_GADGET) {
        const GadgetDescriptor *g = op.gadget(f.gadget);
        if (g != nullptr && g->header.kind == GADGET_NUMBER)
            return g->number.value;
        if (g != nullptr && g->header.kind == GADGET_CHOICE)
            return g->choice.value;
        return -1;
    }
    if (f.place != SCHEMA_SETTINGS || element >= f.count || f.size > 4)
        return -1;
    int32_t v = 0;
    std::memcpy(&v, op.settings() + f.offset + element * f.size, f.size);
    return f.size == 1 ? int32_t(uint8_t(v)) : f.size == 2 ? int32_t(uint16_t(v)) : v;
}

bool allZero(const vlmhost::Operator &op, const SettingsSchemaField *f) {
    if (f == nullptr || f->place != SCHEMA_SETTINGS)
        return false;
    const uint8_t *at = op.settings() + f->offset;
    return std::all_of(at, at + f->size * f->count, [](uint8_t b) { return b == 0; });
}

// The effect on the storyboard and set up for kLength positions with the
// case's settings; false with the reason.
struct Run {
    std::unique_ptr<vlmhost::Session> session;
    std::unique_ptr<vlmhost::Operator> op;
    std::unique_ptr<FloorScene> floor;

    bool start(const Case &c, const Format &format, std::string *error) {
        const char *dir = operatorDir();
        setenv("KVHOME", VLM_KVHOME_DIR, 0);
        const std::filesystem::path plugin =
            std::filesystem::path(dir) / (std::string(c.effect) + ".so");
        std::error_code ec;
        if (!std::filesystem::exists(plugin, ec)) {
            *error = std::string(c.effect) + " not built (no " + plugin.string() + ")";
            return false;
        }
        session = std::make_unique<vlmhost::Session>();
        if (!session->setFormat(format.name, error))
            return false;
        session->setOperatorDir(dir);
        op = session->loadOperator(c.effect, error);
        if (!op)
            return false;
        const int a = session->addClip("pattern:bars,frames=200", error);
        const int b = session->addClip("pattern:color=2040C0,frames=200", error);
        if (a < 0 || b < 0)
            return false;
        const uint32_t sa = session->addScene(a, 0, 200, error);
        const uint32_t sb = session->addScene(b, 0, 200, error);
        if (!sa || !sb || session->appendEntry(sa, error) != 0 ||
            session->appendEntry(sb, error) != 1)
            return false;
        const int frames = int((kLength + 1) / 2);
        if (op->isLongFX() ? !session->setLongFX(0, *op, 0, frames, error)
                           : !session->setTransition(0, *op, frames, error))
            return false;
        // A first run fills new settings with the effect's defaults.
        if (session->setup(*op, kLength) != 0) {
            *error = std::string(c.effect) + ": setup with the defaults failed";
            return false;
        }
        session->cleanup(*op);
        return configure(c, error);
    }

    // The case's settings by their schema names.
    bool configure(const Case &c, std::string *error) {
        const SettingsSchemaField *light = findField(*op, "lightMode");
        if (light == nullptr) {
            *error = std::string(c.effect) + " has no lightMode setting";
            return false;
        }
        if (!putInt(*op, *light, 0, c.lightMode)) {
            *error = std::string(c.effect) + ": lightMode cannot be set";
            return false;
        }
        if (c.grid > 0) {
            const SettingsSchemaField *columns = findField(*op, "columns");
            const SettingsSchemaField *rows = findField(*op, "rows");
            if (columns == nullptr || rows == nullptr || !putInt(*op, *columns, 0, c.grid) ||
                !putInt(*op, *rows, 0, c.grid)) {
                *error = std::string(c.effect) + " has no columns and rows settings";
                return false;
            }
        }
        // An effect whose defaults leave the light dark gets a light to the
        // right, grey light and a specular material, so that the lit rows
        // shade something.
        if (c.lightMode != 0 && allZero(*op, findField(*op, "lightDiffuse"))) {
            if (const SettingsSchemaField *f = findField(*op, "lightPosition");
                f && f->place == SCHEMA_SETTINGS) {
                const float p[3] = {2.0f, 0.0f, 0.0f};
                for (uint32_t k = 0; k < f->count && k < 3; ++k)
                    std::memcpy(op->settings() + f->offset + k * f->size, &p[k], 4);
            }
            if (const SettingsSchemaField *f = findField(*op, "shininess"))
                putInt(*op, *f, 0, 32);
            for (const char *name : {"lightAmbient", "lightDiffuse", "materialSpecular"})
                if (const SettingsSchemaField *f = findField(*op, name))
                    for (uint32_t k = 0; k < f->count; ++k)
                        putInt(*op, *f, k, 160);
        }
        return true;
    }

    // What the effect runs with after its setup, read back by the schema.
    std::string label() const {
        std::string text;
        for (const char *name : {"columns", "rows", "lightMode"})
            if (const SettingsSchemaField *f = findField(*op, name))
                text.append(text.empty() ? "" : " ")
                    .append(name)
                    .append("=")
                    .append(std::to_string(getInt(*op, *f)));
        return text;
    }

    void finish() {
        floor.reset();
        op.reset();
        session.reset();
    }
};

// CPU time of the whole process (the caller's thread and the GL driver's
// rasteriser threads), in milliseconds.
double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One timed position: the render message and its field, or the source
// fields of every input of the effect.
bool step(Run &run, const Case &c, uint32_t t, std::string *error) {
    if (c.measure == Measure::Sources) {
        for (int input = 0; input < run.op->inputCount(); ++input) {
            vlmhost::ImagePtr source = run.session->sourceField(*run.op, input, t, error);
            if (!source)
                return false;
            benchmark::DoNotOptimize(source->planes[0]);
        }
        return true;
    }
    int32_t result = 0;
    vlmhost::ImagePtr field = run.session->render(*run.op, t, &result);
    if (!field) {
        *error = std::string(c.effect) + ": render failed, result " + std::to_string(result);
        return false;
    }
    benchmark::DoNotOptimize(field->planes[0]);
    return true;
}

// Render (and source) rows: setup once, each iteration the next position and its field;
// a floor frame between positions (not timed into the row's time).
void BM_Render(benchmark::State &state, const Case &c, const Format &format) {
    Run run;
    std::string error;
    if (!run.start(c, format, &error)) {
        state.SkipWithError(error.c_str());
        run.finish();
        return;
    }
    run.floor = std::make_unique<FloorScene>();
    if (!run.floor->error().empty()) {
        state.SkipWithError(run.floor->error().c_str());
        run.finish();
        return;
    }
    if (run.session->setup(*run.op, kLength) != 0) {
        state.SkipWithError((std::string(c.effect) + ": setup failed").c_str());
        run.finish();
        return;
    }
    // Warm-up outside the timing: the first positions and frames allocate
    // the textures, buffers and shader programs of the run.
    for (uint32_t t = 0; t < kWarmUp * kStep; t += kStep) {
        vlmhost::ImagePtr field = run.session->render(*run.op, t);
        if (!field || run.floor->frameMs() < 0) {
            state.SkipWithError((std::string(c.effect) + ": warm-up render failed").c_str());
            run.session->cleanup(*run.op);
            run.finish();
            return;
        }
    }
    state.SetLabel(run.label());
    std::vector<double> effectMs, cpuMs, floorMs;
    uint32_t t = (kWarmUp * kStep) % kLength;
    for (auto _ : state) {
        const double cpuStart = processCpuMs();
        const auto start = std::chrono::steady_clock::now();
        if (!step(run, c, t, &error)) {
            state.SkipWithError(error.c_str());
            break;
        }
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        cpuMs.push_back(processCpuMs() - cpuStart);
        state.SetIterationTime(ms / 1000.0);
        effectMs.push_back(ms);
        const double f = run.floor->frameMs();
        if (f < 0) {
            state.SkipWithError("floor frame failed");
            break;
        }
        floorMs.push_back(f);
        t = (t + kStep) % kLength;
    }
    run.session->cleanup(*run.op);
    run.finish();
    const double e = median(effectMs);
    const double f = median(floorMs);
    state.counters["effect_ms"] = e;
    state.counters["cpu_ms"] = median(cpuMs);
    state.counters["floor_ms"] = f;
    state.counters["ratio"] = f > 0 ? e / f : 0;
}

// Setup rows: the setup message alone (for the text effects, building the
// text model); the cleanup after each is not timed.
void BM_Setup(benchmark::State &state, const Case &c, const Format &format) {
    Run run;
    std::string error;
    if (!run.start(c, format, &error)) {
        state.SkipWithError(error.c_str());
        run.finish();
        return;
    }
    // The value lives in the plug-in's own record: it is put back after.
    GadgetDescriptor *gadget = c.firstGadget >= 0 ? run.op->gadget(0) : nullptr;
    const int32_t before = gadget ? gadget->choice.value : 0;
    if (c.firstGadget >= 0) {
        if (gadget == nullptr) {
            state.SkipWithError((std::string(c.effect) + " has no gadget 0").c_str());
            run.finish();
            return;
        }
        gadget->choice.value = c.firstGadget;
    }
    state.SetLabel(run.label());
    std::vector<double> setupMs;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int32_t result = run.session->setup(*run.op, kLength);
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count();
        state.SetIterationTime(ms / 1000.0);
        if (result != 0) {
            state.SkipWithError((std::string(c.effect) + ": setup failed").c_str());
            break;
        }
        setupMs.push_back(ms);
        run.session->cleanup(*run.op);
    }
    if (gadget)
        gadget->choice.value = before;
    run.finish();
    state.counters["setup_ms"] = median(setupMs);
}

// The floor alone: a background-only scene rendered and fetched.
void BM_Floor(benchmark::State &state, const Format &format) {
    vlmhost::Session session;
    std::string error;
    if (!session.setFormat(format.name, &error)) {
        state.SkipWithError(error.c_str());
        return;
    }
    FloorScene floor;
    if (!floor.error().empty()) {
        state.SkipWithError(floor.error().c_str());
        return;
    }
    for (auto _ : state) {
        if (floor.frameMs() < 0) {
            state.SkipWithError("floor frame failed");
            break;
        }
    }
}

std::string caseName(const Case &c, const Format &format) {
    std::string name = std::string(c.effect) + "/" + format.label;
    if (c.grid > 0) {
        const std::string n = std::to_string(c.grid);
        name.append("/").append(n).append("x").append(n);
    }
    if (c.measure == Measure::Setup)
        return name + (c.firstGadget == 4 ? "/setup_more_cities" : "/setup");
    if (c.measure == Measure::Sources)
        return name + "/sources";
    static const char *const kLight[] = {"light_off", "light_on", "shadows"};
    return name + "/" + kLight[c.lightMode];
}

void registerAll() {
    for (const Format &format : kFormats)
        benchmark::RegisterBenchmark((std::string("Floor/") + format.label).c_str(), BM_Floor,
                                     format)
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    for (const Case &c : kCases) {
        std::vector<Format> formats(std::begin(kFormats), std::end(kFormats));
        if (c.measure == Measure::Setup)
            formats.push_back(kFrameFormat);
        for (const Format &format : formats)
            benchmark::RegisterBenchmark(caseName(c, format).c_str(),
                                         c.measure == Measure::Setup ? BM_Setup : BM_Render, c,
                                         format)
                ->Unit(benchmark::kMillisecond)
                ->UseManualTime();
    }
}

} // namespace

int main(int argc, char **argv) {
    // Before anything loads the GL driver.
    const std::string threads = std::to_string(std::max(1u, std::thread::hardware_concurrency()));
    setenv("LP_NUM_THREADS", threads.c_str(), 0);
    vlmhostLogSetEcho(0);
    benchmark::Initialize(&argc, argv);
    benchmark::AddCustomContext("LP_NUM_THREADS", std::getenv("LP_NUM_THREADS"));
    benchmark::AddCustomContext("KVOPS", operatorDir());
    registerAll();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
