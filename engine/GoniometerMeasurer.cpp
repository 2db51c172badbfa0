// GCC 12 mistakes juce::ListenerList's iterator, which registers itself with the list for the
// length of a call loop and unregisters at its end, for a dangling pointer.
#if defined(__GNUC__) && ! defined(__clang__) && __GNUC__ >= 12
#pragma GCC diagnostic ignored "-Wdangling-pointer"
#endif

#include "engine/GoniometerMeasurer.h"

GoniometerMeasurer::GoniometerMeasurer() : pointBuffer (std::make_unique<GoniometerPointBuffer>()) {}

GoniometerPointBuffer& GoniometerMeasurer::getPointBuffer()
{
    return *pointBuffer;
}

void GoniometerMeasurer::addListener (GoniometerMeasurerListener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void GoniometerMeasurer::removeListener (GoniometerMeasurerListener* listener)
{
    listeners.remove (listener);
}

void GoniometerMeasurer::notifyNewData()
{
    listeners.call ([] (GoniometerMeasurerListener& l) { l.newDataAvailable(); });
}
