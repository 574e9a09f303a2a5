// Globe archives: the 12-byte layout, short files, writing over longer
// files, creation, deletion and paths that do not fit.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "fixtures.h"
#include "vlmglobe/globearchive.h"
#include "vlmhost/logger.h"

namespace fs = std::filesystem;
using fixtures::TempDir;

namespace {

// The globe's settings as bytes, with the position words at their offsets.
struct Settings {
    std::array<uint8_t, kGlobeSettingsSize> bytes{};

    uint32_t word(size_t offset) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + offset, 4);
        return v;
    }
    void set(size_t offset, uint32_t v) { std::memcpy(bytes.data() + offset, &v, 4); }
};

std::vector<uint8_t> fileBytes(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
}

class GlobeArchive : public ::testing::Test {
  protected:
    void SetUp() override {
        vlmhostLogSetEcho(0);
        vlmhostLogClear();
    }
    void TearDown() override { vlmhostLogSetEcho(1); }
    TempDir dir;
};

} // namespace

TEST_F(GlobeArchive, SaveWritesTwelveLittleEndianBytesAndLoadsBack) {
    Settings start;
    start.set(kGlobeStartTiltOffset, 10);
    start.set(kGlobeStartTurnOffset, 20);
    start.set(kGlobeStartZoomOffset, 30);
    const std::string base = dir.file("europe");
    ASSERT_EQ(writeArchive(start.bytes.data(), base.c_str(), GLOBE_ARCHIVE_START), 0);
    EXPECT_EQ(fileBytes(base + ".gpo"),
              (std::vector<uint8_t>{0x0A, 0, 0, 0, 0x14, 0, 0, 0, 0x1E, 0, 0, 0}));
    struct stat info {};
    ASSERT_EQ(stat((base + ".gpo").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The same file loads into the end position of other settings; the
    // start position and everything else stay.
    Settings other;
    other.set(kGlobeStartTiltOffset, 99);
    other.set(40, 3);
    ASSERT_EQ(readArchive(other.bytes.data(), base.c_str(), GLOBE_ARCHIVE_END), 0);
    EXPECT_EQ(other.word(kGlobeEndTiltOffset), 10u);
    EXPECT_EQ(other.word(kGlobeEndTurnOffset), 20u);
    EXPECT_EQ(other.word(kGlobeEndZoomOffset), 30u);
    EXPECT_EQ(other.word(kGlobeStartTiltOffset), 99u);
    EXPECT_EQ(other.word(40), 3u);
    EXPECT_EQ(fixtures::logEntriesFrom("src\\vlmglobe"), 0);

    // The end position is written from its own fields.
    other.set(kGlobeEndTiltOffset, 0x01020304);
    ASSERT_EQ(writeArchive(other.bytes.data(), base.c_str(), GLOBE_ARCHIVE_END), 0);
    EXPECT_EQ(fileBytes(base + ".gpo"),
              (std::vector<uint8_t>{4, 3, 2, 1, 0x14, 0, 0, 0, 0x1E, 0, 0, 0}));

    deleteArchive(base.c_str());
    EXPECT_FALSE(fs::exists(base + ".gpo"));
    deleteArchive(base.c_str()); // gone already: nothing to report
}

TEST_F(GlobeArchive, ShortArchiveChangesOnlyTheWordsItHolds) {
    const std::string base = dir.file("short");
    writeBytes(base + ".gpo", {7, 0, 0, 0});
    Settings s;
    s.set(kGlobeStartTiltOffset, 1);
    s.set(kGlobeStartTurnOffset, 2);
    s.set(kGlobeStartZoomOffset, 3);
    EXPECT_EQ(readArchive(s.bytes.data(), base.c_str(), GLOBE_ARCHIVE_START), -1);
    EXPECT_EQ(s.word(kGlobeStartTiltOffset), 7u);
    EXPECT_EQ(s.word(kGlobeStartTurnOffset), 2u);
    EXPECT_EQ(s.word(kGlobeStartZoomOffset), 3u);
    EXPECT_EQ(fixtures::logEntriesFrom("src\\vlmglobe"), 1);

    // A missing archive changes nothing and says nothing.
    vlmhostLogClear();
    Settings before = s;
    EXPECT_EQ(readArchive(s.bytes.data(), dir.file("none").c_str(), GLOBE_ARCHIVE_START), -1);
    EXPECT_EQ(s.bytes, before.bytes);
    EXPECT_EQ(vlmhostLogCount(), 0);
}

TEST_F(GlobeArchive, SavingOverALongerFileKeepsItsTail) {
    const std::string base = dir.file("long");
    std::vector<uint8_t> old(20);
    for (size_t i = 0; i < old.size(); ++i)
        old[i] = uint8_t(0xA0 + i);
    writeBytes(base + ".gpo", old);
    Settings s;
    s.set(kGlobeEndTiltOffset, 51);
    s.set(kGlobeEndTurnOffset, 79);
    s.set(kGlobeEndZoomOffset, 0);
    ASSERT_EQ(writeArchive(s.bytes.data(), base.c_str(), GLOBE_ARCHIVE_END), 0);
    std::vector<uint8_t> expected = {51, 0, 0, 0, 79, 0, 0, 0, 0, 0, 0, 0};
    expected.insert(expected.end(), old.begin() + 12, old.end());
    EXPECT_EQ(fileBytes(base + ".gpo"), expected);
}

TEST_F(GlobeArchive, FailuresAreLoggedAndWriteNothing) {
    Settings s;
    // A folder that does not exist: nothing can be created.
    const std::string missing = dir.file("no/such/folder/pos");
    EXPECT_EQ(writeArchive(s.bytes.data(), missing.c_str(), GLOBE_ARCHIVE_START), -1);
    EXPECT_EQ(fixtures::logEntriesFrom("src\\vlmglobe"), 1);

    // A path longer than the functions take: logged, no file of any
    // shortened name appears, the settings stay.
    const std::string longBase = dir.file(std::string(kGlobeArchivePathMax, 'x'));
    vlmhostLogClear();
    s.set(kGlobeStartTiltOffset, 5);
    Settings before = s;
    EXPECT_EQ(writeArchive(s.bytes.data(), longBase.c_str(), GLOBE_ARCHIVE_START), -1);
    EXPECT_EQ(readArchive(s.bytes.data(), longBase.c_str(), GLOBE_ARCHIVE_START), -1);
    deleteArchive(longBase.c_str());
    EXPECT_EQ(fixtures::logEntriesFrom("src\\vlmglobe"), 3);
    EXPECT_EQ(s.bytes, before.bytes);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(GlobeArchive, ArchiveFolderUnderKvhome) {
    const char *saved = std::getenv("KVHOME");
    std::string keep = saved ? saved : "";
    char buffer[kGlobeArchivePathMax];

    setenv("KVHOME", "/opt/kv", 1);
    ASSERT_EQ(archiveDirectoryPath(buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "/opt/kv/programs/voluma/globearchives/");

    setenv("KVHOME", std::string(sizeof buffer, 'h').c_str(), 1);
    EXPECT_EQ(archiveDirectoryPath(buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "");
    unsetenv("KVHOME");
    EXPECT_EQ(archiveDirectoryPath(buffer, sizeof buffer), -1);
    EXPECT_EQ(fixtures::logEntriesFrom("src\\vlmglobe"), 2);

    if (saved)
        setenv("KVHOME", keep.c_str(), 1);
}
