#include "metering/speech/SpeechDetector.h"
#include "metering/speech/SpeechDetectorTables.h"

int speechDetectorFft (float* re, float* im, std::uint32_t n)
{
    if (n < 2 || n > 1024 || (n & (n - 1)) != 0 || re == nullptr || im == nullptr)
        return -1;

    // Decimation in frequency, spans n, n/2, ..., 4. The twiddle of each stage is advanced by a
    // single-precision complex rotation rather than taken from a table, so every stage costs one
    // multiply per group start.
    for (std::uint32_t span = n; span >= 4; span >>= 1)
    {
        std::uint32_t stage = 0; // span == 4 << stage
        while ((4u << stage) != span)
            ++stage;
        const float c = kSpeechDetectorFftCos[stage];
        const float d = kSpeechDetectorFftSin[stage];
        const std::uint32_t half = span / 2;
        float tr = 1.0f;
        float ti = 0.0f;
        for (std::uint32_t j = 0; j < half; ++j)
        {
            for (std::uint32_t k = j; k < n; k += span)
            {
                const float ar = re[k];
                const float ai = im[k];
                const float br = re[k + half];
                const float bi = im[k + half];
                re[k] = ar + br;
                im[k] = ai + bi;
                const float dr = ar - br;
                const float di = ai - bi;
                re[k + half] = dr * tr - di * ti;
                im[k + half] = dr * ti + di * tr;
            }
            // t(j+1) = t(j) (c - i d)
            const float nextR = tr * c + ti * d;
            const float nextI = ti * c - tr * d;
            tr = nextR;
            ti = nextI;
        }
    }

    // Last stage (span 2): sums and differences without rotation.
    for (std::uint32_t k = 0; k < n; k += 2)
    {
        const float ar = re[k];
        const float ai = im[k];
        re[k] = ar + re[k + 1];
        im[k] = ai + im[k + 1];
        re[k + 1] = ar - re[k + 1];
        im[k + 1] = ai - im[k + 1];
    }

    // Bit-reversal permutation with a reversed counter.
    std::uint32_t rev = 0;
    for (std::uint32_t i = 0; i < n; ++i)
    {
        if (i < rev)
        {
            const float tr = re[i];
            re[i] = re[rev];
            re[rev] = tr;
            const float ti = im[i];
            im[i] = im[rev];
            im[rev] = ti;
        }
        std::uint32_t bit = n >> 1;
        while (bit != 0 && (rev & bit) != 0)
        {
            rev ^= bit;
            bit >>= 1;
        }
        rev |= bit;
    }
    return 0;
}
