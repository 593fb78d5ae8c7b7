// libvelk.so loaded and unloaded as the program does: a fresh table at load,
// every block still registered released at unload (LeakSanitizer reports
// any that is not in the sanitizer build).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "velk/velk.h"

#include "support/build_info.hpp"

namespace {

TEST(LibraryLoad, LoadClearsTheTableAndUnloadReleasesEveryBlock) {
    for (int round = 0; round < 2; ++round) {
        void* lib = dlopen(corvane_test::build::velk_library(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto allocate = reinterpret_cast<decltype(&Velk_Handle_and_Memory_Allocate)>(
            dlsym(lib, "Velk_Handle_and_Memory_Allocate"));
        auto release =
            reinterpret_cast<decltype(&Velk_HANDLE_FREE)>(dlsym(lib, "Velk_HANDLE_FREE"));
        auto message =
            reinterpret_cast<decltype(&Velk_Status_Message)>(dlsym(lib, "Velk_Status_Message"));
        ASSERT_TRUE(allocate && release && message);
        EXPECT_EQ(dlsym(lib, "SetStatusContext"), nullptr) << "internal functions stay hidden";

        void* block = nullptr;
        EXPECT_EQ(allocate(64, &block), 1) << "the first allocation after load";
        EXPECT_EQ(allocate(1 << 20, &block), 2);
        EXPECT_EQ(allocate(8, &block), 3);
        EXPECT_EQ(release(2), Velk_SUCCESS);
        EXPECT_STREQ(message(Velk_ERR_PARAM_RANGE), "One or more input parameters out of range");
        EXPECT_EQ(dlclose(lib), 0);  // slots 1 and 3 are released here
    }
}

}  // namespace
