// Compiled per build (with its sanitizer flags) and per test executable (with
// its CORVANE_* paths): see build_info.hpp.
#include "build_info.hpp"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace corvane_test::build {

namespace {
#ifdef CORVANE_APP_BINARY
// Each path comes from a compile definition given to this file per executable. Without that
// definition the constant is null, and so is what its accessor returns.
constexpr const char* kAppBinary = CORVANE_APP_BINARY;
#else
constexpr const char* kAppBinary = nullptr;
#endif
#ifdef VELK_LIBRARY_PATH
constexpr const char* kVelkLibrary = VELK_LIBRARY_PATH;
#else
constexpr const char* kVelkLibrary = nullptr;
#endif
#ifdef BRELLIX_LIBRARY_PATH
constexpr const char* kBrellixLibrary = BRELLIX_LIBRARY_PATH;
#else
constexpr const char* kBrellixLibrary = nullptr;
#endif
#ifdef SIGGEN_TOOL
constexpr const char* kSiggenTool = SIGGEN_TOOL;
#else
constexpr const char* kSiggenTool = nullptr;
#endif
#ifdef CORVANE_TEST_LOCPATH
constexpr const char* kLocalePath = CORVANE_TEST_LOCPATH;
#else
constexpr const char* kLocalePath = nullptr;
#endif
}  // namespace

const char* app_binary() { return kAppBinary; }
const char* velk_library() { return kVelkLibrary; }
const char* brellix_library() { return kBrellixLibrary; }
const char* siggen_tool() { return kSiggenTool; }
const char* locale_path() { return kLocalePath; }

#if defined(__SANITIZE_ADDRESS__)
// In an AddressSanitizer build (where __SANITIZE_ADDRESS__ is defined), poison marks n bytes at p
// so that any access to them is reported until unpoison clears the mark.
bool address_sanitizer() { return true; }
void poison(const void* p, std::size_t n) { ASAN_POISON_MEMORY_REGION(p, n); }
void unpoison(const void* p, std::size_t n) { ASAN_UNPOISON_MEMORY_REGION(p, n); }
#else
// Without AddressSanitizer these calls do nothing, so callers need no build check of their own.
bool address_sanitizer() { return false; }
void poison(const void*, std::size_t) {}
void unpoison(const void*, std::size_t) {}
#endif

}  // namespace corvane_test::build
