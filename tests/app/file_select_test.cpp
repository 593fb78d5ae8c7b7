// The file-selection panel: name parsing, file types, reader dispatch for
// every data and file type, the folder scan and its failures, the common
// mode, and the FileValues prompt.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>

#include "FileSelect.hpp"
#include "analysis/filewriters/filewriters.hpp"
#include "app_fixture.hpp"
#include "corvane/ui/ui.hpp"
#include "register.hpp"
#include "siggen/siggen.hpp"
#include "state.hpp"
#include "ui/FileSelect.hpp"
#include "ui/FileValues.hpp"
#include "velk/velk.h"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_fileselect;
namespace ui = corvane::ui;
namespace fs = std::filesystem;
namespace fw = filewriters;

// Every writer stores samples at this interval (10 ps), and tests that set ctx_->sampleInterval
// set it to the same value; kN is the sample count of each known waveform.
constexpr double kDt = 1e-11;
constexpr std::size_t kN = 64;

// A BIN file of these waveforms at kDt.
fw::Bytes Bin(const std::vector<std::vector<float>>& waves) {
    // Each input waveform becomes its own BinWaveform at kDt, so Bin({a, b}) writes one file
    // holding two waveforms.
    std::vector<fw::BinWaveform> w(waves.size());
    for (std::size_t i = 0; i < waves.size(); ++i) {
        w[i].samples = waves[i];
        w[i].dt = kDt;
    }
    return fw::Bin(w);
}

// Each test gets a FileSelect context built on a loaded FileValues panel, plus an empty data
// folder under the fixture's root.
class FileSelectTest : public corvane_test::HeadlessAppTest {
  protected:
    void SetUp() override {
        HeadlessAppTest::SetUp();
        // FileSelectHeaderLines() is a shared setting that tests change (ReaderDispatch sets 1,
        // FileValues sets 2), so it is reset here before each test.
        FileSelectHeaderLines() = kFsDefaultHeaderLines;
        parent_ = ui::LoadPanel(0, "FileValues", ui_filevalues::FILE_VAL);
        ctx_ = FileSelectInit(parent_);
        ASSERT_NE(ctx_, nullptr);
        data_ = root_ / "data";
        fs::create_directories(data_);
    }
    void TearDown() override {
        // The context is freed before the base teardown runs.
        FileSelectFree(ctx_);
        AppTest::TearDown();
    }
    // One read; the waveform's samples (empty when nothing was handed out).
    struct Read {
        int code = 0;
        int preset = -7;
        std::string name, argument;
        VelkStatus status = 0;
        std::vector<float> samples;
    };
    // Passes every output to FileSelectGetWaveform, copies the samples out of the waveform if one
    // came back, then frees the handle whenever one was returned. Tests therefore hold plain
    // vectors and never touch the library's buffers.
    Read ReadOne() {
        Read r;
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        r.code = FileSelectGetWaveform(ctx_, &r.preset, &r.name, &r.status, &r.argument, &w, &h);
        if (w) r.samples.assign(w->pfData, w->pfData + w->ulNumSamples);
        if (h) Velk_HANDLE_FREE(h);
        return r;
    }
    // Writes the bytes under data_, fails the test if the write fails, and returns the full path
    // for tests that need absolute names.
    std::string Put(const std::string& name, const fw::Bytes& bytes) {
        const auto p = data_ / name;
        EXPECT_TRUE(fw::WriteFile(p.string(), bytes));
        return p.string();
    }
    // Same as the byte overload, but for text formats (csv, tsv, txt and extension-less files).
    std::string Put(const std::string& name, const std::string& text) {
        const auto p = data_ / name;
        EXPECT_TRUE(fw::WriteFile(p.string(), text));
        return p.string();
    }
    int parent_ = 0;
    FileSelectContext* ctx_ = nullptr;
    fs::path data_;
};

// FileSelectParseFilename returns the preset after subtracting the offset, and fills in type and
// polarity. The type letters map as: d gives type 1 with polarity 0, p and n give type 0 with
// polarity 1 and 2, and c gives 7. A result of 10 is accepted but 12 is not; P1 minus 2 is
// rejected. An unknown letter, a missing trailing underscore, or missing digits all give -1 for
// every output.
TEST(FileSelectNames, ParseTable) {
    struct Case {
        const char* name;
        int offset, preset, type, polarity;
    } const cases[] = {
        {"tx_P4_d_run1.bin", 0, 4, 1, 0},      {"/x/y/scope_P3_p_01.bin", 0, 3, 0, 1},
        {"scope_P3_n_01.bin", 0, 3, 0, 2},     {"c_P10_c_.bin", 0, 10, 7, 0},
        {"tx_P12_d_.bin", 0, -1, -1, -1},      {"tx_P12_d_.bin", 2, 10, 1, 0},  // offset subtracted
        {"tx_P1_d_.bin", 2, -1, -1, -1},       {"x_P5_q_.bin", 0, -1, -1, -1},
        {"x_P5_d.bin", 0, -1, -1, -1},         {"x_P_d_.bin", 0, -1, -1, -1},
        {"a_P99_d_b_P6_d_.bin", 0, 6, 1, 0},    // the first occurrence that satisfies all
        {"/d_P3_d_/plain.bin", 0, -1, -1, -1},  // only the file name counts
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " offset " + std::to_string(c.offset));
        // Both outputs start at -1, so the failure rows also check that a rejected name leaves
        // them at -1.
        int type = -1, polarity = -1;
        EXPECT_EQ(FileSelectParseFilename(c.name, c.offset, &type, &polarity), c.preset);
        EXPECT_EQ(type, c.type);
        EXPECT_EQ(polarity, c.polarity);
    }
    // get_neg_name turns a p marker into n in place and returns 1 when it changed something. In
    // the two-marker name, only the second marker (the p one) changes. A marker without digits, or
    // a d marker, is left as it is and the call returns 0.
    struct Neg {
        const char* in;
        const char* out;
        int changed;
    } const negs[] = {
        {"scope_P3_p_01.bin", "scope_P3_n_01.bin", 1},
        {"a_P1_d_x_P2_p_.bin", "a_P1_d_x_P2_n_.bin", 1},
        {"a_P_p_.bin", "a_P_p_.bin", 0},
        {"a_P3_d_.bin", "a_P3_d_.bin", 0},
    };
    for (const auto& n : negs) {
        std::string name = n.in;
        EXPECT_EQ(get_neg_name(name), n.changed) << n.in;
        EXPECT_EQ(name, n.out);
    }
}

// The type is chosen by extension without regard to case. Both tr0 and tr7 are SPICE. An unknown
// extension, or no extension at all, falls back to text with the *.txt filter. Only the file
// name's extension counts, not a directory's.
TEST(FileSelectNames, FileTypesAndSpecs) {
    struct Case {
        const char* name;
        int type;
        const char* spec;
    } const cases[] = {
        {"a.bin", kFsBin, "*.bin"},   {"a.CSV", kFsCsv, "*.csv"},
        {"a.swf", kFsSwf, "*.swf"},   {"a.Trc", kFsTrc, "*.trc"},
        {"a.tr0", kFsSpice, "*.tr0"}, {"a.tr7", kFsSpice, "*.tr7"},
        {"a.tsv", kFsTsv, "*.tsv"},   {"a.wfm", kFsWfm, "*.wfm"},
        {"a.txt", kFsText, "*.txt"},  {"a.trx", kFsText, "*.txt"},
        {"noext", kFsText, "*.txt"},  {"/d.bin/noext", kFsText, "*.txt"},
    };
    for (const auto& c : cases) {
        std::string spec;
        EXPECT_EQ(fs_file_type(c.name, &spec), c.type) << c.name;
        EXPECT_EQ(spec, c.spec) << c.name;
    }
}

// Every data type and file type reaches its reader: the samples say which ran.
TEST_F(FileSelectTest, ReaderDispatch) {
    // The second waveform differs from the first, so a pair read (a - b) can be told apart from a
    // single read (a) by the samples alone.
    const auto a = fw::KnownWaveform(kN), b = fw::KnownWaveform(kN, 1.0);
    std::vector<float> diff(kN);
    for (std::size_t i = 0; i < kN; ++i) diff[i] = a[i] - b[i];
    // Each format writes a file holding `v`; TRC stores 16-bit codes.
    const auto trcCodes = [](const std::vector<float>& v) {
        fw::TrcSpec s;
        for (float x : v) s.codes.push_back(int16_t(std::lround(x / 1e-4)));
        s.dt = float(kDt);
        return fw::Trc(s);
    };
    const auto wfm = [](const std::vector<float>& v) {
        fw::WfmSpec s;
        s.raw.assign(v.begin(), v.end());
        s.dt = kDt;
        return fw::Wfm(s);
    };
    const auto spice = [](const std::vector<float>& v) {
        fw::SpiceSpec s;
        for (std::size_t i = 0; i < v.size(); ++i) s.time.push_back(double(i) * kDt);
        s.signals = {std::vector<double>(v.begin(), v.end())};
        return fw::Spice(s);
    };
    const auto text = [](const std::vector<float>& v) {
        return fw::Text(v, kDt, {.header = {"title"}, .separator = ','});
    };
    // Exactly one of bytes and textOf is set per format. The tolerance covers the precision each
    // format keeps: zero for float formats, 1e-6 for SPICE doubles, and 1e-7 for printed text.
    struct Format {
        const char* ext;
        std::function<fw::Bytes(const std::vector<float>&)> bytes;
        std::function<std::string(const std::vector<float>&)> textOf;
        float tolerance;
    };
    const Format formats[] = {
        {"bin", [](const auto& v) { return Bin({v}); }, {}, 0},
        {"swf", [](const auto& v) { return fw::Swf(v, float(kDt)); }, {}, 0},
        {"trc", trcCodes, {}, 1e-4f},
        {"wfm", wfm, {}, 0},
        {"tr0", spice, {}, 1e-6f},
        {"csv", {}, text, 1e-7f},
        {"tsv", {}, text, 1e-7f},
        {"txt", {}, text, 1e-7f},
    };
    // The text writer below emits one header line ("title"), so exactly one line must be skipped.
    FileSelectHeaderLines() = 1;
    ctx_->sampleInterval = kDt;
    for (const auto& f : formats) {
        SCOPED_TRACE(f.ext);
        // The positive leg again under a differential name: a name says its kind.
        const std::string pos = std::string("t_P2_p_.") + f.ext,
                          neg = std::string("t_P2_n_.") + f.ext,
                          single = std::string("t_P2_d_.") + f.ext;
        if (f.bytes) {
            Put(pos, f.bytes(a));
            Put(neg, f.bytes(b));
            Put(single, f.bytes(a));
        } else {
            Put(pos, f.textOf(a));
            Put(neg, f.textOf(b));
            Put(single, f.textOf(a));
        }
        FileSelectSetDefaultFolder(ctx_, data_.string());
        // Both preset types run against the same three files for every format.
        for (int type : {kPresetDifferential, kPresetPair}) {
            SCOPED_TRACE(type);
            FileSelectClear(ctx_);
            FileSelectSetFormat(ctx_, type, 1);
            FileSelectSetFileNames(ctx_, type == kPresetPair ? pos : single, neg);
            // The interval is set again after the clear and format change, so the read sees kDt
            // whatever those calls left behind.
            ctx_->sampleInterval = kDt;
            const Read r = ReadOne();
            ASSERT_EQ(r.code, 0) << Velk_Status_Message(r.status);
            EXPECT_EQ(r.preset, 2);
            const auto& want = type == kPresetPair ? diff : a;
            // At least kN - 1 samples are required, and only those are compared, so a reader that
            // returns one sample fewer still passes.
            ASSERT_GE(r.samples.size(), kN - 1);
            for (std::size_t i = 0; i + 1 < kN && i < r.samples.size(); ++i)
                ASSERT_NEAR(r.samples[i], want[i], f.tolerance + 1e-7f) << i;
            EXPECT_EQ(ctx_->cmHandle, 0u);  // the common-mode block never stays
        }
    }
    // Combined: BIN reads both legs of one file; any other kind is not read.
    const std::string combined = Put("k_P1_c_.bin", Bin({a, b}));
    FileSelectClear(ctx_);
    FileSelectSetFormat(ctx_, kPresetCombined, 1);
    FileSelectSetFileNames(ctx_, combined, "");
    Read r = ReadOne();
    ASSERT_EQ(r.code, 0);
    ASSERT_EQ(r.samples.size(), kN);
    EXPECT_NEAR(r.samples[5], diff[5], 1e-7f);
    // A combined SWF is refused with kFsReadFailed and a not-implemented status, and no waveform
    // is handed out.
    FileSelectSetFileNames(ctx_, Put("k_P1_c_.swf", fw::Swf(a, float(kDt))), "");
    r = ReadOne();
    EXPECT_EQ(r.code, kFsReadFailed);
    EXPECT_EQ(r.status, Velk_ERR_NOT_IMPLEMENTED);
    EXPECT_TRUE(r.samples.empty());
    // Nothing named: -9.
    FileSelectReset(ctx_);
    FileSelectSetFormat(ctx_, kPresetDifferential, 1);
    EXPECT_EQ(ReadOne().code, kFsBadType);
}

// A generated NRZ pair with a 0.35 V common-mode level is split into two SWF legs. After one pair
// read, cmMean must match the generator's truth, while the common-mode handle and samples are no
// longer held.
TEST_F(FileSelectTest, CommonModeOfAGeneratedPair) {
    siggen::NrzConfig c;
    c.bits = 400;
    c.pair.cm_dc_v = 0.35;
    c.outputs.pair = true;
    const auto cap = siggen::generate_nrz(c);
    Put("g_P0_p_.swf", fw::Swf(cap.pos, float(cap.sample_interval_s)));
    Put("g_P0_n_.swf", fw::Swf(cap.neg, float(cap.sample_interval_s)));
    FileSelectSetDefaultFolder(ctx_, data_.string());
    FileSelectSetFormat(ctx_, kPresetPair, 1);
    FileSelectSetFileNames(ctx_, "g_P0_p_.swf", "g_P0_n_.swf");
    // A relative name is joined to the default folder.
    EXPECT_EQ(ctx_->dataFile, (data_ / "g_P0_p_.swf").string());
    const Read r = ReadOne();
    ASSERT_EQ(r.code, 0);
    EXPECT_NEAR(ctx_->cmMean, cap.truth.pair.cm_dc_v, 1e-6);
    EXPECT_EQ(ctx_->cmHandle, 0u);
    EXPECT_EQ(ctx_->cmSamples, nullptr);
    EXPECT_EQ(ctx_->fileCount, 1);
    FileSelectClear(ctx_);
    // Clear returns cmMean and presetNumber to zero.
    EXPECT_EQ(ctx_->cmMean, 0.0);
    EXPECT_EQ(ctx_->presetNumber, 0);
}

// The file has no extension, so it is read as text, and the FileValues prompt shows before the
// first read only.
TEST_F(FileSelectTest, FileValuesOnTheFirstTextReadOnly) {
    const auto a = fw::KnownWaveform(kN);
    Put("v_P1_d_", fw::Text(a, kDt, {.header = {"h1", "h2"}, .separator = ','}));
    FileSelectSetDefaultFolder(ctx_, data_.string());
    FileSelectSetFormat(ctx_, kPresetDifferential, 1);
    FileSelectSetFileNames(ctx_, "v_P1_d_", "");
    EXPECT_EQ(ctx_->fileType, kFsText);  // no extension: text
    FileSelectHeaderLines() = 2;
    // A scripted Cancel answers the prompt: the read returns kFsCancelled and fileCount stays 0.
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_CANCEL});
    Read r = ReadOne();
    EXPECT_EQ(r.code, kFsCancelled);
    EXPECT_EQ(ctx_->fileCount, 0);
    // Nobody at the display: the prompt ends as OK with the values shown.
    r = ReadOne();
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.samples.size(), kN);
    // Not asked again: the scripted Cancel stays unused.
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_CANCEL});
    // This third read shows no prompt, so the queued Cancel is never consumed; fileCount reaches 2
    // over the two successful reads.
    r = ReadOne();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(ctx_->fileCount, 2);

    // /h or /si: the command line's values, no prompt.
    FileSelectClear(ctx_);
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    // With the sample-interval option flag set, the read takes the interval and header-line count
    // from the application settings and capture state, and shows no prompt.
    settings.setup_info.OptionFlags = kOptSampleInterval;
    settings.gsApplicationSettings.HeaderLinesToSkip = 2;
    capture.gdSampleInterval = 7e-12;
    r = ReadOne();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(ctx_->sampleInterval, 7e-12);
    EXPECT_EQ(FileSelectHeaderLines(), 2);
}

// In folder mode, failures are reported in order: no folder set, a missing path, and a folder with
// no matching file. The argument is the folder with one '/' appended.
TEST_F(FileSelectTest, FolderScan) {
    const auto a = fw::KnownWaveform(kN);
    FileSelectSetMode(ctx_, kFsFolder, 1);
    FileSelectSetFormat(ctx_, kPresetPair, 1);
    // No folder.
    Read r = ReadOne();
    EXPECT_EQ(r.code, kFsNoFolder);
    // A missing folder, then an empty one.
    FileSelectSetDefaultFolder(ctx_, (root_ / "nowhere").string());
    r = ReadOne();
    EXPECT_EQ(r.code, kFsBadPath);
    EXPECT_EQ(r.argument, (root_ / "nowhere/").string());
    FileSelectSetDefaultFolder(ctx_, data_.string());
    r = ReadOne();
    EXPECT_EQ(r.code, kFsNoMatch);
    EXPECT_EQ(r.argument, data_.string() + "/");

    // A pair is found by its positive leg.
    Put("scope_P3_p_01.bin", Bin({a}));
    Put("scope_P3_n_01.bin", Bin({a}));
    r = ReadOne();
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.preset, 3);
    EXPECT_EQ(r.name, (data_ / "scope_P3_p_01.bin").string());
    EXPECT_EQ(ctx_->negativeFile, (data_ / "scope_P3_n_01.bin").string());
    EXPECT_EQ(ReadOne().code, kFsNoMoreFiles);

    // A positive name without a companion form.
    FileSelectClear(ctx_);
    fs::remove_all(data_);
    fs::create_directories(data_);
    // "Pq" has no digits in place of the preset, and the read reports kFsNoCompanion with the
    // folder as argument.
    Put("a_Pq_p_.bin", Bin({a}));
    r = ReadOne();
    EXPECT_EQ(r.code, kFsNoCompanion);
    EXPECT_EQ(r.argument, data_.string() + "/");

    // Differential: the folder's format is the first file's (.bin); P2, held
    // only in .csv, is read from it; P1's .csv is passed over, noted; then the
    // end; a clear restarts.
    fs::remove_all(data_);
    fs::create_directories(data_);
    // The .bin is taken as the folder's format. P1's .csv is skipped with one note naming both
    // files. P2, which exists only as .csv, is still read.
    Put("a_P1_d_x.bin", Bin({a}));
    Put("a_P1_d_z.csv", fw::Text(a, kDt));
    Put("a_P2_d_y.csv", fw::Text(a, kDt));
    FileSelectClear(ctx_);
    FileSelectSetFormat(ctx_, kPresetDifferential, 1);
    r = ReadOne();
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.preset, 1);
    r = ReadOne();
    ASSERT_EQ(r.code, 0);
    EXPECT_EQ(r.preset, 2);
    EXPECT_EQ(r.name, (data_ / "a_P2_d_y.csv").string());
    EXPECT_EQ(ReadOne().code, kFsNoMoreFiles);
    ASSERT_EQ(ctx_->notes.size(), 1u);
    EXPECT_EQ(ctx_->notes[0], "\"" + (data_ / "a_P1_d_z.csv").string() +
                                  "\" is passed over: its preset is read from \"" +
                                  (data_ / "a_P1_d_x.bin").string() + "\".");
    // After a clear, the scan starts again from the first file.
    FileSelectClear(ctx_);
    r = ReadOne();
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.name, (data_ / "a_P1_d_x.bin").string());

    // A name with no valid preset: read, then -10.
    fs::remove_all(data_);
    fs::create_directories(data_);
    // P11 is out of range. The file is still read (kN samples), but the code is kFsNoPreset and
    // the caller's preset stays -7.
    Put("x_P11_d_.bin", Bin({a}));
    FileSelectClear(ctx_);
    r = ReadOne();
    EXPECT_EQ(r.code, kFsNoPreset);
    EXPECT_EQ(r.preset, -7);  // the caller's value stays
    EXPECT_EQ(r.samples.size(), kN);
}

// The first file has 1000 samples and the second 2000. The second comes back whole, and readLimit
// stays at its default instead of shrinking to the first file's length.
TEST_F(FileSelectTest, LaterLongerFileIsReadWhole) {
    Put("s_P0_d_.swf", fw::Swf(fw::KnownWaveform(1000), float(kDt)));
    Put("s_P1_d_.swf", fw::Swf(fw::KnownWaveform(2000), float(kDt)));
    FileSelectSetMode(ctx_, kFsFolder, 1);
    FileSelectSetFormat(ctx_, kPresetDifferential, 1);
    // A folder given with a trailing '/' keeps a single one.
    FileSelectSetDefaultFolder(ctx_, data_.string() + "/");
    EXPECT_EQ(ctx_->folder, data_.string() + "/");  // one '/'
    EXPECT_EQ(ReadOne().samples.size(), 1000u);
    EXPECT_EQ(ctx_->samplesRead, 1000u);
    EXPECT_EQ(ReadOne().samples.size(), 2000u);
    EXPECT_EQ(ctx_->readLimit, kFsDefaultReadLimit);
}

TEST_F(FileSelectTest, UnreadableFolderIsAccessDenied) {
    // Root ignores the folder's permission bits, so the check cannot fail as expected there.
    if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    Put("s_P0_d_.swf", fw::Swf(fw::KnownWaveform(10), float(kDt)));
    ::chmod(data_.c_str(), 0);
    FileSelectSetMode(ctx_, kFsFolder, 1);
    FileSelectSetFormat(ctx_, kPresetDifferential, 1);
    FileSelectSetDefaultFolder(ctx_, data_.string());
    EXPECT_EQ(ReadOne().code, kFsAccessDenied);
    ::chmod(data_.c_str(), 0755);
}

// Mode and preset type decide the data field's label and whether the negative field and its browse
// button are dimmed; only individual-file pair mode enables them.
TEST_F(FileSelectTest, PanelLabelsDimmingAndNames) {
    const int p = ctx_->panel;
    const auto label = [&](int control) {
        std::string t;
        ui::GetCtrlAttribute(p, control, ui::Attr::LabelText, t);
        return t;
    };
    const auto dimmed = [&](int control) {
        bool d = false;
        ui::GetCtrlAttribute(p, control, ui::Attr::Dimmed, d);
        return d;
    };
    struct Case {
        int mode, type;
        const char* dataLabel;
        bool negDimmed;
    } const cases[] = {
        {kFsIndividualFiles, kPresetPair, "Data File Pos", false},
        {kFsIndividualFiles, kPresetCombined, "Combined File", true},
        {kFsIndividualFiles, kPresetDifferential, "Data File", true},
        {kFsFolder, kPresetPair, "Folder", true},
    };
    for (const auto& c : cases) {
        // Through the rings, as the user would.
        ui::SimulateCommit(p, FILE_PANEL_DATA_SELECT, c.mode);
        ui::SimulateCommit(p, FILE_PANEL_DATA_FORMAT, c.type);
        EXPECT_EQ(label(FILE_PANEL_DATA_FILE), c.dataLabel);
        EXPECT_EQ(label(FILE_PANEL_DATA_FILE_NEG), "Data File Neg");
        EXPECT_EQ(dimmed(FILE_PANEL_DATA_FILE_NEG), c.negDimmed);
        EXPECT_EQ(dimmed(FILE_PANEL_BROWSE_DATA_NEG), c.negDimmed);
    }
    // Typing: the folder in folder mode, the data file (classified) otherwise.
    ui::SimulateCommit(p, FILE_PANEL_DATA_FILE, "/some/where");
    EXPECT_EQ(ctx_->folder, "/some/where");
    ui::SimulateCommit(p, FILE_PANEL_DATA_SELECT, kFsIndividualFiles);
    ui::SimulateCommit(p, FILE_PANEL_DATA_FORMAT, kPresetPair);
    // A typed data file is classified at once: its type, preset and filter spec are all updated.
    ui::SimulateCommit(p, FILE_PANEL_DATA_FILE, "/d/r_P6_p_.wfm");
    EXPECT_EQ(ctx_->fileType, kFsWfm);
    EXPECT_EQ(ctx_->presetNumber, 6);
    EXPECT_EQ(ctx_->fileSpec, "*.wfm");
    ui::SimulateCommit(p, FILE_PANEL_DATA_FILE_NEG, "/d/r_P6_n_.wfm");
    EXPECT_EQ(ctx_->negativeFile, "/d/r_P6_n_.wfm");
    // Browsing: a chosen file is classified and shown; a cancel changes nothing.
    ui::ScriptFileSelect("/e/q_P2_p_.trc");
    ui::SimulateCommit(p, FILE_PANEL_BROWSE_DATA);
    EXPECT_EQ(ctx_->dataFile, "/e/q_P2_p_.trc");
    EXPECT_EQ(ctx_->presetNumber, 2);
    // Browsing for the negative file leaves the data file unchanged.
    ui::ScriptFileSelect("/e/q_P2_n_.trc");
    ui::SimulateCommit(p, FILE_PANEL_BROWSE_DATA_NEG);
    EXPECT_EQ(ctx_->negativeFile, "/e/q_P2_n_.trc");
    EXPECT_EQ(ctx_->dataFile, "/e/q_P2_p_.trc");
    // An empty selection acts as a cancel and keeps the previous data file.
    ui::ScriptFileSelect(std::nullopt);
    ui::SimulateCommit(p, FILE_PANEL_BROWSE_DATA);
    EXPECT_EQ(ctx_->dataFile, "/e/q_P2_p_.trc");
    ui::SimulateCommit(p, FILE_PANEL_DATA_SELECT, kFsFolder);
    // In folder mode, the browse button picks a directory and writes it into the data field.
    ui::ScriptDirSelect("/chosen");
    ui::SimulateCommit(p, FILE_PANEL_BROWSE_DATA);
    EXPECT_EQ(ctx_->folder, "/chosen");
    std::string shown;
    ui::GetCtrlVal(p, FILE_PANEL_DATA_FILE, shown);
    EXPECT_EQ(shown, "/chosen");

    // Names: folder + relative name; an absolute name stands as it is.
    FileSelectSetDefaultFolder(ctx_, "/d");
    FileSelectSetFileNames(ctx_, "x_P1_d_.bin", "");
    EXPECT_EQ(ctx_->dataFile, "/d/x_P1_d_.bin");
    FileSelectSetFileNames(ctx_, "/abs/x_P1_d_.bin", "/abs/n");
    EXPECT_EQ(ctx_->dataFile, "/abs/x_P1_d_.bin");
    EXPECT_EQ(ctx_->negativeFile, "/abs/n");

    // Dim and size.
    FileSelectDim(ctx_, 1);
    EXPECT_TRUE(dimmed(FILE_PANEL_DATA_FORMAT));
    FileSelectDim(ctx_, 0);
    EXPECT_FALSE(dimmed(FILE_PANEL_DATA_FORMAT));
    int h = 0, w = 0;
    // A height of 10 is raised to kFilePanelHeight, while the width is taken as given.
    FileSelectSetSize(ctx_, 10, 700);  // not below its smallest height
    FileSelectGetSize(ctx_, &h, &w);
    EXPECT_EQ(h, kFilePanelHeight);
    EXPECT_EQ(w, 700);
    int left = 0;
    ui::GetCtrlAttribute(p, FILE_PANEL_BROWSE_DATA, ui::Attr::Left, left);
    // The browse button moves right by the width added beyond the designed width; at width 700 it
    // sits at 445 + 700 - kFilePanelWidth.
    EXPECT_EQ(left, 445 + 700 - kFilePanelWidth);
}

}  // namespace
