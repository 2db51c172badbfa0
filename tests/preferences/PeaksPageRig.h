#pragma once

#include "display/OvnComponent.h"
#include "logging/BatchTestSupport.h"
#include "preferences/PeaksPage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace peakspagetest
{
/** The panel's page area: the window background behind the page. */
struct PanelArea : juce::Component
{
    void paint (juce::Graphics& g) override
    {
        g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    }
};

/** The peak-log page as the preferences panel shows it: a processor built without a view, whose
    meter type shows two named measurers (on a multi-channel display, both logged), the main view
    built here as the panel's is, and the page filling a 600 x 527 area. A batch run rebuilds the
    measurers in place of the main view (batchtest::rebuildMeasurers), without windows or pauses.
    Message thread. */
struct PeaksPageRig
{
    PeaksPageRig (MeterType type, const juce::String& leftLabel, const juce::String& rightLabel,
                  OvnPlugin::Hosting hosting = OvnPlugin::Hosting::standalone)
        : processor (nullptr, hosting)
    {
        auto& s = processor.getSettings();
        s.currentType = type;
        s.getCurrentMeterTypeSettings().displayType = 110;
        s.channelDisplays[0]->label = leftLabel;
        s.channelDisplays[1]->label = rightLabel;
        s.peakLogChans = juce::BigInteger (3);
        batchtest::rebuildMeasurers (processor);
        view = std::make_unique<OvnComponent> (processor, s, processor.getOverloadHistory(), processor.getConstrainer(),
                                               hosting == OvnPlugin::Hosting::pluginHost);
        page = std::make_unique<PeaksPage> (*view, processor.getOverloadHistory());
        page->batchOptions.showProgressWindow = false;
        page->batchOptions.showAlert = false;
        page->batchOptions.settleMs = 0;
        page->batchOptions.rebuildView = [this] { batchtest::rebuildMeasurers (processor); };
        parent.setSize (600, 527);
        parent.addAndMakeVisible (*page);
        page->setBounds (parent.getLocalBounds());
    }

    ~PeaksPageRig()
    {
        parent.removeAllChildren();
        page.reset();
        view.reset();
    }

    OverloadHistory& history() { return processor.getOverloadHistory(); }

    /** Delivers the history's pending change message to the page. */
    void deliver() { history().dispatchPendingMessages(); }

    OvnPlugin processor;
    std::unique_ptr<OvnComponent> view;
    std::unique_ptr<PeaksPage> page;
    PanelArea parent;
};
} // namespace peakspagetest
