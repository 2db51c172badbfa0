#include "framework/algorithm/Specification.h"

#include "framework/containers/Vector.h"

#include <algorithm>
#include <limits>
#include <sstream>

namespace tenvar
{

int NumElementsSpecification::getFixedNumElements() const
{
    if (! isFixed())
        throw AlgorithmExceptions::InvalidState (this, "the number of elements is not set to a fixed value");
    return minimum.value();
}

std::string NumElementsSpecification::toString() const
{
    std::ostringstream stream;
    stream << "[" << (minimum.has_value() ? minimum.value() : std::numeric_limits<int>::min()) << ", "
           << (maximum.has_value() ? maximum.value() : std::numeric_limits<int>::max()) << "]";
    return stream.str();
}

ValidationResult NumElementsSpecification::check (int actualSize) const
{
    const bool aboveMinimum = ! minimum.has_value() || minimum.value() <= actualSize;
    const bool belowMaximum = ! maximum.has_value() || maximum.value() >= actualSize;
    if (aboveMinimum && belowMaximum)
        return ValidationResult (true);
    return ValidationResult (false, "actual size: " + std::to_string (actualSize) + "; specified size: " + toString());
}

namespace
{
/** The larger (takeLarger) or smaller of the set ends; unset when neither is set. */
optional<int> combineEnds (const optional<int>& a, const optional<int>& b, bool takeLarger)
{
    if (! a.has_value())
        return b;
    if (! b.has_value())
        return a;
    return takeLarger ? std::max (a.value(), b.value()) : std::min (a.value(), b.value());
}
} // namespace

ValidationResult NumElementsSpecification::checkCompatible (const NumElementsSpecification& a,
                                                            const NumElementsSpecification& b)
{
    if (a.minimum == b.minimum && a.maximum == b.maximum)
        return ValidationResult (true);
    const optional<int> lower = combineEnds (a.minimum, b.minimum, true);
    const optional<int> upper = combineEnds (a.maximum, b.maximum, false);
    if (lower.has_value() && upper.has_value() && lower.value() > upper.value())
        return ValidationResult (false, "size: " + a.toString() + "; other size: " + b.toString());
    return ValidationResult (true);
}

void NumElementsSpecification::intersect (const NumElementsSpecification& other)
{
    const ValidationResult compatible = checkCompatible (*this, other);
    if (! compatible.isOk())
        throw AlgorithmExceptions::InvalidArgument (this, "these specifications are not compatible: " +
                                                              compatible.joinMessages());
    minimum = combineEnds (minimum, other.minimum, true);
    maximum = combineEnds (maximum, other.maximum, false);
}

ValidationResult Specification<Vector<float>>::check (const Vector<float>& vector) const
{
    return NumElementsSpecification::check (vector.size);
}

} // namespace tenvar
