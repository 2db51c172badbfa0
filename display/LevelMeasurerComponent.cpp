/*
 * Keeps the view registered as a listener of just the measurer it follows; setLevelMeasurer moves
 * the registration, and the destructor or the measurer's deletion ends it.
 */
#include "display/LevelMeasurerComponent.h"

LevelMeasurerComponent::~LevelMeasurerComponent()
{
    if (measurer != nullptr)
        measurer->removeListener (this);
}

void LevelMeasurerComponent::setLevelMeasurer (LevelMeasurer* m)
{
    if (m == measurer)
        return;

    if (measurer != nullptr)
        measurer->removeListener (this);

    measurer = m;

    if (measurer != nullptr)
        measurer->addListener (this);

    resized();
    repaint();
}

void LevelMeasurerComponent::levelMeasurerDeleted (LevelMeasurer* m)
{
    if (m == measurer)
        measurer = nullptr;
}
