// Compliance-pattern check of a clock's run lengths and the decode of the
// compliance pattern's preset, lane and packet bytes.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "crossings/record.h"
#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace {

// Index 0 counts runs longer than a definition's length, 1..66 the runs of
// that many UI. Library state: the library is entered by one thread.
constexpr uint32_t kMaxPatternRun = 66;
double g_histogram[kMaxPatternRun + 1];

}  // namespace

namespace velk {

void CheckDataPattern(VelkPatChkData* data, const int16_t* r, uint64_t n) {
    data->ePatChkResult = PATCHK_OK;
    const VelkPatDef* defs = data->psPatDefArray;
    const uint32_t def_count = defs != nullptr ? data->ulPatDefCount : 0;
    uint32_t longest = 0;
    for (uint32_t j = 0; j < def_count; ++j)
        longest = std::max(longest, std::min(defs[j].ulPatDefLength, kMaxPatternRun));

    bool counted_one = false;
    int32_t result = PATCHK_OK;
    for (uint32_t j = 0; j < def_count; ++j) {
        const uint32_t L = std::min(defs[j].ulPatDefLength, kMaxPatternRun);
        const double* E = defs[j].pdExpectedCounts;
        if (L == 0 || E == nullptr) continue;
        // Runs in one repetition of the pattern; a definition without runs
        // (or with counts no integer holds) has nothing to compare.
        double runs = 0.0;
        for (uint32_t k = 1; k <= L; ++k) runs += std::trunc(E[k] + 0.5);
        if (!(runs >= 1.0) || !std::isfinite(runs)) continue;

        std::fill_n(g_histogram, longest + 1, 0.0);
        const uint64_t wanted = data->ulPatChkCount;
        const double scale =
            (wanted != 0 && wanted * L <= n) ? double(wanted) : double(n) / double(L);
        const double examined = std::min(double(n), std::trunc(scale) * runs);
        const uint64_t count = static_cast<uint64_t>(examined);
        // Four interleaved tallies: runs of one length follow each other,
        // and a single tally would wait on its own last increment.
        uint64_t tally[4][kMaxPatternRun + 1] = {};
        for (uint64_t i = 0; i < count; ++i) {
            const int v = r[i];
            ++tally[i & 3][(v >= 1 && uint32_t(v) <= L) ? v : 0];
        }
        for (uint32_t k = 0; k <= L; ++k)
            g_histogram[k] = double(tally[0][k] + tally[1][k] + tally[2][k] + tally[3][k]);
        // Counts per repetition: divided by the repetitions actually
        // examined (the fixed scale would read a short record as too few
        // runs). Nothing examined leaves every count at 0.
        if (count > 0) {
            const qmx_status q =
                qmx_div_const_inplace_f64(examined / runs, g_histogram, int(L + 1));
            if (q < 0) std::fill_n(g_histogram, L + 1, 0.0);
        }
        int32_t bits = 0;
        for (uint32_t k = 0; k <= L; ++k) {
            double& entry = g_histogram[k];
            if (E[k] != 0.0) {
                entry = std::fabs((E[k] - entry) / E[k]);
                if (entry > data->dPatRatioMax) bits |= PATCHK_RATIO;
            } else if (entry != 0.0) {
                entry = -entry;
                bits |= PATCHK_ZERO;
            }
        }
        if (bits == 0)
            result = PATCHK_OK;
        else if (result != PATCHK_OK || !counted_one)
            result |= bits;
        counted_one = true;
    }
    data->ePatChkResult = result;
}

}  // namespace velk

namespace {

using velk::OwnedHandle;

// A 4-bit value followed by its complement reads as the value.
uint8_t Checked(uint8_t x) {
    const int hi = x >> 4, lo = x & 15;
    return hi + lo == 15 ? uint8_t(hi) : x;
}

constexpr int kMinLongRun = 64;
constexpr uint64_t kPacketBytes = 16;
constexpr int kSyncBits = 2;

VelkStatus Gen3Check(const VelkCrossovers* record, double ui, VelkPatternDecode* decode) {
    if (record == nullptr || decode == nullptr) return Velk_ERR_PARAM_INVALID;
    int16_t* r = nullptr;
    OwnedHandle run_handle;
    VelkStatus st = Velk_SUCCESS;
    {
        VelkHandle h = 0;
        st = VelkFIND_RUN_LENGTHS(record, ui, &r, &h);
        if (st != Velk_SUCCESS) return st;
        *run_handle.out() = h;
    }
    const uint64_t n = record->ulNumCrossovers - 1;
    const uint64_t capacity = kPacketBytes * std::max<uint64_t>(decode->ucPacketCount, 4);
    uint8_t* bytes = nullptr;
    OwnedHandle byte_handle;
    st = velk::AllocateArray(capacity, &bytes, byte_handle.out());
    if (st != Velk_SUCCESS) return st;
    std::memset(bytes, 0, capacity);

    uint64_t e = 0;
    while (e + 1 < n && !(r[e] >= kMinLongRun && r[e + 1] >= kMinLongRun)) ++e;
    if (e + 1 >= n) {
        decode->ucPreset = 0xFF;
        decode->ucLane = 0xFF;
        decode->ucPacketCount = 0;
        return Velk_SUCCESS;
    }

    // Bits least significant first; after every 16 bytes the next two bits
    // (the block's sync header) are dropped. The first long run is ones.
    uint64_t whole = 0;  // bytes complete
    int bit = 0;         // bits of the byte being assembled
    int skip = 0;
    int value = 1;
    for (uint64_t i = e; i < n && whole < capacity; ++i, value ^= 1) {
        int run = i == e ? std::min<int>(r[i], kMinLongRun) : r[i];
        while (run > 0 && whole < capacity) {
            --run;
            if (skip > 0) {
                --skip;
                continue;
            }
            bytes[whole] = uint8_t(bytes[whole] | (value << bit));
            if (++bit == 8) {
                bit = 0;
                if (++whole % kPacketBytes == 0) skip = kSyncBits;
            }
        }
    }
    // A byte the runs ended inside keeps its bits at its low end as placed.
    decode->ucPreset = Checked(bytes[23]);
    decode->ucLane = Checked(bytes[24]);
    if (whole < uint64_t{decode->ucPacketCount} * kPacketBytes)
        decode->ucPacketCount = static_cast<uint8_t>(whole / kPacketBytes);
    if (decode->ucPacketCount > 0) {
        decode->pucPacketData = bytes;
        decode->hPacketData = byte_handle.release();
    }
    return Velk_SUCCESS;
}

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_Gen3Check(const VelkCrossovers* record, double unit_interval,
                                   VelkPatternDecode* decode) {
    const velk::ExportCall export_call;
    return Gen3Check(record, unit_interval, decode);
}

}  // extern "C"
