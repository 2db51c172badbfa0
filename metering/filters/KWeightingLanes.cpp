#include "metering/filters/KWeightingLanes.h"

#include "metering/classic/LaneVector.h"

#include <algorithm>
#include <cstring>

namespace tenvar
{
namespace Metering
{
namespace
{
constexpr int numStages = 2;
constexpr int numCoefficients = 5;
constexpr int noiseLength = BiquadFilter::noiseLength;
constexpr int maxWidth = tnvMetering::laneCount;
// Samples moved between channel order and lane order at a time; divides noiseLength, so a chunk's
// noise values never wrap around the table.
constexpr int chunkLength = 16;
static_assert (noiseLength % chunkLength == 0, "a chunk must not wrap around the noise table");

/** One group of up to lanesOf<V> channels. coefficients: [stage][5][width]; state: [stage][2][width];
    noise: [stage][noiseLength][width]. Lanes past `lanes` have zero coefficients, state and noise
    and stay zero. */
template <typename V>
inline __attribute__ ((always_inline)) void filterGroup (const float* const* in, float* const* out, int lanes, int n,
                                                         const float* coefficients, float* state,
                                                         const float* noise) noexcept
{
    constexpr int w = tnvMetering::lanesOf<V>;
    // Loads into a vector the caller holds: a helper returning a wide vector by value, compiled
    // without the kernel's instruction set, would change the calling convention.
    const auto load = [] (V& v, const float* p) noexcept { std::memcpy (&v, p, sizeof (V)); };
    V b10, b11, b12, f11, f12, b20, b21, b22, f21, f22;
    load (b10, coefficients), load (b11, coefficients + w), load (b12, coefficients + 2 * w);
    load (f11, coefficients + 3 * w), load (f12, coefficients + 4 * w);
    load (b20, coefficients + 5 * w), load (b21, coefficients + 6 * w), load (b22, coefficients + 7 * w);
    load (f21, coefficients + 8 * w), load (f22, coefficients + 9 * w);
    V s11, s12, s21, s22;
    load (s11, state), load (s12, state + w), load (s21, state + 2 * w), load (s22, state + 3 * w);
    const float* noise1 = noise;
    const float* noise2 = noise + noiseLength * w;

    V rows[chunkLength];
    for (auto& row : rows)
        row = V{};
    for (int i0 = 0; i0 < n; i0 += chunkLength)
    {
        const int m = std::min (chunkLength, n - i0);
        tnvMetering::gatherLanes (rows, in, lanes, i0, m);
        const int noiseStart = i0 % noiseLength;
        for (int j = 0; j < m; ++j)
        {
            const int k = (noiseStart + j) * w;
            // The shelf, then the high-pass, each exactly as BiquadFilter::process computes it.
            V n1, n2;
            load (n1, noise1 + k), load (n2, noise2 + k);
            const V u1 = rows[j] + n1;
            const V y1 = s11 + b10 * u1;
            s11 = b11 * u1 + s12 + f11 * y1;
            s12 = b12 * u1 + f12 * y1;
            const V u2 = y1 + n2;
            const V y2 = s21 + b20 * u2;
            s21 = b21 * u2 + s22 + f21 * y2;
            s22 = b22 * u2 + f22 * y2;
            rows[j] = y2;
        }
        for (int lane = 0; lane < lanes; ++lane)
        {
            float* y = out[lane] + i0;
            for (int j = 0; j < m; ++j)
                y[j] = rows[j][lane];
        }
    }
    std::memcpy (state, &s11, sizeof (V));
    std::memcpy (state + w, &s12, sizeof (V));
    std::memcpy (state + 2 * w, &s21, sizeof (V));
    std::memcpy (state + 3 * w, &s22, sizeof (V));
}

void filterGroupBaseline (const float* const* in, float* const* out, int lanes, int n, const float* coefficients,
                          float* state, const float* noise) noexcept
{
    filterGroup<tnvMetering::LaneVector4> (in, out, lanes, n, coefficients, state, noise);
}

#if TNV_HAVE_AVX2_KERNELS
TNV_AVX2_KERNEL void filterGroupAvx2 (const float* const* in, float* const* out, int lanes, int n,
                                      const float* coefficients, float* state, const float* noise) noexcept
{
    filterGroup<tnvMetering::LaneVector8> (in, out, lanes, n, coefficients, state, noise);
}
#endif
} // namespace

void KWeightingLanes::setUp (const std::vector<KFilter*>& channelFilters)
{
#if TNV_HAVE_AVX2_KERNELS
    useAvx2 = tnvMetering::hasAvx2();
#else
    useAvx2 = false;
#endif
    width = useAvx2 ? 8 : 4;
    filters = channelFilters;
    const int numChannels = static_cast<int> (filters.size());
    const int numGroups = (numChannels + width - 1) / width;
    const int groupSize = numStages * noiseLength * width;
    noiseLanes.assign (static_cast<std::size_t> (numGroups * groupSize), 0.0f);
    for (int c = 0; c < numChannels; ++c)
    {
        float* group = noiseLanes.data() + (c / width) * groupSize;
        for (int stage = 0; stage < numStages; ++stage)
        {
            const float* noise = filters[static_cast<std::size_t> (c)]->getStage (stage).getNoise();
            for (int i = 0; i < noiseLength; ++i)
                group[(stage * noiseLength + i) * width + c % width] = noise[i];
        }
    }
}

void KWeightingLanes::release()
{
    filters.clear();
    noiseLanes.clear();
    noiseLanes.shrink_to_fit();
}

void KWeightingLanes::process (const MultiChannel<Vector<float>>& input, MultiChannel<Vector<float>>& output)
{
    const int numChannels = static_cast<int> (filters.size());
    const int n = input.getNumElements();
    if (n <= 0)
        return;
    const int groupSize = numStages * noiseLength * width;
    for (int first = 0; first < numChannels; first += width)
    {
        const int lanes = std::min (width, numChannels - first);
        const float* in[maxWidth] = {};
        float* out[maxWidth] = {};
        alignas (32) float coefficients[numStages * numCoefficients * maxWidth] = {};
        alignas (32) float state[numStages * 2 * maxWidth] = {};
        for (int lane = 0; lane < lanes; ++lane)
        {
            in[lane] = input.getChannelData (first + lane);
            out[lane] = output.getChannelData (first + lane);
            KFilter& filter = *filters[static_cast<std::size_t> (first + lane)];
            for (int stage = 0; stage < numStages; ++stage)
            {
                BiquadFilter& section = filter.getStage (stage);
                float values[numCoefficients];
                section.getCoefficients (values);
                for (int k = 0; k < numCoefficients; ++k)
                    coefficients[(stage * numCoefficients + k) * width + lane] = values[k];
                const float* s = section.getStateValues();
                state[(stage * 2) * width + lane] = s[0];
                state[(stage * 2 + 1) * width + lane] = s[1];
            }
        }
        const float* noise = noiseLanes.data() + (first / width) * groupSize;
#if TNV_HAVE_AVX2_KERNELS
        if (useAvx2)
            filterGroupAvx2 (in, out, lanes, n, coefficients, state, noise);
        else
#endif
            filterGroupBaseline (in, out, lanes, n, coefficients, state, noise);
        for (int lane = 0; lane < lanes; ++lane)
        {
            KFilter& filter = *filters[static_cast<std::size_t> (first + lane)];
            for (int stage = 0; stage < numStages; ++stage)
            {
                float* s = filter.getStage (stage).getStateValues();
                s[0] = state[(stage * 2) * width + lane];
                s[1] = state[(stage * 2 + 1) * width + lane];
            }
        }
    }
}

} // namespace Metering
} // namespace tenvar
