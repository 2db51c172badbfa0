// The whole main view in its window, fed known tones through the processor, at 1x and 2x: a stereo
// dBFS bar meter, a BBC PPM bar meter, a 5.1 multi-channel bar meter with the phase meter, a
// twin-needle Nordic meter and a grid of Nordic needles; and the goniometer beside a twin-needle
// BBC meter and below a stereo BBC bar meter, fed a stereo pair with side content. Each must read the level it was fed:
// every measurer reads its tone's level, every bar ends at that level's pixel and every needle
// points at that level's scale position. Writes main-view-<name>-1x.png and -2x.png to the
// screenshot folder.

#include "display/BarComponent.h"
#include "display/GoniometerComponent.h"
#include "display/GoniometerRenderer.h"
#include "display/NeedleMeterComponent.h"
#include "display/OvnBarMeter.h"
#include "display/OvnNeedleMeter.h"
#include "support/MainViewFixture.h"
#include "support/NeedsDisplay.h"
#include "support/Screenshots.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace mainviewscreenshottest
{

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

/** Every level measurer reads its expected level, every bar ends at that level's pixel and every
    needle points at that level's scale position. */
void expectReadings (MainView& mv, const std::vector<double>& readingsDb)
{
    auto& group = mv.group();
    const auto parameters = group.parameters;

    int levelMeasurers = 0;
    for (int i = 0; i < group.getNumMeasurers(); ++i)
    {
        auto& m = *group.getMeasurer (i);
        if (m.getKind() == LevelMeasurer::phase)
            continue;
        ASSERT_LT (levelMeasurers, static_cast<int> (readingsDb.size()));
        const double expectedDb = readingsDb[static_cast<std::size_t> (levelMeasurers++)];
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
    EXPECT_EQ (levelMeasurers, static_cast<int> (readingsDb.size()));
}

void writeScreenshots (MainView& mv, const char* name)
{
    for (const int scale : {1, 2})
    {
        const auto image =
            mv.view().createComponentSnapshot (mv.view().getLocalBounds(), true, static_cast<float> (scale));
        EXPECT_EQ (image.getWidth(), mv.view().getWidth() * scale);
        writeScreenshot (image, juce::String ("main-view-") + name + "-" + juce::String (scale) + "x.png");
    }
}

constexpr int goniometerBelow = 1, goniometerBeside = 2; // goniometerPlacement
constexpr double stereoLeftDb = -8.0, stereoRightDb = -12.0;

/** One second of a stereo pair with side content: a 1 kHz tone on the left and the same tone,
    quieter and 40 degrees behind, on the right. Ticks after every thirtieth of a second of audio,
    as the application's timer does, so the goniometer takes every batch of points. */
void feedStereoWithSide (MainView& mv)
{
    auto& plugin = *mv.plugin;
    constexpr int blockSize = 400, blocksPerTick = 4; // within the prepared block size
    const double twoPi = 2.0 * 3.14159265358979323846;
    const auto leftGain = testsupport::dbToGain (stereoLeftDb), rightGain = testsupport::dbToGain (stereoRightDb);
    juce::AudioBuffer<float> block (plugin.getTotalNumInputChannels(), blockSize);
    juce::MidiBuffer midi;

    for (int n = 0; n < 30 * blocksPerTick; ++n)
    {
        block.clear();
        for (int i = 0; i < blockSize; ++i)
        {
            const double phase = twoPi * 1000.0 * (n * blockSize + i) / rate;
            block.setSample (0, i, static_cast<float> (leftGain * std::sin (phase)));
            block.setSample (1, i, static_cast<float> (rightGain * std::sin (phase - twoPi * 40.0 / 360.0)));
        }
        plugin.processBlock (block, midi);
        if ((n + 1) % blocksPerTick == 0)
            mv.group().tick (juce::Time::getMillisecondCounter()); // the clock the audio side stamps
    }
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
        expectReadings (mv, shot.readingsDb);
        writeScreenshots (mv, shot.name);
    }
}

TEST (MainViewScreenshot, GoniometerBesideTwinNeedlesAndBelowStereoBars)
{
    SKIP_WITHOUT_DISPLAY();
    struct GoniometerShot
    {
        const char* name;
        int displayType;
        int placement;
        bool vertical;
    };
    const GoniometerShot shots[] = {
        {"goniometer-beside-bbc-twin-needle", 10, goniometerBeside, false},
        {"goniometer-below-stereo-bar", 70, goniometerBelow, true},
    };

    for (const auto& shot : shots)
    {
        SCOPED_TRACE (shot.name);
        MainView mv (
            [&shot] (MeterSettings& s)
            {
                useMeter (s, MeterType::TypeIIa_BBC, shot.displayType, shot.vertical);
                auto& record = s.getCurrentMeterTypeSettings();
                record.isGoniometerEnabled = true;
                record.goniometerPlacement = shot.placement;
                s.lastNeedleMeterHeight = 180;
                s.lastBarLength = 300;
            });
        feedStereoWithSide (mv);
        expectReadings (mv, {stereoLeftDb, stereoRightDb});

        // The goniometer sits beside or below the meters, clear of them.
        auto* goniometer = mv.view().getGoniometerView();
        ASSERT_NE (goniometer, nullptr);
        juce::Component* meters = mv.view().getNeedleMeter();
        if (meters == nullptr)
            meters = mv.view().getBarMeter();
        ASSERT_NE (meters, nullptr);
        if (shot.placement == goniometerBeside)
            EXPECT_GE (goniometer->getX(), meters->getRight());
        else
            EXPECT_GE (goniometer->getY(), meters->getBottom());
        EXPECT_TRUE (mv.view().getLocalBounds().contains (goniometer->getBounds()));

        // The trace is an ellipse, not the mid axis, and leans to the louder left channel's diagonal
        // (left alone plots the falling one: x and y grow together).
        auto& renderer = dynamic_cast<FadingCanvasRenderer&> (*goniometer->getRenderer());
        const auto& canvas = renderer.getCanvasImage();
        const double centre = canvas.getWidth() / 2.0;
        int offAxis = 0;
        double lean = 0.0;
        for (int y = 0; y < canvas.getHeight(); ++y)
            for (int x = 0; x < canvas.getWidth(); ++x)
                if (canvas.getPixelAt (x, y).getAlpha() > 0)
                {
                    offAxis += std::abs (x - centre) >= 2.0 ? 1 : 0;
                    lean += (x - centre) * (y - centre);
                }
        EXPECT_GT (offAxis, 10);
        EXPECT_GT (lean, 0.0);

        writeScreenshots (mv, shot.name);
    }
}

TEST (MainViewScreenshot, FaceTextsNeitherRunTogetherNorFallBelowEightPixelsAt1x)
{
    // Scale labels, units and channel names of bar and needle faces at the views' own sizes:
    // no two texts of a face overlap, and none is set smaller than 8 pixels at 1x. The low ends of
    // the dBFS and DIN scales crowd their marks; the 5.1 row has thin bars and a narrow label strip.
    SKIP_WITHOUT_DISPLAY();
    struct Row
    {
        const char* name;
        MeterType type;
        int displayType;
        bool vertical;
        bool surround;
    };
    const Row rows[] = {
        {"dBFS lying bars", MeterType::dBFS, 70, false, false},
        {"dBFS upright bars", MeterType::dBFS, 70, true, false},
        {"DIN upright bars", MeterType::TypeI_DIN, 70, true, false},
        {"DIN lying bars", MeterType::TypeI_DIN, 70, false, false},
        {"dBFS twin needles", MeterType::dBFS, 10, false, false},
        {"DIN twin needles", MeterType::TypeI_DIN, 10, false, false},
        {"5.1 upright bars", MeterType::dBFS, 110, true, true},
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        MainView mv (
            [&row] (MeterSettings& s)
            {
                useMeter (s, row.type, row.displayType, row.vertical);
                if (row.surround)
                {
                    routeSurround (s);
                    s.showPhase = true;
                    s.phaseChan1 = 0;
                    s.phaseChan2 = 1;
                }
            });
        mv.view().createComponentSnapshot (mv.view().getLocalBounds(), true, 1.0f); // paints every face

        std::vector<std::vector<DrawnText>> faces;
        if (auto* bars = mv.view().getBarMeter())
            faces.push_back (bars->getDrawnText());
        if (auto* needles = mv.view().getNeedleMeter())
            for (int i = 0; auto* holder = needles->getNeedleHolder (i); ++i)
                if (holder->drawsFace())
                    faces.push_back (holder->getDrawnLabels());
        ASSERT_FALSE (faces.empty());

        for (const auto& texts : faces)
        {
            EXPECT_GE (texts.size(), 4u);
            for (size_t i = 0; i < texts.size(); ++i)
            {
                EXPECT_GE (texts[i].fontHeight, 8.0f) << texts[i].text;
                for (size_t j = i + 1; j < texts.size(); ++j)
                    EXPECT_FALSE (texts[i].area.intersects (texts[j].area))
                        << texts[i].text << " " << texts[i].area.toString() << " / " << texts[j].text << " "
                        << texts[j].area.toString();
            }
        }
    }
}

// A loudness meter whose measurement cannot start (speech gating with no speech channel routed)
// shows the reason over its read-outs and bar.
TEST (MainViewScreenshot, ALoudnessMeasurementThatCannotStart)
{
    SKIP_WITHOUT_DISPLAY();
    MainView mv (
        [] (MeterSettings& s)
        {
            useMeter (s, MeterType::Loudness_EBU, 80);
            s.getCurrentMeterTypeSettings().enableSpeechGatedLoudness = true;
            s.channelWeights = {1, 1};
        });
    ASSERT_NE (mv.view().getNotice(), nullptr);
    writeScreenshots (mv, "loudness-cannot-start");
}
} // namespace mainviewscreenshottest
