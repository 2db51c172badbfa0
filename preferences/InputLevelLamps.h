#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class DeviceInputLevel;

/** The lamps beside the input device in the framework's device selector, showing the level of the
    device's loudest input (DeviceInputLevel) instead of the framework's own input meter, which
    averages the inputs and could leave a lamp lit for good: it repaints only when its level moved by
    more than 0.005, so a level that fell below that from a lit lamp stayed on the screen.

    It takes the framework meter's place: the framework builds that meter inside the selector (and
    builds it again when the device type changes), so the lamps look for it, hide it and lie where
    it lay, following its bounds. They read the level 20 times a second while the selector shows,
    map it as the framework's meter does (the cube root, which makes low levels visible) and repaint
    only when the number of lit lamps changes. The lamps themselves are the look's
    (LookAndFeel::drawLevelMeter).

    Message thread only. */
class InputLevelLamps : public juce::Component, private juce::Timer, private juce::ComponentListener
{
public:
    /** The level must outlive the lamps. Nothing shows until the framework's meter is found in the
        selector. */
    InputLevelLamps (const DeviceInputLevel& level, juce::Component& deviceSelector);
    ~InputLevelLamps() override;

    /** What the timer does: while the selector shows, takes the framework meter's place if the
        lamps do not hold it yet, reads the level and repaints when the lit lamps change. */
    void refresh();

    /** The lamps lit at the last refresh. */
    int getLitLamps() const noexcept { return litLamps; }

    /** The framework's meter whose place the lamps took; null while none is found. */
    juce::Component* getReplacedMeter() const noexcept { return replacedMeter; }

    /** The framework's input meter inside a device selector, if it shows one. */
    static juce::Component* findFrameworkMeter (juce::Component& deviceSelector);

    /** The level as the lamps show it: the cube root, as the framework's meter shows its own. */
    static float displayedLevelOf (float linearLevel) noexcept;

    void paint (juce::Graphics& g) override;

    static constexpr int refreshesPerSecond = 20;

private:
    void timerCallback() override { refresh(); }
    void componentMovedOrResized (juce::Component& component, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& component) override;
    void takeThePlaceOf (juce::Component& frameworkMeter);
    void leaveThePlace();

    const DeviceInputLevel& level;
    juce::Component& selector;
    juce::Component* replacedMeter = nullptr;
    float shownLevel = 0.0f;
    int litLamps = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InputLevelLamps)
};
