/*
 * Turns a status code into its message by a linear search of a constant table, and maps any code
 * without a row to the message of qmxStsUnknownStatusCodeErr. A static_assert checks at compile
 * time that the codes rise strictly, so a row added out of order or a repeated code stops the
 * build. find itself does not rely on that order.
 */
#include <cstdint>
#include <iterator>

#include "qmx/core.h"

namespace {

struct StatusRow {
    std::int32_t code;
    const char* text;
};

// Sorted by ascending code.
constexpr StatusRow kStatusTable[] = {
    {-216, "qmxStsUnknownStatusCodeErr: Unknown Status Code"},
    {-204, "qmxStsSizeMatchMatrixErr: Unsuitable sizes of the source matrices"},
    {-182,
     "qmxStsStrideMatrixErr: Stride value is not positive or not dividend to size of data type"},
    {-179, "qmxStsNotPosDefErr: Not positive-definite matrix"},
    {-17, "qmxStsContextMatchErr: Context parameter doesn't match the operation"},
    {-16, "qmxStsFftFlagErr: Invalid value of the FFT flag parameter"},
    {-15, "qmxStsFftOrderErr: Invalid value of the FFT order parameter"},
    {-10, "qmxStsDivByZeroErr: An attempt to divide by zero"},
    {-9, "qmxStsMemAllocErr: Not enough memory allocated for the operation"},
    {-8, "qmxStsNullPtrErr: Null pointer error"},
    {-6, "qmxStsSizeErr: Wrong value of data size"},
    {-5, "qmxStsBadArgErr: Function arg/param is bad"},
    {0, "qmxStsNoErr: No error, it's OK"},
    {6, "qmxStsDivByZero: Zero value(s) of the divisor in the function Div"},
    {7, "qmxStsLnZeroArg: Zero value(s) of the argument in the function Ln"},
    {8, "qmxStsLnNegArg: Negative value(s) of the argument in the function Ln"},
    {18, "qmxStsSingularity: Singularity occurred in the operation"},
    {19, "qmxStsDomain: Argument is out of the function domain"},
    {20, "qmxStsNonOrvekCpu: The target cpu is not Genuine Orvek"},
    {21, "qmxStsCpuMismatch: The processor type code is not known"},
    {36, "qmxStsNotSupportedCpu: The cpu is not supported"},
};

// Strictly increasing neighbours mean the table is both sorted and free of duplicates; a repeated
// code fails the >= test.
constexpr bool sorted_and_unique() {
    for (std::size_t i = 1; i < std::size(kStatusTable); ++i)
        if (kStatusTable[i - 1].code >= kStatusTable[i].code) return false;
    return true;
}
static_assert(sorted_and_unique());

constexpr const char* find(std::int32_t code) {
    for (const StatusRow& row : kStatusTable)
        if (row.code == code) return row.text;
    return nullptr;
}

}  // namespace

// For -8 this returns the null pointer text. For 42, which has no row, it returns the fallback
// text, which is null only if qmxStsUnknownStatusCodeErr itself has no row.
extern "C" const char* qmx_status_text(qmx_status code) {
    const char* text = find(code);
    return text ? text : find(qmxStsUnknownStatusCodeErr);
}
