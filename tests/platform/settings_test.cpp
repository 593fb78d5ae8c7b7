// Settings store: every type round-trips under a private XDG_CONFIG_HOME.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

#include "corvane/settings.hpp"

namespace {

using namespace corvane::settings;
namespace fs = std::filesystem;
constexpr auto kRoot = RootKey::LocalMachine;
constexpr const char* kKey = "Software\\Orvek\\Corvane";

// Points XDG_CONFIG_HOME at a folder of its own for each test and restores the variable
// afterwards.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id in the folder name gives separate test processes separate folders.
        dir_ = fs::path(::testing::TempDir()) / ("corvane_cfg_" + std::to_string(::getpid()));
        // Leftovers are removed so that each test starts with no settings file.
        fs::remove_all(dir_);
        const char* old = std::getenv("XDG_CONFIG_HOME");
        // saved_ and had_ tell an unset variable from a set one, so TearDown can restore either
        // state.
        if (old) saved_ = old;
        had_ = old != nullptr;
        ::setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (had_)
            ::setenv("XDG_CONFIG_HOME", saved_.c_str(), 1);
        else
            ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(dir_);
    }
    fs::path dir_;
    std::string saved_;
    bool had_ = false;
};

TEST_F(Settings, EveryTypeRoundTripsExactly) {
    // The file lives at $XDG_CONFIG_HOME/corvane/settings.ini.
    EXPECT_EQ(SettingsFilePath(), (dir_ / "corvane" / "settings.ini").string());
    // The values include -0.0, the smallest subnormal, the largest finite double and infinity.
    // -0.0 equals 0.0 under ==, which is why the sign is checked separately.
    const double doubles[] = {0.25,
                              1.0 / 3.0,
                              -0.0,
                              5e-324,
                              std::numeric_limits<double>::max(),
                              std::numeric_limits<double>::infinity()};
    for (double d : doubles) {
        ASSERT_EQ(RegWriteBinary(kRoot, kKey, "LeftPlotWrapUI", d), kSettingsOk);
        double back = 0;
        ASSERT_EQ(RegReadBinary(kRoot, kKey, "LeftPlotWrapUI", back), kSettingsOk);
        EXPECT_EQ(std::signbit(back), std::signbit(d));
        EXPECT_EQ(back, d);
    }
    // One block is empty. The other holds a zero byte, a newline byte and bytes on both sides of
    // 0x80.
    const std::vector<std::vector<std::byte>> blocks = {
        {}, {std::byte{0x00}, std::byte{0x7F}, std::byte{0x80}, std::byte{0xFF}, std::byte{0x0A}}};
    for (const auto& block : blocks) {
        ASSERT_EQ(RegWriteBinary(kRoot, kKey, "PanelLayout", block), kSettingsOk);
        // back starts with three 0x55 bytes, so the read must replace its contents. The empty
        // block must come back empty.
        std::vector<std::byte> back(3, std::byte{0x55});
        ASSERT_EQ(RegReadBinary(kRoot, kKey, "PanelLayout", back), kSettingsOk);
        EXPECT_EQ(back, block);
    }
    // This is the largest 32-bit unsigned value.
    ASSERT_EQ(RegWriteULong(kRoot, kKey, "TechnologyIndex", 4294967295u), kSettingsOk);
    // Backslashes, a newline, quotes, a tab and a trailing blank must all come back unchanged.
    const std::string text = "C:\\data\\run 1.bin\n\"quoted\"\t ";
    ASSERT_EQ(RegWriteString(kRoot, kKey, "DataFile", text), kSettingsOk);
    // The same value name under another key is a separate value.
    ASSERT_EQ(RegWriteString(kRoot, "Other Key", "DataFile", "other"), kSettingsOk);
    std::uint32_t u = 0;
    std::string s;
    EXPECT_EQ(RegReadULong(kRoot, kKey, "technologyindex", u), kSettingsOk);  // names ignore case
    EXPECT_EQ(u, 4294967295u);
    u = 0;
    // A value written under LocalMachine is read back under CurrentUser.
    EXPECT_EQ(RegReadULong(RootKey::CurrentUser, kKey, "TechnologyIndex", u), kSettingsOk);
    EXPECT_EQ(u, 4294967295u);  // both roots share the one file
    EXPECT_EQ(RegReadString(kRoot, kKey, "DataFile", s), kSettingsOk);
    EXPECT_EQ(s, text);
    EXPECT_EQ(RegReadString(kRoot, "Other Key", "DataFile", s), kSettingsOk);
    EXPECT_EQ(s, "other");
    // A value read as another type is absent.
    EXPECT_EQ(RegReadULong(kRoot, kKey, "DataFile", u), kSettingsAbsent);
    EXPECT_EQ(RegReadString(kRoot, kKey, "TechnologyIndex", s), kSettingsAbsent);
    // Nothing but the settings file is left in the folder (the write was atomic).
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir_ / "corvane")) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

TEST_F(Settings, MissingUnparsableAndRemovedValuesAreAbsent) {
    // These values are set beforehand so the failed reads can be shown to leave them untouched.
    std::uint32_t u = 7;
    double d = 2;
    std::string s = "keep";
    EXPECT_EQ(RegReadULong(kRoot, kKey, "TemplateIndex", u), kSettingsAbsent);  // no file yet
    // Removing from a store with no file succeeds and does not create the file.
    EXPECT_EQ(RegRemoveValue(kRoot, kKey, "DataFile"), kSettingsOk);            // nothing to remove
    EXPECT_FALSE(fs::exists(SettingsFilePath()));
    fs::create_directories(dir_ / "corvane");
    {
        // Each value here has a type letter before it. Each line is unreadable in its own way: a
        // number with trailing letters, a binary too short for a double, non-hex digits, an
        // unclosed string and an unknown escape.
        std::ofstream out(SettingsFilePath());
        out << "[Software\\Orvek\\Corvane]\nTemplateIndex = u 12x\nLeftPlotWrapUI = b 0011\n"
               "DataFile = s \"unterminated\nClockFile = s \"bad \\q escape\"\nSampleInterval = b "
               "zz00000000000000\n";
    }
    EXPECT_EQ(RegReadULong(kRoot, kKey, "TemplateIndex", u), kSettingsAbsent);
    EXPECT_EQ(RegReadBinary(kRoot, kKey, "LeftPlotWrapUI", d), kSettingsAbsent);  // not 8 bytes
    EXPECT_EQ(RegReadBinary(kRoot, kKey, "SampleInterval", d), kSettingsAbsent);
    EXPECT_EQ(RegReadString(kRoot, kKey, "DataFile", s), kSettingsAbsent);
    EXPECT_EQ(RegReadString(kRoot, kKey, "ClockFile", s), kSettingsAbsent);
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(d, 2);
    EXPECT_EQ(s, "keep");

    // This write rewrites the file. The check on ClockFile shows that even unparsable lines of
    // other values survive the rewrite.
    ASSERT_EQ(RegWriteULong(kRoot, kKey, "FileType", 2), kSettingsOk);
    ASSERT_EQ(RegRemoveValue(kRoot, kKey, "DataFile"), kSettingsOk);
    EXPECT_EQ(RegReadULong(kRoot, kKey, "FileType", u), kSettingsOk);
    EXPECT_EQ(u, 2u);
    std::ifstream in(SettingsFilePath());
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all.find("DataFile"), std::string::npos);
    EXPECT_NE(all.find("ClockFile"), std::string::npos);  // other values are kept

    // A ']' in a key name is refused.
    EXPECT_EQ(RegWriteULong(kRoot, "bad]key", "x", 1), kSettingsBadName);
    // Something at the file's place that cannot be read is left alone.
    fs::remove(SettingsFilePath());
    fs::create_directories(SettingsFilePath());
    // Writing fails when a folder stands where the file should be, and the folder is left in
    // place.
    EXPECT_EQ(RegWriteULong(kRoot, kKey, "FileType", 3), kSettingsWriteFailed);
    EXPECT_TRUE(fs::is_directory(SettingsFilePath()));
    // The name is refused as bad even while the file cannot be written.
    EXPECT_EQ(RegWriteULong(kRoot, kKey, "a=b", 1), kSettingsBadName);
    // The reader trims these from a name's ends: such a name would never read back.
    for (const char* name : {"\vx", "x\v", "\fx", "x\f", "\tx", "x\r"}) {
        // Names are checked both as value names and as key names. The message prints the first
        // character's code so a failure shows which case broke.
        EXPECT_EQ(RegWriteULong(kRoot, kKey, name, 1), kSettingsBadName) << int(name[0]);
        EXPECT_EQ(RegWriteULong(kRoot, name, "x", 1), kSettingsBadName) << int(name[0]);
    }
    // A relative XDG_CONFIG_HOME is ignored: nothing is written below the current folder.
    ::setenv("XDG_CONFIG_HOME", "relative/cfg", 1);
    // The resulting path still starts with '/'. TearDown later restores the variable.
    EXPECT_NE(SettingsFilePath().rfind("/", 0), std::string::npos);
}

}  // namespace

namespace {

TEST_F(Settings, GroupedWriteReplacesTheFileOnce) {
    ASSERT_EQ(RegWriteULong(kRoot, kKey, "Kept", 1), kSettingsOk);
    ASSERT_EQ(RegWriteString(kRoot, kKey, "DataFile", "x"), kSettingsOk);
    // FileReplacements counts how many times the settings file has been replaced on disk. The test
    // measures the difference from this starting value.
    const unsigned long before = FileReplacements();
    // Between BeginGroupedWrite and EndGroupedWrite, changes are held back. Reads still see the
    // file as it was before the group.
    BeginGroupedWrite();
    EXPECT_EQ(RegWriteULong(kRoot, kKey, "A", 1), kSettingsOk);
    EXPECT_EQ(RegWriteULong(kRoot, kKey, "A", 2), kSettingsOk);  // the last write wins
    EXPECT_EQ(RegWriteBinary(kRoot, kKey, "B", 0.5), kSettingsOk);
    EXPECT_EQ(RegRemoveValue(kRoot, kKey, "DataFile"), kSettingsOk);
    EXPECT_EQ(RegWriteString(kRoot, "Other", "C", "text"), kSettingsOk);
    // Inside the group the file is as it was.
    std::uint32_t u = 0;
    EXPECT_EQ(RegReadULong(kRoot, kKey, "A", u), kSettingsAbsent);
    EXPECT_EQ(FileReplacements(), before);
    EXPECT_EQ(EndGroupedWrite(), kSettingsOk);
    // Five changes across two keys cost one file replacement.
    EXPECT_EQ(FileReplacements() - before, 1u);
    EXPECT_EQ(RegReadULong(kRoot, kKey, "A", u), kSettingsOk);
    EXPECT_EQ(u, 2u);
    EXPECT_EQ(RegReadULong(kRoot, kKey, "Kept", u), kSettingsOk);
    double d = 0;
    EXPECT_EQ(RegReadBinary(kRoot, kKey, "B", d), kSettingsOk);
    EXPECT_EQ(d, 0.5);
    std::string s;
    EXPECT_EQ(RegReadString(kRoot, kKey, "DataFile", s), kSettingsAbsent);
    EXPECT_EQ(RegReadString(kRoot, "Other", "C", s), kSettingsOk);

    // Removing absent values and writing the same values changes nothing on disk.
    BeginGroupedWrite();
    RegRemoveValue(kRoot, kKey, "DataFile");
    RegWriteULong(kRoot, kKey, "A", 2);
    EXPECT_EQ(EndGroupedWrite(), kSettingsOk);
    // A group whose changes leave the contents as they were does not replace the file.
    EXPECT_EQ(FileReplacements() - before, 1u);
    // A bad name is refused at once, inside a group too.
    BeginGroupedWrite();
    // The name is refused at once, and EndGroupedWrite still reports success.
    EXPECT_EQ(RegWriteULong(kRoot, kKey, "bad\nname", 1), kSettingsBadName);
    EXPECT_EQ(EndGroupedWrite(), kSettingsOk);
}

}  // namespace
