#include "fileutil.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vlmrender {

std::string temporaryNameFor(const std::string &path) {
    static int counter = 0;
    return path + ".part" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

bool writeFileAtomically(const std::string &path, const std::string &data, std::string *error) {
    const std::string temp = temporaryNameFor(path);
    FILE *f = std::fopen(temp.c_str(), "wb");
    if (!f) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        *error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temp.c_str());
        return false;
    }
    if (!renameInto(temp, path, error)) {
        std::remove(temp.c_str());
        return false;
    }
    return true;
}

bool renameInto(const std::string &from, const std::string &to, std::string *error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        *error = "cannot write " + to + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

FileGuard::~FileGuard() {
    for (const auto &p : paths_)
        std::remove(p.c_str());
}

} // namespace vlmrender
