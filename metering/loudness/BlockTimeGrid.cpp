/*
 * Converts between block indices and sample times on a grid where block i starts at offset + hop *
 * i. set checks the hop before it stores anything. blockIndexOf checks the hop again because clear
 * leaves it at 0. Index queries floor the quotient, so times before the offset fall into negative
 * blocks, and the double is range-checked before it is converted.
 */
#include "metering/loudness/BlockTimeGrid.h"

#include "framework/vector/VectorOperations.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>

namespace tenvar
{
namespace
{
// Runs initVectorLibrary (-1) once, during static initialisation of this translation unit; the
// comma expression only gives the call a place to run.
const int blockTimeGridVectorLibraryInitialised = (initVectorLibrary (-1), 0);

const char* const hopMessage = "hopSizeInSamples must be greater than 0.";
} // namespace

void BlockTimeGrid::clear()
{
    sampleRate = 0.0f;
    hopSizeInSamples = 0.0;
    offsetInSamples = 0.0;
}

void BlockTimeGrid::set (float newSampleRate, double newHopSizeInSamples, double newOffsetInSamples)
{
    if (! (newHopSizeInSamples > 0.0))
        throw std::invalid_argument (hopMessage);
    sampleRate = newSampleRate;
    hopSizeInSamples = newHopSizeInSamples;
    offsetInSamples = newOffsetInSamples;
}

void BlockTimeGrid::setOffset (double newOffsetInSamples)
{
    offsetInSamples = newOffsetInSamples;
}

double BlockTimeGrid::timeOfBlock (int blockIndex) const
{
    return offsetInSamples + hopSizeInSamples * static_cast<double> (blockIndex);
}

double BlockTimeGrid::timeOfBlockInSeconds (int blockIndex) const
{
    return timeOfBlock (blockIndex) / static_cast<double> (sampleRate);
}

int BlockTimeGrid::blockIndexOf (double timeInSamples) const
{
    double remainder = 0.0;
    return blockIndexOf (timeInSamples, remainder);
}

int BlockTimeGrid::blockIndexOf (double timeInSamples, double& remainderInSamples) const
{
    if (! (hopSizeInSamples > 0.0))
        throw std::invalid_argument (hopMessage);

    const double distance = timeInSamples - offsetInSamples;
    // Example: offset 100, hop 512, time 50 gives distance -50 and floor (-0.098) = -1, so the
    // remainder is -50 + 512 = 462 and stays within 0 .. hop.
    const double index = std::floor (distance / hopSizeInSamples);
    remainderInSamples = distance - hopSizeInSamples * index;

    // Checked on the double before any conversion: a huge or non-finite quotient has no integer.
    if (! (index >= -2147483648.0 && index <= 2147483647.0))
        throw std::invalid_argument ("timeInSamples causes block index overflow");
    return static_cast<int> (static_cast<std::int64_t> (index));
}

} // namespace tenvar
