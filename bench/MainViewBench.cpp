// What the main view costs the message thread per timer tick: a processor built with the
// display's views meters a moving signal (one tick's worth of audio through processBlock), the
// measurer group ticks (the views follow their measurers), and the whole main view is painted into
// an offscreen image, at 1x and at 2x. Four views: a stereo BBC PPM bar meter, a 5.1 EBU R 128
// loudness bar meter, a Type I Nordic twin needle meter and a BBC twin needle meter with the
// goniometer beside it (which plots and fades a tick's points each tick), each in the window size
// its settings give. Painting the whole view every tick is the upper bound of the work: on screen only the
// areas that changed are painted.
//
// Needs an X display for the views (fonts and display sizes):
//
//     xvfb-run -a taskset -c 0 build-bench/bench/main_view_bench [ticks] [view]
//
// A view name (or a part of one, such as "loudness") measures only the views whose names hold it.
//
// Prints, per view and scale, the mean time of one tick (metering, tick, paint) and of its paint,
// and the processor time of the paint (which a busy machine inflates less than the wall clock).

#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int ticksPerSecond = 30;
constexpr int samplesPerTick = static_cast<int> (sampleRate) / ticksPerSecond;
constexpr int numChannels = 6;
constexpr double pi = 3.14159265358979323846;

/** Shows the view as the application's window does: the view is its content, without borders. */
class HostWindow : public juce::ResizableWindow
{
public:
    HostWindow() : juce::ResizableWindow ("Meter", juce::Colours::black, false) {}
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }
};

/** One block of a tone per channel whose level sweeps 40 dB up and down over four seconds, each
    channel a little behind the previous one. */
void fillBlock (juce::AudioBuffer<float>& block, int tick)
{
    for (int c = 0; c < block.getNumChannels(); ++c)
    {
        for (int i = 0; i < block.getNumSamples(); ++i)
        {
            const double t = (tick * samplesPerTick + i) / sampleRate;
            const double levelDb = -20.0 + 20.0 * std::sin (2.0 * pi * t / 4.0 + 0.4 * c);
            const double gain = std::pow (10.0, levelDb / 20.0);
            block.setSample (c, i, static_cast<float> (gain * std::sin (2.0 * pi * (440.0 + 110.0 * c) * t)));
        }
    }
}

/** The processor time this thread has used, in milliseconds: unlike the wall clock it leaves out
    the time the thread waited for a core, so runs on a busy machine stay comparable. */
double threadCpuMs()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec * 1000.0 + (double)t.tv_nsec / 1.0e6;
}

struct Result
{
    double tickMs = 0.0;
    double paintMs = 0.0;
    double paintCpuMs = 0.0;
    int width = 0, height = 0; ///< the view's size in logical pixels
};

Result run (const std::function<void (MeterSettings&)>& configure, float scale, int ticks)
{
    OvnDisplayViewFactory factory;
    OvnPlugin plugin (&factory, OvnPlugin::Hosting::pluginHost);
    plugin.setPlayConfigDetails (numChannels, numChannels, sampleRate, samplesPerTick);
    plugin.prepareToPlay (sampleRate, samplesPerTick);
    configure (plugin.getSettings());

    auto& view = *dynamic_cast<OvnComponent*> (plugin.getMainView());
    HostWindow window;
    view.setHostComponent (&window);
    window.setContentNonOwned (&view, false);

    const int width = view.getWidth(), height = view.getHeight();
    juce::Image image (juce::Image::ARGB, juce::roundToInt (static_cast<float> (width) * scale),
                       juce::roundToInt (static_cast<float> (height) * scale), true);
    juce::AudioBuffer<float> block (juce::jmax (numChannels, plugin.getTotalNumInputChannels()), samplesPerTick);
    juce::MidiBuffer midi;

    using Clock = std::chrono::steady_clock;
    Clock::duration total{}, painting{};
    double paintingCpu = 0.0;
    juce::uint32 nowMs = 1000;

    for (int tick = 0; tick < ticks; ++tick)
    {
        fillBlock (block, tick);
        const auto start = Clock::now();
        plugin.processBlock (block, midi);
        plugin.getMeasurerGroup().tick (nowMs);
        nowMs += 1000 / ticksPerSecond;

        const auto paintStart = Clock::now();
        const double paintStartCpu = threadCpuMs();
        {
            juce::Graphics g (image);
            g.addTransform (juce::AffineTransform::scale (scale));
            view.paintEntireComponent (g, true);
        }
        const auto end = Clock::now();
        paintingCpu += threadCpuMs() - paintStartCpu;
        total += end - start;
        painting += end - paintStart;
    }

    window.clearContentComponent();
    view.setHostComponent (nullptr);

    const auto ms = [ticks] (Clock::duration d)
    { return std::chrono::duration<double, std::milli> (d).count() / static_cast<double> (ticks); };
    return {ms (total), ms (painting), paintingCpu / static_cast<double> (ticks), width, height};
}

void routeChannels (MeterSettings& s, int count)
{
    s.channelDisplays.clear();
    for (int c = 0; c < count; ++c)
    {
        auto* entry = s.channelDisplays.add (new ChannelDisplaySettings());
        entry->channelNum = c;
        entry->label = juce::String (c + 1);
    }
}
} // namespace

int main (int argc, char** argv)
{
    const int ticks = argc > 1 ? std::max (1, std::atoi (argv[1])) : 1000;
    const juce::String only = argc > 2 ? juce::String (argv[2]) : juce::String();
    juce::ScopedJuceInitialiser_GUI juce;

    if (juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() == nullptr)
    {
        std::fprintf (stderr, "main_view_bench needs an X display: run it under xvfb-run\n");
        return 1;
    }

    const auto look = OvnLook::getSharedInstance();

    struct Case
    {
        const char* name;
        std::function<void (MeterSettings&)> configure;
    };
    const Case cases[] = {
        {"stereo BBC PPM bar",
         [] (MeterSettings& s)
         {
             s.currentType = MeterType::TypeIIa_BBC;
             s.getCurrentMeterTypeSettings().displayType = 70;
             s.getCurrentMeterTypeSettings().isVertical = true;
         }},
        {"5.1 EBU R 128 loudness bar",
         [] (MeterSettings& s)
         {
             s.currentType = MeterType::Loudness_EBU;
             s.getCurrentMeterTypeSettings().displayType = 70;
             s.getCurrentMeterTypeSettings().isVertical = true;
             routeChannels (s, 6);
             s.channelWeights = {0, 0, 0, 2, 1, 1};
         }},
        {"twin Nordic needle meter",
         [] (MeterSettings& s)
         {
             s.currentType = MeterType::TypeI_Nordic;
             s.getCurrentMeterTypeSettings().displayType = 10;
         }},
        {"BBC twin needle + goniometer",
         [] (MeterSettings& s)
         {
             s.currentType = MeterType::TypeIIa_BBC;
             auto& record = s.getCurrentMeterTypeSettings();
             record.displayType = 10;
             record.isGoniometerEnabled = true;
             record.goniometerPlacement = 2; // right of the meters
         }},
    };

    std::printf ("%d ticks of %d samples at 48 kHz; mean per tick (whole view painted every tick)\n", ticks,
                 samplesPerTick);
    std::printf ("%-28s %9s %5s %12s %12s %14s\n", "view", "size", "scale", "tick ms", "paint ms", "paint CPU ms");
    for (const auto& c : cases)
    {
        if (only.isNotEmpty() && ! juce::String (c.name).containsIgnoreCase (only))
            continue;
        for (const float scale : {1.0f, 2.0f})
        {
            const auto r = run (c.configure, scale, ticks);
            std::printf ("%-28s %4dx%-4d %4.0fx %12.3f %12.3f %14.3f\n", c.name, r.width, r.height,
                         static_cast<double> (scale), r.tickMs, r.paintMs, r.paintCpuMs);
        }
    }
    return 0;
}
