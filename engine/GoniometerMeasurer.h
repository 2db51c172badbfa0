#pragma once

#include <juce_core/juce_core.h>

/** How a goniometer view learns that new points may have arrived. */
class GoniometerMeasurerListener
{
public:
    virtual ~GoniometerMeasurerListener() = default;

    /** Called on every group tick, on the ticking thread; a view renders at once on the message
        thread and defers to an asynchronous update otherwise. */
    virtual void newDataAvailable() = 0;
};

/** The goniometer's source of points, owned by the measurer group. This holds what the group
    needs of it (its listeners and its sample rate); the point buffer joins it with the
    processor. Message thread, except where noted. */
class GoniometerMeasurer
{
public:
    virtual ~GoniometerMeasurer() = default;

    /** Null is ignored; a listener is registered once. */
    void addListener (GoniometerMeasurerListener* listener);

    /** Removes the first occurrence; a running notification stays valid. */
    void removeListener (GoniometerMeasurerListener* listener);

    /** Calls newDataAvailable on every listener, last registered first. The ticking thread. */
    void notifyNewData();

    double sampleRate = 0.0;

private:
    juce::ListenerList<GoniometerMeasurerListener> listeners;
};
