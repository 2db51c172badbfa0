/*
 * Implements histograms with fixed-width integer counters and the BS.1770 / EBU Tech 3342 gating
 * queries built on them. setup allocates aligned counters that the histogram owns. Section uses
 * the same base as a non-owning view that starts at a later bin, so getPercentile runs on the
 * gated bins without copying. LoudnessHistogram turns a resolution and a loudness span into a bin
 * count, updates one counter per block, and derives the gated loudness, the relative threshold and
 * the loudness range by walking the bins.
 */
#include "metering/loudness/LoudnessHistogram.h"

#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <stdexcept>

namespace tenvar
{
namespace
{
const int histogramVectorLibraryInitialised = (initVectorLibrary (-1), 0);

// Smallest normal float: keeps log10 of a silent (all-zero) energy finite.
constexpr float smallestNormal = 1.1754944e-38f;

// BS.1770 loudness offset: L = 10 log10(mean square) - 0.691 for a K-weighted signal.
constexpr float loudnessOffsetLU = 0.691f;

/** Rounds half away from zero: widen to double, add or subtract 0.5 by the sign of the float,
    truncate to a 32-bit integer, saturating at its ends. NaN gives 0. */
std::int32_t roundHalfAwayFromZero (float q)
{
    const double widened = static_cast<double> (q);
    // The sign is tested on the float and the half added in double, so 2.5 gives 3 and -2.5 gives
    // -3. NaN fails q >= 0, goes through the subtraction and is caught just below.
    const double shifted = q >= 0.0f ? widened + 0.5 : widened - 0.5;
    if (std::isnan (shifted))
        return 0;
    // Saturating before the cast keeps the conversion defined: a quotient of 3e9 gives INT32_MAX.
    if (shifted >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    if (shifted <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t> (shifted);
}
} // namespace

template <typename CountType> Histogram<CountType>::~Histogram()
{
    if (ownsCounts)
        deallocate (counts);
}

template <typename CountType>
void Histogram<CountType>::setup (int newNumberOfBins, float newFirstBinValue, float newBinWidth)
{
    if (! (newBinWidth > 0.0f))
        throw std::invalid_argument ("binWidth must be greater than 0.");
    if (newNumberOfBins <= 0)
        throw std::invalid_argument ("numberOfBins must be greater than 0.");

    // The old storage is dropped and the fields reset before the allocation, so a failing
    // allocateAligned leaves an empty histogram rather than one that points at freed counters.
    if (ownsCounts)
        deallocate (counts);
    numberOfBins = 0;
    counts = nullptr;
    ownsCounts = true;
    firstBinValue = 0.0f;
    binWidth = 0.0f;

    const auto bytes = sizeof (CountType) * static_cast<std::size_t> (newNumberOfBins);
    counts = static_cast<CountType*> (allocateAligned (bytes, 8)); // throws std::bad_alloc on failure
    numberOfBins = newNumberOfBins;
    std::memset (counts, 0, bytes);
    firstBinValue = newFirstBinValue;
    binWidth = newBinWidth;
    clear();
}

template <typename CountType> void Histogram<CountType>::clear()
{
    if (counts != nullptr && numberOfBins > 0)
        std::memset (counts, 0, sizeof (CountType) * static_cast<std::size_t> (numberOfBins));
}

template <typename CountType> void Histogram<CountType>::release()
{
    if (ownsCounts)
        deallocate (counts);
    numberOfBins = 0;
    counts = nullptr;
    ownsCounts = false;
    firstBinValue = 0.0f;
    binWidth = 0.0f;
}

template <typename CountType> void Histogram<CountType>::throwIfEmpty() const
{
    if (numberOfBins == 0)
        throw std::runtime_error ("histogram does not contain any bins");
}

template <typename CountType> float Histogram<CountType>::getBinValue (int binIndex) const
{
    return firstBinValue + binWidth * static_cast<float> (binIndex);
}

template <typename CountType> int Histogram<CountType>::getBinIndex (float value) const
{
    const float q = (value - firstBinValue) / binWidth;
    const std::int32_t rounded = roundHalfAwayFromZero (q);
    // last is numberOfBins - 1, or 0 for an empty histogram. Example: first -91, width 0.1, value
    // -23.04 gives q = 679.6, which rounds to bin 680, whose value is -23.0.
    const std::int32_t last = (numberOfBins > 1 ? numberOfBins : 1) - 1;
    return rounded < 0 ? 0 : (rounded > last ? last : rounded);
}

template <typename CountType> std::int64_t Histogram<CountType>::getCountFrom (int fromBin) const
{
    std::int64_t sum = 0;
    for (int i = fromBin > 0 ? fromBin : 0; i < numberOfBins; ++i)
        sum += counts[i];
    return sum;
}

template <typename CountType> std::int64_t Histogram<CountType>::getTotalCount() const
{
    return getCountFrom (0);
}

template <typename CountType> float Histogram<CountType>::getPercentile (float percentage) const
{
    throwIfEmpty();
    const std::int64_t total = numberOfBins < 1 ? 0 : getCountFrom (0);
    if (total == 0)
        throw std::runtime_error ("Cannot compute a percentile of an empty histogram.");
    if (percentage < 0.0f || percentage > 100.0f)
        throw std::invalid_argument ("Percentage must be between 0.f and 100.f");

    // The target is formed in float. With 37 counts, 10 % gives 3.7, so the loop stops at the
    // first bin whose running count reaches 4. With 0 % it stops at bin 0 even when that bin is
    // empty.
    const double target = static_cast<double> ((percentage / 100.0f) * static_cast<float> (total));
    std::int64_t running = 0;
    for (int i = 0; i < numberOfBins; ++i)
    {
        running += counts[i];
        if (static_cast<double> (running) >= target)
            return getBinValue (i);
    }
    // Reached when no running count reaches the target, as with a NaN percentage, which passes the
    // range check above.
    throw std::invalid_argument ("binIndex out of range");
}

template <typename CountType> Histogram<CountType>::Section::Section (const Histogram& source, int fromBin)
{
    // fromBin is clamped into 0 .. numberOfBins. A start past the end gives a section with no
    // bins, which getPercentile refuses through throwIfEmpty.
    const int start = fromBin < 0 ? 0 : (fromBin > source.numberOfBins ? source.numberOfBins : fromBin);
    this->numberOfBins = source.numberOfBins - start;
    this->counts = source.counts != nullptr ? source.counts + start : nullptr;
    this->ownsCounts = false;
    // The section's bin 0 keeps the source's value for bin start, so percentiles read from the
    // section are values on the source's scale.
    this->firstBinValue = source.getBinValue (start);
    this->binWidth = source.binWidth;
}

template <typename CountType> Histogram<CountType>::Section::~Section() = default;

template class Histogram<int>;

//==============================================================================
void LoudnessHistogram::setup (int resolutionInDecimalPlaces, float lowestLoudness, float highestLoudness)
{
    if (! std::isfinite (highestLoudness - lowestLoudness))
        throw std::invalid_argument ("loudness span must be finite.");
    // Example: resolution 1 gives a width of 0.1 (as a float), and the span -91 .. 90 gives 181 /
    // 0.1, which rounds to 1810 bins. The rounding absorbs the float error of the division. A span
    // that is not positive rounds to 0 or fewer bins, which Histogram::setup refuses.
    const float width = static_cast<float> (1.0 / std::pow (10.0, static_cast<double> (resolutionInDecimalPlaces)));
    const float binCount = (highestLoudness - lowestLoudness) / width;
    Histogram<int>::setup (roundHalfAwayFromZero (binCount), lowestLoudness, width);
}

void LoudnessHistogram::addLoudness (float loudness)
{
    throwIfEmpty();
    counts[getBinIndex (loudness)] += 1;
}

void LoudnessHistogram::removeLoudness (float loudness)
{
    throwIfEmpty();
    int& count = counts[getBinIndex (loudness)];
    // The counter stops at 0, so removing a loudness whose bin is already empty leaves it at 0.
    count = (count > 1 ? count : 1) - 1;
}

float LoudnessHistogram::getGatedLoudness (float thresholdInLUFS) const
{
    throwIfEmpty();
    // Each bin contributes the energy of its bin value, weighted by its count. The sums run in
    // double so that a programme of many hours keeps every block's share.
    double energy = 0.0;
    std::int64_t blocks = 0;
    // Starts at the threshold's bin, so blocks in that bin count even when their bin value lies up
    // to half a width below the threshold. A NaN threshold maps to bin 0 and counts every block.
    for (int i = getBinIndex (thresholdInLUFS); i < numberOfBins; ++i)
    {
        if (counts[i] == 0)
            continue;
        // Example: a bin value of -23.0 gives 10^((-23 + 0.691) / 10), the mean square of that
        // loudness. The offset is added back here and subtracted again after the log.
        const double binEnergy = std::pow (10.0, static_cast<double> ((getBinValue (i) + loudnessOffsetLU) / 10.0f));
        energy += binEnergy * static_cast<double> (counts[i]);
        blocks += counts[i];
    }
    if (blocks == 0)
        return std::numeric_limits<float>::quiet_NaN();
    const float meanEnergy = static_cast<float> (energy / static_cast<double> (blocks));
    return 10.0f * std::log10 (meanEnergy + smallestNormal) - loudnessOffsetLU;
}

float LoudnessHistogram::getRelativeGatingThreshold (float absoluteThresholdInLUFS, float relativeThresholdInLU) const
{
    // A NaN gated loudness makes the sum NaN, and NaN < threshold is false, so the NaN is returned
    // unchanged.
    float threshold = getGatedLoudness (absoluteThresholdInLUFS) + relativeThresholdInLU;
    // A block must pass both gates: never let the relative gate open below the absolute one.
    if (threshold < absoluteThresholdInLUFS)
        threshold = absoluteThresholdInLUFS;
    return threshold;
}

Range<float> LoudnessHistogram::getLoudnessRange (float absoluteThresholdInLUFS, float relativeThresholdInLU,
                                                  float lowPercentage, float highPercentage) const
{
    const float threshold = getRelativeGatingThreshold (absoluteThresholdInLUFS, relativeThresholdInLU);
    throwIfEmpty();
    // Both gates by bin: a NaN threshold (no block above the absolute gate) maps to bin 0 and must
    // not let the blocks below the absolute gate into the range.
    const int absoluteBin = getBinIndex (absoluteThresholdInLUFS);
    const int relativeBin = getBinIndex (threshold);
    const Section gated (*this, relativeBin > absoluteBin ? relativeBin : absoluteBin);
    const float low = gated.getPercentile (lowPercentage);
    const float high = gated.getPercentile (highPercentage);
    // The maximum is raised to the minimum, so the range is never inverted, for example when the
    // percentages are passed in reverse order.
    return Range<float> (low, high > low ? high : low);
}

} // namespace tenvar
