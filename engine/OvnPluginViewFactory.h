#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace juce
{
class AudioProcessorEditor;
}

class LevelMeasurer;
class LevelMeasurerGroup;
class MeterSettings;
class OverloadHistory;
class OvnPlugin;

/** What the processor needs of its main view. The view lives above the engine (display/), which
    implements this; the processor owns it and deletes it before its settings and measurers.
    Message thread. */
class OvnPluginMainView
{
public:
    virtual ~OvnPluginMainView() = default;

    /** The view as a component, for the window or editor that shows it. */
    virtual juce::Component& getComponent() = 0;

    /** A new state was loaded: the meters are rebuilt from the settings on the processor's
        next change message (or the next time the view is placed). */
    virtual void setSettingsDirty() = 0;

    /** True while a window or an editor shows the view. */
    virtual bool hasHostComponent() const = 0;
};

/** The scale factory, the main-view builder and the editor builder, which live above the engine
    (display/). The processor calls the first two while it is constructed and the editor builder
    whenever a host asks for its editor, so the factory must outlive the processor; the
    application, a plug-in's entry point and tests install one. Without one the processor runs
    headless: its first measurers keep the dBFS scales every new measurer starts with, and there
    is no main view and no editor. Message thread. */
class OvnPluginViewFactory
{
public:
    virtual ~OvnPluginViewFactory() = default;

    /** Gives every measurer of the list the scale of the group's meter type, brings it to the
        group's sample rate and installs the whole list in the group (which takes ownership; the
        caller's array is left as it was). */
    virtual void createLevelMeasurerScales (LevelMeasurerGroup& group, juce::Array<LevelMeasurer*>& measurers) = 0;

    /** Builds the processor's main view over its settings, its overload history (which the view
        notifies after each rebuild of its meters) and the size limits it shares with the editor.
        isPluginHost is false inside the standalone application. May return null. */
    virtual std::unique_ptr<OvnPluginMainView> createMainView (OvnPlugin& processor, MeterSettings& settings,
                                                               OverloadHistory& overloadHistory,
                                                               juce::ComponentBoundsConstrainer& constrainer,
                                                               bool isPluginHost) = 0;

    /** Builds the editor a plug-in host shows for the processor (the caller owns it); it shows
        the processor's main view. Null when there is none (the default). */
    virtual juce::AudioProcessorEditor* createEditor (OvnPlugin&) { return nullptr; }
};
