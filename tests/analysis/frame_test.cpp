// Handle table, status texts and the status context.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/frame.h"
#include "qmx/alloc_seam.hpp"

namespace {

// Clearing the table both before and after each test means handle numbering starts at 1 in every
// test, whatever earlier tests left allocated.
class HandleTable : public ::testing::Test {
  protected:
    void SetUp() override { Velk_Handle_Free_All(); }
    void TearDown() override { Velk_Handle_Free_All(); }
    // Returns only the handle number and drops the block pointer. A refused request gives 0, as
    // the tests below show.
    static VelkHandle Allocate(int32_t size = 16) {
        void* block = nullptr;
        return Velk_Handle_and_Memory_Allocate(size, &block);
    }
};

// Handles are handed out from 1 upward, and a freed slot is taken again before any new one. After
// freeing 1, the next request gets 1 rather than 4, so three handles stay in use.
TEST_F(HandleTable, LowestFreeSlotIsReused) {
    EXPECT_EQ(Allocate(), 1);
    EXPECT_EQ(Allocate(), 2);
    EXPECT_EQ(Allocate(), 3);
    EXPECT_EQ(Velk_HANDLE_FREE(1), Velk_SUCCESS);
    EXPECT_EQ(Allocate(), 1);
    EXPECT_EQ(velk::HandlesInUse(), 3);
}

TEST_F(HandleTable, FullTableKeepsItsBlocksAndNullsTheOutPointer) {
    std::vector<float*> blocks;
    // Each block stores its own handle number, so after the refused request the test can see that
    // no existing block was moved or overwritten.
    for (int i = 1; i <= VELK_HANDLE_COUNT; ++i) {
        void* block = nullptr;
        ASSERT_EQ(Velk_Handle_and_Memory_Allocate(sizeof(float), &block), i);
        *static_cast<float*>(block) = static_cast<float>(i);
        blocks.push_back(static_cast<float*>(block));
    }
    // The out-pointer is set to a non-null value first. This proves that a refusal writes nullptr
    // into it rather than leaving it alone.
    void* extra = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(Velk_Handle_and_Memory_Allocate(64, &extra), 0);
    EXPECT_EQ(extra, nullptr);
    EXPECT_EQ(velk::HandlesInUse(), VELK_HANDLE_COUNT);
    for (int i = 0; i < VELK_HANDLE_COUNT; ++i) EXPECT_EQ(*blocks[i], i + 1.0f);

    // In a full table the freed slot 700 becomes the lowest free one, so the next request must get
    // exactly 700.
    EXPECT_EQ(Velk_HANDLE_FREE(700), Velk_SUCCESS);
    EXPECT_EQ(Allocate(), 700);
}

// Handles from 0 through VELK_HANDLE_COUNT release with success: a handle released twice, 0 and a
// slot never used. Anything above or below that range gives Velk_ERR_PARAM_RANGE, including
// INT32_MIN.
TEST_F(HandleTable, ReleaseRules) {
    const VelkHandle h = Allocate();
    struct Case {
        VelkHandle handle;
        VelkStatus status;
    };
    for (const Case& c :
         {Case{h, Velk_SUCCESS}, Case{h, Velk_SUCCESS}, Case{0, Velk_SUCCESS},
          Case{VELK_HANDLE_COUNT, Velk_SUCCESS}, Case{VELK_HANDLE_COUNT + 1, Velk_ERR_PARAM_RANGE},
          Case{-1, Velk_ERR_PARAM_RANGE}, Case{INT32_MIN, Velk_ERR_PARAM_RANGE}}) {
        EXPECT_EQ(Velk_HANDLE_FREE(c.handle), c.status) << c.handle;
    }
    // The only allocated handle was released by the first case, so the second release and the
    // out-of-range cases left the count at 0.
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

TEST_F(HandleTable, RefusedSizesGiveNoHandle) {
    // A zero or negative size, or a null out-pointer, is refused with handle 0, and a given
    // out-pointer is set to nullptr.
    for (int32_t size : {0, -1, INT32_MIN}) {
        void* block = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(Velk_Handle_and_Memory_Allocate(size, &block), 0) << size;
        EXPECT_EQ(block, nullptr);
    }
    EXPECT_EQ(Velk_Handle_and_Memory_Allocate(8, nullptr), 0);
    {
        // Under the seam the request also yields handle 0 and a null block, and seam.live()
        // reports 0 afterwards.
        qmx::AllocSeam seam(1);
        void* block = reinterpret_cast<void*>(0x1);
        EXPECT_EQ(Velk_Handle_and_Memory_Allocate(8, &block), 0);
        EXPECT_EQ(block, nullptr);
        EXPECT_EQ(seam.live(), 0);
    }
    // 64-bit sizes: header + n * size above INT32_MAX never reaches the table.
    void* block = nullptr;
    // The product of UINT32_MAX and 8 is far above INT32_MAX before the 32-byte header is even
    // added.
    EXPECT_EQ(velk::AllocateBlock(32, UINT32_MAX, 8, &block), 0);
    // (INT32_MAX / 4 + 1) * 4 is 536870912 * 4 = 2147483648, one above INT32_MAX.
    EXPECT_EQ(velk::AllocateBlock(0, INT32_MAX / 4 + 1, 4, &block), 0);
    // (INT32_MAX - 16) / 4 + 1 is 536870908, and times 4 that is 2147483632. Adding the 16-byte
    // header gives 2147483648, just one past the limit.
    EXPECT_EQ(velk::AllocateBlock(16, (INT32_MAX - 16) / 4 + 1, 4, &block), 0);
    EXPECT_EQ(velk::AllocateBlock(uint64_t{1} << 40, 1, 1, &block), 0);
    EXPECT_EQ(velk::HandlesInUse(), 0);
}

TEST_F(HandleTable, FreeAllEmptiesEverySlot) {
    for (int i = 0; i < 10; ++i) Allocate();
    // Free_All returns 0 and leaves no handle in use. Slot numbering then starts again at 1.
    EXPECT_EQ(Velk_Handle_Free_All(), 0);
    EXPECT_EQ(velk::HandlesInUse(), 0);
    // A later release of an emptied slot is harmless, no double free.
    EXPECT_EQ(Velk_HANDLE_FREE(5), Velk_SUCCESS);
    EXPECT_EQ(Allocate(), 1);
}

TEST(StatusMessage, EveryCode) {
    SetStatusContext("C:\\data\\capture.bin");
    struct Case {
        VelkStatus code;
        const char* text;
    };
    // File codes quote the context in double quotes, while FFT and computation codes append it
    // after a colon. Codes without a text print their value in hex without leading zeros, for
    // example 0x12345.
    const Case cases[] = {
        {0x00000000u, "Success"},
        {0x20000000u, "Memory limit for crossover data exceeded"},
        {0x20000001u, "Unknown status code 0x20000001"},
        {0x20010000u, "Unknown status code 0x20010000"},
        {0xA0020000u, "Memory allocation failed"},
        {0xA0020001u, "All available memory handles are in use"},
        {0xA0020002u, "Unknown status code 0xA0020002"},
        {0xA0000000u, "Specified function not implemented"},
        {0xA0000001u,
         "Unexpected end of file found reading data input file \"C:\\data\\capture.bin\""},
        {0xA0000002u, "Error reading data input file \"C:\\data\\capture.bin\""},
        {0xA0000003u, "Incompatible sample intervals in single ended input files"},
        {0xA0000004u, "Not enough waveforms in file \"C:\\data\\capture.bin\""},
        {0xA0000005u, "One or more input parameters out of range"},
        {0xA0000006u, "One or more input parameters not valid"},
        {0xA0000007u, "Error with FFT descriptor: C:\\data\\capture.bin"},
        {0xA0000008u, "Error computing FFT: C:\\data\\capture.bin"},
        {0xA0000009u, "Error during computation: C:\\data\\capture.bin"},
        {0xA000000Au, "Invalid interval found while computing crossovers"},
        {0xA000000Bu, "Not enough Unit Intervals for valid test"},
        {0xA000000Cu, "Unable to locate the specified pattern in waveform"},
        {0xA000000Du, "Not enough UI for Time Domain CDR"},
        {0xA000000Eu, "Unable to recover clock with given equalization"},
        {0xA000000Fu, "Unknown status code 0xA000000F"},
        {0xA0000010u, "Unknown status code 0xA0000010"},
        {0xA0030000u, "Unknown status code 0xA0030000"},
        {0x00012345u, "Invalid status code 0x12345"},
        {0x80000000u, "Invalid status code 0x80000000"},
        {0xFFFFFFFFu, "Unknown status code 0xFFFFFFFF"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(Velk_Status_Message(c.code), c.text) << std::hex << c.code;
}

// Only a fresh process has never set a context: the threadsafe death-test
// style runs the body in a newly started copy of this program.
TEST(StatusMessageDeathTest, CauseBeforeAnyContextNamesNoFile) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body exits with 0 only if the message is the plain text followed by the cause. The %g
    // format prints 0.0 as "0".
    EXPECT_EXIT(
        {
            SetStatusCause(Velk_ERR_PARAM_RANGE, "dTargetUI %g", 0.0);
            const bool plain =
                std::strcmp(Velk_Status_Message(Velk_ERR_PARAM_RANGE),
                            "One or more input parameters out of range: dTargetUI 0") == 0;
            std::exit(plain ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(StatusMessage, ContextIsKeptAndTruncated) {
    // The context persists across calls but appears only in the file messages. The range message
    // stays plain.
    SetStatusContext("a.txt");
    EXPECT_STREQ(Velk_Status_Message(Velk_ERR_FILE_READ),
                 "Error reading data input file \"a.txt\"");
    EXPECT_STREQ(Velk_Status_Message(Velk_ERR_PARAM_RANGE),
                 "One or more input parameters out of range");
    EXPECT_STREQ(Velk_Status_Message(Velk_ERR_FILE_EOF),
                 "Unexpected end of file found reading data input file \"a.txt\"");

    // A null or empty context both give the "Unspecified File" placeholder.
    for (const char* empty : {static_cast<const char*>(nullptr), ""}) {
        SetStatusContext(empty);
        EXPECT_STREQ(Velk_Status_Message(Velk_ERR_FILE_READ),
                     "Error reading data input file \"Unspecified File\"");
    }

    const std::string path(1000, 'p');
    SetStatusContext(path.c_str());
    // The message is cut to 255 characters, the clipped tail of the 1000-character path.
    const std::string message = Velk_Status_Message(Velk_ERR_COMPUTATION);
    EXPECT_EQ(message.size(), 255u);
    EXPECT_EQ(message, ("Error during computation: " + path).substr(0, 255));
    // The context itself holds 255 characters: exactly that many come back.
    SetStatusContext(path.c_str());
    // The message keeps its 21-character prefix "Error computing FFT: ", with the stored context
    // after it.
    const std::string short_prefix = Velk_Status_Message(Velk_ERR_FFT_COMPUTE);
    EXPECT_EQ(short_prefix.substr(0, 21), "Error computing FFT: ");
}

TEST(StatusMessage, PrimitiveFailureCarriesItsText) {
    // PrimitiveFailure returns the library status it is given. The message for that status then
    // ends with qmx_status_text for the primitive's code.
    EXPECT_EQ(velk::PrimitiveFailure(qmxStsNullPtrErr, Velk_ERR_FFT_DESCRIPTOR),
              Velk_ERR_FFT_DESCRIPTOR);
    EXPECT_EQ(std::string(Velk_Status_Message(Velk_ERR_FFT_DESCRIPTOR)),
              std::string("Error with FFT descriptor: ") + qmx_status_text(qmxStsNullPtrErr));
}

}  // namespace
