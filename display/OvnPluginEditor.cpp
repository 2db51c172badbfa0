#include "display/OvnPluginEditor.h"

#include "display/MeterWindowSize.h"
#include "display/OvnComponent.h"

#include <algorithm>

namespace
{
OvnComponent* mainViewOf (OvnPlugin& plugin)
{
    auto* view = plugin.getMainView();
    return view != nullptr ? dynamic_cast<OvnComponent*> (&view->getComponent()) : nullptr;
}

LevelMeasurerScale* firstScaleOf (OvnPlugin& plugin)
{
    auto& group = plugin.getMeasurerGroup();
    if (group.getNumMeasurers() < 1)
        return nullptr;
    auto* first = group.getMeasurer (0);
    return first != nullptr ? &first->getScale() : nullptr;
}
} // namespace

OvnPluginEditor::OvnPluginEditor (OvnPlugin& ovnPlugin, juce::PluginHostType::HostType hostType)
    : juce::AudioProcessorEditor (ovnPlugin), plugin (ovnPlugin), constrainer (&ovnPlugin.getConstrainer()),
      mainView (mainViewOf (ovnPlugin)), resizer (this, constrainer)
{
    addAndMakeVisible (resizer);

    if (hostType == juce::PluginHostType::AvidProTools)
    {
        proToolsResizeListener = std::make_unique<ProToolsResizeWorkaroundListener> (*this);
        resizer.addMouseListener (proToolsResizeListener.get(), false);
    }

    resizer.setAlwaysOnTop (true);

    if (mainView != nullptr)
    {
        mainView->setHostComponent (this);
        addAndMakeVisible (mainView);

        // A view that has never built its meters builds them now; a loaded state still waiting
        // for its change message is rebuilt by that message.
        if (mainView->getNeedleMeter() == nullptr && mainView->getBarMeter() == nullptr)
            mainView->updateSettings();
    }

    changeListenerCallback (nullptr);
    plugin.addChangeListener (this);

    if (auto* scale = firstScaleOf (plugin))
        scale->setViewState (plugin.getSettings().getCurrentMeterTypeSettings().additionalViewFlags);
}

OvnPluginEditor::~OvnPluginEditor()
{
    // The preferences never outlive the editor: they close first, while the editor's window is
    // still there, as its close button closes them (a batch run going on keeps them, and the
    // dialog's own check closes them once it has ended).
    if (mainView != nullptr)
        if (auto* prefs = mainView->getPrefsWindow())
            prefs->closeButtonPressed();

    if (proToolsResizeListener != nullptr)
        resizer.removeMouseListener (proToolsResizeListener.get());

    if (mainView != nullptr)
        mainView->setHostComponent (nullptr);

    plugin.removeChangeListener (this);

    if (auto* scale = firstScaleOf (plugin))
        plugin.getSettings().getCurrentMeterTypeSettings().additionalViewFlags = scale->getViewState();

    proToolsResizeListener.reset();

    // The main view belongs to the processor: it only leaves the editor.
    if (mainView != nullptr)
        removeChildComponent (mainView);
}

void OvnPluginEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    computePreferredSize (plugin.getSettings(), *this, *constrainer, plugin.getMeasurerGroup());
}

void OvnPluginEditor::resized()
{
    // A host may keep its window at a size off the meters' shape (the size of the meter type
    // shown before a type change, or one it imposes): the main view then takes the largest area
    // of the meters' shape, centred, so that every meter and read-out is shown whole. While an
    // LV2 host's window is expected to take a size smaller than the editor's, the meters lie in
    // that part, shown without the settings remembering it.
    auto bounds = getLocalBounds();
    if (expectedHostSize.has_value())
        bounds = bounds.withSize (std::min (bounds.getWidth(), expectedHostSize->x),
                                  std::min (bounds.getHeight(), expectedHostSize->y));
    if (mainView != nullptr && mainView->isVisible())
    {
        const auto area = fitToConstrainer (bounds, *constrainer);
        if (sizeHeldByHost || expectedHostSize.has_value())
            showWithoutRemembering (plugin.getSettings(), *mainView, area);
        else
            mainView->setBounds (area);
    }
    resizer.setBounds (bounds.getRight() - resizerSize, bounds.getBottom() - resizerSize, resizerSize, resizerSize);
}

void OvnPluginEditor::setExpectedHostSize (std::optional<juce::Point<int>> size)
{
    if (size == expectedHostSize)
        return;
    expectedHostSize = size;
    resized();
    repaint();
}

void OvnPluginEditor::paint (juce::Graphics& g)
{
    if (mainView != nullptr && mainView->isVisible())
    {
        // The bands beside a main view kept in the meters' shape.
        if (mainView->getBounds() != getLocalBounds())
        {
            g.setColour (juce::Colours::black);
            g.getInternalContext().excludeClipRectangle (mainView->getBounds());
            g.fillAll();
        }
        return;
    }
    // Only while Pro Tools drags the handle: the picture of the hidden main view.
    if (snapshot.isValid())
        g.drawImage (snapshot, getLocalBounds().toFloat());
}

void OvnPluginEditor::moved()
{
    if (mainView != nullptr)
        mainView->moved();
}

void OvnPluginEditor::mouseUp (const juce::MouseEvent& e)
{
    // On Linux the framework reports only the right button as a pop-up click: ctrl-click too.
    if (mainView != nullptr && (e.mods.isPopupMenu() || e.mods.isCtrlDown()))
        mainView->showContextMenu();
}

void OvnPluginEditor::mouseDoubleClick (const juce::MouseEvent&)
{
    if (mainView != nullptr)
        mainView->openPreferences();
}

//==============================================================================
void ProToolsResizeWorkaroundListener::mouseDown (const juce::MouseEvent&)
{
    auto* view = editor.mainView;
    if (view == nullptr)
        return;
    editor.snapshot = view->createComponentSnapshot (view->getLocalBounds(), true, 1.0f);
    view->setVisible (false);
}

void ProToolsResizeWorkaroundListener::mouseUp (const juce::MouseEvent&)
{
    if (editor.mainView == nullptr)
        return;
    editor.mainView->setVisible (true);
    editor.resized();
}
