#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** What a scale's overlays need to know of the bar meter that places them: its orientation. The
    bar meter implements it; an owner that does not counts as upright. Message thread. */
class OverlayOwnerMeter
{
public:
    virtual ~OverlayOwnerMeter() = default;

    /** True for an upright meter (bars grow upwards), false for a lying one. */
    virtual bool isVerticalMeter() const = 0;

    /** Whether the owner handed to updateBounds is upright (true when it is no bar meter). */
    static bool isVertical (const juce::Component& owner)
    {
        const auto* meter = dynamic_cast<const OverlayOwnerMeter*> (&owner);
        return meter == nullptr || meter->isVerticalMeter();
    }

    /** The nearest bar meter among the component's parents (not the component itself); null
        when there is none. */
    static OverlayOwnerMeter* findAbove (const juce::Component& component)
    {
        for (auto* c = component.getParentComponent(); c != nullptr; c = c->getParentComponent())
            if (auto* meter = dynamic_cast<OverlayOwnerMeter*> (c))
                return meter;
        return nullptr;
    }

    /** The orientation of the nearest bar meter at or above the component (upright when none). */
    static bool isInsideVerticalMeter (const juce::Component& component)
    {
        if (auto* meter = dynamic_cast<const OverlayOwnerMeter*> (&component))
            return meter->isVerticalMeter();
        auto* above = findAbove (component);
        return above == nullptr || above->isVerticalMeter();
    }
};
