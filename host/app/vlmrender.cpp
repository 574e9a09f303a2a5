// vlmrender: the command-line host. Lists, describes and renders the effects
// of the operator directory, runs their dialogs with scripted events, and
// renders the demo.
#include "cliprange.h"
#include "codecs.h"
#include "datadirs.h"
#include "dialogscript.h"
#include "dialogwindow.h"
#include "edit.h"
#include "fileutil.h"
#include "formatchoice.h"
#include "framefolder.h"
#include "materials.h"
#include "outputfiles.h"
#include "parallel.h"
#include "logreasons.h"
#include "picture.h"
#include "probe.h"
#include "progress.h"
#include "seed.h"
#include "settings_io.h"
#include "timesyntax.h"
#include "version.h"
#include "videoout.h"
#include "workers.h"
#include "workerwarm.h"

#include "vlmhost/guiscript.h"
#include "vlmhost/hostgui.h"
#include "vlmhost/hostclip.h"
#include "vlmhost/hostopcommon.h"
#include "vlmhost/logger.h"
#include "vlmhost/session.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

using vlmhost::ImagePtr;
using vlmhost::Operator;
using vlmhost::Session;

namespace {

// Turns one command line into one exit status: main strips leading -v flags, prepares the
// environment and hands the rest to a cmd function. Most commands parse their words with
// parseOptions into an Options table keyed by each option's main name, then work through a
// Session. Rendering packs the options into a RenderJob, and runRender carries it out, both in the
// process the user started and in worker processes, which skip the output, sound and progress
// steps. Frames reach the output files through FrameSinks, in the order open, write for each
// frame, then finish; without finish the files are not put in place. The demo reuses the same path
// by filling in RenderJobs itself.
const int kExitFailure = 1;
// Returned when the command line itself is at fault, so that scripts can tell a mistyped option
// from a run that failed (kExitFailure).
const int kExitUsage = 2;

// The prefix of the messages on stderr. main extends it with the command's name, so that a message
// reads "vlmrender render: ..." and the hint of usageError names the help of that command.
std::string g_command = "vlmrender";
// Set once by main before a command runs; runRender reads it to decide whether to show the seed.
bool g_verbose = false; // -v

// One clear message on stderr.
int fail(int status, const std::string &message) {
    // The status comes back unchanged so that a caller can report and leave in one statement,
    // "return fail(...)". cmdDemo ignores it when one effect cannot be loaded and goes on with the
    // next.
    std::fprintf(stderr, "%s: %s\n", g_command.c_str(), message.c_str());
    return status;
}

// Adds where to look for help: with g_command "vlmrender probe" the message ends in "(see
// 'vlmrender probe --help')".
int usageError(const std::string &message) {
    return fail(kExitUsage, message + " (see '" + g_command + " --help')");
}

// ---------------------------------------------------------------- options

struct Options {
    // Keyed by OptionDef::name whatever spelling was typed: the value of "-i a.mp4" is found under
    // "--input". Looking up an alias finds nothing.
    std::map<std::string, std::vector<std::string>> values;
    // The words that belong to no option, in the order given, such as the EFFECT. A lone "-"
    // counts as one of them.
    std::vector<std::string> positional;
    // Set by --help or -h. Parsing goes on after it, so an unknown option later in the line is
    // still reported instead of the help.
    bool help = false;

    // True as soon as the option was given, even with an empty value ("--offset="). Callers
    // combine it with get() to tell an empty value from a missing option.
    bool has(const std::string &k) const { return values.count(k) != 0; }
    // The fallback stands in for an option that was not given, not for one given with an empty
    // value: "--fit=" yields an empty string here, not "pad". Of several values the last one
    // counts.
    std::string get(const std::string &k, const std::string &fallback = "") const {
        auto it = values.find(k);
        return it == values.end() || it->second.empty() ? fallback : it->second.back();
    }
    // Returns a reference, so the result must not outlive this Options object; callers that need
    // the list longer copy it, as cmdRender does into its RenderJob.
    const std::vector<std::string> &all(const std::string &k) const {
        // Static so that the reference returned for an absent option stays valid after the call.
        static const std::vector<std::string> none;
        auto it = values.find(k);
        return it == values.end() ? none : it->second;
    }
};

// One option a command accepts. The name is the key its values are stored under, so a command must
// ask for exactly this spelling, even where it is the short one: "--bitrate" is the alias of
// "-b:v" and is read back as "-b:v".
struct OptionDef {
    std::string name;  // "--length"
    std::string alias; // "-i"
    // Consulted for options with a value only: given twice without it, such an option is an error.
    // A flag may be repeated either way.
    bool repeatable = false;
    bool flag = false; // takes no value ("-y")
};

// Parses args; false with *error for an unknown option or a missing value.
bool parseOptions(const std::vector<std::string> &args, const std::vector<OptionDef> &defs,
                  Options *out, std::string *error) {
    // The index also moves inside the loop, when an option takes the next word as its value.
    for (size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i];
        // Recognised before the command's own table, so no command has to list --help. It is not
        // seen where a preceding option takes the word as its value.
        if (a == "--help" || a == "-h") {
            out->help = true;
            continue;
        }
        // The size test lets a lone "-" through as a positional word. A bare "--" has two
        // characters and so is looked up as an option.
        if (a.size() > 1 && a[0] == '-') {
            std::string value;
            bool inlineValue = false;
            const size_t eq = a.find('=');
            // Only the long form can carry its value after "=": "--crf=18" is split into "--crf"
            // and "18", while "-crf=18" stays whole and matches no option. The split is at the
            // first "=", so "--set=text=Hello" keeps "text=Hello" as the value.
            if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
                value = a.substr(eq + 1);
                a = a.substr(0, eq);
                inlineValue = true;
            }
            const OptionDef *def = nullptr;
            for (const auto &s : defs)
                if (a == s.name || (!s.alias.empty() && a == s.alias))
                    def = &s;
            // a holds the name without its inline value by now, so the message names just the
            // option.
            if (!def) {
                *error = "unknown option '" + a + "'";
                return false;
            }
            if (def->flag) {
                if (inlineValue) {
                    *error = "option '" + a + "' takes no value";
                    return false;
                }
                // The stored "1" merely makes has() true; nobody reads the text of a flag.
                out->values[def->name].push_back("1");
                continue;
            }
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    *error = "option '" + a + "' needs a value";
                    return false;
                }
                // The next word is taken as it stands, even when it begins with a dash. That is
                // what lets "-o -" mean standard output.
                value = args[++i];
            }
            // operator[] creates the empty list on first use, so a list that is not empty means
            // the option came before, under either of its spellings.
            auto &slot = out->values[def->name];
            if (!def->repeatable && !slot.empty()) {
                *error = "option '" + def->name + "' given twice";
                return false;
            }
            slot.push_back(value);
            continue;
        }
        out->positional.push_back(a);
    }
    return true;
}

// ---------------------------------------------------------------- environment

std::string binaryDir() {
    // Finds the folder of the running program through /proc, so it does not depend on the working
    // directory or on how the program was called. For /opt/x/bin/vlmrender the result is
    // /opt/x/bin.
    char buf[4096];
    // readlink does not write a closing zero; one byte is held back so that buf[n] below stays
    // inside the buffer even when the path fills it.
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0)
        return ".";
    buf[n] = 0;
    std::string p(buf);
    const size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

// KVOPS and KVHOME beside the binary unless the environment sets them; the
// plug-ins read them too.
void setUpEnvironment() {
    // Has to run before a Session looks for the effects, which is why main calls it ahead of the
    // commands. A variable that is set but empty counts as set and is left alone.
    const std::string dir = binaryDir();
    if (!std::getenv("KVOPS"))
        setenv("KVOPS", vlmrender::operatorDirFor(dir).c_str(), 1);
    if (!std::getenv("KVHOME"))
        setenv("KVHOME", vlmrender::hostHomeFor(dir).c_str(), 1);
}

// Every field makes and frees pictures of a few megabytes (sources, the
// read-back, the woven frame). Kept in the heap once freed, up to a 4K
// frame's size, they are used again as they are, instead of being handed
// back to the system and faulted in page by page for the next field.
void keepFreedPictures() {
    // 32 << 20 is 33554432 bytes, 32 MiB. Blocks below this threshold come from the heap rather
    // than from a mapping of their own, which would go back to the system when freed.
    constexpr int kLargestKept = 32 << 20; // the largest the heap may take
    mallopt(M_MMAP_THRESHOLD, kLargestKept);
    // The heap gives memory at its top back once more than this is free there: 8 * 32 MiB = 256
    // MiB, room for several of the largest pictures. Raising the first threshold alone would still
    // let the top be trimmed between fields.
    mallopt(M_TRIM_THRESHOLD, 8 * kLargestKept);
}

// stat follows symbolic links, so a link to a folder counts as one. A path that does not exist or
// cannot be examined gives false, without a reason.
bool isDirectory(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// A failure with the reasons the host log holds (logreasons.h).
std::string withLog(const std::string &message) {
    return vlmrender::withLogReasons(message);
}

// ---------------------------------------------------------------- lengths

// "--length": frames ("50", "50f"), seconds ("2s") or [HH:]MM:SS.mmm; the
// effect's positions, two a frame (its fields, also for progressive output).
bool parseLength(const std::string &text, const vlmhost::OutputFormat &format, int *positions,
                 std::string *error) {
    // The rate turns seconds into frames, so the session's format must be set before this is
    // called. At 25 frames a second "2s" is 50 frames, hence 100 positions; "50" and "50f" give
    // the same.
    long frames = 0;
    if (!vlmrender::parseTime(text, format.rateNum, format.rateDen, &frames, error, "--length",
                              {vlmrender::BareNumber::Frames}))
        return false;
    // The upper limit also keeps the doubled value below within an int: 1000000 frames are 2000000
    // positions. *positions is left untouched on failure.
    if (frames < 1 || frames > 1000000) {
        *error = "--length '" + text + "' is " + std::to_string(frames) +
                 " frames; give 1 ... 1000000 frames";
        return false;
    }
    *positions = static_cast<int>(2 * frames);
    return true;
}

// ---------------------------------------------------------------- rendering

struct RenderJob {
    // Filled in by cmdRender from the options or by cmdDemo with fixed choices, and taken by
    // runRender as const. demoPatterns uses it for the output paths alone and never passes it to
    // runRender.
    std::string effect;
    std::vector<std::string> inputs;
    // The ending picks the writer in FrameSinks::open; "-" means the stream on streamFd.
    std::string output; // .y4m, .mp4/.mov/.mkv or PATTERN%d.png; may be empty when sheet is set
    std::vector<vlmrender::InputRange> ranges; // per input; may be shorter than inputs
    vlmrender::VideoOptions video;             // --codec, --crf
    std::string playable; // an MP4 written as well (the demo's, beside its sheet)
    std::string sheet;
    // cmdRender replaces this default with an empty text when --length is absent, which lets a
    // long effect follow its input. The demo keeps "2s", so its long effects have a fixed length.
    std::string length = "2s";    // empty: a long effect runs over its input's length, else 2 s
    std::string offset;           // --offset
    bool whole = false;           // --whole: the inputs before and after the effect as well
    bool noAudio = false;         // -an
    // Left empty by cmdRender; runRender fills it in on a copy of the job once the sound of the
    // inputs is known.
    vlmrender::SoundFormat sound; // of the video file; none: no sound
    std::string format = "auto";
    std::vector<std::string> sets;
    std::string settingsFile, saveSettingsFile;
    bool progress = false;
    vlmrender::ScaleOptions scale;                              // -j, --positions, worker mode
    vlmrender::MaterialOptions materials;                       // --scene, --picture, --cap, --side
    vlmrender::Overwrite overwrite = vlmrender::Overwrite::Ask; // -y, -n
    // cmdRender points this at a duplicate of the original standard output before descriptor 1 is
    // redirected to stderr.
    int streamFd = 1;                     // where "-o -" writes (standard output as it was given)
    long startNumber = 1;                 // -start_number: the first PNG frame's number
    // Kept as text so that "not given" differs from seed 0.
    std::string seed;                     // --seed; empty: the settings file's or a fresh one
    std::string progressTarget;           // -progress
    vlmhost::Fit fit = vlmhost::Fit::Pad; // --fit
};

// Sink for the rendered frames: the video file, PNG files and the sheet.
class FrameSinks {
  public:
    // `source`: the colour tags of the first input, which video files follow.
    bool open(const RenderJob &job, const vlmhost::OutputFormat &format, int frames,
              std::string *error, const vlmhost::ColourTags &source = vlmhost::ColourTags()) {
        // A copy, because the job is const and the colour tags of the source are added to it here.
        vlmrender::VideoOptions video = job.video;
        video.sourceColour = source;
        if (job.output.empty() && job.sheet.empty()) {
            *error = "no output: give -o FILE.y4m, -o FILE.mp4 (.mov, .mkv), -o PATTERN%d.png or "
                     "--sheet FILE.png";
            return false;
        }
        // Comes before any writer is opened, so that a refused file leaves nothing started. It
        // also sets startNumber_, which the PNG branch below needs to name its first picture.
        if (!checkOverwrite(job, frames, error))
            return false;
        outputPath_ = job.output;
        if (!job.output.empty()) {
            if (vlmrender::isStandardOutput(job.output)) {
                // A stream has no temporary file: temporary_ stays empty, and that is how write()
                // and bytesWritten() tell it from a .y4m file.
                y4m_ = true;
                if (!writer_.openStream(job.streamFd, "standard output", format, error))
                    return false;
            } else if (vlmrender::endsWithNoCase(job.output, ".y4m")) {
                y4m_ = true;
                if (!writer_.open(job.output, format, error))
                    return false;
                temporary_ = writer_.temporaryPath();
                // Registered so that the file can be removed when a signal ends the program
                // (installCleanupOnSignal in main); the destructor takes the name off the list
                // again.
                vlmrender::registerTemporary(temporary_);
            } else if (vlmrender::isVideoFileName(job.output)) {
                // The sound format goes in when the file is opened, so it has to be settled before
                // open() is called. runRender opens the sound first for that reason.
                if (!video_.open(job.output, format, video, error, job.sound))
                    return false;
                videoOpen_ = true;
            } else if (vlmrender::endsWithNoCase(job.output, ".png")) {
                // The same parse in checkOverwrite ignores a pattern it cannot read; the message
                // about it is given here.
                if (!vlmrender::parseNumberPattern(job.output, &pngPattern_, error)) {
                    *error = "output " + *error;
                    return false;
                }
                // Given the name of the first picture, with the --start_number already applied:
                // frame%04d.png from 1 starts at frame0001.png.
                if (!frames_.open(vlmrender::numberedName(pngPattern_, startNumber_), error))
                    return false;
                numbered_ = true;
            } else {
                *error = "output " + job.output +
                         ": use a .y4m file, a video file (.mp4, .mov, .mkv) or a PNG pattern "
                         "with %d (frame%d.png)";
                return false;
            }
        }
        // Takes nothing but the colour from the source: --codec, --crf and the like do not reach
        // the playable copy, and it is opened without a sound format.
        vlmrender::VideoOptions playable;
        playable.sourceColour = source;
        if (!job.playable.empty() && !playable_.open(job.playable, format, playable, error))
            return false;
        // Reached only when open() succeeded or there was nothing to open, so write() can rely on
        // the flag.
        playableOpen_ = !job.playable.empty();
        if (!job.sheet.empty()) {
            if (!vlmrender::endsWithNoCase(job.sheet, ".png")) {
                *error = "--sheet " + job.sheet + ": a contact sheet is a .png file";
                return false;
            }
            sheetPath_ = job.sheet;
            // Told the number of frames in advance, because the sheet spreads its pictures evenly
            // over the whole run. The aspect lets it show pixels that are not square in the right
            // shape.
            sheet_.emplace(frames, 12, 240, format.aspectNum, format.aspectDen);
        }
        return true;
    }

    // index counts from 0 within this run, also for a part of a render, so each part's pictures
    // are numbered from startNumber_. An output that was not opened is passed over; with none
    // opened, as in a worker, the call does nothing and succeeds. The first failing output stops
    // the rest.
    bool write(int index, const OpImage &frame, std::string *error) {
        if (y4m_ && !writer_.write(frame, error))
            return false;
        // Nothing on disk can be measured for a stream, so its size is added up: 6 bytes for the
        // "FRAME" line and one and a half bytes a pixel. A frame of 720 by 576 adds 6 + 414720 * 3
        // / 2 = 622086 bytes.
        if (y4m_ && temporary_.empty()) // a stream: its header and frames so far
            streamBytes_ += 6 + static_cast<int64_t>(frame.width) * frame.height * 3 / 2;
        if (videoOpen_ && !video_.write(frame, error))
            return false;
        if (playableOpen_ && !playable_.write(frame, error))
            return false;
        if (numbered_) {
            // With a start number of 100, index 0 becomes picture 100 and index 5 picture 105.
            const std::string name = vlmrender::numberedName(pngPattern_, startNumber_ + index);
            // The picture is written under its staged path and takes its final name in finish().
            // It is added to the list only after the write succeeded, so a failed picture is never
            // committed.
            const std::string staged = frames_.stagedPath(name);
            if (!vlmrender::writePng(vlmrender::toRgb(frame), staged, error))
                return false;
            frames_.add(name);
            pngBytes_ += fileSize(staged);
        }
        // Asks first, so that frames the sheet does not show cost nothing.
        if (sheet_ && sheet_->wants(index))
            sheet_->offer(index, frame);
        return true;
    }

    // Sound of the video file (opened with it).
    bool writeAudio(const std::vector<float> &samples, int channels, std::string *error) {
        // Without a video file there is nowhere to put sound and the call succeeds. The writer
        // wants the count for one channel: 3840 values in 2 channels are 1920. channels must not
        // be 0 when a video file is open; runRender calls this only when there is sound.
        return !videoOpen_ || video_.writeAudio(samples.data(),
                                                static_cast<int>(samples.size() / channels), error);
    }

    // Completes the outputs in an order that lets a late failure be undone. It must be called once
    // all frames are written; if it is not reached or fails, the guard and the writers drop what
    // they hold when the object goes away.
    bool finish(std::string *error) {
        if (sheet_) {
            if (!vlmrender::writePng(sheet_->compose(), sheetPath_, error))
                return false;
            // The sheet is written straight to its final name. Handing it to the guard has it
            // removed again if one of the steps below fails.
            guard_.add(sheetPath_);
        }
        if (y4m_ && !writer_.finish(error))
            return false;
        if (videoOpen_ && !video_.finish(error))
            return false;
        if (playableOpen_ && !playable_.finish(error))
            return false;
        if (numbered_ && !frames_.commit(error)) // last: an old sequence stays until now
            return false;
        // Only here, with all outputs complete, does the guard let go of the sheet.
        guard_.commit();
        // Switches bytesWritten() to the final file, since the temporary one no longer exists
        // under its old name.
        finished_ = true;
        return true;
    }

    // Runs on failures and exceptions as well. The body comes before the members are destroyed, so
    // the name is off the signal list by the time writer_ deals with its temporary file.
    ~FrameSinks() { vlmrender::unregisterTemporary(temporary_); }

    // Bytes of the output so far (as far as they can be seen before the end).
    int64_t bytesWritten() const {
        // A .y4m file that was renamed into place is measured under its final name. Before
        // finish() the last line applies, where the outputs not in use each contribute 0.
        if (finished_ && !temporary_.empty())
            return pngBytes_ + fileSize(outputPath_);
        if (finished_ && videoOpen_)
            return pngBytes_ + streamBytes_ + fileSize(outputPath_);
        return pngBytes_ + streamBytes_ + fileSize(temporary_) + fileSize(video_.temporaryPath());
    }

  private:
    // 0 for an empty path or a file that cannot be examined, so callers can add up sizes without
    // asking which outputs are open.
    static int64_t fileSize(const std::string &path) {
        struct stat st {};
        return !path.empty() && stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    }

    // Every file the run would write that exists already may be replaced
    // (-y), is kept (-n) or is asked about; checked before anything starts.
    bool checkOverwrite(const RenderJob &job, int frames, std::string *error) {
        // The first three places are fixed and may be empty. The names of numbered pictures are
        // added behind them, which the use of names[3] below relies on.
        std::vector<std::string> names = {job.output, job.playable, job.sheet};
        startNumber_ = job.startNumber;
        // A pattern of its own, since pngPattern_ is not filled in until open() reaches the PNG
        // branch. A pattern that cannot be read adds no names and is left for open() to report.
        vlmrender::NumberPattern pattern;
        std::string why;
        if (vlmrender::endsWithNoCase(job.output, ".png") &&
            vlmrender::parseNumberPattern(job.output, &pattern, &why))
            for (int k = 0; k < frames; ++k)
                names.push_back(vlmrender::numberedName(pattern, job.startNumber + k));
        // Stops at the first file that may not be replaced. For numbered output this covers each
        // picture of the run: 50 frames from number 1 check 1 to 50.
        for (const std::string &name : names)
            if (!name.empty() && !vlmrender::mayReplace(name, job.overwrite, error))
                return false;
        // A folder or a place that cannot be written is told now, not
        // after the render (numbered pictures: the first one's place).
        const std::string first = names.size() > 3 ? names[3] : job.output;
        // One picture stands for the sequence. The settings file is included although it is
        // written after the render, so that a bad place for it does not surface at the very end.
        for (const std::string &name : {first, job.playable, job.sheet, job.saveSettingsFile})
            if (!name.empty() && !vlmrender::checkOutputPlace(name, error))
                return false;
        return true;
    }

    // True for a .y4m file and for the stream alike.
    bool y4m_ = false;
    vlmhost::Y4MWriter writer_; // abandons its temporary file unless finished
    bool videoOpen_ = false;
    vlmrender::VideoWriter video_; // the same for MP4, MOV and MKV files
    bool playableOpen_ = false;
    vlmrender::VideoWriter playable_;
    bool numbered_ = false;
    vlmrender::NumberPattern pngPattern_;
    long startNumber_ = 1;
    // temporary_ is the working name of a .y4m file; it is empty for a stream and for the other
    // kinds of output.
    std::string sheetPath_, temporary_;
    int64_t pngBytes_ = 0, streamBytes_ = 0;
    std::string outputPath_; // the video file, once renamed into place
    bool finished_ = false;
    std::optional<vlmrender::ContactSheet> sheet_;
    vlmrender::FileGuard guard_;     // removes what was written unless finished
    vlmrender::StagedFrames frames_; // numbered pictures until the render succeeded
};

// Opens the inputs as clips and lays out the storyboard for the operator:
// a transition between two scenes (the outgoing scene's last frames meet the
// incoming scene's first), or a long effect over the start of one scene.
bool buildStoryboard(Session &s, Operator &op, const std::vector<std::string> &inputs, int frames,
                     std::string *error) {
    // Used for the dialog, which needs the clips in place but no trimming, offset or plan: the
    // request carries only the inputs, and the opened list and the plan are dropped. The inputs
    // have to be open before they can be laid out, which the && keeps in order.
    vlmrender::EditRequest request;
    request.inputs = inputs;
    std::vector<vlmrender::EditInput> opened;
    vlmrender::EditPlan plan;
    return vlmrender::openEditInputs(s, op, request, frames, &opened, error) &&
           vlmrender::layOutEdit(s, op, request, opened, frames, &plan, error);
}

// Tells once that an input's frames are chosen by their times.
void tellRetimedInputs(const vlmhost::OutputFormat &format) {
    // Reads the clip store, so it says nothing until the inputs are open. runRender calls it
    // outside workers only, or each worker would repeat the lines.
    const std::string out = vlmhost::rateText(format.rateNum, format.rateDen) + " fps";
    for (const vlmhost::ClipInfo &c : vlmhost::clipStoreList()) {
        // Clips whose frames are used one for one need no remark.
        if (!c.retimed)
            continue;
        const std::string own = vlmhost::rateText(c.sourceFpsNum, c.sourceFpsDen) + " fps";
        const std::string pace =
            c.variableRate ? "has frames at an uneven pace (about " + own + ")" : "runs at " + own;
        std::fprintf(stderr,
                     "%s: input %s %s, the output %s: its frames are chosen by their times, so "
                     "it keeps its speed\n",
                     g_command.c_str(), c.name.c_str(), pace.c_str(), out.c_str());
    }
}

// Runs a whole render and returns the exit status. The same code serves the process the user
// started and its workers: they share the set-up from the format to the materials, then a worker
// waits for its orders while the parent opens the sound and the outputs. The order matters, since
// the rate fixes the length, the inputs may replace it, and the settings and plan depend on the
// result.
int runRender(const RenderJob &job) {
    Session s;
    std::string error, note;
    // "auto" takes the format from the first input, so a failure there is the input's and ends
    // with status 1; a format that was named and is wrong ends with 2.
    vlmhost::OwnedFormat format;
    if (!vlmrender::chooseFormat(job.format, job.inputs, &format, &note, &error))
        return fail(job.format == "auto" ? kExitFailure : kExitUsage, error);
    // True here for a process started as a worker. It can also turn true further down, when
    // startWorkers returns in a copy of this process; tests of it after that point see the new
    // value.
    bool worker = vlmrender::isWorker(job.scale);
    if (!note.empty() && !worker)
        std::fprintf(stderr, "%s: %s\n", g_command.c_str(), note.c_str());
    if (!s.setFormat(format.format(), &error))
        return fail(kExitUsage, error);
    auto op = s.loadOperator(job.effect, &error);
    if (!op)
        return fail(kExitFailure, error);
    // A worker makes its renderer's context while the parent sets up.
    vlmrender::WarmRenderer warm;
    if (worker)
        warm.start(s);
    // Checked before the inputs are opened and the workers started, so that a material the effect
    // does not take is refused at once.
    if (!vlmrender::checkMaterialsFor(*op, job.materials, &error))
        return fail(kExitUsage, error);
    // Two for each output frame. When the length is to come from the input this is a provisional 2
    // s, replaced below.
    int positions = 0;
    if (!parseLength(job.length.empty() ? "2s" : job.length, s.format(), &positions, &error))
        return fail(kExitUsage, error);
    // The workers start as soon as the length is known (a long effect over
    // a video file takes the file's length once it is open). Before the
    // inputs are open they are copies of this process, which go on from
    // here as workers.
    vlmrender::ScaleOptions scale = job.scale;
    // Only a long effect waits for its input. A transition without --length starts its workers
    // with the 2 s already.
    const bool lengthFromInput = job.length.empty() && op->isLongFX();
    // Returns 0 to go on, or the exit status to leave with. It is called exactly once, at one of
    // two places: early when the length is known, or after the inputs told it.
    auto startWorkers = [&] {
        bool refused = false;
        if (!vlmrender::startWorkers(&scale, s, positions, !lengthFromInput, &refused, &error))
            return fail(refused ? kExitUsage : kExitFailure, error);
        // This process came back as a worker. Its renderer is warmed up here because the test
        // further up was made while it was still the parent.
        if (vlmrender::isWorker(scale) && !worker) {
            worker = true;
            warm.start(s);
        }
        return 0;
    };
    if (!lengthFromInput)
        if (const int status = startWorkers())
            return status;
    vlmrender::EditRequest request{job.inputs, job.ranges, job.offset, job.whole};
    std::vector<vlmrender::EditInput> inputs;
    // Set before the inputs are opened, so that it is in force for all of them.
    s.setFit(job.fit);
    // (positions + 1) / 2 turns positions back into frames, rounding an odd count up: 100 and 99
    // both give 50.
    if (!vlmrender::openEditInputs(s, *op, request, (positions + 1) / 2, &inputs, &error))
        return fail(kExitFailure, error);
    if (job.length.empty()) {
        // Below 0 is an error, 0 means the inputs do not settle the length and the 2 s stay, and
        // above 0 is the length in frames: 250 gives 500 positions.
        const int own = vlmrender::effectFramesFromInputs(*op, request, inputs, &error);
        if (own < 0)
            return fail(kExitUsage, error);
        if (own > 0)
            positions = 2 * own;
    }
    if (lengthFromInput)
        if (const int status = startWorkers())
            return status;
    // Waits for the final number of positions, because the defaults are made for a given length.
    // Then the file and the --set values are applied in this order, so that a later source
    // overrides an earlier one.
    vlmrender::newSettingsWithDefaults(s, *op, static_cast<uint32_t>(positions));
    if (!job.settingsFile.empty() && !vlmrender::loadSettings(*op, job.settingsFile, &error))
        return fail(kExitFailure, error);
    // In the order given, so of two values for one setting the last one stays.
    for (const auto &a : job.sets)
        if (!vlmrender::applyAssignment(*op, a, &error))
            return fail(kExitFailure, error);
    // Worked out again, since positions may have changed when the input gave the length.
    const int frames = (positions + 1) / 2;
    vlmrender::EditPlan plan;
    // Done after the settings and with the final length. The plan says how many frames the output
    // has, which is more than the effect's own with --whole.
    if (!vlmrender::layOutEdit(s, *op, request, inputs, frames, &plan, &error))
        return fail(kExitFailure, error);
    if (!vlmrender::applyMaterials(s, *op, job.materials, frames, &error))
        return fail(kExitFailure, error);
    if (!worker)
        tellRetimedInputs(s.format());

    vlmrender::FrameRange range{0, plan.totalFrames};
    // Narrows the range to the --positions share. --whole keeps the full plan, as cmdRender
    // refuses the two together, and a worker keeps it as well because its work comes with its
    // orders.
    if (!job.whole && !worker && !vlmrender::frameRange(job.scale, positions, &range, &error))
        return fail(kExitUsage, error);
    // The sound is the parent's: the workers render pictures only.
    RenderJob withSound = job;
    // Declared out here because the frame callback below goes on reading from it during the
    // render.
    vlmrender::AudioMix mix;
    if (!worker && !job.noAudio) {
        // A note of its own, so that the format's note from above is not printed a second time.
        std::string note;
        if (!vlmrender::openEditSound(&mix, plan, inputs, job.output, s.format(), range.first,
                                      &withSound.sound, &note, &error))
            return fail(kExitFailure, error);
        if (!note.empty())
            std::fprintf(stderr, "%s: %s\n", g_command.c_str(), note.c_str());
    }
    const vlmrender::SoundFormat &sound = withSound.sound;
    std::vector<float> samples;
    FrameSinks sinks;
    const std::vector<vlmhost::ClipInfo> clips = vlmhost::clipStoreList();
    // Opened before the effect is set up, so that a file that may not be replaced ends the run
    // early. A worker leaves the sinks closed, which makes their later calls do nothing. The first
    // clip gives the colour tags; without clips the default ones are used.
    if (!worker && !sinks.open(withSound, s.format(), range.count(), &error,
                               clips.empty() ? vlmhost::ColourTags() : clips.front().colour))
        return fail(kExitFailure, error);
    if (worker) {
        // Shared, because scale keeps the orders for the render after this block ends.
        auto orders = std::make_shared<vlmrender::WorkerOrders>();
        bool dismissed = false;
        if (!vlmrender::readWorkerOrders(*op, orders.get(), &dismissed, &error))
            return fail(kExitFailure, error);
        // There is no work left for this worker; that is a normal end and not a failure.
        if (dismissed)
            return 0;
        scale.orders = orders;
    }

    // The seed of the effect's random draws: --seed, the settings file's, or
    // a fresh one (shown with -v, saved with --save-settings); a worker's
    // comes with its orders.
    uint32_t seed = 0;
    // Has to be settled before the set-up below, since an effect may draw its random table there.
    // Workers given the same seed draw the same table.
    if (worker) {
        seed = scale.orders->seed;
    } else if (!job.seed.empty()) {
        // The result is not looked at: cmdRender has already refused a text that does not parse.
        vlmrender::parseSeed(job.seed, &seed);
    } else if (job.settingsFile.empty() ||
               !vlmrender::readSettingsSeed(job.settingsFile, &seed, &error)) {
        // readSettingsSeed returns false both when the file cannot be read and when it holds no
        // seed. A message tells the two apart: with one the run fails, without one a fresh seed is
        // drawn.
        if (!error.empty())
            return fail(kExitFailure, error);
        seed = vlmrender::freshSeed();
    }
    vlmrender::useSeed(seed);
    if (g_verbose && !worker)
        std::fprintf(stderr, "%s: seed %u (--seed %u draws the same again)\n", g_command.c_str(),
                     seed, seed);

    // Hands the seed on with the scale options, the way workers come by it.
    scale.seed = seed;

    // This process sets up a render context only when it renders itself.
    const bool rendersHere = worker || !scale.pool;
    // Set for a worker that is told to prepare before the settings of the first set-up are known.
    const bool provisional = worker && scale.orders->provisional;
    // A copy of the settings bytes as they are before the set-up, which may change them. It is
    // compared further down with what the first worker's set-up left.
    const std::vector<uint8_t> setUpWith =
        provisional ? std::vector<uint8_t>(op->settings(), op->settings() + op->settingsSize())
                    : std::vector<uint8_t>();
    // Empties the log first, so that withLog reports the reasons of this set-up and not of earlier
    // steps.
    vlmhostLogClear();
    if (rendersHere && s.setup(*op, static_cast<uint32_t>(positions), 0) != 0)
        return fail(kExitFailure, withLog(op->name() + " could not set up its render context"));
    // A worker set up ahead of the first one renders with the settings that
    // one's set-up left: when they are not those it set up with, it sets up
    // again with them, as a worker that waited for them would have. The
    // warm instance is held until then, so that the set-up again keeps the
    // render context instead of making it anew (VLMTiles2 draws its table
    // at set-up, so its workers always set up twice).
    if (provisional) {
        std::vector<uint8_t> first;
        // The cleanup lambda does not exist yet, so this path and the next one release the set-up
        // themselves.
        if (!vlmrender::readWorkerSettings(*op, &first, &error)) {
            s.cleanup(*op);
            return fail(kExitFailure, error);
        }
        // Equal bytes mean the set-up already made is the right one and nothing is repeated.
        // Otherwise the old set-up is released before the settings change, and the effect is set
        // up anew from them.
        if (first != setUpWith) {
            s.cleanup(*op);
            std::memcpy(op->settings(), first.data(), first.size());
            vlmhostLogClear();
            if (s.setup(*op, static_cast<uint32_t>(positions), 0) != 0)
                return fail(kExitFailure,
                            withLog(op->name() + " could not set up its render context"));
        }
    }
    warm.release();
    // From here on each way out has to go through this once. It does nothing in a parent that
    // leaves the rendering to its workers, since it never set the effect up.
    auto cleanup = [&] {
        if (rendersHere)
            s.cleanup(*op);
    };
    // Made only after a provisional worker has settled on its final settings.
    if (worker && !vlmrender::reportWorkerSetup(*op, *scale.orders, &error)) {
        cleanup();
        return fail(kExitFailure, error);
    }
    vlmrender::Progress progress;
    if (!worker && !progress.open({job.progress, job.progressTarget}, range.count(),
                                  s.format().rateNum, s.format().rateDen, op->name(), &error)) {
        cleanup();
        return fail(kExitFailure, error);
    }
    // Calls back here with the frames and with the number done. index counts from the start of the
    // range, not of the plan.
    const bool ok = vlmrender::renderEdit(
        s, *op, scale, positions, plan, range,
        [&](int index, const OpImage &frame, std::string *why) {
            // The picture goes first, then its sound. The sound is looked up by the frame's place
            // in the whole plan: for --positions 100:200 the range starts at frame 50, so index 0
            // asks the mix for frame 50 while the picture is still number 0 of this output.
            return sinks.write(index, frame, why) &&
                   (!sound.any() || (mix.frame(range.first + index, &samples, why) &&
                                     sinks.writeAudio(samples, sound.channels, why)));
        },
        [&](int done) { progress.update(done, sinks.bytesWritten()); }, &error);
    // Before the result is looked at, so that the context is released after a failed render too.
    cleanup();
    if (!ok) {
        progress.finish(false, sinks.bytesWritten());
        return fail(kExitFailure, error);
    }
    // The files appear under their final names here. A failure still counts as a failed render
    // although all the frames were made.
    if (!sinks.finish(&error)) {
        progress.finish(false, 0);
        return fail(kExitFailure, error);
    }
    progress.finish(true, sinks.bytesWritten());
    // Last, so that settings are saved only for a render that succeeded. The seed goes with them,
    // and a later run with this file and no --seed uses it again.
    if (!worker && !job.saveSettingsFile.empty() &&
        !vlmrender::saveSettings(*op, job.saveSettingsFile, &error, seed))
        return fail(kExitFailure, error);
    return 0;
}

// ---------------------------------------------------------------- commands

const char *const kMainHelp =
    "usage: vlmrender [-v] <command> [<args>]\n"
    "\n"
    "The command-line host of the 3D video effects.\n"
    "\n"
    "commands:\n"
    "  list       the effects in the operator directory and their kind\n"
    "  describe   an effect's gadgets and settings\n"
    "  render     render an effect to a video file (.y4m, .mp4, .mov, .mkv), PNG\n"
    "             frames or a contact sheet\n"
    "  dialog     run an effect's dialog with scripted events\n"
    "  demo       render every effect (or the test patterns) on built-in clips\n"
    "  concat     join the --positions ranges of a render (Y4M, MP4, MOV, MKV)\n"
    "  probe      what the host sees of an input: size, frame rate, fields, length\n"
    "  formats    the output formats\n"
    "  codecs     the video codecs, their containers and options\n"
    "\n"
    "  -v, --verbose   show the host's log lines (and the seed of a render)\n"
    "  --version       this program's version and the libraries it runs on\n"
    "\n"
    "'vlmrender <command> --help' tells more about a command.\n"
    "The operator directory is $KVOPS, else ../kvops beside this program;\n"
    "the host's data folder is $KVHOME, else ../kvhome. Installed, they are\n"
    "PREFIX/lib/vlm3d/kvops and PREFIX/share/vlm3d/kvhome.\n";

const char *const kListHelp =
    "usage: vlmrender list\n\nLists the effects found in the operator directory with their kind\n"
    "(transition or long effect).\n";

const char *const kDescribeHelp =
    "usage: vlmrender describe EFFECT [--json]\n\nShows the effect's kind, its dialogs and "
    "its settings: what each takes\n(type, range, choices), its default as new settings "
    "hold it, and its\nmeaning and unit.\n\n  --json                the same as JSON data\n";

const char *const kCodecsHelp =
    "usage: vlmrender codecs\n\nLists the video codecs for .mp4, .mov and .mkv outputs, whether "
    "this\n"
    "libavcodec has their encoders, the containers that hold them and their\n"
    "options.\n";

const char *const kFormatsHelp = "usage: vlmrender formats\n\nLists the named output formats "
                                 "and says how to write a custom one.\n";

// The first of three parts: cmdRender prints the text on materials and then kRenderHelpEnd after
// it, so a heading added at the end of this text lands in the middle of the help.
const char *const kRenderHelp =
    "usage: vlmrender render EFFECT [options] -i INPUT [-i INPUT] -o OUTPUT\n"
    "\n"
    "Renders the effect over its inputs: a transition takes two (the first\n"
    "one's last frames meet the second one's first), a long effect one.\n"
    "Times T are frames of the output (50f), seconds (2.5, 2.5s, 500ms) or\n"
    "[HH:]MM:SS[.mmm].\n"
    "\n"
    "Main options:\n"
    "  -o OUTPUT             FILE.y4m (interlaced formats: fields woven into frames),\n"
    "                        FILE.mp4, FILE.mov (H.264) or FILE.mkv (FFV1, lossless),\n"
    "                        numbered PNG pictures (frame%04d.png, frame%d.png), or -\n"
    "                        for a Y4M stream on standard output; a FIFO is written in\n"
    "                        place\n"
    "  -y                    replace existing output files\n"
    "  -n                    keep existing output files and stop; without -y or -n,\n"
    "                        asked on a terminal, else refused\n"
    "  --format F            output format: a name, WxH@RATE[p|i][:AN:AD] such as\n"
    "                        1920x1080@29.97p, or auto (the default): the first\n"
    "                        input's size, rate, scan and aspect (a pattern: pal); see\n"
    "                        'vlmrender formats'. Inputs of another rate keep their\n"
    "                        speed: their frames are chosen by their times\n"
    "  --length T            the effect's length; a bare number counts frames (it\n"
    "                        counted fields before); default 2s, and a long effect\n"
    "                        over a video file runs from --offset to the file's end\n"
    "  --sheet FILE.png      a contact sheet of evenly spaced frames with their numbers\n"
    "  -start_number N       the number of the first PNG picture; default 1\n"
    "  -j N|auto             worker processes, each with its own renderer (default auto:\n"
    "                        one per core, at least 6 frames each, as many as the free\n"
    "                        memory holds; -j 1 renders here; an N that does not fit in\n"
    "                        memory is refused); the output is the same whatever N is;\n"
    "                        each gets twice its share of the cores as llvmpipe's\n"
    "                        threads unless LP_NUM_THREADS is set. A worker silent for\n"
    "                        longer than VLM_WORKER_TIMEOUT seconds (default 30 s and\n"
    "                        60 s a million pixels of the frame) is ended and the render\n"
    "                        fails\n"
    "  --positions A:B       only positions A up to B (not included), counted in fields\n"
    "                        (two a frame, progressive formats too; A and B even: frames\n"
    "                        A/2 up to B/2): one machine's share of a render; join the\n"
    "                        parts with 'vlmrender concat' (PNG frames count from 1 per\n"
    "                        part); not with --whole\n"
    "\n"
    "Input options:\n"
    "  -i INPUT              a video file (.mp4, .mov, .mkv, .y4m, ...), a .png/.jpg\n"
    "                        picture, numbered pictures (frame%04d.png, from the first\n"
    "                        number 0 to 4 that exists) or a built-in pattern:\n"
    "                        pattern:color=RRGGBB, pattern:bars, pattern:framenumber\n"
    "  -ss T, --in-point T   before an -i: the first frame of that input used\n"
    "  --out-point T         before an -i: the frame after the last one used\n"
    "  -t T                  before an -i: how long from the in-point\n"
    "  --whole               the finished clip: the inputs' own frames before and after\n"
    "                        the effect, not the effect's frames alone\n"
    "  --offset T            where the effect starts in the first input, from its\n"
    "                        in-point; default: a transition ends at the input's end,\n"
    "                        a long effect starts at the in-point\n"
    "  --fit pad|crop|stretch  inputs of another shape: kept whole between black bars\n"
    "                        (pad, the default), filling the frame cut to it (crop),\n"
    "                        or stretched to it\n"
    "\n"
    "Output and codec options (.mp4, .mov, .mkv; 'vlmrender codecs'):\n"
    "  -c:v NAME, --codec NAME  h264, h265 (hevc), prores (.mov, .mkv) or ffv1\n"
    "                        (.mkv, .mov); default by the extension\n"
    "  --crf N, -crf N       H.264/H.265 quality, 0 (best) ... 51; default 18 / 20\n"
    "  --preset NAME         H.264/H.265 speed, ultrafast ... placebo; default medium\n"
    "  -b:v RATE             H.264/H.265 bit rate instead of --crf (8M, 2500k)\n"
    "  --profile NAME        ProRes: proxy, lt, standard, hq (default), 4444, 4444xq\n"
    "  -an                   no sound (video files keep the inputs' sound otherwise:\n"
    "                        AAC in .mp4/.mov, FLAC in .mkv; a transition crossfades)\n"
    "\n"
    "Effect options:\n"
    "  --set NAME=VALUE      a setting ('vlmrender describe EFFECT'); repeatable\n"
    "  --settings FILE.json  settings read before the --set values\n"
    "  --save-settings FILE.json  the settings after the run, with the seed\n"
    "  --seed N              the seed of the effect's random draws (VLMTiles2's\n"
    "                        flight table), 0 ... 4294967295: the same seed draws the\n"
    "                        same; default: the settings file's, else a fresh one\n"
    "                        (-v shows it)\n";

// After the effects' materials (kMaterialsHelp).
const char *const kRenderHelpEnd =
    "\n"
    "Progress:\n"
    "  -stats, -nostats      the progress line on stderr (frames, fps, speed against\n"
    "                        real time, time left); default: when stderr is a terminal\n"
    "  -progress FILE        ffmpeg's key=value progress blocks (frame=, fps=,\n"
    "                        out_time_us=, speed=, progress=continue|end, ...) for\n"
    "                        scripts, into FILE or standard output (- or pipe:1)\n"
    "\n"
    "Nothing half-written is left behind: files are written under a temporary\n"
    "name and renamed at the end.\n";

// The ranges and defaults named here are set in cmdDialog (gadgets 0 to 3, "2s", the patterns); a
// change there has to be repeated in this text.
const char *const kDialogHelp =
    "usage: vlmrender dialog EFFECT [--events FILE] [options]\n"
    "\n"
    "Opens an effect's dialog (by default the one of its settings button) in a\n"
    "desktop window when a display is there and no events are given, or runs it\n"
    "with scripted GUI events and requester answers; then prints what changed in\n"
    "the settings. In the window the dialog's own close button (or OK) keeps the\n"
    "changes and saves them (--save-settings, else the --settings file); closing\n"
    "the window or Escape cancels and leaves the settings and files as they were.\n"
    "\n"
    "  --gadget N            gadget index 0..3 (default: the settings button)\n"
    "  --events FILE         JSON events: {\"gadget\": ID, \"value\": V}, \"ok\", \"cancel\",\n"
    "                        {\"class\": 7}, {\"screenshot\": \"file.png\"}; events aimed at\n"
    "                        elements not shown, hidden or disabled, events left after\n"
    "                        the dialog closed and screenshots not written fail the command\n"
    "  --lenient             ... only warn about them\n"
    "  --list-elements       print the elements of the dialog as it closed: ids, kinds,\n"
    "                        values, ranges, enabled or disabled, places and labels\n"
    "  --window, --no-window the desktop window even after scripted events / never\n"
    "  --answers FILE        JSON requester answers ({\"type\": \"scene\", \"id\": 2}, ...)\n"
    "  --screenshot FILE.png the dialog as the user last saw it\n"
    "  --settings FILE.json  settings to start from; --set NAME=VALUE as for render\n"
    "  --save-settings FILE.json  the settings after the dialog\n"
    "  -i INPUT              the storyboard's clips (default: built-in patterns)\n"
    "  --length T            the effect length, as for render (default 2s); --format NAME\n";

const char *const kDemoHelp =
    "usage: vlmrender demo [-o DIR]\n"
    "\n"
    "Renders every effect of the operator directory on built-in clips to\n"
    "DIR/<Effect>.y4m, DIR/<Effect>.mp4 (H.264, for any player) and a contact\n"
    "sheet DIR/<Effect>.png. With no effects it renders the host's test patterns\n"
    "to DIR/patterns.y4m, DIR/patterns.mp4 and DIR/patterns.png.\n"
    "DIR defaults to ../demo beside this program (build/demo).\n";

const char *const kProbeHelp =
    "usage: vlmrender probe INPUT\n\nShows what the host sees of an input (a video file, a "
    "picture or a\npattern): its size, frame rate, field order, colour\ntags and length.\n";

// Takes no options of its own: the empty table makes parseOptions refuse anything but --help.
int cmdProbe(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    if (!parseOptions(args, {}, &o, &error))
        return usageError(error);
    if (o.help) {
        std::fputs(kProbeHelp, stdout);
        return 0;
    }
    if (o.positional.size() != 1)
        return usageError("probe takes one INPUT");
    std::string text;
    // The whole text is gathered before printing, so a failed probe leaves nothing half-said on
    // standard output.
    if (!vlmrender::probeInput(o.positional[0], &text, &error))
        return fail(kExitFailure, error);
    std::fputs(text.c_str(), stdout);
    return 0;
}

int cmdFormats(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    if (!parseOptions(args, {}, &o, &error))
        return usageError(error);
    if (o.help) {
        std::fputs(kFormatsHelp, stdout);
        return 0;
    }
    // parseOptions collects stray words without complaint, so a command that takes none has to
    // refuse them itself.
    if (!o.positional.empty())
        return usageError("unexpected argument '" + o.positional[0] + "'");
    std::fputs(vlmrender::formatsText().c_str(), stdout);
    return 0;
}

int cmdCodecs(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    if (!parseOptions(args, {}, &o, &error))
        return usageError(error);
    if (o.help) {
        std::fputs(kCodecsHelp, stdout);
        return 0;
    }
    if (!o.positional.empty())
        return usageError("unexpected argument '" + o.positional[0] + "'");
    // The help is dealt with above, so this is printed for a plain "vlmrender codecs".
    std::fputs(vlmrender::describeCodecs().c_str(), stdout);
    return 0;
}

int cmdList(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    if (!parseOptions(args, {}, &o, &error))
        return usageError(error);
    if (o.help) {
        std::fputs(kListHelp, stdout);
        return 0;
    }
    if (!o.positional.empty())
        return usageError("unexpected argument '" + o.positional[0] + "'");
    Session s;
    const std::string dir = s.operatorDir();
    // A missing folder points to a wrong KVOPS or installation and fails the command, while a
    // folder without effects is a valid answer with status 0.
    if (!isDirectory(dir))
        return fail(kExitFailure, "the operator directory " + dir + " does not exist");
    const auto names = s.listOperators();
    if (names.empty()) {
        std::printf("no effects in %s\n", dir.c_str());
        return 0;
    }
    for (const auto &n : names) {
        // Each effect is loaded to learn its kind. One that cannot be loaded gets its reason in
        // the list and does not change the exit status, so the others are still shown.
        auto op = s.loadOperator(n, &error);
        if (!op) {
            std::printf("%-16s (cannot load: %s)\n", n.c_str(), error.c_str());
            continue;
        }
        std::printf("%-16s %s\n", n.c_str(), op->isLongFX() ? "long effect" : "transition");
    }
    return 0;
}

// Declared ahead because cmdDescribe uses it before its definition, which stands beside cmdDialog.
int settingsButton(const Operator &op);

int cmdDescribe(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    // The fourth value marks --json as a flag, so that it does not swallow the EFFECT behind it.
    if (!parseOptions(args, {{"--json", "", false, true}}, &o, &error))
        return usageError(error);
    if (o.help) {
        std::fputs(kDescribeHelp, stdout);
        return 0;
    }
    if (o.positional.size() != 1)
        return usageError("describe takes one EFFECT");
    Session s;
    auto op = s.loadOperator(o.positional[0], &error);
    if (!op)
        return fail(kExitFailure, error);
    // The defaults as new settings of a run of two seconds hold them.
    int positions = 0;
    // Cannot reuse a length from the user, as describe takes none; 2 s is also what render and
    // dialog fall back on.
    if (!parseLength("2s", s.format(), &positions, &error))
        return fail(kExitFailure, error);
    vlmrender::newSettingsWithDefaults(s, *op, static_cast<uint32_t>(positions));
    // Read from the settings record after the effect filled it in, so the values shown are those a
    // new run would start with.
    const nlohmann::json defaults = vlmrender::settingsToJson(*op);
    // The buttons open the effect's dialogs (vlmrender dialog --gadget N).
    std::vector<int> buttons;
    // An effect has up to four gadgets; gadget() gives null where there is none. The indices
    // collected are the ones "dialog --gadget" takes.
    for (int i = 0; i < 4; ++i)
        if (const GadgetDescriptor *g = op->gadget(i))
            if (g->header.kind == GADGET_BUTTON)
                buttons.push_back(i);
    // -1 when the effect has no button. The list is empty in that case, so no entry is marked by
    // mistake.
    const int lightButton = settingsButton(*op);
    if (o.has("--json")) {
        nlohmann::json d = vlmrender::describeSchemaJson(*op, defaults);
        d["effect"] = op->name();
        d["kind"] = op->isLongFX() ? "long effect" : "transition";
        // The number of -i inputs a render of this effect needs.
        d["inputs"] = op->isLongFX() ? 1 : 2;
        d["file"] = op->path();
        nlohmann::json dialogs = nlohmann::json::array();
        for (int b : buttons)
            dialogs.push_back({{"gadget", b}, {"lightSettings", b == lightButton}});
        d["dialogs"] = dialogs;
        std::printf("%s\n", d.dump(2).c_str());
        return 0;
    }
    std::printf("%s: %s\n  file %s\n", op->name().c_str(),
                op->isLongFX() ? "long effect, one input" : "transition, two inputs",
                op->path().c_str());
    if (!buttons.empty()) {
        std::printf("dialogs (vlmrender dialog %s --gadget N):", op->name().c_str());
        for (size_t i = 0; i < buttons.size(); ++i)
            std::printf("%s %d%s", i ? "," : "", buttons[i],
                        buttons[i] == lightButton ? " (light settings, the default)" : "");
        std::printf("\n");
    }
    // An effect may come without a schema; its dialogs are still listed above.
    if (op->schema())
        std::printf("settings (--set NAME=VALUE):\n%s",
                    vlmrender::describeSchema(*op, defaults).c_str());
    else
        std::printf("settings: not described by the effect\n");
    return 0;
}

// Checks the options as far as possible without loading the effect and turns them into a
// RenderJob. progress says whether stderr is a terminal, which is the default for the progress
// line.
int cmdRender(const std::vector<std::string> &args, bool progress) {
    Options o;
    std::string error;
    const std::vector<OptionDef> defs = {{"--input", "-i", true},
                                         {"--output", "-o", false},
                                         {"--sheet", "", false},
                                         {"--length", "", false},
                                         {"--format", "", false},
                                         {"--set", "", true},
                                         {"--settings", "", false},
                                         {"--save-settings", "", false},
                                         {"--jobs", "-j", false},
                                         {"--positions", "", false},
                                         {"--worker", "", false},
                                         {"--codec", "-c:v", false},
                                         {"--crf", "-crf", false},
                                         {"--scene", "", true},
                                         {"--preset", "-preset", false},
                                         {"-b:v", "--bitrate", false},
                                         {"--profile", "-profile:v", false},
                                         {"--picture", "", false},
                                         {"--picture-colour", "", false},
                                         {"--cap", "", false},
                                         {"--side", "", false},
                                         {"-y", "", true, true},
                                         {"-n", "", true, true},
                                         {"-start_number", "", false},
                                         {"--seed", "", false},
                                         {"-progress", "", false},
                                         {"-stats", "", false, true},
                                         {"-nostats", "", false, true},
                                         {"--offset", "", false},
                                         {"--whole", "", true, true},
                                         {"-an", "", true, true},
                                         {"--fit", "", false}};
    // --in-point/--out-point and -ss/-t belong to the -i that follows them.
    std::vector<std::string> rest = args;
    // One range for each input it was given for; the list may be shorter than the inputs.
    std::vector<vlmrender::InputRange> ranges;
    // Takes the range options out of rest while their place before an -i can still be seen. It
    // must come before parseOptions, which does not know them and would refuse "-ss".
    if (!vlmrender::takeInputRanges(rest, &ranges, &error))
        return usageError(error);
    if (!parseOptions(rest, defs, &o, &error))
        return usageError(error);
    if (o.help) {
        std::fputs(kRenderHelp, stdout);
        std::fputs(vlmrender::kMaterialsHelp, stdout);
        std::fputs(kRenderHelpEnd, stdout);
        return 0;
    }
    // Tested after the help, so that "render --help" works without an effect or an input.
    if (o.positional.empty())
        return usageError("render needs an EFFECT");
    if (o.positional.size() > 1)
        return usageError("unexpected argument '" + o.positional[1] + "'");
    if (!o.has("--input"))
        return usageError("render needs at least one input (-i INPUT)");
    RenderJob job;
    job.effect = o.positional[0];
    job.inputs = o.all("--input");
    job.output = o.get("--output");
    job.sheet = o.get("--sheet");
    // An empty length tells runRender that the user gave none, so an empty value that was typed
    // has to be refused on the next lines.
    job.length = o.has("--length") ? o.all("--length").back() : "";
    if (o.has("--length") && job.length.empty())
        return usageError("--length is empty");
    job.offset = o.get("--offset");
    if (o.has("--offset") && job.offset.empty())
        return usageError("--offset is empty");
    job.whole = o.has("--whole");
    job.noAudio = o.has("-an");
    if (job.whole && o.has("--positions"))
        return usageError("--positions renders a share of the effect's frames and does not "
                          "combine with --whole (render the whole edit on one machine, or the "
                          "effect's shares without --whole)");
    job.format = o.get("--format", "auto");
    // Only carried along here. The assignments are checked in runRender, which has the effect and
    // its settings at hand.
    job.sets = o.all("--set");
    job.settingsFile = o.get("--settings");
    job.saveSettingsFile = o.get("--save-settings");
    job.progress = progress;
    job.ranges = ranges;
    job.materials.scenes = o.all("--scene");
    job.materials.picture = o.get("--picture");
    job.materials.pictureColour = o.get("--picture-colour");
    job.materials.cap = o.get("--cap");
    job.materials.side = o.get("--side");
    // Notes which options were typed, in the order of kMaterialOptionNames, so that an option
    // given with an empty value is not mistaken for one left out.
    for (int k = 0; k < vlmrender::kMaterialOptionCount; ++k)
        job.materials.given[k] = o.has(vlmrender::kMaterialOptionNames[k]);
    if (!vlmrender::checkMaterialOptions(job.materials, &error))
        return usageError(error);
    if (o.has("-y") && o.has("-n"))
        return usageError("-y (replace existing files) and -n (keep them) exclude each other");
    job.overwrite = o.has("-y")   ? vlmrender::Overwrite::Yes
                    : o.has("-n") ? vlmrender::Overwrite::No
                                  : vlmrender::Overwrite::Ask;
    if (o.has("-start_number")) {
        const std::string text = o.get("-start_number");
        char *end = nullptr;
        // strtol sets errno on overflow but does not clear it on success, so an old value would
        // make a good number look wrong.
        errno = 0;
        const long first = std::strtol(text.c_str(), &end, 10);
        // The test for an empty text is needed because strtol reads it as 0 without leaving
        // anything over. "12x" is refused as end stops at the "x".
        if (text.empty() || *end || errno || first < 0 || first > 1000000000)
            return usageError("-start_number " + text + ": use a whole number 0 ... 1000000000");
        // Refused rather than ignored, so that the option does not seem to work for a video file.
        if (!vlmrender::endsWithNoCase(job.output, ".png"))
            return usageError("-start_number applies to numbered PNG output (frame%04d.png)");
        job.startNumber = first;
    }
    if (o.has("-stats") && o.has("-nostats"))
        return usageError("-stats and -nostats exclude each other");
    // These two override the terminal default handed in by main.
    if (o.has("-stats"))
        job.progress = true;
    if (o.has("-nostats"))
        job.progress = false;
    job.progressTarget = o.get("-progress");
    if (o.has("-progress") && job.progressTarget.empty())
        return usageError("-progress needs a file, or - for standard output");
    // Both would write into the same pipe, and the progress text would break up the video stream.
    if (vlmrender::progressToStandardOutput(job.progressTarget) &&
        vlmrender::isStandardOutput(job.output))
        return usageError("-progress " + job.progressTarget +
                          ": standard output carries the video (-o -); give a file");
    job.seed = o.get("--seed");
    uint32_t seed = 0;
    // The number is thrown away and the text kept: runRender reads it again and relies on this
    // check having passed.
    if (o.has("--seed") && !vlmrender::parseSeed(job.seed, &seed))
        return usageError("--seed " + job.seed + ": use a whole number 0 ... 4294967295");
    if (!vlmhost::parseFit(o.get("--fit", "pad"), &job.fit, &error))
        return usageError(error);
    job.video.codec = o.get("--codec");
    if (o.has("--crf")) {
        const std::string text = o.get("--crf"); // strtol's end points into it
        char *end = nullptr;
        const long crf = std::strtol(text.c_str(), &end, 10);
        // As for the start number, the empty text has to be caught apart from the number. An
        // overlong number needs no errno here, because strtol returns its limit and that is
        // outside 0 ... 51.
        if (text.empty() || *end || crf < 0 || crf > 51)
            return usageError("--crf " + text + ": use a whole number 0 (best) ... 51");
        job.video.crf = static_cast<int>(crf);
    }
    job.video.preset = o.get("--preset");
    job.video.profile = o.get("--profile");
    // Leaves the bit rate at its default when the option is absent, which means quality decides.
    if (o.has("-b:v") && !vlmrender::parseBitrate(o.get("-b:v"), &job.video.bitrate))
        return usageError("-b:v " + o.get("-b:v") +
                          ": give bits a second, such as 8M or 2500k (10k ... 2000M)");
    // These options do nothing for Y4M, PNG or a sheet alone, so giving one there is an error. The
    // names are the table's main names, which also catches the aliases.
    for (const char *name : {"--codec", "--crf", "--preset", "-b:v", "--profile"})
        if (o.has(name) && (job.output.empty() || !vlmrender::isVideoFileName(job.output)))
            return usageError(std::string(name) + " applies to a .mp4, .mov or .mkv output");
    if (!job.output.empty() && vlmrender::isVideoFileName(job.output) &&
        !vlmrender::checkVideoOptions(job.output, job.video, &error))
        return usageError(error);
    // Gets args as they came in, not rest, which has lost the range options of the inputs.
    if (!vlmrender::parseScaleOptions(o.get("--jobs"), o.get("--positions"), o.get("--worker"),
                                      args, &job.scale, &error))
        return usageError(error);
    vlmhost::OwnedFormat format;
    // A trial only, to report a wrong name before anything is opened; the result is dropped and
    // runRender works the format out again.
    if (job.format != "auto" && !vlmhost::parseOutputFormat(job.format, &format, &error))
        return fail(kExitUsage, error);
    // A worker is left out: its standard output must not be redirected, since the parent is the
    // one that writes the stream.
    if (vlmrender::isStandardOutput(job.output) && !vlmrender::isWorker(job.scale)) {
        if (isatty(1))
            return usageError("-o -: standard output is a terminal; pipe it into a program");
        // The stream alone goes to standard output; anything else printed
        // there lands on stderr. A reader that goes away is reported as a
        // failed write.
        job.streamFd = fcntl(1, F_DUPFD_CLOEXEC, 3);
        // The duplicate has to be taken before dup2 replaces descriptor 1, or the way to the pipe
        // would be lost. It is numbered 3 or higher, clear of the standard streams, and closes
        // itself in programs started from here.
        if (job.streamFd < 0 || dup2(2, 1) < 0)
            return fail(kExitFailure,
                        std::string("cannot write standard output: ") + std::strerror(errno));
        // Without this, writing to a closed pipe would end the process before it could report the
        // failure or clean up.
        std::signal(SIGPIPE, SIG_IGN);
    }
    return runRender(job);
}

// The settings button: the highest-numbered button gadget.
int settingsButton(const Operator &op) {
    // Counts down, so the first match is the highest: with buttons at 1 and 3 the result is 3. The
    // result is -1 when none of the four gadgets is a button.
    for (int i = 3; i >= 0; --i)
        if (const GadgetDescriptor *g = op.gadget(i))
            if (g->header.kind == GADGET_BUTTON)
                return i;
    return -1;
}

// Loads an effect as render does, runs one of its gadgets with a window, with scripted events or
// with both, and compares the settings before and after. Nothing is rendered to a file.
int cmdDialog(const std::vector<std::string> &args) {
    Options o;
    std::string error;
    const std::vector<OptionDef> defs = {{"--gadget", "", false},
                                         {"--events", "", false},
                                         {"--answers", "", false},
                                         {"--screenshot", "", false},
                                         {"--settings", "", false},
                                         {"--save-settings", "", false},
                                         {"--set", "", true},
                                         {"--input", "-i", true},
                                         {"--length", "", false},
                                         {"--format", "", false},
                                         {"--lenient", "", false, true},
                                         {"--list-elements", "", false, true},
                                         {"--window", "", false, true},
                                         {"--no-window", "", false, true}};
    if (!parseOptions(args, defs, &o, &error))
        return usageError(error);
    if (o.help) {
        std::fputs(kDialogHelp, stdout);
        return 0;
    }
    if (o.positional.size() != 1)
        return usageError("dialog takes one EFFECT");
    if (o.has("--window") && o.has("--no-window"))
        return usageError("--window and --no-window exclude each other");
    std::string noDisplay;
    // Asked once; noDisplay receives the reason, which the two messages below pass on.
    const bool display = vlmrender::displayAvailable(&noDisplay);
    if (o.has("--window") && !display)
        return fail(kExitFailure, "--window: " + noDisplay);
    // Events alone run without a window, since a script should not need a display; --window adds
    // one to them. Without events the window opens by itself when there is a display.
    const bool window =
        !o.has("--no-window") && display && (o.has("--window") || !o.has("--events"));
    // With neither a window nor events nobody could operate the dialog. --list-elements is let
    // through, as it only needs the dialog to open and close.
    if (!window && !o.has("--events") && !o.has("--list-elements"))
        return usageError(
            "dialog needs --events FILE" +
            (o.has("--no-window") ? std::string() : " or a display for its window: " + noDisplay));
    const std::string shot = o.get("--screenshot");
    if (!shot.empty() && !vlmrender::endsWithNoCase(shot, ".png"))
        return usageError("--screenshot " + shot + ": a screenshot is a .png file");

    Session s;
    // There is no "auto" here: without --format the session works in pal, whatever the inputs are.
    if (!s.setFormat(o.get("--format", "pal"), &error))
        return fail(kExitUsage, error);
    auto op = s.loadOperator(o.positional[0], &error);
    if (!op)
        return fail(kExitFailure, error);
    // The default; --gadget may name another one, and it need not be a button.
    int gadget = settingsButton(*op);
    if (o.has("--gadget")) {
        // The text stays alive while strtol's end points into it.
        const std::string text = o.get("--gadget");
        char *end = nullptr;
        const long g = std::strtol(text.c_str(), &end, 10);
        // Anything left after the number, a number outside 0 to 3 and a gadget the effect does not
        // have get the same message.
        if (!end || *end || g < 0 || g > 3 || !op->gadget(static_cast<int>(g)))
            return fail(kExitUsage, "--gadget " + text + ": " + op->name() + " has no such gadget");
        gadget = static_cast<int>(g);
    }
    if (gadget < 0)
        return fail(kExitFailure, op->name() + " has no button gadget");
    int positions = 0;
    if (!parseLength(o.get("--length", "2s"), s.format(), &positions, &error))
        return fail(kExitUsage, error);
    // The order of render: the effect's defaults, the file, then --set.
    vlmrender::newSettingsWithDefaults(s, *op, static_cast<uint32_t>(positions));
    if (!o.get("--settings").empty() && !vlmrender::loadSettings(*op, o.get("--settings"), &error))
        return fail(kExitFailure, error);
    for (const auto &a : o.all("--set"))
        if (!vlmrender::applyAssignment(*op, a, &error))
            return fail(kExitFailure, error);
    std::vector<std::string> inputs = o.all("--input");
    // Gives as many clips as the effect takes: one for a long effect, two for a transition.
    if (inputs.empty()) {
        inputs = {"pattern:bars"};
        if (!op->isLongFX())
            inputs.push_back("pattern:framenumber");
    }
    if (!buildStoryboard(s, *op, inputs, (positions + 1) / 2, &error))
        return fail(kExitFailure, error);
    // Without a file an empty list is loaded, so the script starts with no events. The two loaders
    // keep their messages in different places, which the failure below has to follow.
    if (o.has("--events") ? !s.loadEvents(o.get("--events"), &error)
                          : guiScriptLoadEventsText("[]") != 0)
        return fail(kExitFailure, o.has("--events") ? error : guiScriptLastError());
    if (o.has("--answers") && !s.loadAnswers(o.get("--answers"), &error))
        return fail(kExitFailure, error);
    // Counted before the dialog uses any up; scriptFaults needs the number to judge how the script
    // ended.
    const int scripted = guiScriptEventsLeft();

    // The readable form, for the list of changes. The raw bytes on the next line are for putting
    // the settings back, including whatever the readable form does not show.
    const nlohmann::json before = vlmrender::settingsToJson(*op);
    const std::vector<uint8_t> record(op->settings(), op->settings() + op->settingsSize());
    std::unique_ptr<vlmrender::DialogWindow> win;
    // Opened at the size of the host's screen. Without a window win stays null, and the tests of
    // it below skip the steps for a window.
    if (window) {
        win = vlmrender::DialogWindow::open(op->name() + " - vlmrender dialog", hgGetScreenWidth(),
                                            hgGetScreenHeight(), &error);
        if (!win)
            return fail(kExitFailure, error);
    }
    // Starts the count afresh, so that the line "host keeps its renders" speaks of this dialog
    // alone.
    s.resetKeepRendersCount();
    // Returns when the dialog is over; any window input and scripted events are used up during
    // this call.
    const int32_t result = s.gadget(*op, gadget, static_cast<uint32_t>(positions));
    const bool cancelled = win && guiInputCancelled();
    if (win) {
        if (win->dragPictures() > 1)
            std::printf("window: %d pictures while a slider was dragged, %.1f per second\n",
                        win->dragPictures(), win->dragPicturesPerSecond());
        // Closes the window now, so that it does not stay on the screen while the results are
        // printed.
        win.reset();
    }
    // Must come before the settings are read again below: a cancelled dialog then reports
    // "settings unchanged". The dialog may have written into the record while it was open. The
    // empty check is for effects without settings.
    if (cancelled && !record.empty()) // the settings as they were before the dialog
        std::memcpy(op->settings(), record.data(), record.size());
    const nlohmann::json after = vlmrender::settingsToJson(*op);
    // Taken after the dialog closed, from the picture the host kept.
    if (!shot.empty() && !s.screenshot(shot, &error))
        return fail(kExitFailure, error);
    if (o.has("--list-elements"))
        std::fputs(vlmrender::listElements().c_str(), stdout);
    const std::vector<std::string> faults =
        vlmrender::scriptFaults(o.get("--events", "events"), scripted);
    // Leaves before the settings are saved, so a script that a user could not have carried out
    // does not produce a settings file.
    if (!faults.empty() && !o.has("--lenient")) {
        for (const std::string &f : faults)
            std::fprintf(stderr, "vlmrender: %s\n", f.c_str());
        return fail(kExitFailure, "the events cannot all be given by a user (" +
                                      std::to_string(faults.size()) +
                                      (faults.size() == 1 ? " fault" : " faults") +
                                      "); --lenient runs such scripts with warnings, and no "
                                      "settings were saved");
    }
    std::printf("%s gadget %d returned %d\n", op->name().c_str(), gadget, result);
    const std::string changes = vlmrender::describeChanges(before, after);
    if (changes.empty())
        std::printf("settings unchanged\n");
    else
        std::printf("settings changed:\n%s", changes.c_str());
    std::printf("host keeps its renders: %s\n", s.keepRendersCount() > 0 ? "yes" : "no");
    // The window's OK saves into the settings file it started from too.
    const std::string save = !o.get("--save-settings").empty() ? o.get("--save-settings")
                             : window                          ? o.get("--settings")
                                                               : std::string();
    // A cancelled dialog writes no file. Otherwise the target is --save-settings, or the
    // --settings file when there was a window; a scripted run without --save-settings leaves its
    // source file alone.
    if (cancelled)
        std::printf("cancelled: settings%s\n",
                    save.empty() ? " not kept" : (" not saved, " + save + " kept").c_str());
    else if (!save.empty() && !vlmrender::saveSettings(*op, save, &error))
        return fail(kExitFailure, error);
    if (result != 0)
        return fail(kExitFailure, withLog(op->name() + " gadget " + std::to_string(gadget) +
                                          " reported failure"));
    return 0;
}

// Makes a folder with its parents. For "a/b" the loop tries "a" and then "a/b"; the last round has
// pos at npos, which makes substr take the whole text.
bool makeDirectories(const std::string &dir, std::string *error) {
    std::string path;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Starting one character on skips the leading slash of an absolute path, so the root is
        // never created.
        pos = dir.find('/', pos + 1);
        path = dir.substr(0, pos);
        if (path.empty())
            continue;
        // An existing entry is fine for the parents and on a repeated run. EEXIST is also what a
        // plain file of that name gives, which is why the result is checked after the loop.
        if (mkdir(path.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = "cannot make the folder " + path + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!isDirectory(dir)) {
        *error = dir + " is not a folder";
        return false;
    }
    return true;
}

// The host's test patterns through the storyboard, without effects.
int demoPatterns(const std::string &dir) {
    // Goes straight from the storyboard to FrameSinks without runRender, since there is no effect
    // to load, set up or seed.
    Session s;
    std::string error;
    const std::vector<std::pair<std::string, int>> clips = {
        {"pattern:bars", 50}, {"pattern:framenumber", 50}, {"pattern:color=2050C0", 25}};
    for (const auto &[clipName, frames] : clips) {
        // The length is part of the clip's name: "pattern:bars,frames=50". The three clips ask for
        // 50 + 50 + 25 = 125 frames.
        const int clip = s.addClip(clipName + ",frames=" + std::to_string(frames), &error);
        if (clip < 0)
            return fail(kExitFailure, error);
        const uint32_t scene = s.addScene(clip, 0, frames, &error);
        // A scene number of 0 means failure, while clips and entries report it with a negative
        // number.
        if (!scene || s.appendEntry(scene, &error) < 0)
            return fail(kExitFailure, error);
    }
    // Read back from the storyboard rather than added up, so the sinks expect as many frames as
    // the loop below will write.
    const int total = s.storyboardFrames();
    RenderJob job;
    job.output = dir + "/patterns.y4m";
    job.sheet = dir + "/patterns.png";
    job.playable = dir + "/patterns.mp4";
    job.overwrite = vlmrender::Overwrite::Yes; // the demo folder is the demo's own
    FrameSinks sinks;
    if (!sinks.open(job, s.format(), total, &error))
        return fail(kExitFailure, error);
    for (int k = 0; k < total; ++k) {
        // The frame is owned by the pointer and released at the end of each round, so one picture
        // is held at a time.
        ImagePtr frame = s.finalFrame(k, &error);
        if (!frame || !sinks.write(k, *frame, &error))
            return fail(kExitFailure, error);
    }
    if (!sinks.finish(&error))
        return fail(kExitFailure, error);
    std::printf("demo: no effects in %s yet; rendered the host's test patterns\n",
                s.operatorDir().c_str());
    std::printf("  %s (%d frames, %s)\n  %s (H.264, for any player)\n  %s (contact sheet)\n",
                job.output.c_str(), total, s.format().description, job.playable.c_str(),
                job.sheet.c_str());
    return 0;
}

// Renders one effect after the other and goes on after a failure, so that a broken effect does not
// hide the rest. The exit status tells at the end whether all of them worked.
int cmdDemo(const std::vector<std::string> &args, bool progress) {
    Options o;
    std::string error;
    if (!parseOptions(args, {{"--output", "-o", false}}, &o, &error))
        return usageError(error);
    if (o.help) {
        std::fputs(kDemoHelp, stdout);
        return 0;
    }
    if (!o.positional.empty())
        return usageError("unexpected argument '" + o.positional[0] + "'");
    // The default lies beside the program's folder and does not depend on the working directory.
    const std::string dir = o.get("--output", binaryDir() + "/../demo");
    if (!makeDirectories(dir, &error))
        return fail(kExitFailure, error);
    std::vector<std::string> names;
    {
        // In a block of its own, so that this session is gone before runRender or demoPatterns
        // opens another.
        Session s;
        names = s.listOperators();
    }
    if (names.empty())
        return demoPatterns(dir);
    int failures = 0;
    std::printf("demo: rendering %zu effect%s into %s\n", names.size(),
                names.size() == 1 ? "" : "s", dir.c_str());
    for (const auto &name : names) {
        bool longFX = false, sideScenes = false;
        {
            // Loads the effect just to learn what inputs it takes. The session ends with the
            // block, as runRender makes its own.
            Session s;
            auto op = s.loadOperator(name, &error);
            if (!op) {
                // Only prints; the returned status is not needed, as the failure is counted and
                // the loop goes on.
                fail(kExitFailure, error);
                ++failures;
                continue;
            }
            longFX = op->isLongFX();
            sideScenes = vlmrender::hasSideScenes(*op);
        }
        // A fresh job for each effect, so that settings and materials of one do not carry over to
        // the next. The length stays at its default of 2 s.
        RenderJob job;
        job.effect = name;
        job.inputs = longFX ? std::vector<std::string>{"pattern:bars"}
                            : std::vector<std::string>{"pattern:bars", "pattern:framenumber"};
        if (sideScenes) { // the box's side faces show the frame numbers
            job.materials.scenes = {"1=pattern:framenumber"};
            // Has to be set with the scene itself: cmdRender derives these marks from the options,
            // and here there are none.
            job.materials.given[vlmrender::kScene] = true;
        }
        // The default title is wider than the picture with the fonts Debian
        // has; the demo shows a short one whole, and the flight flying.
        if (name == "VLMText")
            job.sets = {"text=Hello"};
        if (name == "VLMTextFlight")
            job.sets = {"text=Hello", "flightDirection=right-to-left", "spinAxis=y"};
        job.output = dir + "/" + name + ".y4m";
        job.sheet = dir + "/" + name + ".png";
        job.playable = dir + "/" + name + ".mp4";
        job.overwrite = vlmrender::Overwrite::Yes; // the demo folder is the demo's own
        job.progress = progress;
        // runRender has printed the reason already; the paths below are listed for finished
        // effects only.
        if (runRender(job) != 0) {
            ++failures;
            continue;
        }
        std::printf("  %s\n  %s\n  %s\n", job.output.c_str(), job.playable.c_str(),
                    job.sheet.c_str());
    }
    if (failures)
        return fail(kExitFailure, std::to_string(failures) + " effect" +
                                      (failures == 1 ? "" : "s") + " could not be rendered");
    return 0;
}

} // namespace

// Prepares the process in an order the commands rely on, then picks one by name. Its return value
// is the exit status: 0, kExitFailure or kExitUsage from the code here.
int main(int argc, char **argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bool verbose = false;
    // Only in front of the command. A -v behind it belongs to the command's own options, and
    // "render -v" is refused as unknown.
    while (!args.empty() && (args[0] == "-v" || args[0] == "--verbose")) {
        verbose = true;
        args.erase(args.begin());
    }
    vlmhostLogSetEcho(verbose ? 1 : 0);
    g_verbose = verbose;
    // In place before a command can create temporary files.
    vlmrender::installCleanupOnSignal();
    // Must come before the first Session, which looks for the effects in the folder set here.
    setUpEnvironment();
    keepFreedPictures();
    // A call without a command is an error with status 2, unlike --help, which prints to standard
    // output and succeeds.
    if (args.empty())
        return usageError("no command given");
    const std::string cmd = args[0];
    args.erase(args.begin());
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        std::fputs(kMainHelp, stdout);
        return 0;
    }
    if (cmd == "--version" || cmd == "-version" || cmd == "version") {
        std::fputs(vlmrender::versionText().c_str(), stdout);
        return 0;
    }
    // Asks about stderr, where the progress line goes, so piping standard output away does not
    // turn it off.
    const bool progress = isatty(2) != 0;
    g_command = "vlmrender " + cmd;
    // An exception from a command, such as a failed allocation, becomes a message and status 1.
    // The objects of the command are destroyed on the way here, so unfinished outputs are dropped
    // as after an ordinary failure.
    try {
        if (cmd == "list")
            return cmdList(args);
        if (cmd == "describe")
            return cmdDescribe(args);
        if (cmd == "render")
            return cmdRender(args, progress);
        if (cmd == "dialog")
            return cmdDialog(args);
        if (cmd == "demo")
            return cmdDemo(args, progress);
        if (cmd == "concat")
            return vlmrender::cmdConcat(args);
        if (cmd == "probe")
            return cmdProbe(args);
        if (cmd == "formats")
            return cmdFormats(args);
        if (cmd == "codecs")
            return cmdCodecs(args);
    } catch (const std::exception &e) {
        return fail(kExitFailure, e.what());
    }
    // Reached for a name that matched nothing. The prefix goes back to the bare program, so that
    // the hint points to 'vlmrender --help' and not to the help of a command that does not exist.
    g_command = "vlmrender";
    return usageError("unknown command '" + cmd + "'");
}
