// Touchstone four-port reader: the option line's forms, the layouts of the
// data, conversions, and refusals that leave the record as it was.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <string>
#include <vector>

#include "filewriters/reader_fixture.hpp"
#include "filewriters/touchstone.hpp"
#include "sparam/sparam.h"
#include "velk/sparam.h"

namespace {

namespace fw = filewriters;

// 16 distinct entries per frequency, angles well inside (-180, 180).
std::vector<fw::TouchstonePoint> DistinctPoints(int count) {
    // Frequencies are 1e8*(k+1)+12345 Hz, so k=0 gives 100012345 and k=1 gives 200012345. The
    // refusal test searches a Hz-unit file for exactly these digit strings.
    std::vector<fw::TouchstonePoint> pts(static_cast<size_t>(count));
    for (int k = 0; k < count; ++k) {
        pts[size_t(k)].f_hz = 1e8 * (k + 1) + 12345.0;
        // Magnitude runs from 0.05 (e=0, k=0) to 0.806 (e=15, k=2). Angle runs from -150 to 138
        // degrees (e=15, k=2: -150+285+3). So every entry differs and no angle wraps at ±180.
        for (int e = 0; e < 16; ++e)
            pts[size_t(k)].s[size_t(e)] =
                std::polar(0.05 + 0.05 * e + 0.003 * k, (-150.0 + 19.0 * e + 1.5 * k) * M_PI / 180);
    }
    return pts;
}

// The record's tables as bytes, to show a refused read changed nothing.
std::vector<uint8_t> Snapshot(const VelkSparamData* r) {
    // The struct's own bytes come first, including its pointers, so moving a table to a new
    // address also changes the snapshot.
    std::vector<uint8_t> b(sizeof *r);
    std::memcpy(b.data(), r, sizeof *r);
    const auto add = [&](const void* p, size_t n) {
        const auto* c = static_cast<const uint8_t*>(p);
        b.insert(b.end(), c, c + n);
    };
    add(r->pspSArray, sizeof(VelkSMatrix) * r->ulSArrayLength);
    // The frequency table holds one more double than there are matrices, because index 0 holds 0.0
    // and the real frequencies start at index 1.
    add(r->pdSfreq, sizeof(double) * (r->ulSArrayLength + 1));
    return b;
}

class SparamReaderTest : public ReaderTest {
  protected:
    // Writes the text to "channel.s4p" in the fixture's directory and checks the status against
    // expected. It returns the reader's record pointer, which the other tests expect to be null on
    // refusal.
    VelkSparamData* Read(const std::string& text, VelkStatus expected = Velk_SUCCESS) {
        const std::string p = File("channel.s4p", text);
        VelkSparamData* r = nullptr;
        EXPECT_EQ(Velk_Read_S4P_File(p.c_str(), &r), expected) << text.substr(0, 300);
        return r;
    }
};

TEST_F(SparamReaderTest, ConvertsPairsAsTheFormatSays) {
    // The first pair (S11) of the only record, after the option line.
    std::string zeros;
    // Thirty zeros follow the pair, so each record has 1 frequency + 32 numbers = 33 tokens, the
    // count that a full four-port record needs.
    for (int i = 0; i < 30; ++i) zeros += " 0";
    // Worked values. DB "-20 0" gives 10^(-20/20) = 0.1 at 0 degrees. DB "0 90" gives magnitude 1
    // at 90 degrees, so (0, 1). MA "2 180" gives -2. kHz "3e3" gives 3e6 Hz. With no option line,
    // GHz MA makes "0.5 -90" into (0, -0.5) at 1.5e9 Hz.
    struct Case {
        const char* option;
        const char* frequency;
        const char* pair;
        double f_hz, re, im;
    } cases[] = {
        {"# MHz S DB R 50", "1", "0 90", 1e6, 0.0, 1.0},
        {"# MHz S DB R 50", "1", "-20 0", 1e6, 0.1, 0.0},
        {"# GHz S MA R 50", "2.5", "2 180", 2.5e9, -2.0, 0.0},
        {"# Hz S RI R 50", "+7", "0.25 -0.5", 7.0, 0.25, -0.5},
        {"# kHz S RI R 50", "3e3", "1e-3 +2E-3", 3e6, 1e-3, 2e-3},
        {"", "1.5", "0.5 -90", 1.5e9, 0.0, -0.5},               // no option line: GHz MA
        {"# db", "1", "-6.0205999132796239 0", 1e9, 0.5, 0.0},  // GHz default
        {"# R 50.00 RI", "1", "3 4", 1e9, 3.0, 4.0},
        {"# ri r 5e1 s mhz", "1", "3 4", 1e6, 3.0, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.option) + " | " + c.pair);
        const VelkSparamData* r =
            Read(std::string(c.option) + "\n" + c.frequency + " " + c.pair + zeros + "\n");
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->ulSArrayLength, 1u);
        // Slot 0 of the frequency table is always 0.0, and the single record's frequency sits in
        // slot 1.
        EXPECT_EQ(r->pdSfreq[0], 0.0);
        EXPECT_DOUBLE_EQ(r->pdSfreq[1], c.f_hz);
        // The matrix is indexed [record][row][column], so S11 of the first record is [0][0][0].
        const qmx_complex32 v = r->pspSArray[0][0][0];
        EXPECT_NEAR(v.re, c.re, 1e-6);
        EXPECT_NEAR(v.im, c.im, 1e-6);
    }
}

TEST_F(SparamReaderTest, EveryLayoutReadsBackEntryForEntry) {
    const auto pts = DistinctPoints(3);
    // Each list is the order in which the writer places option-line fields. Shorter lists drop
    // fields, so the reader has to supply defaults for whatever is missing.
    const std::vector<std::vector<std::string>> options = {
        {"unit", "param", "format", "R"},
        {"R", "format", "unit", "param"},
        {"format", "unit"},
        {"format"},
        {},
    };
    int files = 0;
    for (auto format : {fw::TsFormat::ri, fw::TsFormat::ma, fw::TsFormat::db})
        for (auto unit : {fw::TsUnit::hz, fw::TsUnit::khz, fw::TsUnit::mhz, fw::TsUnit::ghz})
            for (const auto& option : options)
                for (int pairs : {4, 2, 16})
                    for (int variant = 0; variant < 2; ++variant) {
                        fw::TouchstoneSpec s;
                        s.format = format;
                        s.unit = unit;
                        s.option = option;
                        s.pairs_per_line = pairs;
                        s.lower_case = variant == 1;
                        // Variant 1 turns on every cosmetic variation together: lower case, CRLF,
                        // tabs, comments and blank lines.
                        s.crlf = s.tabs = s.comments = s.blank_lines = variant == 1;
                        // Read as an option line, "Y" and "R 75" are refused (see the refusal
                        // cases). The reads here still succeed, so only the first option line
                        // counts.
                        if (variant == 1 && !option.empty())
                            s.second_option = "# Hz Y RI R 75";  // ignored
                        const bool has_format =
                            std::find(option.begin(), option.end(), "format") != option.end();
                        const bool has_unit =
                            std::find(option.begin(), option.end(), "unit") != option.end();
                        // Without a format field the expected format falls back to MA, which
                        // matches the no-option case in the conversion test.
                        const auto f = has_format ? format : fw::TsFormat::ma;
                        SCOPED_TRACE(fw::Touchstone(pts, s).substr(0, 200));
                        const VelkSparamData* r = Read(fw::Touchstone(pts, s));
                        ASSERT_NE(r, nullptr);
                        ASSERT_EQ(r->ulSArrayLength, 3u);
                        ++files;
                        (void)has_unit;
                        for (int k = 0; k < 3; ++k) {
                            // A relative tolerance of 1e-12 covers the rounding that scaling by
                            // kHz, MHz or GHz can add.
                            EXPECT_NEAR(r->pdSfreq[k + 1], pts[size_t(k)].f_hz,
                                        1e-12 * pts[size_t(k)].f_hz);
                            for (int e = 0; e < 16; ++e) {
                                const auto want = pts[size_t(k)].s[size_t(e)];
                                const qmx_complex32 got = r->pspSArray[k][e / 4][e % 4];
                                // RI values go straight from decimal to float, so the test demands
                                // an exact match with float(double). MA and DB pass through
                                // trigonometry, so they get 2e-7.
                                if (f == fw::TsFormat::ri) {
                                    ASSERT_EQ(got.re, float(want.real())) << k << " " << e;
                                    ASSERT_EQ(got.im, float(want.imag())) << k << " " << e;
                                } else {
                                    ASSERT_NEAR(got.re, want.real(), 2e-7) << k << " " << e;
                                    ASSERT_NEAR(got.im, want.imag(), 2e-7) << k << " " << e;
                                }
                            }
                        }
                    }
    // 3 formats × 4 units × 5 option orders × 3 line widths × 2 variants = 360 files.
    EXPECT_EQ(files, 3 * 4 * 5 * 3 * 2);
}

TEST_F(SparamReaderTest, FilesWithoutRecordsEndEarly) {
    // None of these texts holds a data line, so each read ends in an EOF status naming the path
    // and leaves the output null.
    for (const char* text :
         {"", "! only a comment\n# GHz S MA R 50\n", "# GHz S MA R 50\n\n  \n\t\n", "\n\n"}) {
        const std::string p = File("empty.s4p", std::string(text));
        VelkSparamData* r = nullptr;
        ExpectFailureNaming(Velk_Read_S4P_File(p.c_str(), &r), Velk_ERR_FILE_EOF, p);
        EXPECT_EQ(r, nullptr);
    }
}

TEST_F(SparamReaderTest, LargeFilesAreReadWhole) {
    // Only S12 is set. Its phase is -0.01*k radians, so the last record (k=2499) is at -24.99 rad
    // and its frequency is 2500*1e7 = 2.5e10 Hz.
    std::vector<fw::TouchstonePoint> pts(2500);
    for (size_t k = 0; k < pts.size(); ++k) {
        pts[k].f_hz = 1e7 * double(k + 1);
        pts[k].s[1] = std::polar(1.0, -0.01 * double(k));
    }
    fw::TouchstoneSpec s;
    s.format = fw::TsFormat::ri;
    s.digits = 9;
    const VelkSparamData* r = Read(fw::Touchstone(pts, s));
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->ulSArrayLength, 2500u);
    EXPECT_DOUBLE_EQ(r->pdSfreq[2500], 2.5e10);
    EXPECT_NEAR(r->pspSArray[2499][0][1].im, std::sin(-24.99), 1e-7);
}

// The count of frequencies sets the tables' and the embedding's sizes: one
// past the bound is refused with its line, whatever the file's size.
TEST_F(SparamReaderTest, FrequencyCountIsBounded) {
    std::string text = "# Hz S RI R 50\n";
    std::string zeros;
    // Thirty-two zeros plus the frequency make each line a complete 33-token record. The
    // frequencies 1, 2, … Hz keep strictly increasing, so only the count can cause the refusal.
    for (int i = 0; i < 32; ++i) zeros += " 0";
    for (uint32_t k = 1; k <= velk::sparam::kMaxFrequencies + 1; ++k)
        text += std::to_string(k) + zeros + "\n";
    const std::string p = File("many.s4p", text);
    VelkSparamData* r = nullptr;
    const VelkStatus st = Velk_Read_S4P_File(p.c_str(), &r);
    EXPECT_EQ(st, Velk_ERR_FILE_READ);
    EXPECT_EQ(r, nullptr);
    const std::string message = Velk_Status_Message(st);
    EXPECT_NE(message.find(p), std::string::npos) << message;
    EXPECT_NE(message.find("more than 100000 frequencies"), std::string::npos) << message;
}

// A small file is read through a buffer of its own size, not a cleared
// megabyte.
TEST(SparamReadBuffer, SmallFilesGetTheirOwnSize) {
    // Up to the cap, the buffer is exactly the file size (0 stays 0, 300 stays 300). A 5 MiB file
    // is read through a buffer capped at 1 MiB.
    EXPECT_EQ(velk::sparam::ReadBufferBytes(0), 0u);
    EXPECT_EQ(velk::sparam::ReadBufferBytes(300), 300u);
    EXPECT_EQ(velk::sparam::ReadBufferBytes(uint64_t{5} << 20), uint64_t{1} << 20);
}

TEST_F(SparamReaderTest, RefusalsNameTheLineAndKeepThePreviousRecord) {
    const auto pts = DistinctPoints(2);
    fw::TouchstoneSpec ri;
    ri.format = fw::TsFormat::ri;
    ri.unit = fw::TsUnit::hz;
    const std::string good = fw::Touchstone(pts, ri);  // 9 lines: option + 2 x 4
    const VelkSparamData* r = Read(good);
    ASSERT_NE(r, nullptr);
    // Each later refusal must leave this record byte for byte as the first successful read left
    // it.
    std::vector<uint8_t> before = Snapshot(r);

    const auto with_option = [&](const std::string& option) {
        return option + "\n" + good.substr(good.find('\n') + 1);
    };
    const auto replace = [&](std::string text, const std::string& from, const std::string& to) {
        text.replace(text.find(from), from.size(), to);
        return text;
    };
    const std::string second_record = good.substr(good.find("\n200012345") + 1);
    struct Case {
        std::string name, text;
        VelkStatus status;
        std::string line, says;
    } cases[] = {
        {"THz", with_option("# THz S RI R 50"), Velk_ERR_FILE_READ, "line 1", "THz"},
        {"Y", with_option("# GHz Y RI R 50"), Velk_ERR_FILE_READ, "line 1", "Y"},
        {"Z", with_option("# z"), Velk_ERR_FILE_READ, "line 1", "Z"},
        {"R75", with_option("# GHz S RI R 75"), Velk_ERR_FILE_READ, "line 1", "75"},
        {"R alone", with_option("# GHz S RI R"), Velk_ERR_FILE_READ, "line 1", "R"},
        {"version 2", "[Version] 2.0\n" + good, Velk_ERR_FILE_READ, "line 1", "Version"},
        {"word", replace(good, " 0.", " zero "), Velk_ERR_FILE_READ, "line 3", "zero"},
        {"NaN", replace(good, " 0.", " nan "), Velk_ERR_FILE_READ, "line 3", "nan"},
        {"inf", replace(good, "100012345", "inf"), Velk_ERR_FILE_READ, "line 2", "inf"},
        {"negative", replace(good, "100012345", "-1"), Velk_ERR_FILE_READ, "line 2", "-1"},
        {"above a float", replace(good, "200012345", "1e39"), Velk_ERR_FILE_READ, "line 6",
         "single-precision"},
        {"below a float", replace(good, "100012345", "1e-50"), Velk_ERR_FILE_READ, "line 2",
         "single-precision"},
        {"not above", replace(good, "200012345", "100012345"), Velk_ERR_FILE_READ, "line 6",
         "not above"},
        {"extra number", replace(good, "\n200012345", " 1\n200012345"), Velk_ERR_FILE_READ,
         "line 5", "count"},
        {"joined", replace(good, "\n200012345", " 200012345"), Velk_ERR_FILE_READ, "line 5",
         "count"},
        {"option after data", good + "# GHz S RI R 50\n", Velk_ERR_FILE_READ, "line 10", "option"},
        {"cut", good.substr(0, good.size() - 30), Velk_ERR_FILE_EOF, "line 6", "inside"},
        {"short record", replace(good, second_record, "200012345 1 2\n"), Velk_ERR_FILE_EOF,
         "line 6", "3 of 33"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string p = File("bad.s4p", c.text);
        VelkSparamData* out = nullptr;
        const VelkStatus st = Velk_Read_S4P_File(p.c_str(), &out);
        EXPECT_EQ(st, c.status) << std::hex << st;
        EXPECT_EQ(out, nullptr);
        const std::string message = Velk_Status_Message(st);
        // Messages take the form "\"path\": line N:" followed by the reason.
        EXPECT_NE(message.find("\"" + p + "\": " + c.line + ":"), std::string::npos) << message;
        EXPECT_NE(message.find(c.says), std::string::npos) << message;
        EXPECT_EQ(Snapshot(r), before);
    }

    // A cut at every line end: whole records read, a record cut short is
    // refused with its line.
    for (size_t end = good.find('\n'); end != std::string::npos; end = good.find('\n', end + 1)) {
        const std::string p = File("prefix.s4p", good.substr(0, end + 1));
        VelkSparamData* out = nullptr;
        const VelkStatus st = Velk_Read_S4P_File(p.c_str(), &out);
        // Counts the complete lines in the prefix. Only 5 (one record) and 9 (two records) end on
        // a record boundary; 5/4 = 1 and 9/4 = 2 records.
        const int lines = int(std::count(good.begin(), good.begin() + long(end) + 1, '\n'));
        if (lines == 5 || lines == 9) {
            EXPECT_EQ(st, Velk_SUCCESS);
            EXPECT_EQ(out->ulSArrayLength, uint32_t(lines / 4));
            // A successful read of a prefix replaces the record's contents. Rereading the full
            // file must return the same record address, and the snapshot is retaken because the
            // tables may have moved.
            ASSERT_EQ(Read(good), r);  // the same address, maybe new tables
            before = Snapshot(r);
        } else {
            ExpectFailureNaming(st, Velk_ERR_FILE_EOF, p);
            EXPECT_EQ(Snapshot(r), before) << lines;
        }
    }
    EXPECT_EQ(Snapshot(r), before);

    // Files that cannot be read at all.
    VelkSparamData* out = nullptr;
    // A directory and a missing file are both refused with a read error naming the path. A null or
    // empty path also gives a read error, and a null output pointer gives a parameter error.
    ExpectFailureNaming(Velk_Read_S4P_File(dir_.string().c_str(), &out), Velk_ERR_FILE_READ,
                        dir_.string());
    ExpectFailureNaming(Velk_Read_S4P_File(Path("missing.s4p").c_str(), &out), Velk_ERR_FILE_READ,
                        Path("missing.s4p"));
    EXPECT_EQ(Velk_Read_S4P_File(nullptr, &out), Velk_ERR_FILE_READ);
    EXPECT_EQ(Velk_Read_S4P_File("", &out), Velk_ERR_FILE_READ);
    EXPECT_EQ(Velk_Read_S4P_File(Path("x").c_str(), nullptr), Velk_ERR_PARAM_INVALID);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(Snapshot(r), before);
}

TEST_F(SparamReaderTest, HugeLinesAreRefused) {
    // 100 MB on one line: numbers (records run together) and one long token.
    for (const std::string unit : {"0.5 ", "7777"}) {
        const std::string p = Path("huge.s4p");
        std::string chunk;
        while (chunk.size() < (1u << 20)) chunk += unit;
        std::FILE* f = std::fopen(p.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        for (int i = 0; i < 100; ++i)
            ASSERT_EQ(std::fwrite(chunk.data(), 1, chunk.size(), f), chunk.size());
        ASSERT_EQ(std::fclose(f), 0);
        VelkSparamData* out = nullptr;
        const VelkStatus st = Velk_Read_S4P_File(p.c_str(), &out);
        EXPECT_EQ(st, Velk_ERR_FILE_READ);
        EXPECT_NE(std::string(Velk_Status_Message(st)).find("\"" + p + "\": line 1:"),
                  std::string::npos);
    }
}

}  // namespace
