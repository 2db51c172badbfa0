#pragma once

#include "metering/classic/Metering.h"
#include "metering/classic/MovingWindowIntegrator.h"
#include "metering/classic/TBuffer.h"

#include <atomic>
#include <cstdint>

namespace tnvMetering
{

/** The loudness the classic meters report when no value exists: exactly what loudnessFromMeanSquare
    gives for a mean square of 0. Constant-initialised, so it is valid during static initialisation. */
extern const float noLoudnessValue;

/** Integrated loudness when blocks are stored but none passes both gates. */
constexpr float noGatedBlockLoudness = -120.0f;

/** ITU-R BS.1770-4 loudness of a weighted mean square: 10 log10 (z + FLT_MIN) - 0.691 LUFS, in float. */
float loudnessFromMeanSquare (float meanSquare) noexcept;

/** The inverse: the weighted mean square of a loudness, 10^((L + 0.691) / 10), in float. */
float meanSquareFromLoudness (float loudnessLufs) noexcept;

/** Channel weights and K-weighting shared by the loudness meters.

    Owns a K-weighting meter (classic type 6, with anti-denormal noise) whose per-channel pre-filter
    turns each piece of input into K-weighted samples. Default weights by channel index follow
    ITU-R BS.1770-4 for the usual layouts: channels 0-2 weigh 1.0, the others +1.5 dB, except that
    channel 3 (the low-frequency effects channel of 5.1) weighs 0 when there are 6 or more channels.

    Thread: init, weights and the K-weighting belong to the thread that prepares and then to the
    audio thread; getMeanSquare runs on the audio thread. */
class CAbstractLoudnessMeter
{
public:
    static constexpr int maxChannels = 64;
    static constexpr float surroundWeight = 1.4125376f; // +1.5 dB

    CAbstractLoudnessMeter();
    virtual ~CAbstractLoudnessMeter();

    CAbstractLoudnessMeter (const CAbstractLoudnessMeter&) = delete;
    CAbstractLoudnessMeter& operator= (const CAbstractLoudnessMeter&) = delete;

    /** Prepares for channelCount (1..64) channels and pieces of up to maxPieceSamples. Returns 0;
        5000005 for a channel count outside 1..64 (nothing changed); 5000003 for a piece size below
        1; 1000001 when memory cannot be obtained. */
    int init (int sampleRateHz, int channelCount, int maxPieceSamples);

    /** Weighted mean square of the measured span, 0 when there is none. */
    virtual float getMeanSquare() const = 0;

    void setWeight (int channel, float weightLinear);
    float getWeight (int channel) const;

    int getNumChannels() const { return numChannels; }
    int getBlockSize() const { return blockSize; }

protected:
    /** Audio thread. K-weights count <= blockSize samples of every channel into kWeighted. */
    void kWeight (const float* const* channels, int count) noexcept;

    /** Audio thread. Continues the filter memory, clears the weighting meter's level hold. */
    void resetWeighting() noexcept;

    void releaseMeter();

    CMeteringIf* meter = nullptr;
    float* weights = nullptr;
    CTBuffer<float> kWeighted;
    int sampleRate = 0;
    int numChannels = 0;
    int blockSize = 0;
};

/** K-weighted mean square over a sliding window (the momentary or short-term loudness).

    Until the window has filled after the start of a measurement, the part not yet received counts
    as silence (as if the measurement had been fed silence before it started): a short burst right
    after a reset never reads louder than the same burst in a full window, and a value exists from
    the first sample on. Thread: as CAbstractLoudnessMeter. */
class CWindowedLoudnessMeter : public CAbstractLoudnessMeter
{
public:
    CWindowedLoudnessMeter() = default;
    ~CWindowedLoudnessMeter() override;

    /** As CAbstractLoudnessMeter::init, plus a window of windowMs (at least one sample, else 5000003). */
    int init (int sampleRateHz, int channelCount, int maxPieceSamples, float windowMs);

    /** Audio thread. K-weights count <= blockSize samples of every channel and slides the window. */
    void process (const float* const* channels, int count) noexcept;

    /** Audio thread. Empties the window; the K-weighting filter memory continues. */
    void reset() noexcept;

    /** Sum over channels of weight * mean square of the K-weighted window, the samples not yet
        received counted as silence; 0 without samples. */
    float getMeanSquare() const override;

    int getWindowSamples() const;

    /** True once a whole window of samples has arrived since the start of the measurement. */
    bool isFull() const noexcept;

private:
    CMovingWindowIntegrator* integrator = nullptr;
};

/** Cuts the K-weighted stream into overlapping gating blocks (ITU-R BS.1770-4 section 2.8) and
    stores the weighted mean square of every block for the whole configured duration.

    Blocks are whole windows on a grid of hops from the start of the measurement (after init and
    after every reset): the first block completes one window after the start, then one every hop.
    A window not yet full never enters the store or the maximum. The maximum follows the window's
    loudness every maxLoudnessIntervalMs (EBU Tech 3341 asks for the maximum momentary loudness of
    a 400 ms burst within 0.1 LU, which a 100 ms hop misses by up to 0.6 LU), on a grid counted
    from the start of the measurement, so it does not depend on how the input is split.

    Threads: init and setChannelWeights run while the audio thread does not process this meter.
    process runs on the audio thread. getCurrentLoudness, getMaxLoudness, isRunning, setRunning,
    requestReset and the subclasses' result getters may run on any other thread at the same time:
    every shared field is atomic, a block's value is stored before the block count grows (release),
    readers take the count once (acquire) before they walk the store, and a reset is handed over as
    a flag that the next process call carries out on the audio thread. A reader racing a block or a
    reset may mix data of two consecutive blocks, never read outside the store. */
class CIntegratedLoudnessMeter
{
public:
    CIntegratedLoudnessMeter();
    virtual ~CIntegratedLoudnessMeter();

    CIntegratedLoudnessMeter (const CIntegratedLoudnessMeter&) = delete;
    CIntegratedLoudnessMeter& operator= (const CIntegratedLoudnessMeter&) = delete;

    /** Message thread, not while processing. Window of windowMs, a block every
        (1 - overlap) * window, a store for maxDurationSamples of audio and pieces of up to
        maxBlockSamples. Returns 0, 5000005 (channels outside 1..64), 5000003 (window or hop below
        one sample, block size below 1) or 1000001 (memory). A window longer than the duration gives
        a store of capacity 0: the window's loudness works, no block is ever stored. */
    int init (int sampleRateHz, int channelCount, std::uint64_t maxDurationSamples, int maxBlockSamples, float windowMs,
              float overlap);

    /** Audio thread. Performs a pending reset, then measures count samples of every channel (any
        count: blocks longer than the prepared maximum go through in pieces). Never allocates. */
    void process (const float* const* channels, int count) noexcept;

    /** Any thread. The window's loudness as of the last process call (LUFS); noLoudnessValue
        before the first samples. */
    float getCurrentLoudness() const noexcept;

    /** Any thread. The loudest full window since the last reset (LUFS), taken at every block and
        every maxLoudnessIntervalMs while running and while the store has room; noLoudnessValue
        before the first full window. */
    float getMaxLoudness() const noexcept;

    /** The interval at which the maximum follows the window's loudness. */
    static constexpr double maxLoudnessIntervalMs = 10.0;

    /** Any thread. Blocks are stored only while running (the window follows the signal always). */
    bool isRunning() const noexcept { return running.load (std::memory_order_acquire); }
    void setRunning (bool shouldRun) noexcept { running.store (shouldRun, std::memory_order_release); }

    /** Any thread. The next process call clears the window, the store and the results. */
    void requestReset() noexcept { resetPending.store (true, std::memory_order_release); }

    /** Message thread, not while processing. One type per channel: 1 surround (+1.5 dB), 2 low-
        frequency effects (weight 0), anything else 1.0. Overrides the default weights of init. */
    void setChannelWeights (const int* channelTypes);

    /** Any thread. Blocks stored since the last reset. */
    std::uint32_t getNumBlocks() const noexcept { return numBlocks.load (std::memory_order_acquire); }
    std::uint32_t getCapacity() const { return capacity; }
    int getWindowSamples() const { return windowSamples; }
    int getHopSamples() const { return hopSamples; }
    int getMaxLoudnessIntervalSamples() const { return maxIntervalSamples; }
    float getChannelWeight (int channel) const { return window.getWeight (channel); }

protected:
    /** Audio thread, while a pending reset is carried out: the subclass clears its results. */
    virtual void resetResults() noexcept = 0;

    /** Message thread, not while processing: drops the configuration after a failed init. */
    void unconfigure();

    /** Any thread. Block i's weighted mean square (i below a count read with getNumBlocks). */
    float getBlock (std::uint32_t i) const noexcept { return blockStore[i].load (std::memory_order_relaxed); }

private:
    void releaseStore();
    void performReset() noexcept;

    std::atomic<float>* blockStore = nullptr;
    std::uint32_t capacity = 0;
    CWindowedLoudnessMeter window;
    int numChannels = 0;
    std::atomic<std::uint32_t> numBlocks{0};
    int samplesToNextBlock = 0;
    int samplesToNextMaxCheck = 0;
    float maxMeanSquare = -1.0f; ///< audio thread: mean square of maxLoudness, negative when none
    std::atomic<float> maxLoudness;
    std::atomic<float> currentMeanSquare{0.0f};
    int windowSamples = 0;
    int hopSamples = 0;
    int maxIntervalSamples = 0;
    const float** channelPointers = nullptr;
    std::atomic<bool> running{true};
    std::atomic<bool> resetPending{false};
};

/** Gated integrated (programme) loudness after ITU-R BS.1770-4 section 2.8 and EBU R 128: blocks
    above the absolute gate give the ungated mean, blocks above both it and the relative gate
    below that mean give the integrated loudness. The engine uses 400 ms blocks every 100 ms, so
    the window gives the momentary loudness. Threads: as CIntegratedLoudnessMeter. */
class CProgrammeLoudnessMeter : public CIntegratedLoudnessMeter
{
public:
    CProgrammeLoudnessMeter();
    ~CProgrammeLoudnessMeter() override;

    /** As CIntegratedLoudnessMeter::init with overlap 1 - hopMs / windowMs, plus the two gates
        (absolute in LUFS, relative in LU). */
    int init (int sampleRateHz, int channelCount, std::uint64_t maxDurationSamples, int maxBlockSamples,
              float absoluteGateLufs, float relativeGateLu, float windowMs, float hopMs);

    /** Any thread (walks the store; for a display's refresh, not per sample). noLoudnessValue
        without stored blocks, -120 when no block passes both gates. */
    float getIntegratedLoudness() noexcept;

    /** Any thread. The mean loudness of the blocks above the absolute gate, as of the last
        getIntegratedLoudness (noLoudnessValue before). */
    float getUngatedLoudness() const noexcept { return ungatedLoudness.load (std::memory_order_relaxed); }

protected:
    void resetResults() noexcept override;

private:
    float absoluteGate = -70.0f;
    float relativeGate = -10.0f;
    std::atomic<float> ungatedLoudness;
    std::atomic<float> integratedLoudness;
};

/** Loudness range after EBU Tech 3342: a histogram of block loudness (bins of 10^-decimals LU
    from absoluteGate + relativeGate up to 90 LUFS) gated at the absolute gate and at relativeGate
    below the energy mean of the blocks above it; the range is the distance between the 10th and
    the 95th percentile of the blocks that pass both gates. The engine uses 3 s blocks every 100 ms,
    so the window gives the short-term loudness. Threads: as CIntegratedLoudnessMeter. */
class CHistogramBasedLoudnessRangeMeter : public CIntegratedLoudnessMeter
{
public:
    CHistogramBasedLoudnessRangeMeter();
    ~CHistogramBasedLoudnessRangeMeter() override;

    /** As CProgrammeLoudnessMeter::init with the bin width 10^-decimals LU; a histogram that would
        need no bin or more than 100 million gives 5000003. */
    int init (int sampleRateHz, int channelCount, std::uint64_t maxDurationSamples, int maxBlockSamples, int decimals,
              float absoluteGateLufs, float relativeGateLu, float windowMs, float hopMs);

    /** Audio thread. Measures like CIntegratedLoudnessMeter::process, then counts the new blocks
        into the histogram. Never allocates. */
    void process (const float* const* channels, int count) noexcept;

    /** Any thread. The loudness range in LU; noLoudnessValue when no block passes both gates.
        *low and *high (either may be null) receive the 10 % and 95 % points, noLoudnessValue when
        there are none: both are written on every return. */
    float getLoudnessRange (float* low, float* high) const noexcept;

    int getNumBins() const { return numBins; }

protected:
    void resetResults() noexcept override;

private:
    void releaseBins();
    std::uint64_t binOf (double loudnessLufs) const noexcept;

    float absoluteGate = -70.0f;
    float relativeGate = -20.0f;
    float binWidth = 0.001f;
    float lowEdge = 0.0f;
    float highEdge = 0.0f;
    std::atomic<std::uint64_t> processedBlocks{0};
    std::atomic<std::uint64_t> lowestUsedBin{0};
    std::atomic<std::uint64_t> highestUsedBin{0};
    std::atomic<std::uint64_t>* bins = nullptr;
    int numBins = 0;
};

} // namespace tnvMetering
