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

#include <functional>
#include <map>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST_F(GlobeArchive, LoadedValuesAreWhatTheSlidersShow) {
    struct Case {
        uint32_t tilt, turn, zoom;             // in the file
        uint32_t wantTilt, wantTurn, wantZoom; // in the settings
    };
    const Case cases[] = {
        {10, 20, 30, 10, 20, 30},
        {359, 0, 100, 359, 0, 100},
        {360, 720, 101, 359, 359, 100},
        {0xFFFFFFFF, 0x80000000, 0xFFFFFF9C, 0, 0, 0}, // -1, INT_MIN, -100
        {0x7FFFFFFF, 400, 5000, 359, 359, 100},
    };
    const std::string base = dir.file("odd");
    for (const Case &c : cases) {
        std::vector<uint8_t> bytes(12);
        std::memcpy(bytes.data(), &c.tilt, 4);
        std::memcpy(bytes.data() + 4, &c.turn, 4);
        std::memcpy(bytes.data() + 8, &c.zoom, 4);
        writeBytes(base + ".gpo", bytes);
        for (int kind : {GLOBE_ARCHIVE_START, GLOBE_ARCHIVE_END}) {
            Settings s;
            ASSERT_EQ(readArchive(s.bytes.data(), base.c_str(), kind), 0);
            const bool end = kind == GLOBE_ARCHIVE_END;
            EXPECT_EQ(s.word(end ? kGlobeEndTiltOffset : kGlobeStartTiltOffset), c.wantTilt)
                << c.tilt;
            EXPECT_EQ(s.word(end ? kGlobeEndTurnOffset : kGlobeStartTurnOffset), c.wantTurn)
                << c.turn;
            EXPECT_EQ(s.word(end ? kGlobeEndZoomOffset : kGlobeStartZoomOffset), c.wantZoom)
                << c.zoom;
        }
    }
    // A short file limits the word it holds too.
    writeBytes(base + ".gpo", {0x10, 0x27, 0, 0}); // 10000
    Settings s;
    EXPECT_EQ(readArchive(s.bytes.data(), base.c_str(), GLOBE_ARCHIVE_START), -1);
    EXPECT_EQ(s.word(kGlobeStartTiltOffset), 359u);
}

namespace {

// Sets or unsets environment variables for the life of the object.
class Environment {
  public:
    void set(const char *name, const char *value) {
        if (!saved_.count(name)) {
            const char *old = std::getenv(name);
            saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
        }
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment() {
        for (const auto &[name, value] : saved_)
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
    }

  private:
    std::map<std::string, std::optional<std::string>> saved_;
};

std::string archiveFolder() {
    char buffer[kGlobeArchivePathMax];
    return archiveDirectoryPath(buffer, sizeof buffer) == 0 ? buffer : "(none)";
}

// archiveDirectoryPath and findArchive as a user without root's rights sees
// them: in a child that runs as nobody when the test runs as root, so
// that the folders' permissions hold. The answers come back in a pipe.
std::string asPlainUser(const std::function<std::string()> &ask) {
    if (::geteuid() != 0)
        return ask();
    int fds[2];
    if (::pipe(fds) != 0)
        return "(no pipe)";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        std::string answer = ::setgid(65534) == 0 && ::setuid(65534) == 0 ? ask() : "(no setuid)";
        ssize_t ignored = ::write(fds[1], answer.data(), answer.size());
        (void)ignored;
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char chunk[512];
    for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;)
        answer.append(chunk, size_t(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    return answer;
}

} // namespace

TEST_F(GlobeArchive, ArchiveFoldersInstalledAndPerUser) {
    Environment env;
    char buffer[kGlobeArchivePathMax];
    const fs::path kvhome = dir.path() / "kv";
    const fs::path data = dir.path() / "data";
    fs::create_directories(kvhome / "programs/voluma");
    fs::create_directories(data);
    // The child that runs as nobody must reach both.
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(data, fs::perms::all);
    fs::permissions(kvhome / "programs/voluma", fs::perms::all);
    env.set("KVHOME", kvhome.c_str());
    env.set("XDG_DATA_HOME", data.c_str());
    const std::string installed = (kvhome / "programs/voluma/globearchives/").string();
    const std::string user = (data / "vlm3d/globearchives/").string();

    ASSERT_EQ(archiveInstalledDirectoryPath(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer, installed);
    ASSERT_EQ(archiveUserDirectoryPath(buffer, sizeof buffer), 0);
    EXPECT_EQ(buffer, user);
    // A writable installation keeps its archives (the folder is made on
    // the first save).
    EXPECT_EQ(asPlainUser(archiveFolder), installed);

    // A read-only installation: saves go to the user's folder, archives of
    // both folders load, the user's first.
    fs::create_directories(installed);
    writeBytes(installed + "shipped.gpo", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    writeBytes(installed + "both.gpo", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    fs::create_directories(user);
    writeBytes(user + "both.gpo", {4, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0});
    writeBytes(user + "mine.gpo", {7, 0, 0, 0, 8, 0, 0, 0, 9, 0, 0, 0});
    fs::permissions(dir.path() / "data/vlm3d", fs::perms::all);
    fs::permissions(user, fs::perms::all);
    fs::permissions(installed, fs::perms::owner_read | fs::perms::owner_exec |
                                   fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    auto found = [](const char *name) {
        return [name] {
            char path[kGlobeArchivePathMax];
            return findArchive(path, sizeof path, name) == 0 ? std::string(path) : "(none)";
        };
    };
    EXPECT_EQ(asPlainUser(archiveFolder), user);
    EXPECT_EQ(asPlainUser(found("shipped")), installed + "shipped");
    EXPECT_EQ(asPlainUser(found("both")), user + "both");
    EXPECT_EQ(asPlainUser(found("mine")), user + "mine");
    EXPECT_EQ(asPlainUser(found("nowhere")), "(none)");
    fs::permissions(installed, fs::perms::owner_all);

    // Without XDG_DATA_HOME (or with a relative one) the user's folder is
    // under ~/.local/share; without KVHOME saves go there too.
    env.set("HOME", "/home/someone");
    for (const char *value : {static_cast<const char *>(nullptr), "relative/data"}) {
        env.set("XDG_DATA_HOME", value);
        ASSERT_EQ(archiveUserDirectoryPath(buffer, sizeof buffer), 0);
        EXPECT_STREQ(buffer, "/home/someone/.local/share/vlm3d/globearchives/");
    }
    env.set("KVHOME", nullptr);
    EXPECT_EQ(archiveFolder(), "/home/someone/.local/share/vlm3d/globearchives/");
    EXPECT_EQ(archiveInstalledDirectoryPath(buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "");

    // Paths that do not fit are refused and logged.
    vlmhostLogClear();
    env.set("KVHOME", std::string(sizeof buffer, 'h').c_str());
    EXPECT_EQ(archiveInstalledDirectoryPath(buffer, sizeof buffer), -1);
    env.set("HOME", nullptr);
    EXPECT_EQ(archiveUserDirectoryPath(buffer, sizeof buffer), -1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(fixtures::logEntriesFrom("src\\vlmglobe"), 2);
}
