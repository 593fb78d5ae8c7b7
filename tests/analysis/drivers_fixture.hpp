// Generator captures, a complete parameter block and the driver calls with
// all their arguments, for the compliance-driver tests.
#pragma once

#include <cstdint>
#include <vector>

#include "analysis_fixture.hpp"
#include "dfe_record.hpp"
#include "drivers_params.hpp"
#include "frame/results.h"
#include "siggen/siggen.hpp"
#include "velk/velk.h"

// A record over a vector the test keeps.
struct DriverWave {
    // The record's data pointer aims into this vector, so the record is usable only while this
    // object keeps the vector unchanged; Set re-points it after each replacement.
    std::vector<float> samples;
    VelkWaveform record{};
    DriverWave() = default;
    DriverWave(std::vector<float> v, double dt) { Set(std::move(v), dt); }
    void Set(std::vector<float> v, double dt) {
        samples = std::move(v);
        // Zeroing the whole record first leaves every field other than count, interval and data at
        // its default on each Set.
        record = VelkWaveform{};
        record.ulNumSamples = static_cast<uint32_t>(samples.size());
        record.dSampleInterval = dt;
        record.pfData = samples.data();
    }
};

class DriverTest : public AnalysisTest {
  protected:
    static constexpr double kUi = 100e-12;
    static constexpr double kDt = 12.5e-12;  // 8 samples per UI

    // The mask's arrays back the templates copied into params, so the mask must live as long as
    // any parameter block built from it.
    DriverMask mask;
    VelkGenCompParams params{};
    VelkCompData results{};
    // Five trace slots each for the non-transition and the transition eye, handed to both driver
    // calls.
    EyeTraceSlot non_trans[5]{}, trans[5]{};
    // Nonzero while a driver's eye handle is held; each driver call and TearDown free it first, so
    // no handle outlives a run.
    VelkHandle eye_handle = 0;

    void SetUp() override {
        AnalysisTest::SetUp();
        ResetCompData(nullptr);
        params = BaseParams();
    }
    void TearDown() override {
        if (eye_handle != 0) Velk_HANDLE_FREE(eye_handle);
        eye_handle = 0;
        ResetCompData(nullptr);
        AnalysisTest::TearDown();
    }

    // Tests call this again to drop every change an earlier case made to params.
    VelkGenCompParams BaseParams() const { return DriverParams(mask, kUi); }

    // PRBS15 at the fixture's UI and sample interval, with a 0.8 V swing and 30 ps linear 20-80
    // edges; the seed picks the generator's stream.
    static siggen::NrzConfig Nrz(std::size_t bits, uint64_t seed = 1) {
        siggen::NrzConfig c;
        c.ui_s = kUi;
        c.sample_interval_s = kDt;
        c.bits = bits;
        c.pattern.kind = siggen::PatternKind::prbs15;
        c.swing_v = 0.8;
        c.edge.shape = siggen::EdgeShape::linear;
        c.edge.rise_2080_s = 30e-12;
        c.jitter.rj_rms_s = 0.3e-12;  // a distribution needs some spread
        c.seed = seed;
        return c;
    }

    static VelkDFEFilterParams DfeRecord() { return OneTapDfeRecord(kUi); }

    // The clock and tap adaptation of orders 2 and 3 with the default loop
    // settings, on the ideal UI.
    void AdaptingOrder(VelkDFEFilterParams* dfe, int order, int32_t iterations) {
        // Only the pointer is stored, so the DFE record must outlive every driver call made with
        // these params.
        params.psDFEFilterParams = dfe;
        params.iDFEOrderOfOperation = order;
        params.iCDRIterations = iterations;
        SetDefaultLoop(params);
    }

    // Results and eye traces land in the fixture's members; clock statistics go to a local that is
    // dropped, and the dual-port block is all zero. The three jitter pointers pass straight
    // through to the caller.
    VelkStatus General(VelkWaveform* data, VelkWaveform* clock = nullptr,
                       VelkWaveform* negative = nullptr, uint32_t* jitter_count = nullptr,
                       double** jitter_block = nullptr, VelkHandle* jitter_handle = nullptr) {
        if (eye_handle != 0) Velk_HANDLE_FREE(eye_handle);
        eye_handle = 0;
        VelkClockStats stats{};
        return Velk_GENERAL_COMPLIANCE(data, clock, negative, params, VelkDualPortParams{},
                                       &results, &stats, 0, nullptr, non_trans, trans, nullptr,
                                       &eye_handle, jitter_count, jitter_block, jitter_handle);
    }

    VelkStatus TdCdr(VelkWaveform* data, VelkWaveform* ignored = nullptr,
                     VelkWaveform* negative = nullptr) {
        if (eye_handle != 0) Velk_HANDLE_FREE(eye_handle);
        eye_handle = 0;
        return Velk_GENERAL_COMPLIANCE_CEM_TD_CDR_MODE(data, ignored, negative, params, &results,
                                                       non_trans, trans, nullptr, &eye_handle,
                                                       nullptr, nullptr, nullptr);
    }
};
