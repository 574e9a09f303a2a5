#include "globearchive.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    const int written = std::snprintf(buffer, sizeof buffer, "%s.gpo", path);
    if (written < 0 || size_t(written) >= sizeof buffer) {
        logError(__LINE__);
        return false;
    }
    return true;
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
    for (size_t offset : {at.tilt, at.turn, at.zoom}) {
        if (std::fread(bytes + offset, 4, 1, file) != 1) {
            logError(__LINE__);
            std::fclose(file);
            return -1;
        }
    }
    std::fclose(file);
    return 0;
}

int writeArchive(const void *settings, const char *path, int kind) {
    char name[kGlobeArchivePathMax + 5];
    if (!settings || !archiveFileName(name, path))
        return -1;
    FILE *file = std::fopen(name, "r+b");
    if (!file) {
        const int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL, S_IRUSR | S_IWUSR);
        file = fd >= 0 ? ::fdopen(fd, "wb") : nullptr;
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
    const int closed = std::fclose(file);
    if (words != 3 || closed != 0) {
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

int archiveDirectoryPath(char *buffer, size_t size) {
    if (!buffer || size == 0) {
        logError(__LINE__);
        return -1;
    }
    buffer[0] = '\0';
    const char *home = std::getenv("KVHOME");
    if (!home) {
        logError(__LINE__);
        return -1;
    }
    const int written = std::snprintf(buffer, size, "%s/programs/voluma/globearchives/", home);
    if (written < 0 || size_t(written) >= size) {
        buffer[0] = '\0';
        logError(__LINE__);
        return -1;
    }
    return 0;
}
