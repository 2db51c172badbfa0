#pragma once

#include <cstdint>

namespace tenvar
{

/** Fills values[0 .. count) with noise far below any signal yet far above the denormal range, to
    be added to the input of a recursive filter so that its state never decays into denormals.

    Each value is the sum of two draws of std::rand, less centreOffset, taken in 32-bit unsigned
    arithmetic and read as a two's complement integer (sums past 2^31 - 1 wrap to negative values),
    times amplitude / 2^31. With centreOffset 2^31 - 1 the values are triangular in
    (-amplitude, amplitude). Draws from std::rand: for set-up, not for the audio thread. */
void fillAntiDenormalNoise (float* values, int count, std::uint32_t centreOffset, float amplitude);

} // namespace tenvar
