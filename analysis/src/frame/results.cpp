// Parameter dump, debug print files and kept result sets.
#include "frame/results.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>

#include "frame/frame.h"

namespace velk {

// A function-local static holds one value-initialized set for the whole process, created on first
// use.
KeptResults& Kept() {
    static KeptResults sets{};
    return sets;
}

namespace {

// Every handle a ResultSets names, in a fixed-size list: the bookkeeping
// below runs inside the drivers' exports and never allocates.
constexpr size_t kSetHandles = 13;

// The order is fixed. A set that holds no block contributes 0 in its place.
std::array<VelkHandle, kSetHandles> HandlesOf(const ResultSets& s) {
    return {s.main.pdf.hPdf,
            s.main.distribution.hQ,
            s.pulse_width.pdf.hPdf,
            s.pulse_width.distribution.hQ,
            s.eye_height_first.pdf.hPdf,
            s.eye_height_first.distribution.hQ,
            s.eye_height_second.pdf.hPdf,
            s.eye_height_second.distribution.hQ,
            s.spectrum.hSpectra12,
            s.spectrum.hSpectrum3,
            s.cdr.hVrefTrace,
            s.cdr.hDFETapTrace,
            s.cdr.hSampleLocationTrace};
}

// This is a linear search over at most 14 handles.
template <size_t N>
bool Contains(const std::array<VelkHandle, N>& handles, VelkHandle h) {
    return std::find(handles.begin(), handles.end(), h) != handles.end();
}

// Releases each handle of the list once, however often it appears, except
// those that `keep` still names.
template <size_t N>
void ReleaseOnce(std::array<VelkHandle, N> handles,
                 const std::array<VelkHandle, kSetHandles>& keep = {}) {
    // The array is a copy, sorted so that duplicates sit side by side. For example, {5, 0, 5, 3}
    // becomes {0, 3, 5, 5}; unique leaves {0, 3, 5}, so 3 and 5 are each freed once and 0 is
    // skipped.
    std::sort(handles.begin(), handles.end());
    const auto end = std::unique(handles.begin(), handles.end());
    for (auto it = handles.begin(); it != end; ++it)
        if (*it != 0 && !Contains(keep, *it)) Velk_HANDLE_FREE(*it);
}

// The delivered copies' handles and the merged eye-height distribution's.
std::array<VelkHandle, kSetHandles + 1> DeliveredHandles() {
    // This lists 14 entries: the 13 handles of the delivered sets plus the merged distribution's
    // hQ.
    const KeptResults& sets = Kept();
    const auto delivered = HandlesOf(sets.delivered);
    std::array<VelkHandle, kSetHandles + 1> all{};
    std::copy(delivered.begin(), delivered.end(), all.begin());
    all.back() = sets.merged_eye_height.hQ;
    return all;
}

// Everything is zeroed, then the three spectrum minimums are set to 1.0 instead of 0.
void ResetSpectrumBlock(VelkJitterSpectrumBlock& block) {
    block = VelkJitterSpectrumBlock{};
    block.dSpectrum1Min = block.dSpectrum2Min = block.dSpectrum3Min = 1.0;
}

}  // namespace

// Handles still named by the delivered copies are skipped, because DeliverResultSets gave those
// same handles to the caller's results.
void ReleaseKeptHandle(VelkHandle handle) noexcept {
    if (handle != 0 && !Contains(DeliveredHandles(), handle)) Velk_HANDLE_FREE(handle);
}

// The target's old blocks are released unless working names the same handle, which would free the
// block being moved in. Working is then cleared so that the target alone names its handles.
void MoveWorkingInto(FitSet& target) noexcept {
    FitSet& working = Kept().working;
    if (target.pdf.hPdf != working.pdf.hPdf) ReleaseKeptHandle(target.pdf.hPdf);
    if (target.distribution.hQ != working.distribution.hQ)
        ReleaseKeptHandle(target.distribution.hQ);
    target = working;
    working = FitSet{};
}

}  // namespace velk

using velk::Kept;

// The caller's results are cleared bytewise from sJitterPdf up to, but not including,
// sEHExResults. The pattern decode and the base pointer are saved and written back, so the clear
// never loses them. A null results still resets the kept sets.
void ResetCompData(VelkCompData* results) noexcept {
    if (results != nullptr) {
        const VelkPatternDecode decode = results->sPatternDecode;
        VelkBaseCompData* const base = results->psBaseCompData;
        auto* first = reinterpret_cast<unsigned char*>(&results->sJitterPdf);
        auto* last = reinterpret_cast<unsigned char*>(&results->sEHExResults);
        std::memset(first, 0, static_cast<size_t>(last - first));
        results->sPatternDecode = decode;
        results->psBaseCompData = base;
    }

    // Every handle once, however many sets still name it.
    velk::KeptResults& sets = Kept();
    const auto kept = velk::HandlesOf(sets.kept);
    const auto delivered = velk::DeliveredHandles();
    // The list holds 29 entries: working's 2 handles, kept's 13 and the 14 delivered handles.
    std::array<VelkHandle, 2 + 2 * velk::kSetHandles + 1> all{};
    all[0] = sets.working.pdf.hPdf;
    all[1] = sets.working.distribution.hQ;
    // The inner copy returns the end of kept's part, so the delivered handles follow it directly.
    std::copy(delivered.begin(), delivered.end(),
              std::copy(kept.begin(), kept.end(), all.begin() + 2));
    // No keep list is given, so every distinct nonzero handle is freed exactly once.
    velk::ReleaseOnce(all);

    // The sets are zeroed, and the kept spectrum gets its minimums of 1.0 again.
    sets = velk::KeptResults{};
    velk::ResetSpectrumBlock(sets.kept.spectrum);
}

void StoreDualDiracFitSet(int32_t flag, double level) noexcept {
    velk::KeptResults& sets = Kept();
    // The level is the origin of the eye-height distribution; the PDF set
    // keeps its bin width, which the probability display steps by.
    sets.working.distribution.dUnitInterval = level;
    // Flag 1 fills the first eye-height set; any other flag fills the second.
    velk::MoveWorkingInto(flag == 1 ? sets.kept.eye_height_first : sets.kept.eye_height_second);
}

namespace velk {

// This returns a new record and frees nothing; its handles, including hQ, are the second fit's,
// except pdQLeft, which is the first fit's. For example, a first-fit adLeftLineX of {-0.2, -0.1}
// becomes adRightLineX {0.2, 0.1}.
VelkJitterDistribution MergeEyeHeightSets(const ResultSets& sets) noexcept {
    // Second fit's right tail on the left, first fit's left tail on the
    // right, mirrored, in one Q-scale record.
    const VelkJitterDistribution& f = sets.eye_height_first.distribution;
    const VelkJitterDistribution& s = sets.eye_height_second.distribution;
    VelkJitterDistribution m = s;
    m.dQStartSecond = f.dQStart;
    m.ulNumQPointsSecond = f.ulNumQPoints;
    m.adRightLineX[0] = -f.adLeftLineX[0];
    m.adRightLineX[1] = -f.adLeftLineX[1];
    m.pdQLeft = f.pdQLeft;
    m.adRightLineQ[0] = f.adLeftLineQ[0];
    m.adRightLineQ[1] = f.adLeftLineQ[1];
    m.adLeftLineX[0] = -s.adRightLineX[0];
    m.adLeftLineX[1] = -s.adRightLineX[1];
    m.adLeftLineQ[0] = s.adRightLineQ[0];
    m.adLeftLineQ[1] = s.adRightLineQ[1];
    return m;
}

}  // namespace velk

// Kept sets become the delivered ones. A block that only the old delivery named is freed, while
// one that kept also names survives. The merged distribution is rebuilt from the new sets.
void KeepResultSets() noexcept {
    velk::KeptResults& sets = Kept();
    // Blocks only the previous delivery still used are free once it is
    // replaced.
    velk::ReleaseOnce(velk::DeliveredHandles(), velk::HandlesOf(sets.kept));
    sets.delivered = sets.kept;

    sets.merged_eye_height = velk::MergeEyeHeightSets(sets.kept);
}

// results must not be null. The handles are copied, not the blocks, so they remain named by
// Kept().delivered and ReleaseKeptHandle will not free them under the caller.
void DeliverResultSets(VelkCompData* results) noexcept {
    const velk::KeptResults& sets = Kept();
    const velk::ResultSets& d = sets.delivered;
    results->sJitterPdf = d.main.pdf;
    results->sJitterDistribution = d.main.distribution;
    results->sFilterBlock = d.spectrum;
    results->sCDRAdaptBlock = d.cdr;
    results->sPwjPdf = d.pulse_width.pdf;
    results->sPwjDistribution = d.pulse_width.distribution;
    results->sEyeHeightPdfFirst = d.eye_height_first.pdf;
    results->sEyeHeightDistribution = sets.merged_eye_height;
    results->sEyeHeightPdfSecond = d.eye_height_second.pdf;
    // Both eye-height distribution fields receive the same merged record.
    results->sEyeHeightDistributionCopy = sets.merged_eye_height;
}

// ------------------------------------------------------------ debug files

namespace {

// unique_ptr calls this only for a non-null FILE, so a failed fopen is never closed.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The file is "<name>.txt" in the current directory, truncated on opening. A null array still
// produces an empty file. The result is 0 on every path, including a path too long for the
// 512-byte buffer.
template <class T, class Print>
int WriteLines(const char* name, const T* values, uint32_t count, Print print) {
    if (values == nullptr) count = 0;
    char path[512];
    const int length = std::snprintf(path, sizeof path, "%s.txt", name);
    if (length < 0 || size_t(length) >= sizeof path) return 0;
    // The locale is switched before any number is printed, so each value uses a '.' decimal point.
    velk::CNumericScope c_numbers;
    File f(std::fopen(path, "w"));
    if (!f) return 0;
    for (uint32_t i = 0; i < count; ++i) print(f.get(), values[i]);
    return 0;
}

}  // namespace

int WriteRunLengthsDebugFile(const int16_t* lengths, uint32_t count) noexcept {
    return WriteLines("Debug_Print_Run_Lengths", lengths, count,
                      [](std::FILE* f, int16_t v) { std::fprintf(f, "%hd\n", v); });
}

// A null name writes no file.
int WriteDoubleArrayDebugFile(const double* values, uint32_t count, const char* name) noexcept {
    if (name == nullptr) return 0;
    return WriteLines(name, values, count,
                      [](std::FILE* f, double v) { std::fprintf(f, "%.32f\n", v); });
}

int WriteSampleLocationDebugFile(const float* values, uint32_t count) noexcept {
    return WriteLines("Debug_Print_Sample_Location", values, count,
                      [](std::FILE* f, float v) { std::fprintf(f, "%.32f\n", double(v)); });
}

// ------------------------------------------------------------ parameter dump

namespace {

// Names of the values of one enumeration, indexed from `first`.
struct EnumNames {
    int32_t first;
    // An enumeration value v is printed as names[v - first].
    std::initializer_list<const char*> names;
};

const EnumNames kInterpNames{
    0, {"Velk_INTERP_LINEAR", "Velk_INTERP_SINC", "Velk_INTERP_POLY", "Velk_INTERP_NONE"}};
const EnumNames kFilterOrderNames{0,
                                  {"BRICK_WALL", "FIRST_ORDER", "SECOND_ORDER", "THIRD_ORDER",
                                   "FOURTH_ORDER", "FIFTH_ORDER", "SIXTH_ORDER", "SEVENTH_ORDER"}};
// Values 4 to 16 are printed with an INVALID prefix. Only 0 to 3 and 17 to 19 are named as library
// values.
const EnumNames kCrossoverNames{0,
                                {"Velk_CROSSOVERS_ALL",
                                 "Velk_CROSSOVERS_RISING",
                                 "Velk_CROSSOVERS_FALLING",
                                 "Velk_CROSSOVERS_RISE_FALL",
                                 "INVALID (CROSSOVER_DEEMPH)",
                                 "INVALID (CROSSOVER_DEEMPH_RISE)",
                                 "INVALID (CROSSOVER_DEEMPH_FALL)",
                                 "INVALID (CROSSOVER_DEEMPH_RISE_FALL)",
                                 "INVALID (CROSSOVER_VIRTUAL)",
                                 "INVALID (CROSSOVER_VIRTUAL_RISE)",
                                 "INVALID (CROSSOVER_VIRTUAL_FALL)",
                                 "INVALID (CROSSOVER_VIRTUAL_RISE_FALL)",
                                 "INVALID (CROSSOVER_DEEMPH_VIRTUAL)",
                                 "INVALID (CROSSOVER_DEEMPH_VIRTUAL_RISE)",
                                 "INVALID (CROSSOVER_DEEMPH_VIRTUAL_FALL)",
                                 "INVALID (CROSSOVER_DEEMPH_VIRTUAL_RISE_FALL)",
                                 "INVALID (CROSSOVER_2PART)",
                                 "Velk_CROSSOVER_2PART_RISING",
                                 "Velk_CROSSOVER_2PART_FALLING",
                                 "Velk_CROSSOVER_2PART_RISE_FALL"}};
const EnumNames kPatChkNames{0, {"PATCHK_OK", "PATCHK_ZERO", "PATCHK_RATIO", "PATCHK_RATIO_ZERO"}};
const EnumNames kOptNames{0, {"OPT_EYE_WIDTH", "OPT_EYE_HEIGHT", "OPT_EYE_AREA", "OPT_EYE_RATIO"}};
const EnumNames kHeightNames{0, {"Velk_FIND_MIN", "Velk_FIND_MAX", "Velk_FIND_AVG"}};
const EnumNames kPhaseErrorNames{0, {"Velk_PHASE_ERROR_MEAN", "Velk_PHASE_ERROR_LEAST_SQUARES"}};
const EnumNames kMarginNames{0, {"Velk_CENTER_MIN", "Velk_RANGE_MAX"}};

// All output goes to the one FILE given at construction; Dump neither opens nor closes it.
class Dump {
  public:
    explicit Dump(std::FILE* f) : f_(f) {}

    template <class... Args>
    void Print(const char* format, Args... args) {
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#pragma GCC diagnostic ignored "-Wformat-security"
        // The format is not a literal, so printf checking is switched off here. Each caller must
        // pass arguments that match its conversions.
        std::fprintf(f_, format, args...);
#pragma GCC diagnostic pop
    }

    // "<prefix><field> = <name>", or UNKNOWN with the number.
    void Enum(const char* prefix, const char* field, int32_t value, const EnumNames& names) {
        // The subtraction is done in 64 bits so it cannot overflow. For example, a value of -1
        // with first 0 gives index -1 and prints "UNKNOWN (-1)".
        const int64_t index = int64_t{value} - names.first;
        if (index >= 0 && index < int64_t(names.names.size()))
            Print("%s%s = %s\n", prefix, field, names.names.begin()[index]);
        else
            Print("%s%s = UNKNOWN (%d)\n", prefix, field, value);
    }

    void Null(const char* name) { Print("%s = NULL\n", name); }

    // "[v0, v1, ...]" over the first `count` values.
    void FloatList(const char* prefix, const char* field, const float* values, int count) {
        Print("%s%s = [", prefix, field);
        // Values are comma-separated; a count of 0 prints "[]".
        for (int i = 0; i < count; ++i) Print("%s%.7g", i == 0 ? "" : ", ", double(values[i]));
        Print("]\n");
    }

    void Template(const char* p, const VelkEyeTemplate& t) {
        Print("%sulArrayLength = %u\n", p, t.ulArrayLength);
        // Mask arrays hold at most VELK_MASK_POINTS vertices.
        const uint32_t points =
            (t.pdXArray && t.pfYArray) ? std::min<uint32_t>(t.ulArrayLength, VELK_MASK_POINTS) : 0;
        if (t.aulIntervalIdxArray != nullptr) {
            // All vertices go on one tab-separated line, each followed by its interval index in
            // parentheses.
            for (uint32_t i = 0; i < points; ++i)
                Print("\t%.13lg, %.7g (%u)", t.pdXArray[i], double(t.pfYArray[i]),
                      t.aulIntervalIdxArray[i]);
        } else {
            Print("%saulIntervalIdxArray = NULL\n", p);
            for (uint32_t i = 0; i < points; ++i)
                Print("\t%.13lg, %.7g", t.pdXArray[i], double(t.pfYArray[i]));
        }
        Print("\n%sdXMargin = %.13lg\n%sfYMargin = %.7g\n", p, t.dXMargin, p, double(t.fYMargin));
    }

    void PassFail(const char* p, const VelkPassFailInfo& info) {
        Print("%sfEyeYMin = %.7g\n%sfEyeYMax = %.7g\n", p, double(info.fEyeYMin), p,
              double(info.fEyeYMax));
        Print("%sdEyeXMin = %.13lg\n%sdEyeXMax = %.13lg\n%sadSlopes", p, info.dEyeXMin, p,
              info.dEyeXMax, p);
        // Every element of adSlopes is printed, whatever the template holds.
        for (double slope : info.adSlopes) Print("\t%.13lg", slope);
        Print("\n");
    }

  private:
    std::FILE* f_;
};

void DumpSquelch(Dump& d, const VelkSSCSquelchParams* s) {
    const char* p = "psSSCSquelchParams->";
    // A null block prints a single "<prefix> = NULL" line and nothing else.
    if (s == nullptr) return d.Null(p);
    d.Print("%sdSSC_min_freq = %.13lg\n%s->dSSC_max_freq = %.13lg\n", p, s->dSSC_min_freq, p,
            s->dSSC_max_freq);
    d.Print("%sdSSC_min_fund_mag = %.13lg\n%sdSSC_fund_squelch_range = %.13lg\n", p,
            s->dSSC_min_fund_mag, p, s->dSSC_fund_squelch_range);
    d.Print("%sdSSC_squelch_range = %.13lg\n%sdSSC_look_range = %.13lg\n", p, s->dSSC_squelch_range,
            p, s->dSSC_look_range);
    d.Print("%siSSC_max_harmonic = %d\n", p, s->iSSC_max_harmonic);
}

void DumpPatternCheck(Dump& d, const VelkPatChkData* c) {
    const char* p = "psPatChkData->";
    if (c == nullptr) return d.Null(p);
    d.Print("%sulPatChkCount = %u\n%sulPatDefCount = %u\n%sdPatRatioMax = %.13lg\n", p,
            c->ulPatChkCount, p, c->ulPatDefCount, p, c->dPatRatioMax);
    // With the array present, each definition gets a length line and then a line of its expected
    // counts.
    if (c->psPatDefArray == nullptr) {
        d.Print("%spsPatDefArray = NULL\n", p);
    } else {
        for (uint32_t i = 0; i < c->ulPatDefCount; ++i) {
            const VelkPatDef& def = c->psPatDefArray[i];
            d.Print("%spsPatDefArray[%d].ulPatDefLength = %u\n", p, int(i), def.ulPatDefLength);
            // A definition holds at most 67 counts (run lengths 0 to 66).
            const uint32_t shown =
                def.pdExpectedCounts ? std::min<uint32_t>(def.ulPatDefLength, 66) : 0;
            for (uint32_t k = 0; k < shown; ++k) d.Print("\t%6.4g", def.pdExpectedCounts[k]);
            d.Print("\n");
        }
    }
    d.Print("%sdEdgeDensity = %6.4lg\n", p, c->dEdgeDensity);
    d.Enum(p, "ePatChkResult", c->ePatChkResult, kPatChkNames);
}

void DumpCtle(Dump& d, const VelkCTLEFilterParams* entries, int32_t count) {
    const char* p = "psCTLEFilterParams->";
    if (entries == nullptr) return d.Null(p);
    auto entry = [&d](const char* q, const VelkCTLEFilterParams& e) {
        d.Print("%sfAdc = %.7g\n%sfFz1 = %.7g\n%sfFp1 = %.7g\n%sfFp2 = %.7g\n", q, double(e.fAdc),
                q, double(e.fFz1), q, double(e.fFp1), q, double(e.fFp2));
    };
    // A count below 2, including 0 or a negative one, prints entries[0] under the "->" prefix.
    // Otherwise each entry is printed under its own indexed prefix.
    if (count < 2) return entry(p, entries[0]);
    for (int32_t i = 0; i < count; ++i) {
        char q[48];
        std::snprintf(q, sizeof q, "psCTLEFilterParams[%d].", int(i));
        entry(q, entries[i]);
    }
}

void DumpDfe(Dump& d, const VelkDFEFilterParams* dfe) {
    const char* p = "psDFEFilterParams->";
    if (dfe == nullptr) return d.Null(p);
    d.Print("%siDFETapCount = %d\n%sdUnitInterval = %.13lg\n", p, dfe->iDFETapCount, p,
            dfe->dUnitInterval);
    // The tap count is clamped to 0..VELK_DFE_MAX_TAPS before the lists are printed. For example,
    // -3 prints four empty lists.
    const int taps = std::clamp<int32_t>(dfe->iDFETapCount, 0, VELK_DFE_MAX_TAPS);
    d.FloatList(p, "afTapMin", dfe->afTapMin, taps);
    d.FloatList(p, "afTapMax", dfe->afTapMax, taps);
    d.FloatList(p, "afDFETapValues", dfe->afDFETapValues, taps);
    d.FloatList(p, "afTemplateTapValues", dfe->afTemplateTapValues, taps);
    d.Print("%siDFEComputeTaps = %d\n%siDFENumStepsUsed = %d\n%sfStepSize = %.7g\n", p,
            dfe->iDFEComputeTaps, p, dfe->iDFENumStepsUsed, p, double(dfe->fStepSize));
    d.Print("%siPtsAboveThresh = %d\n%siUICount = %d\n%siRunLength = %d\n%siStepCnt = %d\n", p,
            dfe->iPtsAboveThresh, p, dfe->iUICount, p, dfe->iRunLength, p, dfe->iStepCnt);
    d.Enum(p, "eOptValue", dfe->eOptValue, kOptNames);
    d.Enum(p, "eHeightType", dfe->eHeightType, kHeightNames);
}

void DumpSparam(Dump& d, const VelkSparamData* s) {
    const char* p = "psSparamData->";
    if (s == nullptr) return d.Null(p);
    d.Print("%sulSArrayLength = %u\n", p, s->ulSArrayLength);
    if (s->ulSArrayLength != 0) {
        if (s->pdSfreq != nullptr)
            d.Print("%spdSfreq[0] = %.13lg\n", p, s->pdSfreq[0]);
        else
            d.Print("%spdSfreq = NULL\n", p);
        if (s->pspSArray != nullptr) {
            // At most two S matrices are shown, each after its frequency.
            const uint32_t m = std::min<uint32_t>(s->ulSArrayLength, 2);
            for (uint32_t k = 1; k <= m; ++k) {
                if (s->pdSfreq != nullptr)
                    d.Print("%spdSfreq[%d] = %.13lg\n", p, int(k), s->pdSfreq[k]);
                const VelkSMatrix& matrix = s->pspSArray[k - 1];
                // Each matrix is printed as four lines of four complex values.
                for (int row = 0; row < 4; ++row) {
                    for (int col = 0; col < 4; ++col)
                        d.Print("\t%spspSArray[%d][%d][%d] = (%.7g, %.7g), ", p, int(k), row, col,
                                double(matrix[row][col].re), double(matrix[row][col].im));
                    d.Print("\n");
                }
                d.Print("\n");
            }
        } else {
            d.Print("%spspSArray = NULL\n", p);
        }
    }
    d.Print("%sdFLowPass = %.13lg\n%sdPercentToTrim = %.13lg\n", p, s->dFLowPass, p,
            s->dPercentToTrim);
    // The flags are printed in hex.
    d.Print("%siFlags = 0x%X\n", p, static_cast<unsigned>(s->iFlags));
}

// Fields are printed in a fixed order, one "name = value" per line, with nested blocks handed to
// the helpers above.
void DumpParams(Dump& d, const VelkGenCompParams& g) {
    d.Print("dTargetUI = %.13lg\ndSettlingTime = %.13lg\n", g.dTargetUI, g.dSettlingTime);
    d.Enum("", "eInterpMethod", g.eInterpMethod, kInterpNames);
    d.Enum("", "eFilterOrder", g.eFilterOrder, kFilterOrderNames);
    const char* fp = "sFilterParams.";
    d.Print("%sdFc = %.13lg\ns%sdZ = %.13lg\n%sdFp = %.13lg\n%sdDel = %.13lg\n", fp,
            g.sFilterParams.dFc, fp, g.sFilterParams.dZ, fp, g.sFilterParams.dFp, fp,
            g.sFilterParams.dDel);
    d.Print("iSSCSquelch = %d\n", g.iSSCSquelch);
    DumpSquelch(d, g.psSSCSquelchParams);

    const char* nf = "sNoiseFloorAlgParams.";
    const VelkNoiseFloorAlgParams& n = g.sNoiseFloorAlgParams;
    d.Print("%sfNumStandardDeviations = %.7g\n%sfMultFromMedianToIgnore = %.13lg\n", nf,
            double(n.fNumStandardDeviations), nf, double(n.fMultFromMedianToIgnore));
    d.Print("%sdNoiseFloorCutoff1 = %.13lg\n%sdNoiseFloorCutoff2 = %.13lg\n", nf,
            n.dNoiseFloorCutoff1, nf, n.dNoiseFloorCutoff2);
    d.Print("%sdNoiseFreqRange1 = %.13lg\n%sdNoiseFreqRange2 = %.13lg\n", nf, n.dNoiseFreqRange1,
            nf, n.dNoiseFreqRange2);
    d.Print("%sdNoiseFreqRange3 = %.13lg\n", nf, n.dNoiseFreqRange3);
    d.Print("dBrickFloor = %.13lg\n", g.dBrickFloor);

    const char* cl = "sCrossoverLimits.";
    d.Print("%sdMinWidth = %.13lg\n%sdMaxWidth = %.13lg\n", cl, g.sCrossoverLimits.dMinWidth, cl,
            g.sCrossoverLimits.dMaxWidth);
    d.Print("%sulMinLimit = %u\n%sulMaxLimit = %u\n", cl, g.sCrossoverLimits.ulMinLimit, cl,
            g.sCrossoverLimits.ulMaxLimit);
    d.Enum("", "eCrossoverTypes", g.eCrossoverTypes, kCrossoverNames);
    DumpPatternCheck(d, g.psPatChkData);

    d.Print("iCTLEFilterParamsCount = %d\n", g.iCTLEFilterParamsCount);
    DumpCtle(d, g.psCTLEFilterParams, g.iCTLEFilterParamsCount);
    d.Print("iCTLEUICount = %d\n", g.iCTLEUICount);
    d.Enum("", "eCTLEOpt", g.eCTLEOpt, kOptNames);
    d.Print("fCTLEBeginSampleWindow = %.7g\nfCTLEEndSampleWindow = %.7g\n",
            double(g.fCTLEBeginSampleWindow), double(g.fCTLEEndSampleWindow));
    d.Print("iAllowNoCTLE = %d\niCombineCTLE_DFE_Optimize = %d\n", g.iAllowNoCTLE,
            g.iCombineCTLE_DFE_Optimize);
    DumpDfe(d, g.psDFEFilterParams);

    d.Print("ulMinUIForOfficialTest = %u\n", g.ulMinUIForOfficialTest);
    d.Enum("", "ePhaseErrorIntervalType", g.ePhaseErrorIntervalType, kPhaseErrorNames);
    d.Enum("", "eVoltageMarginType", g.eVoltageMarginType, kMarginNames);
    d.Print(
        "fVoltageHistBinSize = %.7g\niVoltageHistTrimCount = %d\ndVoltageHistTrimFactor = %.13lg\n",
        double(g.fVoltageHistBinSize), g.iVoltageHistTrimCount, g.dVoltageHistTrimFactor);
    d.Print("fTransitionHighVoltageRail = %.7g\nfTransitionLowVoltageRail = %.7g\n",
            double(g.fTransitionHighVoltageRail), double(g.fTransitionLowVoltageRail));
    d.Template("sNonTransTemplate.", g.sNonTransTemplate);
    d.PassFail("sNonTransPassFailInfo.", g.sNonTransPassFailInfo);
    d.Print("fNonTransitionHighVoltageRail = %.7g\nNonTransitionLowVoltageRail = %.7g\n",
            double(g.fNonTransitionHighVoltageRail), double(g.NonTransitionLowVoltageRail));
    d.Template("sTransTemplate.", g.sTransTemplate);
    d.PassFail("sTransPassFailInfo.", g.sTransPassFailInfo);
    d.Print("dEyePlotWrapLeftValue = %.13lg\ndEyePlotWrapRightValue = %.13lg\n",
            g.dEyePlotWrapLeftValue, g.dEyePlotWrapRightValue);

    d.Print("ulEyeDiagramOffset = %u\ndPeakPeakJitterLimit = %.13lg\n", g.ulEyeDiagramOffset,
            g.dPeakPeakJitterLimit);
    d.Print("dTjPeakPeakJitterLimit = %.13lg\ndDjDeltaDeltaJitterLimit = %.13lg\n",
            g.dTjPeakPeakJitterLimit, g.dDjDeltaDeltaJitterLimit);
    d.Print("dDjDeltaDeltaJitterLimit = %.13lg\ndRjRMSMaxJitterLimit = %.13lg\n",
            g.dDjDeltaDeltaJitterLimit, g.dRjRMSMaxJitterLimit);
    d.Print("dPointsToTrimPercent = %.13lg\ndPDFBinSize = %.13lg\n", g.dPointsToTrimPercent,
            g.dPDFBinSize);
    d.Print("dTargetBERQVal = %.13lg\ndRjRMSInput = %.13lg\n", g.dTargetBERQVal, g.dRjRMSInput);
    d.Print("ulRemoveBinsNumPoints = %u\nulNumPointsToUseInCdfFit = %u\n", g.ulRemoveBinsNumPoints,
            g.ulNumPointsToUseInCdfFit);
    d.Print("ulHistogramBinSizeUI = %u\nusIndividualPointInfo = %u\n", g.ulHistogramBinSizeUI,
            unsigned{g.usIndividualPointInfo});
    d.Print("usGetJitterHistogramData = %u\nusDerateDeemphasisJitter = %u\n",
            unsigned{g.usGetJitterHistogramData}, unsigned{g.usDerateDeemphasisJitter});
    // The Gen3 block is printed only as a NULL line when it is absent; otherwise nothing is
    // printed for it.
    if (g.psGen3BaseCompParameters == nullptr) d.Null("psGen3BaseCompParameters->");
    DumpSparam(d, g.psSparamData);
}

}  // namespace

void PrintGenCompParams(const VelkGenCompParams* params) noexcept {
    // Without a parameter block or an output file name nothing is written.
    if (params == nullptr || params->pcCompParamsFileName == nullptr) return;
    velk::CNumericScope c_numbers;
    // Append mode lets successive calls collect their dumps in one file. File closes it when the
    // function returns.
    File f(std::fopen(params->pcCompParamsFileName, "a"));
    if (!f) return;
    Dump dump(f.get());
    DumpParams(dump, *params);
}
