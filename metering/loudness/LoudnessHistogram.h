#pragma once

#include "framework/algorithm/Range.h"

#include <cstdint>

namespace tenvar
{

/** A histogram of fixed-width bins over float values (int counters are the only instance).

    Bin i stands for the value firstBinValue + binWidth * i (single precision) and collects the
    values within half a bin width of it. Values below the first bin count in bin 0, values above
    the last bin in the last bin, NaN in bin 0.

    Not thread-safe: one owner fills and reads it. Only setup allocates. */
template <typename CountType> class Histogram
{
public:
    /** A view on a run of consecutive bins of another histogram: it shares that histogram's
        counters, owns nothing and must not outlive the query that makes it. */
    class Section;

    Histogram() = default;
    virtual ~Histogram();

    Histogram (const Histogram&) = delete;
    Histogram& operator= (const Histogram&) = delete;

    /** Replaces the bins by numberOfBins zeroed counters. Throws std::invalid_argument when
        binWidth <= 0 (tested first) or numberOfBins <= 0, leaving the histogram as it was;
        std::bad_alloc when storage cannot be had, leaving it empty. */
    virtual void setup (int numberOfBins, float firstBinValue, float binWidth);

    /** Zeroes every counter; keeps the size. Never allocates. */
    virtual void clear();

    /** Frees the counters and returns to the empty state (no bins, width 0). */
    virtual void release();

    /** The value of the first bin at which the running count reaches percentage per cent of all
        counts. Throws std::runtime_error without bins or counts, std::invalid_argument for a
        percentage outside 0..100 or when no bin reaches the target (a NaN percentage). */
    float getPercentile (float percentage) const;

    int getNumberOfBins() const { return numberOfBins; }
    float getFirstBinValue() const { return firstBinValue; }
    float getBinWidth() const { return binWidth; }

    /** Counter of bin i; i must be in 0..getNumberOfBins()-1. */
    CountType getCount (int binIndex) const { return counts[binIndex]; }

    /** Sum of all counters (formed in 64 bits, so it cannot wrap). */
    std::int64_t getTotalCount() const;

    /** Sum of the counters of bins fromBin .. last (all bins for fromBin <= 0). */
    std::int64_t getCountFrom (int fromBin) const;

    /** firstBinValue + binWidth * i, in single precision. */
    float getBinValue (int binIndex) const;

    /** The bin that counts value v: q = (v - first) / width rounded half away from zero, then
        clamped to the bins (NaN gives bin 0). */
    int getBinIndex (float value) const;

protected:
    /** Throws std::runtime_error "histogram does not contain any bins" without bins. */
    void throwIfEmpty() const;

    std::int32_t numberOfBins = 0;
    CountType* counts = nullptr;
    bool ownsCounts = false;
    float firstBinValue = 0.0f;
    float binWidth = 0.0f;
};

template <typename CountType> class Histogram<CountType>::Section : public Histogram<CountType>
{
public:
    /** Bins fromBin..last of source (fromBin clamped into the source's bins). */
    Section (const Histogram& source, int fromBin);
    ~Section() override;
};

/** Block loudness values in LUFS, counted in bins of 10^-n LU.

    Gives what needs the whole programme from the counts: the energy-mean (BS.1770) loudness of
    the blocks at or above a threshold, the relative gating threshold and the loudness range
    percentiles of EBU Tech 3342. Adding or removing a block is one counter update; every query
    walks the bins once or twice, however long the programme is. */
class LoudnessHistogram : public Histogram<int>
{
public:
    LoudnessHistogram() = default;

    /** Bins of width 1/10^resolutionInDecimalPlaces from lowestLoudness (bin 0) up to
        highestLoudness (exclusive): for example (1, -91, 90) gives 1810 bins of 0.1 LU.
        A span that is not finite throws std::invalid_argument "loudness span must be finite."
        rather than asking for billions of bins. */
    void setup (int resolutionInDecimalPlaces, float lowestLoudness, float highestLoudness) override;

    /** Counts one block. Throws std::runtime_error without bins. Never allocates. */
    void addLoudness (float loudness);

    /** Uncounts one block (a counter never goes below 0). Throws std::runtime_error without bins. */
    void removeLoudness (float loudness);

    /** Energy mean in LUFS of the blocks counted at or above the threshold's bin, each block taken
        at its bin value. NaN when no block is counted there. The energy is summed in double, so
        programmes of any length keep their precision. */
    float getGatedLoudness (float thresholdInLUFS) const;

    /** The gate that BS.1770 applies after the absolute gate: getGatedLoudness(absolute) +
        relative. The absolute gate still holds where that sum falls below it (a quiet programme
        with a large negative relative gate): the result is then the absolute threshold. NaN when no
        block is counted at or above the absolute threshold. */
    float getRelativeGatingThreshold (float absoluteThresholdInLUFS, float relativeThresholdInLU) const;

    /** The low and high percentile values (EBU Tech 3342 uses 10 and 95) of the blocks that pass
        both gates, that is the blocks at or above getRelativeGatingThreshold. Both ends are set;
        the maximum is never below the minimum. Throws as getPercentile when no block passes. */
    Range<float> getLoudnessRange (float absoluteThresholdInLUFS, float relativeThresholdInLU, float lowPercentage,
                                   float highPercentage) const;
};

extern template class Histogram<int>;

} // namespace tenvar
