#pragma once

#include "engine/GoniometerPointBuffer.h"
#include "engine/RelaxedAtomic.h"

#include <juce_core/juce_core.h>

#include <memory>

/** How a goniometer view learns that new points may have arrived. */
class GoniometerMeasurerListener
{
public:
    virtual ~GoniometerMeasurerListener() = default;

    /** Called on every group tick, on the ticking thread; a view renders at once on the message
        thread and defers to an asynchronous update otherwise. */
    virtual void newDataAvailable() = 0;
};

/** The goniometer's source of points, owned by the measurer group: the pair of input channels
    plotted as left and right, the point buffer the process core fills and the view empties, and
    the views that follow it. Message thread, except where noted. */
class GoniometerMeasurer
{
public:
    /** Channels 0 and 1, name "Goniometer", an empty point buffer of the default capacity. */
    GoniometerMeasurer();

    /** Deletes the point buffer, then lets go of the listeners. */
    virtual ~GoniometerMeasurer() = default;

    GoniometerMeasurer (const GoniometerMeasurer&) = delete;
    GoniometerMeasurer& operator= (const GoniometerMeasurer&) = delete;

    /** Any thread. The owned point buffer; never null. */
    virtual GoniometerPointBuffer& getPointBuffer();

    const juce::String& getName() const noexcept { return name; }

    /** Null is ignored; a listener is registered once. */
    void addListener (GoniometerMeasurerListener* listener);

    /** Removes the first occurrence; a running notification stays valid. */
    void removeListener (GoniometerMeasurerListener* listener);

    /** Calls newDataAvailable on every listener, last registered first. The ticking thread. */
    void notifyNewData();

    double sampleRate = 0.0;

    /** Input channels plotted as left and right; set by the main view's rebuild, read by the audio
        thread once per block. A negative index (or one beyond the block's channels) switches the
        point writing off. */
    RelaxedAtomic<int> leftChannel{0};
    RelaxedAtomic<int> rightChannel{1};

private:
    const juce::String name{"Goniometer"};
    juce::ListenerList<GoniometerMeasurerListener> listeners;
    const std::unique_ptr<GoniometerPointBuffer> pointBuffer;
};
