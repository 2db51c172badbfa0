#pragma once

#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Optional.h"
#include "framework/algorithm/ReferenceWrapper.h"
#include "framework/algorithm/ValidationResult.h"
#include "framework/containers/MultiChannelLayout.h"

#include <string>

template <typename T> class Vector;

namespace tenvar
{

template <typename T> class MultiChannel;

/** The input or output type of an algorithm that consumes or produces nothing per block. */
struct NoInputOrOutput_t
{
};

/** An inclusive range of element (or channel) counts; an unset end means no bound on that side.
    Printed unset ends read -2147483648 and 2147483647. A plain value: any thread, one at a time.
    The checks never throw and allocate only for a failure message. */
class NumElementsSpecification
{
public:
    /** Unbounded: every count passes. */
    NumElementsSpecification() = default;
    /** Fixed at n. */
    NumElementsSpecification (int n) : minimum (n), maximum (n) {}
    NumElementsSpecification (const optional<int>& minimumCount, const optional<int>& maximumCount)
        : minimum (minimumCount), maximum (maximumCount)
    {
    }

    void setFixedNumElements (int n)
    {
        minimum = n;
        maximum = n;
    }

    bool isFixed() const noexcept
    {
        return minimum.has_value() && maximum.has_value() && minimum.value() == maximum.value();
    }

    /** The fixed count; throws InvalidState "the number of elements is not set to a fixed value". */
    int getFixedNumElements() const;

    const optional<int>& getMinimum() const noexcept { return minimum; }
    const optional<int>& getMaximum() const noexcept { return maximum; }

    /** Pass when the count lies in the range, else "actual size: n; specified size: [min, max]". */
    ValidationResult check (int actualSize) const;

    /** Pass unless both ranges are bounded on opposite sides and do not overlap (ranges touching in
        one count overlap): "size: [a.min, a.max]; other size: [b.min, b.max]". */
    static ValidationResult checkCompatible (const NumElementsSpecification& a, const NumElementsSpecification& b);

    /** Narrows this range to the counts both accept. Disjoint ranges throw InvalidArgument
        "these specifications are not compatible: ..." and leave this range unchanged. */
    void intersect (const NumElementsSpecification& other);

    /** "[min, max]" with unset ends printed as the int limits. */
    std::string toString() const;

private:
    optional<int> minimum;
    optional<int> maximum;
};

/** What an algorithm accepts or produces, one type per buffer type. The primary template serves
    the scalar types and NoInputOrOutput_t: it holds nothing and every value passes. */
template <typename T> class Specification
{
public:
    ValidationResult check (const T&) const { return ValidationResult (true); }

    static ValidationResult checkCompatible (const Specification&, const Specification&)
    {
        return ValidationResult (true);
    }
    void intersect (const Specification&) {}
};

/** One channel of samples: a bound on the vector's element count. */
template <> class Specification<Vector<float>> : public NumElementsSpecification
{
public:
    using NumElementsSpecification::NumElementsSpecification;
    Specification (const NumElementsSpecification& elements) : NumElementsSpecification (elements) {}

    using NumElementsSpecification::check;
    /** The vector's element count against the range. */
    ValidationResult check (const Vector<float>& vector) const;

    const NumElementsSpecification& getNumElementsSpecification() const noexcept { return *this; }
};

namespace detail
{
/** One channel of a container against the per-channel specification: a pass for scalar channels,
    the element count for sample channels. */
template <typename T> ValidationResult checkChannel (const MultiChannel<T>&, int, const Specification<T>&)
{
    return ValidationResult (true);
}
ValidationResult checkChannel (const MultiChannel<Vector<float>>& container, int channelIndex,
                               const Specification<Vector<float>>& elements);
} // namespace detail

/** A multichannel buffer: the per-channel specification, a range of channel counts and an
    optional required layout object (compared by identity). */
template <typename T> class Specification<MultiChannel<T>>
{
public:
    Specification<T> elements;
    NumElementsSpecification numChannels;
    optional<ReferenceWrapper<const MultiChannelLayout>> channelLayout;

    /** Every violation as a message: a fixed channel count that differs from the container's
        layout ("actual number of channels: ..."), else a required non-generic layout with channels
        that is not the container's very layout object ("actual channel layout: <name>; specified
        channel layout: <name>"), then each channel against elements (even after a count failure). */
    ValidationResult check (const MultiChannel<T>& container) const
    {
        ValidationResult result (true);
        const MultiChannelLayout& actualLayout = container.getLayout();
        if (numChannels.isFixed() && numChannels.getFixedNumElements() != actualLayout.getNumChannels())
        {
            result.fail ("actual number of channels: " + std::to_string (actualLayout.getNumChannels()) +
                         "; specified number of channels: " + numChannels.toString());
        }
        else if (channelLayout.has_value())
        {
            const MultiChannelLayout& required = channelLayout.value().get();
            if (! required.isGeneric() && required.getNumChannels() >= 1 && required != actualLayout)
                result.fail ("actual channel layout: " + actualLayout.getName() +
                             "; specified channel layout: " + required.getName());
        }
        for (int c = 0; c < container.getNumChannels(); ++c)
            result &= detail::checkChannel (container, c, elements);
        return result;
    }

    /** The shared generic layout of a fixed channel count, else the required layout; neither
        throws InvalidState "either a channel layout or a fixed number of channels must be set".
        Lock-free for counts up to MultiChannelLayout::maxPrebuiltGenericChannels. */
    const MultiChannelLayout& getChannelLayout() const
    {
        if (numChannels.isFixed())
            return MultiChannelLayout::getGenericLayout (numChannels.getFixedNumElements());
        if (channelLayout.has_value())
            return channelLayout.value().get();
        throw AlgorithmExceptions::InvalidState (this,
                                                 "either a channel layout or a fixed number of channels must be set");
    }
};

} // namespace tenvar
