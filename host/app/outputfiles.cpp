/*
 * Settles under what name and whether an output can be written, keeping no state between calls.
 * parseNumberPattern() splits a name around its one frame number and numberedName() joins the
 * parts again for a given frame, while hasNumberDirective() is a looser test that openInputClip()
 * uses as well. checkOutputPlace() tests whether the place can take a file and mayReplace()
 * whether an existing one may go; neither creates or changes the output.
 */
#include "outputfiles.h"

#include "fileutil.h"

#include "vlmhost/filesafety.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <iostream>

namespace vlmrender {

bool isStandardOutput(const std::string &path) {
    return path == "-" || path == "pipe:1" || path == "pipe:";
}

std::string outputName(const std::string &path) {
    return isStandardOutput(path) ? "standard output" : path;
}

namespace {

// The directive at name[at] ('%'): its length, 0 when it is not %d, %Nd or
// %0Nd.
size_t directiveLength(const std::string &name, size_t at, int *width, bool *zero) {
    // For "%04d" the leading 0 sets zero, the 4 becomes the width and k stops on the 'd', which
    // gives a length of 4.
    size_t k = at + 1;
    *zero = k < name.size() && name[k] == '0';
    if (*zero)
        ++k;
    int digits = 0;
    *width = 0;
    // Reading two digits at most keeps the width from overflowing. "%12d" is read as 12 and
    // refused below, and "%123d" stops at the 3, which is not a 'd'.
    while (k < name.size() && std::isdigit(static_cast<unsigned char>(name[k])) && digits < 2) {
        *width = *width * 10 + (name[k] - '0');
        ++k;
        ++digits;
    }
    if (k >= name.size() || name[k] != 'd' || *width > 9)
        return 0;
    return k + 1 - at;
}

} // namespace

bool hasNumberDirective(const std::string &name) {
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%')
            continue;
        if (i + 1 < name.size() && name[i + 1] == '%') {
            // Steps over the second '%', so that "%%d" is not taken for a frame number.
            ++i;
            continue;
        }
        int width = 0;
        bool zero = false;
        if (directiveLength(name, i, &width, &zero))
            return true;
    }
    return false;
}

bool parseNumberPattern(const std::string &name, NumberPattern *pattern, std::string *error) {
    NumberPattern p;
    bool found = false;
    // Points at the half being filled: before until the number is found, after from then on. The
    // caller's pattern is assigned only on success.
    std::string *part = &p.before;
    for (size_t i = 0; i < name.size(); ++i) {
        if (name[i] != '%') {
            part->push_back(name[i]);
            continue;
        }
        if (i + 1 < name.size() && name[i + 1] == '%') {
            part->push_back('%');
            ++i;
            continue;
        }
        int width = 0;
        bool zero = false;
        const size_t length = directiveLength(name, i, &width, &zero);
        if (!length) {
            *error = name + ": a '%' may only be the frame number (%d, %04d) or %% for a '%'";
            return false;
        }
        if (found) {
            *error = name + ": the name holds more than one frame number (%d)";
            return false;
        }
        found = true;
        p.width = width;
        // A plain %d counts as zero padded, but with width 0 nothing is padded.
        p.zero = zero || width == 0;
        part = &p.after;
        // The loop's own ++i takes the last step, past the 'd'.
        i += length - 1;
    }
    if (!found) {
        *error = name + ": a numbered name needs one frame number, such as frame%04d.png";
        return false;
    }
    *pattern = p;
    return true;
}

std::string numberedName(const NumberPattern &pattern, long number) {
    // Has room for a 64-bit number with its sign, and parsed widths end at 9. With frame%04d.png,
    // 7 gives frame0007.png; with %4d it gets three spaces in front.
    char digits[32];
    if (pattern.zero)
        std::snprintf(digits, sizeof digits, "%0*ld", pattern.width, number);
    else
        std::snprintf(digits, sizeof digits, "%*ld", pattern.width, number);
    return pattern.before + digits + pattern.after;
}

bool mayReplace(const std::string &path, Overwrite policy, std::string *error) {
    struct stat st {};
    // lstat() does not follow links, so a link whose target is gone still counts as an existing
    // file.
    if (isStandardOutput(path) || lstat(path.c_str(), &st) != 0)
        return true;
    if (S_ISDIR(st.st_mode)) {
        *error = "output " + path + " is a folder";
        return false;
    }
    if (writesInPlace(path) || policy == Overwrite::Yes)
        return true;
    if (policy == Overwrite::No) {
        *error = "File '" + path + "' already exists. Exiting.";
        return false;
    }
    // Asks only when both input and stderr are terminals; the question goes to stderr because
    // standard output may carry frames.
    if (isatty(0) && isatty(2)) {
        std::fprintf(stderr, "File '%s' already exists. Overwrite? [y/N] ", path.c_str());
        std::fflush(stderr);
        std::string answer;
        if (std::getline(std::cin, answer) && !answer.empty() &&
            (answer[0] == 'y' || answer[0] == 'Y'))
            return true;
        *error = "not overwriting " + path;
        return false;
    }
    *error = "output " + path + " already exists; give -y to replace it (or -n to keep it)";
    return false;
}

bool checkOutputPlace(const std::string &path, std::string *error) {
    if (isStandardOutput(path))
        return true;
    struct stat st {};
    // The test for an empty path comes first because back() may not be called on an empty string.
    if (path.empty() || path.back() == '/' ||
        (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))) {
        *error = "output " + path + " is a folder; give a file name";
        return false;
    }
    if (writesInPlace(path)) {
        // Nothing is created beside a FIFO or device, so its own permission counts, not that of
        // its folder.
        if (access(path.c_str(), W_OK) != 0) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string folder = vlmhost::folderOf(path);
    if (stat(folder.c_str(), &st) != 0) {
        *error = "cannot write " + path + ": the folder " + folder + " does not exist";
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = "cannot write " + path + ": " + folder + " is not a folder";
        return false;
    }
    // Making a file in a folder takes both write and search permission on it.
    if (access(folder.c_str(), W_OK | X_OK) != 0) {
        *error = "cannot write " + path + ": the folder " + folder + " may not be written (" +
                 std::strerror(errno) + ")";
        return false;
    }
    return true;
}

} // namespace vlmrender
