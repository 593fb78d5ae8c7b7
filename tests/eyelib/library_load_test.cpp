// libbrellix.so loaded and unloaded as the program does: a fresh table at
// load, every block the caller still holds and the passing-path state
// released at unload (LeakSanitizer reports any that is not in the
// sanitizer build).
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <brellix/brellix.h>

#include "support/build_info.hpp"

namespace {

TEST(BrellixLoad, LoadClearsTheTableAndUnloadReleasesEveryBlock) {
    for (int round = 0; round < 2; ++round) {
        void* lib = dlopen(corvane_test::build::brellix_library(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto axis =
            reinterpret_cast<decltype(&Brellix_CREATE_X_DATA)>(dlsym(lib, "Brellix_CREATE_X_DATA"));
        auto release =
            reinterpret_cast<decltype(&Brellix_HANDLE_FREE)>(dlsym(lib, "Brellix_HANDLE_FREE"));
        auto resolve = reinterpret_cast<decltype(&Brellix_RESOLVE_UI_PASSING_PATH)>(
            dlsym(lib, "Brellix_RESOLVE_UI_PASSING_PATH"));
        ASSERT_TRUE(axis && release && resolve);
        EXPECT_EQ(dlsym(lib, "find_slot"), nullptr) << "internal functions stay hidden";

        double* x = nullptr;
        BrellixHandle h[3] = {};
        EXPECT_EQ(axis(8, 1.0, &x, &h[0]), Brellix_SUCCESS);
        EXPECT_EQ(h[0], 1) << "the first allocation after load";
        EXPECT_EQ(axis(1 << 16, 1.0, &x, &h[1]), Brellix_SUCCESS);
        const double crossings[] = {0, 10, 30, 60};
        int32_t* counts = nullptr;
        EXPECT_EQ(resolve(4, crossings, 1e-12, 10e-12, 0, 3, BrellixPathOptions{}, &counts, &h[2]),
                  Brellix_SUCCESS);
        EXPECT_EQ(h[2], 3);
        EXPECT_EQ(release(h[1]), Brellix_SUCCESS);
        EXPECT_EQ(dlclose(lib), 0);  // handles 1 and 3 are released here
    }
}

}  // namespace
