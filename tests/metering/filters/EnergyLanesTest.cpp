#include "metering/filters/EnergyLanes.h"
#include "metering/filters/SingleChannelEnergyProcessor.h"
#include "support/KernelLevels.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace energylanestest
{

namespace
{
std::uint32_t bitsOf (float value)
{
    std::uint32_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);
    return bits;
}
} // namespace

// Each channel's side-by-side sum must equal its own SingleChannelEnergyProcessor's bit for bit:
// every build of the kernels, 1 to 12 channels (partly filled lane groups and more than one
// group), lengths around the transposition chunk, and loud, silent, denormal and tiny signals.
TEST (EnergyLanesTest, SideBySideSumsEqualOneChannelAtATimeBitForBit)
{
    const int lengths[] = {1, 5, 31, 32, 33, 64, 97, 4800};
    testsupport::forEachKernelLevel (
        [&]
        {
            const bool wide = tenvar::Metering::chooseEnergyLanesWide();
            for (int numChannels = 1; numChannels <= 12; ++numChannels)
            {
                for (const int n : lengths)
                {
                    SCOPED_TRACE (testing::Message() << numChannels << " channels of " << n << " samples");
                    std::vector<std::vector<float>> signals;
                    std::vector<const float*> pointers;
                    for (int c = 0; c < numChannels; ++c)
                    {
                        std::mt19937 random (static_cast<unsigned int> (77 * c + n));
                        std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
                        const float scale = c % 4 == 0 ? 1.0f : (c % 4 == 1 ? 0.0f : (c % 4 == 2 ? 1e-39f : 3e-20f));
                        std::vector<float> signal (static_cast<std::size_t> (n));
                        for (float& value : signal)
                            value = uniform (random) * scale;
                        signals.push_back (signal);
                    }
                    for (const auto& signal : signals)
                        pointers.push_back (signal.data());

                    std::vector<float> sums (static_cast<std::size_t> (numChannels), -1.0f);
                    tenvar::Metering::sumSquaresSideBySide (pointers.data(), numChannels, n, sums.data(), wide);

                    for (int c = 0; c < numChannels; ++c)
                    {
                        tenvar::Metering::SingleChannelEnergyProcessor single{std::string()};
                        single.prepare (tenvar::ParameterMap(), true);
                        std::vector<float> copy (signals[static_cast<std::size_t> (c)]);
                        Vector<float>::Section x (copy.data(), n);
                        float expected = -2.0f;
                        single.process (x, expected);
                        ASSERT_EQ (bitsOf (sums[static_cast<std::size_t> (c)]), bitsOf (expected)) << "channel " << c;
                    }
                }
            }
        });
}

} // namespace energylanestest
