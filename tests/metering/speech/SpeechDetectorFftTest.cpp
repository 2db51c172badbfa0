#include "framework/vector/MathConstants.h"
#include "metering/speech/SpeechDetector.h"
#include "metering/speech/SpeechDetectorTables.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

using tenvar::MathConstants;

namespace
{
std::vector<float> randomSignal (std::uint32_t n, unsigned seed)
{
    std::mt19937 rng (seed);
    std::vector<float> x (n);
    for (auto& v : x)
        v = static_cast<float> (static_cast<double> (rng()) / 4294967296.0 * 2.0 - 1.0);
    return x;
}

/** The transform written the plain way: group by group, the stage's twiddle advanced by one
    single-precision rotation per group, bit reversal with a reversed counter. The detector's
    features (and its decisions) were tuned on exactly these numbers. */
void recurrenceFft (float* re, float* im, std::uint32_t n)
{
    for (std::uint32_t span = n; span >= 4; span >>= 1)
    {
        std::uint32_t stage = 0;
        while ((4u << stage) != span)
            ++stage;
        const float c = kSpeechDetectorFftCos[stage];
        const float d = kSpeechDetectorFftSin[stage];
        float tr = 1.0f;
        float ti = 0.0f;
        for (std::uint32_t j = 0; j < span / 2; ++j)
        {
            for (std::uint32_t k = j; k < n; k += span)
            {
                const float ar = re[k], ai = im[k], br = re[k + span / 2], bi = im[k + span / 2];
                re[k] = ar + br;
                im[k] = ai + bi;
                const float dr = ar - br, di = ai - bi;
                re[k + span / 2] = dr * tr - di * ti;
                im[k + span / 2] = dr * ti + di * tr;
            }
            const float nextR = tr * c + ti * d;
            const float nextI = ti * c - tr * d;
            tr = nextR;
            ti = nextI;
        }
    }
    for (std::uint32_t k = 0; k < n; k += 2)
    {
        const float ar = re[k], ai = im[k];
        re[k] = ar + re[k + 1];
        im[k] = ai + im[k + 1];
        re[k + 1] = ar - re[k + 1];
        im[k + 1] = ai - im[k + 1];
    }
    for (std::uint32_t i = 0, rev = 0; i < n; ++i)
    {
        if (i < rev)
        {
            std::swap (re[i], re[rev]);
            std::swap (im[i], im[rev]);
        }
        std::uint32_t bit = n >> 1;
        while (bit != 0 && (rev & bit) != 0)
        {
            rev ^= bit;
            bit >>= 1;
        }
        rev |= bit;
    }
}
} // namespace

TEST (SpeechDetectorFft, EveryBitAsTheGroupByGroupRecurrence)
{
    // Real input, zero-padded input (the autocorrelations) and full complex input, at every size.
    for (std::uint32_t n = 2; n <= 1024; n *= 2)
    {
        for (int kind = 0; kind < 3; ++kind)
        {
            SCOPED_TRACE (testing::Message() << "n " << n << ", kind " << kind);
            std::vector<float> re = randomSignal (n, 3 * n + 1);
            std::vector<float> im = kind == 2 ? randomSignal (n, 5 * n) : std::vector<float> (n, 0.0f);
            if (kind == 1)
                std::fill (re.begin() + n / 2, re.end(), 0.0f);
            std::vector<float> expectedRe = re;
            std::vector<float> expectedIm = im;
            recurrenceFft (expectedRe.data(), expectedIm.data(), n);
            ASSERT_EQ (speechDetectorFft (re.data(), im.data(), n), 0);
            EXPECT_EQ (std::memcmp (re.data(), expectedRe.data(), n * sizeof (float)), 0);
            EXPECT_EQ (std::memcmp (im.data(), expectedIm.data(), n * sizeof (float)), 0);
        }
    }
}

TEST (SpeechDetectorFft, MatchesDirectDftForEverySupportedSize)
{
    for (std::uint32_t n = 2; n <= 1024; n *= 2)
    {
        SCOPED_TRACE (n);
        std::vector<float> re = randomSignal (n, n);
        std::vector<float> im = randomSignal (n, n + 7);
        const std::vector<float> re0 = re;
        const std::vector<float> im0 = im;
        ASSERT_EQ (speechDetectorFft (re.data(), im.data(), n), 0);

        double errorEnergy = 0.0;
        double refEnergy = 0.0;
        for (std::uint32_t k = 0; k < n; ++k)
        {
            double sr = 0.0;
            double si = 0.0;
            for (std::uint32_t t = 0; t < n; ++t)
            {
                const double a = -2.0 * MathConstants<double>::pi *
                                 static_cast<double> ((static_cast<std::uint64_t> (k) * t) % n) / n;
                const double c = std::cos (a);
                const double s = std::sin (a);
                const double xr = re0[t];
                const double xi = im0[t];
                sr += xr * c - xi * s;
                si += xr * s + xi * c;
            }
            const double er = sr - static_cast<double> (re[k]);
            const double ei = si - static_cast<double> (im[k]);
            errorEnergy += er * er + ei * ei;
            refEnergy += sr * sr + si * si;
        }
        // Single precision with twiddles advanced by recurrence: a few ulps per stage.
        EXPECT_LT (std::sqrt (errorEnergy / refEnergy), 2e-6 * std::log2 (static_cast<double> (n)) + 1e-6);
    }
}

TEST (SpeechDetectorFft, KnownTransformsAreExact)
{
    struct Row
    {
        const char* name;
        std::uint32_t n;
        std::vector<float> re, im;       // input
        std::vector<float> expRe, expIm; // forward DFT
    };
    const Row rows[] = {
        {"impulse", 4, {1, 0, 0, 0}, {0, 0, 0, 0}, {1, 1, 1, 1}, {0, 0, 0, 0}},
        {"constant", 4, {1, 1, 1, 1}, {0, 0, 0, 0}, {4, 0, 0, 0}, {0, 0, 0, 0}},
        // e^(+2 pi i n / 4) lands in bin 1 of the forward transform.
        {"positive rotation", 4, {1, 0, -1, 0}, {0, 1, 0, -1}, {0, 4, 0, 0}, {0, 0, 0, 0}},
        {"delayed impulse", 2, {0, 1}, {0, 0}, {1, -1}, {0, 0}},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto re = row.re;
        auto im = row.im;
        ASSERT_EQ (speechDetectorFft (re.data(), im.data(), row.n), 0);
        for (std::uint32_t k = 0; k < row.n; ++k)
        {
            EXPECT_NEAR (re[k], row.expRe[k], 1e-6f) << "bin " << k;
            EXPECT_NEAR (im[k], row.expIm[k], 1e-6f) << "bin " << k;
        }
    }
}

TEST (SpeechDetectorFft, RefusesUnsupportedSizesWithTheDataUnchanged)
{
    const std::uint32_t sizes[] = {0, 1, 3, 6, 12, 1000, 1023, 1025, 2048, 4096};
    for (std::uint32_t n : sizes)
    {
        SCOPED_TRACE (n);
        std::vector<float> re = randomSignal (4096, 1);
        std::vector<float> im = randomSignal (4096, 2);
        const auto re0 = re;
        const auto im0 = im;
        EXPECT_EQ (speechDetectorFft (re.data(), im.data(), n), -1);
        EXPECT_EQ (re, re0);
        EXPECT_EQ (im, im0);
    }
}
