/*
 * Separates range options from the rest of a command line and later turns them into frame numbers.
 * The first pass collects them in one pending record, which the next input option takes over, so
 * each input with a value gets an entry, empty or not. The times stay text until the second step,
 * because turning them into frames needs the clip's frame rate and length.
 */
#include "cliprange.h"
#include "timesyntax.h"

namespace vlmrender {

namespace {

using Slot = std::string InputRange::*;

// Which field of InputRange an option sets; null when it is none of them.
Slot slotOf(const std::string &name) {
    if (name == "--in-point" || name == "-ss")
        return &InputRange::in;
    if (name == "--out-point")
        return &InputRange::out;
    if (name == "-t")
        return &InputRange::duration;
    return nullptr;
}

} // namespace

// Replaces args only on success; after a failure args is untouched, but ranges may already hold
// entries. For example, "-ss 2 -i a -i b" leaves "-i a -i b" and two entries, the first with in
// "2", the second empty.
bool takeInputRanges(std::vector<std::string> &args, std::vector<InputRange> *ranges,
                     std::string *error) {
    std::vector<std::string> rest;
    InputRange pending;
    std::vector<std::string> pendingNames;
    ranges->clear();
    for (size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i], value;
        bool inlineValue = false;
        const size_t eq = name.find('=');
        // Only names with two dashes are split at '=', so "-ss=2" stays whole, matches no option
        // and is passed on.
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            inlineValue = true;
        }
        if (auto slot = slotOf(name)) {
            if (!inlineValue) {
                if (i + 1 >= args.size()) {
                    *error = "option '" + name + "' needs a value";
                    return false;
                }
                value = args[++i];
            }
            if (value.empty()) {
                *error = "option '" + name + "' needs a value";
                return false;
            }
            // --in-point and -ss share one field, so giving both before the same input counts as a
            // repeat.
            if (!(pending.*slot).empty()) {
                *error = "option '" + name + "' given twice for one input";
                return false;
            }
            pending.*slot = value;
            pendingNames.push_back(name);
            continue;
        }
        rest.push_back(args[i]);
        const bool input = name == "-i" || name == "--input";
        if (input && (inlineValue || i + 1 < args.size())) {
            // Taking the file name along here keeps a name such as "-t" from being read as an
            // option on the next turn.
            if (!inlineValue)
                rest.push_back(args[++i]);
            if (!pending.out.empty() && !pending.duration.empty()) {
                *error = "--out-point and -t both end one input; give one of them";
                return false;
            }
            ranges->push_back(pending);
            pending = InputRange();
            pendingNames.clear();
        }
    }
    if (!pending.empty()) {
        *error = "'" + pendingNames.front() +
                 "' comes after the last input; give it before the -i it applies to";
        return false;
    }
    args = std::move(rest);
    return true;
}

bool resolveRange(const InputRange &range, const std::string &input, int clipFrames, int fpsNum,
                  int fpsDen, int *first, int *length, std::string *error) {
    long in = 0, out = clipFrames;
    auto parse = [&](const std::string &text, const char *what, long *v) {
        return parseTime(text, fpsNum, fpsDen, v, error, "input " + input + ": " + what);
    };
    if (!range.in.empty() && !parse(range.in, "the in-point", &in))
        return false;
    if (!range.out.empty() && !parse(range.out, "the out-point", &out))
        return false;
    if (!range.duration.empty()) {
        long d = 0;
        if (!parse(range.duration, "the duration", &d))
            return false;
        // The duration counts from the in-point and replaces the end: in 48 with a duration of 24
        // frames ends at 72.
        out = in + d;
    }
    if (in >= clipFrames) {
        *error = "input " + input + ": the in-point (frame " + std::to_string(in) +
                 ") is past its end (" + std::to_string(clipFrames) + " frames)";
        return false;
    }
    if (out > clipFrames) {
        *error = "input " + input + ": the out-point (frame " + std::to_string(out) +
                 ") is past its end (" + std::to_string(clipFrames) + " frames)";
        return false;
    }
    // Equal points are refused too, so a successful range holds at least one frame.
    if (out <= in) {
        *error = "input " + input + ": the out-point (frame " + std::to_string(out) +
                 ") is not after the in-point (frame " + std::to_string(in) + ")";
        return false;
    }
    *first = static_cast<int>(in);
    *length = static_cast<int>(out - in);
    return true;
}

} // namespace vlmrender
