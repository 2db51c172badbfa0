#include "metering/filters/BiquadFilter.h"
#include "support/AllocationGuard.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using tenvar::BiquadFilter;
using tenvar::Filter::Coefficients;

namespace
{
/** A coefficient set over caller-owned arrays. */
struct CoefficientSet
{
    CoefficientSet (std::vector<float> b, std::vector<float> a) : feedforward (std::move (b)), feedback (std::move (a))
    {
        set.feedforward.data = feedforward.empty() ? nullptr : feedforward.data();
        set.feedforward.size = static_cast<int> (feedforward.size());
        set.feedback.data = feedback.empty() ? nullptr : feedback.data();
        set.feedback.size = static_cast<int> (feedback.size());
    }

    std::vector<float> feedforward, feedback;
    Coefficients set;
};

/** Exposes the filter's own answer, with its messages (the framework passes on only the flag). */
struct AnsweringFilter : BiquadFilter
{
    using BiquadFilter::BiquadFilter;
    using BiquadFilter::setParameterImpl;
};

tenvar::ValidationResult setCoefficients (BiquadFilter& filter, const CoefficientSet& coefficients)
{
    return filter.setParameter ("coefficients", tenvar::any (BiquadFilter::CoefficientsReference (coefficients.set)));
}

std::vector<float> process (BiquadFilter& filter, std::vector<float> in)
{
    std::vector<float> out (in.size());
    Vector<float>::Section x (in.data(), static_cast<int> (in.size())), y (out.data(), static_cast<int> (out.size()));
    filter.process (x, y);
    return out;
}

void prepare (BiquadFilter& filter)
{
    filter.prepare (tenvar::ParameterMap(), true);
}

/** Direct-form reference in double: y[n] = sum b_k x[n-k] - sum a_k y[n-k], normalised by a0. */
std::vector<double> differenceEquation (const std::vector<float>& b, const std::vector<float>& a,
                                        const std::vector<float>& x)
{
    std::vector<double> y (x.size(), 0.0);
    for (std::size_t n = 0; n < x.size(); ++n)
    {
        double acc = 0.0;
        for (std::size_t k = 0; k < b.size() && k <= n; ++k)
            acc += double (b[k]) * double (x[n - k]);
        for (std::size_t k = 1; k < a.size() && k <= n; ++k)
            acc -= double (a[k]) * y[n - k];
        y[n] = acc / double (a[0]);
    }
    return y;
}
} // namespace

TEST (BiquadFilter, FiltersLikeTheDifferenceEquation)
{
    struct Row
    {
        const char* name;
        std::vector<float> b, a;
    };
    const Row rows[] = {
        {"low-pass", {0.2f, 0.4f, 0.2f}, {1.0f, -0.5f, 0.3f}},
        {"unnormalised", {0.4f, 0.8f, 0.4f}, {2.0f, -1.0f, 0.6f}},
        // Two feedback values are still order 2: b2 is used and a2 counts as 0.
        {"short feedback", {1.0f, 0.5f, 0.25f}, {1.0f, -0.9f}},
        {"short feedforward", {0.5f}, {1.0f, -0.2f, 0.1f}},
    };
    const auto input = testsupport::sine (1000.0, 48000.0, 0.8, 300);
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        BiquadFilter filter ("f");
        prepare (filter);
        ASSERT_TRUE (setCoefficients (filter, CoefficientSet (row.b, row.a)).isOk());
        const auto out = process (filter, input);
        const auto expected = differenceEquation (row.b, row.a, input);
        for (std::size_t i = 0; i < out.size(); ++i)
            ASSERT_NEAR (out[i], expected[i], 1e-5) << i;
    }
}

TEST (BiquadFilter, RefusesUnusableCoefficientsAndKeepsThePreviousOnes)
{
    struct Row
    {
        const char* name;
        std::vector<float> b, a;
        std::vector<std::string> messages;
    };
    const Row rows[] = {
        {"order 3",
         {1.0f, 0.0f, 0.0f, 0.0f},
         {1.0f, 0.0f, 0.0f},
         {"filter order of coefficients must match the biquad filter order"}},
        {"first feedback 0", {1.0f, 0.0f, 0.0f}, {0.0f, 0.5f, 0.0f}, {"first feedback coefficient must not be 0"}},
        {"no feedback", {1.0f, 0.0f, 0.0f}, {}, {"size of feedback coefficients must be greater than 0"}},
        {"empty",
         {},
         {},
         {"filter order of coefficients must match the biquad filter order",
          "size of feedback coefficients must be greater than 0"}},
    };
    const CoefficientSet halfGain ({0.5f, 0.0f, 0.0f}, {1.0f, 0.0f, 0.0f});
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        AnsweringFilter filter ("f");
        prepare (filter);
        ASSERT_TRUE (setCoefficients (filter, halfGain).isOk());
        const CoefficientSet rejected (row.b, row.a);
        const tenvar::any value (BiquadFilter::CoefficientsReference (rejected.set));
        EXPECT_FALSE (filter.setParameter ("coefficients", value).isOk());
        const auto answer = filter.setParameterImpl ("coefficients", value);
        EXPECT_FALSE (answer.isOk());
        EXPECT_EQ (answer.getMessages(), row.messages);
        EXPECT_EQ (process (filter, {1.0f, 0.5f}), (std::vector<float>{0.5f, 0.25f}));
    }

    CoefficientSet empty ({}, {});
    EXPECT_EQ (empty.set.getOrder(), -1);
}

TEST (BiquadFilter, UnitCoefficientsAddOnlyTheAntiDenormalNoise)
{
    BiquadFilter filter ("noise");
    prepare (filter);
    ASSERT_TRUE (setCoefficients (filter, CoefficientSet ({2.0f, 0.0f, 0.0f}, {2.0f, 0.0f, 0.0f})).isOk());

    // On silence the output is the noise table itself: tiny, centred, never denormal, and
    // restarting at entry 0 after 512 samples and with every block.
    const auto first = process (filter, std::vector<float> (600, 0.0f));
    const auto second = process (filter, std::vector<float> (600, 0.0f));
    double sum = 0.0;
    int nonZero = 0;
    for (int i = 0; i < 512; ++i)
    {
        const float v = first[static_cast<std::size_t> (i)];
        ASSERT_LT (std::fabs (v), 1e-20f);
        ASSERT_TRUE (v == 0.0f || std::fpclassify (v) == FP_NORMAL);
        sum += double (v);
        nonZero += v != 0.0f ? 1 : 0;
    }
    EXPECT_GT (nonZero, 500);
    EXPECT_LT (std::fabs (sum / 512.0), 2e-21); // mean 0 (the entries spread over +-1e-20)
    for (std::size_t i = 0; i < 88; ++i)
        EXPECT_EQ (first[512 + i], first[i]);
    EXPECT_EQ (second, first);

    // On a signal the noise vanishes below float resolution.
    EXPECT_EQ (process (filter, {0.5f, -0.25f, 1.0f}), (std::vector<float>{0.5f, -0.25f, 1.0f}));
}

TEST (BiquadFilter, DelayContentCanBeSavedAndRestored)
{
    const CoefficientSet resonator ({0.1f, 0.0f, -0.1f}, {1.0f, -1.8f, 0.9f});
    const auto blockA = testsupport::sine (500.0, 48000.0, 0.5, 64);
    const auto blockB = testsupport::sine (3000.0, 48000.0, 0.9, 64);
    const auto blockC = testsupport::sine (800.0, 48000.0, 0.3, 64);

    BiquadFilter reference ("reference");
    prepare (reference);
    setCoefficients (reference, resonator);
    process (reference, blockA);
    const auto expectedC = process (reference, blockC);

    BiquadFilter filter ("restored");
    prepare (filter);
    setCoefficients (filter, resonator);
    process (filter, blockA);
    ASSERT_TRUE (filter.canComputeAuxOutput ("delayContent", &typeid (BiquadFilter::DelayReference)).isSupported);
    const Vector<float>& live =
        tenvar::any_cast<BiquadFilter::DelayReference> (filter.getAuxOutput ("delayContent")).get();
    ASSERT_EQ (live.size, 2);
    std::vector<float> saved (live.data, live.data + 2);
    process (filter, blockB);
    EXPECT_NE (std::vector<float> (live.data, live.data + 2), saved); // a live view

    Vector<float>::Section savedView (saved.data(), 2);
    EXPECT_TRUE (filter.setParameter ("delayContent", tenvar::any (BiquadFilter::DelayReference (savedView))).isOk());
    const auto restoredC = process (filter, blockC);
    for (std::size_t i = 0; i < restoredC.size(); ++i)
        EXPECT_NEAR (restoredC[i], expectedC[i], 1e-12f);

    std::vector<float> three (3, 0.0f);
    Vector<float>::Section wrongSize (three.data(), 3);
    EXPECT_FALSE (filter.setParameter ("delayContent", tenvar::any (BiquadFilter::DelayReference (wrongSize))).isOk());
    EXPECT_THROW (filter.setParameter ("coefficients", tenvar::any (3.0f)), tenvar::bad_any_cast);
}

TEST (BiquadFilter, ResetClearsStateOnlyAndNeverAllocates)
{
    const CoefficientSet resonator ({0.1f, 0.0f, -0.1f}, {1.0f, -1.8f, 0.9f});
    BiquadFilter filter ("reset");
    prepare (filter);
    setCoefficients (filter, resonator);
    const std::vector<float> impulse = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    const auto fromRest = process (filter, impulse);
    std::vector<float> block (256, 0.3f);
    Vector<float>::Section x (block.data(), 256);
    {
        testsupport::AllocationGuard guard;
        filter.process (x, x);
        filter.reset();
        EXPECT_EQ (guard.count(), 0u);
    }
    const auto afterReset = process (filter, impulse);
    for (std::size_t i = 0; i < impulse.size(); ++i)
        EXPECT_NEAR (afterReset[i], fromRest[i], 1e-12f);

    std::vector<float> a (4), b (5);
    Vector<float>::Section in (a.data(), 4), out (b.data(), 5);
    EXPECT_EQ (filter.canProcess (in, out).getMessages(),
               (std::vector<std::string>{"input and output must have the same length"}));
    EXPECT_THROW (filter.process (in, out), tenvar::AlgorithmExceptions::CannotProcess);
}
