// What a run reads that it was not given: the saved settings and the Rj an
// earlier run remembered. A headless run gives the verdict of fresh
// settings, or its page and log name the setting and what it changed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "views/jitterHTMLfile.hpp"
#include "run_verdict_fixture.hpp"

namespace {

using namespace corvane_test;

// The 2.5 GT/s captures: a good one, and two whose eyes cross the
// mask (the second without the offset and seed of the first).
siggen::NrzConfig Eye25(double deemphasisDb, double offset, std::uint64_t seed) {
    siggen::NrzConfig c;
    c.ui_s = 400e-12;
    c.sample_interval_s = 40e-12;
    c.bits = 5000;
    c.pattern.kind = siggen::PatternKind::prbs7;
    c.edge.rise_2080_s = 90e-12;
    c.jitter.rj_rms_s = 1.1e-12;
    c.swing_v = 0.95;
    c.eq = siggen::tx_eq_from_db(0, deemphasisDb);
    c.offset_v = offset;
    c.seed = seed;
    return c;
}

class SavedSettingsTest : public RunVerdictTest {
  protected:
    void SetUp() override {
        RunVerdictTest::SetUp();
        Capture("good.swf", Eye25(-3.5, 0, 1));
        Capture("bad1.swf", Eye25(-6, -0.05, 43));
        Capture("bad2.swf", Eye25(-6, 0, 1));
    }
    void Saved(const std::string& body) { WriteFile(config_ / "corvane" / "settings.ini", body); }
    void SavedValues(const std::string& lines) { Saved("[Software\\Orvek\\Corvane]\n" + lines); }
    void Fresh() {
        fs::remove_all(config_);
        fs::create_directories(config_);
    }
    struct Outcome {
        std::string verdict, page, log;
    };
    // One headless /t run of the eye template on a capture, in a clean data folder.
    Outcome EyeRun(const std::string& capture) {
        for (const char* f : {"r.txt", "Corvane_ErrorLog.txt"}) fs::remove(data_ / f);
        const std::string stem = capture.substr(0, capture.find('.'));
        fs::remove(data_ / (stem + ".html"));
        EXPECT_EQ(Batch({"/s", capture, "/t", "PCIe_2.5GT/TX_Eye"}), 0);
        const auto rows = Rows();
        EXPECT_EQ(rows.size(), 1u);
        return {rows.empty() ? "" : rows[0]["Pass / Fail"], Page(stem), Log()};
    }
};

// A failing page names the line that failed: some line besides the verdict says "Fail".
bool PageNamesAFailingLine(const std::string& page) {
    const auto verdict = page.find(kPagePass);
    const auto after = verdict == std::string::npos ? 0 : page.find("</li>", verdict);
    return page.find("Fail", after) != std::string::npos;
}

// Each saved Test Settings switch either leaves the fresh verdict or is named
// with what it changed, on the page and in the log; a failing page shows its
// failing line either way.
TEST_F(SavedSettingsTest, TestSettingsSwitchesChangeNoVerdictUnsaid) {
    struct Case {
        const char* line;
        const char* key;
        const char* capture;
        const char* says;  // what the notice says it changed
    };
    const Case cases[] = {
        {"CheckEyeVoltageInfo = u 0", "CheckEyeVoltageInfo = 0", "bad1.swf", "mask"},
        {"CheckEyeVoltageInfo = u 0", "CheckEyeVoltageInfo = 0", "bad2.swf", "mask"},
        {"CheckVoltageMargins = u 0", "CheckVoltageMargins = 0", "bad1.swf", "margins"},
        {"CheckIndividualPointPassFail = u 0", "CheckIndividualPointPassFail = 0", "bad1.swf",
         "margins"},
        {"DerateDeemphasisJitter = u 1", "DerateDeemphasisJitter = 1", "good.swf",
         "moved by 60.00 ps"},
        {"AbortFailuresEnable = u 1\nAbortFailCount = u 0", "AbortFailuresEnable = 1", "bad1.swf",
         "stops after 1 failing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.line) + " on " + c.capture);
        Fresh();
        const Outcome fresh = EyeRun(c.capture);
        EXPECT_EQ(fresh.verdict, std::string(c.capture) == "good.swf" ? "Pass" : "Fail");
        SavedValues(std::string(c.line) + "\n");
        const Outcome saved = EyeRun(c.capture);
        for (const std::string* text : {&saved.page, &saved.log}) {
            EXPECT_NE(text->find(c.key), std::string::npos) << *text;
            EXPECT_NE(text->find(c.says), std::string::npos) << *text;
        }
        if (saved.verdict == "Fail") EXPECT_TRUE(PageNamesAFailingLine(saved.page)) << saved.page;
    }
    // Fresh settings say nothing of the Test Settings.
    Fresh();
    EXPECT_EQ(EyeRun("bad1.swf").log.find("Test Settings"), std::string::npos);
}

// A damaged or out-of-range saved value is named in the log and on the page
// and takes its default: the fresh verdict stands.
TEST_F(SavedSettingsTest, DamagedSavedValuesAreNamedAndTakeTheirDefault) {
    struct Case {
        std::string body;
        const char* named;
    };
    const std::string head = "[Software\\Orvek\\Corvane]\n";
    const Case cases[] = {
        {head + "TechnologyIndex = u 99\n", "TechnologyIndex = \"u 99\""},
        {head + "TechnologyIndex = u -1\n", "TechnologyIndex = \"u -1\""},
        {head + "TechnologyIndex = PCIe\n", "TechnologyIndex = \"PCIe\""},
        {head + "CheckEyeVoltageInfo = u 65536\n", "CheckEyeVoltageInfo = \"u 65536\""},
        {head + "CheckEyeVoltageInfo = u", "CheckEyeVoltageInfo = \"u\""},  // cut short
        {head + "CheckEyeVoltageIn", "CheckEyeVoltageIn"},
        {head + "SampleInterval = b 0000\n", "SampleInterval = \"b 0000\""},
        {head + "CheckVoltageMargins = u 0\nCheckVoltageMargins = u 1\n", "again"},
        {"CheckEyeVoltageInfo = u 0\n", "not under [Software\\Orvek\\Corvane]"},
        {std::string("\x7f\x45\x4c\x46\x02\x01\x01\x00\x00", 9) + head, "byte 0x02"},
    };
    const Outcome fresh = EyeRun("bad1.swf");
    ASSERT_EQ(fresh.verdict, "Fail");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        Saved(c.body);
        const Outcome saved = EyeRun("bad1.swf");
        EXPECT_EQ(saved.verdict, fresh.verdict);
        EXPECT_NE(saved.log.find(c.named), std::string::npos) << saved.log;
        EXPECT_NE(saved.page.find(corvane::app::HtmlText(c.named)), std::string::npos)
            << saved.page;
    }
}

// Without /t the saved selection picks the template: a technology index past
// the list takes the first technology's first template, named, not another of
// its templates by the index that counted in the old technology.
TEST_F(SavedSettingsTest, ADamagedTechnologyTakesTheFirstTemplateNamed) {
    SavedValues("TechnologyIndex = u 99\nTemplateIndex = u 1\n");
    Batch({"/s", "good.swf"});
    const std::string log = ReadFile(program_ / "Corvane_ErrorLog.txt");
    EXPECT_NE(log.find("TechnologyIndex = \"u 99\""), std::string::npos) << log;
    EXPECT_NE(log.find("TemplateIndex = \"u 1\""), std::string::npos) << log;
    EXPECT_EQ(corvane::app::Settings().setup_info.TemplateIndex, 0);
    EXPECT_EQ(corvane::app::Settings().setup_info.TechnologyIndex, 0);
}

// A saved read limit that cuts the capture short is named as the Test
// Settings' when the refusal follows (the template gives none).
TEST_F(SavedSettingsTest, ACaptureCutByTheSavedReadLimitNamesIt) {
    SavedValues("MaxPointsToRead = u 1000\n");
    const Outcome saved = EyeRun("good.swf");
    EXPECT_NE(saved.verdict, "Pass");
    EXPECT_NE(saved.log.find("samples analysed (MaxPointsToRead of the Test "
                             "Settings)"),
              std::string::npos)
        << saved.log;
}

// A save that cannot be written says so.
TEST_F(SavedSettingsTest, AFailedSaveIsSaid) {
    WriteFile(config_ / "corvane", "a file where the settings folder goes");
    Batch({"/s", "good.swf"});  // no /t: the run saves its settings
    EXPECT_NE(Log().find("The settings were not saved"), std::string::npos) << Log();
}

// ---- the remembered Rj -----------------------------------------------------------

// A 5 GT/s template that asks for Rj: a silent run takes the remembered value
// only on the capture it was measured on, and its page says where it came from.
TEST_F(SavedSettingsTest, ARememberedRjJudgesOnlyTheCaptureItWasMeasuredOn) {
    Template("Rj", "[VelkSeparation]\nGetRjSelection = 1\n");
    siggen::NrzConfig noisy = Nominal5G();
    noisy.jitter.rj_rms_s = 5.5e-12;
    Capture("good5.swf", Nominal5G());
    Capture("noisy5.swf", noisy);
    // With /t (a batch) and without (the saved selection: Custom is the first technology).
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "/t" : "saved selection");
        Fresh();
        const auto run = [&](const std::string& capture) {
            fs::remove(data_ / "r.txt");
            fs::remove(data_ / "Corvane_ErrorLog.txt");
            std::vector<std::string> args = {"/s", capture};
            if (named) args.insert(args.end(), {"/t", "Custom/Rj"});
            EXPECT_EQ(Batch(args), 0);
            const auto rows = Rows();
            EXPECT_EQ(rows.size(), 1u);
            return rows.empty() ? Row{} : rows[0];
        };
        const Row fresh = run("good5.swf");
        ASSERT_EQ(fresh["Pass / Fail"], "Pass");
        EXPECT_EQ(run("noisy5.swf")["Pass / Fail"], "Fail");
        const Row after = run("good5.swf");
        EXPECT_EQ(after["Pass / Fail"], "Pass");
        EXPECT_EQ(after["Tj@E-12"], fresh["Tj@E-12"]);
        EXPECT_EQ(after["Rj (RMS)"], fresh["Rj (RMS)"]);
        EXPECT_NE(Log().find("another capture's: Rj (RMS) is measured"), std::string::npos)
            << Log();
        // On its own capture the remembered value stands, and is named as such.
        const Row again = run("good5.swf");
        EXPECT_EQ(again["Pass / Fail"], "Pass");
        for (const std::string& text : {Log(), Page("good5")})
            EXPECT_NE(text.find("remembered from an earlier run on this capture"),
                      std::string::npos)
                << text;
    }
}

}  // namespace
