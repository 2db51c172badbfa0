// Designs the two 96-tap linear-phase interpolation low-pass filters of the true-peak detector
// (oversampling by 4 and by 6), checks them against their response targets and prints them as the
// C++ source of metering/classic/InterpolationFilters.cpp:
//
//     interpolation_filter_design > metering/classic/InterpolationFilters.cpp
//
// What the filters are for: a true-peak reading is the largest value on the oversampled grid, so
// every sub-filter (one output phase) must be an exact fractional delay of the tone being measured.
// A steady sine at f comes out of sub-filter p scaled by that sub-filter's complex response H_p (f),
// relative to the exact delay: its magnitude moves the reading of that phase up or down, its angle
// moves the instant that phase samples. As a sine's phase moves against the grid, the points of
// phase p come arbitrarily close to |H_p (f)| times its true peak, so the largest |H_p (f)| over the
// sub-filters is how far above its true peak a sine can read. The pass band's gain and every image
// the low-pass lets through (a tone at f comes back at k fs +- f, fs = the input rate) both enter
// H_p (f), the images with a different angle in every phase.
//
// Method: a linear programme over the 48 free taps, solved by a primal-dual interior-point method.
// It minimises the largest magnitude of every sub-filter's response relative to the exact delay
// over the sines up to 0.4 fs (the magnitude bound written as half-planes around the angle 0, where
// the responses lie), while the prototype's amplitude keeps to its outer envelope, its flat lower
// band and its far-down images on a dense frequency grid, and every sub-filter sums to 1 exactly.
// Left to that alone, the programme would let the pass band sag to its envelope's floor, and a tone
// whose period divides a few samples, whose crests therefore fall at the same few places between
// the grid points (fs/3: two places, fs/4: one), would read too low there. So three more rounds
// follow, each also holding up the reading of every crest between two grid points, for those tones
// and their near neighbours, to the grid's own loss less 0.002 dB: the design before it tells which
// grid point reads each crest best (a maximum of several is no linear constraint; the one that
// reads it best is), and the round asks that point for it. The last round's design is the result.
// Every constraint holds a small margin, so that the checks on a ten times finer grid pass too.
// All arithmetic is in double; the result depends on nothing but this file. The program exits with
// status 1 when a design misses any of its targets.

#include "framework/vector/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

namespace
{
constexpr int numTaps = 96;
constexpr int numFree = numTaps / 2; // linear phase: h[k] = h[95 - k]
constexpr double pi = tenvar::MathConstants<double>::pi;

/** The outer envelope every filter of a factor must meet, whatever else it is designed for.
    Frequencies are relative to the input sample rate (0.5 = the input's Nyquist). */
struct Envelope
{
    double passEdge; // pass band from 0 to here
    double passMaxDb, passMinDb;
    double halfRateDb; // level at 0.5
    double halfRateToleranceDb;
    double stopEdge; // stop band from here to factor / 2
    double stopMinAttenuationDb;
};

struct Target
{
    int factor;
    Envelope envelope;
    double flatEdge, flatMaxDb, flatMinDb;   // the lower audio band, flat to a few thousandths of a dB
    double imageEdge, imageMinAttenuationDb; // images of the audio band up to 1 - imageEdge, far down
};

// ITU-R BS.1770-4 Annex 2 asks for an interpolation filter that passes the audio band and suppresses
// the images. The 4x filter (44.1 kHz and above) must stay within +0.11/-0.06 dB to 0.45 fs, read
// -6.0 dB at 0.5 fs and be 38 dB down from 0.55 fs; the 6x filter (below 44.1 kHz) within
// +0.14/-0.08 dB to 0.4 fs, -6.7 dB at 0.5 fs, 37 dB down from 0.6 fs. Inside those envelopes:
// - flat to a few thousandths of a dB in the lower audio band, never below 0 dB by more than
//   0.001 dB, so that the crest of a tone sitting between two grid points still reads within the
//   grid's own loss, cos (pi f / (factor fs)), of the true peak;
// - the images of tones up to 0.3 fs (0.7 fs upwards) at least 72 dB (4x) or 76 dB (6x) down,
//   where they move a reading by less than 0.003 dB;
// - above 0.3 fs, where the transition's images come closer, whatever keeps every sine up to 0.4 fs
//   from reading more than 0.02 dB above its true peak (the programme trades the pass band's level
//   against the images there) and every crest from reading more than 0.002 dB below the grid's
//   own loss.
const Target targets[] = {
    {4, {0.45, 0.11, -0.06, -6.0, 0.2, 0.55, 38.0}, 0.25, 0.005, -0.001, 0.70, 72.0},
    {6, {0.40, 0.14, -0.08, -6.7, 0.2, 0.60, 37.0}, 0.30, 0.006, -0.001, 0.70, 76.0},
};

/** The sines whose largest over-reading the design minimises and the check bounds. */
constexpr double sineCheckTo = 0.4;
constexpr double sineMaxOverDb = 0.02;
/** How far below the grid's own loss a crest between two grid points may read. */
constexpr double sineMaxBelowGridBoundDb = 0.002;
/** The input samples over which a reading is taken: the crests it holds fall at different
    positions between the grid points unless the tone's period divides a few samples. */
constexpr double sineWindow = 120.0;

double gainOf (double db)
{
    return std::pow (10.0, db / 20.0);
}

double dbOf (double gain)
{
    return 20.0 * std::log10 (gain);
}

/** Tap k of the prototype from the free taps c[n] = h[47 - n] = h[48 + n]. */
double tapOf (const std::vector<double>& c, int k)
{
    return c[static_cast<std::size_t> (k < numFree ? numFree - 1 - k : k - numFree)];
}

/** Zero-phase amplitude of the symmetric filter at f (cycles per output sample). */
double amplitude (const std::vector<double>& c, double f)
{
    double sum = 0.0;
    for (int n = 0; n < numFree; ++n)
        sum += 2.0 * c[static_cast<std::size_t> (n)] * std::cos (2.0 * pi * f * (n + 0.5));
    return sum;
}

/** The amplitude's coefficients on the free taps at f (cycles per output sample). */
std::vector<double> amplitudeRow (double f)
{
    std::vector<double> row (numFree);
    for (int n = 0; n < numFree; ++n)
        row[static_cast<std::size_t> (n)] = 2.0 * std::cos (2.0 * pi * f * (n + 0.5));
    return row;
}

/** The response of sub-filter p (taps p, p + factor, ...) at f (relative to the input rate),
    relative to its exact delay (47.5 - p) / factor: real and imaginary coefficients on the free taps.
    Tap k sits k - 47.5 output samples from the prototype's centre. */
void subFilterRows (int factor, int p, double f, std::vector<double>& re, std::vector<double>& im)
{
    re.assign (numFree, 0.0);
    im.assign (numFree, 0.0);
    for (int n = 0; n < numFree; ++n)
    {
        const double angle = 2.0 * pi * f / factor * (n + 0.5);
        const auto i = static_cast<std::size_t> (n);
        if ((numFree + n) % factor == p) // tap 48 + n, after the centre
        {
            re[i] += std::cos (angle);
            im[i] -= std::sin (angle);
        }
        if ((numFree - 1 - n) % factor == p) // tap 47 - n, before the centre
        {
            re[i] += std::cos (angle);
            im[i] += std::sin (angle);
        }
    }
}

struct Complex
{
    double re, im;
};

Complex subFilterResponse (const std::vector<double>& c, int factor, int p, double f)
{
    std::vector<double> re, im;
    subFilterRows (factor, p, f, re, im);
    Complex sum{0.0, 0.0};
    for (std::size_t n = 0; n < c.size(); ++n)
    {
        sum.re += re[n] * c[n];
        sum.im += im[n] * c[n];
    }
    return sum;
}

/** The instant (0 .. 1, in input samples after the input sample it follows) at which sub-filter p's
    outputs fall: the prototype's tap k sits k - 47.5 output samples from its centre. */
double nominalInstant (int factor, int p)
{
    const double v = (p - (numTaps - 1) / 2.0) / factor;
    return v - std::floor (v);
}

/** Where the crests of a sine at f (relative to the input rate) that a reading window holds fall
    between two input samples, relative to the first crest (0 .. 1, each position once). A tone whose
    period divides a few samples puts them at only a few positions; most tones spread them out. */
std::vector<double> crestOffsets (double f)
{
    const int crests = std::max (1, static_cast<int> (2.0 * f * sineWindow));
    std::vector<double> offsets;
    for (int k = 0; k < crests; ++k)
    {
        double offset = k / (2.0 * f);
        offset -= std::floor (offset);
        if (offset > 1.0 - 1e-9)
            offset = 0.0;
        if (std::none_of (offsets.begin(), offsets.end(),
                          [offset] (double o) { return std::fabs (o - offset) < 1e-9; }))
            offsets.push_back (offset);
    }
    return offsets;
}

/** A grid point as one crest of a window meets it: its instant relative to that crest's own
    offset, so that every crest of the window can be read as if it were the first. */
struct Candidate
{
    double instant; // 0 .. 1
    int phase;      // the sub-filter, -1 for the input sample (exact)
};

/** The candidates of a sine at f grouped by instant (those at one instant together), in order. */
std::vector<std::vector<Candidate>> candidateGroups (int factor, double f)
{
    std::vector<Candidate> all;
    auto wrap = [] (double v) { return v - std::floor (v + 1e-12); };
    for (const double offset : crestOffsets (f))
    {
        all.push_back ({wrap (-offset), -1});
        for (int p = 0; p < factor; ++p)
            all.push_back ({wrap (nominalInstant (factor, p) - offset), p});
    }
    std::sort (all.begin(), all.end(),
               [] (const Candidate& a, const Candidate& b)
               { return a.instant < b.instant || (a.instant == b.instant && a.phase < b.phase); });
    std::vector<std::vector<Candidate>> groups;
    for (const auto& candidate : all)
    {
        if (groups.empty() || candidate.instant - groups.back().front().instant > 1e-9)
            groups.emplace_back();
        groups.back().push_back (candidate);
    }
    if (groups.size() > 1 && groups.front().front().instant + 1.0 - groups.back().front().instant < 1e-9)
    {
        groups.front().insert (groups.front().end(), groups.back().begin(), groups.back().end());
        groups.pop_back();
    }
    return groups;
}

bool holdsTheInputSample (const std::vector<Candidate>& group)
{
    return std::any_of (group.begin(), group.end(), [] (const Candidate& c) { return c.phase < 0; });
}

/** Solves a x = b by Gaussian elimination with partial pivoting (a is n x n, row-major). */
std::vector<double> solveLinear (std::vector<double> a, std::vector<double> b)
{
    const int n = static_cast<int> (b.size());
    auto at = [&a, n] (int r, int k) -> double& { return a[static_cast<std::size_t> (r * n + k)]; };
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs (at (r, col)) > std::fabs (at (pivot, col)))
                pivot = r;
        for (int k = 0; k < n; ++k)
            std::swap (at (col, k), at (pivot, k));
        std::swap (b[static_cast<std::size_t> (col)], b[static_cast<std::size_t> (pivot)]);
        for (int r = col + 1; r < n; ++r)
        {
            const double factor = at (r, col) / at (col, col);
            for (int k = col; k < n; ++k)
                at (r, k) -= factor * at (col, k);
            b[static_cast<std::size_t> (r)] -= factor * b[static_cast<std::size_t> (col)];
        }
    }
    std::vector<double> x (static_cast<std::size_t> (n));
    for (int r = n - 1; r >= 0; --r)
    {
        double sum = b[static_cast<std::size_t> (r)];
        for (int k = r + 1; k < n; ++k)
            sum -= at (r, k) * x[static_cast<std::size_t> (k)];
        x[static_cast<std::size_t> (r)] = sum / at (r, r);
    }
    return x;
}

/** minimise objective . x subject to rows x <= bounds and equalities x = values. */
class LinearProgramme
{
public:
    explicit LinearProgramme (int variables) : n (variables), objective (static_cast<std::size_t> (variables), 0.0) {}

    void setObjective (int variable, double weight) { objective[static_cast<std::size_t> (variable)] = weight; }

    /** row . x <= bound, scaled to a row of unit length. A row that is all but zero (the amplitude
        at the output's Nyquist, where every even-length symmetric filter is 0) constrains nothing. */
    void addInequality (const std::vector<double>& row, double bound)
    {
        double norm = 0.0;
        for (const double v : row)
            norm += v * v;
        norm = std::sqrt (norm);
        if (norm < 1e-9 && bound >= 0.0)
            return;
        for (const double v : row)
            rows.push_back (v / norm);
        bounds.push_back (bound / norm);
    }

    void addEquality (const std::vector<double>& row, double value)
    {
        equalityRows.insert (equalityRows.end(), row.begin(), row.end());
        equalityValues.push_back (value);
    }

    /** Mehrotra's predictor-corrector primal-dual interior-point method from an infeasible start.
        Returns false when it does not converge (an infeasible programme among others). */
    bool solve (std::vector<double>& x) const
    {
        const std::size_t N = static_cast<std::size_t> (n);
        const std::size_t m = bounds.size();
        const std::size_t e = equalityValues.size();
        x.assign (N, 0.0);
        std::vector<double> s (m, 1.0), z (m, 1.0), y (e, 0.0);
        auto row = [this, N] (std::size_t i) { return rows.data() + i * N; };
        auto eqRow = [this, N] (std::size_t i) { return equalityRows.data() + i * N; };

        std::vector<double> rd (N), rp (m), re (e), w (m), ds (m), dz (m), dx (N), dy (e);
        for (int iteration = 0; iteration < 200; ++iteration)
        {
            // Residuals of the optimality conditions.
            for (std::size_t j = 0; j < N; ++j)
                rd[j] = objective[j];
            double mu = 0.0, primalResidual = 0.0, dualResidual = 0.0;
            for (std::size_t i = 0; i < m; ++i)
            {
                double gx = 0.0;
                for (std::size_t j = 0; j < N; ++j)
                {
                    gx += row (i)[j] * x[j];
                    rd[j] += row (i)[j] * z[i];
                }
                rp[i] = gx + s[i] - bounds[i];
                primalResidual = std::max (primalResidual, std::fabs (rp[i]));
                mu += s[i] * z[i];
            }
            mu /= static_cast<double> (m);
            for (std::size_t k = 0; k < e; ++k)
            {
                double ex = 0.0;
                for (std::size_t j = 0; j < N; ++j)
                {
                    ex += eqRow (k)[j] * x[j];
                    rd[j] += eqRow (k)[j] * y[k];
                }
                re[k] = ex - equalityValues[k];
                primalResidual = std::max (primalResidual, std::fabs (re[k]));
            }
            for (std::size_t j = 0; j < N; ++j)
                dualResidual = std::max (dualResidual, std::fabs (rd[j]));
            if (mu < 1e-12 && primalResidual < 1e-10 && dualResidual < 1e-6)
                return true;

            // The reduced Newton system [G'WG E'; E 0], W = z / s.
            const std::size_t K = N + e;
            std::vector<double> system (K * K, 0.0);
            for (std::size_t i = 0; i < m; ++i)
            {
                w[i] = z[i] / s[i];
                const double* g = row (i);
                for (std::size_t a = 0; a < N; ++a)
                {
                    const double wa = w[i] * g[a];
                    for (std::size_t b = 0; b <= a; ++b)
                        system[a * K + b] += wa * g[b];
                }
            }
            for (std::size_t a = 0; a < N; ++a)
                for (std::size_t b = 0; b < a; ++b)
                    system[b * K + a] = system[a * K + b];
            for (std::size_t k = 0; k < e; ++k)
                for (std::size_t j = 0; j < N; ++j)
                    system[(N + k) * K + j] = system[j * K + N + k] = eqRow (k)[j];

            // One Newton direction for the complementarity target rc (z ds + s dz = rc).
            auto direction = [&] (const std::vector<double>& rc)
            {
                std::vector<double> rhs (K, 0.0);
                for (std::size_t j = 0; j < N; ++j)
                    rhs[j] = -rd[j];
                for (std::size_t i = 0; i < m; ++i)
                {
                    const double v = (rc[i] + z[i] * rp[i]) / s[i];
                    for (std::size_t j = 0; j < N; ++j)
                        rhs[j] -= row (i)[j] * v;
                }
                for (std::size_t k = 0; k < e; ++k)
                    rhs[N + k] = -re[k];
                const auto solution = solveLinear (system, rhs);
                std::copy (solution.begin(), solution.begin() + static_cast<std::ptrdiff_t> (N), dx.begin());
                std::copy (solution.begin() + static_cast<std::ptrdiff_t> (N), solution.end(), dy.begin());
                for (std::size_t i = 0; i < m; ++i)
                {
                    double gdx = 0.0;
                    for (std::size_t j = 0; j < N; ++j)
                        gdx += row (i)[j] * dx[j];
                    ds[i] = -rp[i] - gdx;
                    dz[i] = (rc[i] - z[i] * ds[i]) / s[i];
                }
            };
            auto longestStep = [] (const std::vector<double>& v, const std::vector<double>& dv)
            {
                double step = 1.0;
                for (std::size_t i = 0; i < v.size(); ++i)
                    if (dv[i] < 0.0)
                        step = std::min (step, -v[i] / dv[i]);
                return step;
            };

            // Predictor: the affine direction.
            std::vector<double> rc (m);
            for (std::size_t i = 0; i < m; ++i)
                rc[i] = -s[i] * z[i];
            direction (rc);
            const double primalAffine = longestStep (s, ds), dualAffine = longestStep (z, dz);
            double muAffine = 0.0;
            for (std::size_t i = 0; i < m; ++i)
                muAffine += (s[i] + primalAffine * ds[i]) * (z[i] + dualAffine * dz[i]);
            muAffine /= static_cast<double> (m);
            const double sigma = std::pow (muAffine / mu, 3.0);

            // Corrector, centred by sigma.
            for (std::size_t i = 0; i < m; ++i)
                rc[i] = -s[i] * z[i] - ds[i] * dz[i] + sigma * mu;
            direction (rc);
            const double primalStep = std::min (1.0, 0.99 * longestStep (s, ds));
            const double dualStep = std::min (1.0, 0.99 * longestStep (z, dz));
            for (std::size_t j = 0; j < N; ++j)
                x[j] += primalStep * dx[j];
            for (std::size_t i = 0; i < m; ++i)
            {
                s[i] += primalStep * ds[i];
                z[i] += dualStep * dz[i];
            }
            for (std::size_t k = 0; k < e; ++k)
                y[k] += dualStep * dy[k];
        }
        return false;
    }

private:
    int n;
    std::vector<double> objective, rows, bounds, equalityRows, equalityValues;
};

/** Margins every constraint of the programme keeps, so that the finer checks and the taps'
    rounding to float do not push a response over its limit. */
constexpr double levelMarginDb = 0.0003;
constexpr double attenuationMarginDb = 0.3;
constexpr double halfRateMarginDb = 0.05;

/** Frequencies from, .., to (relative to the input rate) on the design grid. */
std::vector<double> gridOf (double from, double to)
{
    constexpr double pointsPerInputRate = 2000.0;
    const int intervals = std::max (1, static_cast<int> (std::ceil ((to - from) * pointsPerInputRate)));
    std::vector<double> grid;
    for (int i = 0; i <= intervals; ++i)
        grid.push_back (from + (to - from) * i / intervals);
    return grid;
}

/** The sines the design and the check look at (relative to the input rate): a grid up to
    sineCheckTo, every fraction of the rate with a small denominator and, around those whose crests
    fall at no more than four positions between two input samples, the tones whose crests drift
    over a window by a little. The check looks at a finer grid, larger denominators and more
    drifts, and at the multiples of a thousandth of the rate and the unit fractions down to 1/1000. */
std::vector<double> sineFrequencies (bool forCheck)
{
    std::vector<double> frequencies;
    const int gridPoints = forCheck ? 4000 : 800;
    for (int i = 1; i <= gridPoints; ++i)
        frequencies.push_back (sineCheckTo * i / gridPoints);
    const std::vector<double> drifts =
        forCheck ? std::vector<double>{0.003, 0.01, 0.02, 0.03, 0.05, 0.1, 0.2} : std::vector<double>{0.01, 0.03, 0.1};
    for (int b = 2; b <= (forCheck ? 64 : 40); ++b)
        for (int a = 1; a <= sineCheckTo * b; ++a)
        {
            int x = a, y = b;
            while (y != 0)
                x = std::exchange (y, x % y);
            if (x != 1)
                continue;
            const double f = static_cast<double> (a) / b;
            frequencies.push_back (f);
            int g = b, h = 2 * a;
            while (h != 0)
                g = std::exchange (h, g % h);
            if (2 * a / g <= 4) // the number of positions of the crests
                for (const double drift : drifts)
                    for (const double sign : {-1.0, 1.0})
                        if (f * (1.0 + sign * drift / sineWindow) <= sineCheckTo)
                            frequencies.push_back (f * (1.0 + sign * drift / sineWindow));
        }
    if (forCheck)
    {
        for (int k = 1; k <= 1000 * sineCheckTo; ++k)
            frequencies.push_back (k / 1000.0);
        for (int n = 3; n <= 1000; ++n)
            frequencies.push_back (1.0 / n);
    }
    return frequencies;
}

/** One programme; with an earlier design, also the readings of crests between the grid points,
    asked of the candidates that read them best in that design. */
std::vector<double> solveProgramme (const Target& t, const std::vector<double>* earlier, double& largestSineDb,
                                    bool& converged)
{
    const double L = t.factor;
    const int tVariable = numFree; // the bound on every sub-filter's magnitude
    LinearProgramme programme (numFree + 1);
    programme.setObjective (tVariable, 1.0);

    auto addLevelBand = [&] (double from, double to, double minDb, double maxDb)
    {
        for (const double f : gridOf (from, to))
        {
            auto row = amplitudeRow (f / L);
            row.push_back (0.0);
            programme.addInequality (row, L * gainOf (maxDb));
            for (auto& v : row)
                v = -v;
            programme.addInequality (row, -L * gainOf (minDb));
        }
    };
    auto addStopBand = [&] (double from, double to, double attenuationDb)
    {
        for (const double f : gridOf (from, to))
        {
            auto row = amplitudeRow (f / L);
            row.push_back (0.0);
            programme.addInequality (row, L * gainOf (-attenuationDb));
            for (auto& v : row)
                v = -v;
            programme.addInequality (row, L * gainOf (-attenuationDb));
        }
    };
    const auto& e = t.envelope;
    // The flat band lies inside the pass band and the images' band inside the stop band, with
    // tighter limits: each frequency is held to the tighter one only.
    addLevelBand (0.0, t.flatEdge, t.flatMinDb + levelMarginDb, t.flatMaxDb - levelMarginDb);
    addLevelBand (t.flatEdge, e.passEdge, e.passMinDb + levelMarginDb, e.passMaxDb - levelMarginDb);
    const double halfRateTolerance = e.halfRateToleranceDb - halfRateMarginDb;
    addLevelBand (0.5, 0.5, e.halfRateDb - halfRateTolerance, e.halfRateDb + halfRateTolerance);
    addStopBand (e.stopEdge, t.imageEdge, e.stopMinAttenuationDb + attenuationMarginDb);
    addStopBand (t.imageEdge, L / 2.0, t.imageMinAttenuationDb + attenuationMarginDb);

    // |H_p (f)| <= bound as half-planes at angles around 0 (0.02 apart, which lets a response
    // between two of them exceed the bound by 0.0004 dB at most): the responses of the exact delay
    // lie within a few hundredths of a radian of it. Sub-filter factor - 1 - p is sub-filter p reversed
    // in time (the conjugate response), so half of them suffice.
    std::vector<double> re, im;
    for (const double f : gridOf (0.0, sineCheckTo))
        for (int p = 0; p < t.factor / 2; ++p)
        {
            subFilterRows (t.factor, p, f, re, im);
            for (int a = -3; a <= 3; ++a)
            {
                const double angle = 0.02 * a;
                std::vector<double> row (numFree + 1);
                for (std::size_t n = 0; n < numFree; ++n)
                    row[n] = std::cos (angle) * re[n] + std::sin (angle) * im[n];
                row[numFree] = -1.0;
                programme.addInequality (row, 0.0);
            }
        }

    // A crest between two grid points reads no less than the grid's own loss, less
    // sineMaxBelowGridBoundDb. Between two neighbouring candidates a and b (of all the crests a
    // window holds) the crest reads the larger of their values. With the earlier design, the
    // programme finds where that switches from a's side to b's, takes the best candidate on each
    // side there, and asks each of them for the reading at both ends of its stretch: a value
    // |H_p| cos (2 pi f d + angle) has no smaller value inside a stretch than at its ends. A
    // candidate at instant u reads a crest at t0 as Re (H_p (f) e^(j 2 pi f (u - t0))); an input
    // sample reads it exactly and meets the crests within acos (least) / (2 pi f) of it alone.
    if (earlier != nullptr)
        for (const double f : sineFrequencies (false))
        {
            const double omega = 2.0 * pi * f;
            const double least = std::cos (pi * f / L) * gainOf (-sineMaxBelowGridBoundDb + levelMarginDb);
            const double exactReach = std::acos (std::min (1.0, least)) / omega;
            auto valueRow = [&] (const Candidate& candidate, double distance)
            {
                subFilterRows (t.factor, candidate.phase, f, re, im);
                std::vector<double> row (numFree + 1, 0.0);
                for (std::size_t n = 0; n < numFree; ++n)
                    row[n] = std::cos (omega * distance) * re[n] - std::sin (omega * distance) * im[n];
                return row;
            };
            std::vector<Complex> responses;
            for (int p = 0; p < t.factor; ++p)
                responses.push_back (subFilterResponse (*earlier, t.factor, p, f));
            auto valueIn = [&] (const Candidate& candidate, double distance)
            {
                const auto& h = responses[static_cast<std::size_t> (candidate.phase)];
                return std::cos (omega * distance) * h.re - std::sin (omega * distance) * h.im;
            };
            auto best = [&] (const std::vector<Candidate>& group, double distance)
            {
                return *std::max_element (group.begin(), group.end(),
                                          [&] (const Candidate& x, const Candidate& y)
                                          { return valueIn (x, distance) < valueIn (y, distance); });
            };
            auto ask = [&] (const Candidate& candidate, double distance)
            {
                auto row = valueRow (candidate, distance);
                for (auto& v : row)
                    v = -v;
                programme.addInequality (row, -least);
            };

            const auto groups = candidateGroups (t.factor, f);
            std::vector<double> exactInstants;
            for (const auto& group : groups)
                if (holdsTheInputSample (group))
                    exactInstants.push_back (group.front().instant);
            auto metExactly = [&] (double instant)
            {
                return std::any_of (exactInstants.begin(), exactInstants.end(),
                                    [&] (double exact)
                                    {
                                        double distance = instant - exact;
                                        distance -= std::floor (distance + 0.5);
                                        return std::fabs (distance) <= exactReach;
                                    });
            };
            for (std::size_t g = 0; g < groups.size(); ++g)
            {
                const auto& a = groups[g];
                const auto& b = groups[(g + 1) % groups.size()];
                double gap = b.front().instant - a.front().instant;
                if (gap <= 0.0)
                    gap += 1.0;
                if (std::cos (omega * gap / 2.0) >= 1.02 * least)
                    continue; // a narrow gap: the programme's errors are far smaller than its margin
                bool everywhere = true;
                for (int i = 0; i <= 16 && everywhere; ++i)
                    everywhere = metExactly (a.front().instant + gap * i / 16.0);
                if (everywhere)
                    continue; // input samples reach every crest of this gap
                const bool aExact = holdsTheInputSample (a), bExact = holdsTheInputSample (b);
                if (aExact && bExact)
                    continue;
                if (aExact || bExact)
                {
                    // The other side covers what the input sample does not reach.
                    const auto& other = aExact ? b : a;
                    const double reach = gap - exactReach;
                    if (reach <= 0.0)
                        continue;
                    const double sign = aExact ? 1.0 : -1.0; // the candidate's side of the crest
                    const auto candidate = best (other, sign * reach);
                    ask (candidate, sign * reach);
                    ask (candidate, 0.0);
                    continue;
                }
                // Where a's best value meets b's best, by bisection over the share of the gap.
                auto lead = [&] (double share)
                {
                    const double fromA = -share * gap, fromB = (1.0 - share) * gap;
                    return valueIn (best (a, fromA), fromA) - valueIn (best (b, fromB), fromB);
                };
                double low = 0.0, high = 1.0;
                for (int i = 0; i < 40; ++i)
                {
                    const double middle = (low + high) / 2.0;
                    (lead (middle) > 0.0 ? low : high) = middle;
                }
                const double share = (low + high) / 2.0;
                const auto fromA = best (a, -share * gap), fromB = best (b, (1.0 - share) * gap);
                ask (fromA, 0.0);
                ask (fromA, -share * gap);
                ask (fromB, (1.0 - share) * gap);
                ask (fromB, 0.0);
            }
        }

    // Every sub-filter sums to 1 (the responses at f = 0), so that every phase keeps a constant's level.
    for (int p = 0; p < t.factor / 2; ++p)
    {
        subFilterRows (t.factor, p, 0.0, re, im);
        re.push_back (0.0);
        programme.addEquality (re, 1.0);
    }

    std::vector<double> x;
    converged = programme.solve (x);
    if (! converged)
        std::fprintf (stderr, "factor %d: the programme did not converge\n", t.factor);
    largestSineDb = dbOf (x[numFree]);
    x.resize (numFree);
    return x;
}

std::vector<double> design (const Target& t, double& largestSineDb, bool& converged)
{
    // The first design reads every sine as little above its true peak as it can; each further one
    // also holds the crests between the grid points up, as the design before it reads them.
    auto c = solveProgramme (t, nullptr, largestSineDb, converged);
    for (int round = 0; round < 3 && converged; ++round)
        c = solveProgramme (t, &c, largestSineDb, converged);
    return c;
}

double levelDb (const std::vector<double>& c, double inputRelativeFrequency, int factor)
{
    return dbOf (std::fabs (amplitude (c, inputRelativeFrequency / factor)) / factor);
}

/** Largest and smallest level over a band, on a grid ten times finer than the design's. */
void levelRange (const std::vector<double>& c, int factor, double from, double to, double& maxDb, double& minDb)
{
    maxDb = -1e300;
    minDb = 1e300;
    constexpr int points = 20000;
    for (int i = 0; i <= points; ++i)
    {
        const double db = levelDb (c, from + (to - from) * i / points, factor);
        maxDb = std::max (maxDb, db);
        minDb = std::min (minDb, db);
    }
}

/** How a sine at f (relative to the input rate) reads against its true peak: the largest reading
    over the crest's positions (the largest sub-filter magnitude) and the smallest, both in dB, the
    smallest relative to the grid's own loss cos (pi f / factor). For the smallest, the crest is met
    only by the grid points within its own half period: the input samples (exact) and the outputs
    of every sub-filter p, each at its nominal instant moved by its response's angle. */
void sineReading (const std::vector<double>& c, int factor, double f, double& overDb, double& belowBoundDb)
{
    double largest = 1.0;
    for (int p = 0; p < factor; ++p)
    {
        const auto h = subFilterResponse (c, factor, p, f);
        largest = std::max (largest, std::hypot (h.re, h.im));
    }
    overDb = dbOf (largest);

    // Between two neighbouring candidates of the window's crests, the crest reads the largest value
    // of the candidates around it; the smallest such reading over every position of the crest.
    const auto groups = candidateGroups (factor, f);
    std::vector<double> gains (static_cast<std::size_t> (factor)), angles (static_cast<std::size_t> (factor));
    for (int p = 0; p < factor; ++p)
    {
        const auto h = subFilterResponse (c, factor, p, f);
        gains[static_cast<std::size_t> (p)] = std::hypot (h.re, h.im);
        angles[static_cast<std::size_t> (p)] = std::atan2 (h.im, h.re);
    }
    const double omega = 2.0 * pi * f;
    const auto count = static_cast<int> (groups.size());
    double smallest = 1e300;
    for (int g = 0; g < count; ++g)
    {
        const double from = groups[static_cast<std::size_t> (g)].front().instant;
        double gap = groups[static_cast<std::size_t> ((g + 1) % count)].front().instant - from;
        if (gap <= 0.0)
            gap += 1.0;
        const int steps = std::max (4, static_cast<int> (128.0 * gap * factor));
        for (int i = 0; i <= steps; ++i)
        {
            const double crest = from + gap * i / steps;
            double reading = 0.0;
            for (int k = g - 3; k <= g + 4; ++k)
                for (const auto& candidate : groups[static_cast<std::size_t> (((k % count) + count) % count)])
                {
                    double distance = candidate.instant - crest;
                    distance -= std::floor (distance + 0.5); // the nearest instance
                    reading =
                        std::max (reading, candidate.phase < 0
                                               ? std::cos (omega * distance)
                                               : gains[static_cast<std::size_t> (candidate.phase)] *
                                                     std::cos (omega * distance +
                                                               angles[static_cast<std::size_t> (candidate.phase)]));
                }
            smallest = std::min (smallest, reading);
        }
    }
    belowBoundDb = dbOf (smallest) - dbOf (std::cos (pi * f / factor));
}

bool check (const std::vector<double>& c, const Target& t)
{
    const auto& e = t.envelope;
    bool met = true;
    double maxDb = 0.0, minDb = 0.0;

    levelRange (c, t.factor, 0.0, e.passEdge, maxDb, minDb);
    std::fprintf (stderr, "factor %d: pass band to %.2f fs %+.4f/%+.4f dB (envelope %+.2f/%+.2f)\n", t.factor,
                  e.passEdge, maxDb, minDb, e.passMaxDb, e.passMinDb);
    met = met && maxDb <= e.passMaxDb && minDb >= e.passMinDb;
    const double half = levelDb (c, 0.5, t.factor);
    std::fprintf (stderr, "factor %d: at 0.5 fs %.3f dB (envelope %.1f)\n", t.factor, half, e.halfRateDb);
    met = met && std::fabs (half - e.halfRateDb) <= e.halfRateToleranceDb;
    levelRange (c, t.factor, e.stopEdge, t.factor / 2.0, maxDb, minDb);
    std::fprintf (stderr, "factor %d: stop band from %.2f fs %.2f dB (envelope %.0f)\n", t.factor, e.stopEdge, maxDb,
                  -e.stopMinAttenuationDb);
    met = met && maxDb <= -e.stopMinAttenuationDb;

    levelRange (c, t.factor, 0.0, t.flatEdge, maxDb, minDb);
    std::fprintf (stderr, "factor %d: 0-%.2f fs %+.4f/%+.4f dB (target %+.3f/%+.3f)\n", t.factor, t.flatEdge, maxDb,
                  minDb, t.flatMaxDb, t.flatMinDb);
    met = met && maxDb <= t.flatMaxDb && minDb >= t.flatMinDb;
    levelRange (c, t.factor, t.imageEdge, t.factor / 2.0, maxDb, minDb);
    std::fprintf (stderr, "factor %d: from %.2f fs %.2f dB (target %.0f)\n", t.factor, t.imageEdge, maxDb,
                  -t.imageMinAttenuationDb);
    met = met && maxDb <= -t.imageMinAttenuationDb;
    for (const double from : {0.30, 0.35, 0.40})
    {
        levelRange (c, t.factor, from, from + 0.05, maxDb, minDb);
        std::fprintf (stderr, "factor %d: %.2f-%.2f fs %+.4f/%+.4f dB\n", t.factor, from, from + 0.05, maxDb, minDb);
        levelRange (c, t.factor, 1.0 - from - 0.05, 1.0 - from, maxDb, minDb);
        std::fprintf (stderr, "factor %d: %.2f-%.2f fs %.2f dB\n", t.factor, 1.0 - from - 0.05, 1.0 - from, maxDb);
    }

    double worstOverDb = -1e300, worstOverAt = 0.0, worstBelowDb = 1e300, worstBelowAt = 0.0;
    for (const double f : sineFrequencies (true))
    {
        double overDb = 0.0, belowDb = 0.0;
        sineReading (c, t.factor, f, overDb, belowDb);
        if (overDb > worstOverDb)
            worstOverDb = overDb, worstOverAt = f;
        if (belowDb < worstBelowDb)
            worstBelowDb = belowDb, worstBelowAt = f;
    }
    std::fprintf (stderr,
                  "factor %d: a sine up to %.2f fs reads at most %+.4f dB above its true peak (at %.4f fs; "
                  "target %+.3f)\n",
                  t.factor, sineCheckTo, worstOverDb, worstOverAt, sineMaxOverDb);
    std::fprintf (stderr, "factor %d: and at least %+.4f dB against the grid's own loss (at %.7f fs; target %+.3f)\n",
                  t.factor, worstBelowDb, worstBelowAt, -sineMaxBelowGridBoundDb);
    met = met && worstOverDb <= sineMaxOverDb && worstBelowDb >= -sineMaxBelowGridBoundDb;

    double worstPhaseSum = 0.0;
    for (int p = 0; p < t.factor; ++p)
    {
        double sum = 0.0;
        for (int k = p; k < numTaps; k += t.factor)
            sum += tapOf (c, k);
        worstPhaseSum = std::fmax (worstPhaseSum, std::fabs (sum - 1.0));
    }
    std::fprintf (stderr, "factor %d: largest deviation of a sub-filter's sum from 1: %.2e\n", t.factor, worstPhaseSum);
    return met && worstPhaseSum < 1e-9;
}

/** Prints the taps four to a line in aligned columns, as clang-format lays out the table, so that
    the generated file needs no reformatting. */
void print (const std::vector<double>& c, int factor)
{
    constexpr int columns = 4;
    std::vector<std::string> cells;
    std::size_t widths[columns] = {};
    for (int k = 0; k < numTaps; ++k)
    {
        char text[40];
        std::snprintf (text, sizeof (text), "%.17g,", tapOf (c, k));
        cells.emplace_back (text);
        widths[k % columns] = std::max (widths[k % columns], cells.back().size());
    }
    std::printf ("const double interpolationFilter%dx[interpolationFilterLength] = {\n", factor);
    for (int k = 0; k < numTaps; ++k)
    {
        const auto& cell = cells[static_cast<std::size_t> (k)];
        const bool last = k % columns == columns - 1;
        std::printf ("%s%-*s%s", k % columns == 0 ? "    " : "", last ? 0 : static_cast<int> (widths[k % columns] + 1),
                     cell.c_str(), last ? "\n" : "");
    }
    std::printf ("};\n");
}
} // namespace

int main()
{
    bool allMet = true;
    std::printf ("// Generated by metering/classic/design/InterpolationFilterDesign.cpp; do not edit by hand.\n"
                 "// 96-tap linear-phase low-pass prototypes of the true-peak detector's polyphase interpolators.\n\n"
                 "#include \"metering/classic/InterpolationFilters.h\"\n\n"
                 "namespace tnvMetering\n{\n\n");
    for (const auto& t : targets)
    {
        double largestSineDb = 0.0;
        bool converged = false;
        const auto c = design (t, largestSineDb, converged);
        std::fprintf (stderr, "factor %d: the programme's bound on a sine's over-reading: %+.4f dB\n", t.factor,
                      largestSineDb);
        allMet = check (c, t) && converged && allMet;
        print (c, t.factor);
        std::printf ("\n");
    }
    std::printf ("} // namespace tnvMetering\n");
    if (! allMet)
        std::fprintf (stderr, "a design misses its targets\n");
    return allMet ? 0 : 1;
}
