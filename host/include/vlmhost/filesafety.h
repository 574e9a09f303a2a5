/* Files in and out without losing data or hanging: the one way a finished
   file is put into place, and the one way an input file is opened. */
#ifndef VLMHOST_FILESAFETY_H
#define VLMHOST_FILESAFETY_H

#include "types.h"

#ifdef __cplusplus
#include <cstdio>
#include <memory>
#include <string>

namespace vlmhost {

/* Flushes `from` (a complete file under a temporary name) to the disk,
   renames it to `to` and flushes the folder of `to`, so that after a crash
   or a power cut either the old file or the whole new one is there. False
   with *error naming `to`; `from` is left for the caller to remove. */
VLMHOST_API bool renameIntoPlaceDurably(const std::string &from, const std::string &to,
                                        std::string *error);
/* Puts a file on the disk as it is written, on a thread of its own: after
   each call of more(), what was written to the descriptor until then is
   flushed (fdatasync) while the writer goes on, so that the flush before
   the file's rename waits for its last part only. One flush runs at a
   time; calls of more() while it runs make one more after it. Does nothing
   for a pipe or a device. */
class VLMHOST_API GrowingFileFlush {
  public:
    // Flushes through its own copy of `fd`, which the caller keeps.
    explicit GrowingFileFlush(int fd);
    ~GrowingFileFlush();
    GrowingFileFlush(const GrowingFileFlush &) = delete;
    GrowingFileFlush &operator=(const GrowingFileFlush &) = delete;
    void more();
    /* Waits for the flush in progress and starts no other; 0, or the errno
       of the first flush that failed, which the flush before the rename is
       not told again. */
    int finish();

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_; // null when it could not be made: nothing is flushed early
};
/* fsync of a folder (its entries: files renamed into it, folders removed). */
VLMHOST_API bool syncFolder(const std::string &folder, std::string *error);
/* The folder a path's file is in ("." for a bare name). */
VLMHOST_API std::string folderOf(const std::string &path);

/* How long an input that is a FIFO may wait for a program to write into
   it before the open fails, in milliseconds (VLM_FIFO_WAIT_MS, default
   10000). */
VLMHOST_API int fifoWaitMilliseconds();
/* Opens an input for reading. A FIFO without a writer does not hang the
   program: it is told once on standard error that the input waits for a
   writer, and after fifoWaitMilliseconds() the open fails. With
   `regularOnly` anything but a regular file (a FIFO, a device, a folder) is
   refused at once. Null with *why ("is a folder", "no program writes into
   the FIFO ... within 10 s", strerror) otherwise. */
VLMHOST_API FILE *openInputFile(const std::string &path, bool regularOnly, std::string *why);
/* The whole of a text input (a script, a settings file) opened as
   openInputFile does; false with *why. */
VLMHOST_API bool readInputText(const std::string &path, std::string *text, std::string *why);

} // namespace vlmhost
#endif

#endif
