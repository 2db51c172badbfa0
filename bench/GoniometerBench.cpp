// What one tick of the goniometer costs the message thread: taking a batch of points (1600, a
// thirtieth of a second at 48 kHz, stereo with some side content), plotting them into the fading
// canvas and fading it, then painting the view (frame, screen and graticule from the cached
// picture, the canvas over it), at display scales 1 and 2. Beside it the same tick with the
// picture of frame, screen and graticule drawn anew each time, as a view without that cache would.
//
//     build/bench/goniometer_bench [ticks] [view size in pixels]
//
// Defaults: 3000 ticks, a 300-pixel view. Each case runs three times; the best run counts.

#include "display/GoniometerComponent.h"
#include "engine/GoniometerMeasurer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int pointsPerTick = 1600;

double bestMicrosecondsPerTick (int ticks, const std::function<void (int)>& tick)
{
    double best = 1.0e30;
    for (int run = 0; run < 3; ++run)
    {
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < ticks; ++i)
            tick (i);
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min (best, elapsed.count() / ticks);
    }
    return best;
}
} // namespace

int main (int argc, char** argv)
{
    const int ticks = argc > 1 ? std::max (1, std::atoi (argv[1])) : 3000;
    const int size = argc > 2 ? std::max (80, std::atoi (argv[2])) : 300;

    juce::ScopedJuceInitialiser_GUI juce;
    GoniometerMeasurer measurer;
    GoniometerComponent view (measurer, size);
    view.setDecay (0.5f);
    view.setBrightness (0.13f);

    // A second of material: a wide stereo mix, a tone and its delayed copy.
    const int frames = static_cast<int> (sampleRate);
    std::vector<float> left ((size_t)frames), right ((size_t)frames);
    for (int i = 0; i < frames; ++i)
    {
        const double t = i / sampleRate;
        left[(size_t)i] = (float)(0.4 * std::sin (2.0 * 3.14159265358979 * 440.0 * t));
        right[(size_t)i] = (float)(0.3 * std::sin (2.0 * 3.14159265358979 * 440.0 * t + 0.9));
    }

    auto& buffer = measurer.getPointBuffer();
    const auto writeTick = [&] (int i)
    {
        const int offset = (i * pointsPerTick) % (frames - pointsPerTick);
        buffer.appendPoints (left.data() + offset, right.data() + offset, pointsPerTick, 1.0f);
    };

    std::printf ("goniometer %d x %d, %d points a tick\n", size, size, pointsPerTick);

    const double plotOnly = bestMicrosecondsPerTick (ticks,
                                                     [&] (int i)
                                                     {
                                                         writeTick (i);
                                                         view.newDataAvailable();
                                                     });
    std::printf ("  take, plot and fade:                 %8.1f us a tick\n", plotOnly);

    for (const float scale : {1.0f, 2.0f})
    {
        juce::Image target (juce::Image::RGB, juce::roundToInt ((float)size * scale),
                            juce::roundToInt ((float)size * scale), false);
        const auto paintTick = [&] (bool redrawFace)
        {
            return [&, redrawFace] (int i)
            {
                writeTick (i);
                view.newDataAvailable();
                if (redrawFace)
                    view.resized(); // drops the cached frame, screen and graticule
                juce::Graphics g (target);
                g.addTransform (juce::AffineTransform::scale (scale));
                view.paintEntireComponent (g, false);
            };
        };
        const double cached = bestMicrosecondsPerTick (ticks, paintTick (false));
        const double redrawn = bestMicrosecondsPerTick (std::max (1, ticks / 10), paintTick (true));
        std::printf ("  tick with painting at %.0fx, cached face: %8.1f us; face drawn each tick: %8.1f us\n",
                     (double)scale, cached, redrawn);
    }
    return 0;
}
