// A refusal's message names what its own call found, never the file, stage
// or cause an earlier call left behind: every pair of unrelated refusals,
// run back to back.
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "drivers_fixture.hpp"
#include "velk/jitter.h"
#include "velk/readers.h"

namespace {

// Fixture holding one generated 4000-bit NRZ differential capture, a DFE record and two 4096-entry
// sequences, so that each refusal in the table below can be run again and again, in any order,
// from the same starting inputs.
class StatusContext : public DriverTest {
  protected:
    DriverWave wave;
    VelkDFEFilterParams dfe{};
    // Filled in SetUp with a 1 ps sinusoid advancing 0.01 rad per entry; its size also sets the
    // length passed to the separation call.
    std::vector<double> jitter = std::vector<double>(4096);
    // Every entry is the same 1 ps, so the values have no spread; the dual-Dirac fit of this
    // sequence is expected to refuse with a message naming a histogram bin.
    std::vector<double> flat = std::vector<double>(4096, 1e-12);
    void SetUp() override {
        DriverTest::SetUp();
        wave.Set(siggen::generate_nrz(Nrz(4000)).diff, kDt);
        for (size_t i = 0; i < jitter.size(); ++i) jitter[i] = 1e-12 * std::sin(0.01 * double(i));
    }

    // Runs the clock-recovery separation on `seq` with length jitter.size(), so a non-null `seq`
    // must hold at least 4096 values. Both output handles are released before the status is
    // returned, whatever the status is.
    VelkStatus Separation(const VelkGenCompParams& p, const double* seq) {
        double *f = nullptr, *r = nullptr;
        uint32_t fc = 0, rc = 0;
        double fdt = 0.0, rdt = 0.0;
        VelkHandle fh = 0, rh = 0;
        const VelkStatus st =
            VelkAPPLY_CDR_FIND_SEPARATION(seq, uint32_t(jitter.size()), kUi, 0, FIRST_ORDER,
                                          VELK_BRICK_FLOOR, VELK_SRIS_FILTER_OF(&p), nullptr, &f,
                                          &fc, &fdt, &fh, nullptr, &r, &rc, &rdt, &rh, nullptr, &p);
        Velk_HANDLE_FREE(fh);
        Velk_HANDLE_FREE(rh);
        return st;
    }
    // Fits the flat sequence with the base parameters. Only the status is kept; the outputs are
    // locals that are thrown away.
    VelkStatus DualDirac() {
        const VelkGenCompParams p = BaseParams();
        double rj = 0.0, quality = 0.0, dj = 0.0, tj = 0.0;
        VelkCompData r{};
        return VelkFIT_DUAL_DIRAC(flat.data(), uint32_t(flat.size()), 0, p, &rj, &quality, &r, &dj,
                                  &tj);
    }
    // Restores `params` and `dfe` to their base values on every call, so a setting one case makes
    // never carries into the next. `set` runs after the base values are in place, which lets it
    // override any of them. The comp data is reset after the run.
    VelkStatus TdCdrWith(const std::function<void(VelkGenCompParams&)>& set) {
        params = BaseParams();
        dfe = DfeRecord();
        AdaptingOrder(&dfe, 2, 100);
        set(params);
        const VelkStatus st = TdCdr(&wave.record);
        ResetCompData(nullptr);
        return st;
    }
};

// Each refusal is first run alone and checked. Then every ordered pair is run back to back, and
// the second call's message must not hold the first call's own text.
TEST_F(StatusContext, NoRefusalNamesAnEarlierCallsCause) {
    struct Refusal {
        const char* what;
        std::function<VelkStatus()> run;
        VelkStatus status;
        // With a null `own`, the only check is that the message is not the bare table text
        // followed by a colon, that is, nothing has been appended to it.
        const char* own;  // what its message names; null: the table text alone
    };
    // Returns an empty string for codes other than the two range and validity codes; those codes
    // then get no text check.
    const auto table_text = [](VelkStatus st) {
        // The message of a code with nothing set: an empty status context.
        switch (st) {
            case Velk_ERR_PARAM_RANGE:
                return std::string("One or more input parameters out of range");
            case Velk_ERR_PARAM_INVALID:
                return std::string("One or more input parameters not valid");
            default: return std::string();
        }
    };
    const Refusal refusals[] = {
        {"separation with a zero corner",
         [&] {
             // A zero corner frequency makes the clock-recovery response non-finite, and that is
             // the text the message must name.
             VelkGenCompParams p = BaseParams();
             p.sFilterParams.dFc = 0.0;
             return Separation(p, jitter.data());
         },
         Velk_ERR_PARAM_RANGE, "the clock-recovery response is not finite"},
        {"separation without a sequence", [&] { return Separation(BaseParams(), nullptr); },
         Velk_ERR_PARAM_INVALID, "separation: no sequence"},
        {"dual-Dirac fit of a flat sequence", [&] { return DualDirac(); }, Velk_ERR_PARAM_RANGE,
         "histogram bin"},
        {"clock recovery with 128 DFE bits",
         [&] { return TdCdrWith([](auto& p) { p.iDFEPrecisionBits = 128; }); },
         Velk_ERR_PARAM_RANGE, "iDFEPrecisionBits 128"},
        {"clock recovery with -5 iterations",
         [&] { return TdCdrWith([](auto& p) { p.iCDRIterations = -5; }); }, Velk_ERR_PARAM_RANGE,
         "iCDRIterations -5"},
        {"DFE record with a unit interval that does not fit",
         [&] {
             // Ideal-UI clock recovery with a 1e-300 s target unit interval. The refusal's message
             // is only checked for having no appended context.
             return TdCdrWith([&](auto& p) {
                 p.iUseIdealUnitIntervalInCDR = 1;
                 p.dTargetUI = 1e-300;
             });
         },
         Velk_ERR_PARAM_RANGE, nullptr},
        {"mean of no array",
         [] {
             float mean = 0.0f;
             return VelkFIND_MEAN_FLOAT(nullptr, 0, 1, &mean);
         },
         Velk_ERR_PARAM_RANGE, nullptr},
        {"release of a handle past the table", [] { return Velk_HANDLE_FREE(5000); },
         Velk_ERR_PARAM_RANGE, "handle 5000"},
        {"text file that does not exist",
         [] {
             uint32_t max_points = 1000;
             VelkWaveform* w = nullptr;
             VelkHandle h = 0;
             return Velk_Read_Text_File("/nonexistent/first.txt", 0, 1e-12, &max_points, &w, &h);
         },
         Velk_ERR_FILE_READ, "/nonexistent/first.txt"},
    };
    // What each refusal leaves in its own message.
    std::vector<std::string> left;
    // Pass 1: each refusal alone gives its own status. When `own` is set, the message must name
    // it.
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.what);
        const VelkStatus st = r.run();
        ASSERT_EQ(st, r.status) << Velk_Status_Message(st);
        const std::string message = Velk_Status_Message(st);
        if (r.own != nullptr) {
            EXPECT_NE(message.find(r.own), std::string::npos) << message;
        } else if (!table_text(st).empty()) {
            EXPECT_EQ(message.find(table_text(st) + ":"), std::string::npos) << message;
        }
        // Refusals whose `own` is null leave an empty string here, and the pair loop skips them as
        // the first call.
        left.push_back(r.own != nullptr ? r.own : "");
    }
    // There are 9 refusals and 7 have their own text, so this runs 7 × 8 = 56 ordered pairs.
    for (size_t a = 0; a < std::size(refusals); ++a) {
        for (size_t b = 0; b < std::size(refusals); ++b) {
            if (a == b || left[a].empty()) continue;
            SCOPED_TRACE(testing::Message() << refusals[a].what << ", then " << refusals[b].what);
            // The first call's status is ignored. Only the context it leaves behind matters for
            // the check on the second call.
            refusals[a].run();
            const VelkStatus st = refusals[b].run();
            const std::string message = Velk_Status_Message(st);
            EXPECT_EQ(message.find(left[a]), std::string::npos) << message;
            // The second call must still name what it found itself, even after another call's
            // context was set.
            if (refusals[b].own != nullptr) {
                EXPECT_NE(message.find(refusals[b].own), std::string::npos) << message;
            }
        }
    }
}

}  // namespace
