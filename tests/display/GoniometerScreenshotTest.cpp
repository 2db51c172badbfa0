// Pictures of the goniometer fed a stereo signal with some side content (two tones, the right
// one delayed in phase and a little quieter, plus a slow third tone on the left only), at display
// scales 1 and 2, with the settings' default decay and brightness. Writes goniometer-view-1x.png
// and goniometer-view-2x.png to the screenshot folder.

#include "display/GoniometerComponent.h"
#include "display/GoniometerRenderer.h"
#include "settings/MeterTypeSettings.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace goniometerscreenshottest
{

namespace
{
constexpr double rate = 48000.0;
constexpr int pointsPerTick = 1600; // a thirtieth of a second

/** Half a second of the stereo mix, written and drawn tick by tick. */
void feedStereoMix (GoniometerMeasurer& measurer, GoniometerComponent& view)
{
    const double twoPi = 2.0 * 3.14159265358979323846;
    std::vector<float> left (pointsPerTick), right (pointsPerTick);
    for (int tick = 0; tick < 15; ++tick)
    {
        for (int i = 0; i < pointsPerTick; ++i)
        {
            const double t = (tick * pointsPerTick + i) / rate;
            left[(size_t)i] = (float)(0.35 * std::sin (twoPi * 220.0 * t) + 0.12 * std::sin (twoPi * 1250.0 * t) +
                                      0.08 * std::sin (twoPi * 55.0 * t));
            right[(size_t)i] = (float)(0.3 * std::sin (twoPi * 220.0 * t + 0.7) + 0.1 * std::sin (twoPi * 1250.0 * t));
        }
        auto& buffer = measurer.getPointBuffer();
        buffer.appendPoints (left.data(), right.data(), pointsPerTick, buffer.gain.get());
        view.newDataAvailable();
    }
}
} // namespace

TEST (GoniometerScreenshot, StereoMixWithSideContent)
{
    GoniometerMeasurer measurer;
    GoniometerComponent view (measurer, 260);
    const MeterTypeSettings defaults;
    view.setDecay (defaults.goniometerDecay);
    view.setBrightness (defaults.goniometerBrightness);
    feedStereoMix (measurer, view);

    // The trace leaves the mid axis: the signal has side content.
    auto& renderer = dynamic_cast<FadingCanvasRenderer&> (*view.getRenderer());
    const auto& canvas = renderer.getCanvasImage();
    int offAxis = 0;
    for (int y = 0; y < canvas.getHeight(); ++y)
        for (int x = 0; x < canvas.getWidth(); ++x)
            if (std::abs (x - canvas.getWidth() / 2) > 10 && canvas.getPixelAt (x, y).getAlpha() > 0)
                ++offAxis;
    EXPECT_GT (offAxis, 200);

    for (const float scale : {1.0f, 2.0f})
    {
        SCOPED_TRACE (scale);
        const auto image = view.createComponentSnapshot (view.getLocalBounds(), true, scale);
        EXPECT_EQ (image.getWidth(), juce::roundToInt (260 * scale));
        writeScreenshot (image, juce::String ("goniometer-view-") + juce::String ((int)scale) + "x.png");
    }
}
} // namespace goniometerscreenshottest
