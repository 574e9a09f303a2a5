// vlmrender concat: joins videos of the same kind (the ranges of one
// render) into one file: Y4M frame for frame, MP4, MOV and MKV by copying
// their coded packets (remux.h).
#include "fileutil.h"
#include "outputfiles.h"
#include "parallel.h"
#include "remux.h"

#include "vlmhost/filesafety.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vlmrender {

const char *const kConcatHelp =
    "usage: vlmrender concat PART... -o WHOLE [-y|-n]\n"
    "\n"
    "Joins videos of the same kind (such as the --positions ranges of one\n"
    "render) into one video, in the order given:\n"
    "  PART.y4m... -o WHOLE.y4m   Y4M videos of the same size, rate, field order\n"
    "                             and colour layout, frame for frame\n"
    "  PART.mp4|.mov|.mkv... -o WHOLE.mp4|.mov|.mkv\n"
    "                             video files of the same codec, size, rate, pixel\n"
    "                             format, field order, pixel shape and codec set-up\n"
    "                             (and the same sound), their coded packets copied\n"
    "                             without coding them again; the output's container\n"
    "                             must hold the codec (ProRes and FFV1 not in .mp4)\n"
    "A part that does not match the first is named with what differs.\n"
    "  -y, -n                     replace an existing WHOLE, or keep it and stop;\n"
    "                             without either, asked on a terminal, else refused\n"
    "The output is written under a temporary name and renamed at the end.\n";

namespace {

// Prints the message to stderr and hands back the status, so a caller can report and leave in one
// return statement. In this command 2 marks a mistake in the arguments and 1 a failure met while
// checking or joining files.
int concatFail(int status, const std::string &message) {
    std::fprintf(stderr, "vlmrender concat: %s\n", message.c_str());
    return status;
}

struct FileCloser {
    void operator()(FILE *f) const {
        if (f)
            std::fclose(f);
    }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Bytes of one frame of a Y4M header's size and colour layout; 0 when the
// header is not one this program reads.
size_t frameBytes(const std::string &header, std::string *why) {
    // Both stay 0 unless the header has a W and an H token; a missing or non-numeric size
    // therefore fails the range check below. Without a C token the layout is 4:2:0.
    long w = 0, h = 0;
    std::string colour = "420";
    // The search starts at the first space, which skips the magic word before the tokens.
    size_t pos = header.find(' ');
    while (pos != std::string::npos) {
        const size_t start = pos + 1;
        pos = header.find(' ', start);
        // The last token has no space after it: pos is then npos, and substr takes the rest of the
        // line.
        const std::string token =
            header.substr(start, pos == std::string::npos ? pos : pos - start);
        // Two spaces in a row give an empty token, which has no letter to look at.
        if (token.empty())
            continue;
        if (token[0] == 'W')
            w = std::strtol(token.c_str() + 1, nullptr, 10);
        else if (token[0] == 'H')
            h = std::strtol(token.c_str() + 1, nullptr, 10);
        else if (token[0] == 'C')
            colour = token.substr(1);
    }
    // The upper limit also turns away numbers too large for strtol, which come back as LONG_MAX,
    // and keeps the products below far from overflowing a 64-bit size_t.
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) {
        *why = "its header gives no picture size";
        return 0;
    }
    // One byte a sample. Chroma sizes round up for odd pictures: 5x3 has 15 luma bytes, and 4:2:0
    // adds two planes of 3x2, 27 in all; 4:2:2 adds two of 3x3, 33 in all; 4:4:4 takes 45.
    const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
    if (colour.rfind("420", 0) == 0)
        return luma + 2 * static_cast<size_t>((w + 1) / 2) * static_cast<size_t>((h + 1) / 2);
    if (colour == "422")
        return luma + 2 * static_cast<size_t>((w + 1) / 2) * static_cast<size_t>(h);
    if (colour == "444")
        return luma * 3;
    if (colour == "mono")
        return luma;
    *why = "its colour layout C" + colour + " is not one this program reads";
    return 0;
}

// Reads a line up to '\n' (not kept); false at the end of the file or when
// the line is longer than `limit`.
bool readLine(FILE *f, std::string *line, size_t limit) {
    // The line is cleared first and keeps what was read before a failure. The frame loop relies on
    // this: false with an empty line at the end of the file is a proper end, false with text in it
    // is a broken part.
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            return true;
        // A line of exactly `limit` characters still passes; one more character before the newline
        // fails, so a binary file without newlines cannot fill the memory.
        if (line->size() >= limit)
            return false;
        line->push_back(static_cast<char>(c));
    }
    return false;
}

} // namespace

namespace {

// Judges by the extension alone, in any case; the file is not opened.
bool isVideoFile(const std::string &path) {
    return endsWithNoCase(path, ".mp4") || endsWithNoCase(path, ".mov") ||
           endsWithNoCase(path, ".mkv");
}

// Declared ahead because cmdConcat comes before the definition.
int concatY4m(const std::vector<std::string> &parts, const std::string &output);

} // namespace

// Arguments are read from left to right and checked as a whole before any file is touched. Only
// then is the question of replacing the output settled and the work passed on, by the output's
// extension, to concatY4m or joinVideoFiles.
int cmdConcat(const std::vector<std::string> &args) {
    std::vector<std::string> parts;
    std::string output;
    bool yes = false, no = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kConcatHelp, stdout);
            return 0;
        }
        if (a == "-y") {
            yes = true;
            continue;
        }
        if (a == "-n") {
            no = true;
            continue;
        }
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size())
                return concatFail(2, "option '" + a + "' needs a value");
            if (!output.empty())
                return concatFail(2, "option '--output' given twice");
            // Steps over the value, so it is not read again as a part; whatever follows -o is
            // taken as the name, even when it starts with a dash.
            output = args[++i];
        } else if (a.rfind("--output=", 0) == 0) {
            if (!output.empty())
                return concatFail(2, "option '--output' given twice");
            // Skips the 9 characters of "--output=".
            output = a.substr(9);
        } else if (a.size() > 1 && a[0] == '-') {
            // A single "-" is too short to be an option and goes on as the name of a part.
            return concatFail(2, "unknown option '" + a + "' (see 'vlmrender concat --help')");
        } else {
            parts.push_back(a);
        }
    }
    if (parts.empty())
        return concatFail(2, "give the parts to join (see 'vlmrender concat --help')");
    if (output.empty())
        return concatFail(2, "no output: give -o WHOLE.y4m (or .mp4, .mov, .mkv)");
    if (yes && no)
        return concatFail(2, "-y (replace the output) and -n (keep it) exclude each other");
    const bool y4m = endsWithNoCase(output, ".y4m");
    if (!y4m && !isVideoFile(output))
        return concatFail(2, "output " + output +
                                 ": the joined video is a .y4m, .mp4, .mov or .mkv file");
    // Only an extension of the other kind is refused here. A part with an unknown extension, such
    // as a named pipe, passes and is judged by its content when it is read.
    for (const std::string &part : parts)
        if (y4m ? isVideoFile(part) : endsWithNoCase(part, ".y4m"))
            return concatFail(2, part + ": " +
                                     (y4m ? "video files join into a .mp4, .mov or .mkv output"
                                          : "Y4M parts join into a .y4m output"));
    std::string error;
    // Comes after the argument checks, so nobody is asked about replacing a file for a command
    // that would be refused anyway. The place of the output is looked at only once replacing is
    // allowed.
    if (!mayReplace(output,
                    yes  ? Overwrite::Yes
                    : no ? Overwrite::No
                         : Overwrite::Ask,
                    &error) ||
        !checkOutputPlace(output, &error))
        return concatFail(1, error);
    if (y4m)
        return concatY4m(parts, output);
    long frames = 0;
    if (!joinVideoFiles(parts, output, &frames, &error))
        return concatFail(1, error);
    std::printf("%s: %ld frames from %zu parts\n", output.c_str(), frames, parts.size());
    return 0;
}

namespace {

// Writes the first part's header once, then the frames of each part in order, to a temporary file
// that takes the output's name only after everything has been written and closed.
int concatY4m(const std::vector<std::string> &parts, const std::string &output) {
    const std::string temp = temporaryNameFor(output);
    registerTemporary(temp);
    FileGuard guard;
    guard.add(temp);
    // Takes the name off the register on every way out. Locals are destroyed in reverse order, so
    // on an early return the file is closed first, then unregistered, and the guard goes last.
    struct Unregister {
        const std::string &p;
        ~Unregister() { unregisterTemporary(p); }
    } unregister{temp};
    File out(std::fopen(temp.c_str(), "wb"));
    if (!out)
        return concatFail(1, "cannot write " + output + ": " + std::strerror(errno));

    std::string firstHeader;
    std::vector<char> frame;
    long total = 0;
    for (const std::string &part : parts) {
        std::string header, why;
        // A FIFO is read as it comes, but never waited on for ever.
        File in(vlmhost::openInputFile(part, false, &why));
        if (!in)
            return concatFail(1, "cannot read " + part + ": " + why);
        // The space belongs to the magic word: a longer word that merely starts the same way does
        // not pass.
        if (!readLine(in.get(), &header, 4096) || header.rfind("YUV4MPEG2 ", 0) != 0)
            return concatFail(1, part + " is not a Y4M video");
        const size_t bytes = frameBytes(header, &why);
        if (!bytes)
            return concatFail(1, part + ": " + why);
        // A header that got this far starts with the magic word and is never empty, so an empty
        // firstHeader means this is the first part.
        if (firstHeader.empty()) {
            firstHeader = header;
            if (std::fprintf(out.get(), "%s\n", header.c_str()) < 0)
                return concatFail(1, "cannot write " + output + ": " + std::strerror(errno));
        } else if (header != firstHeader) {
            return concatFail(1, part + " does not match " + parts[0] + ": '" + header +
                                     "' against '" + firstHeader + "'");
        }
        frame.resize(bytes);
        for (long k = 0;; ++k) {
            std::string line;
            const bool got = readLine(in.get(), &line, 4096);
            // The one regular end of a part: the file stops exactly where the next FRAME line
            // would begin.
            if (!got && line.empty() && std::feof(in.get()))
                break;
            // Takes "FRAME" alone or followed by a space and parameters; "FRAMES" is refused.
            if (!got || line.rfind("FRAME", 0) != 0 || (line.size() > 5 && line[5] != ' '))
                return concatFail(1, part + ": frame " + std::to_string(k + 1) +
                                         " does not start with a FRAME line");
            if (std::fread(frame.data(), 1, bytes, in.get()) != bytes)
                return concatFail(1, part + ": frame " + std::to_string(k + 1) + " is cut short");
            // The FRAME line is copied with its parameters, not written anew.
            if (std::fprintf(out.get(), "%s\n", line.c_str()) < 0 ||
                std::fwrite(frame.data(), 1, bytes, out.get()) != bytes)
                return concatFail(1, "cannot write " + output + ": " + std::strerror(errno));
            ++total;
        }
        if (std::ferror(in.get()))
            return concatFail(1, "cannot read " + part + ": " + std::strerror(errno));
    }
    // Released from its owner because the deleter ignores what fclose returns, and a full disk may
    // show only when the last buffer is written.
    FILE *f = out.release();
    const bool flushed = std::fflush(f) == 0;
    // fclose stands first so that the file is closed even when the flush failed.
    if (std::fclose(f) != 0 || !flushed)
        return concatFail(1, "cannot write " + output + ": " + std::strerror(errno));
    std::string error;
    if (!renameInto(temp, output, &error))
        return concatFail(1, error);
    // Reached only after the rename succeeded; each earlier return leaves the guard uncommitted.
    guard.commit();
    std::printf("%s: %ld frames from %zu parts\n", output.c_str(), total, parts.size());
    return 0;
}

} // namespace

} // namespace vlmrender
