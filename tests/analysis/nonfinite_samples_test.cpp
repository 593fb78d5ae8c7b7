// Every export that transforms or summarises samples refuses a record with a
// non-finite sample, naming the first one's index, and leaves no block behind.
#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "analysis_fixture.hpp"
#include "velk/velk.h"

namespace {

// The record is 4096 samples, which is exactly the 4096 boundary that the scan test below also
// probes.
constexpr uint32_t kCount = 4096;
// The sample interval is 12.5 ps and the UI is 100 ps, so one UI spans 100 / 12.5 = 8 samples; the
// crossover times and the 8-sample runs in Square depend on this ratio.
constexpr double kDt = 12.5e-12;
constexpr double kUI = 100e-12;

// A clean record: +-0.4 V, a transition every UI (8 samples), edges linear.
std::vector<float> Square() {
    std::vector<float> v(kCount);
    // Integer division groups the samples in eights: samples 0–7 are +0.4, samples 8–15 are −0.4,
    // and so on, so the level flips between every sample 7+8k and 8+8k.
    for (uint32_t i = 0; i < kCount; ++i) v[i] = (i / 8) % 2 == 0 ? 0.4f : -0.4f;
    return v;
}

// The waveform points into v's storage rather than owning it, so v must outlive every use of the
// returned record.
VelkWaveform Record(std::vector<float>& v) {
    return VelkWaveform{uint32_t(v.size()), kDt, v.data(), 0, 0};
}

// Arguments past the samples, valid enough to reach the sample check.
struct Others {
    // Members are initialised in declaration order, so clean is filled before negative takes its
    // data pointer; negative is the clean companion leg for exports that take two records.
    std::vector<float> clean = Square();
    VelkWaveform negative = Record(clean);
    std::vector<double> times;
    std::vector<uint8_t> flags;
    VelkCrossovers clock{};
    VelkGenCompParams params{};
    VelkCompData results{};
    VelkDFEFilterParams dfe{};
    VelkEHExParams ehex{};
    VelkDualPortParams dual{};
    VelkClockFilter clock_filter{};
    VelkClockStats clock_stats{};
    VelkSparamData sparam{};
    VelkVoltageLevels levels{0.4f, -0.4f, 0.4f, -0.4f};
    LfData lf{};
    LfResults lf_results{};
    // These bounds cover the whole record, indices 0 through 4095.
    int32_t bounds[2] = {0, int32_t(kCount) - 1};
    double stall[3] = {0.0, 1e-9, 2e-9};
    int16_t runs[64] = {};
    EyeTraceSlot slot{};
    // The outputs start at zero or null; the main test relies on the handle count, not these
    // slots, to show nothing was left behind.
    VelkHandle handle = 0, handle2 = 0;
    VelkWaveform* out = nullptr;
    VelkWaveform* out2 = nullptr;
    VelkCrossovers* record = nullptr;
    VelkCrossovers* record2 = nullptr;
    double d[4] = {};
    float f[8] = {};
    int32_t i[4] = {};
    uint32_t u = 0;
    double* block = nullptr;
    float* fblock = nullptr;
    int32_t* iblock = nullptr;
    // Four zero-valued taps are passed as the tap array to Compute_Recovered_Clock_Apply_DFE.
    std::vector<float> taps = std::vector<float>(4, 0.0f);

    Others() {
        // Each crossover falls halfway between the last sample of one run and the first of the
        // next. For k=0 that is 7.5 samples × 12.5 ps = 93.75 ps, between sample 7 (+0.4) and
        // sample 8 (−0.4). Even k are therefore falling edges and odd k rising; the last, k=499,
        // lands at sample 3999.5, inside the record.
        for (uint32_t k = 0; k < 500; ++k) {
            times.push_back((8.0 * k + 7.5) * kDt);
            flags.push_back(k % 2 == 0 ? VELK_EDGE_FALLING : VELK_EDGE_RISING);
        }
        // The clock record borrows the times and flags vectors, so those vectors must not be
        // resized after this point.
        clock.ulNumCrossovers = uint32_t(times.size());
        clock.pdCrossoverTimes = times.data();
        clock.pucEdgeFlags = flags.data();
        params.dTargetUI = kUI;
        // The settling time is four samples: 4 × 12.5 ps = 50 ps.
        params.dSettlingTime = 4 * kDt;
        // params holds pointers to the dfe and ehex members of this same object, so an Others must
        // be used in place and not copied or moved.
        params.psDFEFilterParams = &dfe;
        params.psEHExParams = &ehex;
        results.dMeanUI = kUI;
        // One clock filter is requested, and it points at the zero-initialised clock_filter
        // member.
        dual.ulNumClockFiltersToApply = 1;
        dual.psClockFilters = &clock_filter;
        lf.iMode = 1;
        lf.iBurstsRequested = 1;
        lf.iBoundsType = 0;
        lf.fThreshold = 0.1f;
        // Every entry of runs is set to 1, overwriting the zeros it was declared with.
        for (int16_t& r : runs) r = 1;
    }
};

using Call = std::function<VelkStatus(VelkWaveform*, Others&)>;
// The name is used only in SCOPED_TRACE, so a failure reports which export and which poison case
// broke.
struct Row {
    const char* name;
    Call call;
};

// Some exports return a 64-bit status; this keeps the low 32 bits so the result can be compared
// with Velk_ERR_PARAM_RANGE like the others.
VelkStatus Low(VelkStatus64 s) { return VelkStatus(s & 0xffffffffu); }

// The table is built once, on the first call, and shared by every test case afterwards.
const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"FIND_CROSSOVERS",
         [](VelkWaveform* w, Others& o) {
             // The whole record is scanned and every crossover is requested; on refusal the handle
             // must stay unallocated, which HandlesInUse checks afterwards.
             return Velk_FIND_CROSSOVERS(w, 0, kCount - 1, kUI, Velk_CROSSOVERS_ALL, &o.record,
                                         &o.handle, nullptr, nullptr, o.d);
         }},
        {"FIND_CROSSOVERS_EX",
         [](VelkWaveform* w, Others& o) {
             return Velk_FIND_CROSSOVERS_EX(w, 0.0f, 1, 0, kCount - 1, kUI, Velk_CROSSOVERS_ALL,
                                            &o.record, &o.handle, nullptr, nullptr, o.d);
         }},
        {"FIND_CROSSOVERS_FILT",
         [](VelkWaveform* w, Others& o) {
             return Velk_FIND_CROSSOVERS_FILT(w, 0.0f, 1, nullptr, 0, kCount - 1, kUI,
                                              Velk_CROSSOVERS_ALL, &o.record, &o.handle, nullptr,
                                              nullptr, o.d);
         }},
        {"APPLY_CTLE_FILTER",
         [](VelkWaveform* w, Others& o) {
             // The CTLE parameters are all zero; the test expects the sample check to refuse the
             // record whatever these values are.
             VelkCTLEFilterParams p{};
             return VelkAPPLY_CTLE_FILTER_TO_WAVEFORM(w, p, o.i, &o.out, &o.handle);
         }},
        {"APPLY_MULTIPLE_CTLE_FILTERS",
         [](VelkWaveform* w, Others& o) {
             return VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(w, &o.params, &o.dfe, kUI, 1, o.i,
                                                                &o.out, &o.handle, nullptr);
         }},
        {"FIND_DFE_TAP",
         [](VelkWaveform* w, Others& o) {
             return VelkFIND_DFE_TAP(w, &o.params, &o.dfe, nullptr, &o.d[0], &o.d[1], &o.f[0],
                                     &o.f[1], nullptr, nullptr, nullptr, nullptr, nullptr);
         }},
        {"APPLY_DFE_FILTER",
         [](VelkWaveform* w, Others& o) {
             return VelkAPPLY_DFE_FILTER_TO_WAVEFORM(w, &o.clock, &o.params, &o.dfe, nullptr,
                                                     nullptr, nullptr, 0, nullptr, nullptr, nullptr,
                                                     nullptr, nullptr, nullptr);
         }},
        {"Compute_Recovered_Clock_Apply_DFE",
         [](VelkWaveform* w, Others& o) {
             // The count is reset to 512 before each call because the export receives it by
             // pointer.
             o.u = 512;
             return Compute_Recovered_Clock_Apply_DFE(w, &o.params, kUI, 1, o.taps.data(), nullptr,
                                                      nullptr, &o.u, nullptr, &o.record, &o.handle,
                                                      &o.out, &o.handle2);
         }},
        {"SINGLE_DIAGRAM",
         [](VelkWaveform* w, Others& o) {
             return Velk_SINGLE_DIAGRAM(Velk_EYE_ALL_BITS, 0, &o.params, w, 1, 400, &o.clock, 0,
                                        nullptr, 0.0, 0.0, &o.slot, &o.handle);
         }},
        {"SINGLE_DIAGRAM_TD_CDR_SSC",
         [](VelkWaveform* w, Others& o) {
             return Velk_SINGLE_DIAGRAM_TD_CDR_SSC(Velk_EYE_ALL_BITS, 0, &o.params, w, 1, 400,
                                                   &o.clock, 0.0, 0.0, &o.slot, &o.handle);
         }},
        {"FIND_VOLTAGES",
         [](VelkWaveform* w, Others& o) {
             // This export's status is 64-bit, so it is narrowed through Low before the
             // comparison.
             return Low(VelkFIND_VOLTAGES(w, &o.clock, 1, 400, &o.params, &o.results));
         }},
        {"FIND_MARGINS",
         [](VelkWaveform* w, Others& o) {
             return VelkFIND_MARGINS(&o.params, w, 1, 400, &o.clock, 0, nullptr, &o.results);
         }},
        {"FIND_MARGINS_TD_CDR_SSC",
         [](VelkWaveform* w, Others& o) {
             return VelkFIND_MARGINS_TD_CDR_SSC(&o.params, w, 1, 400, &o.clock, nullptr, nullptr,
                                                &o.results);
         }},
        {"FIND_EYE_HEIGHT_EXTRAPOLATED",
         [](VelkWaveform* w, Others& o) {
             VelkEHExResults r{};
             return Low(VelkFIND_EYE_HEIGHT_EXTRAPOLATED(&o.params, w, &o.clock, 1, 400, kUI, 0,
                                                         nullptr, &r));
         }},
        {"APPLY_DATA_NOISE_FILTER",
         [](VelkWaveform* w, Others&) {
             return Low(VelkAPPLY_DATA_NOISE_FILTER_TO_WAVEFORM(w, 1e9));
         }},
        {"APPLY_CLOCK_FILTER",
         [](VelkWaveform* w, Others&) { return Low(VelkAPPLY_CLOCK_FILTER_TO_WAVEFORM(w, 1e9)); }},
        {"APPLY_SIMPLE_FILTER",
         [](VelkWaveform* w, Others& o) {
             return VelkAPPLY_SIMPLE_FILTER_TO_WAVEFORM(w, 2, 1e9, 0.7, 0, &o.out, &o.handle);
         }},
        {"APPLY_FIRST_ORDER_FILTER",
         [](VelkWaveform* w, Others& o) {
             return VelkAPPLY_FIRST_ORDER_FILTER_TO_WAVEFORM(w, 1e9, 0, &o.out, &o.handle);
         }},
        {"DFT_OF_WAVEFORM_IN_DB",
         [](VelkWaveform* w, Others& o) {
             return Velk_DFT_OF_WAVEFORM_IN_DB(w, 0, kCount - 1, &o.u, &o.fblock, &o.handle);
         }},
        {"DC_COMMON_MODE",
         [](VelkWaveform* w, Others& o) {
             // This export takes a raw count and pointer instead of a waveform, so the row unpacks
             // w; the last index is 4096 − 1 = 4095.
             return Velk_DC_COMMON_MODE(w->ulNumSamples, w->pfData, 0, w->ulNumSamples - 1, &o.d[0],
                                        &o.d[1], &o.d[2]);
         }},
        {"AC_COMMON_MODE_VOLTAGE",
         [](VelkWaveform* w, Others& o) {
             return Velk_AC_COMMON_MODE_VOLTAGE(w->pfData, w->ulNumSamples, 0.0f, 30e3, 500e6, 30e3,
                                                kDt, &o.d[0], &o.d[1]);
         }},
        {"FIND_AVE_VOLTAGE_LEVELS",
         [](VelkWaveform* w, Others&) {
             VelkVoltageLevels l{};
             return Velk_FIND_AVE_VOLTAGE_LEVELS(w, 0, kCount - 1, 4 * kDt, &l);
         }},
        {"FIND_RISE_FALL_TIMES_WAVEFORM",
         [](VelkWaveform* w, Others& o) {
             return Velk_FIND_RISE_FALL_TIMES_WAVEFORM(&o.clock, w, 0, 400, &o.levels, 0.2f, 0.8f,
                                                       &o.u, &o.block, &o.handle);
         }},
        {"APPLY_SPARAM",
         [](VelkWaveform* w, Others& o) {
             // APPLY_SPARAM is checked once with the poison in the first record and once, in the
             // next row, in the second, so both inputs must be scanned.
             return VelkAPPLY_SPARAM_TO_WAVEFORM(w, &o.negative, &o.sparam, &o.out, &o.handle);
         }},
        {"APPLY_SPARAM negative leg",
         [](VelkWaveform* w, Others& o) {
             // The copy of the clean record goes in the first slot here, so only the second
             // argument carries the poison.
             VelkWaveform positive = o.negative;
             return VelkAPPLY_SPARAM_TO_WAVEFORM(&positive, w, &o.sparam, &o.out, &o.handle);
         }},
        {"CONVERT_SINGLE_TO_DIFF",
         [](VelkWaveform* w, Others& o) {
             return Velk_CONVERT_SINGLE_TO_DIFF(w, &o.negative, &o.out, &o.handle);
         }},
        {"CONVERT_WFM_TO_SINGLE_ENDED",
         [](VelkWaveform* w, Others& o) {
             return VelkCONVERT_WFM_TO_SINGLE_ENDED(w, &o.out, &o.handle, &o.out2, &o.handle2);
         }},
        {"CONVERT_WFM_TO_SINGLE_ENDED_I",
         [](VelkWaveform* w, Others& o) {
             return VelkCONVERT_WFM_TO_SINGLE_ENDED_I(w, &o.out, &o.handle);
         }},
        {"LF_TEST",
         [](VelkWaveform* w, Others& o) { return Velk_LF_TEST(w, nullptr, &o.lf, &o.lf_results); }},
        {"LF_BURST_BOUNDS",
         [](VelkWaveform* w, Others& o) {
             return Velk_LF_BURST_BOUNDS(w, 1, 0, 0.1f, 1e-9, o.i, &o.iblock, &o.handle);
         }},
        {"LF_BURST_BOUNDS_PWM",
         [](VelkWaveform* w, Others& o) {
             return Velk_LF_BURST_BOUNDS_PWM(w, 1, 0, 0.1f, 1e-9, o.i, &o.iblock, &o.handle);
         }},
        {"STALL_PREPARE_BOUNDS",
         [](VelkWaveform* w, Others& o) {
             return Velk_STALL_PREPARE_BOUNDS(w, 1, 0, o.bounds, &o.block, &o.handle);
         }},
        {"LF_INITIAL_RISE_FALL",
         [](VelkWaveform* w, Others& o) { return Velk_LF_INITIAL_RISE_FALL(w, &o.clock, 1, o.i); }},
        {"LF_VOLTAGE_PP",
         [](VelkWaveform* w, Others& o) {
             return Velk_LF_VOLTAGE_PP(0, w, o.bounds, &o.clock, &o.d[0], &o.d[1]);
         }},
        {"LF_AMPLITUDE",
         [](VelkWaveform* w, Others& o) {
             return Velk_LF_AMPLITUDE(0, w, o.bounds, &o.clock, &o.d[0], &o.d[1]);
         }},
        {"LF_RISE_FALL_TIME",
         [](VelkWaveform* w, Others& o) {
             return Velk_LF_RISE_FALL_TIME(w, 0, &o.clock, 0, 8, 0.2f, 0.8f, 0.0f, 1.0f, o.f,
                                           &o.d[0], &o.d[1]);
         }},
        {"LF_COMMON_MODE",
         [](VelkWaveform* w, Others& o) {
             // This export takes an array of waveform pointers, so a one-element array holding w
             // is passed.
             const VelkWaveform* cm = w;
             return Velk_LF_COMMON_MODE(0, &cm, 0, kCount - 1, &o.d[0]);
         }},
        {"LF_DIFF_DC",
         [](VelkWaveform* w, Others& o) {
             return Velk_LF_DIFF_DC(0, w, o.stall, 0.0, 0.0, &o.f[0], &o.f[1], &o.d[0], &o.d[1]);
         }},
        {"COMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE",
         [](VelkWaveform* w, Others& o) {
             return VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(
                 w, &o.clock, 0, 400, kUI, 0, 0, 0, 0, 0.0, nullptr, nullptr, nullptr, nullptr);
         }},
        {"COMPUTE_EIEOS_AVERAGE_VOLTAGE",
         [](VelkWaveform* w, Others& o) {
             return VelkCOMPUTE_EIEOS_AVERAGE_VOLTAGE(w, &o.clock, 0, 400, 0, nullptr, kUI, 0, 0,
                                                      nullptr, nullptr, nullptr);
         }},
        {"COMPUTE_PS21_AVERAGE_VOLTAGE",
         [](VelkWaveform* w, Others& o) {
             return VelkCOMPUTE_PS21_AVERAGE_VOLTAGE(w, &o.clock, 0, 400, nullptr, kUI, 0, 0, 0, 0,
                                                     0, 0, 0, nullptr, nullptr);
         }},
        {"COMPUTE_PS21_AVERAGE_VOLTAGE_2Pass",
         [](VelkWaveform* w, Others& o) {
             return VelkCOMPUTE_PS21_AVERAGE_VOLTAGE_2Pass(w, &o.clock, 0, 400, kUI, 0, 0, 0, 0,
                                                           nullptr, nullptr);
         }},
        {"GENERAL_COMPLIANCE",
         [](VelkWaveform* w, Others& o) {
             return Velk_GENERAL_COMPLIANCE(w, nullptr, nullptr, o.params, o.dual, &o.results,
                                            nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
         }},
        {"GENERAL_COMPLIANCE negative leg",
         [](VelkWaveform* w, Others& o) {
             // The poisoned record is passed as the third argument, with the clean record first.
             return Velk_GENERAL_COMPLIANCE(&o.negative, nullptr, w, o.params, o.dual, &o.results,
                                            nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, nullptr, nullptr);
         }},
        {"GENERAL_COMPLIANCE_CEM_TD_CDR_MODE",
         [](VelkWaveform* w, Others& o) {
             return Velk_GENERAL_COMPLIANCE_CEM_TD_CDR_MODE(w, nullptr, nullptr, o.params,
                                                            &o.results, nullptr, nullptr, nullptr,
                                                            nullptr, nullptr, nullptr, nullptr);
         }},
        {"DUAL_PORT_COMPLIANCE",
         [](VelkWaveform* w, Others& o) {
             return Velk_DUAL_PORT_COMPLIANCE(w, &o.negative, nullptr, o.params, o.dual, &o.results,
                                              &o.clock_stats, 0, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
         }},
        {"DUAL_PORT_COMPLIANCE clock",
         [](VelkWaveform* w, Others& o) {
             // Here the poison is in the second argument and the clean record in the first, the
             // reverse of the row before.
             return Velk_DUAL_PORT_COMPLIANCE(&o.negative, w, nullptr, o.params, o.dual, &o.results,
                                              &o.clock_stats, 0, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, nullptr, nullptr, nullptr);
         }},
        {"DUAL_PORT_MULTIPLY_CLOCK",
         [](VelkWaveform* w, Others& o) {
             return Velk_DUAL_PORT_MULTIPLY_CLOCK(w, &o.params, &o.dual, &o.record, &o.handle,
                                                  &o.clock_stats);
         }},
        {"DUAL_PORT_FIND_TJ",
         [](VelkWaveform* w, Others& o) {
             return Velk_DUAL_PORT_FIND_TJ(w, &o.negative, &o.params, &o.dual, 0.0, &o.record,
                                           &o.handle, &o.record2, &o.handle2, nullptr, nullptr,
                                           nullptr, &o.results, &o.clock_stats);
         }},
        {"SSC_COMPLIANCE",
         [](VelkWaveform* w, Others& o) {
             return Velk_SSC_COMPLIANCE(w, nullptr, o.params, &o.results);
         }},
    };
    return rows;
}

// Each case puts value at index at in an otherwise clean record, and name labels the case in the
// trace.
struct Poison {
    const char* name;
    uint32_t at;
    float value;
};

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// There are five cases: NaN at index 0, NaN at 4096/2 + 3 = 2051, NaN at 4095, +infinity at 1234
// and −infinity at 2345.
const Poison kPoisons[] = {
    {"NaN first", 0, kNaN},          {"NaN inside", kCount / 2 + 3, kNaN},
    {"NaN last", kCount - 1, kNaN},  {"plus infinity", 1234, kInf},
    {"minus infinity", 2345, -kInf},
};

class NonFiniteSamples : public AnalysisTest {};

TEST_F(NonFiniteSamples, EveryExportRefusesAndNamesTheFirstIndex) {
    // Every row is tried against every poison, five calls per export.
    for (const Row& row : Rows()) {
        for (const Poison& p : kPoisons) {
            SCOPED_TRACE(std::string(row.name) + ", " + p.name);
            // A fresh square wave is built for each case, so no earlier poison carries over.
            std::vector<float> v = Square();
            v[p.at] = p.value;
            // A later one never hides the first.
            if (p.at + 7 < kCount) v[p.at + 7] = kNaN;
            VelkWaveform w = Record(v);
            // A fresh Others gives each call zeroed outputs and unchanged parameters.
            Others o;
            EXPECT_EQ(row.call(&w, o), Velk_ERR_PARAM_RANGE);
            // The check is a substring match, so the message may carry other words, such as the
            // argument's name, around "sample N is not finite".
            const std::string text = Velk_Status_Message(Velk_ERR_PARAM_RANGE);
            EXPECT_NE(text.find("sample " + std::to_string(p.at) + " is not finite"),
                      std::string::npos)
                << text;
            // Zero handles in use shows the refused call left no block behind. Freeing all handles
            // afterwards keeps one failing case from leaking into the next.
            EXPECT_EQ(velk::HandlesInUse(), 0);
            Velk_Handle_Free_All();
        }
    }
}

// The scan itself at every length about its lane width and a block's end,
// the poison at every place: finite extremes pass, each non-finite kind is
// named at its own index.
TEST(NonFiniteScan, EveryLengthAndPlace) {
    // These are the largest magnitude, the smallest denormal and negative zero; all are finite, so
    // a record made only of them must pass.
    const float finite[] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(),
                            std::numeric_limits<float>::denorm_min(), -0.0f};
    // Negating the quiet NaN sets its sign bit, so NaNs with either sign must be caught, as well
    // as both infinities.
    const float poisons[] = {kNaN, -kNaN, kInf, -kInf};
    std::vector<uint64_t> lengths;
    // Every length from 1 to 20 is tried, then lengths just below, at and above 4096, plus 4096 +
    // 13 = 4109.
    for (uint64_t n = 1; n <= 20; ++n) lengths.push_back(n);
    for (uint64_t n : {4095, 4096, 4097, 4096 + 13}) lengths.push_back(n);
    for (const uint64_t n : lengths) {
        std::vector<float> v(n);
        // The four finite extremes repeat in turn, so every length mixes all of them.
        for (uint64_t i = 0; i < n; ++i) v[i] = finite[i % 4];
        // ASSERT stops this test at the first length where the clean record fails, since every
        // place check at that length would then mean nothing.
        ASSERT_EQ(velk::RefuseNonFiniteSamples(v.data(), n, "data"), Velk_SUCCESS) << n;
        std::vector<uint64_t> places;
        // Up to 20 samples, every index is poisoned. For longer records only indices 0–8, the
        // middle, 4095, 4096 (when it exists) and the last are tried. For n = 4109 that is 0–8,
        // 2054, 4095, 4096 and 4108.
        for (uint64_t at = 0; at < n; ++at)
            if (n <= 20 || at < 9 || at == n / 2 || at == 4095 || at == 4096 || at + 1 == n)
                places.push_back(at);
        for (const uint64_t at : places) {
            for (const float p : poisons) {
                // Each poisoning works on a copy, so v stays clean for the next place.
                std::vector<float> w = v;
                w[at] = p;
                ASSERT_EQ(velk::RefuseNonFiniteSamples(w.data(), n, "data"), Velk_ERR_PARAM_RANGE)
                    << n << " " << at;
                // The message begins with the name passed in, here "data", followed by the
                // poisoned index.
                EXPECT_NE(std::string(Velk_Status_Message(Velk_ERR_PARAM_RANGE))
                              .find("data sample " + std::to_string(at) + " is not finite"),
                          std::string::npos);
            }
        }
    }
}

// The user-facing case: a square wave of plus and minus infinity made
// crossings at NaN times, returned with success.
TEST_F(NonFiniteSamples, InfiniteSquareWaveMakesNoCrossingRecord) {
    std::vector<float> v = Square();
    // Each sample keeps its sign but becomes an infinity, so the square pattern is kept while
    // every level is non-finite.
    for (float& x : v) x = x > 0 ? kInf : -kInf;
    VelkWaveform w = Record(v);
    VelkCrossovers* rec = nullptr;
    VelkHandle h = 0;
    double smallest = 0.0;
    // FIND_CROSSOVERS must refuse this record instead of returning crossings.
    EXPECT_EQ(Velk_FIND_CROSSOVERS(&w, 0, kCount - 1, kUI, Velk_CROSSOVERS_ALL, &rec, &h, nullptr,
                                   nullptr, &smallest),
              Velk_ERR_PARAM_RANGE);
    // Neither a crossover record nor a handle may be produced when the record is refused.
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(h, 0);
}

}  // namespace
