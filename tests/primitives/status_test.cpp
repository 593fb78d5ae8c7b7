/*
 * Checks that qmx_status_text maps each status code to its fixed "name: description" string. Codes
 * whose names end in Err are negative and the others positive. Any code outside the table returns
 * the very same string pointer as qmxStsUnknownStatusCodeErr.
 */
#include <gtest/gtest.h>

#include "qmx/core.h"

namespace {

// Each row pairs a code with its exact text. The rows cover the error codes, which are negative,
// and the positive warning codes, which include the processor-check statuses.
TEST(StatusText, EveryCodeOfTheLibrary) {
    const struct {
        qmx_status code;
        const char* text;
    } rows[] = {
        {0, "qmxStsNoErr: No error, it's OK"},
        {-5, "qmxStsBadArgErr: Function arg/param is bad"},
        {-6, "qmxStsSizeErr: Wrong value of data size"},
        {-8, "qmxStsNullPtrErr: Null pointer error"},
        {-9, "qmxStsMemAllocErr: Not enough memory allocated for the operation"},
        {-10, "qmxStsDivByZeroErr: An attempt to divide by zero"},
        {-15, "qmxStsFftOrderErr: Invalid value of the FFT order parameter"},
        {-16, "qmxStsFftFlagErr: Invalid value of the FFT flag parameter"},
        {-17, "qmxStsContextMatchErr: Context parameter doesn't match the operation"},
        {-179, "qmxStsNotPosDefErr: Not positive-definite matrix"},
        {-182,
         "qmxStsStrideMatrixErr: Stride value is not positive or not dividend to size of data "
         "type"},
        {-204, "qmxStsSizeMatchMatrixErr: Unsuitable sizes of the source matrices"},
        {-216, "qmxStsUnknownStatusCodeErr: Unknown Status Code"},
        {6, "qmxStsDivByZero: Zero value(s) of the divisor in the function Div"},
        {7, "qmxStsLnZeroArg: Zero value(s) of the argument in the function Ln"},
        {8, "qmxStsLnNegArg: Negative value(s) of the argument in the function Ln"},
        {18, "qmxStsSingularity: Singularity occurred in the operation"},
        {19, "qmxStsDomain: Argument is out of the function domain"},
        {20, "qmxStsNonOrvekCpu: The target cpu is not Genuine Orvek"},
        {21, "qmxStsCpuMismatch: The processor type code is not known"},
        {36, "qmxStsNotSupportedCpu: The cpu is not supported"},
    };
    // EXPECT_STREQ compares the contents, and the code is streamed on failure so the mismatching
    // row can be identified.
    for (const auto& row : rows) EXPECT_STREQ(qmx_status_text(row.code), row.text) << row.code;
}

// EXPECT_EQ here compares pointers, not text, so every unknown code must return the same string
// object. The codes include gaps between known values (-1, 43), values far out of range, and the
// int32 extremes.
TEST(StatusText, UnknownCodesShareTheFallbackText) {
    const char* unknown = qmx_status_text(qmxStsUnknownStatusCodeErr);
    for (qmx_status code : {43, 1000, -1, -9999, -10000, INT32_MIN, INT32_MAX})
        EXPECT_EQ(qmx_status_text(code), unknown) << code;
}

}  // namespace
