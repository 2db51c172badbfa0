#include "support/Signals.h"

#include <cmath>

namespace testsupport
{
namespace
{
constexpr double twoPi = 6.283185307179586;
}

std::vector<float> sine (double frequencyHz, double sampleRateHz, double amplitude, int numSamples, double phaseRadians)
{
    std::vector<float> out (static_cast<std::size_t> (numSamples));
    for (int n = 0; n < numSamples; ++n)
        out[static_cast<std::size_t> (n)] =
            static_cast<float> (amplitude * std::sin (twoPi * frequencyHz * n / sampleRateHz + phaseRadians));
    return out;
}

std::vector<float> sineRampDb (double frequencyHz, double sampleRateHz, double startDb, double endDb, int numSamples)
{
    std::vector<float> out (static_cast<std::size_t> (numSamples));
    for (int n = 0; n < numSamples; ++n)
    {
        const double db = startDb + (endDb - startDb) * n / numSamples;
        out[static_cast<std::size_t> (n)] =
            static_cast<float> (dbToGain (db) * std::sin (twoPi * frequencyHz * n / sampleRateHz));
    }
    return out;
}

double dbToGain (double db)
{
    return std::pow (10.0, db / 20.0);
}

double meanSquare (const std::vector<float>& x, std::size_t from)
{
    double sum = 0.0;
    for (std::size_t i = from; i < x.size(); ++i)
        sum += static_cast<double> (x[i]) * static_cast<double> (x[i]);
    return x.size() > from ? sum / static_cast<double> (x.size() - from) : 0.0;
}

void append (std::vector<float>& a, const std::vector<float>& b)
{
    a.insert (a.end(), b.begin(), b.end());
}

} // namespace testsupport
