#include "cliprange.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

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

bool parseSeconds(const std::string &text, double *seconds) {
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return false;
    char *end = nullptr;
    errno = 0;
    const double v = std::strtod(text.c_str(), &end);
    if (errno != 0 || end == text.c_str() || *end || !std::isfinite(v) || v < 0)
        return false;
    *seconds = v;
    return true;
}

} // namespace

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

bool parseTime(const std::string &text, int fpsNum, int fpsDen, long *frames) {
    if (text.empty() || fpsNum <= 0 || fpsDen <= 0)
        return false;
    const double rate = static_cast<double>(fpsNum) / fpsDen;
    if (text.back() == 'f') {
        const std::string digits = text.substr(0, text.size() - 1);
        if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos ||
            digits.size() > 9)
            return false;
        *frames = std::strtol(digits.c_str(), nullptr, 10);
        return true;
    }
    double seconds = 0;
    const size_t colon = text.find(':');
    if (colon == std::string::npos) {
        const std::string number = text.back() == 's' ? text.substr(0, text.size() - 1) : text;
        if (!parseSeconds(number, &seconds))
            return false;
    } else {
        // [HH:]MM:SS[.frac]
        std::vector<std::string> parts;
        size_t start = 0;
        while (true) {
            const size_t c = text.find(':', start);
            parts.push_back(text.substr(start, c == std::string::npos ? c : c - start));
            if (c == std::string::npos)
                break;
            start = c + 1;
        }
        if (parts.size() > 3)
            return false;
        for (size_t i = 0; i < parts.size(); ++i) {
            double v = 0;
            const bool last = i + 1 == parts.size();
            if (!parseSeconds(parts[i], &v) ||
                (!last && parts[i].find_first_not_of("0123456789") != std::string::npos) ||
                (i > 0 && v >= 60))
                return false;
            seconds = seconds * 60 + v;
        }
    }
    const double f = std::round(seconds * rate);
    if (f > 1e9)
        return false;
    *frames = static_cast<long>(f);
    return true;
}

bool resolveRange(const InputRange &range, const std::string &input, int clipFrames, int fpsNum,
                  int fpsDen, int *first, int *length, std::string *error) {
    long in = 0, out = clipFrames;
    auto parse = [&](const std::string &text, const char *what, long *v) {
        if (parseTime(text, fpsNum, fpsDen, v))
            return true;
        *error = "input " + input + ": " + what + " '" + text +
                 "' is not a time (seconds such as 2.5, frames such as 50f, or MM:SS.ss)";
        return false;
    };
    if (!range.in.empty() && !parse(range.in, "the in-point", &in))
        return false;
    if (!range.out.empty() && !parse(range.out, "the out-point", &out))
        return false;
    if (!range.duration.empty()) {
        long d = 0;
        if (!parse(range.duration, "the duration", &d))
            return false;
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
