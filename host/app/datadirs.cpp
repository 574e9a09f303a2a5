/*
 * Picks each data directory by looking from the parent of the program's folder, first for the
 * build tree's name, then for the installed path, which the build may override by macro.
 */
#include "datadirs.h"

#include <filesystem>
#include <system_error>

#ifndef VLM_INSTALL_KVOPS
#define VLM_INSTALL_KVOPS "lib/vlm3d/kvops"
#endif
#ifndef VLM_INSTALL_KVHOME
#define VLM_INSTALL_KVHOME "share/vlm3d/kvhome"
#endif

namespace vlmrender {

namespace {

std::string besideOrInstalled(const std::string &programDir, const char *buildName,
                              const char *installed) {
    namespace fs = std::filesystem;
    // With "/opt/v/bin" the parent is "/opt/v"; a trailing slash would give "/opt/v/bin" instead.
    const fs::path parent = fs::path(programDir).parent_path();
    // With an error code is_directory does not throw; a failed lookup counts as no directory.
    std::error_code ec;
    if (fs::is_directory(parent / buildName, ec))
        return (parent / buildName).string();
    const fs::path there = parent / installed;
    if (fs::is_directory(there, ec))
        return there.string();
    // Neither: name the build tree's place, as the messages always did.
    return (parent / buildName).string();
}

} // namespace

std::string operatorDirFor(const std::string &programDir) {
    return besideOrInstalled(programDir, "kvops", VLM_INSTALL_KVOPS);
}

std::string hostHomeFor(const std::string &programDir) {
    return besideOrInstalled(programDir, "kvhome", VLM_INSTALL_KVHOME);
}

} // namespace vlmrender
