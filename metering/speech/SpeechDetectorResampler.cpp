#include "metering/speech/SpeechDetector.h"
#include "metering/speech/SpeechDetectorState.h"
#include "metering/speech/SpeechDetectorTables.h"

#include <cstring>

// Polyphase FIR conversion by L/M to 16 kHz: output j is the long-hand "insert L-1 zeros, low-pass
// at L x input rate, keep every M-th sample" at time j M of the up-sampled stream, computed from the
// taps c = phase, phase + L, ... only. The low-pass tables are Kaiser-windowed sincs (beta 8.6) made
// by design/design_speech_detector_tables.py: gain 0.99, flat within 0.01 dB to 6.5 kHz, -6 dB near
// 7.2-7.4 kHz, at least 90 dB down from 8.5 kHz, so everything that would fold back below 8 kHz at
// 16 kHz is removed. After the first output the phase lies in 1 .. L, so tap 0 (about -106 dB) only
// ever contributes to that first output.

namespace
{
struct RateRow
{
    std::uint32_t inRate;
    std::uint32_t L;
    std::uint32_t M;
    std::uint32_t K;
    const float* coef;
};

// Only conversion to 16 kHz is supported; the unit filter makes the 16 kHz row a plain copy.
const float kUnitFilter[1] = {1.0f};
const RateRow kRates[] = {
    {32000, 1, 2, 129, kSpeechDetectorLowpass32k},
    {44100, 160, 441, 28225, kSpeechDetectorLowpass44k1},
    {48000, 1, 3, 193, kSpeechDetectorLowpass48k},
    {16000, 1, 1, 1, kUnitFilter},
};

const RateRow* findRate (std::uint32_t inRate, std::uint32_t outRate)
{
    if (outRate != 16000)
        return nullptr;
    for (const auto& row : kRates)
        if (row.inRate == inRate)
            return &row;
    return nullptr;
}
} // namespace

std::uint64_t speechDetectorResamplerSize (std::uint32_t inRate, std::uint32_t outRate, std::uint32_t n)
{
    if (findRate (inRate, outRate) == nullptr || n == 0)
        return 0;
    return sizeof (SpeechDetectorResampler);
}

int speechDetectorResamplerInit (SpeechDetectorResampler* r, std::uint32_t inRate, std::uint32_t outRate,
                                 std::uint32_t n)
{
    const RateRow* row = findRate (inRate, outRate);
    if (r == nullptr || row == nullptr || n == 0)
        return -1;
    std::memset (r, 0, sizeof (*r));
    r->L = row->L;
    r->M = row->M;
    r->N = n;
    r->blockIn = static_cast<std::uint32_t> ((static_cast<std::uint64_t> (row->M) * n + row->L - 1) / row->L);
    r->K = row->K;
    const std::uint32_t tapsPerPhase = (row->K + row->L - 1) / row->L;
    std::uint32_t h = 1;
    while (h < tapsPerPhase)
        h <<= 1;
    r->H = h; // 256 for the three converting rows, 1 for 16 kHz
    r->mask = h - 1;
    r->coef = row->coef;
    return 0;
}

std::uint32_t speechDetectorResamplerInputNeeded (const SpeechDetectorResampler* r)
{
    return r->blockIn - r->pending;
}

void speechDetectorResamplerProcess (SpeechDetectorResampler* r, const float* x, std::uint32_t nIn, float* y)
{
    if (nIn == 0)
        return;
    const std::uint32_t L = r->L;
    const std::uint32_t M = r->M;
    const std::uint32_t K = r->K;
    const std::uint32_t mask = r->mask;
    const float* const coef = r->coef;
    float* const history = r->history;
    std::uint32_t phase = r->phase;
    std::uint32_t w = r->w;
    bool pendingUnused = r->pending != 0;
    std::uint32_t consumed = 0;

    if (r->started == 0)
    {
        history[0] = x[0];
        w = 0;
        r->started = 1;
        consumed = 1;
    }

    // With the rows of the rate table a run never needs more than it is given; the bound keeps a
    // misuse from reading past the input (it repeats the last sample instead).
    const auto nextInput = [&]() -> float { return consumed < nIn ? x[consumed++] : x[nIn - 1]; };

    for (std::uint32_t j = 0; j < r->N; ++j)
    {
        // Single-precision sum over the taps of this phase, newest history sample first.
        float acc = 0.0f;
        std::uint32_t age = 0;
        for (std::uint32_t c = phase; c < K; c += L, ++age)
            acc += coef[c] * history[(w - age) & mask];
        y[j] = acc;

        const std::uint32_t p = phase + M;
        if (p <= L)
        {
            phase = p;
            continue;
        }
        phase = p - L;
        float sample;
        if (pendingUnused)
        {
            sample = r->pendingSample;
            pendingUnused = false;
        }
        else
        {
            sample = nextInput();
        }
        w = (w + 1) & mask;
        history[w] = sample;
        while (phase > L)
        {
            w = (w + 1) & mask;
            history[w] = nextInput();
            phase -= L;
        }
    }

    if (consumed < nIn)
    {
        r->pendingSample = x[consumed];
        r->pending = 1;
    }
    else
    {
        r->pending = 0;
    }
    r->phase = phase;
    r->w = w;
}
