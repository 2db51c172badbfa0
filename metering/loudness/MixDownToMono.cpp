/*
 * Averages a multichannel block into one mono vector. Channel 0 is copied into the output, every
 * other channel is added onto it, and the sum is scaled by one over the channel count.
 */
#include "metering/loudness/MixDownToMono.h"

#include "framework/vector/VectorOperations.h"

#include <cstring>
#include <stdexcept>

namespace tenvar
{
namespace
{
const int mixDownVectorLibraryInitialised = (initVectorLibrary (-1), 0);
} // namespace

void mixDownToMono (const MultiChannel<Vector<float>>& input, Vector<float>& output)
{
    const int n = input.getNumElements();
    if (n != output.size)
        throw std::runtime_error ("Number of samples in of input and output must match.");
    const int numChannels = input.getNumChannels();
    if (numChannels < 1)
        return;

    const float* first = input.getChannelData (0); // throws "channel index out of bounds" without data
    if (n < 1)
        return;
    // When the output already is channel 0's array, the copy is skipped. memmove also copes with
    // overlapping ranges.
    if (output.data != first)
        std::memmove (output.data, first, sizeof (float) * static_cast<std::size_t> (n));
    for (int c = 1; c < numChannels; ++c)
        vectorAdd (output.data, input.getChannelData (c), n);
    // Example: two channels holding 0.4 and 0.2 add to 0.6, which is scaled by 0.5 to 0.3.
    vectorScale (output.data, n, 1.0f / static_cast<float> (numChannels));
}

} // namespace tenvar
