/*
 * Takes each batch of goniometer points from the data source, updates the view's batch statistics,
 * and plots the points through the pixel renderer one step behind, carrying the last point of each
 * batch over in lastX and lastY.
 */
#include "display/GoniometerPointIterator.h"

#include <algorithm>
#include <cmath>

GoniometerPointIterator::GoniometerPointIterator (GoniometerDataSource& dataSource,
                                                  GoniometerBatchStatistics& batchStatistics,
                                                  GoniometerPointRenderer& pointRenderer)
    : source (dataSource), statistics (batchStatistics), renderer (pointRenderer)
{
}

bool GoniometerPointIterator::fetchPoints (int canvasSize)
{
    auto* buffer = source.getPointBuffer();
    // A buffer that has never been written to is skipped without touching the statistics.
    if (buffer == nullptr || buffer->getWriteCount() == 0)
        return false;

    const GoniometerPoint* points = nullptr;
    const int count = buffer->fetchPoints (points);
    statistics.pointsTaken += count;

    auto& average = statistics.averageBatchSize;
    // Below 100 the average restarts at this batch's size, so the first batches set it directly.
    if (average < GoniometerBatchStatistics::minimumAverage)
        average = count;
    average =
        GoniometerBatchStatistics::newBatchWeight * count + (1.0 - GoniometerBatchStatistics::newBatchWeight) * average;

    // For example, with an average of 200, a batch of 700 moves it to 0.02 × 700 + 0.98 × 200 =
    // 210; since 700 exceeds 630, the batch is dropped, though it still counts in the average.
    if (count > GoniometerBatchStatistics::dropFactor * average)
    {
        statistics.pointsDropped += count;
        return false;
    }

    // Integer division comes first: a 202-pixel canvas gives q = 50 and a centre of 100, the same
    // as a 200-pixel one.
    const float quarter = static_cast<float> (canvasSize / 4);
    const float centre = 2.0f * quarter;
    for (int i = 0; i < count; ++i)
    {
        const float x = std::max (0.0f, centre + quarter * points[i].x);
        const float y = std::max (0.0f, centre + quarter * points[i].y);
        // Plots the point before this one, which may be the last point of the previous batch.
        step (lastX, lastY);
        lastX = x;
        lastY = y;
    }
    return true;
}

void GoniometerPointIterator::step (float previousX, float previousY)
{
    // Far outside the canvas a float does not fit an int: such a point is not plotted anyway.
    constexpr float beyondAnyCanvas = 1.0e6f;
    if (previousX >= beyondAnyCanvas || previousY >= beyondAnyCanvas || std::isnan (previousX) ||
        std::isnan (previousY))
        return;
    renderer.plotPixel (static_cast<int> (std::lround (previousX)), static_cast<int> (std::lround (previousY)));
}
