#pragma once

namespace tenvar
{
namespace Metering
{

/** Sums of squares of several channels side by side: channel c's sum lands in sums[c], accumulated
    in float from sample 0 upwards, exactly as a scalar loop `sum += x[i] * x[i]` does, so every
    sum equals that loop's bit for bit. The channels run in the lanes of short float vectors.

    Which build runs is fixed when the caller is set up: chooseEnergyLanesWide() there (it follows
    kernelLevelLimit), the answer handed to every call. Never allocates. */
bool chooseEnergyLanesWide();

void sumSquaresSideBySide (const float* const* channels, int numChannels, int numSamples, float* sums,
                           bool wide) noexcept;

} // namespace Metering
} // namespace tenvar
