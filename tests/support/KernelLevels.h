#pragma once

#include "metering/classic/LaneVector.h"

#include <gtest/gtest.h>

namespace testsupport
{
/** Runs body once for every build of the vector kernels (AVX-512, AVX2 and the baseline, as far
    as the processor runs them), limiting the meters set up inside body to that build; the limit
    is lifted again afterwards, also when body fails. */
template <typename Body> void forEachKernelLevel (Body&& body)
{
    struct Restore
    {
        ~Restore() { tnvMetering::kernelLevelLimit.store (2); }
    } restore;
    for (const int level : {2, 1, 0})
    {
        SCOPED_TRACE (testing::Message() << "kernel level " << level);
        tnvMetering::kernelLevelLimit.store (level);
        body();
    }
}
} // namespace testsupport
