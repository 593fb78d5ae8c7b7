// The Q-space records and files, and the Q-space display on hand-made
// distributions whose tail lines are those of a Gaussian tail: Q linear in
// x, so Dj and Tj read off the lines have a closed form.
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "app_fixture.hpp"
#include "corvane/ui/graph.hpp"
#include "state.hpp"
#include "support/comma_locale.hpp"
#include "ui/Qspace_display.hpp"
#include "views/QSpace.hpp"

namespace {

using namespace corvane::app;
using namespace corvane::app::ui_qspace;
using namespace corvane_test;
namespace ui = corvane::ui;

// ---- the binary form, read back (not part of the program) ---------------------

struct BinaryQSpace {
    // Raw byte 1, which stores (256 - title length) mod 256. "Jitter" (6 chars) gives 250.
    int lengthByte = -1;
    std::uint32_t points = 0;
    // The title length rounded up to a multiple of 8: 6 gives 8, and 18 gives 24.
    std::size_t titleField = 0;
    std::string title;
    double leftFit[5] = {}, rightFit[5] = {};
    std::vector<double> leftX, leftY, rightX, rightY;
};

std::uint64_t ReadLe(const std::string& b, std::size_t at, int bytes) {
    std::uint64_t v = 0;
    // Starts from the highest byte and shifts left, so b[at] ends least significant
    // (little-endian). Bytes 07 00 read as 7.
    for (int k = bytes - 1; k >= 0; --k) v = (v << 8) | std::uint8_t(b[at + std::size_t(k)]);
    return v;
}
double ReadDouble(const std::string& b, std::size_t at) {
    // bit_cast keeps NaN payloads and the sign of zero, which a numeric conversion would not
    // preserve.
    return std::bit_cast<double>(ReadLe(b, at, 8));
}

// Null when the file does not have the layout's size.
std::optional<BinaryQSpace> ReadBinary(const fs::path& path) {
    const std::string b = ReadFile(path);
    // A file shorter than the header, or with a nonzero first byte, is not taken as this layout.
    if (b.size() < 4 || b[0] != 0) return std::nullopt;
    BinaryQSpace q;
    q.lengthByte = std::uint8_t(b[1]);
    // Reverses the length byte: 250 gives 6. A byte of 0 gives a length of 0.
    const std::size_t len = std::size_t((256 - q.lengthByte) % 256);
    q.titleField = (len + 7) / 8 * 8;
    q.points = std::uint32_t(ReadLe(b, 2, 2));
    // Layout: 4 header bytes, the padded title, 10 fit doubles (80 bytes), then four arrays of
    // points doubles. Seven points with an 8-byte title make 84 + 8 + 224 = 316 bytes. Any other
    // size is rejected.
    if (b.size() != 84 + q.titleField + 32ull * q.points) return std::nullopt;
    q.title = b.substr(4, len);
    std::size_t at = 4 + q.titleField;
    // Five left-fit doubles come first, then five right-fit doubles.
    for (double* fit : {q.leftFit, q.rightFit})
        for (int k = 0; k < 5; ++k, at += 8) fit[k] = ReadDouble(b, at);
    // Each array is stored whole, in the order left X, left Y, right X, right Y, not interleaved
    // by point.
    for (auto* a : {&q.leftX, &q.leftY, &q.rightX, &q.rightY})
        for (std::uint32_t i = 0; i < q.points; ++i, at += 8) a->push_back(ReadDouble(b, at));
    return q;
}

// Compares bit patterns, so a NaN matches itself and -0.0 differs from 0.0, unlike ==.
bool SameBits(double a, double b) {
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// ---- fixtures -------------------------------------------------------------------

// A distribution whose tail lines are a Gaussian's: x = d + Q sigma from
// each side's deterministic edge (dL, dR), so Dj dd = dL + dR and
// Tj = Dj dd + 2 Q sigma. The tails hold Q values of the same lines.
struct Distribution {
    // Tail Q values: right[i] = 0.5i - 2 and left[i] = 0.25i - 1. left has nSecond entries when
    // that is nonzero, otherwise n.
    std::vector<double> right, left;
    VelkJitterDistribution d{};
    Distribution(double start, double step, std::uint32_t n, double ui, double dL, double dR,
                 double sigma, std::uint32_t nSecond = 0)
        : right(n), left(nSecond ? nSecond : n) {
        for (std::uint32_t i = 0; i < n; ++i) right[i] = double(i) * 0.5 - 2.0;
        for (std::size_t i = 0; i < left.size(); ++i) left[i] = double(i) * 0.25 - 1.0;
        d.dQStart = start;
        d.dQBinWidth = step;
        d.ulNumQPoints = n;
        d.ulNumQPointsSecond = nSecond;
        // A second tail starts one step after the first.
        d.dQStartSecond = nSecond ? start + step : 0.0;
        d.dUnitInterval = ui;
        d.dRjUsed = sigma;
        // Each line gets two points, at Q = 0 and Q = 4. With dL = 0.125 and sigma = 0.0625, the
        // left line's x values are 0.125 and 0.375.
        const double q[2] = {0.0, 4.0};
        for (int k = 0; k < 2; ++k) {
            d.adLeftLineQ[k] = d.adRightLineQ[k] = q[k];
            d.adLeftLineX[k] = dL + q[k] * sigma;
            d.adRightLineX[k] = dR + q[k] * sigma;
        }
        // The pointers aim into this object's vectors, so the Distribution must outlive every call
        // that reads d.
        d.pdQRight = right.data();
        d.pdQLeft = left.data();
    }
};

// Owns a record and frees it at scope end.
struct RecordPtr {
    QSpaceRecord* r = nullptr;
    ~RecordPtr() { QSpaceFree(r); }
};

// ---- records --------------------------------------------------------------------

TEST(QSpaceRecordTest, BuiltExactlyFromBinaryFractions) {
    Distribution f(1.0, 0.25, 6, 0.5, 0.125, 0.25, 0.0625);
    RecordPtr rec;
    ASSERT_EQ(QSpaceFromDistribution(f.d, "Jitter", &rec.r), 0);
    const QSpaceRecord& r = *rec.r;
    EXPECT_STREQ(r.acTitle, "Jitter");
    ASSERT_EQ(r.ulBinCount, 6u);
    // Fit layout follows the text header: slope, X1, Y1, X2, Y2. Left X values are mirrored about
    // the unit interval: 0.5 - 0.125 = 0.375 at Q = 0, and 0.5 - 0.375 = 0.125 at Q = 4. The first
    // entry equals sigma on both sides.
    const double left[5] = {0.0625, 0.5 - 0.125, 0.0, 0.5 - 0.375, 4.0};
    const double right[5] = {0.0625, 0.25, 0.0, 0.5, 4.0};
    for (int k = 0; k < 5; ++k) {
        EXPECT_EQ(r.adLeftFit[k], left[k]) << k;
        EXPECT_EQ(r.adRightFit[k], right[k]) << k;
    }
    for (std::uint32_t i = 0; i < 6; ++i) {
        // Left X runs down from start + UI + n × step, here 1 + 0.5 + 1.5 = 3.0, to 1.75. Right X
        // runs up from 1.0. The tails are swapped: left Y comes from pdQRight and right Y from
        // pdQLeft.
        EXPECT_EQ(r.pdLeftX[i], 1.0 + 0.5 + 6 * 0.25 - i * 0.25) << i;
        EXPECT_EQ(r.pdRightX[i], 1.0 + i * 0.25) << i;
        EXPECT_EQ(r.pdLeftY[i], f.right[i]) << i;
        EXPECT_EQ(r.pdRightY[i], f.left[i]) << i;
    }
}

TEST(QSpaceRecordTest, MergedRecordWithAShorterSecondTail) {
    // pdQLeft holds 3 values (exactly sized, so ASan sees any read past it).
    Distribution f(0.0, 0.5, 5, 0.0, 0.0, 0.0, 1.0, 3);
    f.left.shrink_to_fit();
    // shrink_to_fit may reallocate, so the pointer is taken again from the shrunk vector.
    f.d.pdQLeft = f.left.data();
    RecordPtr rec;
    ASSERT_EQ(QSpaceFromDistribution(f.d, "Eye Height", &rec.r), 0);
    ASSERT_EQ(rec.r->ulBinCount, 5u);
    for (std::uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(rec.r->pdLeftY[i], f.right[i]) << i;
        // The second tail covers only the first three bins. The record keeps the first tail's
        // count of 5 and fills the missing right Y values with NaN.
        if (i < 3)
            EXPECT_EQ(rec.r->pdRightY[i], f.left[i]) << i;
        else
            EXPECT_TRUE(std::isnan(rec.r->pdRightY[i])) << i;
    }
}

TEST(QSpaceRecordTest, AllocTitleLimitAndTooManyPoints) {
    const std::string long_title(300, 'x');
    RecordPtr rec;
    ASSERT_EQ(QSpaceAlloc(&rec.r, 2, long_title.c_str()), 0);
    // A 300-character title is cut to 255 characters.
    EXPECT_EQ(std::strlen(rec.r->acTitle), 255u);
    // A count whose block cannot be had is short memory.
    QSpaceRecord* huge = rec.r;
    // huge starts as a copy of rec.r, so the failing call setting it to null leaves rec still
    // owning its record.
    EXPECT_EQ(QSpaceAlloc(&huge, 0xFFFFFFFFu, "t"), -3);
    EXPECT_EQ(huge, nullptr);
}

// ---- files ------------------------------------------------------------------------

class QSpaceFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The directory is named by process id so parallel test processes do not share files, and
        // TearDown removes it.
        dir_ = fs::temp_directory_path() / ("corvane_qspace_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(QSpaceFileTest, BinaryLayoutPerTitleAndBitExactRoundTrip) {
    struct Case {
        const char* title;
        int lengthByte;
        std::size_t field;
    };
    // Title length n gives length byte 256 - n and a field of n rounded up to 8. "Pulse Width
    // Jitter" is 18 chars, giving 238 and 24. "Eye Height" is 10 chars, giving 246 and 16.
    const Case cases[] = {{"Jitter", 250, 8},
                          {"Pulse Width Jitter", 238, 24},
                          {"Eye Height", 246, 16},
                          {"12345678", 248, 8}};
    Distribution f(-3.3e-11, 1.7e-13, 7, 1e-10, 1.1e-11, 1.3e-11, 9e-13);
    f.right[2] = std::nan("");  // a NaN payload survives as bits
    // -0.0 differs from +0.0 only in its sign bit, which SameBits checks.
    f.left[4] = -0.0;
    for (const Case& c : cases) {
        RecordPtr rec;
        ASSERT_EQ(QSpaceFromDistribution(f.d, c.title, &rec.r), 0);
        // Every case writes the same path, so after the loop a.qsp holds the last case,
        // "12345678".
        const fs::path p = dir_ / "a.qsp";
        ASSERT_EQ(QSpaceWrite(rec.r, p.c_str()), 0);
        EXPECT_EQ(fs::file_size(p), 84 + c.field + 32 * 7) << c.title;
        const auto got = ReadBinary(p);
        ASSERT_TRUE(got) << c.title;
        EXPECT_EQ(got->lengthByte, c.lengthByte) << c.title;
        EXPECT_EQ(got->titleField, c.field) << c.title;
        EXPECT_EQ(got->title, c.title);
        EXPECT_EQ(got->points, 7u);
        for (int k = 0; k < 5; ++k) {
            EXPECT_TRUE(SameBits(got->leftFit[k], rec.r->adLeftFit[k])) << k;
            EXPECT_TRUE(SameBits(got->rightFit[k], rec.r->adRightFit[k])) << k;
        }
        for (std::uint32_t i = 0; i < 7; ++i) {
            EXPECT_TRUE(SameBits(got->leftX[i], rec.r->pdLeftX[i])) << i;
            EXPECT_TRUE(SameBits(got->leftY[i], rec.r->pdLeftY[i])) << i;
            EXPECT_TRUE(SameBits(got->rightX[i], rec.r->pdRightX[i])) << i;
            EXPECT_TRUE(SameBits(got->rightY[i], rec.r->pdRightY[i])) << i;
        }
    }
    // The padding after a title is zeros.
    const std::string b = ReadFile(dir_ / "a.qsp");
    // An 8-character title fills its field exactly, with no zero byte after it.
    EXPECT_EQ(std::string(b.data() + 4, 8), "12345678");
    RecordPtr rec;
    ASSERT_EQ(QSpaceFromDistribution(f.d, "Jitter", &rec.r), 0);
    ASSERT_EQ(QSpaceWrite(rec.r, (dir_ / "b.qsp").c_str()), 0);
    EXPECT_EQ(ReadFile(dir_ / "b.qsp").substr(4, 8), std::string("Jitter\0\0", 8));
    // A null record returns -5 and creates no file.
    EXPECT_EQ(QSpaceWrite(nullptr, (dir_ / "c.qsp").c_str()), -5);
    EXPECT_FALSE(fs::exists(dir_ / "c.qsp"));
}

TEST_F(QSpaceFileTest, MoreThan65535PointsKeepTheFirst) {
    RecordPtr rec;
    ASSERT_EQ(QSpaceAlloc(&rec.r, 70000, "Jitter"), 0);
    for (std::uint32_t i = 0; i < 70000; ++i)
        rec.r->pdLeftX[i] = rec.r->pdLeftY[i] = rec.r->pdRightX[i] = rec.r->pdRightY[i] = i;
    const fs::path p = dir_ / "big.qsp";
    testing::internal::CaptureStderr();
    ASSERT_EQ(QSpaceWrite(rec.r, p.c_str()), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "Q-space record \"Jitter\" has 70000 points; the binary file keeps the first "
              "65535.\n");
    const auto got = ReadBinary(p);
    ASSERT_TRUE(got);
    // 65535 is the largest count that fits the 16-bit field at bytes 2–3.
    EXPECT_EQ(got->points, 65535u);
    EXPECT_EQ(got->leftX.back(), 65534.0);
    // rightY starting at 0, together with the size check in ReadBinary, shows that each array is
    // cut, not only the last one.
    EXPECT_EQ(got->rightY.front(), 0.0);
}

TEST_F(QSpaceFileTest, TextBlockLinesAppendedInTheCLocale) {
    // The comma locale stays active for the whole test, yet the expected block uses '.' as the
    // decimal point.
    CommaLocale comma;
    Distribution f(1.0, 0.25, 2, 0.5, 0.125, 0.25, 0.0625);
    f.right = {1.0 / 3.0, -2.5e-20};
    f.left = {12345.678901234, 0.1};
    RecordPtr rec;
    ASSERT_EQ(QSpaceFromDistribution(f.d, "Jitter", &rec.r), 0);
    const fs::path p = dir_ / "q.txt";
    ASSERT_EQ(QSpacePrint(rec.r, p.c_str()), 0);
    // Numbers print with up to twelve significant digits: 1/3 becomes 0.333333333333 and
    // 12345.678901234 becomes 12345.6789012. Left X is 1 + 0.5 + 2 × 0.25 = 2, then 1.75. The Y
    // columns again come from the opposite tail. A blank line ends the block.
    const std::string block =
        "Jitter\n"
        "Left Slope\tX1\tY1\tX2\tY2\tRight Slope\tX1\tY1\tX2\tY2\tBin Count\n"
        "0.0625\t0.375\t0\t0.125\t4\t0.0625\t0.25\t0\t0.5\t4\t2\n"
        "Left X\tY\tRight X\tY\n"
        "2\t0.333333333333\t1\t12345.6789012\n"
        "1.75\t-2.5e-20\t1.25\t0.1\n"
        "\n";
    EXPECT_EQ(ReadFile(p), block);
    ASSERT_EQ(QSpacePrint(rec.r, p.c_str()), 0);
    // A second print appends the block rather than replacing the file.
    EXPECT_EQ(ReadFile(p), block + block);
    // Unlike QSpaceWrite, which returns -5, the text form returns -1 for a null record.
    EXPECT_EQ(QSpacePrint(nullptr, p.c_str()), -1);
}

TEST_F(QSpaceFileTest, UnwritablePathGivesMinusOneAndOneLine) {
    RecordPtr rec;
    ASSERT_EQ(QSpaceAlloc(&rec.r, 1, "Jitter"), 0);
    const fs::path p = dir_ / "missing" / "q.qsp";
    for (auto* write : {&QSpaceWrite, &QSpacePrint}) {
        testing::internal::CaptureStderr();
        // Both writers fail the same way on a missing directory: -1 and one stderr line holding
        // the system error text.
        EXPECT_EQ(write(rec.r, p.c_str()), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Could not write \"" + p.string() + "\": No such file or directory.\n");
    }
    // A full device: the write or the close fails, not the open.
    if (fs::exists("/dev/full")) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(QSpacePrint(rec.r, "/dev/full"), -1);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "Could not write \"/dev/full\": No space left on device.\n");
    }
}

// ---- the display --------------------------------------------------------------------

class QSpaceDisplayTest : public HeadlessAppTest {
  protected:
    // The handle is read on each use, so helpers follow any panel a later display call creates.
    int P() const { return QSpaceDisplayHandle(); }
    std::string Label(int ctrl) const {
        std::string s;
        ui::GetCtrlAttribute(P(), ctrl, ui::Attr::LabelText, s);
        return s;
    }
    std::string Text(int ctrl) const {
        std::string s;
        ui::GetCtrlVal(P(), ctrl, s);
        return s;
    }
    int Attr(int ctrl, ui::Attr a) const {
        // Starts at -1 so an attribute that was never written stands out.
        int v = -1;
        ui::GetCtrlAttribute(P(), ctrl, a, v);
        return v;
    }
    double Val(int ctrl) const {
        double v = 0;
        ui::GetCtrlVal(P(), ctrl, v);
        return v;
    }
    std::vector<int> RingValues() const {
        int n = 0;
        ui::GetNumListItems(P(), QSPAC_DISP_SELECT, n);
        std::vector<int> out;
        for (int i = 0; i < n; ++i) {
            ui::Value v;
            ui::GetValueFromIndex(P(), QSPAC_DISP_SELECT, i, v);
            out.push_back(int(v.number()));
        }
        return out;
    }
    void Toggle() const { ui::SimulateCommit(P(), QSPAC_DISP_TOGGLEBUTTON); }
    // Sets the ring value and then commits it, the two steps a user's choice performs.
    void Select(int value) const {
        ui::SetCtrlVal(P(), QSPAC_DISP_SELECT, value);
        ui::SimulateCommit(P(), QSPAC_DISP_SELECT);
    }
};

// kValues and kUnits are parallel: index k pairs a value control with its unit text.
constexpr int kValues[6] = {QSPAC_DISP_DJ_LEFT, QSPAC_DISP_DJ_RIGHT, QSPAC_DISP_TOTAL_DJ,
                            QSPAC_DISP_TJ_LEFT, QSPAC_DISP_TJ_RIGHT, QSPAC_DISP_TOTAL_TJ};
constexpr int kUnits[6] = {QSPAC_DISP_DJ_LEFT_UNIT,  QSPAC_DISP_DJ_RIGHT_UNIT,
                           QSPAC_DISP_DJ_TOTAL_UNIT, QSPAC_DISP_TJ_LEFT_UNIT,
                           QSPAC_DISP_TJ_RIGHT_UNIT, QSPAC_DISP_TJ_TOTAL_UNIT};

TEST_F(QSpaceDisplayTest, EyeHeightAloneShowsNoiseLabelsInMillivolts) {
    Distribution eye(-0.1, 0.001, 20, 0.0, 0.01, 0.02, 0.002);
    qspace_display(nullptr, nullptr, 7.0, &eye.d, 6.0);
    ASSERT_GT(P(), 0);
    // A single set hides the selector.
    EXPECT_EQ(Attr(QSPAC_DISP_SELECT, ui::Attr::Visible), 0);
    const char* labels[6] = {"Dn Left", "Dn Right", "Total Dn (dd)",
                             "Tn Left", "Tn Right", "Total Tn"};
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Label(kValues[k]), labels[k]);
        EXPECT_EQ(Text(kUnits[k]), "mV");
    }
    std::string x;
    ui::GetCtrlAttribute(P(), QSPAC_DISP_QSP_GRAPH, ui::Attr::XName, x);
    EXPECT_EQ(x, "Eye Height (mV)");
    int plots = 0;
    ui::GetNumPlots(P(), QSPAC_DISP_QSP_GRAPH, plots);
    EXPECT_EQ(plots, 5);  // two tails, the target line and two fitted lines
    // The values view: without U, the difference of the lines at Q = 0 and Q = 6.
    Toggle();
    // Eye numbers in mV: dL = 10 and dR = 20, so with UI 0 the left edge is -10 and the total Dn
    // is 30. sigma = 2 and Q = 6 move each Tn edge by 12, giving -22 on the left and a total of 30
    // + 24 = 54.
    EXPECT_NEAR(Val(QSPAC_DISP_DJ_LEFT), -10.0, 1e-9);
    EXPECT_NEAR(Val(QSPAC_DISP_DJ_RIGHT), 20.0, 1e-9);
    EXPECT_NEAR(Val(QSPAC_DISP_TOTAL_DJ), 30.0, 1e-9);
    EXPECT_NEAR(Val(QSPAC_DISP_TJ_LEFT), -10.0 - 12.0, 1e-9);
    EXPECT_NEAR(Val(QSPAC_DISP_TOTAL_TJ), 30.0 + 24.0, 1e-9);
}

// A run with no distribution (an SSC test) leaves no figure of the run before.
TEST_F(QSpaceDisplayTest, RunWithoutDistributionsClearsTheValues) {
    Distribution jit(-20e-12, 0.25e-12, 40, 200e-12, 6e-12, 10e-12, 1.5e-12);
    qspace_display(&jit.d, nullptr, 7.0, nullptr, 6.0);
    ASSERT_GT(P(), 0);
    Toggle();
    ASSERT_NE(Val(QSPAC_DISP_TOTAL_TJ), 0.0);
    // A call with all sets null zeroes and dims every value, even with the values view toggled on.
    qspace_display(nullptr, nullptr, 7.0, nullptr, 6.0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Val(kValues[k]), 0.0) << k;
        EXPECT_EQ(Attr(kValues[k], ui::Attr::Dimmed), 1) << k;
    }
}

TEST_F(QSpaceDisplayTest, SelectorToggleTotalsAndUnscaledResults) {
    const double ui_s = 200e-12, dL = 6e-12, dR = 10e-12, sigma = 1.5e-12, targetQ = 7.0345;
    Distribution jit(-20e-12, 0.25e-12, 40, ui_s, dL, dR, sigma);
    Distribution eye(-0.1, 0.001, 20, 0.0, 0.01, 0.02, 0.002);
    const VelkJitterDistribution before = jit.d;
    qspace_display(&jit.d, nullptr, targetQ, &eye.d, 6.0);
    ASSERT_GT(P(), 0);
    // Only jitter (0) and eye (2) are passed; pulse width (1) is absent.
    EXPECT_EQ(RingValues(), (std::vector<int>{0, 2}));
    EXPECT_EQ(Attr(QSPAC_DISP_SELECT, ui::Attr::Visible), 1);
    EXPECT_EQ(Label(QSPAC_DISP_TOTAL_TJ), "Total Tj");
    EXPECT_EQ(Text(QSPAC_DISP_TJ_TOTAL_UNIT), "ps");
    // Values view off at the start: zeros, dimmed.
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Val(kValues[k]), 0.0);
        EXPECT_EQ(Attr(kValues[k], ui::Attr::Dimmed), 1);
        EXPECT_EQ(Attr(kUnits[k], ui::Attr::Dimmed), 1);
    }
    Toggle();
    // Totals: the results' Dj dd = dL + dR and Tj = Dj dd + 2 Q sigma, in ps.
    const double tol = 1e-9;
    EXPECT_NEAR(Val(QSPAC_DISP_TOTAL_DJ), (dL + dR) * 1e12, tol);
    // Worked: Dj dd = 6 + 10 = 16 ps. Q sigma = 7.0345 × 1.5 = 10.55175 ps, so Tj = 16 + 21.1035 =
    // 37.1035 ps.
    EXPECT_NEAR(Val(QSPAC_DISP_TOTAL_TJ), (dL + dR + 2 * targetQ * sigma) * 1e12, tol);
    // The line positions: the left line mirrored about the unit interval.
    EXPECT_NEAR(Val(QSPAC_DISP_DJ_LEFT), (ui_s - dL) * 1e12, tol);
    EXPECT_NEAR(Val(QSPAC_DISP_DJ_RIGHT), dR * 1e12, tol);
    // Left Tj = 200 - 6 - 10.55175 = 183.44825 ps, and right Tj = 10 + 10.55175 = 20.55175 ps.
    EXPECT_NEAR(Val(QSPAC_DISP_TJ_LEFT), (ui_s - dL - targetQ * sigma) * 1e12, tol);
    EXPECT_NEAR(Val(QSPAC_DISP_TJ_RIGHT), (dR + targetQ * sigma) * 1e12, tol);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(Attr(kValues[k], ui::Attr::Dimmed), 0);
    ui::Value vis, ax;
    ui::GetAnnotationAttribute(P(), QSPAC_DISP_QSP_GRAPH, 4, ui::AnnotationAttr::Visible, vis);
    ui::GetAnnotationAttribute(P(), QSPAC_DISP_QSP_GRAPH, 4, ui::AnnotationAttr::X, ax);
    EXPECT_EQ(vis.number(), 1);
    // Annotation 4 is shown and sits at the right Tj position.
    EXPECT_NEAR(ax.number(), (dR + targetQ * sigma) * 1e12, tol);
    // Eye Height redraws in mV with its own target Q.
    Select(2);
    EXPECT_EQ(Text(QSPAC_DISP_DJ_LEFT_UNIT), "mV");
    // Selecting eye height switches to the eye set's Q of 6, giving 30 + 2 × 6 × 2 = 54 mV.
    EXPECT_NEAR(Val(QSPAC_DISP_TOTAL_TJ), 30.0 + 24.0, tol);
    Select(0);
    EXPECT_EQ(Text(QSPAC_DISP_DJ_LEFT_UNIT), "ps");
    // Toggling twice returns to the view without values.
    Toggle();
    for (int k = 0; k < 6; ++k) {
        EXPECT_EQ(Val(kValues[k]), 0.0);
        EXPECT_EQ(Attr(kValues[k], ui::Attr::Dimmed), 1);
    }
    ui::GetAnnotationAttribute(P(), QSPAC_DISP_QSP_GRAPH, 1, ui::AnnotationAttr::Visible, vis);
    // With the values view off, annotation 1 is hidden again.
    EXPECT_EQ(vis.number(), 0);
    // The results keep seconds.
    EXPECT_EQ(std::memcmp(&before, &jit.d, sizeof before), 0);
    // Close hides; a record without both arrays is absent.
    ui::DisplayPanel(P());
    ui::SimulateCommit(P(), QSPAC_DISP_CMD_CLOSE);
    ui::GetPanelAttribute(P(), ui::PanelAttr::Visible, vis);
    EXPECT_EQ(vis.number(), 0);
    // With pdQLeft null, the jitter set gets no ring item and only eye height remains.
    jit.d.pdQLeft = nullptr;
    qspace_display(&jit.d, nullptr, targetQ, &eye.d, 6.0);
    EXPECT_EQ(RingValues(), (std::vector<int>{2}));
}

TEST_F(QSpaceDisplayTest, SavedFilesTextAppendsBinaryKeepsTheLast) {
    Distribution jit(-20e-12, 0.25e-12, 4, 200e-12, 6e-12, 10e-12, 1.5e-12);
    Distribution pwj(-10e-12, 0.5e-12, 3, 200e-12, 2e-12, 3e-12, 1e-12);
    Distribution eye(-0.1, 0.001, 5, 0.0, 0.01, 0.02, 0.002, 4);
    auto& settings = corvane::app::Settings();
    // Arguments follow the other display calls: jitter, pulse width, the jitter target Q, eye, and
    // the eye target Q.
    auto run = [&] { qspace_display(&jit.d, &pwj.d, 7.0, &eye.d, 6.0); };
    // Saving off: no file.
    run();
    EXPECT_FALSE(fs::exists(program_ / "QSpaceDataCorvane.txt"));
    settings.gsApplicationSettings.SaveFlags = kSaveQSpace;
    run();
    std::string expected;
    const char* titles[3] = {"Jitter", "Pulse Width Jitter", "Eye Height"};
    const VelkJitterDistribution* ds[3] = {&jit.d, &pwj.d, &eye.d};
    const fs::path scratch = root_ / "one.txt";
    // Builds the expected text record by record, in the order Jitter, Pulse Width Jitter, Eye
    // Height. The scratch file is removed each time because printing appends.
    for (int k = 0; k < 3; ++k) {
        RecordPtr rec;
        ASSERT_EQ(QSpaceFromDistribution(*ds[k], titles[k], &rec.r), 0);
        fs::remove(scratch);
        ASSERT_EQ(QSpacePrint(rec.r, scratch.c_str()), 0);
        expected += ReadFile(scratch);
    }
    EXPECT_EQ(ReadFile(program_ / "QSpaceDataCorvane.txt"), expected);
    run();
    EXPECT_EQ(ReadFile(program_ / "QSpaceDataCorvane.txt"), expected + expected);
    // ".QSP" in any case: binary, holding the last record saved.
    for (const char* name : {"q.QSP", "sub.qsp/Q.QsP"}) {
        // The subfolder must exist before the nested path can be written.
        fs::create_directories(program_ / "sub.qsp");
        settings.gsacQSpaceFileName = name;
        run();
        const auto got = ReadBinary(program_ / name);
        ASSERT_TRUE(got) << name;
        EXPECT_EQ(got->title, "Eye Height");
        EXPECT_EQ(got->points, 5u);
        // The eye set's second tail has 4 values against 5 bins, so the last right Y is NaN.
        EXPECT_TRUE(std::isnan(got->rightY[4]));
    }
    // A folder named like the binary form does not select it.
    settings.gsacQSpaceFileName = "sub.qsp/plain";
    run();
    EXPECT_EQ(ReadFile(program_ / "sub.qsp/plain"), expected);
}

TEST_F(QSpaceDisplayTest, PanelThatWillNotLoadIsReportedAndSavesNothing) {
    DropPanelDefinitionForTest("Qspace_display", QSPAC_DISP);
    RegisterProgramPanels();
    corvane::app::Settings().gsApplicationSettings.SaveFlags = kSaveQSpace;
    Distribution jit(-20e-12, 0.25e-12, 4, 200e-12, 6e-12, 10e-12, 1.5e-12);
    qspace_display(&jit.d, nullptr, 7.0, nullptr, 0.0);
    EXPECT_EQ(QSpaceDisplayHandle(), -1);
    int popups = 0;
    for (const auto& r : ui::PopupLog())
        popups +=
            r.title == "QSpace Display Error" && r.text == "Error creating Qspace display panel.";
    // Exactly one popup reports the failure, and no Q-space text file is written even with saving
    // on.
    EXPECT_EQ(popups, 1);
    EXPECT_FALSE(fs::exists(program_ / "QSpaceDataCorvane.txt"));
    DropPanelDefinitionForTest("", 0);
    RegisterProgramPanels();
    // Once the panel loads, the same call saves the text file.
    qspace_display(&jit.d, nullptr, 7.0, nullptr, 0.0);
    EXPECT_GT(QSpaceDisplayHandle(), 0);
    EXPECT_TRUE(fs::exists(program_ / "QSpaceDataCorvane.txt"));
}

}  // namespace
