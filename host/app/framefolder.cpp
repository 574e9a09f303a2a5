/*
 * Stages files in a temporary folder beside their destination and renames them into place at the
 * end. The caller opens the folder, writes each file to its staged path, records the final name
 * and then commits, which renames in the order recorded. An empty folder_ means nothing is open,
 * and both commit() and removeAll() then do nothing.
 */
#include "framefolder.h"

#include "fileutil.h"

#include "vlmhost/filesafety.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vlmrender {

namespace {

std::string baseName(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

} // namespace

StagedFrames::~StagedFrames() {
    removeAll();
}

bool StagedFrames::open(const std::string &firstName, std::string *error) {
    removeAll();
    const std::string place = vlmhost::folderOf(firstName);
    // mkdtemp() overwrites the X's in place, so templ holds the real folder name afterwards.
    // Staying beside the target keeps rename() within one file system.
    std::string templ = place + "/.vlmrender-frames-XXXXXX";
    if (!mkdtemp(templ.data())) {
        *error = "cannot write " + firstName + ": no folder for the frames can be made in " +
                 place + " (" + std::strerror(errno) + ")";
        return false;
    }
    folder_ = templ;
    registerTemporaryFolder(folder_);
    return true;
}

std::string StagedFrames::stagedPath(const std::string &finalName) const {
    return folder_ + "/" + baseName(finalName);
}

bool StagedFrames::commit(std::string *error) {
    if (folder_.empty())
        return true;
    std::string lastFolder;
    for (const std::string &name : names_) {
        if (std::rename(stagedPath(name).c_str(), name.c_str()) != 0) {
            *error = "cannot write " + name + ": " + std::strerror(errno);
            return false;
        }
        const std::string place = vlmhost::folderOf(name);
        // A folder is flushed when the names move on to another one; the last is flushed after the
        // loop.
        if (place != lastFolder && !lastFolder.empty() && !vlmhost::syncFolder(lastFolder, error))
            return false;
        lastFolder = place;
    }
    if (!lastFolder.empty() && !vlmhost::syncFolder(lastFolder, error))
        return false;
    // The files have left the folder, so removeAll() has no staged names to unlink.
    names_.clear();
    removeAll();
    return true;
}

void StagedFrames::removeAll() {
    if (folder_.empty())
        return;
    for (const std::string &name : names_)
        unlink(stagedPath(name).c_str());
    removeFolderAndFiles(folder_);
    unregisterTemporaryFolder(folder_);
    folder_.clear();
    names_.clear();
}

} // namespace vlmrender
