// Placeholder main view: keeps the interface linkable for the code that builds on it while the
// meter views are written. It builds no meters.
#include "display/OvnComponent.h"

#include "display/GoniometerComponent.h"
#include "display/MeterContextMenu.h"
#include "display/PreferencesOpener.h"
#include "engine/OverloadHistory.h"

class OvnNeedleMeter : public juce::Component
{
};
class OvnBarMeter : public juce::Component
{
};

OvnComponent::OvnComponent (OvnPlugin& p, MeterSettings& s, OverloadHistory& history,
                            juce::ComponentBoundsConstrainer& constrainer, bool plugInMode)
    : isPlugin (plugInMode), overloadHistory (history), boundsConstrainer (constrainer), settings (s), plugin (p),
      group (p.getMeasurerGroup()), look (OvnLook::getSharedInstance())
{
    setOpaque (true);
    plugin.addChangeListener (this);
}

OvnComponent::~OvnComponent()
{
    plugin.removeChangeListener (this);
    closePrefsWindow();
}

void OvnComponent::updateSettings()
{
    settingsDirty = false;
    overloadHistory.sendChangeMessage();
}

void OvnComponent::updateDisplaySettings() {}

void OvnComponent::openPreferences()
{
    PreferencesOpener::open (*this);
}

bool OvnComponent::canOpenPreferences()
{
    return PreferencesOpener::isInstalled();
}

void OvnComponent::setPrefsWindow (std::unique_ptr<juce::DialogWindow> window)
{
    prefsWindow = std::move (window);
}

void OvnComponent::closePrefsWindow()
{
    if (prefsWindow == nullptr)
        return;
    lastPrefsWindowPosition = prefsWindow->getPosition();
    prefsWindow.reset();
}

void OvnComponent::showContextMenu()
{
    showMeterContextMenu (*this);
}

void OvnComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
}

void OvnComponent::resized() {}
void OvnComponent::moved() {}

void OvnComponent::parentHierarchyChanged()
{
    if (getParentComponent() != nullptr)
        pluginChannelLayoutChanged();
}

void OvnComponent::timerCallback() {}
void OvnComponent::buttonClicked (juce::Button*) {}

void OvnComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &plugin && settingsDirty)
        updateSettings();
}

void OvnComponent::pluginChannelLayoutChanged()
{
    inputChannelNames = plugin.getInputChannelNames();
    updateSettings();
    sendChangeMessage();
}
