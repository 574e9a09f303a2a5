// The frei0r adapters' core: plug-ins and instances of effects, their
// parameters through the settings schema, and the worker thread that runs
// the small host they share.
#include "vlmf0r.h"

#include "fileutil.h"
#include "logreasons.h"
#include "materials.h"
#include "placement.h"
#include "settings_io.h"
#include "untouched.h"

#include "vlmhost/hostclip_mem.h"
#include "vlmhost/hostcolour.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"
#include "vlmhost/session.h"
#include "vlmhost/utf8.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using vlmhost::ImagePtr;
using vlmhost::MemoryClip;
using vlmhost::Operator;
using vlmhost::Session;

namespace {

const char *const kSource = "src\\frei0r";
constexpr int kModule = 0x5790000;
constexpr int kFixedParams = 4; // progress, length, rate, sampleAspect
constexpr int kDefaultLength = VLMF0R_DEFAULT_LENGTH;
constexpr int kMaxLength = VLMF0R_MAX_LENGTH;
constexpr double kDefaultRate = 25;

void logFailure(int level, int line, const std::string &why) {
    loggerMessage(level, line, kSource, kModule, " ");
    vlmhostLogText(level, kSource, why.c_str());
}

// ---------------------------------------------------------------- worker

// One thread per process makes every call into the host and the renderer
// (the renderer's context is current on the thread that made it). Callers
// hand it a task and wait. It lives until the process ends.
class Worker {
  public:
    static Worker &get() {
        static Worker *worker = new Worker; // never destroyed: no GL at exit
        return *worker;
    }

    void run(const std::function<void()> &task) {
        if (pthread_equal(pthread_self(), id_.load())) {
            task(); // already on the worker
            return;
        }
        Item item{&task};
        std::unique_lock<std::mutex> lock(mutex_);
        queue_.push_back(&item);
        wake_.notify_one();
        done_.wait(lock, [&] { return item.done; });
    }

    unsigned long id() const { return static_cast<unsigned long>(id_.load()); }

  private:
    struct Item {
        const std::function<void()> *task;
        bool done = false;
    };

    Worker() {
        std::thread t([this] { loop(); });
        id_.store(t.native_handle());
        t.detach();
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return !queue_.empty(); });
            Item *item = queue_.front();
            queue_.pop_front();
            lock.unlock();
            try {
                (*item->task)();
            } catch (...) {
                logFailure(LOG_LEVEL_ERROR, __LINE__, "an adapter task failed unexpectedly");
            }
            lock.lock();
            item->done = true;
            done_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::deque<Item *> queue_;
    std::atomic<pthread_t> id_{};
};

} // namespace

// ---------------------------------------------------------------- records

struct ParamSpec {
    std::string name, help;
    int type = F0R_PARAM_DOUBLE;
    const SettingsSchemaField *field = nullptr; // null for the adapter's own parameters
};

struct VlmF0rPlugin {
    std::string effect, displayName, explanation;
    std::string path; // of the effect's plug-in file
    bool transition = true;
    std::vector<ParamSpec> params;
    std::unique_ptr<Operator> describer; // keeps the schema and defaults
    std::vector<std::string> defaults;   // text of every schema parameter
};

namespace {

// A place in the host's storyboard for one instance's run: its clips fed
// from memory and the entries its effect is placed on. Scenes are as long
// as the longest effect, so that no effect's length moves another's entries.
struct Slot {
    int inputs = 0;
    MemoryClip *clips[2] = {};
    int entry = -1;
    int placedLength = 0; // frames the effect was placed with, 0: none
    bool used = false;
};

// The frame an instance made last and what it was made of, handed back when
// the same frame is asked for again (an editor redrawing a paused picture,
// melt reading on past the end of its clip): the run, the position and the
// input frames' bytes.
struct LastFrame {
    std::string key; // empty: none
    std::vector<uint8_t> inputs[2], out;

    bool matches(const std::string &k, const uint8_t *const sources[2], size_t bytes) const {
        if (key.empty() || key != k)
            return false;
        for (int i = 0; i < 2; ++i)
            if ((sources[i] != nullptr) != !inputs[i].empty() ||
                (sources[i] && std::memcmp(sources[i], inputs[i].data(), bytes) != 0))
                return false;
        return true;
    }
    void keep(const std::string &k, const uint8_t *const sources[2], const uint8_t *frame,
              size_t bytes) {
        key.clear();
        try {
            for (int i = 0; i < 2; ++i)
                inputs[i].assign(sources[i], sources[i] ? sources[i] + bytes : sources[i]);
            out.assign(frame, frame + bytes);
        } catch (const std::bad_alloc &) {
            return; // kept nothing
        }
        key = k;
    }
};

// Frames of more pixels than this are not kept (three copies an instance).
constexpr size_t kMaxKeptPixels = 1920 * 1088;

struct Instance {
    VlmF0rPlugin *plugin = nullptr;
    int width = 0, height = 0;
    // A private copy of the effect's plug-in: the effects keep their render
    // context and panel values in the plug-in's globals, so each instance
    // has its own and keeps its run set up while others render.
    std::unique_ptr<Operator> op; // only the worker touches it and what follows
    Slot *slot = nullptr;         // in the layout of the host's current format
    bool setUp = false;           // the run is set up for `runKey`
    std::string runKey;           // what the run (or its failure) was made of
    uint64_t runLayout = 0;       // the layout generation it was set up in
    std::string failure;          // why the last frame failed, empty when it did not
    LastFrame last;               // the frame made last

    std::mutex mutex;     // guards what follows
    double progress = -1; // 0 ... 1, or below 0: follow the frame time
    int length = kDefaultLength;
    double rate = kDefaultRate;       // frames per second of the frame time
    double sampleAspect = 1;          // pixel width / pixel height of the frames
    std::vector<std::string> texts;   // schema parameters as setting texts
    std::vector<std::string> applied; // the texts last applied to op
    std::vector<std::string> shown;   // storage of the strings handed out
};

// The host the adapters share; lives on the worker thread. One session for
// the life of the process; the storyboard holds a slot for every instance
// that renders frames of the current format.
struct Host {
    std::unique_ptr<Session> session;
    std::string format;  // "W x H / pixel aspect" of the layout, empty: none
    uint64_t layout = 1; // changes when entries may have moved
    std::vector<std::unique_ptr<Slot>> slots;
    std::vector<Instance *> running; // instances with a slot
    std::map<std::string, std::unique_ptr<VlmF0rPlugin>> plugins;
};

Host &host() {
    static Host *h = new Host; // never destroyed, as the worker
    return *h;
}

std::string parentDir(const std::string &path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string jsonText(const nlohmann::json &v) {
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "true" : "false";
    if (v.is_array()) {
        std::string s;
        for (const auto &e : v) {
            if (!s.empty())
                s += ',';
            s += jsonText(e);
        }
        return s;
    }
    return v.dump();
}

int paramTypeOf(const SettingsSchemaField &f) {
    if (f.count > 1)
        return F0R_PARAM_STRING; // "x,y,z"
    switch (f.type) {
    case SCHEMA_BOOL:
        return F0R_PARAM_BOOL;
    case SCHEMA_COLOUR_RGB:
    case SCHEMA_COLOUR_YUVA:
        return F0R_PARAM_COLOR;
    case SCHEMA_CHOICE:
    case SCHEMA_TEXT:
    case SCHEMA_TEXT16:
        return F0R_PARAM_STRING;
    default:
        return F0R_PARAM_DOUBLE;
    }
}

std::vector<std::string> currentTexts(const VlmF0rPlugin &plugin, const Operator &op) {
    const nlohmann::json values = vlmrender::settingsToJson(op);
    std::vector<std::string> texts;
    for (size_t i = kFixedParams; i < plugin.params.size(); ++i) {
        const char *name = plugin.params[i].field->name;
        texts.push_back(values.contains(name) ? jsonText(values[name]) : std::string());
    }
    return texts;
}

Session &session() {
    Host &h = host();
    if (!h.session)
        h.session = std::make_unique<Session>();
    return *h.session;
}

// The effect's new settings: its own defaults, as a render without a
// settings file starts from.
void fillDefaults(Operator &op) {
    vlmrender::newSettingsWithDefaults(session(), op, 2 * kDefaultLength);
}

// A private copy of the effect's plug-in file, loaded and removed again
// (the loaded copy stays mapped): a library loaded twice from one file is
// one library with one set of globals.
std::unique_ptr<Operator> loadPrivateCopy(const VlmF0rPlugin &plugin, std::string *error) {
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vlmf0r-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        *error = "cannot make a folder in " + parentDir(pattern) + " for a copy of " + plugin.path +
                 ": " + std::strerror(errno);
        return nullptr;
    }
    const std::string copy = pattern + "/" + plugin.effect + ".so";
    std::error_code ec;
    std::unique_ptr<Operator> op;
    if (!std::filesystem::copy_file(plugin.path, copy, ec)) {
        *error = "cannot copy " + plugin.path + " to " + copy + ": " + ec.message();
    } else {
        Session &s = session();
        const std::string dir = s.operatorDir();
        s.setOperatorDir(pattern);
        op = s.loadOperator(plugin.effect, error);
        s.setOperatorDir(dir);
    }
    std::filesystem::remove_all(pattern, ec);
    return op;
}

VlmF0rPlugin *loadPlugin(const std::string &effect, const std::string &adapterPath) {
    Host &h = host();
    auto found = h.plugins.find(effect);
    if (found != h.plugins.end())
        return found->second.get();
    const std::string kvops = vlmf0r::settleDirectories(adapterPath);
    std::string error;
    std::unique_ptr<Operator> op = session().loadOperator(effect, &error);
    if (!op) {
        logFailure(LOG_LEVEL_ERROR, __LINE__,
                   "frei0r adapter " + adapterPath + ": " + effect + " not loaded from " + kvops +
                       ": " + error);
        return nullptr;
    }
    fillDefaults(*op);
    auto plugin = std::make_unique<VlmF0rPlugin>();
    plugin->effect = effect;
    plugin->path = op->path();
    plugin->transition = op->isTransition();
    plugin->displayName = effect;
    plugin->explanation =
        std::string(plugin->transition ? "Lit 3D transition " : "Lit 3D effect ") + effect +
        " (progress 0 ... 1 over length frames, or the frame time)";
    plugin->params.push_back({"progress",
                              "place in the effect, 0 at the start and 1 at the end; below 0 "
                              "(the default) it follows the frame time",
                              F0R_PARAM_DOUBLE, nullptr});
    plugin->params.push_back(
        {"length", "length of the effect in frames (1 ... 100000)", F0R_PARAM_DOUBLE, nullptr});
    plugin->params.push_back(
        {"rate", "frames per second of the frame time (default 25)", F0R_PARAM_DOUBLE, nullptr});
    plugin->params.push_back({"sampleAspect",
                              "pixel width / pixel height of the frames (1 square, 64/45 = "
                              "1.4222 for wide PAL)",
                              F0R_PARAM_DOUBLE, nullptr});
    for (const SettingsSchemaField *f = op->schema(); f && f->name; ++f)
        plugin->params.push_back({f->name, f->help ? f->help : "", paramTypeOf(*f), f});
    plugin->defaults = currentTexts(*plugin, *op);
    plugin->describer = std::move(op);
    VlmF0rPlugin *result = plugin.get();
    h.plugins[effect] = std::move(plugin);
    return result;
}

// ---------------------------------------------------------------- runs

// Ends the instance's run, if one is set up.
void endRun(Instance &inst) {
    if (inst.setUp && inst.op)
        session().cleanup(*inst.op);
    inst.setUp = false;
    inst.runKey.clear();
    inst.last.key.clear();
}

// Gives the instance's slot back (its run ended first).
void leaveLayout(Instance &inst) {
    Host &h = host();
    endRun(inst);
    if (inst.slot)
        inst.slot->used = false;
    inst.slot = nullptr;
    h.running.erase(std::remove(h.running.begin(), h.running.end(), &inst), h.running.end());
}

std::string formatKey(const Instance &inst, int pixelAspect) {
    return std::to_string(inst.width) + "x" + std::to_string(inst.height) + "/" +
           std::to_string(pixelAspect);
}

// A new layout for frames of another size or pixel aspect: every run ends,
// the host starts afresh with that format.
bool startLayout(const Instance &inst, int pixelAspect) {
    Host &h = host();
    while (!h.running.empty())
        leaveLayout(*h.running.back());
    h.slots.clear();
    h.format.clear();
    ++h.layout;
    // The session leaves the scene list, storyboard and clip store empty.
    h.session.reset();
    session();
    std::string error;
    if (!vlmhost::setFreeOutputFormat(inst.width, inst.height, pixelAspect, &error)) {
        logFailure(LOG_LEVEL_ERROR, __LINE__, inst.plugin->effect + ": " + error);
        return false;
    }
    h.format = formatKey(inst, pixelAspect);
    return true;
}

// A slot for the instance: a free one of its kind, else a new one at the
// end of the storyboard.
Slot *takeSlot(Instance &inst, std::string *error) {
    Host &h = host();
    const int inputs = inst.op->inputCount();
    for (auto &slot : h.slots)
        if (!slot->used && slot->inputs == inputs) {
            slot->used = true;
            return slot.get();
        }
    Session &s = session();
    auto slot = std::make_unique<Slot>();
    slot->inputs = inputs;
    for (int i = 0; i < inputs; ++i) {
        auto clip = std::make_unique<MemoryClip>(i ? "incoming frame" : "outgoing frame",
                                                 kMaxLength, inst.width, inst.height);
        slot->clips[i] = clip.get();
        const int id = vlmhost::clipStoreAddClip(std::move(clip));
        const uint32_t scene = id < 0 ? 0 : s.addScene(id, 0, kMaxLength, error);
        const int entry = scene ? s.appendEntry(scene, error) : -1;
        if (entry < 0)
            return nullptr;
        if (i == 0)
            slot->entry = entry;
    }
    slot->used = true;
    h.slots.push_back(std::move(slot));
    return h.slots.back().get();
}

// Applies the instance's parameter texts that changed to its operator. A
// refused text is logged and forgotten.
void applyParams(Instance &inst) {
    std::lock_guard<std::mutex> lock(inst.mutex);
    for (size_t i = 0; i < inst.texts.size(); ++i) {
        if (inst.texts[i] == inst.applied[i])
            continue;
        const ParamSpec &p = inst.plugin->params[i + kFixedParams];
        std::string error;
        if (!vlmrender::applyAssignment(*inst.op, std::string(p.name) + "=" + inst.texts[i],
                                        &error)) {
            logFailure(LOG_LEVEL_WARNING, __LINE__, inst.plugin->effect + ": " + error);
            inst.texts[i] = inst.applied[i];
            continue;
        }
        inst.applied[i] = inst.texts[i];
    }
}

// Texts of the effect hold UTF-8 (no encoded surrogates, no overlong forms);
// a title that is not gives no frame of the effect. false with the reason.
bool textsAreValid(Instance &inst, std::string *why) {
    std::lock_guard<std::mutex> lock(inst.mutex);
    for (size_t i = 0; i < inst.texts.size(); ++i) {
        const ParamSpec &p = inst.plugin->params[i + kFixedParams];
        if (p.field->type != SCHEMA_TEXT && p.field->type != SCHEMA_TEXT16)
            continue;
        vlmhost::Utf8Fault fault;
        if (!vlmhost::isUtf8(inst.texts[i], &fault)) {
            *why = "setting '" + p.name + "' is " + vlmhost::utf8FaultText(fault);
            return false;
        }
    }
    return true;
}

// What a run is made of: its length, the settings' bytes and the values the
// effect keeps in its gadgets.
std::string runKeyOf(const Operator &op, int length) {
    std::string key = std::to_string(length) + "/";
    key.append(reinterpret_cast<const char *>(op.settings()), op.settingsSize());
    for (int i = 0; i < 4; ++i)
        if (const GadgetDescriptor *g = op.gadget(i))
            key.append(reinterpret_cast<const char *>(g), sizeof *g);
    return key;
}

// Sets the instance's run up in its slot for `length` frames. false (logged)
// when the effect cannot be placed or set up.
bool startRun(Instance &inst, int length) {
    Host &h = host();
    Session &s = session();
    std::string error;
    Slot &slot = *inst.slot;
    const bool placed = inst.op->isLongFX() ? s.setLongFX(slot.entry, *inst.op, 0, length, &error)
                                            : s.setTransition(slot.entry, *inst.op, length, &error);
    if (!placed) {
        logFailure(LOG_LEVEL_ERROR, __LINE__, inst.plugin->effect + ": " + error);
        return false;
    }
    // A transition of another length moves the entries after it.
    if (!inst.op->isLongFX() && slot.placedLength != 0 && slot.placedLength != length)
        ++h.layout;
    slot.placedLength = length;
    inst.runLayout = h.layout;
    const int logged = vlmhostLogCount();
    if (s.setup(*inst.op, static_cast<uint32_t>(2 * length), 0) != 0) {
        logFailure(LOG_LEVEL_ERROR, __LINE__,
                   vlmrender::withLogReasons(
                       inst.plugin->effect + " could not set up its render context", logged));
        return false;
    }
    inst.setUp = true;
    return true;
}

void passThrough(const Instance &inst, double progress, const uint32_t *outgoing,
                 const uint32_t *incoming, uint32_t *out) {
    const uint32_t *from = incoming && progress >= 0.5 ? incoming : outgoing;
    if (out && from && out != from)
        std::memcpy(out, from, static_cast<size_t>(inst.width) * inst.height * 4);
    else if (out && !from)
        std::memset(out, 0, static_cast<size_t>(inst.width) * inst.height * 4);
}

// The host's pixel aspect (1000 x pixel height / pixel width).
int pixelAspectOf(double sampleAspect) {
    return static_cast<int>(std::lround(1000.0 / sampleAspect));
}

// The place in the effect: the progress given, else the frame time's frame
// over the length.
double placeOf(double progress, double time, double rate, int length) {
    if (progress >= 0)
        return progress;
    if (length <= 1 || !std::isfinite(time))
        return 0;
    const double frame = std::round(std::max(time, 0.0) * rate);
    return std::min(frame / (length - 1), 1.0);
}

// Renders into `out`; false with the reason when no frame of the effect
// came (then `out` is left to the caller).
bool renderEffect(Instance &inst, double progress, int length, int pixelAspect,
                  const uint32_t *outgoing, const uint32_t *incoming, uint32_t *out,
                  std::string *why) {
    Host &h = host();
    if (h.format != formatKey(inst, pixelAspect) && !startLayout(inst, pixelAspect)) {
        *why = "the host cannot take frames of this size";
        return false;
    }
    std::string error;
    if (!inst.slot) {
        inst.slot = takeSlot(inst, &error);
        if (!inst.slot) {
            *why = "no place in the host's storyboard: " + error;
            return false;
        }
        h.running.push_back(&inst);
    }
    if (!textsAreValid(inst, why))
        return false;
    applyParams(inst);
    const std::string key = runKeyOf(*inst.op, length);
    if (key != inst.runKey || (inst.setUp && inst.runLayout != h.layout)) {
        // A run that failed with these settings is not tried again.
        endRun(inst);
        inst.runKey = key;
        if (!startRun(inst, length))
            endRun(inst), inst.runKey = key;
    }
    if (!inst.setUp) {
        *why = "the effect could not be set up with these settings";
        return false;
    }
    const int fields = 2 * length;
    const long position = std::lround(progress * (fields - 1));
    const uint8_t *sources[2] = {reinterpret_cast<const uint8_t *>(outgoing),
                                 reinterpret_cast<const uint8_t *>(incoming)};
    MemoryClip *const *clips = inst.slot->clips;
    if (!clips[1])
        sources[1] = nullptr; // not an input of the effect
    const size_t pixels = static_cast<size_t>(inst.width) * inst.height;
    // The input the effect is nearer to first.
    const int near = progress >= 0.5 && clips[1] ? 1 : 0;
    const std::string frameKey = std::to_string(position) + "/" + std::to_string(near) + "/" +
                                 std::to_string(h.layout) + "/" + key;
    if (inst.last.matches(frameKey, sources, 4 * pixels)) {
        std::memcpy(out, inst.last.out.data(), 4 * pixels);
        return true;
    }
    inst.last.key.clear();
    for (int i = 0; i < 2; ++i)
        if (clips[i] && !clips[i]->setRgba(sources[i])) {
            *why = "out of memory";
            return false;
        }
    int32_t result = 0;
    ImagePtr field = session().render(*inst.op, static_cast<uint32_t>(position), &result);
    const OpImage *const inputs[2] = {clips[near] ? clips[near]->picture() : nullptr,
                                      clips[1 - near] ? clips[1 - near]->picture() : nullptr};
    const uint8_t *const rgba[2] = {sources[near], sources[1 - near]};
    if (!field || field->width != inst.width || field->height != inst.height ||
        !vlmf0r::handBack(*field, inputs, rgba, reinterpret_cast<uint8_t *>(out), colourMatrix())) {
        *why = "gave no frame of " + std::to_string(inst.width) + " x " +
               std::to_string(inst.height) + " at position " + std::to_string(position);
        return false;
    }
    if (pixels <= kMaxKeptPixels)
        inst.last.keep(frameKey, sources, reinterpret_cast<const uint8_t *>(out), 4 * pixels);
    return true;
}

// One frame of the instance; whatever fails, `out` gets the input the
// effect is nearer to and the log says why.
void renderOn(Instance &inst, double time, const uint32_t *outgoing, const uint32_t *incoming,
              uint32_t *out) {
    double progress;
    int length, pixelAspect;
    {
        std::lock_guard<std::mutex> lock(inst.mutex);
        progress = placeOf(inst.progress, time, inst.rate, inst.length);
        length = inst.length;
        pixelAspect = pixelAspectOf(inst.sampleAspect);
    }
    if (!outgoing || !out || (inst.plugin->transition && !incoming)) {
        logFailure(LOG_LEVEL_ERROR, __LINE__, inst.plugin->effect + ": a frame is missing");
        passThrough(inst, progress, outgoing, incoming, out);
        return;
    }
    std::string why;
    bool ok = false;
    try {
        ok = renderEffect(inst, progress, length, pixelAspect, outgoing, incoming, out, &why);
    } catch (const std::exception &e) {
        why = e.what();
    } catch (...) {
        why = "an unexpected failure";
    }
    if (!ok) {
        // Told once while the reason stays the same.
        if (why != inst.failure)
            logFailure(LOG_LEVEL_ERROR, __LINE__,
                       inst.plugin->effect + ": " + why + "; the input is passed through");
        passThrough(inst, progress, outgoing, incoming, out);
    }
    inst.failure = ok ? std::string() : why;
}

// Text of a schema parameter from the host's value.
std::string textFromParam(const ParamSpec &p, void *param) {
    const SettingsSchemaField &f = *p.field;
    char buf[64];
    switch (p.type) {
    case F0R_PARAM_BOOL:
        return *static_cast<const double *>(param) >= 0.5 ? "true" : "false";
    case F0R_PARAM_COLOR: {
        const auto *c = static_cast<const f0r_param_color_t *>(param);
        auto byte = [](float v) {
            return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        };
        // Typed as RGB whatever word the effect keeps (settings_io.h).
        std::snprintf(buf, sizeof buf, "#%02X%02X%02X", byte(c->r), byte(c->g), byte(c->b));
        return buf;
    }
    case F0R_PARAM_STRING: {
        const char *s = *static_cast<char *const *>(param);
        return s ? s : "";
    }
    default: {
        double v = *static_cast<const double *>(param);
        v = std::isfinite(v) ? std::clamp(v, f.minimum, f.maximum) : f.defaultValue;
        if (f.type == SCHEMA_FLOAT)
            std::snprintf(buf, sizeof buf, "%.9g", v);
        else
            std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(std::llround(v)));
        return buf;
    }
    }
}

void textToParam(const ParamSpec &p, const std::string &text, std::string &storage, void *param) {
    switch (p.type) {
    case F0R_PARAM_BOOL:
        *static_cast<double *>(param) = text == "true" ? 1.0 : 0.0;
        return;
    case F0R_PARAM_COLOR: {
        const bool yuva = p.field->type == SCHEMA_COLOUR_YUVA;
        // RGB text is shown as typed; a stored word through the matrix.
        uint32_t word = 0;
        if (!vlmrender::colourFromText(text, false, &word) || text.rfind("0x", 0) == 0) {
            if (!vlmrender::colourFromText(text, yuva, &word))
                word = yuva ? 0x108080FFu : 0u;
            if (yuva)
                word = colourYuvaToRgb(word, colourMatrix());
        }
        auto *c = static_cast<f0r_param_color_t *>(param);
        c->r = static_cast<float>((word >> 24) & 0xFF) / 255.0f;
        c->g = static_cast<float>((word >> 16) & 0xFF) / 255.0f;
        c->b = static_cast<float>((word >> 8) & 0xFF) / 255.0f;
        return;
    }
    case F0R_PARAM_STRING:
        storage = text;
        *static_cast<const char **>(param) = storage.c_str();
        return;
    default:
        *static_cast<double *>(param) = std::strtod(text.c_str(), nullptr);
        return;
    }
}

} // namespace

// ---------------------------------------------------------------- exports

extern "C" {

VLMF0R_API VlmF0rPlugin *vlmf0rPlugin(const char *effect, const char *adapterPath) {
    if (!effect || !adapterPath) {
        logFailure(LOG_LEVEL_ERROR, __LINE__, "frei0r adapter: no effect name");
        return nullptr;
    }
    VlmF0rPlugin *plugin = nullptr;
    const std::string name = effect, path = adapterPath;
    Worker::get().run([&] { plugin = loadPlugin(name, path); });
    return plugin;
}

VLMF0R_API void vlmf0rPluginInfo(const VlmF0rPlugin *plugin, f0r_plugin_info_t *info) {
    if (!info)
        return;
    if (!plugin) {
        // Of no type a host takes: a plug-in whose effect is missing is not
        // offered, rather than passing video through unchanged.
        *info = f0r_plugin_info_t{};
        info->name = "unavailable";
        info->author = "vlm3d";
        info->plugin_type = -1;
        info->color_model = F0R_COLOR_MODEL_RGBA8888;
        info->frei0r_version = FREI0R_MAJOR_VERSION;
        info->explanation = "the effect or its renderer was not found (see the log)";
        return;
    }
    info->name = plugin->displayName.c_str();
    info->author = "vlm3d";
    info->plugin_type = plugin->transition ? F0R_PLUGIN_TYPE_MIXER2 : F0R_PLUGIN_TYPE_FILTER;
    info->color_model = F0R_COLOR_MODEL_RGBA8888;
    info->frei0r_version = FREI0R_MAJOR_VERSION;
    info->major_version = 1;
    info->minor_version = 0;
    info->num_params = static_cast<int>(plugin->params.size());
    info->explanation = plugin->explanation.c_str();
}

VLMF0R_API void vlmf0rParamInfo(const VlmF0rPlugin *plugin, f0r_param_info_t *info, int index) {
    if (!plugin || !info || index < 0 || static_cast<size_t>(index) >= plugin->params.size())
        return;
    const ParamSpec &p = plugin->params[static_cast<size_t>(index)];
    info->name = p.name.c_str();
    info->type = p.type;
    info->explanation = p.help.c_str();
}

VLMF0R_API void *vlmf0rConstruct(VlmF0rPlugin *plugin, unsigned width, unsigned height) {
    if (!plugin || width < 2 || height < 2 || width > 8192 || height > 8192 || (width & 1)) {
        logFailure(LOG_LEVEL_ERROR, __LINE__,
                   "frei0r adapter: frames of " + std::to_string(width) + " x " +
                       std::to_string(height) + " cannot be rendered (even widths of 2 ... 8192)");
        return nullptr;
    }
    auto inst = std::make_unique<Instance>();
    inst->plugin = plugin;
    inst->width = static_cast<int>(width);
    inst->height = static_cast<int>(height);
    bool ok = false;
    Worker::get().run([&] {
        std::string error;
        inst->op = loadPrivateCopy(*plugin, &error);
        if (!inst->op) {
            logFailure(LOG_LEVEL_ERROR, __LINE__, "frei0r adapter: " + error);
            return;
        }
        fillDefaults(*inst->op);
        inst->texts = currentTexts(*plugin, *inst->op);
        inst->applied = inst->texts;
        inst->shown.assign(plugin->params.size(), std::string());
        ok = true;
    });
    return ok ? inst.release() : nullptr;
}

VLMF0R_API void vlmf0rDestruct(void *instance) {
    auto *inst = static_cast<Instance *>(instance);
    if (!inst)
        return;
    Worker::get().run([&] {
        leaveLayout(*inst);
        inst->op.reset();
    });
    delete inst;
}

VLMF0R_API void vlmf0rSetParam(void *instance, void *param, int index) {
    auto *inst = static_cast<Instance *>(instance);
    if (!inst || !param || index < 0 || static_cast<size_t>(index) >= inst->plugin->params.size())
        return;
    std::lock_guard<std::mutex> lock(inst->mutex);
    if (index == 0) {
        const double p = *static_cast<const double *>(param);
        inst->progress = !std::isfinite(p) ? 0.0 : p < 0 ? -1.0 : std::min(p, 1.0);
    } else if (index == 1) {
        const double l = *static_cast<const double *>(param);
        inst->length = std::isfinite(l)
                           ? static_cast<int>(std::clamp(std::round(l), 1.0, double(kMaxLength)))
                           : kDefaultLength;
    } else if (index == 2) {
        const double r = *static_cast<const double *>(param);
        inst->rate = std::isfinite(r) ? std::clamp(r, 1.0, 1000.0) : kDefaultRate;
    } else if (index == 3) {
        const double a = *static_cast<const double *>(param);
        inst->sampleAspect = std::isfinite(a) ? std::clamp(a, 0.25, 4.0) : 1.0;
    } else {
        const size_t i = static_cast<size_t>(index);
        inst->texts[i - kFixedParams] = textFromParam(inst->plugin->params[i], param);
    }
}

VLMF0R_API void vlmf0rGetParam(void *instance, void *param, int index) {
    auto *inst = static_cast<Instance *>(instance);
    if (!inst || !param || index < 0 || static_cast<size_t>(index) >= inst->plugin->params.size())
        return;
    std::lock_guard<std::mutex> lock(inst->mutex);
    if (index == 0) {
        *static_cast<double *>(param) = inst->progress;
    } else if (index == 1) {
        *static_cast<double *>(param) = inst->length;
    } else if (index == 2) {
        *static_cast<double *>(param) = inst->rate;
    } else if (index == 3) {
        *static_cast<double *>(param) = inst->sampleAspect;
    } else {
        const size_t i = static_cast<size_t>(index);
        textToParam(inst->plugin->params[i], inst->texts[i - kFixedParams], inst->shown[i], param);
    }
}

VLMF0R_API void vlmf0rUpdate(void *instance, double time, const uint32_t *outgoing,
                             const uint32_t *incoming, uint32_t *out) {
    auto *inst = static_cast<Instance *>(instance);
    if (!inst)
        return;
    Worker::get().run([&] { renderOn(*inst, time, outgoing, incoming, out); });
}

VLMF0R_API const SettingsSchemaField *vlmf0rParamField(const VlmF0rPlugin *plugin, int index) {
    if (!plugin || index < 0 || static_cast<size_t>(index) >= plugin->params.size())
        return nullptr;
    return plugin->params[static_cast<size_t>(index)].field;
}

VLMF0R_API const char *vlmf0rParamDefault(const VlmF0rPlugin *plugin, int index) {
    if (!plugin || index < kFixedParams || static_cast<size_t>(index) >= plugin->params.size())
        return nullptr;
    return plugin->defaults[static_cast<size_t>(index - kFixedParams)].c_str();
}

VLMF0R_API unsigned long vlmf0rWorkerThread(void) {
    return Worker::get().id();
}

} // extern "C"
