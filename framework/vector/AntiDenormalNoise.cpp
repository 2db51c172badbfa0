#include "framework/vector/AntiDenormalNoise.h"

#include <cstdlib>

namespace tenvar
{

void fillAntiDenormalNoise (float* values, int count, std::uint32_t centreOffset, float amplitude)
{
    constexpr float inverseTwoToThe31 = 4.656613e-10f; // exactly 2^-31 as a float

    for (int i = 0; i < count; ++i)
    {
        const auto first = static_cast<std::uint32_t> (std::rand());
        const auto second = static_cast<std::uint32_t> (std::rand());
        const auto centred = static_cast<std::int32_t> (first + second - centreOffset);
        values[i] = static_cast<float> (centred) * inverseTwoToThe31 * amplitude;
    }
}

} // namespace tenvar
