/*
 * Names, writes and cleans up files so that a finished name normally appears only with complete
 * contents. Data goes to a temporary name beside the target and is renamed when it is complete.
 * Meanwhile the name sits in a fixed table, which a signal handler walks to remove leftovers
 * before the program stops. A name therefore has to be registered before its file is created and
 * unregistered once it has been renamed or removed.
 */
#include "fileutil.h"

#include "vlmhost/filesafety.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cctype>
#include <csignal>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace vlmrender {

// The casts to unsigned char are needed because tolower is undefined for negative values, which
// bytes above 127 would give where char is signed.
bool endsWithNoCase(const std::string &s, const std::string &suffix) {
    if (s.size() < suffix.size())
        return false;
    for (size_t i = 0; i < suffix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - suffix.size() + i])) !=
            std::tolower(static_cast<unsigned char>(suffix[i])))
            return false;
    return true;
}

namespace {

// Fixed storage: the signal handler may only read plain memory.
const int kSlots = 8;
char g_temporaries[kSlots][4096];
// A slot's name counts only while its flag is set; clearing the flag frees the slot, and the old
// text may stay.
volatile std::sig_atomic_t g_used[kSlots];

char g_folders[2][4096];
volatile std::sig_atomic_t g_folderUsed[2];

extern "C" void removeTemporariesAndStop(int signal) {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i])
            unlink(g_temporaries[i]);
    for (int i = 0; i < 2; ++i)
        if (g_folderUsed[i])
            removeFolderAndFiles(g_folders[i]);
    // The default action is restored first, or raise would lead back here. Raising the signal
    // again lets the parent see that the program was stopped by it.
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

} // namespace

void installCleanupOnSignal() {
    for (int s : {SIGINT, SIGTERM, SIGHUP})
        std::signal(s, removeTemporariesAndStop);
}

void registerTemporary(const std::string &path) {
    // The longest name that fits is 4095 bytes plus the terminating zero. A longer one, or one
    // that finds no free slot, is silently not registered; the writing goes on without cleanup on
    // a signal.
    if (path.empty() || path.size() >= sizeof g_temporaries[0])
        return;
    for (int i = 0; i < kSlots; ++i)
        if (!g_used[i]) {
            // Name first, flag second: a signal in between finds the slot still unused and skips
            // it.
            std::memcpy(g_temporaries[i], path.c_str(), path.size() + 1);
            g_used[i] = 1;
            return;
        }
}

void unregisterTemporary(const std::string &path) {
    for (int i = 0; i < kSlots; ++i)
        if (g_used[i] && path == g_temporaries[i])
            g_used[i] = 0;
}

void registerTemporaryFolder(const std::string &path) {
    if (path.empty() || path.size() >= sizeof g_folders[0])
        return;
    for (int i = 0; i < 2; ++i)
        if (!g_folderUsed[i]) {
            std::memcpy(g_folders[i], path.c_str(), path.size() + 1);
            g_folderUsed[i] = 1;
            return;
        }
}

void unregisterTemporaryFolder(const std::string &path) {
    for (int i = 0; i < 2; ++i)
        if (g_folderUsed[i] && path == g_folders[i])
            g_folderUsed[i] = 0;
}

void removeFolderAndFiles(const char *folder) {
    // open, getdents64, unlinkat and rmdir only: safe in a signal handler.
    const int fd = open(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When the folder cannot be opened, rmdir below is still tried.
    if (fd >= 0) {
        // The records are read in place as structs with 64-bit fields, hence the alignment.
        alignas(8) char buf[4096];
        long n;
        while ((n = syscall(SYS_getdents64, fd, buf, sizeof buf)) > 0) {
            for (long at = 0; at < n;) {
                // Mirrors the kernel's directory record. `name` is only the start of a
                // zero-terminated name, and records vary in size, so the loop steps by reclen and
                // never by sizeof.
                struct Entry {
                    uint64_t ino;
                    int64_t off;
                    unsigned short reclen;
                    unsigned char type;
                    char name[1];
                };
                const auto *e = reinterpret_cast<const Entry *>(buf + at);
                const bool dots = e->name[0] == '.' &&
                                  (e->name[1] == 0 || (e->name[1] == '.' && e->name[2] == 0));
                // Without the AT_REMOVEDIR flag a subfolder is not removed; rmdir then fails and
                // the folder stays.
                if (!dots)
                    unlinkat(fd, e->name, 0);
                at += e->reclen;
            }
        }
        close(fd);
    }
    rmdir(folder);
}

std::string lowerExtension(const std::string &path) {
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "a.b/c" has no extension.
    const size_t slash = path.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return "";
    std::string ext = path.substr(dot + 1);
    for (char &c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

std::string temporaryNameFor(const std::string &path) {
    // The process id separates programs running at once, the counter separates names within one:
    // "a.mkv" may become "a.mkv.part1234-1".
    static int counter = 0;
    return path + ".part" + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

bool writesInPlace(const std::string &path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

bool writeFileAtomically(const std::string &path, const std::string &data, std::string *error) {
    if (writesInPlace(path)) {
        FILE *f = std::fopen(path.c_str(), "wb");
        const bool ok = f && std::fwrite(data.data(), 1, data.size(), f) == data.size();
        // fclose comes before the test of `ok` so that an opened file is closed even after a short
        // write. Its own result counts, because buffered data may fail only then.
        if (!f || std::fclose(f) != 0 || !ok) {
            *error = "cannot write " + path + ": " + std::strerror(errno);
            return false;
        }
        return true;
    }
    const std::string temp = temporaryNameFor(path);
    registerTemporary(temp);
    // Unregisters on each way out, after the rename or removal. It refers to `temp`, which is
    // declared earlier and so outlives it.
    struct Unregister {
        const std::string &p;
        ~Unregister() { unregisterTemporary(p); }
    } unregister{temp};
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
    return vlmhost::renameIntoPlaceDurably(from, to, error);
}

FileGuard::~FileGuard() {
    for (const auto &p : paths_)
        std::remove(p.c_str());
}

} // namespace vlmrender
