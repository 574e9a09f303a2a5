#include "placement.h"

#include "datadirs.h"

#include <dlfcn.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace vlmf0r {

namespace {

std::string folderOf(const std::string &path) {
    const std::filesystem::path p = std::filesystem::path(path).parent_path();
    return p.empty() ? std::string(".") : p.string();
}

std::string corePath() {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<void *>(&dataDirsFor), &self) || !self.dli_fname)
        return {};
    return self.dli_fname;
}

} // namespace

DataDirs dataDirsFor(const std::string &adapterPath, const std::string &core) {
    // datadirs looks beside and under the parent of the folder it is given:
    // the plug-ins' folder (a build tree), its parent (PREFIX/lib of an
    // installed plug-in) and the core's folder.
    const std::string adapterDir = folderOf(adapterPath);
    std::string places[3] = {adapterDir, folderOf(adapterDir), {}};
    if (!core.empty())
        places[2] = folderOf(core);
    std::error_code ec;
    for (const std::string &place : places) {
        if (place.empty())
            continue;
        DataDirs d{vlmrender::operatorDirFor(place), vlmrender::hostHomeFor(place), true};
        if (std::filesystem::is_directory(d.kvops, ec))
            return d;
    }
    return {vlmrender::operatorDirFor(adapterDir), vlmrender::hostHomeFor(adapterDir), false};
}

std::string settleDirectories(const std::string &adapterPath) {
    const DataDirs d = dataDirsFor(adapterPath, corePath());
    setenv("KVOPS", d.kvops.c_str(), 0);
    setenv("KVHOME", d.kvhome.c_str(), 0);
    const char *inUse = std::getenv("KVOPS");
    return inUse ? inUse : d.kvops;
}

} // namespace vlmf0r
