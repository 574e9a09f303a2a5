// Globe archives: files of 12 bytes that keep one globe position (tilt, turn
// and zoom, three little-endian unsigned 32-bit words, no header), named by
// the user with the extension ".gpo", in the installed folder
// $KVHOME/programs/voluma/globearchives/ or, where that cannot be written,
// in the user's own folder $XDG_DATA_HOME/vlm3d/globearchives/.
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
// The largest values the position dialog's sliders take.
constexpr uint32_t kGlobeArchiveMaxAngle = 359;
constexpr uint32_t kGlobeArchiveMaxZoom = 100;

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
// into its field, limited to the sliders' ranges (a word read as a negative
// 32-bit number is 0, a larger one the slider's maximum), so that what the
// dialog shows is what the settings hold; a short read logs and keeps the
// words read so far.
// A file that cannot be opened changes nothing and logs nothing.
// 0 when all three words were read, else -1.
int readArchive(void *settings, const char *path, int kind);

// Writes the position over the first 12 bytes of path + ".gpo", creating the
// file (owner read and write) when it does not exist; a longer file keeps its
// tail. 0, or -1 (logged).
int writeArchive(const void *settings, const char *path, int kind);

// Removes path + ".gpo"; whether it existed is not reported.
void deleteArchive(const char *path);

// The installed archive folder "$KVHOME/programs/voluma/globearchives/" into
// the buffer. 0, or -1 (logged) when KVHOME is not set or the path does not fit.
int archiveInstalledDirectoryPath(char *buffer, size_t size);

// The user's archive folder "$XDG_DATA_HOME/vlm3d/globearchives/" (with
// XDG_DATA_HOME unset or not absolute, "$HOME/.local/share/..."). 0, or -1
// (logged) when neither variable gives a folder or the path does not fit.
int archiveUserDirectoryPath(char *buffer, size_t size);

// The folder archives are saved in and the requesters open: the installed
// one when this user may write it (or make it: the nearest folder above it
// that exists is writable), else the user's folder. Nothing is made here.
// 0, or -1 (logged) when neither folder can be named.
int archiveDirectoryPath(char *buffer, size_t size);

// The archive called name (without ".gpo") for loading or deleting: the
// path of name + ".gpo" in the folder of archiveDirectoryPath when the file
// is there, else in the other folder when it is there; into the buffer
// without ".gpo". 0, or -1 (nothing written, nothing logged) when neither
// folder holds it.
int findArchive(char *buffer, size_t size, const char *name);
