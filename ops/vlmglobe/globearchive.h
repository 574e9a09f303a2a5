// Globe archives: files of 12 bytes that keep one globe position (tilt, turn
// and zoom, three little-endian unsigned 32-bit words, no header), named by
// the user with the extension ".gpo" under $KVHOME/programs/voluma/globearchives/.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

// The file's layout.
struct GlobeArchiveRecord {
    uint32_t tilt; // degrees
    uint32_t turn; // degrees
    uint32_t zoom;
};
static_assert(sizeof(GlobeArchiveRecord) == 12);
static_assert(offsetof(GlobeArchiveRecord, tilt) == 0);
static_assert(offsetof(GlobeArchiveRecord, turn) == 4);
static_assert(offsetof(GlobeArchiveRecord, zoom) == 8);
// The words are read into and written from the settings as they lie in memory.
static_assert(std::endian::native == std::endian::little);

// Which position of the globe's settings an archive reads or writes.
enum GlobeArchiveKind { GLOBE_ARCHIVE_START = 0, GLOBE_ARCHIVE_END = 1 };

// Byte offsets of the position words in the globe's 96-byte EffectSettings
// (the effect asserts its record against them).
constexpr size_t kGlobeStartZoomOffset = 0;
constexpr size_t kGlobeStartTiltOffset = 4;
constexpr size_t kGlobeStartTurnOffset = 8;
constexpr size_t kGlobeEndZoomOffset = 20;
constexpr size_t kGlobeEndTiltOffset = 24;
constexpr size_t kGlobeEndTurnOffset = 28;
constexpr size_t kGlobeSettingsSize = 96;

// The longest archive path (without ".gpo") the functions take.
constexpr size_t kGlobeArchivePathMax = 2000;

// Reads path + ".gpo" into the start or end position of settings (the
// globe's EffectSettings): tilt, then turn, then zoom, each word straight
// into its field; a short read logs and keeps the words read so far.
// A file that cannot be opened changes nothing and logs nothing.
// 0 when all three words were read, else -1.
int readArchive(void *settings, const char *path, int kind);

// Writes the position over the first 12 bytes of path + ".gpo", creating the
// file (owner read and write) when it does not exist; a longer file keeps its
// tail. 0, or -1 (logged).
int writeArchive(const void *settings, const char *path, int kind);

// Removes path + ".gpo"; whether it existed is not reported.
void deleteArchive(const char *path);

// Writes the archive folder "$KVHOME/programs/voluma/globearchives/" into the
// buffer. 0, or -1 (logged) when KVHOME is not set or the path does not fit.
int archiveDirectoryPath(char *buffer, size_t size);
