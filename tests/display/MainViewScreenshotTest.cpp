// The whole main view in its window, fed known tones through the processor, at 1x and 2x: a stereo
// dBFS bar meter, a BBC PPM bar meter, a 5.1 multi-channel bar meter with the phase meter, a
// twin-needle Nordic meter and a grid of Nordic needles. Each must read the level it was fed:
// every measurer reads its tone's level, every bar ends at that level's pixel and every needle
// points at that level's scale position. Writes main-view-<name>-1x.png and -2x.png to the
// screenshot folder.

#include "MainViewFixture.h"
#include "display/BarComponent.h"
#include "display/NeedleMeterComponent.h"
#include "display/OvnBarMeter.h"
#include "display/OvnNeedleMeter.h"
#include "support/Screenshots.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace mainviewtest;

namespace
{
/** One second of a 1 kHz tone per input channel at the given peak levels (dBFS; channels past the
    list stay silent), through processBlock in blocks of 10 ms; then one tick, which the views
    follow. */
void feedTones (MainView& mv, const std::vector<double>& levelsDb)
{
    auto& plugin = *mv.plugin;
    const int channels = plugin.getTotalNumInputChannels();
    ASSERT_GE (channels, static_cast<int> (levelsDb.size()));
    constexpr int blockSize = 480;
    const auto tone = testsupport::sine (1000.0, rate, 1.0, static_cast<int> (rate));
    juce::AudioBuffer<float> block (channels, blockSize);
    juce::MidiBuffer midi;

    for (int offset = 0; offset + blockSize <= static_cast<int> (tone.size()); offset += blockSize)
    {
        block.clear();
        for (int c = 0; c < static_cast<int> (levelsDb.size()); ++c)
        {
            const auto gain = static_cast<float> (testsupport::dbToGain (levelsDb[static_cast<std::size_t> (c)]));
            block.copyFrom (c, 0, tone.data() + offset, blockSize, gain);
        }
        plugin.processBlock (block, midi);
    }
    mv.group().tick (juce::Time::getMillisecondCounter());
}

double toDb (double level)
{
    return 20.0 * std::log10 (juce::jmax (level, 1.0e-9));
}

struct Shot
{
    const char* name;
    std::function<void (MeterSettings&)> configure;
    std::vector<double> channelLevelsDb; ///< fed to the input channels
    std::vector<double> readingsDb;      ///< expected per level measurer, in order
};

void routeSurround (MeterSettings& s)
{
    routeChannels (s, {0, 1, 2, 3, 4, 5});
    const char* labels[] = {"L", "R", "C", "LFE", "Ls", "Rs"};
    for (int i = 0; i < 6; ++i)
        s.channelDisplays[i]->label = labels[i];
}
} // namespace

TEST (MainViewScreenshot, MetersReadTheLevelsTheyWereFedAt1xAnd2x)
{
    SKIP_WITHOUT_DISPLAY();
    const Shot shots[] = {
        {"stereo-dbfs-bar",
         [] (MeterSettings& s)
         {
             useMeter (s, MeterType::dBFS, 70);
             s.lastBarLength = 520;
         },
         {-6.0, -20.0},
         {-6.0, -20.0}},
        {"bbc-ppm-bar",
         [] (MeterSettings& s)
         {
             useMeter (s, MeterType::TypeIIa_BBC, 70, true);
             s.lastBarLength = 420;
         },
         {-18.0, -10.0},
         {-18.0, -10.0}},
        {"surround-bar",
         [] (MeterSettings& s)
         {
             useMeter (s, MeterType::dBFS, 110, true);
             routeSurround (s);
             s.showPhase = true;
             s.phaseChan1 = 0;
             s.phaseChan2 = 1;
             s.lastBarLength = 420;
         },
         {-3.0, -6.0, -9.0, -30.0, -12.0, -18.0},
         {-3.0, -6.0, -9.0, -30.0, -12.0, -18.0}},
        {"nordic-twin-needle",
         [] (MeterSettings& s)
         {
             useMeter (s, MeterType::TypeI_Nordic, 10);
             s.lastNeedleMeterHeight = 180;
         },
         {-18.0, -9.0},
         {-18.0, -9.0}},
        {"needle-grid",
         [] (MeterSettings& s)
         {
             useMeter (s, MeterType::TypeI_Nordic, 61);
             s.getCurrentMeterTypeSettings().isBlock = true;
             routeSurround (s);
             s.channelDisplays[5]->channelNum = -1;
             s.showPhase = false;
             s.lastNeedleMeterHeight = 150;
         },
         {-24.0, -18.0, -12.0, -40.0, -6.0},
         {-24.0, -18.0, -12.0, -40.0, -6.0}},
    };

    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        MainView mv (shot.configure);
        feedTones (mv, shot.channelLevelsDb);
        auto& group = mv.group();
        const auto parameters = group.parameters;

        int levelMeasurers = 0;
        for (int i = 0; i < group.getNumMeasurers(); ++i)
        {
            auto& m = *group.getMeasurer (i);
            if (m.getKind() == LevelMeasurer::phase)
                continue;
            ASSERT_LT (levelMeasurers, static_cast<int> (shot.readingsDb.size()));
            const double expectedDb = shot.readingsDb[static_cast<std::size_t> (levelMeasurers++)];
            EXPECT_NEAR (toDb (m.level.get()), expectedDb, 0.3) << m.getName();
            const auto expectedLevel = static_cast<float> (testsupport::dbToGain (expectedDb));

            if (auto* bars = mv.view().getBarMeter())
            {
                const auto* bar = bars->getBar (i);
                ASSERT_NE (bar, nullptr);
                EXPECT_NEAR (bar->getLevelPixel(), bar->levelToPixel (m, expectedLevel), 2) << m.getName();
            }
            if (auto* needles = mv.view().getNeedleMeter())
            {
                const auto* holder = needles->getNeedleHolder (i);
                ASSERT_NE (holder, nullptr);
                EXPECT_NEAR (holder->getLastPosition(), m.getScale().levelToPosition (parameters, expectedLevel), 0.01f)
                    << m.getName();
            }
        }
        EXPECT_EQ (levelMeasurers, static_cast<int> (shot.readingsDb.size()));

        for (const int scale : {1, 2})
        {
            const auto image =
                mv.view().createComponentSnapshot (mv.view().getLocalBounds(), true, static_cast<float> (scale));
            EXPECT_EQ (image.getWidth(), mv.view().getWidth() * scale);
            writeScreenshot (image, juce::String ("main-view-") + shot.name + "-" + juce::String (scale) + "x.png");
        }
    }
}
