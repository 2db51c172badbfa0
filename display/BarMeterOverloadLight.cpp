/*
 * Draws one bar's overload lamp through the owning meter's lamp picture. levelMeasurerChanged
 * records the measurer's over state and repaints only when it changed and only on the message
 * thread. A plain click clears the measurer's overs.
 */
#include "display/BarMeterOverloadLight.h"

#include "display/BarMeterComponent.h"
#include "display/MeterContextMenuHost.h"

BarMeterOverloadLight::BarMeterOverloadLight (BarMeterComponent& o) : owner (o)
{
    setInterceptsMouseClicks (true, false);
    // The cached image is redrawn only when repaint is called, so the lamp costs nothing between
    // state changes.
    setBufferedToImage (true);
}

void BarMeterOverloadLight::levelMeasurerChanged (LevelMeasurer* m)
{
    if (m == nullptr)
        return;
    const int state = m->overState.get();
    if (state == overState)
        return;
    overState = state;
    // From another thread the state is recorded without a repaint.
    if (juce::MessageManager::existsAndIsCurrentThread())
        repaint();
}

void BarMeterOverloadLight::resetMeasurer()
{
    JUCE_ASSERT_MESSAGE_THREAD
    if (measurer == nullptr)
        return;
    measurer->resetOvers();
}

void BarMeterOverloadLight::paint (juce::Graphics& g)
{
    if (measurer == nullptr)
        return;
    const int state = measurer->overState.get();
    owner.paintOverloadLight (state == LevelMeasurer::overNow, state == LevelMeasurer::overHeld, g, getWidth(),
                              getHeight(), *measurer);
}

void BarMeterOverloadLight::mouseUp (const juce::MouseEvent& e)
{
    // A pop-up click opens the menu and leaves the overs alone.
    if (MeterContextMenuHost::isPopupClick (e))
    {
        MeterContextMenuHost::showFor (*this);
        return;
    }
    resetMeasurer();
}
