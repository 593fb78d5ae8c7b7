// The fixture of the run-verdict tests: a run of the program into the data
// folder's own report, with its log and page at hand.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/filewriters/touchstone.hpp"
#include "GenerateReport.hpp"
#include "PresetTest.hpp"
#include "TestRun.hpp"
#include "corvane/ui/ui.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace corvane_test {

// 5 Gb/s at 8 samples a UI, 1 ps RJ: the shipped jitter template passes it.
inline siggen::NrzConfig Nominal5G() { return NominalNrz(200e-12); }

// 8 Gb/s at 8 samples a UI behind a 3 GHz pole, 6000 bits: the shipped
// equalised template passes it.
inline siggen::NrzConfig Equalised8G(siggen::PatternKind pattern, double rj) {
    siggen::NrzConfig c;
    c.ui_s = 125e-12;
    c.sample_interval_s = 125e-12 / 8;
    c.bits = 6000;
    c.swing_v = 0.8;
    c.edge.rise_2080_s = 125e-12 / 4;
    c.jitter.rj_rms_s = rj;
    c.pattern.kind = pattern;
    c.channel_pole1_hz = 3e9;
    return c;
}

// A through channel: the same signal out as in.
inline std::string ThroughChannel() {
    std::vector<filewriters::TouchstonePoint> pts;
    for (int k = 0; k <= 40; ++k) {
        filewriters::TouchstonePoint p;
        p.f_hz = 0.5e9 * k;
        p.s[1] = p.s[4] = p.s[11] = p.s[14] = 1.0;  // S12, S21, S34, S43
        pts.push_back(p);
    }
    return filewriters::Touchstone(pts);
}

// The analysis library keeps working state after a first analysis, and the
// preset tables live to the end: the handle counts are the road tests' to check.
class RunVerdictTest : public AppTest {
  protected:
    void SetUp() override {
        AppTest::SetUp();
        CopyShippedTemplates();
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    void Capture(const std::string& name, const siggen::NrzConfig& c = Nominal5G()) {
        const siggen::Capture cap = siggen::generate_nrz(c);
        siggen::write_swf((data_ / name).string(), cap.diff, cap.sample_interval_s);
    }
    // The shipped jitter template with extra keys in a technology of its own.
    void Template(const std::string& name, const std::string& extra) {
        AddTemplate("Custom", name + ".dat",
                    ReadFile(fs::path(CORVANE_APP_TEMPLATES) / "PCIe_5GT" / "TX_Jitter.dat") +
                        "\n" + extra);
    }
    int Batch(std::vector<std::string> args) {
        std::vector<std::string> all =
            SilentUnlessShown({"/f", "/d", data_.string(), "/o", "r.txt"});
        all.insert(all.end(), args.begin(), args.end());
        corvane::ui::ResetRunTime();
        return Run(all);
    }
    void TearDown() override {
        corvane::app::PresetFreeTables();
        corvane::app::ReleaseLibraryBlocks();
        AppTest::TearDown();
    }
    std::vector<Row> Rows() const { return ReportRows(data_ / "r.txt"); }
    std::string Log() const { return ReadFile(data_ / std::string(corvane::app::kErrorLogName)); }
    std::string Page(const std::string& stem = "cap") const {
        return ReadFile(data_ / (stem + ".html"));
    }
    fs::path data_;
};

// A shipped template with one key set in its section: the key's line
// replaced, or a line added at the section's start. Returns the text and
// the key's line number in it.
inline std::pair<std::string, int> KeyedText(std::string text, const std::string& section,
                                             const std::string& key, const std::string& value) {
    const std::string line = key + " = " + value + "\n";
    const auto head = text.find("[" + section + "]\n");
    std::size_t at = text.find("\n" + key + " =", head);
    if (head != std::string::npos && at != std::string::npos && text.find("\n[", head + 1) > at) {
        ++at;
        text.replace(at, text.find('\n', at) - at + 1, line);
    } else if (head != std::string::npos) {
        at = head + section.size() + 3;
        text.insert(at, line);
    } else {
        text += "\n[" + section + "]\n";
        at = text.size();
        text += line;
    }
    return {text, int(std::count(text.begin(), text.begin() + std::ptrdiff_t(at), '\n')) + 1};
}

inline std::pair<std::string, int> Keyed(const std::string& shipped, const std::string& section,
                                         const std::string& key, const std::string& value) {
    return KeyedText(ReadFile(fs::path(CORVANE_APP_TEMPLATES) / shipped), section, key, value);
}

inline constexpr std::string_view kPagePass = "Overall Corvane Result: <span style=\"color:";

inline bool PageSaysPass(const std::string& page) {
    const auto at = page.find(kPagePass);
    return at != std::string::npos &&
           page.find(">Pass!<", at) == page.find('>', at + kPagePass.size());
}

}  // namespace corvane_test
