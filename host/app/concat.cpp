// vlmrender concat: joins Y4M videos of the same kind (the ranges of one
// render) into one file, frame for frame.
#include "fileutil.h"
#include "parallel.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace vlmrender {

const char *const kConcatHelp =
    "usage: vlmrender concat PART.y4m... -o WHOLE.y4m\n"
    "\n"
    "Joins Y4M videos of the same size, rate, field order and colour layout\n"
    "(such as the --positions ranges of one render) into one video, in the\n"
    "order given. The output is written under a temporary name and renamed at\n"
    "the end.\n";

namespace {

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
    long w = 0, h = 0;
    std::string colour = "420";
    size_t pos = header.find(' ');
    while (pos != std::string::npos) {
        const size_t start = pos + 1;
        pos = header.find(' ', start);
        const std::string token =
            header.substr(start, pos == std::string::npos ? pos : pos - start);
        if (token.empty())
            continue;
        if (token[0] == 'W')
            w = std::strtol(token.c_str() + 1, nullptr, 10);
        else if (token[0] == 'H')
            h = std::strtol(token.c_str() + 1, nullptr, 10);
        else if (token[0] == 'C')
            colour = token.substr(1);
    }
    if (w <= 0 || h <= 0 || w > 65535 || h > 65535) {
        *why = "its header gives no picture size";
        return 0;
    }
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
    line->clear();
    int c;
    while ((c = std::fgetc(f)) != EOF) {
        if (c == '\n')
            return true;
        if (line->size() >= limit)
            return false;
        line->push_back(static_cast<char>(c));
    }
    return false;
}

} // namespace

int cmdConcat(const std::vector<std::string> &args) {
    std::vector<std::string> parts;
    std::string output;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string &a = args[i];
        if (a == "--help" || a == "-h") {
            std::fputs(kConcatHelp, stdout);
            return 0;
        }
        if (a == "-o" || a == "--output") {
            if (i + 1 >= args.size())
                return concatFail(2, "option '" + a + "' needs a value");
            if (!output.empty())
                return concatFail(2, "option '--output' given twice");
            output = args[++i];
        } else if (a.rfind("--output=", 0) == 0) {
            if (!output.empty())
                return concatFail(2, "option '--output' given twice");
            output = a.substr(9);
        } else if (a.size() > 1 && a[0] == '-') {
            return concatFail(2, "unknown option '" + a + "' (see 'vlmrender concat --help')");
        } else {
            parts.push_back(a);
        }
    }
    if (parts.empty())
        return concatFail(2, "give the parts to join (see 'vlmrender concat --help')");
    if (output.empty())
        return concatFail(2, "no output: give -o WHOLE.y4m");
    if (output.size() < 4 || output.compare(output.size() - 4, 4, ".y4m") != 0)
        return concatFail(2, "output " + output + ": the joined video is a .y4m file");

    const std::string temp = temporaryNameFor(output);
    registerTemporary(temp);
    FileGuard guard;
    guard.add(temp);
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
        File in(std::fopen(part.c_str(), "rb"));
        if (!in)
            return concatFail(1, "cannot read " + part + ": " + std::strerror(errno));
        std::string header, why;
        if (!readLine(in.get(), &header, 4096) || header.rfind("YUV4MPEG2 ", 0) != 0)
            return concatFail(1, part + " is not a Y4M video");
        const size_t bytes = frameBytes(header, &why);
        if (!bytes)
            return concatFail(1, part + ": " + why);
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
            if (!got && line.empty() && std::feof(in.get()))
                break;
            if (!got || line.rfind("FRAME", 0) != 0 || (line.size() > 5 && line[5] != ' '))
                return concatFail(1, part + ": frame " + std::to_string(k + 1) +
                                         " does not start with a FRAME line");
            if (std::fread(frame.data(), 1, bytes, in.get()) != bytes)
                return concatFail(1, part + ": frame " + std::to_string(k + 1) + " is cut short");
            if (std::fprintf(out.get(), "%s\n", line.c_str()) < 0 ||
                std::fwrite(frame.data(), 1, bytes, out.get()) != bytes)
                return concatFail(1, "cannot write " + output + ": " + std::strerror(errno));
            ++total;
        }
        if (std::ferror(in.get()))
            return concatFail(1, "cannot read " + part + ": " + std::strerror(errno));
    }
    FILE *f = out.release();
    const bool flushed = std::fflush(f) == 0;
    if (std::fclose(f) != 0 || !flushed)
        return concatFail(1, "cannot write " + output + ": " + std::strerror(errno));
    std::string error;
    if (!renameInto(temp, output, &error))
        return concatFail(1, error);
    guard.commit();
    std::printf("%s: %ld frames from %zu parts\n", output.c_str(), total, parts.size());
    return 0;
}

} // namespace vlmrender
