#pragma once

#include "engine/GoniometerPointBuffer.h"

#include <cstdint>

/** Where a goniometer reader takes its points from. */
class GoniometerDataSource
{
public:
    virtual ~GoniometerDataSource() = default;

    /** Message thread. The buffer the audio thread fills; null when there is none. */
    virtual GoniometerPointBuffer* getPointBuffer() { return nullptr; }
};

/** What a goniometer reader plots into: one pixel at integer canvas coordinates. */
class GoniometerPointRenderer
{
public:
    virtual ~GoniometerPointRenderer() = default;

    /** Message thread. Plots one point; coordinates outside the canvas are ignored. */
    virtual void plotPixel (int x, int y) = 0;
};

/** The running average of the batch sizes a view has taken, kept by the view so that it outlives
    a change of renderer, and counts of what was taken and dropped. Message thread. */
struct GoniometerBatchStatistics
{
    /** Batches run from 100 points up; below that the average restarts at the latest size. */
    static constexpr double minimumAverage = 100.0;
    /** Weight of the newest batch in the running average. */
    static constexpr double newBatchWeight = 0.02;
    /** A batch larger than this multiple of the average (a stall of the reader) is dropped. */
    static constexpr double dropFactor = 3.0;

    double averageBatchSize = 0.0;
    std::int64_t pointsTaken = 0;
    std::int64_t pointsDropped = 0;
};

/** Reads goniometer points in batches. */
class GoniometerDataIterator
{
public:
    virtual ~GoniometerDataIterator() = default;

    /** Message thread. Takes the points that have arrived and plots them on a canvas of
        canvasSize × canvasSize pixels; false when nothing was plotted. */
    virtual bool fetchPoints (int canvasSize) = 0;
};

/** The goniometer's reader: takes the whole batch the audio thread wrote by exchanging the
    buffer's two arrays (no lock), maps side and mid to canvas pixels and plots each point.

    Mapping: with q = canvasSize / 4, a point (side, mid) lands at x = 2q + q × side,
    y = 2q + q × mid (each at least 0), rounded: the canvas spans ±2, the reach of a side or a mid
    of two full-scale channels. Every point is plotted when the next one arrives, so the last point
    of a batch is plotted with the next batch. A batch of more than three times the running
    average size (the points that piled up while the message thread was held up) is skipped rather
    than drawn at once. Message thread only. */
class GoniometerPointIterator : public GoniometerDataIterator
{
public:
    GoniometerPointIterator (GoniometerDataSource& source, GoniometerBatchStatistics& statistics,
                             GoniometerPointRenderer& renderer);

    /** Takes a batch when the buffer holds points. Returns false (and plots nothing) when the
        buffer is empty or missing, or the batch was dropped as too large. */
    bool fetchPoints (int canvasSize) override;

private:
    /** The step for each point after the first: plots the one before it. */
    void step (float previousX, float previousY);

    GoniometerDataSource& source;
    GoniometerBatchStatistics& statistics;
    GoniometerPointRenderer& renderer;

    // The last point of the previous batch, in canvas pixels; at first the corner pixel, which
    // lies outside the plotted area.
    float lastX = 0.0f, lastY = 0.0f;
};
