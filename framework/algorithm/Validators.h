#pragma once

#include "framework/algorithm/ReferenceWrapper.h"
#include "framework/algorithm/ValueToString.h"

#include <string>

namespace tenvar
{

/** A condition on the values of a key. The condition text is built once at construction; test
    keeps no state, so any thread may use a validator. Validators are owned by their key. */
template <typename T> class Validator
{
public:
    virtual ~Validator() = default;

    /** True when the value satisfies the condition. */
    virtual bool test (const T& value) const = 0;

    const std::string& getCondition() const noexcept { return condition; }

protected:
    Validator() = default;
    explicit Validator (const std::string& conditionText) : condition (conditionText) {}

    std::string condition;
};

/** value > threshold; condition "> threshold". A NaN fails (IEEE comparisons are false). */
template <typename T> class IsGreaterThan : public Validator<T>
{
public:
    explicit IsGreaterThan (const T& thresholdValue)
        : Validator<T> ("> " + valueToString (thresholdValue)), threshold (thresholdValue)
    {
    }
    bool test (const T& value) const override { return value > threshold; }

private:
    T threshold;
};

/** value <= threshold; condition "<= threshold". A NaN fails. */
template <typename T> class IsLessThanOrEqual : public Validator<T>
{
public:
    explicit IsLessThanOrEqual (const T& thresholdValue)
        : Validator<T> ("<= " + valueToString (thresholdValue)), threshold (thresholdValue)
    {
    }
    bool test (const T& value) const override { return value <= threshold; }

private:
    T threshold;
};

/** low <= value <= high (or < high when highInclusive is false); condition "in [low, high]" or
    "in [low, high)". A NaN fails. */
template <typename T> class IsInRange : public Validator<T>
{
public:
    IsInRange (const T& lowValue, const T& highValue, bool isHighInclusive)
        : Validator<T> ("in [" + valueToString (lowValue) + ", " + valueToString (highValue) +
                        (isHighInclusive ? "]" : ")")),
          low (lowValue), high (highValue), highInclusive (isHighInclusive)
    {
    }
    bool test (const T& value) const override { return value >= low && (highInclusive ? value <= high : value < high); }

private:
    T low;
    T high;
    bool highInclusive;
};

namespace Metering
{
/** The referred layout has at least minimumNumChannels channels; condition "number of channels >= n". */
template <typename Layout> class NumChannelsIsGreaterOrEqualThan : public Validator<ReferenceWrapper<Layout>>
{
public:
    explicit NumChannelsIsGreaterOrEqualThan (int minimumChannels)
        : Validator<ReferenceWrapper<Layout>> ("number of channels >= " + valueToString (minimumChannels)),
          minimumNumChannels (minimumChannels)
    {
    }
    bool test (const ReferenceWrapper<Layout>& value) const override
    {
        return static_cast<int> (value.get().getNumChannels()) >= minimumNumChannels;
    }

private:
    int minimumNumChannels;
};
} // namespace Metering

} // namespace tenvar
