#include "metering/classic/TruePeakMeteringAdapters.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include "ClassicMeterRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace tnvMetering;
using testsupport::ClassicMeter;

namespace
{
constexpr double pi = 3.14159265358979323846;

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
    // A 1 kHz sine reads its amplitude; a tone at a quarter of the rate whose samples fall at
    // +-45 degrees reads above its sample peak (-3.01 dB).
    struct Row
    {
        double frequencyHz, phase, amplitude;
        int rate, blockSize;
        bool isInterleaved;
        float expectedDb, toleranceDb;
    };
    const Row rows[] = {
        {1000.0, 0.3, 1.0, 48000, 4096, false, 0.0f, 0.03f},
        {1000.0, 0.7, 0.5, 44100, 509, true, -6.02f, 0.03f},
        {12000.0, pi / 4.0, 1.0, 48000, 1, false, -1.07f, 0.1f},
    };
    for (const auto& adapter : adapterRows)
    {
        for (const auto& row : rows)
        {
            SCOPED_TRACE (testing::Message ()
                          << adapter.name << " " << row.frequencyHz << " Hz block " << row.blockSize);
            ClassicMeter meter (row.rate, row.isInterleaved ? 2 : 1, adapter.type);
            ASSERT_EQ (meter.result, 0);
            const auto tone = testsupport::sine (row.frequencyHz, row.rate, row.amplitude, row.rate / 2, row.phase);
            const auto out = row.isInterleaved ? testsupport::runInterleaved (*meter.meter, 2, tone, row.blockSize, 1)
                                               : testsupport::runMono (*meter.meter, tone, row.blockSize);
            float hold[2] = {};
            meter->getLevels (1, hold);
            EXPECT_NEAR (hold[0], row.expectedDb, row.toleranceDb);
            EXPECT_NEAR (testsupport::maxOf (out, static_cast<std::size_t> (row.rate / 4)), row.expectedDb,
                         row.toleranceDb);
        }
    }
}

TEST (TruePeakMeteringAdapter, CallsLongerThanTheBlockSizeAreSplit)
{
    const int rate = 48000;
    const auto tone = testsupport::sine (3000.0, rate, 0.8, 5000, 0.2);
    std::vector<float> interleaved (tone.size () * 2);
    for (std::size_t i = 0; i < tone.size (); ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = tone[i];

    CFastTruePeakMeteringAdapter small (rate, 2, 64);
    ASSERT_EQ (small.getDetectorResult (), 0);
    std::vector<float> out (interleaved.size ());
    {
        testsupport::AllocationGuard guard;
        small.processInterleaved (interleaved.data (), out.data (), static_cast<int> (tone.size ()));
        EXPECT_EQ (guard.count (), 0u);
    }
    CFastTruePeakMeteringAdapter large (rate, 2, 8192);
    std::vector<float> reference (interleaved.size ());
    large.processInterleaved (interleaved.data (), reference.data (), static_cast<int> (tone.size ()));
    for (std::size_t i = 0; i < out.size (); ++i)
        ASSERT_NEAR (out[i], reference[i], 1e-4f) << i;
}
