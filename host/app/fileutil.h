// Files written whole or not at all.
#ifndef VLMRENDER_FILEUTIL_H
#define VLMRENDER_FILEUTIL_H

#include <string>
#include <vector>

namespace vlmrender {

// Whether a file name ends in `suffix`, in any case (".mkv" matches "A.MKV").
bool endsWithNoCase(const std::string &name, const std::string &suffix);
// The extension of a file name in lower case, without the dot ("mkv" for
// "A.MKV"); empty when it has none.
std::string lowerExtension(const std::string &path);

// A temporary name beside `path` (same folder, so the rename stays on one
// file system).
std::string temporaryNameFor(const std::string &path);
// Whether `path` is written where it is, without a temporary name: it
// exists and is neither a regular file nor a folder (a FIFO, a device).
bool writesInPlace(const std::string &path);
// Writes `data` to a temporary name and renames it to `path` (in place when
// writesInPlace).
bool writeFileAtomically(const std::string &path, const std::string &data, std::string *error);
// Renames `from` (complete) to `to`, both flushed to the disk with the
// folder of `to`; false with a message naming `to`.
bool renameInto(const std::string &from, const std::string &to, std::string *error);

// Temporary files being written are removed when the program is stopped by
// SIGINT, SIGTERM or SIGHUP. installCleanupOnSignal once at start.
void installCleanupOnSignal();
void registerTemporary(const std::string &path);
void unregisterTemporary(const std::string &path);
// A folder of temporary files (staged frames): removed with what is in it.
void registerTemporaryFolder(const std::string &path);
void unregisterTemporaryFolder(const std::string &path);
// Removes the files directly in `folder` and the folder (no deeper; what
// a signal handler may do).
void removeFolderAndFiles(const char *folder);
inline void removeFolderAndFiles(const std::string &folder) {
    removeFolderAndFiles(folder.c_str());
}

// Removes files it was given unless commit() was called.
class FileGuard {
  public:
    ~FileGuard();
    void add(const std::string &path) { paths_.push_back(path); }
    void commit() { paths_.clear(); }

  private:
    std::vector<std::string> paths_;
};

} // namespace vlmrender

#endif
