// Fixture of the reader tests: a private folder for the files the writers
// make, and the checks every malformed-input case shares.
#pragma once

#include <filesystem>
#include <string>

#include <unistd.h>

#include "analysis_fixture.hpp"
#include "filewriters/filewriters.hpp"
#include "velk/readers.h"

// Gives each test its own folder under the system temp directory for written fixtures, created in
// SetUp and removed with its contents in TearDown, so files from one test are never seen by
// another.
class ReaderTest : public AnalysisTest {
  protected:
    void SetUp() override {
        AnalysisTest::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // Parameterized suite and test names contain '/', which would turn the folder name into
        // nested paths; each one becomes '_'.
        std::string name = std::string(info->test_suite_name()) + "_" + info->name();
        for (char& c : name)
            if (c == '/') c = '_';
        // The process id in the name keeps two test processes running the same test from sharing
        // and deleting each other's folder.
        dir_ = std::filesystem::temp_directory_path() /
               ("corvane_readers_" + std::to_string(::getpid()) + "_" + name);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload of remove_all keeps a failed cleanup from throwing out of
        // TearDown; the base TearDown still runs afterwards.
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
        AnalysisTest::TearDown();
    }

    std::string Path(const std::string& name) const { return (dir_ / name).string(); }

    template <class Data>
    std::string File(const std::string& name, const Data& data) const {
        const std::string p = Path(name);
        // EXPECT rather than ASSERT, so a failed write is reported but the path is still returned
        // and the test goes on to read it.
        EXPECT_TRUE(filewriters::WriteFile(p, data)) << p;
        return p;
    }

    // A failing status whose message names the file (statuses with context).
    static void ExpectFailureNaming(VelkStatus st, VelkStatus expected, const std::string& path) {
        EXPECT_EQ(st, expected) << std::hex << st;
        // Only these three statuses are required to carry the file path in their message; other
        // statuses are checked by code alone.
        if (st == Velk_ERR_FILE_READ || st == Velk_ERR_FILE_EOF || st == Velk_ERR_WAVEFORM_COUNT) {
            EXPECT_NE(std::string(Velk_Status_Message(st)).find(path), std::string::npos)
                << Velk_Status_Message(st);
        }
    }

    static void ExpectSamples(const VelkWaveform* w, std::span<const float> expected,
                              double tolerance = 0.0) {
        // These ASSERTs return only from this helper, not from the calling test; tolerance 0
        // demands bit-exact samples.
        ASSERT_NE(w, nullptr);
        ASSERT_EQ(w->ulNumSamples, expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
            ASSERT_NEAR(w->pfData[i], expected[i], tolerance) << "sample " << i;
    }

    std::filesystem::path dir_;
};
