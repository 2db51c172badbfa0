#include "support/Signals.h"

#include "framework/vector/MathConstants.h"

#include <cmath>

using tenvar::MathConstants;

namespace testsupport
{
std::vector<float> sine (double frequencyHz, double sampleRateHz, double amplitude, int numSamples, double phaseRadians)
{
    std::vector<float> out (static_cast<std::size_t> (numSamples));
    for (int n = 0; n < numSamples; ++n)
        out[static_cast<std::size_t> (n)] = static_cast<float> (
            amplitude * std::sin (MathConstants<double>::twoPi * frequencyHz * n / sampleRateHz + phaseRadians));
    return out;
}

std::vector<float> sineRampDb (double frequencyHz, double sampleRateHz, double startDb, double endDb, int numSamples)
{
    std::vector<float> out (static_cast<std::size_t> (numSamples));
    for (int n = 0; n < numSamples; ++n)
    {
        const double db = startDb + (endDb - startDb) * n / numSamples;
        out[static_cast<std::size_t> (n)] = static_cast<float> (
            dbToGain (db) * std::sin (MathConstants<double>::twoPi * frequencyHz * n / sampleRateHz));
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

std::vector<float> steppedSine (double rate, const std::vector<std::pair<double, double>>& segments)
{
    std::vector<float> out;
    double totalSeconds = 0.0;
    for (const auto& segment : segments)
        totalSeconds += segment.second;
    out.reserve (static_cast<std::size_t> (totalSeconds * rate) + 1);
    long long n = 0;
    for (const auto& [levelDb, seconds] : segments)
    {
        const double amplitude = dbToGain (levelDb);
        const auto count = static_cast<long long> (std::llround (seconds * rate));
        for (long long i = 0; i < count; ++i, ++n)
            out.push_back (
                static_cast<float> (amplitude * std::sin (MathConstants<double>::twoPi * 1000.0 * double (n) / rate)));
    }
    return out;
}

} // namespace testsupport
