#pragma once

#include "display/GroupTickRelay.h"
#include "engine/LevelMeasurer.h"

class LoudnessLevelMeasurer;

/** A button that draws its icon as a vector path: 0 start/pause (a play triangle, or pause bars
    while toggled on), 1 reset (a cross), 2 lock (closed while toggled on). Half opacity while it or
    a parent is disabled. */
class PathIconButton : public juce::Button
{
public:
    enum Icon : int
    {
        startPauseIcon = 0,
        resetIcon = 1,
        lockIcon = 2,
    };

    PathIconButton (const juce::String& name, int icon);

    int getIcon() const noexcept { return icon; }

    /** The icon in the unit square for a toggle state. */
    static juce::Path createIconPath (int icon, bool toggledOn);

    void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

private:
    const int icon;
};

/** The start/pause, reset and (inside a host only) lock buttons of a loudness meter. The start
    button mirrors the measurement's running state (looked at every 100 ms on the measurer group's
    ticks, so starts and stops from the host's transport show); while the measurement is locked
    to the host's transport, start and reset are disabled. Message thread only. */
class StartResetControls : public LevelMeasurerScale::Overlay,
                           public juce::Button::Listener,
                           public LevelMeasurerListener,
                           public GroupTickFollower
{
public:
    StartResetControls (LevelMeasurerScale& scale, LoudnessLevelMeasurer* measurer);
    ~StartResetControls() override;

    static constexpr int refreshIntervalMs = 100;

    void buttonClicked (juce::Button*) override;
    void levelMeasurerChanged (LevelMeasurer*) override {}
    /** The measurer is going away: forget it. */
    void levelMeasurerDeleted (LevelMeasurer* measurer) override;
    void measuringStateChanged (LevelMeasurer* measurer) override;
    /** Every refreshIntervalMs (TickedRefresh): the start button follows a running state that
        changed unannounced. */
    void groupTicked (juce::uint32 nowMs) override;

    /** Start shows the running state, lock the locked flag; start and reset are enabled exactly
        when not locked. */
    void updateFromMeasurer (LevelMeasurer* measurer);

    /** Upright meter: the area's width by half of it at its top; lying meter: half the area's
        height by its height at its right end. Returns the length taken. */
    int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    PathIconButton& getStartButton() noexcept { return startButton; }
    PathIconButton& getResetButton() noexcept { return resetButton; }
    PathIconButton& getLockButton() noexcept { return lockButton; }

private:
    LoudnessLevelMeasurer* measurer;
    TickedRefresh runningStatePoll{refreshIntervalMs};
    PathIconButton startButton{"start", PathIconButton::startPauseIcon};
    PathIconButton resetButton{"reset", PathIconButton::resetIcon};
    PathIconButton lockButton{"lock", PathIconButton::lockIcon};
};

/** A black filler of the configurable loudness view; takes no room of its own. */
class BlackOverlay : public LevelMeasurerScale::Overlay
{
public:
    int updateBounds (juce::Component& owner, juce::Rectangle<int>& area) override;
    void paint (juce::Graphics&) override;
};
