// Handle table, status texts and the load/unload notifications.
//
// The table holds block addresses only; a handle is its 1-based slot number.
// One thread enters the library at a time (the program's event loop), so the
// table, the status context and the message buffer are plain statics.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <iterator>

#ifdef __linux__
#include <sys/mman.h>
#endif

#include "frame/frame.h"
#include "frame/qmx_services.h"

namespace {

// Slot i holds the block of handle i + 1, and a null slot is free. Allocation takes the lowest
// free slot, so a freed handle number is handed out again.
void* g_blocks[VELK_HANDLE_COUNT];
// Releases of a valid handle whose slot held no block (test hook).
int g_empty_releases = 0;

constexpr size_t kTextSize = 256;
char g_context[kTextSize];
char g_message[kTextSize];
char g_cause[kTextSize];
VelkStatus g_cause_code = 0;
// Velk_Status_Message joins an entry text, the context and the cause here, so the buffer is sized
// for the three 256-byte texts together.
char g_detailed[3 * kTextSize];

// When has_context is set, text holds one "%s", which Velk_Status_Message fills with g_context.
struct StatusEntry {
    bool has_context;
    const char* text;
};

constexpr StatusEntry kWarningEntry = {false, "Memory limit for crossover data exceeded"};

constexpr StatusEntry kMemoryEntries[] = {
    {false, "Memory allocation failed"},
    {false, "All available memory handles are in use"},
};

constexpr StatusEntry kGeneralEntries[] = {
    {false, "Specified function not implemented"},
    {true, "Unexpected end of file found reading data input file \"%s\""},
    {true, "Error reading data input file \"%s\""},
    {false, "Incompatible sample intervals in single ended input files"},
    {true, "Not enough waveforms in file \"%s\""},
    {false, "One or more input parameters out of range"},
    {false, "One or more input parameters not valid"},
    {true, "Error with FFT descriptor: %s"},
    {true, "Error computing FFT: %s"},
    {true, "Error during computation: %s"},
    {false, "Invalid interval found while computing crossovers"},
    {false, "Not enough Unit Intervals for valid test"},
    {false, "Unable to locate the specified pattern in waveform"},
    {false, "Not enough UI for Time Domain CDR"},
    {false, "Unable to recover clock with given equalization"},
};

// The upper 16 bits choose a group and the lower 16 bits index into it. For example, 0xA0000001 is
// group 0xA000, index 1, the end-of-file text, while 0xA0020005 is past kMemoryEntries and gives
// null.
const StatusEntry* FindEntry(VelkStatus code) {
    const uint32_t group = code >> 16;
    const uint32_t index = code & 0xFFFFu;
    if (group == 0xA002u && index < std::size(kMemoryEntries)) return &kMemoryEntries[index];
    if (group == 0xA000u && index < std::size(kGeneralEntries)) return &kGeneralEntries[index];
    if (group == 0x2000u && index == 0) return &kWarningEntry;
    return nullptr;
}

// Process attach: one processor-level selection for every later primitive
// call, then an empty table.
__attribute__((constructor)) void LibraryLoad() {
    (void)qmx_dispatch_init();
    // The dispatch result is not checked here; the table is emptied after the processor-level
    // selection.
    Velk_Handles_Initialize();
}

// Process detach: whatever the caller never released.
__attribute__((destructor)) void LibraryUnload() { Velk_Handle_Free_All(); }

}  // namespace

void SetStatusContext(const char* text) {
    // Setting a context also clears the cause, so a cause always belongs to the latest context.
    if (text == nullptr || text[0] == '\0') text = "Unspecified File";
    std::snprintf(g_context, sizeof g_context, "%s", text);
    g_cause[0] = '\0';
}

void SetStatusCause(VelkStatus code, const char* format, ...) {
    // The C locale makes %g in causes such as CheckSetting's print a '.' decimal point.
    const velk::CNumericScope c_numbers;
    va_list args;
    va_start(args, format);
    std::vsnprintf(g_cause, sizeof g_cause, format, args);
    va_end(args);
    // The code is kept so that Velk_Status_Message appends this cause only to the same status
    // code.
    g_cause_code = code;
}

namespace velk {

namespace {
// This counts the nested ExportCall objects. Only the step from 0 to 1 clears the status texts.
int g_call_depth = 0;
}  // namespace

ExportCall::ExportCall() {
    if (g_call_depth++ == 0) {
        g_context[0] = '\0';
        g_cause[0] = '\0';
        g_cause_code = 0;
    }
}

ExportCall::~ExportCall() { --g_call_depth; }

VelkStatus CheckSetting(const char* field, double value, double lo, double hi) {
    // Every comparison with NaN is false, so a NaN value falls through to the range error.
    if (value >= lo && value <= hi) return Velk_SUCCESS;
    SetStatusCause(Velk_ERR_PARAM_RANGE, "%s %.10g is outside %.10g to %.10g", field, value, lo,
                   hi);
    return Velk_ERR_PARAM_RANGE;
}

int EmptySlotReleases() { return g_empty_releases; }

int HandlesInUse() {
    int used = 0;
    for (void* block : g_blocks) used += block != nullptr;
    return used;
}

VelkHandle AllocateBlock(uint64_t header_bytes, uint64_t count, uint64_t element_bytes,
                         void** block) {
    *block = nullptr;
    // count and element_bytes are at most 32 bits each, so the product fits.
    if (count > UINT32_MAX || element_bytes > UINT32_MAX) return 0;
    // With both factors at most UINT32_MAX the product fits in 64 bits. A huge header_bytes can
    // wrap the sum, but the header_bytes check below still refuses it.
    const uint64_t total = header_bytes + count * element_bytes;
    if (header_bytes > INT32_MAX || total > INT32_MAX) return 0;
    return Velk_Handle_and_Memory_Allocate(static_cast<int32_t>(total), block);
}

// SetStatusContext also clears any cause, so the message names the primitive's text only.
VelkStatus PrimitiveFailure(qmx_status status, VelkStatus code) {
    SetStatusContext(qmx_status_text(status));
    return code;
}

void PrefaultForWrite(void* p, uint64_t bytes) {
    // This is skipped when bytes does not fit in size_t.
    if (bytes <= SIZE_MAX) qmx_prefault_fresh(p, size_t(bytes));
}

}  // namespace velk

extern "C" {

VELK_API VelkHandle Velk_Handle_and_Memory_Allocate(int32_t size, void** block) {
    if (block == nullptr) return 0;
    // The block is allocated before a free slot is looked for. *block stays null unless a slot
    // takes the block.
    void* p = qmx_alloc_bytes(size);
    *block = nullptr;
    if (p == nullptr) return 0;
    for (int slot = 0; slot < VELK_HANDLE_COUNT; ++slot) {
        if (g_blocks[slot] == nullptr) {
            g_blocks[slot] = p;
            *block = p;
            // Handles are slot + 1, so 0 never names a block and can serve as the failure value.
            return slot + 1;
        }
    }
    // Table full: the block is gone again, so the caller must not see it.
    qmx_free(p);
    return 0;
}

VELK_API VelkStatus Velk_HANDLE_FREE(VelkHandle handle) {
    // Handle 0 is accepted as "nothing to release".
    if (handle == 0) return Velk_SUCCESS;
    if (handle < 1 || handle > VELK_HANDLE_COUNT) {
        // Clearing the context makes the message "…: <cause>" name no file.
        g_context[0] = '\0';
        SetStatusCause(Velk_ERR_PARAM_RANGE, "handle %" PRId32 " is not in the table", handle);
        return Velk_ERR_PARAM_RANGE;
    }
    void*& slot = g_blocks[handle - 1];
    // The counter only records the event; the slot is freed and cleared either way.
    if (slot == nullptr) ++g_empty_releases;
    qmx_free(slot);
    slot = nullptr;
    return Velk_SUCCESS;
}

VELK_API int32_t Velk_Handles_Initialize(void) {
    // The slots are only nulled, and no block is freed.
    for (void*& slot : g_blocks) slot = nullptr;
    return 0;
}

VELK_API int32_t Velk_Handle_Free_All(void) {
    for (void*& slot : g_blocks) {
        qmx_free(slot);
        slot = nullptr;
    }
    return 0;
}

VELK_API void Velk_Handle_Print_All(void) {}

// The returned text lives in a static buffer or table, and the next call may overwrite it.
VELK_API const char* Velk_Status_Message(VelkStatus code) {
    if (code == Velk_SUCCESS) return "Success";
    // Every known group (0xA000, 0xA002, 0x2000) has bit 0x20000000 set, so a code without that
    // bit is reported as invalid rather than looked up.
    if ((code & 0x20000000u) == 0) {
        std::snprintf(g_message, sizeof g_message, "Invalid status code 0x%" PRIX32, code);
        return g_message;
    }
    const StatusEntry* entry = FindEntry(code);
    if (entry == nullptr) {
        std::snprintf(g_message, sizeof g_message, "Unknown status code 0x%" PRIX32, code);
        return g_message;
    }
    // A cause recorded for a different code is ignored.
    const bool cause = g_cause[0] != '\0' && g_cause_code == code;
    if (!entry->has_context) {
        if (!cause) return entry->text;
        // A cause raised before any context was ever set names no file.
        if (g_context[0] == '\0')
            std::snprintf(g_detailed, sizeof g_detailed, "%s: %s", entry->text, g_cause);
        else
            std::snprintf(g_detailed, sizeof g_detailed, "%s: \"%s\": %s", entry->text, g_context,
                          g_cause);
        return g_detailed;
    }
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    // The context is put into the entry's "%s"; an empty context gives empty quotes.
    std::snprintf(g_message, sizeof g_message, entry->text, g_context);
#pragma GCC diagnostic pop
    if (!cause) return g_message;
    // The cause is appended after the formatted entry text.
    std::snprintf(g_detailed, sizeof g_detailed, "%s: %s", g_message, g_cause);
    return g_detailed;
}

}  // extern "C"
