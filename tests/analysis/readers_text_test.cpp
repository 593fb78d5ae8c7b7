// Text and .swf readers, the pair helpers and the waveform writer.
#include <clocale>
#include <cstdarg>
#include <fstream>
#include <sstream>

#include "filewriters/reader_fixture.hpp"
#include "support/comma_locale.hpp"

namespace fw = filewriters;

namespace {

struct TextOut {
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
};

}  // namespace

using TextReaderTest = ReaderTest;

TEST_F(TextReaderTest, LineFormsFromTheFormatDescription) {
    struct Case {
        const char* text;
        int32_t header;
        std::vector<float> values;
    } cases[] = {
        {"1.5e-11,-0.25\n", 0, {-0.25f}},
        {"1.5e-11\t-0.25\n", 0, {-0.25f}},
        {"1.5e-11 -0.25\r\n", 0, {-0.25f}},
        {"1.5e-11 , -0.25\n", 0, {-0.25f}},
        {"0.125\n", 0, {0.125f}},
        {"Time,Ampl\n+2e-3\n", 0, {0.002f}},
        {"Record Length,4000\n1,2\n", 0, {2.f}},  // a labelled title: passed over
        {"--\n-\n.\n3\n", 0, {3.f}},              // no readable number: skipped
        {"7\n8\n9\n10", 2, {9.f, 10.f}},          // last line without newline
        {"x=,5\n", 0, {5.f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string p = File("t.csv", std::string(c.text));
        TextOut o;
        uint32_t max_points = 0;
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), c.header, 2e-11, &max_points, &o.w, &o.h),
                  Velk_SUCCESS);
        ExpectSamples(o.w, c.values);
        EXPECT_EQ(max_points, c.values.size());
        EXPECT_EQ(o.w->dSampleInterval, 2e-11);
        Free(o.h);
    }
}

TEST_F(TextReaderTest, RoundTripInEverySeparatorAndLimit) {
    const auto v = fw::KnownWaveform(5000);
    for (char sep : {',', '\t', ' ', char(0)}) {
        for (bool crlf : {false, true}) {
            const std::string p =
                File("w.txt", fw::Text(v, 1e-11, {{"Title line", "Time,Volt"}, sep, crlf}));
            for (uint32_t limit : {0u, 1000u, 5000u, 9000u}) {
                TextOut o;
                uint32_t max_points = limit;
                ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 2, 1e-11, &max_points, &o.w, &o.h),
                          Velk_SUCCESS);
                const size_t n = limit == 0 || limit > 5000 ? 5000 : limit;
                ExpectSamples(o.w, std::span(v).first(n));
                EXPECT_EQ(max_points, n);
                Free(o.h);
            }
        }
    }
}

// Lines "time,value" at times[i], values 1, 2, 3, ...; `extra` lines are put
// in before the line of the same index.
std::string TimedLines(const std::vector<double>& times,
                       const std::vector<std::pair<std::size_t, std::string>>& extra = {}) {
    std::string text;
    char buf[64];
    for (std::size_t i = 0; i <= times.size(); ++i) {
        for (const auto& [at, line] : extra)
            if (at == i) text += line + "\n";
        if (i == times.size()) break;
        std::snprintf(buf, sizeof buf, "%.12g,%zu\n", times[i], i + 1);
        text += buf;
    }
    return text;
}
std::vector<double> Steps(std::size_t n, double dt, double from = 0.0) {
    std::vector<double> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = from + double(i) * dt;
    return t;
}

TEST_F(TextReaderTest, DamageInsideTheDataRefusesTheFileNamingTheLine) {
    const double dt = 1e-11;
    auto without = [&](std::size_t lost) {
        auto t = Steps(21, dt);
        t.erase(t.begin() + std::ptrdiff_t(lost));
        return t;
    };
    auto twice = [&](std::size_t at) {
        auto t = Steps(20, dt);
        t.insert(t.begin() + std::ptrdiff_t(at), t[at]);
        return t;
    };
    // Ten lines at the step, then ten at 1.4 steps: no line jumps far from
    // the one before, but the middle is far from the straight line.
    auto bent = Steps(10, dt);
    for (double x : Steps(10, 1.4 * dt, 9 * dt + 1.4 * dt)) bent.push_back(x);
    struct Case {
        std::string text, cause;
    } cases[] = {
        {TimedLines(Steps(20, dt), {{4, "#####"}}), "line 5: no sample between two samples"},
        {TimedLines(Steps(20, dt), {{4, "--"}, {4, "x"}}), "line 5: no sample between"},
        {TimedLines(Steps(20, dt), {{4, "1.2e-09"}}),
         "line 5: one number where the lines hold two"},
        {TimedLines(without(10)), "line 11: time 1.1e-10 is out of step"},  // the middle
        {TimedLines(without(3)), "line 4: time 4e-11 is out of step"},
        {TimedLines(twice(7)), "line 9: time 7e-11 is out of step"},
        {TimedLines(bent), "line 10: time 9e-11 is out of step"},
        {TimedLines({0, 0, 0}),
         "line 2: time 0 is the time before it: the time column does not "
         "advance"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string p = File("d.csv", c.text);
        TextOut o;
        uint32_t max_points = 0;
        ExpectFailureNaming(Velk_Read_Text_File(p.c_str(), 0, dt, &max_points, &o.w, &o.h),
                            Velk_ERR_FILE_READ, p);
        EXPECT_NE(std::string(Velk_Status_Message(Velk_ERR_FILE_READ)).find(c.cause),
                  std::string::npos)
            << Velk_Status_Message(Velk_ERR_FILE_READ);
        EXPECT_EQ(o.h, 0);
    }
}

TEST_F(TextReaderTest, TitlesBlankLinesAndFootersKeepTheData) {
    const std::string text = "Waveform,,\nTime,Volt\n" +
                             TimedLines(Steps(6, 2.5e-11, -1e-9), {{3, ""}, {3, " \t\r"}}) +
                             "\nEnd of record\n--\n";
    const std::string p = File("ok.csv", text);
    TextOut o;
    uint32_t max_points = 0;
    ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, 1e-11, &max_points, &o.w, &o.h), Velk_SUCCESS)
        << Velk_Status_Message(Velk_ERR_FILE_READ);
    ExpectSamples(o.w, std::vector<float>{1, 2, 3, 4, 5, 6});
    // The record keeps the caller's interval; the column's step is told apart.
    EXPECT_EQ(o.w->dSampleInterval, 1e-11);
    double first = -1, second = -1;
    ASSERT_EQ(Velk_Get_Text_Time_Steps(&first, &second), Velk_SUCCESS);
    EXPECT_NEAR(first, 2.5e-11, 1e-24);
    EXPECT_EQ(second, 0.0);
    Free(o.h);
}

VelkTextReadNotes Notes();

// The step is the column's own, the slope of the times as the C library
// reads them, whatever form they are printed in.
TEST_F(TextReaderTest, TimeStepOfEveryPrintedForm) {
    const struct {
        double dt, from;
        const char* format;
    } cases[] = {
        {1.25e-11, 0.0, "%.17g"},   {1.25e-11, -5e-7, "%.9e"}, {0.1, 3.0, "%.1f"},
        {1e-10 / 3, 1e-6, "%.17g"}, {2.5e-11, 1e-3, "%.12E"},  {4e-12, -2e-9, "%+.6e"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string text;
        std::vector<std::string> times;
        char buf[64];
        for (int i = 0; i < 200; ++i) {
            std::snprintf(buf, sizeof buf, c.format, c.from + i * c.dt);
            times.emplace_back(buf);
            text += times.back() + ",0.5\n";
        }
        const std::string p = File("t.csv", text);
        TextOut o;
        uint32_t max_points = 0;
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, 1e-11, &max_points, &o.w, &o.h), Velk_SUCCESS)
            << Velk_Status_Message(Velk_ERR_FILE_READ);
        Free(o.h);
        double step = 0;
        ASSERT_EQ(Velk_Get_Text_Time_Steps(&step, nullptr), Velk_SUCCESS);
        EXPECT_NEAR(step, c.dt, std::max(1e-12 * c.dt, Notes().step_tolerance[0]));
    }
}

TEST_F(TextReaderTest, TimeStepsOfEveryFileRead) {
    const std::string p = File("p.csv", fw::Text(fw::KnownWaveform(50), 1.25e-11));
    const std::string n = File("n.csv", fw::Text(fw::KnownWaveform(50), 1.2525e-11));
    const std::string far = File("f.csv", fw::Text(fw::KnownWaveform(50), 5e-11));
    const std::string bare = File("b.csv", fw::Text(fw::KnownWaveform(50), 1e-11, {{}, 0}));
    const std::string bad = File("x.csv", TimedLines(Steps(9, 1e-11), {{4, "#"}}));
    double first = -1, second = -1;
    uint32_t max_points = 0;
    TextOut pos, neg;
    ASSERT_EQ(
        Velk_Read_Single_Ended_Text_Two_Waveforms(p.c_str(), n.c_str(), 0, 1e-11, &max_points,
                                                  &pos.w, &pos.h, &neg.w, &neg.h, nullptr, nullptr),
        Velk_SUCCESS);
    ASSERT_EQ(Velk_Get_Text_Time_Steps(&first, &second), Velk_SUCCESS);
    EXPECT_NEAR(first, 1.25e-11, 1e-24);
    EXPECT_NEAR(second, 1.2525e-11, 1e-24);
    Free(pos.h);
    Free(neg.h);
    // Legs whose columns step 1 % or more apart cannot be subtracted, as a
    // .swf pair of two intervals cannot.
    TextOut d;
    ExpectFailureNaming(
        Velk_Read_Single_Ended_Text_Files(p.c_str(), far.c_str(), 0, 1e-11, &max_points, &d.w, &d.h,
                                          nullptr, nullptr),
        Velk_ERR_SAMPLE_INTERVAL, far);
    EXPECT_EQ(d.h, 0);
    TextOut one;
    ASSERT_EQ(Velk_Read_Text_File(bare.c_str(), 0, 1e-11, &max_points, &one.w, &one.h),
              Velk_SUCCESS);
    ASSERT_EQ(Velk_Get_Text_Time_Steps(&first, nullptr), Velk_SUCCESS);
    EXPECT_EQ(first, 0.0);
    Free(one.h);
    // A failed pair leaves no step of its first file behind.
    EXPECT_EQ(Velk_Read_Single_Ended_Text_Files(p.c_str(), bad.c_str(), 0, 1e-11, &max_points, &d.w,
                                                &d.h, nullptr, nullptr),
              Velk_ERR_FILE_READ);
    ASSERT_EQ(Velk_Get_Text_Time_Steps(&first, &second), Velk_SUCCESS);
    EXPECT_EQ(first, 0.0);
    EXPECT_EQ(second, 0.0);
    EXPECT_EQ(Velk_Get_Text_Time_Steps(nullptr, &second), Velk_ERR_PARAM_INVALID);
}

TEST_F(TextReaderTest, ParsesInTheCLocaleWhateverTheProcessLocale) {
    corvane_test::CommaLocale comma;
    ASSERT_TRUE(comma.active()) << "no locale with a decimal comma could be made";
    const std::string p = File("l.csv", std::string("0,0.5\n1e-11,-1.25\n"));
    TextOut o;
    uint32_t max_points = 0;
    const VelkStatus st = Velk_Read_Text_File(p.c_str(), 0, 1e-11, &max_points, &o.w, &o.h);
    comma.restore();
    ASSERT_EQ(st, Velk_SUCCESS);
    ExpectSamples(o.w, std::vector<float>{0.5f, -1.25f});
    Free(o.h);
}

TEST_F(TextReaderTest, FailuresNameTheFile) {
    const std::string two = File("two.csv", std::string("1\n2\n"));
    const std::string titles = File("titles.csv", std::string("Time,Volt\nabc\n"));
    const std::string empty = File("empty.csv", std::string());
    struct Case {
        std::string path;
        int32_t header;
        VelkStatus status;
    } cases[] = {
        {two, 2, Velk_ERR_FILE_EOF},  // ends inside the header lines' reach
        {two, 5, Velk_ERR_FILE_EOF},
        {titles, 0, Velk_ERR_FILE_EOF},  // no values
        {empty, 0, Velk_ERR_FILE_EOF},
        {Path("missing.csv"), 0, Velk_ERR_FILE_READ},
        {dir_.string(), 0, Velk_ERR_FILE_READ},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        TextOut o;
        uint32_t max_points = 7;
        ExpectFailureNaming(
            Velk_Read_Text_File(c.path.c_str(), c.header, 1e-11, &max_points, &o.w, &o.h), c.status,
            c.path);
        EXPECT_EQ(max_points, 7u);
        EXPECT_EQ(o.h, 0);
    }
    TextOut o;
    uint32_t max_points = 0;
    EXPECT_EQ(Velk_Read_Text_File(nullptr, 0, 1e-11, &max_points, &o.w, &o.h), Velk_ERR_FILE_READ);
    EXPECT_STREQ(Velk_Status_Message(Velk_ERR_FILE_READ),
                 "Error reading data input file \"Unspecified File\": no file name given");
}

TEST_F(TextReaderTest, PairsCutToTheShorterFileWithCommonMode) {
    const auto p = fw::KnownWaveform(5000, 0.0);
    const auto n = fw::KnownWaveform(4990, 1.0);
    const std::string pp = File("p.csv", fw::Text(p, 1e-11));
    const std::string np = File("n.csv", fw::Text(n, 1e-11));

    TextOut pos, neg;
    float* cm = nullptr;
    VelkHandle cmh = 0;
    uint32_t max_points = 0;
    ASSERT_EQ(
        Velk_Read_Single_Ended_Text_Two_Waveforms(pp.c_str(), np.c_str(), 0, 1e-11, &max_points,
                                                  &pos.w, &pos.h, &neg.w, &neg.h, &cm, &cmh),
        Velk_SUCCESS);
    EXPECT_EQ(max_points, 4990u);
    ExpectSamples(pos.w, std::span(p).first(4990));
    ExpectSamples(neg.w, n);
    for (size_t i = 0; i < 4990; ++i) ASSERT_FLOAT_EQ(cm[i], (p[i] + n[i]) / 2);
    Free(pos.h);
    Free(neg.h);
    Free(cmh);

    TextOut diff;
    cm = nullptr;
    cmh = 0;
    max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_Text_Files(pp.c_str(), np.c_str(), 0, 1e-11, &max_points,
                                                &diff.w, &diff.h, &cm, &cmh),
              Velk_SUCCESS);
    EXPECT_EQ(diff.w->ulNumSamples, 4990u);
    for (size_t i = 0; i < 4990; ++i) {
        ASSERT_FLOAT_EQ(diff.w->pfData[i], p[i] - n[i]);
        ASSERT_NEAR(cm[i], (p[i] + n[i]) / 2, 1e-6);
    }
    Free(diff.h);
    Free(cmh);

    // Without common-mode outputs the negative record is released inside.
    max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_Text_Files(pp.c_str(), np.c_str(), 0, 1e-11, &max_points,
                                                &diff.w, &diff.h, nullptr, nullptr),
              Velk_SUCCESS);
    Free(diff.h);

    // A failing negative file names it and leaves nothing behind.
    const std::string missing = Path("none.csv");
    ExpectFailureNaming(Velk_Read_Single_Ended_Text_Two_Waveforms(
                            pp.c_str(), missing.c_str(), 0, 1e-11, &max_points, &pos.w, &pos.h,
                            &neg.w, &neg.h, &cm, &cmh),
                        Velk_ERR_FILE_READ, missing);
}

TEST_F(TextReaderTest, CommonModeOfTheSmallExample) {
    const std::string pp = File("p.txt", std::string("1\n3\n"));
    const std::string np = File("n.txt", std::string("-1\n1\n"));
    TextOut pos, neg;
    float* cm = nullptr;
    VelkHandle cmh = 0;
    uint32_t max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_Text_Two_Waveforms(pp.c_str(), np.c_str(), 0, 1.0, &max_points,
                                                        &pos.w, &pos.h, &neg.w, &neg.h, &cm, &cmh),
              Velk_SUCCESS);
    EXPECT_EQ(cm[0], 0.0f);
    EXPECT_EQ(cm[1], 2.0f);
    Free(pos.h);
    Free(neg.h);
    Free(cmh);
}

// The last text read's notes (step tolerance, titles, header lines like the data, columns).
VelkTextReadNotes Notes() {
    VelkTextReadNotes n{};
    EXPECT_EQ(Velk_Get_Text_Read_Notes(&n), Velk_SUCCESS);
    return n;
}

// The single reader refuses the file with a read error naming it and `cause`.
void ExpectRefused(const std::string& path, const std::string& cause) {
    TextOut o;
    uint32_t max_points = 0;
    EXPECT_EQ(Velk_Read_Text_File(path.c_str(), 0, 1e-11, &max_points, &o.w, &o.h),
              Velk_ERR_FILE_READ);
    const std::string message = Velk_Status_Message(Velk_ERR_FILE_READ);
    EXPECT_NE(message.find(path), std::string::npos) << message;
    EXPECT_NE(message.find(cause), std::string::npos) << message;
    EXPECT_EQ(o.h, 0);
}

// The single reader reads the file as `values`.
void ExpectRead(const std::string& path, const std::vector<float>& values, float tolerance = 0) {
    TextOut o;
    uint32_t max_points = 0;
    ASSERT_EQ(Velk_Read_Text_File(path.c_str(), 0, 1e-11, &max_points, &o.w, &o.h), Velk_SUCCESS)
        << Velk_Status_Message(Velk_ERR_FILE_READ);
    ASSERT_EQ(max_points, values.size());
    for (std::size_t i = 0; i < values.size(); ++i)
        EXPECT_NEAR(o.w->pfData[i], values[i], tolerance) << "sample " << i;
    Velk_HANDLE_FREE(o.h);
}

// A time column printed to six significant digits far from zero rounds each
// time by more than the step: each time may stand off by half a unit of its
// last printed digit, and the step through the ends is good to that rounding.
TEST_F(TextReaderTest, TimesPrintedToFewDigitsKeepTheirRounding) {
    const double dt = 12.5e-12;
    const struct {
        const char* format;
        double from;
    } cases[] = {
        {"%g", 1e-5}, {"%.6e", 1e-5}, {"%g", 5e-6}, {"%.6e", 1.5e-4}, {"%.4f", 100.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        std::string text;
        char buf[64];
        const int n = 3000;
        double first = 0, last = 0;
        for (int i = 0; i < n; ++i) {
            const double t = c.from + i * (c.from >= 1 ? 1e-3 : dt);
            std::snprintf(buf, sizeof buf, c.format, t);
            if (i == 0) first = std::strtod(buf, nullptr);
            last = std::strtod(buf, nullptr);
            text += std::string(buf) + "," + std::to_string(i % 7) + "\n";
        }
        const std::string p = File("t.csv", text);
        TextOut o;
        uint32_t max_points = 0;
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, dt, &max_points, &o.w, &o.h), Velk_SUCCESS)
            << Velk_Status_Message(Velk_ERR_FILE_READ);
        EXPECT_EQ(max_points, uint32_t(n));
        Free(o.h);
        double step = 0;
        ASSERT_EQ(Velk_Get_Text_Time_Steps(&step, nullptr), Velk_SUCCESS);
        (void)first;
        (void)last;
        // The true step lies within the tolerance the printed rounding allows.
        const double truth = c.from >= 1 ? 1e-3 : dt;
        EXPECT_LE(std::fabs(step - truth), Notes().step_tolerance[0]) << step;
    }
}

// A refusal names the damaged line itself: a time ahead of its place, a
// damaged first or last line, a time that is not finite.
TEST_F(TextReaderTest, RefusalsNameTheDamagedLine) {
    const double dt = 1e-11;
    const auto edited = [&](std::size_t at, const std::string& time) {
        std::string text;
        char buf[64];
        for (std::size_t i = 0; i < 2000; ++i) {
            std::snprintf(buf, sizeof buf, "%.12g", double(i) * dt);
            text += (i == at ? time : std::string(buf)) + "," + std::to_string(i % 5) + "\n";
        }
        return text;
    };
    const struct {
        std::size_t at;
        std::string time, cause;
    } cases[] = {
        {1000, "1.0008e-08", "line 1001: time 1.0008e-08 is out of step"},  // 0.8 step ahead
        {1000, "9.9920e-09", "line 1001: time 9.992e-09 is out of step"},   // 0.8 step behind
        {0, "5e-09", "line 1: time 5e-09 is out of step"},
        {0, "-3e-11", "line 1: time -3e-11 is out of step"},
        {1999, "1", "line 2000: time 1 is out of step"},
        {1999, "1.9975e-08", "line 2000: time 1.9975e-08 is out of step"},
        {49, "nan", "line 50: time not finite"},
        {49, "inf", "line 50: time not finite"},
        {49, "-inf", "line 50: time not finite"},
        {49, "NaN", "line 50: time not finite"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        ExpectRefused(File("d.csv", edited(c.at, c.time)), c.cause);
    }
}

// Lines before the data that hold a number but not the data's form are
// titles; the notes count them. After the data they are damage.
TEST_F(TextReaderTest, NumberedTitlesBeforeTheDataArePassedOver) {
    const std::string timed = TimedLines(Steps(6, 1e-11));
    const struct {
        std::string text;
        std::vector<float> values;
        uint32_t titles;
    } cases[] = {
        {"Record Length,96009\n" + timed, {1, 2, 3, 4, 5, 6}, 1},
        {"Record Length,96009\nSample Interval,1e-11\nTime,Volt\n" + timed, {1, 2, 3, 4, 5, 6}, 2},
        {"64008\nTime,Volt\n" + timed, {1, 2, 3, 4, 5, 6}, 1},
        {"64008\n" + timed, {1, 2, 3, 4, 5, 6}, 1},
        {"Points: 3\n0.5\n0.25\n-0.5\n", {0.5f, 0.25f, -0.5f}, 1},
        {"x=,5\n", {5}, 0},                 // only labelled lines: they are the data
        {"v 1\nv 2\nv 3\n", {1, 2, 3}, 0},  // one label on every line
        {"s1 1\ns2 2\n", {1, 2}, 0},        // labels counting the samples
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        ExpectRead(File("t.csv", c.text), c.values);
        EXPECT_EQ(Notes().titles[0], c.titles);
    }
    // A line of two numbers after a column of one is no title block.
    ExpectRefused(File("f.csv", std::string("1\n2\n3\n4\n1e-9,5\n")),
                  "line 5: two numbers where the lines above hold one");
    // A label of its own on each line: named figures, no samples.
    ExpectRefused(File("k.txt", std::string("kind nrz\nui_s 1e-10\nsamples 200005\n")),
                  "the file holds no samples: each of the 2 lines read names a figure of its "
                  "own (\"ui_s\" first), as a settings or truth file does");
}

// Columns apart by ';', '|' or an empty column read as any other separator.
TEST_F(TextReaderTest, SemicolonBarAndEmptyColumnSeparators) {
    for (const char* sep : {";", "|", ",,", " ; ", "\t|\t", ", ,"}) {
        SCOPED_TRACE(sep);
        std::string text = std::string("Time") + sep + "Volt\n";
        for (int i = 0; i < 20; ++i)
            text += std::to_string(i) + "e-11" + sep + std::to_string(i % 3) + ".5\n";
        const std::string p = File("s.csv", text);
        TextOut o;
        uint32_t max_points = 0;
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, 1e-11, &max_points, &o.w, &o.h), Velk_SUCCESS)
            << Velk_Status_Message(Velk_ERR_FILE_READ);
        ASSERT_EQ(max_points, 20u);
        for (int i = 0; i < 20; ++i) ASSERT_EQ(o.w->pfData[i], float(i % 3) + 0.5f) << i;
        double step = 0;
        ASSERT_EQ(Velk_Get_Text_Time_Steps(&step, nullptr), Velk_SUCCESS);
        EXPECT_NEAR(step, 1e-11, 1e-24);
        Free(o.h);
    }
}

// time, P, N in one file: one file read alone gives P - N; a leg of a pair,
// or more columns, is refused naming them.
TEST_F(TextReaderTest, TimePAndNColumns) {
    const std::string three = File("pn.csv", std::string("Time,P,N\n0,0.6,0.2\n1e-11,0.1,0.7\n"
                                                         "2e-11,0.5,0.25\n"));
    TextOut o;
    uint32_t max_points = 0;
    ASSERT_EQ(Velk_Read_Text_File(three.c_str(), 0, 1e-11, &max_points, &o.w, &o.h), Velk_SUCCESS);
    ExpectSamples(o.w, std::vector<float>{0.6f - 0.2f, 0.1f - 0.7f, 0.5f - 0.25f});
    EXPECT_EQ(Notes().columns[0], 3);
    Free(o.h);

    const std::string two = File("p.csv", std::string("0,0.6\n1e-11,0.1\n2e-11,0.5\n"));
    const std::string four = File("four.csv", std::string("0,1,2,3\n1e-11,1,2,3\n"));
    const std::string mixed = File("mixed.csv", std::string("0,1,2\n1e-11,1\n"));
    const struct {
        std::string p, n, cause;
    } cases[] = {
        {two, three, "line 2: three numbers a line (time, P, N)"},
        {four, "", "line 1: four or more numbers a line"},
        {mixed, "", "line 2: two numbers where the lines hold three"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        TextOut a, b;
        max_points = 0;
        const VelkStatus st =
            c.n.empty() ? Velk_Read_Text_File(c.p.c_str(), 0, 1e-11, &max_points, &a.w, &a.h)
                        : Velk_Read_Single_Ended_Text_Two_Waveforms(c.p.c_str(), c.n.c_str(), 0,
                                                                    1e-11, &max_points, &a.w, &a.h,
                                                                    &b.w, &b.h, nullptr, nullptr);
        EXPECT_EQ(st, Velk_ERR_FILE_READ);
        EXPECT_NE(std::string(Velk_Status_Message(st)).find(c.cause), std::string::npos)
            << Velk_Status_Message(st);
    }
}

// Skipped header lines that hold numbers as the data lines do are counted.
TEST_F(TextReaderTest, SkippedLinesLikeTheDataAreCounted) {
    const std::string text = "Time,Volt\n" + TimedLines(Steps(100, 1e-11));
    const std::string p = File("h.csv", text);
    const struct {
        int32_t header;
        uint32_t alike;
    } cases[] = {{0, 0}, {1, 0}, {2, 1}, {40, 39}};
    for (const auto& c : cases) {
        TextOut o;
        uint32_t max_points = 0;
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), c.header, 1e-11, &max_points, &o.w, &o.h),
                  Velk_SUCCESS);
        EXPECT_EQ(max_points, 100u - c.alike);
        EXPECT_EQ(Notes().header_alike[0], c.alike) << c.header;
        Free(o.h);
    }
}

// A binary file given a text name says so instead of reading stray numbers.
TEST_F(TextReaderTest, BinaryFilesAreNotText) {
    const std::string jpeg(
        "\xFF\xD8\xFF\xE0\x00\x10JFIF\x00\x01\x01\x00\x00\x48\x00\x48\x00\x00"
        "1,2\n3,4\n",
        28);
    ExpectRefused(File("photo.csv", jpeg), "not a text file: byte 5 is 0x00");
}

// printf into a string.
std::string Printed(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Printed(const char* format, ...) {
    char buf[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

// A column of `n` times printed by `format` from `from` at `dt`, values 0..6.
std::string PrintedColumn(const char* format, double from, double dt, std::size_t n,
                          std::size_t lost = 0) {
    std::string text;
    char buf[64];
    for (std::size_t i = 0; i < n; ++i) {
        if (lost != 0 && i == lost) continue;
        std::snprintf(buf, sizeof buf, format, from + double(i) * dt);
        text += buf;
        text += ",";
        text += char('0' + i % 7);
        text += "\n";
    }
    return text;
}

// The step is the least-squares line through every time: a column printed
// to six digits far from 0 rounds each time by far more than a step, and
// the two ends alone kept their rounding (-525 ppm for 16 ps from 100 us).
// From 0, six digits past 10 us at 25 ps round to 4 steps: still read.
TEST_F(TextReaderTest, StepOfAColumnFarFromZeroWithinAPpm) {
    const struct {
        const char* format;
        double from, dt;
        std::size_t n;
        double ppm;  // what the printing allows: steps within it print the same column
    } cases[] = {
        {"%g", 1e-4, 16e-12, 60000, 1},       {"%g", 1e-4, 16e-12, 20011, 10},
        {"%.6e", 2.5e-4, 12.5e-12, 64000, 1}, {"%g", 0.0, 25e-12, 600000, 1},
        {"%g", -1e-4, 25e-12, 40000, 1},      {"%.5e", 3e-6, 12.5e-12, 64000, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Printed("%s from %g at %g, %zu lines", c.format, c.from, c.dt, c.n));
        const std::string p = File("far.csv", PrintedColumn(c.format, c.from, c.dt, c.n));
        TextOut o;
        uint32_t max_points = 0;
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, c.dt, &max_points, &o.w, &o.h), Velk_SUCCESS)
            << Velk_Status_Message(Velk_ERR_FILE_READ);
        EXPECT_EQ(max_points, c.n);
        Free(o.h);
        double step = 0;
        ASSERT_EQ(Velk_Get_Text_Time_Steps(&step, nullptr), Velk_SUCCESS);
        EXPECT_LE(std::fabs(step / c.dt - 1), c.ppm * 1e-6) << step;
        // The stated uncertainty holds the truth.
        EXPECT_LE(std::fabs(step - c.dt), std::max(1e-6 * c.dt, Notes().step_tolerance[0]));
    }
}

// A line lost from a column whose printed rounding is finer than half a
// step leaves a printed gap no intact pair has: refused, naming the line
// after it, wherever it falls (six digits about 1 us at 25 ps round to 10 ps).
TEST_F(TextReaderTest, LostLinesShowAsAGapNoIntactPairHas) {
    const std::size_t n = 4000;
    for (double from : {1e-6, 2e-6, 4.3e-6}) {
        for (std::size_t lost : {std::size_t(1), std::size_t(2), std::size_t(777),
                                 std::size_t(1999), std::size_t(2000), std::size_t(2001),
                                 std::size_t(3001), std::size_t(3997), std::size_t(3998)}) {
            SCOPED_TRACE(Printed("from %g, line %zu lost", from, lost + 1));
            const std::string p = File("lost.csv", PrintedColumn("%g", from, 25e-12, n, lost));
            ExpectRefused(p, Printed("line %zu: time", lost + 1));
        }
    }
}

// Text glued to a number is damage, not its leading number; ':' and '/'
// part columns as ',' does; a labelled footer ends the data.
TEST_F(TextReaderTest, GluedTextSeparatorsAndFooters) {
    const std::string timed = TimedLines(Steps(20, 1e-11));
    const struct {
        std::string text, cause;
    } refused[] = {
        {"0.1\n0.2\n1e-1x5\n0.4\n", "line 3: \"1e-1x5\" is a number with text glued to it"},
        {"0.1\n0.2O\n0.3\n", "line 2: \"0.2O\" is a number with text glued to it"},
        {"0,0.1\n1.6e-11s,0.2\n3.2e-11,0.3\n", "line 2: \"1.6e-11s\" is a number with text glued"},
        {"1.6e-11s,0.2\n3.2e-11s,0.3\n", "line 1: \"1.6e-11s\""},
        {"0,0.1\n1e-11,0.2V\n", "line 2: \"0.2V\""},
        {timed + "Samples,56257\n" + TimedLines({2e-10}), "line 21: no sample between two samples"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.cause);
        ExpectRefused(File("g.csv", c.text), c.cause);
    }
    const struct {
        std::string text;
        std::vector<float> values;
    } read[] = {
        {"0:0.5\n1e-11:0.25\n2e-11:-0.5\n", {0.5f, 0.25f, -0.5f}},
        {"0/0.5\n1e-11/0.25\n2e-11/-0.5\n", {0.5f, 0.25f, -0.5f}},
        {"0 : 0.5\n1e-11 : 0.25\n", {0.5f, 0.25f}},
        {"0,0.5\n1e-11,0.25\nSamples,56257\nMean,0.0012,V\n", {0.5f, 0.25f}},
        {"0,0.5\n1e-11,0.25\nSamples,2\n\nMax,inf,V\n", {0.5f, 0.25f}},
        {"0,0.5,V\n1e-11,0.25,V\n", {0.5f, 0.25f}},  // a unit in its own column
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.text);
        const std::string p = File("r.csv", c.text);
        TextOut o;
        uint32_t max_points = 0;
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, 1e-11, &max_points, &o.w, &o.h), Velk_SUCCESS)
            << Velk_Status_Message(Velk_ERR_FILE_READ);
        ExpectSamples(o.w, c.values);
        Free(o.h);
        double step = 0;
        ASSERT_EQ(Velk_Get_Text_Time_Steps(&step, nullptr), Velk_SUCCESS);
        EXPECT_NEAR(step, 1e-11, 1e-24);
    }
}

// The refusal names the line the damage is on: a jump names the line it
// starts at, a damaged first line is blamed on itself whatever it does to
// the step, and a descending column is called descending.
TEST_F(TextReaderTest, RefusalsNameWhereTheColumnGoesWrong) {
    const double dt = 25e-12;
    const auto column = [&](std::size_t n, auto&& time) {
        std::string text;
        char buf[64];
        for (std::size_t i = 0; i < n; ++i) {
            std::snprintf(buf, sizeof buf, "%.12g,%zu\n", time(i), i % 5);
            text += buf;
        }
        return text;
    };
    const struct {
        std::string text, cause;
    } cases[] = {
        {column(60000, [&](std::size_t i) { return double(i) * dt + (i >= 30001 ? 0.3 * dt : 0); }),
         "line 30002: time"},
        {column(60000, [&](std::size_t i) { return double(i) * dt + (i >= 41 ? 0.2 * dt : 0); }),
         "line 42: time"},
        {column(60000, [&](std::size_t i) { return double(i) * dt - (i >= 9000 ? 0.4 * dt : 0); }),
         "line 9001: time"},
        {column(2000, [&](std::size_t i) { return i == 0 ? 1.0 : double(i) * dt; }),
         "line 1: time 1 is out of step"},
        {column(2000, [&](std::size_t i) { return i == 0 ? -1.0 : double(i) * dt; }),
         "line 1: time -1 is out of step"},
        {column(2000, [&](std::size_t i) { return i == 1999 ? -1.0 : double(i) * dt; }),
         "line 2000: time -1 is out of step"},
        {column(2000, [&](std::size_t i) { return 1e-6 - double(i) * dt; }),
         "line 2: time 9.99975e-07 is below the time before it (1e-06): the time column descends"},
        {column(2000, [&](std::size_t) { return 5e-9; }), "the time column does not advance"},
        // A tenth or more of the lines lost in one gap: the line after it is
        // named, against the lines' own step, not the ends' longer one.
        {column(1600, [&](std::size_t i) { return double(i + (i >= 700 ? 400 : 0)) * dt; }),
         "line 701: time 2.75e-08 is out of step with the time column (step 2.5e-11): 401 steps "
         "after line 700's time 1.7475e-08"},
        {column(1800, [&](std::size_t i) { return double(i + (i >= 1500 ? 200 : 0)) * dt; }),
         "line 1501: time 4.25e-08 is out of step with the time column (step 2.5e-11): 201 steps "
         "after line 1500's"},
        {column(1000, [&](std::size_t i) { return double(i + (i >= 100 ? 1000 : 0)) * dt; }),
         "line 101: time 2.75e-08 is out of step with the time column (step 2.5e-11): 1e+03 steps "
         "after line 100's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        ExpectRefused(File("j.csv", c.text), c.cause);
    }
}

using SwfReaderTest = ReaderTest;

TEST_F(SwfReaderTest, ReadsWhatTheWriterWroteAndShortFiles) {
    const auto v = fw::KnownWaveform(100);
    const std::string full = File("a.swf", fw::Swf(v, 1.25e-11f));
    const std::string short60 = File("b.swf", fw::Swf(std::span(v).first(60), 1.25e-11f, {0, 100}));
    for (auto [path, limit, n] :
         {std::tuple{full, 0u, 100u}, {full, 40u, 40u}, {short60, 0u, 60u}, {short60, 80u, 60u}}) {
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        double dt = 0;
        uint32_t max_points = limit;
        ASSERT_EQ(Velk_Read_SWF_File(path.c_str(), &dt, &max_points, &w, &h), Velk_SUCCESS);
        EXPECT_EQ(max_points, n);
        EXPECT_EQ(dt, double(1.25e-11f));
        ExpectSamples(w, std::span(v).first(n));
        Free(h);
    }
}

TEST_F(SwfReaderTest, MalformedFiles) {
    const auto v = fw::KnownWaveform(10);
    auto cut = [](fw::Bytes b, size_t n) {
        b.resize(n);
        return b;
    };
    struct Case {
        std::string name;
        fw::Bytes bytes;
        VelkStatus status;
    } cases[] = {
        {"version1", fw::Swf(v, 1e-11f, {1, {}}), Velk_ERR_FILE_READ},
        {"empty", {}, Velk_ERR_FILE_READ},
        {"cut_version", cut(fw::Swf(v, 1e-11f), 3), Velk_ERR_FILE_READ},
        {"cut_count", cut(fw::Swf(v, 1e-11f), 7), Velk_ERR_FILE_READ},
        {"cut_interval", cut(fw::Swf(v, 1e-11f), 11), Velk_ERR_FILE_READ},
        {"header_only", cut(fw::Swf(v, 1e-11f), 12), Velk_ERR_FILE_READ},
        {"huge_count", fw::Swf(std::span(v).first(2), 1e-11f, {0, 0xFFFFFFFFu}), Velk_SUCCESS},
        {"zero_dt", fw::Swf(v, 0.0f), Velk_ERR_SAMPLE_INTERVAL},
        {"negative_dt", fw::Swf(v, -1e-11f), Velk_ERR_SAMPLE_INTERVAL},
        {"nan_dt", fw::Swf(v, std::numeric_limits<float>::quiet_NaN()), Velk_ERR_SAMPLE_INTERVAL},
        {"inf_dt", fw::Swf(v, std::numeric_limits<float>::infinity()), Velk_ERR_SAMPLE_INTERVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = File(c.name + ".swf", c.bytes);
        VelkWaveform* w = nullptr;
        VelkHandle h = 0;
        double dt = -1;
        uint32_t max_points = 0;
        const VelkStatus st = Velk_Read_SWF_File(p.c_str(), &dt, &max_points, &w, &h);
        ExpectFailureNaming(st, c.status, p);
        if (c.name == "version1") {
            EXPECT_NE(std::string(Velk_Status_Message(st))
                          .find("Simple Waveform file version mismatch: the file gives version 1 "
                                "(bytes 01 00 00 00), the reader reads version 0"),
                      std::string::npos)
                << Velk_Status_Message(st);
        }
        if (st == Velk_SUCCESS) {
            EXPECT_EQ(max_points, 2u);  // cut to what the file holds
            Free(h);
        } else {
            EXPECT_EQ(dt, -1);
            EXPECT_EQ(h, 0);
        }
    }
}

TEST_F(SwfReaderTest, PairsNeedEqualIntervalsAndCutToTheShorter) {
    const auto p = fw::KnownWaveform(300, 0.0);
    const auto n = fw::KnownWaveform(250, 2.0);
    const std::string pp = File("p.swf", fw::Swf(p, 1e-11f));
    const std::string np = File("n.swf", fw::Swf(n, 1e-11f));
    const std::string other = File("o.swf", fw::Swf(n, 2e-11f));
    VelkWaveform *pw = nullptr, *nw = nullptr;
    VelkHandle ph = 0, nh = 0, cmh = 0;
    float* cm = nullptr;
    double dt = 0;
    uint32_t max_points = 0;
    ASSERT_EQ(Velk_Read_Single_Ended_SWF_Two_Waveforms(pp.c_str(), np.c_str(), &dt, &max_points,
                                                       &pw, &ph, &nw, &nh, &cm, &cmh),
              Velk_SUCCESS);
    EXPECT_EQ(max_points, 250u);
    EXPECT_EQ(dt, double(1e-11f));
    ExpectSamples(pw, std::span(p).first(250));
    ExpectSamples(nw, n);
    Free(ph);
    Free(nh);
    Free(cmh);

    EXPECT_EQ(Velk_Read_Single_Ended_SWF_Two_Waveforms(pp.c_str(), other.c_str(), &dt, &max_points,
                                                       &pw, &ph, &nw, &nh, &cm, &cmh),
              Velk_ERR_SAMPLE_INTERVAL);
    VelkWaveform* d = nullptr;
    VelkHandle dh = 0;
    max_points = 100;
    ASSERT_EQ(Velk_Read_Single_Ended_SWF_Files(pp.c_str(), np.c_str(), &dt, &max_points, &d, &dh,
                                               nullptr, nullptr),
              Velk_SUCCESS);
    EXPECT_EQ(d->ulNumSamples, 100u);
    for (size_t i = 0; i < 100; ++i) ASSERT_FLOAT_EQ(d->pfData[i], p[i] - n[i]);
    Free(dh);
}

using WriterTest = ReaderTest;

TEST_F(WriterTest, SwfAndTextForms) {
    const auto v = fw::KnownWaveform(64);
    VelkWaveform* w = nullptr;
    VelkHandle h = 0;
    ASSERT_EQ(Velk_Get_Waveform(64, v.data(), 1e-11 / 3, &w, &h), Velk_SUCCESS);

    const std::string swf = Path("out.SWF");
    ASSERT_EQ(Velk_Write_File(swf.c_str(), w), Velk_SUCCESS);
    VelkWaveform* back = nullptr;
    VelkHandle bh = 0;
    double dt = 0;
    uint32_t max_points = 0;
    ASSERT_EQ(Velk_Read_SWF_File(swf.c_str(), &dt, &max_points, &back, &bh), Velk_SUCCESS);
    ExpectSamples(back, v);
    EXPECT_EQ(dt, double(float(1e-11 / 3)));
    Free(bh);

    std::filesystem::create_directories(Path("d.swf"));
    for (const char* name : {"out", "out.dat", "d.swf/out2"}) {
        const std::string p = Path(name);
        ASSERT_EQ(Velk_Write_File(p.c_str(), w), Velk_SUCCESS) << name;
        std::ifstream in(p);
        std::string line;
        std::getline(in, line);
        EXPECT_EQ(line.substr(0, 14), "            0\t") << name;
        std::getline(in, line);
        EXPECT_EQ(
            line, "3.33333333333e-12\t" +
                      [&] {
                          char b[32];
                          std::snprintf(b, sizeof b, "%.6e", double(v[1]));
                          return std::string(b);
                      }())
            << name;
        max_points = 0;
        ASSERT_EQ(Velk_Read_Text_File(p.c_str(), 0, 1e-11 / 3, &max_points, &back, &bh),
                  Velk_SUCCESS);
        ExpectSamples(back, v, 5e-7);
        Free(bh);
    }

    EXPECT_EQ(Velk_Write_File(Path("no/such/folder/x.swf").c_str(), w), Velk_ERR_FILE_READ);
    EXPECT_EQ(Velk_Write_File(Path("x.txt").c_str(), nullptr), Velk_ERR_PARAM_INVALID);
    // A full device: the short write is reported, not a success.
    if (std::ifstream("/dev/full").good()) {
        EXPECT_EQ(Velk_Write_File("/dev/full", w), Velk_ERR_FILE_READ);
    }
    Free(h);
}

// Every word that gives a column's unit is applied or refused naming it,
// wherever it stands: in a bracket of any kind, after '_', '/', ',' or " in ",
// on a title that holds a number, or after each value. None is passed over:
// read as volts, a capture in mV fails at hundreds of volts.
TEST_F(TextReaderTest, UnitWordsAreAppliedOrRefusedNamingThem) {
    const std::string mv = "0,500\n1e-11,-250\n2e-11,125\n";
    const std::vector<float> volts = {0.5f, -0.25f, 0.125f};
    const struct {
        std::string text;
        double time_unit = 1.0;
    } read[] = {
        {"Time (s),Voltage (millivolts)\n" + mv},
        {"Time (s),Voltage (MilliVolts)\n" + mv},
        {"Time (s),Voltage (m V)\n" + mv},
        {"Time (s),Voltage (mV pk)\n" + mv},
        {"Time {s},Voltage {mV}\n" + mv},
        {"Time <s>,Voltage <mV>\n" + mv},
        {"Time_s,Voltage_mV\n" + mv},
        {"t/s,U/mV\n" + mv},
        {"Time in s,Voltage in mV\n" + mv},
        {"Time,s,Voltage,mV\n" + mv},
        {"Voltage (mV) ; probe 1\n" + mv},
        {"Sample Interval,10 ps\nTime,Voltage (mV)\n" + mv},  // a figure's unit
        // A setting's bracket above the column title is no unit.
        {"Coupling (DC)\nTime,Voltage (mV)\n" + mv},
        // Figures' units per division: neither the columns' nor refused.
        {"Horizontal Scale (ns/div),1e-9\nVertical Scale,mV/div,200\nTime,Voltage (mV)\n" + mv},
        {"0 s,500 mV\n1e-11 s,-250 mV\n2e-11 s,125 mV\n"},
        {"0,500 mV\n1e-11,-250 mV\n2e-11,125 mV\n"},
        {"0;500 mV pk\n1e-11;-250 mV pk\n2e-11;125 mV pk\n"},
        {"0 500 m V\n1e-11 -250 m V\n2e-11 125 m V\n"},
        {"0,500,millivolts\n1e-11,-250,millivolts\n2e-11,125,millivolts\n"},
        {"0\t500000 uV\n1e-11\t-250000 uV\n2e-11\t125000 uV\n"},
        {"Time (s),Voltage (mV)\n0,500 mV\n1e-11,-250 mV\n2e-11,125 mV\n"},
        {"Time (ns),Voltage (\xC2\xB5V)\n0,500000\n0.01,-250000\n0.02,125000\n", 1e-9},
        {"\xEF\xBB\xBFTime,Voltage (mV)\n" + mv},  // a byte order mark
    };
    for (const auto& c : read) {
        SCOPED_TRACE(c.text.substr(0, 40));
        ExpectRead(File("u.csv", c.text), volts, 1e-7f);
        EXPECT_NEAR(Notes().value_unit[0],
                    1e-3 * (c.text.find("uV") != std::string::npos ||
                                    c.text.find("\xC2\xB5V") != std::string::npos
                                ? 1e-3
                                : 1.0),
                    1e-15);
        EXPECT_EQ(Notes().time_unit[0], c.time_unit);
    }
    const struct {
        std::string text, cause;
    } refused[] = {
        {"Time (s),Voltage (MV)\n" + mv,
         "line 1: the title \"Time (s),Voltage (MV)\" gives the unit \"MV\""},
        {"Time_ks,Voltage\n" + mv, "line 1: the title \"Time_ks,Voltage\" gives the unit \"ks\""},
        {"Time (s),Current (mA)\n" + mv, "gives the unit \"mA\", which the reader does not know"},
        {"Time (s),Voltage (mV/div)\n" + mv, "gives the unit \"mV/div\""},
        {"0,500 mA\n", "line 1: \"0,500 mA\": the value carries the word \"mA\""},
        {"0 mV,500\n", "line 1: \"0 mV,500\": the time carries the word \"mV\""},
        {"0,500 mV\n1e-11,-250\n",
         "line 2: \"1e-11,-250\" carries no unit where line 1's value "
         "carried \"mV\""},
        {"0,500 mV\n1e-11,-250 uV\n", "line 2: \"1e-11,-250 uV\" carries \"uV\" where line 1's"},
        {"0,500 mV ohm\n", "line 1: the word \"ohm\" follows a value's unit"},
        {"Time (s),Voltage (V)\n0,0.5 mV\n",
         "line 2: \"0,0.5 mV\" gives the voltage unit \"mV\" "
         "where line 1 gave \"V\""},
        // Two title lines of different units: neither is taken unsaid.
        {"Time (s),Voltage (mV)\nTime (s),Voltage (V)\n" + mv,
         "line 2: \"Time (s),Voltage (V)\" gives the voltage unit \"V\" where line 1 gave \"mV\""},
        {"Voltage (mV) ; probe 1\nTime,Voltage (uV)\n" + mv, "where line 1 gave \"mV\""},
        // Scaled into volts, beyond the float range.
        {"Time (s),Voltage (kV)\n0,1e36\n1e-11,1\n", "line 2: value 1e+36 kV is 1e+39 V, beyond"},
        {"Time (s),P (kV),N (kV)\n0,1,2\n1e-11,1,-1e36\n", "line 3: value -1e+36 kV is -1e+39 V"},
        // A byte of 0x80 or above before the first number, as anywhere else.
        {"0,0.5\n\x80"
         "1e-11,0.25\n2e-11,0.5\n",
         "line 2: a byte 0x80 at column 1, before the line's first number"},
        {"0,0.5\n1e-11,0.25\n \xC3\xA9 2e-11,0.5\n", "line 3: a byte 0xC3 at column 2"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.cause);
        ExpectRefused(File("w.csv", c.text), c.cause);
    }
    // A title among the skipped header lines after lines of data names no
    // column of the data read: refused, not applied to the whole capture.
    const std::string p = File("h.csv", "0,1\n1e-11,2\nTime (s),Voltage (mV)\n" + mv);
    TextOut o;
    uint32_t max_points = 0;
    EXPECT_EQ(Velk_Read_Text_File(p.c_str(), 3, 1e-11, &max_points, &o.w, &o.h),
              Velk_ERR_FILE_READ);
    EXPECT_NE(std::string(Velk_Status_Message(Velk_ERR_FILE_READ))
                  .find("line 3: \"Time (s),Voltage (mV)\" gives the unit \"s\" after lines of "
                        "data among the skipped header lines"),
              std::string::npos)
        << Velk_Status_Message(Velk_ERR_FILE_READ);
    // Before the data lines among them it is the data's title.
    const std::string q = File("h2.csv", "Time (s),Voltage (mV)\n0,1\n" + mv);
    ASSERT_EQ(Velk_Read_Text_File(q.c_str(), 2, 1e-11, &max_points, &o.w, &o.h), Velk_SUCCESS);
    ExpectSamples(o.w, volts, 1e-7f);
    Free(o.h);
}
