// The base of the views that follow one measurer: it follows one at a time and forgets a deleted one.

#include "display/LevelMeasurerComponent.h"
#include "engine/ChannelMeasurers.h"

#include <gtest/gtest.h>

#include <memory>

TEST (LevelMeasurerComponent, FollowsOneMeasurerAndForgetsADeletedOne)
{
    struct View : LevelMeasurerComponent
    {
        int changes = 0;
        int layouts = 0;
        void levelMeasurerChanged (LevelMeasurer*) override { ++changes; }
        void resized() override { ++layouts; }
    };

    auto first = std::make_unique<SingleChannelLevelMeasurer> ("L", 0);
    auto second = std::make_unique<SingleChannelLevelMeasurer> ("R", 1);
    {
        View view;
        view.setLevelMeasurer (first.get());
        view.setLevelMeasurer (first.get()); // the same measurer: nothing happens
        EXPECT_EQ (view.layouts, 1);
        first->notifyListenersChanged();
        EXPECT_EQ (view.changes, 1);

        view.setLevelMeasurer (second.get());
        first->notifyListenersChanged(); // no longer followed
        second->notifyListenersChanged();
        EXPECT_EQ (view.changes, 2);

        second.reset(); // tells the view, which forgets it
        EXPECT_EQ (view.getLevelMeasurer(), nullptr);
        view.setLevelMeasurer (first.get());
    }                                // the view leaves first's listeners
    first->notifyListenersChanged(); // would reach a destroyed view otherwise
}
