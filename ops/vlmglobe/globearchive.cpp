/*
 * Saves and loads the tilt, turn and zoom of a globe position as a small ".gpo" file, and works
 * out which folders hold such files. Reading and writing share offsetsFor, which maps the kind to
 * the place of the three words in the caller's settings block. Paths are passed around without the
 * extension, so a result of findArchive can go straight to readArchive. The folder functions end
 * their paths in a slash, so a name can be appended directly. Functions with an int result return
 * 0 on success and -1 on failure.
 */
#include "globearchive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "vlmhost/filesafety.h"
#include "vlmhost/logger.h"

namespace {

const char *const kSource = "src\\vlmglobe";
constexpr int kModule = 0x5790000;

void logError(int line) {
    loggerMessage(LOG_LEVEL_ERROR, line, kSource, kModule, " ");
}

struct PositionOffsets {
    size_t tilt, turn, zoom;
};

// Any kind other than GLOBE_ARCHIVE_END selects the start position.
PositionOffsets offsetsFor(int kind) {
    if (kind == GLOBE_ARCHIVE_END)
        return {kGlobeEndTiltOffset, kGlobeEndTurnOffset, kGlobeEndZoomOffset};
    return {kGlobeStartTiltOffset, kGlobeStartTurnOffset, kGlobeStartZoomOffset};
}

// path + ".gpo" into the buffer; false (logged) when it does not fit.
bool archiveFileName(char (&buffer)[kGlobeArchivePathMax + 5], const char *path) {
    if (!path) {
        logError(__LINE__);
        return false;
    }
    // The 5 extra bytes hold ".gpo" and the terminating zero, so a path of exactly
    // kGlobeArchivePathMax characters still fits. snprintf returns the full length it wanted, so a
    // result of sizeof buffer or more means the name was cut and could point to another file.
    const int written = std::snprintf(buffer, sizeof buffer, "%s.gpo", path);
    if (written < 0 || size_t(written) >= sizeof buffer) {
        logError(__LINE__);
        return false;
    }
    return true;
}

// A read word as the slider shows it: 0 ... max, a negative 32-bit value 0.
uint32_t sliderValue(uint32_t word, uint32_t max) {
    // Read as signed first: 0xFFFFFFFF is -1 and becomes 0 instead of max. With max 100, a word of
    // 250 becomes 100.
    const auto value = int32_t(word);
    if (value < 0)
        return 0;
    return uint32_t(value) > max ? max : uint32_t(value);
}

// Writes "<root><tail>" into the buffer; false (logged, buffer emptied) when
// it does not fit.
bool joinPath(char *buffer, size_t size, const char *root, const char *tail) {
    const int written = std::snprintf(buffer, size, "%s%s", root, tail);
    if (written < 0 || size_t(written) >= size) {
        buffer[0] = '\0';
        logError(__LINE__);
        return false;
    }
    return true;
}

// Whether this user may write the folder, or make it: the folder itself
// when it exists, else the nearest folder above it that exists.
bool mayWrite(std::string folder) {
    // Without this, cutting at the last slash of "/a/b/" would only remove the slash and test the
    // same folder again.
    while (!folder.empty() && folder.back() == '/')
        folder.pop_back();
    while (!folder.empty()) {
        struct stat info {};
        // The nearest existing entry decides, and a plain file there means no. Creating an entry
        // in a folder takes both write and search permission.
        if (::stat(folder.c_str(), &info) == 0)
            return S_ISDIR(info.st_mode) && ::access(folder.c_str(), W_OK | X_OK) == 0;
        const size_t slash = folder.rfind('/');
        // A relative name with no slash left lies in the current folder.
        if (slash == std::string::npos)
            return ::access(".", W_OK | X_OK) == 0;
        // "/a/b" becomes "/a", then the empty string, which ends the loop and leaves the root to
        // be tested.
        folder.resize(slash);
    }
    return ::access("/", W_OK | X_OK) == 0;
}

bool isFile(const std::string &path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

int readArchive(void *settings, const char *path, int kind) {
    char name[kGlobeArchivePathMax + 5];
    if (!settings || !archiveFileName(name, path))
        return -1;
    FILE *file = std::fopen(name, "r+b");
    if (!file)
        return -1;
    auto *bytes = static_cast<uint8_t *>(settings);
    const PositionOffsets at = offsetsFor(kind);
    // The order of this list is the order of the words in the file.
    const std::pair<size_t, uint32_t> words[] = {{at.tilt, kGlobeArchiveMaxAngle},
                                                 {at.turn, kGlobeArchiveMaxAngle},
                                                 {at.zoom, kGlobeArchiveMaxZoom}};
    for (const auto &[offset, max] : words) {
        uint32_t word = 0;
        if (std::fread(&word, 4, 1, file) != 1) {
            logError(__LINE__);
            std::fclose(file);
            return -1;
        }
        word = sliderValue(word, max);
        // Copied as bytes because the settings are addressed by plain offsets, with no type or
        // alignment to rely on.
        std::memcpy(bytes + offset, &word, 4);
    }
    std::fclose(file);
    return 0;
}

int writeArchive(const void *settings, const char *path, int kind) {
    char name[kGlobeArchivePathMax + 5];
    if (!settings || !archiveFileName(name, path))
        return -1;
    // This mode opens an existing archive without emptying it, so the record is written over the
    // old one in place.
    FILE *file = std::fopen(name, "r+b");
    if (!file) {
        // Reached when the archive could not be opened. O_EXCL makes this create a new file or
        // fail, so an existing one is not touched; the new file is readable and writable by its
        // owner only.
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
        // Until fdopen succeeds the descriptor is not owned by a FILE and must be closed by hand.
        if (!file && fd >= 0)
            ::close(fd);
    }
    if (!file) {
        logError(__LINE__);
        return -1;
    }
    const auto *bytes = static_cast<const uint8_t *>(settings);
    const PositionOffsets at = offsetsFor(kind);
    GlobeArchiveRecord record{};
    std::memcpy(&record.tilt, bytes + at.tilt, 4);
    std::memcpy(&record.turn, bytes + at.turn, 4);
    std::memcpy(&record.zoom, bytes + at.zoom, 4);
    const size_t words = std::fwrite(&record, 4, 3, file);
    // On the disk before it counts as saved, with the folder's entry of a
    // new archive (one record of 12 bytes, written in one piece).
    const bool synced = std::fflush(file) == 0 && ::fsync(::fileno(file)) == 0;
    // Closed before the results are judged, so the file is released on failure too. The folder is
    // synced last, and only if everything before it succeeded.
    const int closed = std::fclose(file);
    if (words != 3 || !synced || closed != 0 ||
        !vlmhost::syncFolder(vlmhost::folderOf(name), nullptr)) {
        logError(__LINE__);
        return -1;
    }
    return 0;
}

void deleteArchive(const char *path) {
    char name[kGlobeArchivePathMax + 5];
    if (!archiveFileName(name, path))
        return;
    (void)std::remove(name);
}

int archiveInstalledDirectoryPath(char *buffer, size_t size) {
    if (!buffer || size == 0) {
        logError(__LINE__);
        return -1;
    }
    // Emptied first, so that a failed call leaves an empty string and not old contents.
    buffer[0] = '\0';
    const char *home = std::getenv("KVHOME");
    if (!home) {
        logError(__LINE__);
        return -1;
    }
    return joinPath(buffer, size, home, "/programs/voluma/globearchives/") ? 0 : -1;
}

int archiveUserDirectoryPath(char *buffer, size_t size) {
    if (!buffer || size == 0) {
        logError(__LINE__);
        return -1;
    }
    buffer[0] = '\0';
    const char *data = std::getenv("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored and HOME used instead: "/home/u" gives
    // "/home/u/.local/share/vlm3d/globearchives/".
    if (data && data[0] == '/')
        return joinPath(buffer, size, data, "/vlm3d/globearchives/") ? 0 : -1;
    const char *home = std::getenv("HOME");
    if (!home || home[0] == '\0') {
        logError(__LINE__);
        return -1;
    }
    return joinPath(buffer, size, home, "/.local/share/vlm3d/globearchives/") ? 0 : -1;
}

// Prefers the installed folder if the user may write or create it, else the user's own. The second
// call overwrites whatever the first left in the buffer.
int archiveDirectoryPath(char *buffer, size_t size) {
    if (!buffer || size == 0) {
        logError(__LINE__);
        return -1;
    }
    // Without KVHOME there is no installed folder; that alone is no failure.
    if (std::getenv("KVHOME") && archiveInstalledDirectoryPath(buffer, size) == 0 &&
        mayWrite(buffer))
        return 0;
    return archiveUserDirectoryPath(buffer, size);
}

// The folder that archiveDirectoryPath picks is searched first, so a name present in both folders
// resolves to the user's copy when the installed folder is not writable, and to the installed copy
// when it is.
int findArchive(char *buffer, size_t size, const char *name) {
    if (!buffer || size == 0 || !name)
        return -1;
    char first[kGlobeArchivePathMax];
    char installed[kGlobeArchivePathMax];
    char user[kGlobeArchivePathMax];
    const bool haveFirst = archiveDirectoryPath(first, sizeof first) == 0;
    // KVHOME is tested first because archiveInstalledDirectoryPath would log an error without it.
    const bool haveInstalled =
        std::getenv("KVHOME") && archiveInstalledDirectoryPath(installed, sizeof installed) == 0;
    const bool haveUser = archiveUserDirectoryPath(user, sizeof user) == 0;
    const char *folders[] = {haveFirst ? first : nullptr, haveInstalled ? installed : nullptr,
                             haveUser ? user : nullptr};
    for (const char *folder : folders) {
        if (!folder)
            continue;
        const std::string base = std::string(folder) + name;
        // The strict comparison leaves room for the terminating zero. A path too long for the
        // buffer is passed over and the next folder tried; the buffer is written only on a match,
        // without the extension.
        if (base.size() < size && isFile(base + ".gpo")) {
            std::memcpy(buffer, base.c_str(), base.size() + 1);
            return 0;
        }
    }
    return -1;
}
