// The plug-in editor: it shows the processor's main view with its corner handle, takes the size
// of the settings (also after a state load), keeps the overlays' switch states across closing and
// opening, opens the menu and the preferences, and in Pro Tools (injected) shows a picture of the
// main view while the handle is dragged.

#include "display/OvnPluginEditor.h"
#include "LoudnessFixtures.h"
#include "MouseRobot.h"
#include "display/ConfigurableLoudnessScale.h"
#include "display/LevelMeasurerScales.h"
#include "display/MeterWindowSize.h"
#include "display/OvnComponent.h"
#include "display/PreferencesOpener.h"
#include "support/MessageLoop.h"
#include "support/Screenshots.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace ovnplugineditortest
{

using namespace displaytest;

namespace
{
/** The main view, counting the context menus it was asked for. */
struct CountingMainView : OvnComponent
{
    using OvnComponent::OvnComponent;
    void showContextMenu() override { ++menus; }
    int menus = 0;
};

/** The display's side of the processor, with the editor for a chosen host. */
struct EditorFactory : OvnPluginViewFactory
{
    void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers) override
    {
        ::createLevelMeasurerScales (group, measurers);
    }

    std::unique_ptr<OvnPluginMainView> createMainView (OvnPlugin& plugin, MeterSettings& settings,
                                                       OverloadHistory& history,
                                                       juce::ComponentBoundsConstrainer& constrainer,
                                                       bool isPluginHost) override
    {
        return std::make_unique<CountingMainView> (plugin, settings, history, constrainer, isPluginHost);
    }

    juce::AudioProcessorEditor* createEditor (OvnPlugin& plugin) override
    {
        return new OvnPluginEditor (plugin, hostType);
    }

    juce::PluginHostType::HostType hostType = juce::PluginHostType::UnknownHost;
};

/** A processor in a host, with the editor the host opens and closes. */
struct HostedPlugin
{
    explicit HostedPlugin (juce::PluginHostType::HostType host = juce::PluginHostType::UnknownHost)
    {
        factory.hostType = host;
        plugin = std::make_unique<OvnPlugin> (&factory, OvnPlugin::Hosting::pluginHost);
    }

    ~HostedPlugin() { closeEditor(); }

    OvnPluginEditor& openEditor()
    {
        editor.reset (plugin->createEditorIfNeeded());
        auto* ovnEditor = dynamic_cast<OvnPluginEditor*> (editor.get());
        EXPECT_NE (ovnEditor, nullptr);
        return *ovnEditor;
    }

    void closeEditor()
    {
        if (editor == nullptr)
            return;
        plugin->editorBeingDeleted (editor.get());
        editor.reset();
    }

    CountingMainView& mainView() { return dynamic_cast<CountingMainView&> (plugin->getMainView()->getComponent()); }

    /** Makes the first measurer an EBU loudness meter with its overlays. */
    void useLoudnessMeter()
    {
        plugin->getSettings().currentType = MeterType::Loudness_EBU;
        auto& group = plugin->getMeasurerGroup();
        group.setSampleRate (rate);
        group.meterType = static_cast<int> (MeterType::Loudness_EBU);
        juce::Array<LevelMeasurer*> list;
        list.add (makeMeasurer (&plugin->getSettings()).release());
        ::createLevelMeasurerScales (group, list);
    }

    LevelMeasurerScale& firstScale() { return plugin->getMeasurerGroup().getMeasurer (0)->getScale(); }

    EditorFactory factory;
    std::unique_ptr<OvnPlugin> plugin;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

/** Tells whether the measurer it follows was deleted. */
struct DeletionWatch : LevelMeasurerListener
{
    explicit DeletionWatch (LevelMeasurer* m) : followed (m) { followed->addListener (this); }
    ~DeletionWatch() override
    {
        if (followed != nullptr)
            followed->removeListener (this);
    }
    void levelMeasurerChanged (LevelMeasurer*) override {}
    void levelMeasurerDeleted (LevelMeasurer*) override { followed = nullptr; }
    bool wasDeleted() const { return followed == nullptr; }
    LevelMeasurer* followed;
};

/** The processor prepared by its host for stereo 100 ms blocks at 48 kHz. */
void prepareStereo (OvnPlugin& plugin)
{
    plugin.setPlayConfigDetails (2, 2, rate, 4800);
    plugin.prepareToPlay (rate, 4800);
}

/** The host plays a 1 kHz tone of the given peak level on both channels, in 100 ms blocks. */
void playTone (OvnPlugin& plugin, double dbfs, double seconds)
{
    const int blockSize = 4800;
    const auto total = static_cast<int> (seconds * rate);
    const auto samples = testsupport::sine (1000.0, rate, testsupport::dbToGain (dbfs), total);
    juce::AudioBuffer<float> block (2, blockSize);
    juce::MidiBuffer midi;
    for (int offset = 0; offset + blockSize <= total; offset += blockSize)
    {
        for (int c = 0; c < 2; ++c)
            block.copyFrom (c, 0, samples.data() + offset, blockSize);
        plugin.processBlock (block, midi);
    }
}

/** What a user reads off the meters: the held peaks and, for loudness, the integrated loudness. */
struct Readings
{
    std::vector<double> heldPeaks;
    float integrated = 0.0f;

    static Readings of (LevelMeasurerGroup& group)
    {
        Readings r;
        for (int i = 0; i < group.getNumMeasurers(); ++i)
            r.heldPeaks.push_back (group.getMeasurer (i)->heldPeak.get());
        if (auto* loudness = dynamic_cast<LoudnessLevelMeasurer*> (group.getMeasurer (0)))
            r.integrated = loudness->getLoudnessValue (LoudnessLevelMeasurer::integrated, nullptr, nullptr);
        return r;
    }
};

/** The main view fills the editor (a size in the meters' shape) or the largest centred area of
    that shape in it (a size a host imposed); the handle sits in the editor's corner. */
void expectLaidOut (OvnPluginEditor& editor, juce::ComponentBoundsConstrainer& constrainer)
{
    const auto view = editor.getMainView()->getBounds();
    EXPECT_EQ (view, fitToConstrainer (editor.getLocalBounds(), constrainer));
    EXPECT_TRUE (editor.getLocalBounds().contains (view)) << view.toString();
    EXPECT_LE (view.getCentre().getDistanceFrom (editor.getLocalBounds().getCentre()), 1) << view.toString();
    EXPECT_NEAR ((double)view.getWidth() / view.getHeight(), constrainer.getFixedAspectRatio(),
                 2.0 / juce::jmin (view.getWidth(), view.getHeight()));
    EXPECT_EQ (editor.getResizer().getBounds(),
               juce::Rectangle<int> (editor.getWidth() - 18, editor.getHeight() - 18, 18, 18));
}
} // namespace

TEST (OvnPluginEditor, ShowsTheMainViewWithItsCornerHandle)
{
    HostedPlugin hosted;
    ASSERT_TRUE (hosted.plugin->hasEditor());
    auto& editor = hosted.openEditor();
    auto& view = hosted.mainView();

    EXPECT_EQ (view.getParentComponent(), &editor);
    EXPECT_EQ (view.getHostComponent(), &editor);
    EXPECT_TRUE (view.isVisible());
    EXPECT_TRUE (editor.getResizer().isVisible());
    EXPECT_TRUE (editor.getResizer().isAlwaysOnTop());
    EXPECT_FALSE (editor.hasProToolsResizeWorkaround());

    // The size the settings ask for.
    const auto& settings = hosted.plugin->getSettings();
    EXPECT_GT (settings.preferredWidth, 16.0f);
    EXPECT_NEAR (editor.getWidth(), settings.preferredWidth, 1.0);
    EXPECT_NEAR (editor.getHeight(), settings.preferredHeight, 1.0);
    expectLaidOut (editor, hosted.plugin->getConstrainer());

    // Sizes a host imposes, in and off the meters' shape.
    for (const auto& size : {juce::Point<int> (300, 200), juce::Point<int> (81, 80), juce::Point<int> (900, 540),
                             juce::Point<int> (editor.getWidth() * 2, editor.getHeight() * 2)})
    {
        SCOPED_TRACE (size.toString());
        editor.setSize (size.x, size.y);
        expectLaidOut (editor, hosted.plugin->getConstrainer());
    }
}

// An LV2 host whose window is about to take a smaller size than the editor's window (it shrinks
// its window before the editor's window follows): the meters and the corner handle lie in that size
// from the top left, with black beside them, and the settings remember none of it; once there is
// no such size the meters take their centred place in the whole editor again. While a tone plays:
// the twin needles in a window 20 pixels wider than the size the host is about to take, the lying
// bars in one 33 pixels taller, and the twin needles at their least size in one 18 pixels wider.
TEST (OvnPluginEditor, WhileAHostIsExpectedToTakeASmallerSizeTheMetersLieInIt)
{
    struct Row
    {
        const char* name;
        MeterType type;
        int displayType;
        bool leastSize;
        juce::Point<int> more; // what the editor's window has beyond the expected size
    };
    const Row rows[] = {
        {"twin-needles", MeterType::TypeIIa_BBC, DisplayType::stereoNeedleTwinDisplay, false, {20, 0}},
        {"lying-bars", MeterType::TypeI_DIN, DisplayType::stereoBargraph, false, {0, 33}},
        {"twin-needles-least", MeterType::TypeIIa_BBC, DisplayType::stereoNeedleTwinDisplay, true, {18, 0}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        HostedPlugin hosted;
        prepareStereo (*hosted.plugin);
        auto& editor = hosted.openEditor();
        auto& settings = hosted.plugin->getSettings();
        settings.currentType = row.type;
        settings.getCurrentMeterTypeSettings().displayType = row.displayType;
        hosted.mainView().updateSettings();
        auto& constrainer = hosted.plugin->getConstrainer();
        if (row.leastSize)
            editor.setSize (constrainer.getMinimumWidth(), constrainer.getMinimumHeight());
        const juce::Point<int> expected (editor.getWidth(), editor.getHeight());
        const auto applied = settings.appliedSize;
        const int barLength = settings.lastBarLength, needleHeight = settings.lastNeedleMeterHeight;

        // The host's window larger than the meters ask for, about to shrink to their size.
        editor.setSize (expected.x + row.more.x, expected.y + row.more.y);
        editor.setExpectedHostSize (expected);
        const juce::Rectangle<int> kept (expected.x, expected.y);
        EXPECT_EQ (hosted.mainView().getBounds(), fitToConstrainer (kept, constrainer));
        EXPECT_EQ (editor.getResizer().getBounds(), juce::Rectangle<int> (expected.x - 18, expected.y - 18, 18, 18));
        EXPECT_EQ (settings.appliedSize.width, applied.width);
        EXPECT_EQ (settings.appliedSize.height, applied.height);
        EXPECT_EQ (settings.lastBarLength, barLength);
        EXPECT_EQ (settings.lastNeedleMeterHeight, needleHeight);

        playTone (*hosted.plugin, -12.0, 1.0);
        hosted.plugin->getMeasurerGroup().tick (juce::Time::getMillisecondCounter());
        ASSERT_TRUE (deliverPendingMessages (2));
        for (const int scale : {1, 2})
            writeScreenshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, (float)scale),
                             "editor-host-about-to-shrink-" + juce::String (row.name) + "-" + juce::String (scale) +
                                 "x.png");

        // No size expected any more: the whole editor again.
        editor.setExpectedHostSize (std::nullopt);
        expectLaidOut (editor, constrainer);
    }
}

TEST (OvnPluginEditor, AfterATypeChangeTheWholeMainViewShowsAtTheNewTypesShape)
{
    // Some hosts keep their window at the old size after the editor asked for the new type's
    // size, or give it back once more: the main view is laid out again in the new type's shape,
    // whole, whatever size the editor is left with.
    struct Row
    {
        const char* name;
        MeterType type;
        int displayType;
        bool vertical;
    };
    const Row rows[] = {
        {"lying loudness bar", MeterType::Loudness_EBU, 80, false},
        {"upright loudness bar", MeterType::Loudness_A85_2013, 80, true},
        {"twin needles", MeterType::TypeIIa_BBC, 10, false},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        HostedPlugin hosted;
        auto& editor = hosted.openEditor();
        const auto before = editor.getLocalBounds();

        auto& settings = hosted.plugin->getSettings();
        settings.currentType = row.type;
        settings.getCurrentMeterTypeSettings().displayType = row.displayType;
        settings.getCurrentMeterTypeSettings().isVertical = row.vertical;
        hosted.mainView().updateSettings();
        EXPECT_NEAR (editor.getWidth(), settings.preferredWidth, 1.0);
        EXPECT_NEAR (editor.getHeight(), settings.preferredHeight, 1.0);
        expectLaidOut (editor, hosted.plugin->getConstrainer());

        // The limits a host reads keep the new type's shape, 80 pixels on the short side; the
        // corner handle dragged to 1 x 1 stops there.
        auto& constrainer = hosted.plugin->getConstrainer();
        const auto aspect = (double)(settings.preferredWidth / settings.preferredHeight);
        EXPECT_EQ (juce::jmin (constrainer.getMinimumWidth(), constrainer.getMinimumHeight()), 80);
        EXPECT_NEAR (constrainer.getMinimumWidth() / (double)constrainer.getMinimumHeight(), aspect, 0.02 * aspect);
        const auto natural = editor.getBounds();
        constrainer.setBoundsForComponent (&editor, natural.withSize (1, 1), false, false, true, true);
        EXPECT_EQ (editor.getWidth(), constrainer.getMinimumWidth());
        EXPECT_EQ (editor.getHeight(), constrainer.getMinimumHeight());
        editor.setBounds (natural);

        // The host gives the editor the size of the type shown before.
        editor.setSize (before.getWidth(), before.getHeight());
        expectLaidOut (editor, hosted.plugin->getConstrainer());
        EXPECT_NEAR ((double)hosted.mainView().getWidth() / hosted.mainView().getHeight(),
                     (double)(settings.preferredWidth / settings.preferredHeight),
                     2.0 / juce::jmin (hosted.mainView().getWidth(), hosted.mainView().getHeight()));
    }
}

TEST (OvnPluginEditor, ClosingLeavesTheMainViewToTheProcessor)
{
    HostedPlugin hosted;
    hosted.openEditor();
    auto& view = hosted.mainView();
    hosted.closeEditor();

    EXPECT_EQ (view.getParentComponent(), nullptr);
    EXPECT_EQ (view.getHostComponent(), nullptr);
    EXPECT_EQ (&hosted.plugin->getMainView()->getComponent(), &view);

    // Opened again, the same view is shown.
    auto& editor = hosted.openEditor();
    EXPECT_EQ (editor.getMainView(), &view);
    EXPECT_EQ (view.getParentComponent(), &editor);
}

TEST (OvnPluginEditor, NoFactoryNoEditor)
{
    OvnPlugin plugin (nullptr, OvnPlugin::Hosting::pluginHost);
    EXPECT_FALSE (plugin.hasEditor());
    EXPECT_EQ (plugin.createEditorIfNeeded(), nullptr);
}

TEST (OvnPluginEditor, OverlaySwitchStatesSurviveClosingAndOpening)
{
    HostedPlugin hosted;
    hosted.useLoudnessMeter();
    hosted.openEditor();

    // The user switches the read-outs: absolute unit, momentary loudness, the other programme value.
    const int switched = 1 | 2 | 4;
    hosted.firstScale().setViewState (switched);
    ASSERT_EQ (hosted.firstScale().getViewState() & 7, switched);

    hosted.closeEditor();
    EXPECT_EQ (hosted.plugin->getSettings().getCurrentMeterTypeSettings().additionalViewFlags & 7, switched);

    // Meanwhile the overlays went back to their first states (as after a rebuild).
    hosted.firstScale().setViewState (0);
    hosted.openEditor();
    EXPECT_EQ (hosted.firstScale().getViewState() & 7, switched);
}

TEST (OvnPluginEditor, TheSimpleViewKeepsTheWideRangeTheUserChose)
{
    HostedPlugin hosted;
    prepareStereo (*hosted.plugin);
    auto& settings = hosted.plugin->getSettings();
    settings.currentType = MeterType::Loudness_EBU_SimpleView;
    hosted.openEditor();
    ASSERT_TRUE (deliverPendingMessages (2));

    const auto simpleScale = [&hosted]
    { return dynamic_cast<LevelMeasurerScale_Loudness_ConfEBU*> (&hosted.firstScale()); };
    ASSERT_NE (simpleScale(), nullptr);
    ASSERT_FALSE (simpleScale()->isWideRange());

    // The user clicks the scale for the wide range.
    simpleScale()->toggleScaleRange();
    ASSERT_TRUE (simpleScale()->isWideRange());

    struct Step
    {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"closing and opening the editor",
         [&]
         {
             hosted.closeEditor();
             hosted.openEditor();
         }},
        {"closing and opening the editor again",
         [&]
         {
             hosted.closeEditor();
             hosted.openEditor();
         }},
        {"a restore of the state saved now",
         [&]
         {
             juce::MemoryBlock state;
             hosted.plugin->getStateInformation (state);
             hosted.plugin->setStateInformation (state.getData(), (int)state.getSize());
         }},
        {"a rebuild of the meters (speech gating switched on)",
         [&]
         {
             settings.getCurrentMeterTypeSettings().enableSpeechGatedLoudness = true;
             hosted.mainView().updateSettings();
         }},
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);
        step.act();
        ASSERT_TRUE (deliverPendingMessages (2));
        ASSERT_NE (simpleScale(), nullptr);
        EXPECT_TRUE (simpleScale()->isWideRange());
        EXPECT_EQ (simpleScale()->getViewState() & ConfigurableLoudnessViewFlags::wideRange,
                   ConfigurableLoudnessViewFlags::wideRange);
        juce::MemoryBlock state;
        hosted.plugin->getStateInformation (state);
        EXPECT_EQ (settings.getCurrentMeterTypeSettings().additionalViewFlags &
                       ConfigurableLoudnessViewFlags::wideRange,
                   ConfigurableLoudnessViewFlags::wideRange);
    }

    // The editor opened once more, as the user sees it: a -20 dBFS tone on the wide scale.
    hosted.closeEditor();
    auto& editor = hosted.openEditor();
    playTone (*hosted.plugin, -20.0, 3.0);
    hosted.plugin->getMeasurerGroup().tick (juce::Time::getMillisecondCounter());
    ASSERT_TRUE (deliverPendingMessages (2));
    for (const int scale : {1, 2})
        writeScreenshot (editor.createComponentSnapshot (editor.getLocalBounds(), true, (float)scale),
                         "editor-ebu-simple-wide-reopened-" + juce::String (scale) + "x.png");
}

TEST (OvnPluginEditor, ALoadedStateResizesTheEditor)
{
    HostedPlugin hosted;
    auto& editor = hosted.openEditor();
    const auto before = editor.getBounds();

    // A state saved with upright bars of another length.
    juce::MemoryBlock state;
    {
        OvnPlugin other (nullptr, OvnPlugin::Hosting::pluginHost);
        auto& record = other.getSettings().getCurrentMeterTypeSettings();
        record.displayType = 70;
        record.isVertical = true;
        other.getSettings().lastBarLength = 420;
        other.getStateInformation (state);
    }
    hosted.plugin->setStateInformation (state.getData(), (int)state.getSize());

    ASSERT_TRUE (pumpUntil ([&] { return editor.getBounds() != before; }));
    const auto& settings = hosted.plugin->getSettings();
    EXPECT_EQ (editor.getHeight(), 420);
    EXPECT_NEAR (editor.getWidth(), settings.preferredWidth, 1.0);
    EXPECT_NEAR (editor.getHeight(), settings.preferredHeight, 1.0);
    expectLaidOut (editor, hosted.plugin->getConstrainer());
}

TEST (OvnPluginEditor, PopUpClickOpensTheMenuAndDoubleClickThePreferences)
{
    HostedPlugin hosted;
    auto& editor = hosted.openEditor();
    auto& view = hosted.mainView();

    int preferencesOpened = 0;
    PreferencesOpener::install (
        [&] (OvnComponent& v)
        {
            EXPECT_EQ (&v, &view);
            ++preferencesOpened;
        });

    const auto eventOn = [&editor] (juce::ModifierKeys mods, int clicks)
    {
        const juce::Point<float> p (10.0f, 10.0f);
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, mods,
                                 juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &editor, &editor,
                                 juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), clicks, false);
    };

    struct Case
    {
        const char* name;
        juce::ModifierKeys mods;
        int menus;
    };
    const Case cases[] = {{"left click", robotLeftButton, 0},
                          {"right click", robotRightButton, 1},
                          {"ctrl click", robotCtrlLeftButton, 2}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        editor.mouseUp (eventOn (c.mods, 1));
        EXPECT_EQ (view.menus, c.menus);
    }
    EXPECT_EQ (preferencesOpened, 0);

    editor.mouseDoubleClick (eventOn (robotLeftButton, 2));
    EXPECT_EQ (preferencesOpened, 1);
    PreferencesOpener::install ({});
}

// The preferences never outlive the editor: closing it closes them first, through their own way
// of closing (their close button's), while the editor's window is still on the desktop.
TEST (OvnPluginEditor, ClosingTheEditorClosesThePreferencesWhileItsWindowIsThere)
{
    HostedPlugin hosted;
    auto& editor = hosted.openEditor();
    editor.addToDesktop (0);
    editor.setVisible (true);
    auto& view = hosted.mainView();

    /** A preferences window as the preferences library makes it: its close button hands it back
        to the main view, which deletes it. */
    struct Dialog : juce::DialogWindow
    {
        Dialog (OvnComponent& v, juce::Component& e, bool& shown)
            : juce::DialogWindow ("preferences", juce::Colours::grey, true, false), view (v), editorWindow (e),
              editorShownAtClosing (shown)
        {
        }

        void closeButtonPressed() override
        {
            editorShownAtClosing = editorWindow.isOnDesktop();
            view.closePrefsWindow();
        }

        OvnComponent& view;
        juce::Component& editorWindow;
        bool& editorShownAtClosing;
    };
    bool editorShownAtClosing = false;
    PreferencesOpener::install ([&] (OvnComponent& v)
                                { v.setPrefsWindow (std::make_unique<Dialog> (v, editor, editorShownAtClosing)); });

    view.openPreferences();
    ASSERT_NE (view.getPrefsWindow(), nullptr);
    hosted.closeEditor();
    EXPECT_EQ (view.getPrefsWindow(), nullptr);
    EXPECT_TRUE (editorShownAtClosing);
    PreferencesOpener::install ({});
}

TEST (OvnPluginEditor, ProToolsDragShowsAPictureOfTheMainView)
{
    struct Case
    {
        const char* name;
        juce::PluginHostType::HostType host;
        bool picture;
    };
    const Case cases[] = {{"Pro Tools", juce::PluginHostType::AvidProTools, true},
                          {"Reaper", juce::PluginHostType::Reaper, false},
                          {"unknown host", juce::PluginHostType::UnknownHost, false}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        HostedPlugin hosted (c.host);
        auto& editor = hosted.openEditor();
        auto& view = hosted.mainView();
        EXPECT_EQ (editor.hasProToolsResizeWorkaround(), c.picture);
        editor.addToDesktop (0);
        editor.setVisible (true);

        auto* peer = editor.getPeer();
        ASSERT_NE (peer, nullptr);
        const auto handle = editor.getResizer().getBounds().getCentre().toFloat();
        const auto mouse = juce::MouseInputSource::InputSourceType::mouse;
        auto time = juce::Time::currentTimeMillis();
        peer->handleMouseEvent (mouse, handle, {}, 1.0f, 0.0f, ++time);
        peer->handleMouseEvent (mouse, handle, robotLeftButton, 1.0f, 0.0f, ++time);

        EXPECT_EQ (view.isVisible(), ! c.picture);
        EXPECT_EQ (editor.getSnapshot().isValid(), c.picture);
        if (c.picture)
        {
            EXPECT_EQ (editor.getSnapshot().getBounds(), view.getLocalBounds());
            // The host grows the window while the handle is held: the picture fills it.
            editor.setSize (editor.getWidth() + 40, editor.getHeight() + 20);
            const auto shown = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);
            EXPECT_EQ (shown.getPixelAt (editor.getWidth() - 30, 5).getAlpha(), 255);
        }

        peer->handleMouseEvent (mouse, handle, {}, 1.0f, 0.0f, ++time);
        EXPECT_TRUE (view.isVisible());
        expectLaidOut (editor, hosted.plugin->getConstrainer());
    }
}

// A user opens the meter to read what it measured: a programme's integrated loudness, the peaks held
// so far. Whatever the host does with the editor, and whatever notice brings no change, the
// measurers go on as they were; so they do when the editor reopens after settings that no meter
// reads were written (what the preferences and the peak log remember of themselves) or after the
// user flipped the loudness view's own switches, which write their choice into the settings.
TEST (OvnPluginEditor, ShowingHidingAndNoticesWithoutAChangeKeepTheMeasurementsRunning)
{
    struct Meter
    {
        const char* name;
        MeterType type;
    };
    const Meter meters[] = {{"EBU R 128 loudness", MeterType::Loudness_EBU},
                            {"EBU R 128 simple view", MeterType::Loudness_EBU_SimpleView},
                            {"BBC PPM", MeterType::TypeIIa_BBC}};

    const auto reopen = [] (HostedPlugin& h)
    {
        h.closeEditor();
        h.openEditor();
    };

    struct Action
    {
        const char* name;
        std::function<void (HostedPlugin&)> run;
    };
    const Action actions[] = {
        {"closing and opening the editor", reopen},
        {"the host hiding and showing the editor's window",
         [] (HostedPlugin& h)
         {
             h.editor->addToDesktop (0);
             h.editor->setVisible (true);
             h.editor->removeFromDesktop();
             h.editor->addToDesktop (0);
             h.editor->removeFromDesktop();
         }},
        {"the host restoring the state it has",
         [] (HostedPlugin& h)
         {
             juce::MemoryBlock state;
             h.plugin->getStateInformation (state);
             h.plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
             EXPECT_TRUE (deliverPendingMessages());
         }},
        {"a channel layout notice with the same layout", [] (HostedPlugin& h) { h.plugin->processorLayoutsChanged(); }},
        {"the preferences closed on another page, then the editor closed and opened",
         [&reopen] (HostedPlugin& h)
         {
             h.plugin->getSettings().lastActivePrefsPanelTab = "Peak Log"; // as the closing panel writes it
             reopen (h);
         }},
        {"the peak log's own settings changed, then the editor closed and opened",
         [&reopen] (HostedPlugin& h)
         {
             auto& settings = h.plugin->getSettings();
             settings.peakLoggingTimecodeTypeId = 11; // the page follows the host's frame rate
             settings.peakLoggingAutoWriteEnabled = ! settings.peakLoggingAutoWriteEnabled;
             settings.lastPeakLogFolder = "/tmp/logs";
             settings.peakLogChans.edit().setBit (0, false);
             h.mainView().updateSettings(); // as the page's channel switch asks for
             reopen (h);
         }},
        {"the loudness view's own switches flipped on the view, then the editor closed and opened",
         [&reopen] (HostedPlugin& h)
         {
             auto& scale = h.firstScale();
             scale.setAbsoluteUnit (true);
             scale.toggleScaleRange();
             reopen (h);
         }},
    };

    for (const auto& meter : meters)
    {
        for (const auto& action : actions)
        {
            SCOPED_TRACE (juce::String (meter.name) + ", " + action.name);
            HostedPlugin hosted;
            prepareStereo (*hosted.plugin);
            auto& settings = hosted.plugin->getSettings();
            settings.currentType = meter.type;
            settings.getCurrentMeterTypeSettings().peakHoldTime = -1.0; // held until reset
            hosted.openEditor();
            auto& group = hosted.plugin->getMeasurerGroup();
            ASSERT_GT (group.getNumMeasurers(), 0);

            // Five seconds of programme with a louder second in it.
            playTone (*hosted.plugin, -20.0, 2.0);
            playTone (*hosted.plugin, -8.0, 1.0);
            playTone (*hosted.plugin, -20.0, 2.0);
            const auto before = Readings::of (group);
            DeletionWatch watch (group.getMeasurer (0));

            action.run (hosted);

            EXPECT_FALSE (watch.wasDeleted());
            const auto after = Readings::of (group);
            EXPECT_EQ (after.heldPeaks, before.heldPeaks);
            EXPECT_EQ (after.integrated, before.integrated);
            const bool isLoudness = meter.type != MeterType::TypeIIa_BBC;
            if (isLoudness)
            {
                EXPECT_TRUE (LoudnessLevelMeasurer::hasValue (after.integrated)) << after.integrated;
            }
            else
            {
                EXPECT_GT (after.heldPeaks.front(), group.getMeasurer (0)->level.get());
            }

            // And the measurement goes on from there: one more second of the tone lowers the
            // programme's loudness a little (a new measurement would read the tone's -20 LUFS).
            playTone (*hosted.plugin, -20.0, 1.0);
            if (isLoudness)
            {
                const float goneOn = Readings::of (group).integrated;
                EXPECT_LT (goneOn, before.integrated);
                EXPECT_GT (goneOn, before.integrated - 1.5f);
            }
        }
    }
}

// What the measurers measure changing (the meter type, the channel layout, the routing) still
// builds new ones, in the editor as without it.
TEST (OvnPluginEditor, AChangeOfTypeLayoutOrRoutingRebuildsTheMeasurers)
{
    struct Change
    {
        const char* name;
        std::function<void (HostedPlugin&)> make;
    };
    const Change changes[] = {
        {"a restored state of another meter type",
         [] (HostedPlugin& h)
         {
             juce::MemoryBlock state;
             {
                 OvnPlugin other (nullptr, OvnPlugin::Hosting::pluginHost);
                 other.getSettings().currentType = MeterType::Loudness_EBU;
                 other.getStateInformation (state);
             }
             h.plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
             EXPECT_TRUE (deliverPendingMessages());
         }},
        {"four input channels instead of two",
         [] (HostedPlugin& h)
         {
             auto buses = h.plugin->getBusesLayout();
             buses.inputBuses.getReference (0) = juce::AudioChannelSet::discreteChannels (4);
             buses.outputBuses.getReference (0) = juce::AudioChannelSet::discreteChannels (4);
             ASSERT_TRUE (h.plugin->setBusesLayout (buses));
         }},
        {"the meters routed to other channels",
         [] (HostedPlugin& h)
         {
             h.plugin->getSettings().chan1 = 1;
             h.plugin->getSettings().chan2 = 0;
             h.mainView().updateSettings();
         }},
    };

    for (const auto& change : changes)
    {
        SCOPED_TRACE (change.name);
        HostedPlugin hosted;
        prepareStereo (*hosted.plugin);
        hosted.openEditor();
        auto& group = hosted.plugin->getMeasurerGroup();
        ASSERT_GT (group.getNumMeasurers(), 0);
        playTone (*hosted.plugin, -8.0, 0.5);
        DeletionWatch watch (group.getMeasurer (0));

        change.make (hosted);

        EXPECT_TRUE (watch.wasDeleted());
        ASSERT_GT (group.getNumMeasurers(), 0);
        EXPECT_LE (group.getMeasurer (0)->heldPeak.get(), 0.0); // a new measurement: nothing held yet

        // Closing and opening the editor afterwards keeps the new set.
        DeletionWatch rebuilt (group.getMeasurer (0));
        hosted.closeEditor();
        hosted.openEditor();
        EXPECT_FALSE (rebuilt.wasDeleted());
    }
}
} // namespace ovnplugineditortest
