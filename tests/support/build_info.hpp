// What a test needs to know about the build it runs in: paths into the build
// tree and whether the sanitizers are in. Test sources are compiled once and
// shared by the release and the sanitizer build (one cached object), so none
// of this may reach them as a macro; build_info.cpp, compiled per build and
// per executable, holds it.
#pragma once

#include <cstddef>

namespace corvane_test::build {

// Each is null when the executable was not given it.
const char* app_binary();       // the program, build/<kind>/app/corvane
const char* velk_library();     // libvelk.so
const char* brellix_library();  // libbrellix.so
const char* siggen_tool();      // corvane-siggen
const char* locale_path();      // LOCPATH holding de_DE.UTF-8, when built

// True in the AddressSanitizer build.
bool address_sanitizer();
// Marks bytes that no code may touch (a no-op without AddressSanitizer).
void poison(const void* p, std::size_t n);
void unpoison(const void* p, std::size_t n);

}  // namespace corvane_test::build
