// Text captures on the program's roads: the time column's step against the
// interval of /si or the settings, and damaged lines inside the data.
#include <functional>
#include <limits>

#include "GenerateReport.hpp"
#include "analysis/filewriters/filewriters.hpp"
#include "TestRun.hpp"

#include "corvane/ui/ui.hpp"
#include "road_fixture.hpp"
#include "siggen/siggen.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;

class TextCaptureTest : public ShippedRoadTest {
  protected:
    void TearDown() override {
        ReleaseLibraryBlocks();  // the analysis library's working state
        ShippedRoadTest::TearDown();
    }
    // A silent run past the title line, with the report r.txt; its one row.
    Row Silent(std::vector<std::string> args) {
        std::vector<std::string> all = {"/SM", "/nf",          "/h", "1",
                                        "/d",  data_.string(), "/o", "r.txt"};
        all.insert(all.end(), args.begin(), args.end());
        fs::remove(data_ / "r.txt");
        ui::ResetRunTime();
        EXPECT_EQ(Run(all), 0);
        const auto rows = ReportRows(data_ / "r.txt");
        EXPECT_EQ(rows.size(), 1u);
        return rows.empty() ? Row{} : rows[0];
    }
    std::string Log() const { return ReadFile(data_ / "Corvane_ErrorLog.txt"); }
};

// What a capture is, how it is written, and the row its template gives.
struct TimedCase {
    const char* name;
    const char* templ;
    double dt;
    std::function<std::vector<std::string>(const fs::path&, double)> write;
    const char* cell;
};

std::vector<std::string> Nrz5G(const fs::path& dir, double dt) {
    siggen::NrzConfig c = NominalNrz(200e-12);
    c.sample_interval_s = dt;
    siggen::write_text((dir / "cap.csv").string(), siggen::generate_nrz(c).diff, dt, ',');
    return {"/s", "cap.csv"};
}
std::vector<std::string> Nrz2G5(const fs::path& dir, double dt) {
    siggen::NrzConfig c = NominalNrz(400e-12);
    c.sample_interval_s = dt;
    siggen::write_text((dir / "cap.csv").string(), siggen::generate_nrz(c).diff, dt, ',');
    return {"/s", "cap.csv"};
}
std::vector<std::string> LfpsPair(const fs::path& dir, double dt) {
    siggen::LfpsConfig c;
    c.sample_interval_s = dt;
    c.bursts = 4;
    c.period_s = 50e-9;
    c.high_v = 0.5;
    c.low_v = -0.5;
    c.outputs.pair = true;
    c.pair.cm_dc_v = 0.05;
    const siggen::Capture cap = siggen::generate_lfps(c);
    siggen::write_text((dir / "p.csv").string(), cap.pos, dt, '\t');
    siggen::write_text((dir / "n.csv").string(), cap.neg, dt, '\t');
    return {"/p", "p.csv", "/n", "n.csv"};
}

const TimedCase kTimed[] = {
    {"5 GT/s at 12.5 ps", "PCIe_5GT/TX_Jitter", 12.5e-12, Nrz5G, "Tj@E-12"},
    {"2.5 GT/s at 50 ps", "PCIe_2.5GT/TX_Eye", 50e-12, Nrz2G5, "Mean Recovered UI"},
    {"LFPS pair at 100 ps", "USB3/LFPS", 100e-12, LfpsPair, "Max Period (ns)"},
};

// Without /si the column's step is the interval, whatever the settings
// (25 ps) say: the row is the one the right /si gives, and the log says
// where the interval came from. With /si the command line wins, logged.
TEST_F(TextCaptureTest, TimeColumnGivesTheSampleInterval) {
    for (const TimedCase& c : kTimed) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> files = c.write(data_, c.dt);
        files.insert(files.end(), {"/t", c.templ});
        fs::remove(data_ / "Corvane_ErrorLog.txt");
        const Row asked = Silent(files);
        Rebaseline();  // the analysis library's working state after its first analysis
        ASSERT_EQ(asked.cells.count(c.cell), 1u) << asked.cells.begin()->second;
        EXPECT_EQ(asked["Pass / Fail"], "Pass") << asked[c.cell];
        EXPECT_NE(Log().find("is taken from the time column of"), std::string::npos) << Log();

        std::vector<std::string> right = {"/si", FormatC("%g", c.dt * 1e12)};
        right.insert(right.end(), files.begin(), files.end());
        fs::remove(data_ / "Corvane_ErrorLog.txt");
        const Row given = Silent(right);
        EXPECT_EQ(given["Pass / Fail"], "Pass");
        EXPECT_EQ(asked[c.cell], given[c.cell]);
        EXPECT_FALSE(fs::exists(data_ / "Corvane_ErrorLog.txt")) << Log();

        // A /si 3 % off the column: the command line's interval, and a word.
        std::vector<std::string> off = {"/si", FormatC("%g", c.dt * 1.03e12)};
        off.insert(off.end(), files.begin(), files.end());
        Silent(off);
        EXPECT_NE(Log().find(FormatC("steps %g ps; the sample interval %g ps of /si is used.",
                                     c.dt * 1e12, c.dt * 1.03e12)),
                  std::string::npos)
            << Log();
    }
}

// A time column counted in ns agrees with the interval asked for up to a
// power of 1000: that interval stays, and the log says why.
TEST_F(TextCaptureTest, TimeColumnInAnotherUnitKeepsTheIntervalAsked) {
    Nrz2G5(data_, 25e-12);  // the settings' interval
    const std::vector<std::string> lines = Lines(ReadFile(data_ / "cap.csv"));
    std::string text = lines[0] + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i)
        text +=
            FormatC("%.12g", double(i - 1) * 0.025) + lines[i].substr(lines[i].find(',')) + "\n";
    WriteFile(data_ / "cap.csv", text);
    const Row row = Silent({"/s", "cap.csv", "/t", "PCIe_2.5GT/TX_Eye"});
    Rebaseline();  // the analysis library's working state after its first analysis
    EXPECT_EQ(row["Pass / Fail"], "Pass");
    EXPECT_NEAR(row.Num("Mean Recovered UI"), 400.0, 0.04);
    EXPECT_NE(Log().find("steps 0.025, the sample interval 25 ps in another unit; 25 ps is used."),
              std::string::npos)
        << Log();
}

// Legs sampled at two intervals cannot be subtracted: the row says so.
TEST_F(TextCaptureTest, PairWhoseTimeColumnsDifferIsRefused) {
    LfpsPair(data_, 100e-12);
    const std::vector<std::string> lines = Lines(ReadFile(data_ / "n.csv"));
    std::string text = lines[0] + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i)
        text +=
            FormatC("%.12g", double(i - 1) * 50e-12) + lines[i].substr(lines[i].find('\t')) + "\n";
    WriteFile(data_ / "n.csv", text);
    const Row row = Silent({"/p", "p.csv", "/n", "n.csv", "/t", "USB3/LFPS"});
    EXPECT_NE(row["Pass / Fail"].find("Incompatible sample intervals"), std::string::npos)
        << row["Pass / Fail"];
    EXPECT_NE(row["Pass / Fail"].find("n.csv"), std::string::npos) << row["Pass / Fail"];
}

// A damaged line inside a passing capture would move every later sample
// one interval earlier: the file is refused, its line named in the row.
TEST_F(TextCaptureTest, DamagedLinesRefuseTheCapture) {
    Nrz5G(data_, 25e-12);
    const std::vector<std::string> clean = Lines(ReadFile(data_ / "cap.csv"));
    EXPECT_EQ(Silent({"/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"})["Pass / Fail"], "Pass");
    Rebaseline();  // the analysis library's working state after its first analysis
    // Line 3002 is sample 3000 (after the title line).
    const auto damaged = [&](const std::function<void(std::vector<std::string>&)>& edit) {
        std::vector<std::string> lines = clean;
        edit(lines);
        std::string text;
        for (const auto& l : lines) text += l + "\n";
        WriteFile(data_ / "cap.csv", text);
    };
    const struct {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
        const char* cause;
        const char* also = "";  // said too
    } cases[] = {
        {"two lines of #", [](auto& l) { l.insert(l.begin() + 3001, 2, "#####"); },
         "line 3002: no sample between two samples"},
        {"a time alone", [](auto& l) { l[3001] = l[3001].substr(0, l[3001].find(',')); },
         "line 3002: one number where the lines hold two"},
        {"a line lost", [](auto& l) { l.erase(l.begin() + 3001); },
         "line 3002: time 7.5025e-08 is out of step"},
        // Sample 999 0.8 interval ahead: its line, not the intact one after it.
        {"a time ahead",
         [](auto& l) { l[1000] = "2.4995e-08" + l[1000].substr(l[1000].find(',')); },
         "line 1001: time 2.4995e-08 is out of step"},
        {"first line damaged", [](auto& l) { l[1] = "5e-09" + l[1].substr(l[1].find(',')); },
         "line 2: time 5e-09 is out of step"},
        {"last line damaged",
         [](auto& l) { l.back() = "0.001" + l.back().substr(l.back().find(',')); },
         "time 0.001 is out of step"},
        {"a time not a number",
         [](auto& l) { l[1000] = "nan" + l[1000].substr(l[1000].find(',')); },
         "line 1001: time not finite"},
        {"an infinite time", [](auto& l) { l[1000] = "inf" + l[1000].substr(l[1000].find(',')); },
         "line 1001: time not finite"},
        // A time repeated, or a line written twice: once only "out of step".
        {"a time repeated",
         [](auto& l) {
             l[3002] = l[3001].substr(0, l[3001].find(',')) + l[3002].substr(l[3002].find(','));
         },
         "line 3003: time 7.5e-08 is out of step",
         "): the time of the line before it: the time column does not advance there"},
        {"a line written twice", [](auto& l) { l.insert(l.begin() + 3001, l[3001]); },
         "line 3003: time 7.5e-08 is out of step",
         "): the time of the line before it: the time column does not advance there"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        damaged(c.edit);
        const Row row = Silent({"/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
        const std::string& why = row["Pass / Fail"];
        EXPECT_NE(why.find("cap.csv"), std::string::npos) << why;
        EXPECT_NE(why.find(c.cause), std::string::npos) << why;
        EXPECT_NE(why.find(c.also), std::string::npos) << why;
    }
}

// An infinite or NaN sample gets one wording in the row, whichever reader met it.
TEST_F(TextCaptureTest, NonFiniteSamplesAreWordedAlike) {
    namespace fw = filewriters;
    fw::SpiceSpec spice;
    spice.doubles = true;
    for (int i = 0; i < 50; ++i) spice.time.push_back(i * 1e-11);
    spice.signals.assign(1, std::vector<double>(50, 0.25));
    spice.signals[0][5] = std::numeric_limits<double>::quiet_NaN();
    ASSERT_TRUE(fw::WriteFile((data_ / "cap.tr0").string(), fw::Spice(spice)));
    WriteFile(data_ / "cap.csv", "Time,Volt\n0,0.25\n1e-11,inf\n2e-11,0.25\n");
    const std::pair<const char*, const char*> cases[] = {
        {"cap.tr0", "time point 6: value not finite"},
        {"cap.csv", "line 3: value not finite"},
    };
    for (const auto& [file, cause] : cases) {
        const Row row = Silent({"/si", "10", "/s", file, "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_NE(row["Pass / Fail"].find(cause), std::string::npos) << row["Pass / Fail"];
    }
    // A NaN sample is the analysis's to judge (by its sample's number); the
    // log names its line, which a title moves away from the sample's.
    WriteFile(data_ / "nan.csv", "Time,Volt\nRecord,3\n0,0.25\n1e-11,nan\n2e-11,0.25\n");
    fs::remove(data_ / "Corvane_ErrorLog.txt");
    Silent({"/h", "0", "/si", "10", "/s", "nan.csv", "/t", "PCIe_5GT/TX_Jitter"});
    EXPECT_NE(Log().find("The first sample of \"" + (data_ / "nan.csv").string() +
                         "\" that is not a number (nan) is on line 4."),
              std::string::npos)
        << Log();
}

// The capture's lines with each time printed by `format` from `from` on.
std::string Retimed(const std::vector<std::string>& lines, const char* format, double from,
                    double dt, char sep = ',') {
    std::string text = lines[0] + "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string rest = lines[i].substr(lines[i].find(',') + 1);
        text += FormatC(format, from + double(i - 1) * dt) + sep + rest + "\n";
    }
    return text;
}

// A time column printed to six significant digits far from zero (a scope's
// "%g", "%.6e" past 100 us, or before -100 us) rounds each time by more than
// a sample: read, with or without /si, as the column printed to twelve
// digits is.
TEST_F(TextCaptureTest, TimesPrintedToSixDigitsAreRead) {
    Nrz5G(data_, 12.5e-12);
    const std::vector<std::string> lines = Lines(ReadFile(data_ / "cap.csv"));
    const Row clean = Silent({"/si", "12.5", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
    Rebaseline();  // the analysis library's working state after its first analysis
    ASSERT_EQ(clean["Pass / Fail"], "Pass");
    const struct {
        const char* format;
        double from;
    } cases[] = {{"%g", 1e-5}, {"%.6e", 1e-5}, {"%.6e", 2.5e-4},
                 {"%g", 3e-6}, {"%g", 1e-4},   {"%g", -1e-4}};
    for (const auto& c : cases) {
        SCOPED_TRACE(FormatC("%s from %g s", c.format, c.from));
        WriteFile(data_ / "cap.csv", Retimed(lines, c.format, c.from, 12.5e-12));
        const Row given = Silent({"/si", "12.5", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_EQ(given["Tj@E-12"], clean["Tj@E-12"]) << given["Pass / Fail"];
        // Without /si the column's step replaces the settings' 25 ps: the
        // least-squares line through every time gives it within a few ppm
        // (the two ends alone were good only to their rounding, 1.25e-4 over
        // 0.8 us of times rounded to 1e-10 s, and 16 ps from 100 us read
        // -525 ppm), and every timing figure scales with it.
        const Row asked = Silent({"/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_EQ(asked["Pass / Fail"], "Pass");
        EXPECT_NEAR(asked.Num("Mean Recovered UI"), clean.Num("Mean Recovered UI"),
                    2e-6 * clean.Num("Mean Recovered UI"));
        EXPECT_NEAR(asked.Num("Tj@E-12"), clean.Num("Tj@E-12"), 1e-5 * clean.Num("Tj@E-12"));
    }
}

// A column in ns, us or ps that is no power of 1000 from the interval asked
// for: the row names the column's step and the interval it would give.
TEST_F(TextCaptureTest, TimeColumnInAnUnknownUnitIsNamed) {
    Nrz5G(data_, 12.5e-12);
    const std::vector<std::string> lines = Lines(ReadFile(data_ / "cap.csv"));
    const struct {
        double scale;
        const char* step;
        const char* unit;
    } cases[] = {{1e9, "0.0125", "ns"}, {1e6, "1.25e-05", "us"}, {1e12, "12.5", "ps"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unit);
        WriteFile(data_ / "cap.csv", Retimed(lines, "%.12g", 0.0, 12.5e-12 * c.scale));
        // The settings' interval, 25 ps: twice the column's.
        const Row row = Silent({"/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
        const std::string& why = row["Pass / Fail"];
        EXPECT_NE(why.find(FormatC("The time column of \"%s\" steps %s",
                                   (data_ / "cap.csv").c_str(), c.step)),
                  std::string::npos)
            << why;
        EXPECT_NE(why.find(FormatC("(12.5 ps if the column counts %s)", c.unit)), std::string::npos)
            << why;
        EXPECT_NE(why.find("the capture was not read"), std::string::npos) << why;
        EXPECT_EQ(why.find("Memory"), std::string::npos) << why;
    }
}

// Numbered titles before the data, other separators, and a time,P,N file
// read as the differential: the row of the clean capture.
TEST_F(TextCaptureTest, TitlesSeparatorsAndPairColumnsKeepTheRow) {
    siggen::NrzConfig cfg = NominalNrz(200e-12);
    cfg.outputs.pair = true;
    const siggen::Capture cap = siggen::generate_nrz(cfg);
    siggen::write_text((data_ / "clean.csv").string(), cap.diff, 25e-12, ',');
    const std::vector<std::string> lines = Lines(ReadFile(data_ / "clean.csv"));
    const Row clean = Silent({"/s", "clean.csv", "/t", "PCIe_5GT/TX_Jitter"});
    Rebaseline();  // the analysis library's working state after its first analysis
    ASSERT_EQ(clean["Pass / Fail"], "Pass");
    std::string body;
    for (std::size_t i = 1; i < lines.size(); ++i) body += lines[i] + "\n";
    const auto replaced = [&](const std::string& sep) {
        std::string text = "Time" + sep + "Volt\n";
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::string l = lines[i];
            l.replace(l.find(','), 1, sep);
            text += l + "\n";
        }
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        const char* log;
    } cases[] = {
        {"record length", "Record Length,96009\n" + lines[0] + "\n" + body,
         "1 numbered lines before the data"},
        {"count after the titles", "Title\nPoints\n64008\n" + body,
         "1 numbered lines before the data"},
        {"semicolons", replaced(";"), nullptr},
        {"bars", replaced("|"), nullptr},
        {"empty column", replaced(",,"), nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(data_ / "cap.csv", c.text);
        fs::remove(data_ / "Corvane_ErrorLog.txt");
        const Row row = Silent({"/h", "0", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_EQ(row["Pass / Fail"], "Pass");
        EXPECT_EQ(row["Tj@E-12"], clean["Tj@E-12"]);
        if (c.log) {
            EXPECT_NE(Log().find(c.log), std::string::npos) << Log();
        }
    }
    // time, P, N (the generator's --pair --no-diff --combined text): P - N.
    siggen::write_text_pair((data_ / "pn.csv").string(), cap.pos, cap.neg, 25e-12, ',');
    fs::remove(data_ / "Corvane_ErrorLog.txt");
    const Row pn = Silent({"/s", "pn.csv", "/t", "PCIe_5GT/TX_Jitter"});
    EXPECT_EQ(pn["Pass / Fail"], "Pass");
    // P - N in single precision against the generator's own difference:
    // apart by a rounding of the samples, far below a femtosecond of jitter.
    EXPECT_NEAR(pn.Num("Tj@E-12"), clean.Num("Tj@E-12"), 1e-3);
    EXPECT_NE(Log().find("holds three columns (time, P, N): P - N is analysed"), std::string::npos)
        << Log();
}

// A title that gives its columns' units ("Voltage (mV)", "Time [ns]",
// "Ampl(mV)") is applied: the file reads as the same capture in volts and
// seconds, the same row. A unit the reader does not know ("(a.u.)",
// "[div]"), or two voltage units, refuses the file naming the unit and the
// title's line; a title without a unit reads volts and seconds.
TEST_F(TextCaptureTest, TitleUnitsAreAppliedOrNamed) {
    siggen::NrzConfig cfg = NominalNrz(200e-12);
    cfg.outputs.pair = true;
    const siggen::Capture cap = siggen::generate_nrz(cfg);
    const double dt = 25e-12;
    // Column text: times in `ts` per second, values in `vs` per volt.
    const auto text = [&](const std::string& title, double ts, double vs, const char* sep,
                          int columns) {
        std::string t = title.empty() ? "" : title + "\n";
        for (std::size_t i = 0; i < cap.diff.size(); ++i) {
            if (columns > 1) t += FormatC("%.12g", double(i) * dt * ts) + sep;
            if (columns == 3)
                t += FormatC("%.9g", double(cap.pos[i]) * vs) + sep +
                     FormatC("%.9g", double(cap.neg[i]) * vs);
            else
                t += FormatC("%.9g", double(cap.diff[i]) * vs);
            t += "\n";
        }
        return t;
    };
    // Each line's value followed by `unit`.
    const auto suffixed = [](std::string t, const std::string& unit) {
        for (std::size_t at = t.find('\n'); at != std::string::npos; at = t.find('\n', at + 1)) {
            t.insert(at, unit);
            at += unit.size();
        }
        return t;
    };
    // The first data line's value replaced by `value`.
    const auto first_value = [](std::string t, const std::string& value) {
        const std::size_t line = t.find('\n') + 1, comma = t.find(',', line);
        return t.replace(comma + 1, t.find('\n', line) - comma - 1, value);
    };
    WriteFile(data_ / "ref.csv", text("Time,Volt", 1, 1, ",", 2));
    const Row ref = Silent({"/h", "0", "/s", "ref.csv", "/t", "PCIe_5GT/TX_Jitter"});
    Rebaseline();  // the analysis library's working state after its first analysis
    ASSERT_EQ(ref["Pass / Fail"], "Pass");
    WriteFile(data_ / "refpn.csv", text("Time,P,N", 1, 1, ",", 3));
    const Row refpn = Silent({"/h", "0", "/s", "refpn.csv", "/t", "PCIe_5GT/TX_Jitter"});
    ASSERT_EQ(refpn["Pass / Fail"], "Pass");
    const struct {
        const char* name;
        std::string file;
        std::vector<std::string> extra;
        const Row* same;  // the row it reads as; null: refused
        const char* cause;
        std::string also = "";  // said too (the row shows a tab as a blank); read: logged
    } cases[] = {
        {"mV",
         text("Time (s),Voltage (mV)", 1, 1e3, ",", 2),
         {},
         &ref,
         nullptr,
         "The title on line 1 of \"" + (data_ / "cap.csv").string() +
             "\" gives its units: its times in s and its samples in mV are read so."},
        {"ms",
         text("Time (ms),Voltage (V)", 1e3, 1, ",", 2),
         {},
         &ref,
         nullptr,
         "its times in ms and its samples in V are read so."},
        {"ns in brackets, tab", text("Time [ns]\tAmpl [V]", 1e9, 1, "\t", 2), {}, &ref, nullptr},
        {"glued, semicolons", text("Time(us);Ampl(mV)", 1e6, 1e3, ";", 2), {}, &ref, nullptr},
        {"micro sign, blanks",
         text("Time (\xC2\xB5s)  Voltage (\xC2\xB5V)", 1e6, 1e6, "  ", 2),
         {},
         &ref,
         nullptr},
        {"ps and kV, bars", text("Time (ps)|CH1 (kV)", 1e12, 1e-3, "|", 2), {}, &ref, nullptr},
        {"a title above the column title",
         "Waveform export\n" + text("Time (ns),Voltage (mV)", 1e9, 1e3, ",", 2),
         {},
         &ref,
         nullptr,
         "The title on line 2 of"},
        {"one column, interval line",
         "Sample Interval (s),2.5e-11\n" + text("Voltage (mV)", 1, 1e3, ",", 1),
         {"/si", "25"},
         &ref,
         nullptr,
         "gives its units: its samples in mV are read so."},
        {"P and N in mV", text("Time (ns),P (mV),N (mV)", 1e9, 1e3, ",", 3), {}, &refpn, nullptr},
        {"no unit", text("Time,Voltage", 1, 1, ",", 2), {}, &ref, nullptr},
        {"a.u.",
         text("Time (s),Ampl (a.u.)", 1, 1, ",", 2),
         {},
         nullptr,
         "line 1: the title \"Time (s),Ampl (a.u.)\" gives the unit \"a.u.\", which the reader "
         "does not know"},
        {"div, below a title",
         "Scope\n" + text("Time [s]\tCH1 [div]", 1, 1, "\t", 2),
         {},
         nullptr,
         "line 2: the title \"Time [s]",
         "CH1 [div]\" gives the unit \"div\""},
        {"two voltage units",
         text("Time (s),P (mV),N (V)", 1, 1e3, ",", 3),
         {},
         nullptr,
         "line 1: the title \"Time (s),P (mV),N (V)\" gives two voltage units, \"mV\" and \"V\""},
        // Every spelling of a unit word is applied, wherever it stands.
        {"millivolts", text("Time (s),Voltage (millivolts)", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"MilliVolts", text("Time (s),Voltage (MilliVolts)", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"m V", text("Time (s),Voltage (m V)", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"mV pk", text("Time (s),Voltage (mV pk)", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"braces", text("Time {s},Voltage {mV}", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"angles", text("Time <s>,Voltage <mV>", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"underscore", text("Time_s,Voltage_mV", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"slash", text("t/s,U/mV", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"in", text("Time in s,Voltage in mV", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"numbered title", text("Voltage (mV) ; probe 1", 1, 1e3, ",", 2), {}, &ref, nullptr},
        {"values in mV", suffixed(text("", 1, 1e3, ",", 2), " mV"), {}, &ref, nullptr},
        {"values in uV", suffixed(text("", 1, 1e6, " ", 2), " uV"), {}, &ref, nullptr},
        {"mega",
         text("Time (s),Voltage (MV)", 1, 1e-6, ",", 2),
         {},
         nullptr,
         "line 1: the title \"Time (s),Voltage (MV)\" gives the unit \"MV\""},
        {"values in mA",
         suffixed(text("", 1, 1e3, ",", 2), " mA"),
         {},
         nullptr,
         "line 1: \"0,",
         "the value carries the word \"mA\""},
        {"two titles",
         "Voltage (mV)\n" + text("Time (s),Voltage (V)", 1, 1, ",", 2),
         {},
         nullptr,
         "line 2: \"Time (s),Voltage (V)\" gives the voltage unit \"V\" where line 1 gave \"mV\""},
        {"kV beyond the float range",
         first_value(text("Time (s),Voltage (kV)", 1, 1e-3, ",", 2), "1e36"),
         {},
         nullptr,
         "line 2: value 1e+36 kV is 1e+39 V, beyond the range of the samples"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(data_ / "cap.csv", c.file);
        std::vector<std::string> args = {"/h", "0", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        fs::remove(data_ / "Corvane_ErrorLog.txt");
        const Row row = Silent(args);
        if (c.same != nullptr) {
            EXPECT_NE(Log().find(c.also), std::string::npos) << Log();
            if (std::string(c.name) == "no unit") {
                EXPECT_EQ(Log().find("gives its units"), std::string::npos) << Log();
            }
            EXPECT_EQ(row["Pass / Fail"], "Pass");
            // The times as printed in another unit move the step by a rounding.
            EXPECT_NEAR(row.Num("Tj@E-12"), c.same->Num("Tj@E-12"), 1e-3);
            EXPECT_NEAR(row.Num("Mean Recovered UI"), c.same->Num("Mean Recovered UI"), 1e-4);
        } else {
            const std::string& why = row["Pass / Fail"];
            EXPECT_NE(why.find("cap.csv"), std::string::npos) << why;
            EXPECT_NE(why.find(c.cause), std::string::npos) << why;
            EXPECT_NE(why.find(c.also), std::string::npos) << why;
        }
    }
    // Legs of a pair, each titled in mV and ns: the pair's row.
    std::string p = "Time (ns),Voltage (mV)\n", n = p;
    for (std::size_t i = 0; i < cap.pos.size(); ++i) {
        const std::string t = FormatC("%.12g,", double(i) * dt * 1e9);
        p += t + FormatC("%.9g\n", double(cap.pos[i]) * 1e3);
        n += t + FormatC("%.9g\n", double(cap.neg[i]) * 1e3);
    }
    WriteFile(data_ / "p.csv", p);
    WriteFile(data_ / "n.csv", n);
    const Row pair = Silent({"/h", "0", "/p", "p.csv", "/n", "n.csv", "/t", "PCIe_5GT/TX_Jitter"});
    EXPECT_EQ(pair["Pass / Fail"], "Pass");
    EXPECT_NEAR(pair.Num("Tj@E-12"), refpn.Num("Tj@E-12"), 1e-3);
}

// A capture without a time column is read at an interval it does not
// carry: the log and the page say which, and where it came from.
TEST_F(TextCaptureTest, OneColumnCaptureNamesItsInterval) {
    siggen::NrzConfig c = NominalNrz(200e-12);
    const siggen::Capture cap = siggen::generate_nrz(c);
    std::string text;
    for (float v : cap.diff) text += FormatC("%.9g\n", v);
    WriteFile(data_ / "one.csv", text);
    const std::string file = (data_ / "one.csv").string();
    const struct {
        std::vector<std::string> si;
        const char* said;  // null: nothing said
    } cases[] = {
        {{},
         "holds no time column: its samples are read 25 ps apart, the sample interval kept in "
         "the settings from an earlier run (give /si to set it)."},
        {{"/si", "25"}, nullptr},
    };
    for (const auto& k : cases) {
        fs::remove(data_ / "Corvane_ErrorLog.txt");
        fs::remove(data_ / "one.html");
        std::vector<std::string> args = {"/SM", "/h", "0", "/d", data_.string(), "/o", "r.txt"};
        args.insert(args.end(), k.si.begin(), k.si.end());
        args.insert(args.end(), {"/s", "one.csv", "/t", "PCIe_5GT/TX_Jitter"});
        ui::ResetRunTime();
        ASSERT_EQ(Run(args), 0);
        Rebaseline();  // the analysis library's working state after its first analysis
        const std::string page = ReadFile(data_ / "one.html");
        if (k.said) {
            EXPECT_NE(Log().find("\"" + file + "\" " + k.said), std::string::npos) << Log();
            EXPECT_NE(page.find(k.said), std::string::npos) << page.substr(0, 2000);
        } else {
            EXPECT_EQ(page.find("holds no time column"), std::string::npos);
        }
    }
}

// Legs of a pair whose time columns start apart, or that hold different
// numbers of samples, are paired line by line: the log and page say so.
TEST_F(TextCaptureTest, PairLegsWhoseColumnsDisagreeAreNamed) {
    siggen::NrzConfig cfg = NominalNrz(200e-12);
    cfg.outputs.pair = true;
    const siggen::Capture cap = siggen::generate_nrz(cfg);
    siggen::write_text((data_ / "p.csv").string(), cap.pos, 25e-12, ',');
    siggen::write_text((data_ / "n.csv").string(), cap.neg, 25e-12, ',');
    const std::vector<std::string> neg = Lines(ReadFile(data_ / "n.csv"));
    const std::string p = (data_ / "p.csv").string(), n = (data_ / "n.csv").string();
    std::string shorter = neg[0] + "\n";
    for (std::size_t i = 1; i + 100 < neg.size(); ++i) shorter += neg[i] + "\n";
    const struct {
        std::string n_text, said;
    } cases[] = {
        {Retimed(neg, "%.12g", 16e-12, 25e-12),
         FormatC("The time columns of \"%s\" and \"%s\" start 16 ps apart (0.64 samples); the legs "
                 "are paired line by line, so the second leg is taken 16 ps earlier",
                 p.c_str(), n.c_str())},
        {shorter,
         FormatC("\"%s\" holds %zu samples and \"%s\" %zu: the pair is cut to the "
                 "shorter, %zu samples.",
                 p.c_str(), neg.size() - 1, n.c_str(), neg.size() - 101, neg.size() - 101)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.said);
        WriteFile(data_ / "n.csv", c.n_text);
        fs::remove(data_ / "Corvane_ErrorLog.txt");
        Silent({"/h", "1", "/si", "25", "/p", "p.csv", "/n", "n.csv", "/t", "PCIe_5GT/TX_Jitter"});
        Rebaseline();  // the analysis library's working state after its first analysis
        EXPECT_NE(Log().find(c.said), std::string::npos) << Log();
    }
}

// Header lines that skip data lines are counted in the log.
TEST_F(TextCaptureTest, SkippedDataLinesAreLogged) {
    Nrz5G(data_, 25e-12);
    fs::remove(data_ / "Corvane_ErrorLog.txt");
    const Row row = Silent({"/h", "40", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
    Rebaseline();  // the analysis library's working state after its first analysis
    EXPECT_EQ(row["Pass / Fail"], "Pass");
    EXPECT_NE(Log().find("39 of the 40 header lines skipped in \"" + (data_ / "cap.csv").string() +
                         "\" hold numbers as its data lines do"),
              std::string::npos)
        << Log();
}

// A crossover list line with text before its number is refused.
TEST_F(TextCaptureTest, ListLineWithTextBeforeItsNumber) {
    for (const char* line : {"Total 1", "Lane 3", "x=2e-10"}) {
        SCOPED_TRACE(line);
        std::string text = "Crossings\n";
        for (int i = 1; i <= 50; ++i) text += FormatC("%.12g\n", i * 2e-10);
        text += std::string(line) + "\n";
        WriteFile(data_ / "x.txt", text);
        const Row row = Silent({"/si", "25", "/c", "x.txt", "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_NE(row["Pass / Fail"].find("x.txt\", line 52: unexpected text before the number"),
                  std::string::npos)
            << row["Pass / Fail"];
    }
}

// Lines ended by CR alone (old Mac files), CR LF, LF, or a mix read alike,
// as the binary twin reads: 40 header lines passed over, the same samples,
// the same row.
TEST_F(TextCaptureTest, EveryKindOfLineEndReadsAsTheBinaryTwin) {
    const siggen::Capture cap = siggen::generate_nrz(NominalNrz(200e-12));
    siggen::write_swf((data_ / "twin.swf").string(), cap.diff, 25e-12);
    siggen::write_text((data_ / "clean.csv").string(), cap.diff, 25e-12, ',');
    const Row twin = Silent({"/s", "twin.swf", "/t", "PCIe_5GT/TX_Jitter"});
    Rebaseline();  // the analysis library's working state after its first analysis
    ASSERT_EQ(twin["Pass / Fail"], "Pass");
    std::vector<std::string> lines = Lines(ReadFile(data_ / "clean.csv"));
    // 39 title lines before the file's own: /h 40 passes over them.
    for (int i = 39; i >= 1; --i) lines.insert(lines.begin(), FormatC("Title %d,%d", i, i));
    const auto joined = [&](const std::function<const char*(std::size_t)>& end, bool last) {
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i)
            text += lines[i] + (i + 1 < lines.size() || last ? end(i) : "");
        return text;
    };
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"CR", joined([](std::size_t) { return "\r"; }, true)},
        {"CR, none after the last line", joined([](std::size_t) { return "\r"; }, false)},
        {"CR LF", joined([](std::size_t) { return "\r\n"; }, true)},
        {"LF", joined([](std::size_t) { return "\n"; }, true)},
        {"LF, CR LF and CR in turn",
         joined([](std::size_t i) { return i % 3 == 0   ? "\n"
                                           : i % 3 == 1 ? "\r\n"
                                                        : "\r"; },
                true)},
        {"CR and a blank line after the data",
         joined([](std::size_t) { return "\r"; }, true) + "\r"},
    };
    // The LF file: the twin's samples at its time column's step (within
    // 1 ppm of the twin's interval, the printed times' rounding).
    WriteFile(data_ / "cap.csv", cases[3].text);
    const Row lf = Silent({"/h", "40", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
    ASSERT_EQ(lf["Pass / Fail"], "Pass");
    EXPECT_NEAR(lf.Num("Mean Recovered UI"), twin.Num("Mean Recovered UI"), 200e-6);
    EXPECT_NEAR(lf.Num("Tj@E-12"), twin.Num("Tj@E-12"), 1e-3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(data_ / "cap.csv", c.text);
        const Row row = Silent({"/h", "40", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_EQ(row["Pass / Fail"], "Pass");
        EXPECT_EQ(row["Tj@E-12"], lf["Tj@E-12"]);
        EXPECT_EQ(row["Mean Recovered UI"], lf["Mean Recovered UI"]);
    }
}

// A NUL byte (a copy or a disk gone wrong) is named with its line wherever
// it stands: a title line, the data, the last line.
TEST_F(TextCaptureTest, NulByteIsNamedWithItsLine) {
    const siggen::Capture cap = siggen::generate_nrz(NominalNrz(200e-12));
    siggen::write_text((data_ / "clean.csv").string(), cap.diff, 25e-12, ',');
    const std::vector<std::string> lines = Lines(ReadFile(data_ / "clean.csv"));
    const std::size_t n = lines.size();
    const auto with_nul = [&](std::size_t at, std::size_t column, const char* end) {
        std::string text;
        for (std::size_t i = 0; i < n; ++i) {
            std::string l = lines[i];
            if (i == at) l.insert(column, 1, '\0');
            text += l + end;
        }
        return text;
    };
    const struct {
        const char* name;
        std::string text;
        std::string said;
    } cases[] = {
        {"title line", with_nul(0, 2, "\n"), "which no text holds; line 1: a NUL byte at column 3"},
        {"inside a value", with_nul(30001, 3, "\n"),
         "line 30002: a NUL byte (0x00) at column 4, which no text holds"},
        {"for a separator", with_nul(30001, lines[30001].find(','), "\n"),
         FormatC("line 30002: a NUL byte (0x00) at column %zu", lines[30001].find(',') + 1)},
        {"after a value", with_nul(n - 1, lines[n - 1].size(), "\n"),
         FormatC("line %zu: a NUL byte (0x00) at column %zu", n, lines[n - 1].size() + 1)},
        {"CR line ends", with_nul(30001, 3, "\r"), "line 30002: a NUL byte (0x00) at column 4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFile(data_ / "cap.csv", c.text);
        const Row row = Silent({"/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_NE(row["Pass / Fail"].find(c.said), std::string::npos) << row["Pass / Fail"];
        EXPECT_EQ(row["Pass / Fail"].find("glued"), std::string::npos) << row["Pass / Fail"];
    }
    // 40 long header lines: a NUL in the last of them, past the file's start.
    std::string header;
    for (int i = 1; i <= 40; ++i) header += "Title " + std::string(200, 'x') + "\n";
    header[header.size() - 10] = '\0';
    WriteFile(data_ / "cap.csv", header + ReadFile(data_ / "clean.csv"));
    const Row row = Silent({"/h", "40", "/s", "cap.csv", "/t", "PCIe_5GT/TX_Jitter"});
    EXPECT_NE(row["Pass / Fail"].find("line 40: a NUL byte (0x00) at column 198"),
              std::string::npos)
        << row["Pass / Fail"];
}

// One file given as both legs of a pair, by the same name or another (./x,
// a link): refused naming it, where P - N would read no crossing.
TEST_F(TextCaptureTest, OneFileGivenAsBothLegsIsRefused) {
    siggen::NrzConfig cfg = NominalNrz(200e-12);
    cfg.outputs.pair = true;
    const siggen::Capture cap = siggen::generate_nrz(cfg);
    siggen::write_swf((data_ / "p.swf").string(), cap.pos, 25e-12);
    siggen::write_text((data_ / "p.csv").string(), cap.pos, 25e-12, ',');
    fs::create_symlink(data_ / "p.swf", data_ / "link.swf");
    const struct {
        const char *p, *n;
    } cases[] = {
        {"p.swf", "p.swf"},
        {"p.swf", "./p.swf"},
        {"link.swf", "p.swf"},
        {"p.csv", "p.csv"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.p) + " and " + c.n);
        const Row row = Silent({"/p", c.p, "/n", c.n, "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_NE(row["Pass / Fail"].find("are the same file"), std::string::npos)
            << row["Pass / Fail"];
        EXPECT_EQ(row["Pass / Fail"].find("crossings"), std::string::npos) << row["Pass / Fail"];
    }
}

// A binary file given a text or .swf name: a read error saying what it is.
TEST_F(TextCaptureTest, BinaryFilesUnderCaptureNames) {
    const std::string jpeg(
        "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x48\x00\x48\x00\x00"
        "1,2\n3,4\n5,6\n",
        32);
    WriteFile(data_ / "photo.csv", jpeg);
    WriteFile(data_ / "photo.swf", jpeg);
    const std::pair<const char*, const char*> cases[] = {
        {"photo.csv", "not a text file: byte 5 is 0x00"},
        {"photo.swf",
         "Simple Waveform file version mismatch: the file gives version 3774863615 "
         "(bytes FF D8 FF E0), the reader reads version 0"},
    };
    for (const auto& [file, cause] : cases) {
        const Row row = Silent({"/si", "25", "/s", file, "/t", "PCIe_5GT/TX_Jitter"});
        EXPECT_NE(row["Pass / Fail"].find(cause), std::string::npos) << row["Pass / Fail"];
        EXPECT_NE(row["Pass / Fail"].find("Error reading data input file"), std::string::npos)
            << row["Pass / Fail"];
    }
}

}  // namespace
