#pragma once

#include "framework/algorithm/Optional.h"

#include <limits>

namespace tenvar
{

/** An interval with two optional ends (T = float, int or double).

    A default-constructed range has both ends set to T() ([0, 0]). An unset end reads as the
    std::numeric_limits bound of T: getMaximum gives max(); getMinimum gives min(), which for float
    and double is the smallest positive normal value (1.17549e-38, 2.22507e-308), not the most
    negative value. Callers that print or compare an unset minimum of a floating-point range see
    that value. Any thread; one at a time. */
template <typename T> struct Range
{
    Range() : minimum (T()), maximum (T()) {}
    Range (const optional<T>& minimumEnd, const optional<T>& maximumEnd) : minimum (minimumEnd), maximum (maximumEnd) {}

    T getMinimum() const { return minimum.has_value() ? minimum.value() : std::numeric_limits<T>::min(); }
    T getMaximum() const { return maximum.has_value() ? maximum.value() : std::numeric_limits<T>::max(); }

    friend bool operator== (const Range& a, const Range& b) { return a.minimum == b.minimum && a.maximum == b.maximum; }
    friend bool operator!= (const Range& a, const Range& b) { return ! (a == b); }

    optional<T> minimum;
    optional<T> maximum;
};

} // namespace tenvar
