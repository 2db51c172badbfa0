// A user's session with the plug-in's editor while the host plays: the editor is resized with its
// corner handle, the preferences are opened and closed on another page, and the editor is closed
// and opened again while the message thread takes two seconds to build it. The host's audio thread
// delivers its blocks all along, in real time, and the measurer manager ticks the group on the
// message thread as in a host. The loudness measurement runs on through all of it: the measurer
// stays, the integrated loudness never reads "no value" once it has one, and it ends on the value of
// the whole programme.

#include "display/OvnComponent.h"
#include "display/OvnDisplayViewFactory.h"
#include "display/OvnPluginEditor.h"
#include "display/PreferencesOpener.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "engine/OvnPlugin.h"
#include "preferences/OvnPrefsDialogWindow.h"
#include "preferences/OvnPrefsPanel.h"
#include "settings/TemporaryHome.h"
#include "support/MessageLoop.h"
#include "support/NeedsDisplay.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

namespace editorreopeningtest
{
namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 480;

/** The display's factory, whose editor keeps the message thread busy for a while after it is built,
    as a slow machine does while it lays out and paints a new window. */
struct SlowEditorFactory : OvnDisplayViewFactory
{
    juce::AudioProcessorEditor* createEditor (OvnPlugin& processor) override
    {
        auto* editor = OvnDisplayViewFactory::createEditor (processor);
        // The work itself, not a wait for something: the message thread does nothing else meanwhile.
        std::this_thread::sleep_for (buildTime);
        return editor;
    }

    std::chrono::milliseconds buildTime{0};
};

/** The host's audio thread: a 1 kHz tone on both channels, one block every block's time, at the
    level it is given (dBFS peak). */
class HostAudio
{
public:
    explicit HostAudio (OvnPlugin& p) : plugin (p), thread ([this] { run(); }) {}

    ~HostAudio()
    {
        stop = true;
        thread.join();
    }

    std::atomic<float> levelDb{-20.0f};
    std::atomic<int> blocks{0};

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        double phase = 0.0;
        const double step = 2.0 * juce::MathConstants<double>::pi * 1000.0 / rate;
        const auto blockTime = std::chrono::microseconds (static_cast<int> (1.0e6 * blockSize / rate));
        auto due = std::chrono::steady_clock::now();
        while (! stop.load())
        {
            const auto gain = std::pow (10.0, static_cast<double> (levelDb.load()) / 20.0);
            for (int i = 0; i < blockSize; ++i, phase += step)
                for (int c = 0; c < 2; ++c)
                    buffer.setSample (c, i, static_cast<float> (gain * std::sin (phase)));
            plugin.processBlock (buffer, midi);
            blocks.fetch_add (1);
            due += blockTime;
            std::this_thread::sleep_until (due);
        }
    }

    OvnPlugin& plugin;
    std::atomic<bool> stop{false};
    std::thread thread;
};

/** Follows the group's ticks and notes whether the integrated loudness, once it had a value, ever
    read none again (a new measurement starting), and whether the measurer it follows was deleted. */
struct MeasurementWatch : LevelMeasurerGroupTickListener, LevelMeasurerListener
{
    MeasurementWatch (LevelMeasurerGroup& g, LoudnessLevelMeasurer& m) : group (g), measurer (&m)
    {
        group.addTickListener (this);
        measurer->addListener (this);
    }

    ~MeasurementWatch() override
    {
        group.removeTickListener (this);
        if (measurer != nullptr)
            measurer->removeListener (this);
    }

    void measurerGroupTicked() override
    {
        if (measurer == nullptr)
            return;
        const bool hasValue = LoudnessLevelMeasurer::hasValue (integrated());
        restarted = restarted || (hadValue && ! hasValue);
        hadValue = hadValue || hasValue;
    }

    void levelMeasurerChanged (LevelMeasurer*) override {}
    void levelMeasurerDeleted (LevelMeasurer*) override { measurer = nullptr; }

    float integrated() const
    {
        return measurer != nullptr ? measurer->getLoudnessValue (LoudnessLevelMeasurer::integrated, nullptr, nullptr)
                                   : LoudnessLevelMeasurer::noValue();
    }

    LevelMeasurerGroup& group;
    LoudnessLevelMeasurer* measurer;
    bool hadValue = false;
    bool restarted = false;
};

/** The host's side of the editor: it shows the editor on the desktop and deletes it when closed
    (at the latest when it goes itself). */
struct EditorHost
{
    explicit EditorHost (OvnPlugin& p) : plugin (p) {}
    ~EditorHost() { close(); }

    OvnPluginEditor& open()
    {
        editor.reset (plugin.createEditorIfNeeded());
        auto* ovnEditor = dynamic_cast<OvnPluginEditor*> (editor.get());
        EXPECT_NE (ovnEditor, nullptr);
        editor->addToDesktop (0);
        editor->setVisible (true);
        return *ovnEditor;
    }

    void close()
    {
        if (editor == nullptr)
            return;
        plugin.editorBeingDeleted (editor.get());
        editor.reset();
    }

    OvnPlugin& plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** The user drags the editor's corner handle by the given distance. */
void dragCorner (OvnPluginEditor& editor, juce::Point<float> by)
{
    auto* peer = editor.getPeer();
    ASSERT_NE (peer, nullptr);
    const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
    const juce::ModifierKeys left{juce::ModifierKeys::leftButtonModifier};
    const auto pressure = juce::MouseInputSource::defaultPressure;
    const auto orientation = juce::MouseInputSource::defaultOrientation;
    const auto start = editor.getResizer().getBounds().getCentre().toFloat();
    auto time = juce::Time::currentTimeMillis();
    peer->handleMouseEvent (mouse, start, {}, pressure, orientation, ++time);
    peer->handleMouseEvent (mouse, start, left, pressure, orientation, ++time);
    for (int step = 1; step <= 10; ++step)
        peer->handleMouseEvent (mouse, start + by * (static_cast<float> (step) / 10.0f), left, pressure, orientation,
                                ++time);
    peer->handleMouseEvent (mouse, start + by, {}, pressure, orientation, ++time);
}

/** The user chooses a page of the preferences with its tab. */
void choosePage (OvnPrefsDialogWindow& dialog, const juce::String& name)
{
    for (auto* button : dialog.getPanel().getTabButtons())
        if (button->getName() == name)
            button->triggerClick();
    EXPECT_TRUE (pumpUntil ([&dialog, name] { return dialog.getPanel().getCurrentPageName() == name; }));
}

/** Lets the host play on for the given time, the message loop running. */
void playOn (HostAudio& audio, double seconds)
{
    const int until = audio.blocks.load() + static_cast<int> (seconds * rate / blockSize);
    EXPECT_TRUE (pumpUntil ([&] { return audio.blocks.load() >= until; }, static_cast<int> (seconds * 1000) + 30000));
}

class EditorReopening : public TemporaryHome
{
protected:
    void SetUp() override
    {
        TemporaryHome::SetUp();
        installPreferences();
    }

    void TearDown() override
    {
        PreferencesOpener::install ({});
        TemporaryHome::TearDown();
    }
};
} // namespace

TEST_F (EditorReopening, ResizingThePreferencesAndASlowReopeningKeepTheMeasurementWhileTheHostPlays)
{
    SKIP_WITHOUT_DISPLAY();
    SlowEditorFactory factory;
    OvnPlugin plugin (&factory, OvnPlugin::Hosting::pluginHost);
    plugin.getSettings().currentType = MeterType::Loudness_EBU;
    plugin.setPlayConfigDetails (2, 2, rate, blockSize);
    plugin.prepareToPlay (rate, blockSize);

    EditorHost host (plugin);
    auto& first = host.open();
    auto* measurer = dynamic_cast<LoudnessLevelMeasurer*> (plugin.getMeasurerGroup().getMeasurer (0));
    ASSERT_NE (measurer, nullptr);
    MeasurementWatch watch (plugin.getMeasurerGroup(), *measurer);

    // A programme with a loud second in it, then the tone at -20 dBFS, which the integrated loudness
    // approaches from above for as long as the measurement runs on.
    HostAudio audio (plugin);
    audio.levelDb = -8.0f;
    playOn (audio, 1.0);
    audio.levelDb = -20.0f;
    playOn (audio, 2.0);
    ASSERT_TRUE (watch.hadValue);

    // The user makes the editor larger, looks at the peak log's page of the preferences and closes
    // them.
    dragCorner (first, {120.0f, 40.0f});
    auto& view = *first.getMainView();
    view.openPreferences();
    auto* dialog = dynamic_cast<OvnPrefsDialogWindow*> (view.getPrefsWindow());
    ASSERT_NE (dialog, nullptr);
    choosePage (*dialog, OvnPrefsPanel::peakLogTab);
    dialog->closeButtonPressed();
    ASSERT_EQ (view.getPrefsWindow(), nullptr);
    playOn (audio, 0.5);

    // Closed, and opened again while the message thread is busy building the editor for two seconds.
    host.close();
    const float beforeReopening = watch.integrated();
    factory.buildTime = std::chrono::seconds (2);
    host.open();
    factory.buildTime = {};
    playOn (audio, 1.0);

    EXPECT_EQ (watch.measurer, measurer) << "new measurers were built";
    EXPECT_FALSE (watch.restarted) << "the integrated loudness read no value again: a new measurement";
    const float after = watch.integrated();
    EXPECT_LT (after, beforeReopening);
    // A new measurement would read the tone's loudness alone, some five units lower.
    EXPECT_GT (after, beforeReopening - 3.0f) << "the measurement started afresh";
}
} // namespace editorreopeningtest
