// Folder scans, wildcard matching and path helpers.
#include <gtest/gtest.h>

#include <filesystem>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

#include "corvane/files.hpp"

namespace {

using namespace corvane::files;
namespace fs = std::filesystem;

TEST(Files, PatternTable) {
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    };
    const Case cases[] = {
        {"Gen3.dat", "*.dat", true},
        {"GEN3.DAT", "*.dat", true},
        {"gen3.dat.bak", "*.dat", false},
        {"x.dat", "?.dat", true},
        {"xy.dat", "?.dat", false},
        {"README", "*.*", true},
        {"a.b.c", "*.*", true},
        {"run1", "run1.*", true},
        {"run1.bin", "run1.*", true},
        {"a_P1_d.bin", "*P1*", true},
        {"a_p1_d.bin", "*P1*", true},
        {"abc", "a*b*c*d", false},
        {"", "*", true},
        {"x", "", false},
        {"aaaaaaaaaaaaaaaaaaaaab", "*a*a*a*a*a*c", false},
        {"file.tr0", "*.tr?", true},
        {"file.tr", "*.tr?", false},
        {"file.bin", "*", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " ~ " + c.pattern);
        EXPECT_EQ(MatchesPattern(c.name, c.pattern), c.match);
    }
}

TEST(Files, ScansAreSortedSnapshotsWithDistinctErrors) {
    // The process id in the folder name keeps runs that share a temp folder apart; the remove_all
    // below clears what an earlier run with the same id left.
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("corvane_scan_" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "PCIe");
    fs::create_directories(dir / "USB");
    for (const char* n : {"b.dat", "A.DAT", "c.txt", ".hidden.dat", "ro.dat"})
        std::ofstream(dir / n) << "x";
    // With owner write removed, ro.dat is read-only, which the default kinds still include and the
    // writable kinds below leave out.
    fs::permissions(dir / "ro.dat", fs::perms::owner_write, fs::perm_options::remove);

    std::string name;
    std::vector<std::string> got;
    ScanKinds files;  // normal, read-only and archive files
    // The loop ends at the first status that is not Ok. The hidden file and c.txt never appear,
    // and neither do the folders, so a plain file scan lists neither hidden names nor directories.
    for (ScanStatus s = GetFirstFile((dir / "*.dat").string(), files, name); s == ScanStatus::Ok;
         s = GetNextFile(name))
        got.push_back(name);
    EXPECT_EQ(got, (std::vector<std::string>{"A.DAT", "b.dat", "ro.dat"}));
    // Once the scan is used up, asking again still gives NoMoreFiles.
    EXPECT_EQ(GetNextFile(name), ScanStatus::NoMoreFiles);

    ScanKinds folders{.normal = false, .readOnly = false, .archive = false, .directory = true};
    got.clear();
    for (ScanStatus s = GetFirstFile((dir / "*").string(), folders, name); s == ScanStatus::Ok;
         s = GetNextFile(name))
        got.push_back(name);
    EXPECT_EQ(got, (std::vector<std::string>{"PCIe", "USB"}));

    // Only readOnly is switched off here. The folder exists, so a scan with no match gives
    // NoMoreFiles, not InvalidPath.
    ScanKinds writable{.readOnly = false};
    ASSERT_EQ(GetFirstFile((dir / "ro.*").string(), writable, name), ScanStatus::NoMoreFiles);
    EXPECT_EQ(GetFirstFile((dir / "none" / "*").string(), files, name), ScanStatus::InvalidPath);
    // A plain file used as the folder gives InvalidPath, the same as a missing one.
    EXPECT_EQ(GetFirstFile((dir / "b.dat" / "*").string(), files, name), ScanStatus::InvalidPath);
    FolderScan fresh;
    // A scan that was never started says so with its own status, apart from NoMoreFiles.
    EXPECT_EQ(fresh.Next(name), ScanStatus::NotStarted);
    EXPECT_STREQ(ScanStatusText(ScanStatus::InvalidPath), "folder not found");
    fs::permissions(dir / "ro.dat", fs::perms::owner_write, fs::perm_options::add);
    fs::remove_all(dir);
}

TEST(Files, PathHelpers) {
    EXPECT_EQ(FolderOf("/d/run1.bin"), "/d");
    EXPECT_EQ(FolderOf("run1.bin"), "");
    EXPECT_EQ(FileNameOf("/d/run1.bin"), "run1.bin");
    // Only the last path part is searched for a dot, so the dot in "d.x" gives no extension.
    EXPECT_EQ(ExtensionOf("/d.x/run1.TR3"), "TR3");
    EXPECT_EQ(ExtensionOf("/d.x/run1"), "");
    // Only the last extension is dropped.
    EXPECT_EQ(StemOf("/d/run1.tar.gz"), "run1.tar");
    EXPECT_EQ(StemOf("/d/run1"), "run1");
    EXPECT_EQ(JoinPath("/d", "x.txt"), "/d/x.txt");
    EXPECT_EQ(JoinPath("/d/", "x.txt"), "/d/x.txt");
    EXPECT_EQ(JoinPath("", "x.txt"), "x.txt");
    EXPECT_TRUE(IsAbsolutePath("/x"));
    EXPECT_FALSE(IsAbsolutePath("x/y"));
    std::string dir;
    // GetProjectDir returns 0 on success; the folder it reports holds a test_platform entry.
    ASSERT_EQ(GetProjectDir(dir), 0);
    EXPECT_TRUE(fs::exists(fs::path(dir) / "test_platform"));
}

}  // namespace

namespace {

// The viewer gets the path as one argument, never through a shell.
TEST(Files, OpenDocumentPassesThePathVerbatim) {
    const fs::path dir =
        fs::path(::testing::TempDir()) / ("corvane_open_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path out = dir / "args.txt";
    {
        // A fake xdg-open is put first on PATH. It writes the argument count and the first
        // argument to a temporary file and then renames it, so the poll below never reads a
        // half-written result.
        std::ofstream script(dir / "xdg-open");
        script << "#!/bin/sh\nprintf '%s|%s' \"$#\" \"$1\" > '" << out.string() << ".tmp'\nmv '"
               << out.string() << ".tmp' '" << out.string() << "'\n";
    }
    fs::permissions(dir / "xdg-open", fs::perms::owner_all);
    const char* oldPath = std::getenv("PATH");
    // PATH may be unset; it is then saved, and later restored, as an empty string.
    const std::string saved = oldPath ? oldPath : "";
    ::setenv("PATH", (dir.string() + ":" + saved).c_str(), 1);
    auto open = [&](const std::string& path) {
        fs::remove(out);
        EXPECT_EQ(OpenDocumentInDefaultViewer(path), 0);
        // The viewer may start without being waited for, so the file is polled every 10 ms for up
        // to 5 s.
        for (int i = 0; i < 500 && !fs::exists(out); ++i) usleep(10000);
        std::ifstream in(out);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    const std::string tricky = "/tmp/report $(touch x); rm -rf y.html";
    // A count of 1 with the text unchanged shows that none of the shell characters were read.
    EXPECT_EQ(open(tricky), "1|" + tricky);
    // A relative name that starts with a dash arrives with "./" put in front, still as one
    // argument.
    EXPECT_EQ(open("-n.html"), "1|./-n.html");  // not taken for an option
    ::setenv("PATH", saved.c_str(), 1);
    fs::remove_all(dir);
}

}  // namespace
