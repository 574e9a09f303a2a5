// Session API: output format, clips, scene list, storyboard, operators and
// their messages.
#include "vlmhost/session.h"

#include "hostmain_internal.h"
#include "hostopcommon_planes.h"
#include "hostop_internal.h"
#include "hostscenes_internal.h"

#include "vlmhost/fields.h"
#include "vlmhost/filesafety.h"
#include "vlmhost/guiscript.h"
#include "vlmhost/hostclip.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace vlmhost {

namespace {

// Drives effect plug-ins over a storyboard of clips and writes pictures out as Y4M video. A
// Session keeps little itself: scenes, entries, main state and the current run are process-wide,
// so a new session resets them. Clips are cut into scenes, scenes become storyboard entries, and
// loaded operators are attached to entries by handle. A run is setup, render for the wanted
// positions, then cleanup; these messages pass through Operator::send, and the later ones repeat
// the flags and length stored by setup. Y4MWriter goes from open or openStream through write to
// finish; without finish, its temporary file is removed.
const char *const kSource = "src\\session";

// A null error means the caller does not want the text, so callers here pass theirs on unchecked.
void setError(std::string *error, const std::string &text) {
    if (error)
        *error = text;
}

// Accepts 1 to 200 letters, digits, '_', '-' and '.', with no dot in front. As '/' is refused, a
// name joined to the operator directory cannot point into another one.
bool plainName(const std::string &name) {
    if (name.empty() || name.size() > 200 || name[0] == '.')
        return false;
    // The cast matters: isalnum is undefined for a negative char, which bytes above 127 can be.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.'))
            return false;
    return true;
}

} // namespace

// ---------------------------------------------------------------- formats

void ImageDeleter::operator()(OpImage *image) const {
    if (image)
        opFreeImage(image);
}

// ---------------------------------------------------------------- operators

struct Operator::Impl {
    std::string name, path;
    // Handle from dlopen. It is not closed with the operator, because the plug-in stays loaded.
    void *library = nullptr;
    // Table inside the plug-in, not owned. loadOperator has checked that OPTAG_END comes within
    // the first 256 tags, so walks may rely on the end mark.
    const OpTag *tags = nullptr;
    OperatorActionFn action = nullptr;
    const SettingsSchemaField *schema = nullptr;
    // Indexed by tag minus OPTAG_GADGET0; a slot stays null when the plug-in has no such tag.
    GadgetDescriptor *gadgets[4] = {};
    bool longFX = false;
    // The host's own settings block. descriptor.settings points into this buffer, so it must not
    // be resized once loadOperator has filled the descriptor.
    std::vector<uint8_t> settings;
    // The size the plug-in asked for; the block behind state is at least 16 bytes, even when this
    // is 0.
    size_t stateSize = 0;
    // Owned raw memory, allocated with 16-byte alignment; the delete in the destructor must name
    // the same alignment.
    void *state = nullptr;
    // host.startupTags holds the address of this member, so an Impl has to stay where it was
    // allocated.
    SettingsDescriptor descriptor{};
    // Its address is the operator's handle: storyboard transitions, long effects and the current
    // run identify the operator by it.
    HostOperator host;
    uint32_t runFlags = 0;  // the flags of the run's setup, sent with every message of it
    uint32_t runLength = 0; // the length of the run
};

Operator::Operator(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

// Entries and the current run keep only the bare address of impl_->host. Whatever still names it
// is dropped here, before impl_ is freed and the address goes stale.
Operator::~Operator() {
    // Forget the operator wherever the host still names it.
    auto &entries = scenes::storage().entries;
    for (auto &e : entries) {
        if (e.transition && e.transition->op == &impl_->host)
            e.transition.reset();
        if (e.longFX && e.longFX->op == &impl_->host)
            e.longFX.reset();
    }
    if (ops::run().op == &impl_->host)
        ops::run().op = nullptr;
    ops::dropReadAhead(); // nothing read for this operator outlives it
    ::operator delete(impl_->state, std::align_val_t(16));
    // The plug-in stays loaded: effects keep the renderer bound for the life
    // of the process.
}

const std::string &Operator::name() const {
    return impl_->name;
}
const std::string &Operator::path() const {
    return impl_->path;
}
bool Operator::isLongFX() const {
    return impl_->longFX;
}
OpHandle Operator::handle() const {
    return &impl_->host;
}
const SettingsSchemaField *Operator::schema() const {
    return impl_->schema;
}
uint8_t *Operator::settings() {
    return impl_->settings.data();
}
const uint8_t *Operator::settings() const {
    return impl_->settings.data();
}
size_t Operator::settingsSize() const {
    return impl_->settings.size();
}
void *Operator::state() {
    return impl_->state;
}
size_t Operator::stateSize() const {
    return impl_->stateSize;
}

// The first matching tag wins. When none matches, *value is left untouched, so callers must set it
// beforehand or check the result.
bool Operator::tag(uint32_t tag, uintptr_t *value) const {
    for (const OpTag *t = impl_->tags; t && t->tag != OPTAG_END; ++t)
        if (t->tag == tag) {
            if (value)
                *value = t->value;
            return true;
        }
    return false;
}

// The tag's value is an address of text in the plug-in. At most 1024 bytes are read, which bounds
// the copy when no terminator turns up; a missing tag or a null value gives an empty string.
std::string Operator::idText() const {
    uintptr_t v = 0;
    if (!tag(OPTAG_ID, &v) || !v)
        return {};
    const char *text = reinterpret_cast<const char *>(v);
    return std::string(text, strnlen(text, 1024));
}

GadgetDescriptor *Operator::gadget(int index) const {
    return index >= 0 && index < 4 ? impl_->gadgets[index] : nullptr;
}

// Common way out for setup, render, cleanup and gadget messages: fills in the handle and the state
// block, then calls the plug-in's action. The remaining fields are the caller's to set.
int32_t Operator::send(OpActionMsg &message) {
    message.operatorHandle = &impl_->host;
    message.state = impl_->state;
    ops::Run &r = ops::run();
    // While the action runs, the current run names this operator. The former one is put back
    // afterwards, so a message sent from within another does not leave the outer one without its
    // operator.
    OpHandle previous = r.op;
    r.op = &impl_->host;
    const int32_t result = impl_->action(&message);
    r.op = previous;
    return result;
}

// ---------------------------------------------------------------- session

struct Session::Impl {
    OwnedFormat format;
    // Empty until setOperatorDir is called; operatorDir() then falls back to KVOPS.
    std::string operatorDir;
    // Copied into the options of a clip when it is added.
    Fit fit = Fit::Pad;
};

// Only serves the warning about a second session; it does not stop one from being made.
static bool g_sessionAlive = false;

static void resetHostState() {
    // Entries go before scenes, because each entry holds a bare pointer to a record that the scene
    // list owns.
    scenes::storage().entries.clear();
    scenes::storage().scenes.clear();
    // Ids start at 1, which leaves 0 free as addScene's failure value.
    scenes::storage().nextId = 1;
    clipStoreClear();
    guiScriptReset();
    mainstate::state() = mainstate::State{};
    // The run owns its output picture through a plain pointer, so it must be freed before the
    // assignment below overwrites it.
    ops::Run &r = ops::run();
    if (r.output)
        opFreeImage(r.output);
    r = ops::Run{};
}

// Wipes the process-wide state, including what an earlier session that is still alive has put
// there.
Session::Session() : impl_(std::make_unique<Impl>()) {
    if (g_sessionAlive)
        vlmhostLogText(LOG_LEVEL_WARNING, kSource, "a second session takes the host over");
    g_sessionAlive = true;
    resetHostState();
    // Has to follow the reset: setFormat stores the wide-screen flag in the main state, which the
    // reset replaces. The list of formats must not be empty, as front() needs an element.
    setFormat(outputFormats().front().name);
}

Session::~Session() {
    resetHostState();
    g_sessionAlive = false;
}

// The parsed format owns its texts and lives until the second overload has made its own copy. A
// name that does not parse leaves the current format in place.
bool Session::setFormat(std::string_view name, std::string *error) {
    OwnedFormat format;
    return parseOutputFormat(name, &format, error) && setFormat(format.format(), error);
}

bool Session::setFormat(const OutputFormat &format, std::string *error) {
    const OwnedFormat owned(format); // the caller's texts may go
    const OutputFormat *f = &owned.format();
    // The default image follows: one field (interlaced) or the frame
    // (progressive, with half the pixel aspect, as effects double it).
    VlmOutputFormat out{};
    out.width = f->width;
    out.frameHeight = f->height;
    out.interlaced = f->interlaced ? 1 : 0;
    // Progressive counts as top field first here; only BottomFirst gives 0. The geometry's
    // bottomFirst below is the exact opposite, so the two must change together.
    out.topFieldFirst = f->fieldOrder() == FieldOrder::BottomFirst ? 0 : 1;
    out.pixelAspect = f->pixelAspect;
    out.fpsNum = f->rateNum;
    out.fpsDen = f->rateDen;
    // The one step checked for failure comes first. A refusal returns before the geometry, the
    // wide-screen flag, the frame rate and impl_->format are touched, so those still describe the
    // former format.
    if (vlmhostSetOutputFormat(&out) != 0) {
        setError(error, std::string("the host refuses the output format ") +
                            (f->name ? f->name : "given"));
        return false;
    }
    ops::FieldGeometry &g = ops::geometry();
    g.width = f->width;
    g.frameHeight = f->height;
    g.interlaced = f->interlaced;
    g.bottomFirst = f->fieldOrder() == FieldOrder::BottomFirst;
    g.pixelAspect = static_cast<uint16_t>(f->pixelAspect);
    mainstate::state().info.wideScreen = f->wide ? 1 : 0;
    guiSetFrameRate(f->rateNum, f->rateDen);
    impl_->format = owned;
    return true;
}

const OutputFormat &Session::format() const {
    return impl_->format.format();
}
int Session::fieldWidth() const {
    return format().width;
}
// A field has half the rows of an interlaced frame, so 576 rows give 288; a progressive frame
// counts as one field of full height.
int Session::fieldHeight() const {
    return format().interlaced ? format().height / 2 : format().height;
}

// An empty dir clears the session's own value but leaves KVOPS as it is, so operatorDir() then
// returns whatever the environment holds.
void Session::setOperatorDir(const std::string &dir) {
    impl_->operatorDir = dir;
    // The plug-ins load their renderer from the operator directory they
    // find in KVOPS: the one set here is theirs too.
    if (!dir.empty())
        setenv("KVOPS", dir.c_str(), 1);
}

std::string Session::operatorDir() const {
    if (!impl_->operatorDir.empty())
        return impl_->operatorDir;
    const char *env = std::getenv("KVOPS");
    return env ? env : "";
}

// ---------------------------------------------------------------- clips

int Session::addClip(const std::string &clipInput, std::string *error, int stillFrames) {
    std::string why;
    ClipOptions options;
    options.outputRate = true; // the storyboard's frames are the output's
    // Zero or a negative count keeps the default of ClipOptions.
    if (stillFrames > 0)
        options.stillFrames = stillFrames;
    options.fit = impl_->fit;
    const int id = clipStoreAdd(clipInput, &why, options);
    // The clip store's ids are positive; anything else is turned into -1 for the caller, with a
    // general text if the store gave no reason.
    if (id <= 0) {
        setError(error, why.empty() ? "cannot open " + clipInput : why);
        return -1;
    }
    return id;
}

// Applies to clips added from now on, since addClip copies the value into the options it opens a
// clip with.
void Session::setFit(Fit fit) {
    impl_->fit = fit;
}

// An unknown clip gives 0 frames, which addScene takes as "no clip".
int Session::clipFrames(int clip) const {
    ClipInfo info{};
    return clipStoreInfo(clip, &info) ? info.frameCount : 0;
}

// Number of the clip's first frame in the clip store, where clips share one numbering; -1 for an
// unknown clip.
int Session::clipFirstFrame(int clip) const {
    ClipInfo info{};
    return clipStoreInfo(clip, &info) ? info.firstFrame : -1;
}

bool Session::clipSize(int clip, int *width, int *height) const {
    ClipInfo info{};
    if (!clipStoreInfo(clip, &info))
        return false;
    if (width)
        *width = info.width;
    if (height)
        *height = info.height;
    return true;
}

// ---------------------------------------------------------------- scenes

uint32_t Session::addScene(int clip, int first, int length, std::string *error) {
    const int frames = clipFrames(clip);
    if (frames <= 0) {
        setError(error, "no clip " + std::to_string(clip));
        return 0;
    }
    // The range must lie wholly inside the clip. With 100 frames, first 90 and length 10 pass, as
    // 100 is not above 100; length 11 is refused as frames 90 to 100.
    if (first < 0 || length <= 0 || first + length > frames) {
        setError(error, "frames " + std::to_string(first) + " to " +
                            std::to_string(first + length - 1) + " are not all in a clip of " +
                            std::to_string(frames) + " frames");
        return 0;
    }
    auto &st = scenes::storage();
    auto record = std::make_unique<NslAVRecord>();
    record->id = st.nextId++;
    // Turns a frame of the clip into a frame of the store: a clip that begins at store frame 250
    // and a first of 10 give 260.
    record->clipFirstFrame = clipFirstFrame(clip) + first;
    record->length = length;
    record->referenceFrame = 0;
    // The list holds pointers to records, not the records themselves, so the addresses kept by
    // storyboard entries stay valid when the vector grows.
    st.scenes.push_back(std::move(record));
    return st.scenes.back()->id;
}

// The returned record still belongs to the scene list; null means that no scene has this id.
static NslAVRecord *findScene(uint32_t id) {
    for (auto &s : scenes::storage().scenes)
        if (s->id == id)
            return s.get();
    return nullptr;
}

// An unknown scene id is ignored without a message.
void Session::setReferenceFrame(uint32_t scene, int frame) {
    if (NslAVRecord *s = findScene(scene))
        s->referenceFrame = frame;
}

void Session::setActScene(uint32_t scene) {
    mainstate::state().actSceneId = scene;
}

// ---------------------------------------------------------------- storyboard

void Session::clearStoryboard() {
    // Only the entries go. The scenes keep their ids and can be appended again.
    scenes::storage().entries.clear();
}

int Session::appendEntry(uint32_t scene, std::string *error) {
    NslAVRecord *s = findScene(scene);
    if (!s) {
        setError(error, "no scene with id " + std::to_string(scene));
        return -1;
    }
    auto &entries = scenes::storage().entries;
    entries.emplace_back();
    // A bare pointer: the scene list owns the record, and several entries may share one scene.
    entries.back().scene = s;
    // Entry positions depend on their neighbours, so the layout is worked out again after the list
    // changes.
    scenes::relayout(nullptr);
    // This index is what setTransition and setLongFX take as entry.
    return static_cast<int>(entries.size() - 1);
}

bool Session::setTransition(int entry, const Operator &op, int frames, std::string *error) {
    auto &entries = scenes::storage().entries;
    // The test for a negative entry must come first, as the cast would turn -1 into a huge index.
    if (entry < 0 || static_cast<size_t>(entry) >= entries.size()) {
        setError(error, "no storyboard entry " + std::to_string(entry));
        return false;
    }
    auto t = std::make_unique<NslSBTransition>();
    // Only the handle is stored, so the entry does not keep the operator alive; the operator's
    // destructor removes the transition.
    t->op = op.handle();
    t->length = frames;
    t->entry = static_cast<size_t>(entry);
    // The former transition is kept aside, because whether the new one fits is known only after it
    // is in place and laid out.
    std::unique_ptr<NslSBTransition> old = std::move(entries[entry].transition);
    entries[entry].transition = std::move(t);
    if (!scenes::relayout(error)) {
        entries[entry].transition = std::move(old);
        // The refused attempt was laid out with the new transition, so the positions are computed
        // again for the restored one.
        scenes::relayout(nullptr);
        return false;
    }
    return true;
}

bool Session::setLongFX(int entry, const Operator &op, int first, int frames, std::string *error) {
    auto &entries = scenes::storage().entries;
    if (entry < 0 || static_cast<size_t>(entry) >= entries.size()) {
        setError(error, "no storyboard entry " + std::to_string(entry));
        return false;
    }
    // Brings startFrame up to date before it is used below to place the effect.
    scenes::relayout(nullptr);
    auto fx = std::make_unique<NslSBLongFX>();
    fx->op = op.handle();
    // first counts from the entry, start from the beginning of the storyboard: an entry at frame
    // 75 and a first of 10 give 85.
    fx->start = entries[entry].startFrame + first;
    fx->length = frames;
    fx->entry = static_cast<size_t>(entry);
    // Same scheme as in setTransition: swap in the new effect, lay out, and put the former one
    // back if the layout refuses.
    std::unique_ptr<NslSBLongFX> old = std::move(entries[entry].longFX);
    entries[entry].longFX = std::move(fx);
    if (!scenes::relayout(error)) {
        entries[entry].longFX = std::move(old);
        return false;
    }
    return true;
}

int Session::effectFrames(const Operator &op) const {
    return scenes::effectLength(op.handle());
}

// Takes the furthest end, not the sum of lengths, so overlapping frames count once: entries at 0
// and 75 with lengths 100 and 50 give 125. An empty storyboard gives 0.
int Session::storyboardFrames() const {
    const auto &entries = scenes::storage().entries;
    int end = 0;
    for (const auto &e : entries)
        end = std::max(end, e.startFrame + (e.scene ? e.scene->length : 0));
    return end;
}

// ---------------------------------------------------------------- operators

std::unique_ptr<Operator> Session::loadOperator(const std::string &name, std::string *error) {
    if (!plainName(name)) {
        setError(error, "'" + name + "' is not an effect name");
        return nullptr;
    }
    const std::string dir = operatorDir();
    if (dir.empty()) {
        setError(error, "no operator directory (KVOPS is not set)");
        return nullptr;
    }
    const std::string path = dir + "/" + name + ".so";
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        setError(error, "unknown effect '" + name + "': no " + path);
        return nullptr;
    }
    // RTLD_NOW makes a missing symbol fail here with a message instead of in the middle of a run.
    // RTLD_LOCAL keeps the plug-ins' symbols apart, as they export the same names.
    void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char *why = dlerror();
        setError(error, "cannot load " + path + ": " + (why ? why : "unknown reason"));
        return nullptr;
    }
    auto info = reinterpret_cast<GetOperatorInfoFn>(dlsym(lib, "GetOperatorInfo"));
    if (!info) {
        setError(error, path + " is not an operator (no GetOperatorInfo)");
        return nullptr;
    }
    auto impl = std::make_unique<Operator::Impl>();
    impl->name = name;
    impl->path = path;
    impl->library = lib;
    impl->tags = info();
    if (!impl->tags) {
        setError(error, path + ": GetOperatorInfo gave no description");
        return nullptr;
    }
    size_t settingsSize = 0, stateSize = 0;
    bool haveAction = false, haveSettings = false, haveState = false, ended = false;
    // The walk stops after 256 tags. A table without OPTAG_END by then leaves ended false and is
    // refused below.
    for (int i = 0; i < 256; ++i) {
        const OpTag &t = impl->tags[i];
        if (t.tag == OPTAG_END) {
            ended = true;
            break;
        }
        switch (t.tag) {
        case OPTAG_LONGFX:
            impl->longFX = t.value != 0;
            break;
        case OPTAG_ACTION:
            impl->action = reinterpret_cast<OperatorActionFn>(t.value);
            haveAction = t.value != 0;
            break;
        case OPTAG_GADGET0:
        case OPTAG_GADGET1:
        case OPTAG_GADGET2:
        case OPTAG_GADGET3:
            // The index is the distance from OPTAG_GADGET0, so the four gadget tags must have
            // consecutive values.
            impl->gadgets[t.tag - OPTAG_GADGET0] = reinterpret_cast<GadgetDescriptor *>(t.value);
            break;
        case OPTAG_SETTINGS:
            // Only the size is taken from the plug-in's descriptor; the settings themselves live
            // in a block of the host's own, allocated below.
            if (t.value) {
                settingsSize = reinterpret_cast<const SettingsDescriptor *>(t.value)->size;
                haveSettings = true;
            }
            break;
        case OPTAG_STATESIZE:
            // The tag counts as present even with value 0: a plug-in without state still has to
            // carry it.
            stateSize = t.value;
            haveState = true;
            break;
        default:
            break;
        }
    }
    // 16 MiB, or 16777216 bytes, as the upper bound for the settings and for the state, checked
    // before either is allocated.
    const size_t kLimit = 16u << 20;
    if (!ended || !haveAction || !haveSettings || !haveState || settingsSize > kLimit ||
        stateSize > kLimit) {
        setError(error, path + ": the operator description is incomplete or implausible");
        return nullptr;
    }
    // The schema is optional; without the function, schema() returns null.
    if (auto schema = reinterpret_cast<GetSettingsSchemaFn>(dlsym(lib, "GetSettingsSchema")))
        impl->schema = schema();
    impl->settings.assign(settingsSize, 0);
    impl->stateSize = stateSize;
    // At least 16 bytes, so that a state size of 0 still yields a real block. The nothrow form
    // returns null, which is reported as an ordinary load error.
    impl->state =
        ::operator new(std::max<size_t>(stateSize, 16), std::align_val_t(16), std::nothrow);
    if (!impl->state) {
        setError(error, "out of memory for the operator state of " + name);
        return nullptr;
    }
    std::memset(impl->state, 0, std::max<size_t>(stateSize, 16));
    // Must come after the assign above, which allocates the buffer this points to.
    impl->descriptor.settings = impl->settings.data();
    impl->descriptor.size = settingsSize;
    impl->descriptor.reserved = 0;
    // The host operator's startup tags lead to the descriptor, and through it to the host's
    // settings block.
    impl->host.startupTags[OPTAG_SETTINGS] = reinterpret_cast<uintptr_t>(&impl->descriptor);
    return std::unique_ptr<Operator>(new Operator(std::move(impl)));
}

// A directory that is unset or cannot be opened gives an empty list, not an error.
std::vector<std::string> Session::listOperators() const {
    std::vector<std::string> names;
    const std::string dir = operatorDir();
    DIR *d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (!d)
        return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        // The length test drops a file called just ".so". The name is checked with its ending, so
        // those three characters count towards the 200.
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".so") == 0 && plainName(n)) {
            const std::string path = dir + "/" + n;
            void *lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (!lib)
                continue;
            // Having the right ending is not enough: a library is listed only if it exports both
            // functions.
            if (dlsym(lib, "GetOperatorInfo") && dlsym(lib, "OperatorAction"))
                names.push_back(n.substr(0, n.size() - 3));
            // Kept loaded, as loadOperator keeps what it loads.
        }
    }
    closedir(d);
    // readdir gives no particular order; sorting makes the list the same from call to call.
    std::sort(names.begin(), names.end());
    return names;
}

// ---------------------------------------------------------------- messages

static uint32_t storyboardWordFor(const Operator &op) {
    // 0 when effectLength finds a length for the operator, 1 when it returns a negative value. It
    // is asked afresh for each message, so storyboard changes between messages are seen.
    return scenes::effectLength(op.handle()) >= 0 ? 0 : 1;
}

int32_t Session::setup(Operator &op, uint32_t length, uint32_t flags) {
    OpActionMsg m{};
    m.type = OPMSG_SETUP;
    m.flags = flags;
    m.length = length;
    m.storyboardWord = storyboardWordFor(op);
    // Kept for render and cleanup, which must send the same flags and length as this setup. They
    // are stored before sending, whatever the plug-in answers.
    op.impl_->runFlags = flags;
    op.impl_->runLength = length;
    return op.send(m);
}

ImagePtr Session::render(Operator &op, uint32_t position, int32_t *result) {
    ops::Run &r = ops::run();
    // A picture left over from an earlier message is freed first, so that what stands in output
    // afterwards comes from this render.
    if (r.output)
        opFreeImage(r.output);
    r.output = nullptr;
    // Set only while the message is under way; cleared as soon as send returns.
    r.rendering = true;
    r.position = position;
    r.lastError.clear();
    OpActionMsg m{};
    m.type = OPMSG_RENDER;
    m.position = position;
    m.flags = op.impl_->runFlags;
    m.length = op.impl_->runLength;
    m.storyboardWord = storyboardWordFor(op);
    const int32_t res = op.send(m);
    r.rendering = false;
    // Ownership moves from the run to the returned pointer. The run's pointer is cleared next, or
    // the picture would be freed twice.
    ImagePtr out(r.output);
    r.output = nullptr;
    if (result)
        *result = res;
    // A non-zero answer discards any picture the plug-in did deliver. The caller gets null and
    // finds the reason in *result.
    if (res != 0)
        out.reset();
    return out;
}

void Session::readAhead(const Operator &op, uint32_t position) {
    ops::readAhead(op.handle(), op.inputCount(), static_cast<int>(position));
}

int32_t Session::cleanup(Operator &op) {
    // Pictures read ahead for the run are dropped before the plug-in is told to clean up.
    ops::dropReadAhead();
    OpActionMsg m{};
    m.type = OPMSG_CLEANUP;
    m.flags = op.impl_->runFlags;
    m.length = op.impl_->runLength;
    m.storyboardWord = storyboardWordFor(op);
    return op.send(m);
}

int32_t Session::gadget(Operator &op, int index, uint32_t length, uint32_t flags) {
    // Uses the caller's flags and length and leaves the stored ones alone, so a gadget message
    // does not disturb the values of a run.
    OpActionMsg m{};
    m.type = OPMSG_GADGET;
    m.gadget = static_cast<uint16_t>(index);
    m.flags = flags;
    m.length = length;
    m.storyboardWord = storyboardWordFor(op);
    return op.send(m);
}

// ---------------------------------------------------------------- sources

ImagePtr Session::sourceField(const Operator &op, int input, uint32_t position,
                              std::string *error) {
    ops::Run &r = ops::run();
    OpHandle previous = r.op;
    // Has the run name this operator during the fetch, as send does for a message, and restores
    // the former one at the end.
    r.op = op.handle();
    // Cleared so that the text reported on failure belongs to this fetch and not to an earlier
    // one.
    r.lastError.clear();
    ImagePtr image(opGetField(input, static_cast<int>(position)));
    if (!image)
        setError(error, r.lastError);
    r.op = previous;
    return image;
}

ImagePtr Session::clipFrame(int frame, int field, std::string *error) {
    return ImagePtr(ops::readClipFrame(frame, field, error));
}

ImagePtr Session::outputFrame(int frame, std::string *error) {
    // A progressive frame is read whole, which field -1 asks for.
    if (!format().interlaced)
        return clipFrame(frame, -1, error);
    // The two fields are fetched in time order. If the first fails, the second is not tried, so
    // the error text of the first survives.
    ImagePtr first = clipFrame(frame, ops::sourceFieldAt(frame, 0), error);
    ImagePtr second = first ? clipFrame(frame, ops::sourceFieldAt(frame, 1), error) : nullptr;
    if (!second)
        return nullptr;
    ImagePtr woven = weaveInTimeOrder(*first, *second, format().fieldOrder());
    if (!woven)
        setError(error,
                 "clip-store frame " + std::to_string(frame) + " cannot be woven from its fields");
    return woven;
}

ImagePtr Session::finalFrame(int frame, std::string *error) {
    // Maps a storyboard frame to a clip-store frame; a negative number means that the storyboard
    // has nothing there.
    const int clipFrameNumber = nslSBGetFinalFrame(frame, 0);
    if (clipFrameNumber < 0) {
        setError(error, "storyboard frame " + std::to_string(frame) + " is outside the storyboard");
        return nullptr;
    }
    return clipFrame(clipFrameNumber, -1, error);
}

// ---------------------------------------------------------------- scripted user

bool Session::loadEvents(const std::string &path, std::string *error) {
    // The script functions return 0 on success and keep their reason for a failure in
    // guiScriptLastError.
    if (guiScriptLoadEvents(path.c_str()) != 0) {
        setError(error, guiScriptLastError());
        return false;
    }
    return true;
}

bool Session::loadAnswers(const std::string &path, std::string *error) {
    if (guiScriptLoadAnswers(path.c_str()) != 0) {
        setError(error, guiScriptLastError());
        return false;
    }
    return true;
}

bool Session::screenshot(const std::string &path, std::string *error) {
    if (guiSaveLastDialogScreenshot(path.c_str()) != 0) {
        setError(error, "cannot save the screenshot " + path);
        return false;
    }
    return true;
}

int Session::scenePickerCount() const {
    return mainstate::state().scenePickerCount;
}
int Session::keepRendersCount() const {
    return mainstate::state().keepRendersCount;
}
void Session::resetKeepRendersCount() {
    mainstate::state().keepRendersCount = 0;
}
void Session::setHardwareStatus(uint32_t status) {
    mainstate::state().hardwareStatus = status;
}

// ---------------------------------------------------------------- Y4M and weaving

ImagePtr weaveFields(const OpImage &top, const OpImage &bottom) {
    // Both fields must agree in format and size, and only these two pixel formats can be woven;
    // anything else gives null.
    if (top.format != bottom.format || top.width != bottom.width || top.height != bottom.height ||
        (top.format != OPIMAGE_YUVA && top.format != OPIMAGE_YUV420))
        return nullptr;
    const int w = top.width, h = top.height;
    // Every row comes from a field.
    ImagePtr frame(newImageToOverwrite(w, h * 2, top.format));
    if (!frame)
        return nullptr;
    if (top.format == OPIMAGE_YUVA) {
        for (int y = 0; y < h * 2; ++y) {
            // Even rows come from the top field and odd ones from the bottom field: frame row 5 is
            // row 2 of the bottom field. Each picture's own bytesPerRow is used, as the three may
            // differ.
            const OpImage &src = (y & 1) ? bottom : top;
            std::memcpy(frame->planes[0] + static_cast<size_t>(y) * frame->bytesPerRow,
                        src.planes[0] + static_cast<size_t>(y / 2) * src.bytesPerRow,
                        static_cast<size_t>(w) * 4);
        }
    } else {
        // Planar 4:2:0: luma rows and chroma rows alternate between fields.
        for (int y = 0; y < h * 2; ++y) {
            const OpImage &src = (y & 1) ? bottom : top;
            // Planar pictures are taken as packed, with rows exactly w bytes apart in luma and cw
            // bytes apart in chroma.
            std::memcpy(frame->planes[0] + static_cast<size_t>(y) * w,
                        src.planes[0] + static_cast<size_t>(y / 2) * w, w);
        }
        // Chroma has half the width and half the rows: fields of 720 x 288 have chroma of 360 x
        // 144, woven into 288 chroma rows.
        const int cw = w / 2, ch = h / 2;
        for (int p = 1; p < 3; ++p)
            for (int y = 0; y < ch * 2; ++y) {
                const OpImage &src = (y & 1) ? bottom : top;
                std::memcpy(frame->planes[p] + static_cast<size_t>(y) * cw,
                            src.planes[p] + static_cast<size_t>(y / 2) * cw, cw);
            }
    }
    // Field info and aspect come from the top field, even when the bottom field is first in time.
    std::memcpy(frame->fieldInfo, top.fieldInfo, sizeof frame->fieldInfo);
    frame->aspect = top.aspect;
    return frame;
}

// Turns time order into position: only with BottomFirst is the first field the bottom one.
ImagePtr weaveInTimeOrder(const OpImage &first, const OpImage &second, FieldOrder order) {
    return order == FieldOrder::BottomFirst ? weaveFields(second, first)
                                            : weaveFields(first, second);
}

Y4MWriter::~Y4MWriter() {
    abandon();
}

// Sample aspect ratio of a frame of W x H shown at the format's display aspect.
static void sampleAspect(const OutputFormat &f, int *num, int *den) {
    // Sample aspect is display aspect times height over width. For 4:3 at 720 x 576 that is 2304
    // to 2160.
    long n = static_cast<long>(f.aspectNum) * f.height,
         d = static_cast<long>(f.aspectDen) * f.width;
    // Euclid's algorithm leaves the greatest common divisor in a. Here 2304 and 2160 give 144, and
    // so the reduced ratio 16:15.
    long a = n, b = d;
    while (b) {
        const long t = a % b;
        a = b;
        b = t;
    }
    *num = static_cast<int>(n / a);
    *den = static_cast<int>(d / a);
}

bool Y4MWriter::open(const std::string &path, const OutputFormat &format, std::string *error) {
    // A video still open in this writer is given up, together with its temporary file.
    abandon();
    path_ = path;
    struct stat st {};
    // An existing pipe or device is written directly, since renaming a file over it would replace
    // it. Regular files and new paths get a temporary file beside them, with the process id in its
    // name to keep processes apart.
    inPlace_ = stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
    if (!inPlace_)
        temp_ = path + ".part" + std::to_string(getpid());
    FILE *f = std::fopen(inPlace_ ? path.c_str() : temp_.c_str(), "wb");
    if (!f) {
        setError(error, "cannot write " + path + ": " + std::strerror(errno));
        // Nothing was created, so a later abandon must have no name to remove.
        temp_.clear();
        return false;
    }
    return start(f, format, error);
}

bool Y4MWriter::openStream(int fd, const std::string &name, const OutputFormat &format,
                           std::string *error) {
    abandon();
    path_ = name;
    // Tells finish that there is no temporary file to rename.
    inPlace_ = true;
    // The writer closes its own duplicate, so the caller's descriptor stays open after finish or
    // abandon.
    const int copy = dup(fd);
    FILE *f = copy >= 0 ? fdopen(copy, "wb") : nullptr;
    if (!f) {
        setError(error, "cannot write " + name + ": " + std::strerror(errno));
        // When fdopen fails, it has not taken over the duplicate, which must then be closed here.
        if (copy >= 0)
            close(copy);
        return false;
    }
    return start(f, format, error);
}

bool Y4MWriter::start(void *file, const OutputFormat &format, std::string *error) {
    FILE *f = static_cast<FILE *>(file);
    file_ = f;
    unsent_ = 0;
    // May be null when memory is short; the video is then written without flushing along the way,
    // which is why later uses test it.
    flush_.reset(new (std::nothrow) GrowingFileFlush(fileno(f)));
    width_ = format.width;
    height_ = format.height;
    interlaced_ = format.interlaced;
    int an = 1, ad = 1;
    sampleAspect(format, &an, &ad);
    // The Y4M interlacing letter: p for progressive, b for bottom field first, t for top field
    // first.
    const char order = format.fieldOrder() == FieldOrder::Progressive   ? 'p'
                       : format.fieldOrder() == FieldOrder::BottomFirst ? 'b'
                                                                        : 't';
    if (std::fprintf(f, "YUV4MPEG2 W%d H%d F%d:%d I%c A%d:%d C420jpeg\n", width_, height_,
                     format.rateNum, format.rateDen, order, an, ad) < 0) {
        setError(error, "cannot write " + path_ + ": " + std::strerror(errno));
        // Closes the file that was just taken over and removes the temporary one, so a failed
        // start leaves the writer closed.
        abandon();
        return false;
    }
    return true;
}

namespace {
// 8 MiB. A 720 x 576 frame adds 622080 bytes, so the flush comes with every 14th frame.
constexpr size_t kWritebackBytes = 8u << 20;
}

bool Y4MWriter::write(const OpImage &frame, std::string *error) {
    FILE *f = static_cast<FILE *>(file_);
    if (!f) {
        setError(error, "the video file is not open");
        return false;
    }
    // The size stands once in the header, and the frames carry none of their own, so each must
    // match it.
    if (frame.width != width_ || frame.height != height_) {
        setError(error, "a frame of " + std::to_string(frame.width) + " x " +
                            std::to_string(frame.height) + " does not fit a video of " +
                            std::to_string(width_) + " x " + std::to_string(height_));
        return false;
    }
    // Points at the caller's frame or at the converted copy; converted must therefore live until
    // the planes are written.
    const OpImage *planar = &frame;
    ImagePtr converted;
    if (frame.format != OPIMAGE_YUV420) {
        converted.reset(opAllocImage(frame.width, frame.height, OPIMAGE_YUV420, 0));
        if (!converted || !frameToPlanar(frame, interlaced_, converted.get())) {
            setError(error, "cannot convert a frame to planar video");
            return false;
        }
        planar = converted.get();
    }
    const size_t ySize = static_cast<size_t>(width_) * height_;
    const size_t cSize = static_cast<size_t>(width_ / 2) * (height_ / 2);
    // The chain stops at the first short write, so the error text describes that one.
    bool ok = std::fputs("FRAME\n", f) >= 0 &&
              std::fwrite(planar->planes[0], 1, ySize, f) == ySize &&
              std::fwrite(planar->planes[1], 1, cSize, f) == cSize &&
              std::fwrite(planar->planes[2], 1, cSize, f) == cSize;
    // Every few frames what was written is flushed to the disk beside the
    // writing, so that the flush before the rename waits for the last
    // frames only.
    unsent_ += ySize + 2 * cSize;
    if (ok && unsent_ >= kWritebackBytes) {
        // Moves the bytes from the stdio buffer to the system first; flush_ works on the
        // descriptor and would not see them otherwise.
        ok = std::fflush(f) == 0;
        if (ok && flush_)
            flush_->more();
        unsent_ = 0;
    }
    if (!ok)
        setError(error, "cannot write " + path_ + ": " + std::strerror(errno));
    return ok;
}

bool Y4MWriter::finish(std::string *error) {
    FILE *f = static_cast<FILE *>(file_);
    if (!f) {
        setError(error, "the video file is not open");
        return false;
    }
    // From here on f is closed by this function alone; with file_ cleared, the destructor's
    // abandon cannot close it again.
    file_ = nullptr;
    // A pipe or a device has nothing to sync; a file given as standard
    // output is synced like any other.
    struct stat st {};
    const bool regular = fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    // The first failure is the one reported: the steps below still run but set failed only while
    // it is 0.
    int failed = flush_ ? flush_->finish() : 0;
    flush_.reset();
    // fflush must precede fsync, which only covers what has already left the stdio buffer.
    if ((std::fflush(f) != 0 || (regular && fsync(fileno(f)) != 0)) && failed == 0)
        failed = errno;
    if (std::fclose(f) != 0 && failed == 0)
        failed = errno;
    std::string why = "cannot write " + path_ + ": " + std::strerror(failed);
    // The rename happens only when all earlier steps succeeded, so path_ does not receive a file
    // known to be incomplete. Output written in place has no rename.
    if (failed != 0 || (!inPlace_ && !renameIntoPlaceDurably(temp_, path_, &why))) {
        setError(error, why);
        if (!temp_.empty())
            std::remove(temp_.c_str());
        temp_.clear();
        return false;
    }
    temp_.clear();
    return true;
}

// Gives up an unfinished video and does nothing on a writer that is already closed. What was
// written in place stays where it went.
void Y4MWriter::abandon() {
    // Goes before fclose, because the flusher was given this file's descriptor.
    flush_.reset();
    if (file_) {
        std::fclose(static_cast<FILE *>(file_));
        file_ = nullptr;
    }
    if (!temp_.empty()) {
        std::remove(temp_.c_str());
        temp_.clear();
    }
}

} // namespace vlmhost
