// Loudness measurer against libebur128 on short programmes metered from a reset, and the maximum
// momentary and short-term loudness of EBU Tech 3341 cases 10 and 13 fed in small and large blocks.

#include "StereoFeed.h"
#include "engine/LoudnessLevelMeasurer.h"
#include "settings/MeterSettings.h"
#include "support/Signals.h"

#include <ebur128.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

// The cases of this file in a namespace of their own: the names of their helpers stay apart from
// those of the other test files when the build merges the sources (QV_UNITY_BUILD).
namespace loudnesslevelmeasurerconformancetest
{

namespace
{
constexpr double rate = 48000.0;
constexpr int referenceStep = 480;          // libebur128 is read every 10 ms, the measurer's grid
constexpr int rangeHop = 4800;              // EBU Tech 3342 (2016): short-term values every 100 ms
constexpr double momentarySeconds = 0.4;    // ITU-R BS.1770-4 gating block
constexpr double shortTermSeconds = 3.0;    // EBU Tech 3341 short-term window, Tech 3342 range window
constexpr float referenceTolerance = 0.05f; // LU
constexpr float tech3341Tolerance = 0.1f;   // LU, EBU Tech 3341 (2016) Table 1

/** The four values a broadcast engineer reads off a finished programme. */
struct Programme
{
    double integrated, range, maxMomentary, maxShortTerm; // NAN: no value
};

std::vector<float> tone (double dbfs, double seconds)
{
    return testsupport::sine (1000.0, rate, testsupport::dbToGain (dbfs),
                              static_cast<int> (std::lround (seconds * rate)));
}

std::vector<float> silence (double seconds)
{
    return std::vector<float> (static_cast<std::size_t> (std::lround (seconds * rate)), 0.0f);
}

std::vector<float> joined (std::initializer_list<std::vector<float>> parts)
{
    std::vector<float> x;
    for (const auto& part : parts)
        testsupport::append (x, part);
    return x;
}

/** EBU Tech 3342: the short-term values gated at -70 LUFS and 20 LU below the energy mean of those
    above that, then the distance between their 10th and 95th percentile (the percentile indices
    of the Tech 3342 reference code). 0 without a value that passes the gates. */
double loudnessRangeOf (std::vector<double> shortTerm)
{
    const auto belowAbsoluteGate = [] (double l) { return l < -70.0; };
    shortTerm.erase (std::remove_if (shortTerm.begin(), shortTerm.end(), belowAbsoluteGate), shortTerm.end());
    if (shortTerm.empty())
        return 0.0;
    double energy = 0.0;
    for (const double l : shortTerm)
        energy += std::pow (10.0, l / 10.0);
    const double relativeGate = 10.0 * std::log10 (energy / static_cast<double> (shortTerm.size())) - 20.0;
    shortTerm.erase (std::remove_if (shortTerm.begin(), shortTerm.end(), [&] (double l) { return l < relativeGate; }),
                     shortTerm.end());
    std::sort (shortTerm.begin(), shortTerm.end());
    const auto percentile = [&] (double p)
    { return shortTerm[static_cast<std::size_t> (static_cast<double> (shortTerm.size() - 1) * p + 0.5)]; };
    return percentile (0.95) - percentile (0.10);
}

/** libebur128 on the same stereo signal (both channels alike): its integrated loudness, the
    highest momentary and short-term loudness read every referenceStep frames once the window is
    full, and the loudness range of its short-term loudness read every 100 ms. (libebur128's own
    range takes a short-term value every second, the hop of the first edition of Tech 3342; the
    current one asks for 10 Hz, which the measurer uses.) */
Programme measureWithLibebur128 (const std::vector<float>& x)
{
    ebur128_state* state = ebur128_init (2, static_cast<unsigned long> (rate), EBUR128_MODE_I | EBUR128_MODE_S);
    std::vector<float> interleaved (2 * static_cast<std::size_t> (referenceStep));
    std::vector<double> shortTerm;
    double maxMomentary = -HUGE_VAL, maxShortTerm = -HUGE_VAL;
    std::size_t done = 0;
    while (done < x.size())
    {
        const std::size_t n = std::min<std::size_t> (referenceStep, x.size() - done);
        for (std::size_t i = 0; i < n; ++i)
            interleaved[2 * i] = interleaved[2 * i + 1] = x[done + i];
        ebur128_add_frames_float (state, interleaved.data(), n);
        done += n;

        double loudness = 0.0;
        if (static_cast<double> (done) >= momentarySeconds * rate && ebur128_loudness_momentary (state, &loudness) == 0)
            maxMomentary = std::max (maxMomentary, loudness);
        if (static_cast<double> (done) >= shortTermSeconds * rate && ebur128_loudness_shortterm (state, &loudness) == 0)
        {
            maxShortTerm = std::max (maxShortTerm, loudness);
            if (done % rangeHop == 0)
                shortTerm.push_back (loudness);
        }
    }

    Programme p{};
    double integrated = -HUGE_VAL;
    ebur128_loudness_global (state, &integrated);
    ebur128_destroy (&state);
    const auto valueOrNan = [] (double v) { return std::isfinite (v) ? v : std::numeric_limits<double>::quiet_NaN(); };
    p.integrated = valueOrNan (integrated);
    p.range = loudnessRangeOf (shortTerm);
    p.maxMomentary = valueOrNan (maxMomentary);
    p.maxShortTerm = valueOrNan (maxShortTerm);
    return p;
}

std::unique_ptr<MeterSettings> stereoSettings()
{
    auto s = std::make_unique<MeterSettings>(); // meter channels 0 and 1 on inputs 0 and 1
    s->channelWeights = {0, 0};
    return s;
}

std::unique_ptr<LoudnessLevelMeasurer> makeMeasurer (const MeterSettings& settings)
{
    auto m = std::make_unique<LoudnessLevelMeasurer> ("EBU", 2, false, &settings, 86400.0);
    m->setSampleRate (rate);
    m->prepare();
    return m;
}

void feed (LoudnessLevelMeasurer& m, const std::vector<float>& x, int blockSize)
{
    feedStereo (m, x, blockSize);
}

/** The value, or NAN when the measurer reads no value (checked against both ways of saying so). */
double read (LoudnessLevelMeasurer& m, int index)
{
    bool underRange = false, invalid = false;
    const float v = m.getLoudnessValue (index, &underRange, &invalid);
    EXPECT_EQ (invalid, ! LoudnessLevelMeasurer::hasValue (v)) << index;
    if (invalid)
    {
        EXPECT_EQ (v, LoudnessLevelMeasurer::noValue()) << index;
        EXPECT_TRUE (underRange) << index;
        return NAN;
    }
    return v;
}

/** Within tolerance of the reference; a value whose window is longer than the programme may read
    no value instead. */
void expectMatches (const char* what, double measured, double reference, double windowSeconds, double programmeSeconds)
{
    SCOPED_TRACE (what);
    if (std::isnan (measured))
    {
        EXPECT_GT (windowSeconds, programmeSeconds) << "no value, reference " << reference;
        return;
    }
    ASSERT_FALSE (std::isnan (reference)) << "measured " << measured;
    EXPECT_NEAR (measured, reference, referenceTolerance);
}
} // namespace

// From a reset, as a file is metered in a batch: the first 400 ms and 3 s windows are full ones,
// so a programme shorter than a window gives the loudness of that window with the rest silent.
TEST (LoudnessLevelMeasurerConformance, ShortProgrammesMatchLibebur128)
{
    struct Row
    {
        const char* name;
        std::vector<float> signal;
    };
    const std::vector<Row> rows = {
        {"100 ms of -23 dBFS, 2 s silence", joined ({tone (-23.0, 0.1), silence (2.0)})},
        {"400 ms of -23 dBFS, 2 s silence", joined ({tone (-23.0, 0.4), silence (2.0)})},
        {"1 s of -23 dBFS, 2 s silence", joined ({tone (-23.0, 1.0), silence (2.0)})},
        {"3 s of -23 dBFS, 2 s silence", joined ({tone (-23.0, 3.0), silence (2.0)})},
        {"10 s, 5 dB down after 300 ms", joined ({tone (-18.0, 0.3), tone (-23.0, 9.7)})},
        {"10 s, 5 dB up after 700 ms", joined ({tone (-28.0, 0.7), tone (-23.0, 9.3)})},
    };

    const auto settings = stereoSettings();
    auto m = makeMeasurer (*settings);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const double seconds = static_cast<double> (row.signal.size()) / rate;
        const auto reference = measureWithLibebur128 (row.signal);

        // Each programme from a reset, after the previous one: the way a batch meters its files.
        m->reset();
        feed (*m, row.signal, 480);

        expectMatches ("I", read (*m, LoudnessLevelMeasurer::integrated), reference.integrated, momentarySeconds,
                       seconds);
        expectMatches ("LRA", read (*m, LoudnessLevelMeasurer::loudnessRange), reference.range, shortTermSeconds,
                       seconds);
        expectMatches ("Max. M", read (*m, LoudnessLevelMeasurer::maxMomentary), reference.maxMomentary,
                       momentarySeconds, seconds);
        expectMatches ("Max. S", read (*m, LoudnessLevelMeasurer::maxShortTerm), reference.maxShortTerm,
                       shortTermSeconds, seconds);
    }
}

// EBU Tech 3341 case 10 (maximum short-term loudness) and case 13 (maximum momentary loudness):
// 20 segments, each metered from a reset; expected the segment's level within 0.1 LU. Each segment
// is a stereo 1 kHz burst in silence. Case 10: 3 s bursts at -38 to -19 dBFS. Case 13: bursts of
// 200 to 400 ms raised so that a 400 ms window around the burst reads -23 LUFS. The bursts start at
// offsets that step through the positions between the meter's 100 ms blocks, where a maximum
// taken from the blocks alone falls short by up to 0.6 LU.
TEST (LoudnessLevelMeasurerConformance, MaximaOfEbuTech3341Cases10And13)
{
    struct Segment
    {
        std::vector<float> signal;
        float expected;
    };
    std::vector<Segment> case10, case13;
    for (int k = 0; k < 20; ++k)
    {
        const double lead = 0.5 + 0.0137 * k;
        const double levelDb = -38.0 + k;
        case10.push_back (
            {joined ({silence (lead), tone (levelDb, 3.0), silence (1.0)}), static_cast<float> (levelDb)});

        const double burstSeconds = 0.2 + 0.0105 * k;
        const double burstDb = -23.0 + 10.0 * std::log10 (momentarySeconds / burstSeconds);
        case13.push_back ({joined ({silence (lead), tone (burstDb, burstSeconds), silence (0.6)}), -23.0f});
    }

    const auto settings = stereoSettings();
    auto m = makeMeasurer (*settings);
    for (const int blockSize : {480, 8192})
        for (const auto& [name, segments, index] :
             {std::make_tuple ("case 10, Max. S", &case10, LoudnessLevelMeasurer::maxShortTerm),
              std::make_tuple ("case 13, Max. M", &case13, LoudnessLevelMeasurer::maxMomentary)})
            for (std::size_t k = 0; k < segments->size(); ++k)
            {
                SCOPED_TRACE (testing::Message() << name << ", segment " << k + 1 << ", blocks of " << blockSize);
                const auto& segment = (*segments)[k];
                m->reset();
                feed (*m, segment.signal, blockSize);
                EXPECT_NEAR (read (*m, index), segment.expected, tech3341Tolerance);
            }
}
} // namespace loudnesslevelmeasurerconformancetest
