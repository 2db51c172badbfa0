#pragma once

namespace tenvar
{

/** π and 2π rounded once to FloatType: the one definition of them for the whole program. */
template <typename FloatType> struct MathConstants
{
    static constexpr FloatType pi = static_cast<FloatType> (3.141592653589793238L);
    static constexpr FloatType twoPi = static_cast<FloatType> (2 * 3.141592653589793238L);
};

} // namespace tenvar
