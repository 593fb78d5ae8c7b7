// The transmitter preset table: defaults, reset and release, Vb of a preset's
// waveform and the preshoot and de-emphasis results against reference presets.
#include <cmath>
#include <cstring>

#include "frame/frame.h"
#include "velk/crossings.h"
#include "velk/transmitter.h"

namespace {

using velk::OwnedHandle;

// Keeps an 11-entry preset table. Velk_RESET_PRESETS allocates the table or reuses it, then fills
// it from a source table or from the default rows. Velk_CALCULATE_Vb finds the crossovers of one
// preset's waveform, decodes its pattern into that entry and stores Vb as the high average voltage
// minus the low one. Velk_CALCULATE_PRESET_RESULTS compares each entry's Vb in dB with the Vb of
// the entries it references, so every referenced entry needs its Vb first. Velk_FREE_PRESETS
// releases the decode blocks and the table handle.
constexpr int kPresets = 11;

// A reference of -1 means the entry has no reference for that measure. The max and min fields are
// the dB limits, and selected is copied into iSelected.
struct DefaultRow {
    int32_t preshoot_ref;
    double preshoot_max, preshoot_min;
    int32_t deemphasis_ref;
    double deemphasis_max, deemphasis_min;
    int32_t selected;
};

// P10's de-emphasis limits depend on the flag; the row holds the flag-set pair.
constexpr DefaultRow kDefaults[kPresets] = {
    {-1, 0, 0, 4, -4.5, -7.5, 0}, {-1, 0, 0, 4, -2.5, -4.5, 1},    {-1, 0, 0, 4, -2.9, -5.9, 0},
    {-1, 0, 0, 4, -1.5, -3.5, 1}, {-1, 0, 0, -1, 0, 0, 1},         {4, 2.9, 0.9, -1, 0, 0, 1},
    {4, 3.5, 1.5, -1, 0, 0, 1},   {2, 4.5, 2.5, 5, -4.5, -7.5, 0}, {3, 4.5, 2.5, 6, -2.5, -4.5, 0},
    {4, 4.5, 2.5, -1, 0, 0, 1},   {-1, 0, 0, 4, -8.0, -11.0, 0},
};

// Walks all 11 entries, whatever count a caller used. It clears each handle and pointer after
// freeing, so a later reset or free does not release the same block twice.
void FreeDecodeBlocks(VelkPresetEntry* table) {
    for (int i = 0; i < kPresets; ++i) {
        VelkPatternDecode& d = table[i].sPatternDecode;
        if (d.hPacketData != 0) Velk_HANDLE_FREE(d.hPacketData);
        d.hPacketData = 0;
        d.pucPacketData = nullptr;
    }
}

// Accepts -1 (no reference) or an entry index from 0 to 10.
bool ValidRef(int32_t ref) { return ref >= -1 && ref < kPresets; }

}  // namespace

extern "C" {

VELK_API VelkStatus Velk_RESET_PRESETS(int32_t p10_flag, int32_t count,
                                       const VelkPresetEntry* source, VelkPresetEntry** table,
                                       VelkHandle* handle) {
    const velk::ExportCall export_call;
    // The table holds 11 entries; a larger count would write past it.
    if (table == nullptr || handle == nullptr || count < 0 || count > kPresets)
        return Velk_ERR_PARAM_RANGE;
    // An existing table is reused and its decode blocks are freed; *handle is written only when a
    // new table is allocated. Entries at or past count keep their contents, which are zeros in a
    // fresh table.
    VelkPresetEntry* t = *table;
    if (t != nullptr) {
        FreeDecodeBlocks(t);
    } else {
        VelkHandle h = 0;
        const VelkStatus st = velk::AllocateArray(kPresets, &t, &h);
        if (st != Velk_SUCCESS) return st;
        std::memset(t, 0, sizeof(VelkPresetEntry) * kPresets);
        *table = t;
        *handle = h;
    }
    if (source != nullptr) {
        std::memcpy(t, source, sizeof(VelkPresetEntry) * size_t(count));
        return Velk_SUCCESS;
    }
    for (int32_t i = 0; i < count; ++i) {
        const DefaultRow& r = kDefaults[i];
        VelkPresetEntry& e = t[i];
        std::memset(&e, 0, sizeof e);
        // Each entry starts at result 2, the same value Velk_CALCULATE_PRESET_RESULTS sets before
        // it decides.
        e.iResult = 2;
        e.iPreshootRef = r.preshoot_ref;
        e.dPreshootMax = r.preshoot_max;
        e.dPreshootMin = r.preshoot_min;
        e.iDeemphasisRef = r.deemphasis_ref;
        e.dDeemphasisMax = r.deemphasis_max;
        e.dDeemphasisMin = r.deemphasis_min;
        e.iSelected = r.selected;
        // With the flag clear, P10 uses the limits 1.5 to -8.0 instead of the row's -8.0 to -11.0.
        if (i == 10 && p10_flag == 0) {
            e.dDeemphasisMax = 1.5;
            e.dDeemphasisMin = -8.0;
        }
    }
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_FREE_PRESETS(VelkPresetEntry* table, VelkHandle handle) {
    const velk::ExportCall export_call;
    if (table != nullptr) FreeDecodeBlocks(table);
    if (handle != 0) Velk_HANDLE_FREE(handle);
    return Velk_SUCCESS;
}

VELK_API VelkStatus Velk_CALCULATE_Vb(VelkWaveform** waveform, int32_t preset, double unit_interval,
                                      int32_t target_run, int32_t longest_run, int32_t window_start,
                                      int32_t window_end, VelkPresetEntry* table) {
    const velk::ExportCall export_call;
    // The averaging window must be non-empty and end within target_run, and the preset index must
    // be 0 to 10.
    if (waveform == nullptr || *waveform == nullptr || table == nullptr || preset < 0 ||
        preset > 10 || window_start >= window_end || window_end > target_run ||
        !(unit_interval > 0.0) || target_run < window_end - window_start)
        return Velk_ERR_PARAM_INVALID;
    const VelkWaveform* w = *waveform;
    if (w->ulNumSamples < 2) return Velk_ERR_PARAM_INVALID;
    VelkCrossovers* rec = nullptr;
    OwnedHandle rec_handle;
    double smallest = 0.0;
    VelkStatus st =
        Velk_FIND_CROSSOVERS(w, 0, w->ulNumSamples - 1, unit_interval, Velk_CROSSOVERS_ALL, &rec,
                             rec_handle.out(), nullptr, nullptr, &smallest);
    if (VELK_STATUS_IS_ERROR(st)) return st;
    // Fewer than two crossovers give no pulse to average over.
    if (rec->ulNumCrossovers < 2) {
        SetStatusContext("Error computing Vb.");
        return Velk_ERR_PATTERN;
    }
    VelkPresetEntry& entry = table[preset];
    // A block from an earlier decode of this entry would be lost otherwise.
    if (entry.sPatternDecode.hPacketData != 0) Velk_HANDLE_FREE(entry.sPatternDecode.hPacketData);
    entry.sPatternDecode.hPacketData = 0;
    entry.sPatternDecode.pucPacketData = nullptr;
    st = Velk_Gen3Check(rec, unit_interval, &entry.sPatternDecode);
    if (st != Velk_SUCCESS) return st;
    float high = 0.0f, low = 0.0f;
    int32_t high_runs = 0, low_runs = 0;
    // Only a parameter or computation error stops here. Any other status is kept, returned at the
    // end, and Vb is still stored.
    st = VelkCOMPUTE_TARGET_RUNLENGTH_AVERAGE_VOLTAGE(
        w, rec, 0, rec->ulNumCrossovers - 1, unit_interval, target_run, longest_run, window_start,
        window_end, 1.0, &high, &low, &high_runs, &low_runs);
    if (st == Velk_ERR_PARAM_INVALID || st == Velk_ERR_COMPUTATION) return st;
    entry.dVb = double(high) - double(low);
    // dVb is already written when one polarity had no runs, yet the call still reports a pattern
    // error.
    if (high_runs == 0 || low_runs == 0) {
        SetStatusContext("Error computing Vb.");
        return Velk_ERR_PATTERN;
    }
    return st;
}

// Entries whose dVb is 0 are skipped. Preshoot is 20·log10(ref/Vb) and de-emphasis is
// 20·log10(Vb/ref). For example, Vb 0.5 against a reference Vb of 1.0 gives about -6.02 dB, which
// lies inside P0's limits of -7.5 to -4.5 and so gives result 1.
VELK_API VelkStatus Velk_CALCULATE_PRESET_RESULTS(int32_t count, VelkPresetEntry* table) {
    const velk::ExportCall export_call;
    if (table == nullptr || count < 0 || count > kPresets) return Velk_ERR_PARAM_RANGE;
    // References come from a source table; check them all before writing.
    for (int32_t i = 0; i < count; ++i)
        if (!ValidRef(table[i].iPreshootRef) || !ValidRef(table[i].iDeemphasisRef))
            return Velk_ERR_PARAM_RANGE;
    for (int32_t i = 0; i < count; ++i) {
        VelkPresetEntry& e = table[i];
        if (e.dVb == 0.0) continue;
        e.iResult = 2;
        bool preshoot_decided = false;  // 0 or 3 from the preshoot step
        bool referenced = false;
        if (e.iPreshootRef != -1) {
            referenced = true;
            const double ref = table[e.iPreshootRef].dVb;
            // A reference whose Vb is 0 gives result 3, and de-emphasis then cannot replace it
            // with a pass or fail.
            if (ref == 0.0) {
                e.iResult = 3;
                preshoot_decided = true;
            } else {
                e.dPreshoot = 20.0 * std::log10(ref / e.dVb);
                e.iResult = e.dPreshoot >= e.dPreshootMin && e.dPreshoot <= e.dPreshootMax ? 1 : 0;
                // A preshoot failure stays at 0, while a preshoot pass lets the de-emphasis check
                // decide. A de-emphasis reference with Vb 0 still sets 3.
                preshoot_decided = e.iResult == 0;
            }
        }
        if (e.iDeemphasisRef != -1) {
            referenced = true;
            const double ref = table[e.iDeemphasisRef].dVb;
            if (ref == 0.0) {
                e.iResult = 3;
            } else {
                e.dDeemphasis = 20.0 * std::log10(e.dVb / ref);
                if (!preshoot_decided)
                    e.iResult =
                        e.dDeemphasis >= e.dDeemphasisMin && e.dDeemphasis <= e.dDeemphasisMax ? 1
                                                                                               : 0;
            }
        }
        // An entry with neither reference passes.
        if (!referenced) e.iResult = 1;
    }
    return Velk_SUCCESS;
}

}  // extern "C"
