#include "metering/classic/TruePeakMeteringAdapters.h"
#include "framework/vector/MathConstants.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include "ClassicMeterRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace truepeakmeteringadapterstest
{

using namespace tnvMetering;
using tenvar::MathConstants;
using testsupport::ClassicMeter;

namespace
{

struct AdapterRow
{
    int type;
    const char* name;
};
const AdapterRow adapterRows[] = {{CMeteringIf::typeFastTruePeak, "fast"}};
} // namespace

TEST (TruePeakMeteringAdapter, FactoryRefusesRatesAndChannelCountsTheDetectorCannotTake)
{
    for (const auto& row : adapterRows)
    {
        SCOPED_TRACE (row.name);
        CMeteringIf* meter = nullptr;
        EXPECT_EQ (CMeteringIf::CreateInstance (&meter, 0, 2, row.type), 5000004);
        EXPECT_EQ (meter, nullptr);
        EXPECT_EQ (CMeteringIf::CreateInstance (&meter, 48000, 0, row.type), 5000005);
        EXPECT_EQ (meter, nullptr);
        ClassicMeter fine (48000, 2, row.type);
        ASSERT_EQ (fine.result, 0);
        EXPECT_EQ (fine->getParam (0), 0.0f);
        EXPECT_EQ (fine->getParam (1), 300.0f);
    }
}

TEST (TruePeakMeteringAdapter, ReadsTheTruePeakOfSinesInDb)
{
    // A 1 kHz sine reads its amplitude. A tone at a quarter of the rate whose samples fall at
    // +-45 degrees has a sample peak of -3.01 dB and a true peak of 0 dB: the polyphase meter must
    // read it within EBU Tech 3341's true-peak tolerance (+0.2 / -0.4 dB); the Catmull-Rom meter
    // reads 1.25 * 0.7071 (-1.07 dB), its interpolation peak midway between two samples.
    struct Row
    {
        double frequencyHz, phase, amplitude;
        int rate, blockSize;
        bool isInterleaved;
        float expectedDb[2], lowerDb[2], upperDb[2]; // fast, polyphase
    };
    const Row rows[] = {
        {1000.0, 0.3, 1.0, 48000, 4096, false, {0.0f, 0.0f}, {0.03f, 0.03f}, {0.03f, 0.03f}},
        {1000.0, 0.7, 0.5, 44100, 509, true, {-6.02f, -6.02f}, {0.03f, 0.03f}, {0.03f, 0.03f}},
        {12000.0, MathConstants<double>::pi / 4.0, 1.0, 48000, 1, false, {-1.07f, 0.0f}, {0.1f, 0.4f}, {0.1f, 0.2f}},
    };
    for (std::size_t a = 0; a < std::size (adapterRows); ++a)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (testing::Message()
                          << adapterRows[a].name << " " << row.frequencyHz << " Hz block " << row.blockSize);
            ClassicMeter meter (row.rate, row.isInterleaved ? 2 : 1, adapterRows[a].type);
            ASSERT_EQ (meter.result, 0);
            const auto tone = testsupport::sine (row.frequencyHz, row.rate, row.amplitude, row.rate / 2, row.phase);
            const auto out = row.isInterleaved ? testsupport::runInterleaved (*meter.meter, 2, tone, row.blockSize, 1)
                                               : testsupport::runMono (*meter.meter, tone, row.blockSize);
            float hold[2] = {};
            meter->getLevels (1, hold);
            const float steady = testsupport::maxOf (out, static_cast<std::size_t> (row.rate / 4));
            for (float reading : {hold[0], steady})
            {
                EXPECT_GE (reading, row.expectedDb[a] - row.lowerDb[a]);
                EXPECT_LE (reading, row.expectedDb[a] + row.upperDb[a]);
            }
        }
    }
}

namespace
{
template <typename Adapter> void checkSplitting()
{
    // One call of 5000 frames through an adapter with 64-frame buffers gives the same output as
    // through one with room for all of them, without allocating.
    const int rate = 48000;
    const auto tone = testsupport::sine (3000.0, rate, 0.8, 5000, 0.2);
    std::vector<float> interleaved (tone.size() * 2);
    for (std::size_t i = 0; i < tone.size(); ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = tone[i];

    Adapter small (rate, 2, 64);
    ASSERT_EQ (small.getDetectorResult(), 0);
    std::vector<float> out (interleaved.size());
    {
        testsupport::AllocationGuard guard;
        small.processInterleaved (interleaved.data(), out.data(), static_cast<int> (tone.size()));
        EXPECT_EQ (guard.count(), 0u);
    }
    Adapter large (rate, 2, 8192);
    std::vector<float> reference (interleaved.size());
    large.processInterleaved (interleaved.data(), reference.data(), static_cast<int> (tone.size()));
    for (std::size_t i = 0; i < out.size(); ++i)
        ASSERT_NEAR (out[i], reference[i], 1e-4f) << i;
}
} // namespace

TEST (TruePeakMeteringAdapter, CallsLongerThanTheBlockSizeAreSplit)
{
    {
        SCOPED_TRACE ("fast");
        checkSplitting<CFastTruePeakMeteringAdapter>();
    }
    {
        SCOPED_TRACE ("polyphase");
        checkSplitting<CTruePeakMeteringAdapter>();
    }
}
} // namespace truepeakmeteringadapterstest
