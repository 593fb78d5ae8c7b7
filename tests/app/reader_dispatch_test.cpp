// get_data's choice of reader for every file family and data format, judged
// by what lands in the program's waveform records, and its failures.
#include <cmath>
#include <optional>

#include "DataLoad.hpp"
#include "corvane/ui/ui.hpp"
#include "analysis/filewriters/filewriters.hpp"
#include "jitterUI.hpp"
#include "road_fixture.hpp"
#include "ui/FileValues.hpp"

namespace {

using namespace corvane::app;
using namespace corvane_test;
namespace ui = corvane::ui;
namespace fw = filewriters;

// The data and clock intervals differ (10 ps against 20 ps), so a check can tell which interval a
// waveform took. Families that ask the popup for an interval get the data interval for their clock
// files as well.
constexpr double kDataDt = 10e-12, kClockDt = 20e-12;
// The clock is longer than the data (96 against 64 samples), so the tests can see when the clock
// is cut to the data's 64 samples.
constexpr std::size_t kDataCount = 64, kClockCount = 96;
// Data text files are written with two header lines, the same count SetUp puts in
// HeaderLinesToSkip, so a default text read skips exactly the header.
constexpr int kTextHeaderLines = 2;

// Samples on a 1e-4 V grid, so that 16-bit scope codes hold them exactly.
fw::BinWaveform BinWave(const std::vector<float>& samples, double dt) {
    fw::BinWaveform w;
    w.samples = samples;
    w.dt = dt;
    return w;
}

std::vector<float> Wave(std::size_t n, double phase) {
    std::vector<float> v = fw::KnownWaveform(n, phase);
    // Each sample is rounded to the nearest 1e-4 V. For example, 0.123456 gives round(1234.56) =
    // 1235, and 1235 * 1e-4 = 0.1235, which the Trc branch stores as code 1235.
    for (float& x : v) x = float(std::round(double(x) * 1e4) * 1e-4);
    return v;
}

// One waveform, or two for the combined forms, in a family's own file format.
fw::Bytes Encode(FileTypeCode type, const std::vector<float>& a, double dt,
                 const std::vector<float>* b = nullptr, double dtB = 0, int headerLines = 0) {
    // Only Bin and Spice store b, as a second waveform. Trc, Wfm and Swf write a alone. Any other
    // family, Csv here, goes to the text writer.
    switch (type) {
        case FileTypeCode::Bin: {
            std::vector<fw::BinWaveform> waves{BinWave(a, dt)};
            // Bin keeps b at its own interval, so one combined file can carry a 10 ps data
            // waveform and a 20 ps clock.
            if (b) waves.push_back(BinWave(*b, dtB));
            return fw::Bin(waves);
        }
        case FileTypeCode::Trc: {
            fw::TrcSpec t;
            t.dt = float(dt);
            // Codes are volts times 1e4, the inverse of Wave's rounding, so lround gives back the
            // grid value's integer code.
            for (float x : a) t.codes.push_back(std::int16_t(std::lround(double(x) * 1e4)));
            return fw::Trc(t);
        }
        case FileTypeCode::Wfm: {
            fw::WfmSpec w;
            w.dt = dt;
            w.raw.assign(a.begin(), a.end());
            return fw::Wfm(w);
        }
        case FileTypeCode::Spice: {
            fw::SpiceSpec s;
            s.doubles = true;
            // SPICE has one time axis, built from a's count and dt. That is why b is cut to a's
            // length: in format 7 the 96-sample clock ends up with 64 samples.
            for (std::size_t i = 0; i < a.size(); ++i) s.time.push_back(double(i) * dt);
            s.signals.emplace_back(a.begin(), a.end());
            if (b) s.signals.emplace_back(b->begin(), b->begin() + std::ptrdiff_t(a.size()));
            return fw::Spice(s);
        }
        case FileTypeCode::Swf: return fw::Swf(a, float(dt));
        default: {
            fw::TextSpec t;
            t.header.assign(std::size_t(headerLines), "header");
            const std::string text = fw::Text(a, dt, t);
            // The text writer returns a string, copied byte for byte into Bytes so that every
            // family returns one type.
            return {text.begin(), text.end()};
        }
    }
}

// Spice files take .raw; Csv and any family not listed take .csv.
const char* Extension(FileTypeCode type) {
    switch (type) {
        case FileTypeCode::Bin: return ".bin";
        case FileTypeCode::Trc: return ".trc";
        case FileTypeCode::Wfm: return ".wfm";
        case FileTypeCode::Spice: return ".raw";
        case FileTypeCode::Swf: return ".swf";
        default: return ".csv";
    }
}

// Families that carry no interval take theirs (and a text file its header
// lines) from the FileValues popup; the headless popup keeps what it shows.
bool AskedForValues(FileTypeCode type) {
    return type == FileTypeCode::Spice || type == FileTypeCode::Csv;
}

// Writes a data pair and a clock pair of known waveforms under root_ and loads them through
// get_data. Each of p_, n_, cp_ and cn_ has its own phase, so a waveform taken from the wrong file
// shows up as wrong samples.
class ReaderDispatchTest : public RoadTest {
  protected:
    void SetUp() override {
        RoadTest::SetUp();
        ASSERT_EQ(StartUp(), 0);
        p_ = Wave(kDataCount, 0.0);
        n_ = Wave(kDataCount, 1.0);
        cp_ = Wave(kClockCount, 2.0);
        cn_ = Wave(kClockCount, 3.0);
        // Both settings are set before every test because the settings object is shared program
        // state that earlier tests may have changed.
        corvane::app::Settings().gsApplicationSettings.HeaderLinesToSkip = kTextHeaderLines;
        corvane::app::Settings().gsApplicationSettings.MaxPointsToRead = 0;
    }
    void TearDown() override {
        // free_globals runs before RoadTest::TearDown because the base fixture counts the blocks
        // still in use at the end; buffers get_data left behind must already be released by then.
        free_globals();
        RoadTest::TearDown();
    }

    // Writes the files a format names and loads them; get_data's result.
    int Load(FileTypeCode type, int format) {
        auto& settings = corvane::app::Settings();
        auto& capture = corvane::app::Capture();
        // The load works on a copy of setup_info, so the file names and type set here stay out of
        // the shared settings.
        SetupInfo si = settings.setup_info;
        si.DataFileType = int(type);
        si.DataFormat = format;
        const bool clockDt = !AskedForValues(type);  // the popup's interval otherwise
        auto file = [&](const std::string& stem, const fw::Bytes& bytes) {
            const std::string path = (root_ / (stem + Extension(type))).string();
            EXPECT_TRUE(fw::WriteFile(path, bytes));
            return path;
        };
        // For Spice and Csv the clock is written at kDataDt, because their reader takes the
        // interval from the popup rather than from the file.
        const double dtC = clockDt ? kClockDt : kDataDt;
        // Formats 1 and 7 read one combined file. Format 1 holds p_ and n_, both at 10 ps; format
        // 7 holds p_ and the clock cp_ at dtC. Every other format gets four files: the data pair
        // and the clock pair.
        if (format == 1 || format == 7) {
            const auto& second = format == 1 ? n_ : cp_;
            si.DataFile = file("both", Encode(type, p_, kDataDt, &second,
                                              format == 1 ? kDataDt : dtC, kTextHeaderLines));
        } else {
            si.DataFile = file("p", Encode(type, p_, kDataDt, nullptr, 0, kTextHeaderLines));
            si.DataFile2 = file("n", Encode(type, n_, kDataDt, nullptr, 0, kTextHeaderLines));
            // Clock files keep Encode's default of zero header lines, so a clock text file starts
            // straight at its samples.
            si.ClockFile = file("cp", Encode(type, cp_, dtC));
            si.ClockFile2 = file("cn", Encode(type, cn_, dtC));
        }
        // get_data receives the address of this variable and may change it, so it is reset to the
        // data interval before each load, and the tests check what it holds afterwards.
        capture.gdSampleInterval = kDataDt;
        return get_data(&capture.gdSampleInterval, si, format, 0);
    }

    // The pointer and the count are asserted before any sample is read, so pfData is indexed only
    // up to the count already checked. want must hold at least count values. The interval must
    // match to one part in a million, and each sample to 2e-5.
    static void Expect(const VelkWaveform* w, const std::vector<float>& want, std::size_t count,
                       double dt, const char* what) {
        ASSERT_NE(w, nullptr) << what;
        ASSERT_EQ(w->ulNumSamples, count) << what;
        EXPECT_NEAR(w->dSampleInterval, dt, dt * 1e-6) << what;
        for (std::size_t i = 0; i < count; ++i)
            ASSERT_NEAR(w->pfData[i], want[i], 2e-5) << what << " sample " << i;
    }
    // Element-wise a minus b over a's length; b must be at least as long. The tests use it for the
    // differential clock cp_ - cn_.
    static std::vector<float> Minus(const std::vector<float>& a, const std::vector<float>& b) {
        std::vector<float> d(a.size());
        for (std::size_t i = 0; i < a.size(); ++i) d[i] = a[i] - b[i];
        return d;
    }

    // Filled in SetUp on the 1e-4 V grid: 64 samples for each data waveform and 96 for each clock,
    // at phases 0 to 3.
    std::vector<float> p_, n_, cp_, cn_;
};

// Six families meet formats 0, 1, 2, 4, 6 and 7. Format 1 counts as supported only for Bin, and
// format 7 only for Bin and Spice; each unsupported pair must return 0 with the unknown-operation
// message.
TEST_F(ReaderDispatchTest, EveryFamilyAndFormat) {
    const FileTypeCode families[] = {FileTypeCode::Bin, FileTypeCode::Trc, FileTypeCode::Spice,
                                     FileTypeCode::Wfm, FileTypeCode::Swf, FileTypeCode::Csv};
    auto& capture = corvane::app::Capture();
    auto& record = corvane::app::Record();
    for (FileTypeCode type : families) {
        const bool combined = type == FileTypeCode::Bin || type == FileTypeCode::Spice;
        const double dtC = AskedForValues(type) ? kDataDt : kClockDt;
        for (int format : {0, 1, 2, 4, 6, 7}) {
            SCOPED_TRACE(::testing::Message() << "type " << int(type) << " format " << format);
            const bool supported = format == 1   ? type == FileTypeCode::Bin
                                   : format == 7 ? combined
                                                 : true;
            // The popup count is taken before this load, so a successful load can be checked to
            // have added no popup.
            const std::size_t popups = ui::PopupLog().size();
            if (!supported) {
                EXPECT_EQ(Load(type, format), 0);
                EXPECT_EQ(record.MessageTitle, "Corvane File Read");
                EXPECT_EQ(
                    record.VelkStatusMsgReturnBuffer,
                    "Unknown file read operation " + std::to_string(format) + " specified.\n");
                continue;
            }
            ASSERT_EQ(Load(type, format), 1) << record.VelkStatusMsgReturnBuffer;
            EXPECT_EQ(ui::PopupLog().size(), popups);  // nothing to show on success
            // Formats 0, 1 and 4 load a pair and fill the negative data and the common mode (p +
            // n) / 2; for example, p = 0.1 and n = -0.3 give -0.1. Formats 2, 6 and 7 leave both
            // null.
            const bool pair = format == 0 || format == 1 || format == 4;
            Expect(capture.gpWaveformData, p_, kDataCount, kDataDt, "data");
            if (pair) {
                Expect(capture.gpWaveformNegData, n_, kDataCount, kDataDt, "negative");
                ASSERT_NE(capture.gpfCMData, nullptr);
                for (std::size_t i = 0; i < kDataCount; ++i)
                    ASSERT_NEAR(capture.gpfCMData[i], (p_[i] + n_[i]) / 2, 2e-5) << i;
            } else {
                EXPECT_EQ(capture.gpWaveformNegData, nullptr);
                EXPECT_EQ(capture.gpfCMData, nullptr);
            }
            // The clock after the data, never longer than the data; the
            // interval variable ends at the clock's own interval.
            if (format == 4 || format == 6) {
                // Format 4's clock is the difference cp_ - cn_ and format 6's is cp_ alone. Both
                // are cut from 96 to the data's 64 samples.
                Expect(capture.gpClockData, format == 4 ? Minus(cp_, cn_) : cp_, kDataCount, dtC,
                       "clock");
                EXPECT_NEAR(capture.gdSampleInterval, dtC, dtC * 1e-6);
            } else if (format == 7) {
                // In format 7, Bin keeps all 96 clock samples from its combined file, while
                // Spice's shared time axis leaves 64.
                Expect(capture.gpClockData, cp_,
                       type == FileTypeCode::Bin ? kClockCount : kDataCount, dtC, "clock");
            } else {
                EXPECT_EQ(capture.gpClockData, nullptr);
            }
        }
    }
    // Formats the program does not offer.
    for (int format : {3, 5, 8}) {
        // Only Bin is tried; the message carries the format number, e.g. "Unknown file read
        // operation 3 specified.\n".
        EXPECT_EQ(Load(FileTypeCode::Bin, format), 0);
        EXPECT_EQ(record.VelkStatusMsgReturnBuffer,
                  "Unknown file read operation " + std::to_string(format) + " specified.\n");
    }
}

TEST_F(ReaderDispatchTest, PopupIntervalResamplesSpiceAndSkipsTextHeaders) {
    // Popup answers are queued with ScriptInput before each load and are taken in order by the
    // FileValues popups the load opens.
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    auto& record = corvane::app::Record();
    // SPICE: the popup's 20 ps is the grid the 10 ps transient is resampled on.
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_SMP_INT, .value = 20.0});
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_OK});
    ASSERT_EQ(Load(FileTypeCode::Spice, 2), 1) << record.VelkStatusMsgReturnBuffer;
    std::vector<float> every2;
    // Every second sample of p_ (indices 0, 2, ..., 62) gives 32 values: the 10 ps data seen on a
    // 20 ps grid.
    for (std::size_t i = 0; i < kDataCount; i += 2) every2.push_back(p_[i]);
    // The count is taken from the result itself, so the sample check follows whatever length the
    // resampler made; the next line bounds that length from below at 31.
    Expect(capture.gpWaveformData, every2, capture.gpWaveformData->ulNumSamples, 20e-12,
           "resampled");
    EXPECT_GE(capture.gpWaveformData->ulNumSamples, kDataCount / 2 - 1);

    // Text: the header lines come from the popup; a clock file has none unless told.
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_HEADER_LINES, .value = 3.0});
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_SMP_INT, .value = 10.0});
    ui::ScriptInput({.control = ui_filevalues::FILE_VAL_OK});
    // Three header lines on a data file written with two, so the first sample line is skipped as
    // well and 63 data samples remain.
    ASSERT_EQ(Load(FileTypeCode::Csv, 6), 1) << record.VelkStatusMsgReturnBuffer;
    // The popup's header count is written back into the shared setting.
    EXPECT_EQ(settings.gsApplicationSettings.HeaderLinesToSkip, 3);
    const std::vector<float> tail(p_.begin() + 1, p_.end());  // one sample line skipped too
    Expect(capture.gpWaveformData, tail, kDataCount - 1, kDataDt, "data");
    // The clock file has no header, so it starts at cp_[0]; it is cut to the data's 63 samples and
    // takes the popup's 10 ps.
    Expect(capture.gpClockData, cp_, kDataCount - 1, kDataDt, "clock");

    // Cancel on either popup ends the load with its message.
    settings.gsApplicationSettings.HeaderLinesToSkip = kTextHeaderLines;
    // With cancelAt 0 the first popup is cancelled. With cancelAt 1 the first is accepted and the
    // second cancelled. Either way the load returns 0 and leaves no data waveform.
    for (int cancelAt : {0, 1}) {
        if (cancelAt == 1) ui::ScriptInput({.control = ui_filevalues::FILE_VAL_OK});
        ui::ScriptInput({.control = ui_filevalues::FILE_VAL_CANCEL});
        EXPECT_EQ(Load(FileTypeCode::Csv, 6), 0);
        EXPECT_EQ(record.MessageTitle, "Corvane File Read");
        EXPECT_EQ(record.VelkStatusMsgReturnBuffer, "File read cancelled.");
        EXPECT_EQ(capture.gpWaveformData, nullptr);
    }

    // /h or /si on the command line: no popup, the current values.
    settings.setup_info.OptionFlags |= kOptSampleInterval;
    // No input is queued here: with the flag set, the load uses the two header lines and the 10 ps
    // already held and shows no popup.
    ASSERT_EQ(Load(FileTypeCode::Csv, 2), 1) << record.VelkStatusMsgReturnBuffer;
    Expect(capture.gpWaveformData, p_, kDataCount, kDataDt, "no popup");
    // The flags are cleared because setup_info is shared with later tests.
    settings.setup_info.OptionFlags = 0;
}

TEST_F(ReaderDispatchTest, UnreadableFilesGiveTheReadersMessage) {
    auto& settings = corvane::app::Settings();
    auto& capture = corvane::app::Capture();
    auto& record = corvane::app::Record();
    const std::string missing = (root_ / "missing.bin").string();
    const std::string empty = (root_ / "empty.swf").string();
    const std::string truncated = (root_ / "truncated.bin").string();
    const std::string goodSwf = (root_ / "good.swf").string();
    // A zero-byte Swf file.
    ASSERT_TRUE(fw::WriteFile(empty, fw::Bytes{}));
    fw::Bytes bin = fw::Bin({BinWave(p_, kDataDt)});
    bin.resize(30);  // inside the first waveform's header
    ASSERT_TRUE(fw::WriteFile(truncated, bin));
    ASSERT_TRUE(fw::WriteFile(goodSwf, fw::Swf(p_, float(kDataDt))));
    struct Case {
        FileTypeCode type;
        int format;
        std::string data, clock, named;
    };
    // The clock field fills DataFile2, ClockFile and ClockFile2 alike. In the format 0 case the
    // data file is truncated and its partner missing, and the message must name the missing one.
    const Case cases[] = {
        {FileTypeCode::Bin, 2, missing, "", missing},
        {FileTypeCode::Swf, 2, empty, "", empty},
        {FileTypeCode::Bin, 2, truncated, "", truncated},
        {FileTypeCode::Bin, 0, truncated, missing, missing},
        {FileTypeCode::Bin, 7, missing, "", missing},
        {FileTypeCode::Bin, 1, truncated, "", truncated},
        // Data read, clock not: the clock's file is named.
        {FileTypeCode::Swf, 6, goodSwf, missing, missing},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.data + " " + std::to_string(c.format));
        SetupInfo si = settings.setup_info;
        si.DataFileType = int(c.type);
        si.DataFile = c.data;
        si.DataFile2 = c.clock;
        si.ClockFile = c.clock;
        si.ClockFile2 = c.clock;
        capture.gdSampleInterval = kDataDt;
        EXPECT_EQ(get_data(&capture.gdSampleInterval, si, c.format, 0), 0);
        EXPECT_EQ(record.MessageTitle, "Corvane File Read");
        EXPECT_NE(record.VelkStatusMsgReturnBuffer.find(c.named), std::string::npos)
            << record.VelkStatusMsgReturnBuffer;
        // No failing case leaves a clock waveform, even the one whose data read succeeded.
        EXPECT_EQ(capture.gpClockData, nullptr);
        // Whatever the failing load holds is the program's to release: nothing
        // else stays in use (the fixture counts the blocks at the end).
        free_globals();
    }
}

}  // namespace
