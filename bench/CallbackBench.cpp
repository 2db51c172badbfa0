// The audio callback's time while the message thread runs as the program's does. A processor built
// with the display's views, its main view shown in a window (the meters draw, the measurer group
// ticks 30 times a second and the processor keeps the state a host saves from those ticks), meters
// recorded speech (looped, stereo, 48 kHz) with EBU R 128 loudness, with and without speech gating,
// from an audio thread that hands it a block of 256 frames every 5.33 ms, as a sound card's
// callback would. Nothing is changed in the settings while it runs.
//
// Each callback's CPU time is taken from the audio thread's own clock (which does not count the
// time the thread waits for a core). Printed per row: the callbacks, the median, the 99th and
// 99.9th percentile and the maximum in microseconds, how many callbacks took 1 ms of CPU or more,
// the message thread's share of a core and the heap allocations the program made per second (the
// audio thread makes none: they are the message thread's and the framework's).
//
// The "+ settings element" rows run the same with the message thread also making the settings
// element and comparing it with the one made before, 8 times a second, as the processor's ticks
// once did whatever happened: what that work costs beside the audio thread. The rows alternate,
// run by run, so that a change of the machine's load meets all of them.
//
// The program builds against the sources of earlier versions too (it uses only what they have),
// so that one build of it per version compares them. Needs an X display (xvfb-run will do); run it
// on one core, as tools/bench.sh does, where the two threads share that core's caches, or on two:
//
//     xvfb-run -a taskset -c 0 build-bench/bench/callback_bench [seconds per run (30)] [runs (2)]

#include "SpeechMaterial.h"
#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "engine/OvnPlugin.h"
#include "support/BareXServer.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <vector>

// The program's heap allocations, counted: malloc, calloc and realloc (operator new comes here too)
// are replaced for the whole process and forwarded to the C library under its internal names.
namespace
{
std::atomic<std::uint64_t> allocationCount{0};
}

extern "C"
{
    void* __libc_malloc (std::size_t bytes) noexcept;
    void* __libc_calloc (std::size_t count, std::size_t bytes) noexcept;
    void* __libc_realloc (void* block, std::size_t bytes) noexcept;

    void* malloc (std::size_t bytes) noexcept
    {
        allocationCount.fetch_add (1, std::memory_order_relaxed);
        return __libc_malloc (bytes);
    }

    void* calloc (std::size_t count, std::size_t bytes) noexcept
    {
        allocationCount.fetch_add (1, std::memory_order_relaxed);
        return __libc_calloc (count, bytes);
    }

    void* realloc (void* block, std::size_t bytes) noexcept
    {
        allocationCount.fetch_add (1, std::memory_order_relaxed);
        return __libc_realloc (block, bytes);
    }
}

namespace
{
using Clock = std::chrono::steady_clock;
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int settingsElementIntervalMs = 125;

/** The calling thread's CPU time in microseconds. */
double threadCpuMicroseconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return 1e6 * static_cast<double> (t.tv_sec) + 1e-3 * static_cast<double> (t.tv_nsec);
}

/** The recorded speech of the speech classifier's tests at 48 kHz, half scale, both channels. */
juce::AudioBuffer<float> makeSpeech()
{
    return benchmaterial::readSpeech (juce::File (juce::String (QV_SPEECH_FIXTURE_DIR) + "/speech_16k.wav"),
                                      sampleRate);
}

/** Shows the view as the application's window does: the view is its content, without borders. */
class HostWindow : public juce::ResizableWindow
{
public:
    HostWindow() : juce::ResizableWindow ("Meter", juce::Colours::black, false) {}
    juce::BorderSize<int> getBorderThickness() override { return {}; }
    juce::BorderSize<int> getContentComponentBorder() override { return {}; }
};

/** What the processor's ticks did 8 times a second before they looked at the settings' change
    count: the settings element made and compared with the one before. */
class SettingsElementTicks : private juce::Timer
{
public:
    explicit SettingsElementTicks (MeterSettings& s) : settings (s) { startTimer (settingsElementIntervalMs); }
    ~SettingsElementTicks() override { stopTimer(); }

private:
    void timerCallback() override
    {
        auto element = settings.createXml();
        if (last == nullptr || ! element->isEquivalentTo (last.get(), false))
            last = std::move (element);
    }

    MeterSettings& settings;
    std::unique_ptr<juce::XmlElement> last;
};

struct Row
{
    const char* name;
    bool speechGating;
    bool settingsElementTicks;
    std::vector<double> callbackMicroseconds;
    double messageThreadMicroseconds = 0.0;
    std::uint64_t allocations = 0;
    double seconds = 0.0;
};

/** Raises the calling thread to the real-time class a sound server's callback runs in, where the
    system allows it; whether it did. */
bool makeRealTime()
{
    sched_param parameter{};
    parameter.sched_priority = 70;
    return pthread_setschedparam (pthread_self(), SCHED_FIFO, &parameter) == 0;
}

/** One run of a row: the processor and its window made afresh, the audio thread's callbacks for
    `seconds` while this (the message) thread runs its loop. */
void run (Row& row, const juce::AudioBuffer<float>& speech, int seconds, bool& realTime)
{
    OvnDisplayViewFactory factory;
    OvnPlugin plugin (&factory, OvnPlugin::Hosting::standalone);
    plugin.setPlayConfigDetails (2, 2, sampleRate, blockSize);
    plugin.prepareToPlay (sampleRate, blockSize);

    auto& settings = plugin.getSettings();
    settings.currentType = MeterType::Loudness_EBU;
    settings.getCurrentMeterTypeSettings().enableSpeechGatedLoudness = row.speechGating;

    auto& view = dynamic_cast<OvnComponent&> (plugin.getMainView()->getComponent());
    HostWindow window;
    view.setHostComponent (&window);
    window.setContentNonOwned (&view, false);
    view.updateSettings();
    window.setSize (juce::jmax (view.getWidth(), 320), juce::jmax (view.getHeight(), 240));
    window.addToDesktop (0);
    window.setTopLeftPosition (10, 10);
    window.setVisible (true);

    std::unique_ptr<SettingsElementTicks> elementTicks;
    if (row.settingsElementTicks)
        elementTicks = std::make_unique<SettingsElementTicks> (settings);

    // The meters are built and drawn once before the measurement starts.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);

    std::atomic<bool> running{true};
    std::vector<double> times;
    times.reserve (static_cast<size_t> (seconds * sampleRate / blockSize) + 16);
    std::thread audio (
        [&]
        {
            realTime = makeRealTime();
            juce::AudioBuffer<float> block (2, blockSize);
            juce::MidiBuffer midi;
            const auto period = std::chrono::nanoseconds (static_cast<long long> (1e9 * blockSize / sampleRate));
            auto due = Clock::now();
            int offset = 0;
            while (running.load())
            {
                for (int c = 0; c < 2; ++c)
                    block.copyFrom (c, 0, speech, c, offset, blockSize);
                offset = (offset + blockSize) % (speech.getNumSamples() - blockSize);

                const double start = threadCpuMicroseconds();
                plugin.processBlock (block, midi);
                times.push_back (threadCpuMicroseconds() - start);

                // The next callback comes one period after this one was due; one that is late
                // does not make the next ones come in a burst.
                due = std::max (due + period, Clock::now() - period);
                std::this_thread::sleep_until (due);
            }
        });

    const double messageStart = threadCpuMicroseconds();
    const auto allocationsBefore = allocationCount.load();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (seconds * 1000);
    row.allocations += allocationCount.load() - allocationsBefore;
    row.messageThreadMicroseconds += threadCpuMicroseconds() - messageStart;
    running = false;
    audio.join();

    row.seconds += seconds;
    row.callbackMicroseconds.insert (row.callbackMicroseconds.end(), times.begin(), times.end());

    elementTicks.reset();
    window.setVisible (false);
    window.clearContentComponent();
    view.setHostComponent (nullptr);
}

double percentile (const std::vector<double>& sorted, double fraction)
{
    if (sorted.empty())
        return 0.0;
    const auto index = static_cast<size_t> (fraction * static_cast<double> (sorted.size() - 1) + 0.5);
    return sorted[std::min (index, sorted.size() - 1)];
}
} // namespace

int main (int argc, char** argv)
{
    const int seconds = argc > 1 ? std::max (1, std::atoi (argv[1])) : 30;
    const int runs = argc > 2 ? std::max (1, std::atoi (argv[2])) : 2;
    const BareXServer xServer; // a server without a window manager takes the window too
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto speech = makeSpeech();
    if (speech.getNumSamples() < blockSize)
    {
        std::fprintf (stderr, "the speech fixture could not be read\n");
        return 1;
    }

    Row rows[] = {
        {"EBU R 128", false, false, {}},
        {"EBU R 128 + settings element", false, true, {}},
        {"EBU R 128 speech-gated", true, false, {}},
        {"EBU R 128 speech-gated + settings element", true, true, {}},
    };

    bool realTime = false;
    for (int r = 0; r < runs; ++r)
        for (auto& row : rows)
            run (row, speech, seconds, realTime);

    std::printf ("stereo speech, %.0f Hz, callbacks of %d frames, %d s x %d runs per row; audio thread %s\n",
                 sampleRate, blockSize, seconds, runs, realTime ? "real-time (SCHED_FIFO)" : "not real-time");
    std::printf ("%-44s %9s %8s %8s %8s %8s %8s %11s %9s\n", "CPU time per callback (us)", "callbacks", "median", "99%",
                 "99.9%", "max", ">= 1 ms", "message th.", "allocs/s");
    for (auto& row : rows)
    {
        auto& t = row.callbackMicroseconds;
        std::sort (t.begin(), t.end());
        const auto slow = std::count_if (t.begin(), t.end(), [] (double us) { return us >= 1000.0; });
        std::printf ("%-44s %9zu %8.1f %8.1f %8.1f %8.1f %8ld %10.2f%% %9.0f\n", row.name, t.size(),
                     percentile (t, 0.5), percentile (t, 0.99), percentile (t, 0.999), t.empty() ? 0.0 : t.back(),
                     static_cast<long> (slow), 100.0 * row.messageThreadMicroseconds / (1e6 * row.seconds),
                     static_cast<double> (row.allocations) / row.seconds);
    }
    return 0;
}
