// Handle table: slot i holds a heap block and, while in use, its own handle
// number as the in-use mark.
#include "internal.hpp"

#include <cstdio>
#include <cstring>

namespace {
// Slot i belongs to handle i + 1, so handle 0 never names a slot; a slot is in use only while its
// mark equals that handle, and a mark of 0 means free.
void* g_blocks[BRELLIX_HANDLE_COUNT];
BrellixHandle g_marks[BRELLIX_HANDLE_COUNT];

// Lowest free slot, marked and holding the block; 0 when the table is full.
BrellixHandle find_slot(void* block) {
    // A linear scan that takes the first free slot, so freed handles are reused lowest first; each
    // call costs up to BRELLIX_HANDLE_COUNT steps when the table is nearly full.
    for (int i = 0; i < BRELLIX_HANDLE_COUNT; ++i) {
        if (g_marks[i] == 0) {
            g_marks[i] = i + 1;
            g_blocks[i] = block;
            return i + 1;
        }
    }
    return 0;
}

// Zeroes both tables when the library loads and frees every block still marked when it unloads.
__attribute__((constructor)) void on_load() { Brellix_HANDLES_INITIALIZE(); }
__attribute__((destructor)) void on_unload() { Brellix_HANDLES_FREE(); }
}  // namespace

namespace brellix {

namespace {
char g_context[256];
}

// snprintf truncates long text to 255 characters plus the terminator, so the buffer never
// overflows.
void set_context(const char* text) { std::snprintf(g_context, sizeof g_context, "%s", text); }
void clear_context() { g_context[0] = '\0'; }
const char* context() { return g_context; }

// Example: 2.5 becomes trunc(3.0) = 3 and -2.5 becomes trunc(-3.0) = -3, while 2.4 becomes
// trunc(2.9) = 2.
double round_half_away(double x) { return x < 0.0 ? std::trunc(x - 0.5) : std::trunc(x + 0.5); }

HandleBlock::~HandleBlock() {
    // Frees the slot and its block unless release() has already handed the handle out.
    if (handle_) Brellix_HANDLE_FREE(handle_);
}

BrellixStatus HandleBlock::allocate(uint64_t bytes, bool zeroed) {
    if (bytes > SIZE_MAX) return Brellix_ERR_MEMORY;
    // A request for zero bytes still allocates one byte, so a non-null block is registered.
    const size_t size = bytes ? static_cast<size_t>(bytes) : 1;
    void* p = zeroed ? std::calloc(size, 1) : std::malloc(size);
    if (!p) return Brellix_ERR_MEMORY;
    BrellixHandle h = find_slot(p);
    // When the table is full, the fresh block is freed here because no slot owns it.
    if (h == 0) {
        std::free(p);
        return Brellix_ERR_MEMORY;
    }
    // Any previous block is dropped only after the new one is registered, so a failed allocate
    // leaves the old block and handle untouched.
    if (handle_) Brellix_HANDLE_FREE(handle_);
    ptr_ = p;
    handle_ = h;
    return Brellix_SUCCESS;
}

BrellixHandle HandleBlock::release() noexcept {
    BrellixHandle h = handle_;
    // The caller now owns the handle; clearing both fields makes the destructor do nothing.
    handle_ = 0;
    ptr_ = nullptr;
    return h;
}

}  // namespace brellix

extern "C" {

const char* Brellix_STATUS_CONTEXT(void) { return brellix::context(); }

BrellixStatus Brellix_HANDLES_INITIALIZE(void) {
    std::memset(g_blocks, 0, sizeof g_blocks);
    std::memset(g_marks, 0, sizeof g_marks);
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_HANDLES_FREE(void) {
    // Goes through every handle; free slots are only zeroed again, so calling this twice is
    // harmless.
    for (BrellixHandle h = 1; h <= BRELLIX_HANDLE_COUNT; ++h) Brellix_HANDLE_FREE(h);
    return Brellix_SUCCESS;
}

BrellixStatus Brellix_HANDLE_FREE(BrellixHandle handle) {
    // Handle 0 means no handle, so freeing it succeeds and does nothing.
    if (handle == 0) return Brellix_SUCCESS;
    if (handle < 1 || handle > BRELLIX_HANDLE_COUNT) return Brellix_ERR_PARAM;
    int i = handle - 1;
    // The block is freed only while the mark matches, so a handle already freed is never freed
    // twice.
    if (g_marks[i] == handle) std::free(g_blocks[i]);
    g_marks[i] = 0;
    g_blocks[i] = nullptr;
    return Brellix_SUCCESS;
}

}  // extern "C"
