#pragma once

#include <utility>
#include <vector>

namespace testsupport
{

/** amplitude * sin(2 pi f n / rate + phase), computed in double and rounded to float. */
std::vector<float> sine (double frequencyHz, double sampleRateHz, double amplitude, int numSamples,
                         double phaseRadians = 0.0);

/** A sine whose level in dBFS (of its peak) goes linearly from startDb to endDb over numSamples. */
std::vector<float> sineRampDb (double frequencyHz, double sampleRateHz, double startDb, double endDb, int numSamples);

/** Linear amplitude of a level in dB. */
double dbToGain (double db);

/** Mean square of a buffer, in double. */
double meanSquare (const std::vector<float>& x, std::size_t from = 0);

/** Appends b to a. */
void append (std::vector<float>& a, const std::vector<float>& b);

/** A 1 kHz sine whose peak level steps through (dBFS, seconds) segments, phase continuous; each
    segment lasts the nearest whole number of samples. */
std::vector<float> steppedSine (double rate, const std::vector<std::pair<double, double>>& segments);

} // namespace testsupport
