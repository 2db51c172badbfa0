#pragma once

#include "display/LevelMeasurerComponent.h"

class BarMeterComponent;

/** The overload lamp of one bar: shows the measurer's over state through the meter's lamp
    picture. A click clears the lamp and returns the held peak to the current reading; a pop-up
    click opens the meter context menu instead.

    Cached as an image; repaints only when the over state changes. Message thread only (a
    notification from another thread records the state but does not repaint). */
class BarMeterOverloadLight : public LevelMeasurerComponent
{
public:
    explicit BarMeterOverloadLight (BarMeterComponent& owner);
    ~BarMeterOverloadLight() override = default;

    void levelMeasurerChanged (LevelMeasurer* measurer) override;

    /** The over state last seen (LevelMeasurer::OverState). */
    int getShownOverState() const noexcept { return overState; }

    /** Message thread. Clears the measurer's over count and state and restarts its held peak
        from the current reading; the next group tick shows it. */
    void resetMeasurer();

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    BarMeterComponent& owner;
    int overState = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (BarMeterOverloadLight)
};
