#pragma once

#include "engine/LevelMeasurer.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The base of every view that follows one measurer (bars, lamps, needles). Message thread. */
class LevelMeasurerComponent : public juce::Component, public LevelMeasurerListener
{
public:
    LevelMeasurerComponent() = default;

    /** Leaves the measurer's listeners when it still follows one. */
    ~LevelMeasurerComponent() override;

    /** Follows m (null: none); lays itself out again and repaints when the measurer changed. */
    void setLevelMeasurer (LevelMeasurer* m);
    LevelMeasurer* getLevelMeasurer() const noexcept { return measurer; }

    /** The measurer is going away: forget it without unregistering. */
    void levelMeasurerDeleted (LevelMeasurer* m) override;

protected:
    LevelMeasurer* measurer = nullptr;
};
