// Settings, positions and records a template or a caller can hold that once
// crashed, hung or corrupted memory: each is refused with the setting it
// names, or handled within the memory the caller passed.
#include <sys/mman.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <tuple>
#include <type_traits>
#include <vector>

#include "drivers_fixture.hpp"
#include "equalisers/dfe.h"
#include "support/watchdog.hpp"
#include "velk/equalisers.h"
#include "velk/jitter.h"

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

class HardInputs : public DriverTest {
  protected:
    DriverWave wave;
    VelkDFEFilterParams dfe{};
    void SetUp() override {
        DriverTest::SetUp();
        wave.Set(siggen::generate_nrz(Nrz(4000)).diff, kDt);
    }
};

// Every bit, count and step setting of the clock recovery outside the range
// its arithmetic holds: refused before anything is written, on both drivers
// and both of the recovery's roads, with a message that names the setting
// and its value. A precision of 124 bits once read far outside the block
// buffer; 128 DFE bits wrote NaN taps into the record.
TEST_F(HardInputs, ClockRecoverySettingsOutsideTheirRangeAreRefusedByName) {
    struct Case {
        const char* field;
        const char* value;
        std::function<void(VelkGenCompParams&)> set;
        bool windowed_only = false;
    };
    const Case cases[] = {
        {"iPhaseDetectorPrecisionBits", "124",
         [](auto& p) { p.iPhaseDetectorPrecisionBits = 124; }},
        {"iPhaseDetectorPrecisionBits", "-1", [](auto& p) { p.iPhaseDetectorPrecisionBits = -1; }},
        {"iPhaseDetectorProportionalBits", "200",
         [](auto& p) { p.iPhaseDetectorProportionalBits = 200; }},
        {"iPhaseDetectorIntegralBits", "124", [](auto& p) { p.iPhaseDetectorIntegralBits = 124; },
         true},
        {"iDFEPrecisionBits", "128", [](auto& p) { p.iDFEPrecisionBits = 128; }},
        {"iDFEProportionalBits", "-3", [](auto& p) { p.iDFEProportionalBits = -3; }},
        {"iVrefPrecisionBits", "1000", [](auto& p) { p.iVrefPrecisionBits = 1000; }},
        {"iVrefProportionalBits", "64", [](auto& p) { p.iVrefProportionalBits = 64; }},
        {"iCDRIterations", "-5", [](auto& p) { p.iCDRIterations = -5; }},
        {"iCDRGainReduction", "-1", [](auto& p) { p.iCDRGainReduction = -1; }},
        {"fCDRFinalPercentNiters", "nan", [](auto& p) { p.fCDRFinalPercentNiters = kNaN; }},
        {"fCDRFinalPercentNiters", "250", [](auto& p) { p.fCDRFinalPercentNiters = 250.0f; }},
    };
    for (const Case& c : cases) {
        for (int ssc : {0, 1}) {
            if (c.windowed_only && ssc == 0) continue;
            for (int driver : {0, 1}) {
                SCOPED_TRACE(testing::Message() << c.field << " " << c.value << " ssc " << ssc
                                                << (driver ? " general" : " td-cdr"));
                params = BaseParams();
                dfe = DfeRecord();
                AdaptingOrder(&dfe, 2, 100);
                params.iSSCMode = ssc;
                c.set(params);
                const VelkDFEFilterParams before = dfe;
                const VelkStatus st = driver ? General(&wave.record) : TdCdr(&wave.record);
                ASSERT_EQ(st, Velk_ERR_PARAM_RANGE);
                const std::string message = Velk_Status_Message(st);
                EXPECT_NE(message.find(std::string(c.field) + " " + c.value), std::string::npos)
                    << message;
                EXPECT_EQ(std::memcmp(before.afDFETapValues, dfe.afDFETapValues,
                                      sizeof dfe.afDFETapValues),
                          0);
                ResetCompData(nullptr);
            }
        }
    }
}

// The DFE record's counts and step settings (the steps only where the taps
// come from step responses) and the CTLE selection's UI count, refused by
// name on every export that reads them. Bad step settings once left the
// taps at 0 and the run went on.
TEST_F(HardInputs, DfeAndCtleSettingsOutsideTheirRangeAreRefusedByName) {
    struct Case {
        const char* named;
        std::function<void(VelkDFEFilterParams&)> set;
    };
    const auto steps = [](VelkDFEFilterParams& d) {
        d.iDFEComputeTaps = 1;
        d.iDFETapSelectionMethod = 1;
        d.iDFENumBitsInStep = 4;
        d.iDFENumStepsUsed = 2;
    };
    const Case cases[] = {
        {"iDFETapCount 0", [](auto& d) { d.iDFETapCount = 0; }},
        {"iDFETapCount 17", [](auto& d) { d.iDFETapCount = 17; }},
        {"iDFENumBitsInStep 0",
         [&](auto& d) {
             steps(d);
             d.iDFENumBitsInStep = 0;
         }},
        {"iDFENumStepsUsed -1",
         [&](auto& d) {
             steps(d);
             d.iDFENumStepsUsed = -1;
         }},
        {"fDFECursorOffsetUIFromPeak 2",
         [&](auto& d) {
             steps(d);
             d.fDFECursorOffsetUIFromPeak = 2;
         }},
        {"fDFECursorOffsetUIFromPeak nan",
         [&](auto& d) {
             steps(d);
             d.fDFECursorOffsetUIFromPeak = kNaN;
         }},
    };
    params.iDFEOrderOfOperation = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.named);
        dfe = DfeRecord();
        c.set(dfe);
        VelkWaveform* eq = nullptr;
        VelkHandle eh = 0;
        VelkStatus st = VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&wave.record, nullptr, &params, &dfe,
                                                         nullptr, nullptr, nullptr, 0, nullptr,
                                                         nullptr, nullptr, nullptr, &eq, &eh);
        EXPECT_EQ(st, Velk_ERR_PARAM_RANGE);
        EXPECT_NE(std::string(Velk_Status_Message(st)).find(c.named), std::string::npos)
            << Velk_Status_Message(st);
        double lo = 0.0, hi = 0.0;
        float top = 0.0f, bottom = 0.0f;
        st = VelkFIND_DFE_TAP(&wave.record, &params, &dfe, nullptr, &lo, &hi, &top, &bottom,
                              nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(st, Velk_ERR_PARAM_RANGE);
        EXPECT_NE(std::string(Velk_Status_Message(st)).find(c.named), std::string::npos)
            << Velk_Status_Message(st);
    }
    params.iCTLEUICount = 0;
    VelkWaveform* out = nullptr;
    VelkHandle oh = 0;
    const VelkStatus st = VelkAPPLY_MULTIPLE_CTLE_FILTERS_TO_WAVEFORM(
        &wave.record, &params, nullptr, kUi, 1, nullptr, &out, &oh, nullptr);
    EXPECT_EQ(st, Velk_ERR_PARAM_RANGE);
    EXPECT_NE(std::string(Velk_Status_Message(st)).find("iCTLEUICount 0"), std::string::npos)
        << Velk_Status_Message(st);
}

// A DFE unit interval or a sample interval whose UI count no 32-bit count
// holds is refused before a UI count is formed from it.
TEST_F(HardInputs, DfeIntervalsThatNoUiCountHolds) {
    const struct {
        double ui;
        double dt;
    } cases[] = {{1e-300, kDt}, {kUi, std::numeric_limits<double>::infinity()}};
    for (const auto& c : cases) {
        for (int order : {0, 2}) {
            SCOPED_TRACE(testing::Message() << c.ui << " " << c.dt << " order " << order);
            params.iDFEOrderOfOperation = order;
            dfe = DfeRecord();
            dfe.dUnitInterval = c.ui;
            VelkWaveform w = wave.record;
            w.dSampleInterval = c.dt;
            VelkWaveform* eq = nullptr;
            VelkHandle eh = 0;
            EXPECT_EQ(VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&w, nullptr, &params, &dfe, nullptr, nullptr,
                                                       nullptr, 0, nullptr, nullptr, nullptr,
                                                       nullptr, &eq, &eh),
                      Velk_ERR_PARAM_RANGE);
            EXPECT_EQ(eh, 0);
        }
    }
}

// The SSC clock's first edge is raised by whole UIs above 0. A position that
// is not a number (or infinite) is refused; a finite one however far below 0
// is raised in one step, where adding UIs one by one never ended.
TEST_F(HardInputs, SscClockPositionsNeverHang) {
    const Watchdog watchdog("SSC clock positions", std::chrono::seconds(120));
    params.iSSCMode = 1;
    const float taps[1] = {0.1f};
    struct Case {
        float first;
        VelkStatus status;
    };
    const Case cases[] = {{kNaN, Velk_ERR_PARAM_RANGE}, {-kInf, Velk_ERR_PARAM_RANGE},
                          {kInf, Velk_ERR_PARAM_RANGE}, {-1e38f, Velk_SUCCESS},
                          {-3e9f, Velk_SUCCESS},        {-150.0f, Velk_SUCCESS}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.first);
        std::vector<float> positions(200, 20.0f);
        positions[0] = c.first;
        uint32_t n = 1000;
        VelkCrossovers* clock = nullptr;
        VelkWaveform* out = nullptr;
        VelkHandle ch = 0, oh = 0;
        const VelkStatus st =
            Compute_Recovered_Clock_Apply_DFE(&wave.record, &params, kUi, 1, taps, nullptr, nullptr,
                                              &n, positions.data(), &clock, &ch, &out, &oh);
        ASSERT_EQ(st, c.status) << Velk_Status_Message(st);
        if (st == Velk_SUCCESS) {
            EXPECT_GT(clock->pdCrossoverTimes[0], 0.0);
            EXPECT_LE(clock->pdCrossoverTimes[0], kUi);
            Free(ch);
            Free(oh);
        } else {
            EXPECT_NE(std::string(Velk_Status_Message(st)).find("sampling position 0"),
                      std::string::npos);
        }
        // The same positions through the DFE export's SSC road.
        for (int order : {2, 3}) {
            params.iDFEOrderOfOperation = order;
            dfe = DfeRecord();
            VelkWaveform* eq = nullptr;
            VelkHandle eh = 0;
            const VelkStatus applied = VelkAPPLY_DFE_FILTER_TO_WAVEFORM(
                &wave.record, nullptr, &params, &dfe, nullptr, nullptr, nullptr,
                uint32_t(positions.size()), positions.data(), nullptr, nullptr, nullptr, &eq, &eh);
            EXPECT_EQ(applied == Velk_ERR_PARAM_RANGE, c.status == Velk_ERR_PARAM_RANGE)
                << Velk_Status_Message(applied);
            if (eh != 0) Free(eh);
            velk::ReleaseDfeBlocks(&dfe);
        }
    }
}

// The order-0 clock handed out with two DFE records used in turn: each
// handed-out block stays the caller's, however the records are used after
// it, and is released exactly once, by the caller.
TEST_F(HardInputs, HandedOutDfeClocksStayTheCallers) {
    VelkDFEFilterParams records[2] = {DfeRecord(), DfeRecord()};
    params.iDFEOrderOfOperation = 0;
    const int double_releases = velk::EmptySlotReleases();
    std::vector<VelkHandle> handed;
    std::vector<const VelkCrossovers*> clocks;
    for (int record : {0, 1, 0}) {
        VelkCrossovers* clock = nullptr;
        VelkHandle ch = 0;
        VelkWaveform* out = nullptr;
        VelkHandle oh = 0;
        ASSERT_EQ(VelkAPPLY_DFE_FILTER_TO_WAVEFORM(&wave.record, nullptr, &params, &records[record],
                                                   nullptr, nullptr, nullptr, 0, nullptr, nullptr,
                                                   &clock, &ch, &out, &oh),
                  Velk_SUCCESS);
        EXPECT_EQ(records[record].psDFEClock, clock);
        handed.push_back(ch);
        clocks.push_back(clock);
        Free(oh);
    }
    for (VelkDFEFilterParams& r : records) velk::ReleaseDfeBlocks(&r);
    // Every handed-out clock is still whole (the sanitised build reads freed
    // blocks as a fault).
    for (const VelkCrossovers* c : clocks) {
        ASSERT_GT(c->ulNumCrossovers, 1000u);
        for (uint32_t i = 1; i < c->ulNumCrossovers; ++i)
            ASSERT_GT(c->pdCrossoverTimes[i], c->pdCrossoverTimes[i - 1]) << i;
    }
    for (VelkHandle h : handed) Free(h);
    EXPECT_EQ(velk::EmptySlotReleases(), double_releases);
}

// The argument an export declares for its filter settings.
template <class F>
struct FilterArgument;
template <class R, class... A>
struct FilterArgument<R (*)(A...)> {
    using type = std::remove_cv_t<std::remove_pointer_t<std::tuple_element_t<6, std::tuple<A...>>>>;
};

// A record of type T whose last byte is the last byte before a page that
// cannot be read.
template <class T>
class AtGuardedPage {
  public:
    AtGuardedPage() {
        const long page = sysconf(_SC_PAGESIZE);
        page_ = static_cast<size_t>(page);
        void* m =
            mmap(nullptr, 2 * page_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED) return;
        base_ = static_cast<unsigned char*>(m);
        mprotect(base_ + page_, page_, PROT_NONE);
        record_ = new (base_ + page_ - sizeof(T)) T{};
    }
    ~AtGuardedPage() {
        if (base_ != nullptr) munmap(base_, 2 * page_);
    }
    T* get() { return record_; }

  private:
    size_t page_ = 0;
    unsigned char* base_ = nullptr;
    T* record_ = nullptr;
};

// The corner, damping and (when the record holds them) SRIS pole pair.
template <class T>
void FillFilter(T* r) {
    if constexpr (requires { r->sFilterParams; }) {
        r->sFilterParams.dFc = 10e6;
        r->sFilterParams.dZ = 0.707;
    } else {
        r->dFc = 10e6;
        r->dZ = 0.707;
    }
    if constexpr (requires { r->dJitterFilterA; }) {
        r->dJitterFilterA = 2e6;
        r->dJitterFilterB = 5e6;
    }
}

// The filter settings the clean-up filter and the separation's SRIS roads
// read, as the record their prototype declares, at the end of a readable
// page: the library reads nothing past it.
TEST_F(HardInputs, SrisRoadsReadOnlyTheDeclaredFilterRecord) {
    std::vector<double> seq(4096);
    for (size_t i = 0; i < seq.size(); ++i) seq[i] = 1e-12 * std::sin(0.01 * double(i));
    using Cleanup = FilterArgument<decltype(&VelkAPPLY_CLEANUP_FILTER)>::type;
    using Separation = FilterArgument<decltype(&VelkAPPLY_CDR_FIND_SEPARATION)>::type;
    AtGuardedPage<Cleanup> cleanup;
    AtGuardedPage<Separation> separation;
    ASSERT_NE(cleanup.get(), nullptr);
    ASSERT_NE(separation.get(), nullptr);
    FillFilter(cleanup.get());
    FillFilter(separation.get());
    double* out = nullptr;
    uint32_t count = 0;
    double dt = 0.0;
    VelkHandle h = 0;
    ASSERT_EQ(
        VelkAPPLY_CLEANUP_FILTER(seq.data(), uint32_t(seq.size()), kUi, 0, 0, 0.001, cleanup.get(),
                                 nullptr, &out, &count, &dt, &h, 0, 0, 0, 0, 0, nullptr),
        Velk_SUCCESS);
    Free(h);
    VelkGenCompParams ssc{};
    ssc.iSSCSignalPresent = 2;
    const struct {
        int order;
        const VelkGenCompParams* block;
    } roads[] = {{VELK_SRIS_FILTER_ORDER, nullptr}, {FIRST_ORDER, &ssc}};
    for (const auto& [order, block] : roads) {
        SCOPED_TRACE(order);
        double* random = nullptr;
        uint32_t rc = 0;
        double rdt = 0.0;
        VelkHandle rh = 0;
        ASSERT_EQ(VelkAPPLY_CDR_FIND_SEPARATION(seq.data(), uint32_t(seq.size()), kUi, 0,
                                                VelkFilterOrder(order), 0.001, separation.get(),
                                                nullptr, &out, &count, &dt, &h, nullptr, &random,
                                                &rc, &rdt, &rh, nullptr, block),
                  Velk_SUCCESS);
        Free(h);
        EXPECT_EQ(rh, 0);
    }
}

}  // namespace
