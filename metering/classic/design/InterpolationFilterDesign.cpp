// Designs the two 96-tap linear-phase interpolation low-pass filters of the true-peak detector
// (oversampling by 4 and by 6), checks them against their response targets and prints them as the
// C++ source of metering/classic/InterpolationFilters.cpp:
//
//     interpolation_filter_design > metering/classic/InterpolationFilters.cpp
//
// Method: weighted least squares on a dense frequency grid (pass band, stop band and the level at
// half the input rate), followed by Lawson's iterative reweighting, which moves the least-squares
// solution towards the minimax (equiripple) one. All arithmetic is in double; the result depends on
// nothing but this file and the program's value of pi. The program exits with status 1 when a
// design misses its targets.

#include "framework/vector/MathConstants.h"

#include <cmath>
#include <cstdio>
#include <vector>

using tenvar::MathConstants;

namespace
{
constexpr int numTaps = 96;
constexpr int numFree = numTaps / 2; // linear phase: h[k] = h[95 - k]

/** One design: the oversampling factor and the response targets, with frequencies relative to the
    input sample rate (0.5 = the input's Nyquist frequency) and levels relative to the pass-band
    gain, which equals the factor. */
struct Target
{
    int factor;
    double passEdge;  // pass band from 0 to here
    double passMaxDb; // allowed deviation in the pass band
    double passMinDb;
    double halfRateDb; // level at 0.5
    double halfRateToleranceDb;
    double stopEdge; // stop band from here to factor / 2
    double stopMinAttenuationDb;
};

// ITU-R BS.1770-4 Annex 2 asks for an interpolation filter that passes the audio band and
// suppresses the images; these targets keep the 4x filter flat to within 0.1 dB up to 0.45 fs and
// the 6x filter (used below 44.1 kHz, where the audio band ends earlier) up to 0.4 fs.
constexpr Target targets[] = {
    {4, 0.45, 0.11, -0.06, -6.0, 0.2, 0.55, 38.0},
    {6, 0.40, 0.14, -0.08, -6.7, 0.2, 0.60, 37.0},
};

/** Zero-phase amplitude of the symmetric filter with free taps c[n] = h[47 - n] = h[48 + n]
    at f (cycles per output sample). */
double amplitude (const std::vector<double>& c, double f)
{
    double sum = 0.0;
    for (int n = 0; n < numFree; ++n)
        sum += 2.0 * c[static_cast<std::size_t> (n)] * std::cos (2.0 * MathConstants<double>::pi * f * (n + 0.5));
    return sum;
}

struct GridPoint
{
    double frequency; // cycles per output sample
    double desired;   // amplitude
    double weight;
};

std::vector<double> solve (std::vector<double> a, std::vector<double> b)
{
    // Gaussian elimination with partial pivoting on the (well-conditioned) normal equations.
    const int n = static_cast<int> (b.size());
    for (int col = 0; col < n; ++col)
    {
        int pivot = col;
        for (int r = col + 1; r < n; ++r)
            if (std::fabs (a[static_cast<std::size_t> (r * n + col)]) >
                std::fabs (a[static_cast<std::size_t> (pivot * n + col)]))
                pivot = r;
        for (int k = 0; k < n; ++k)
            std::swap (a[static_cast<std::size_t> (col * n + k)], a[static_cast<std::size_t> (pivot * n + k)]);
        std::swap (b[static_cast<std::size_t> (col)], b[static_cast<std::size_t> (pivot)]);
        for (int r = col + 1; r < n; ++r)
        {
            const double factor =
                a[static_cast<std::size_t> (r * n + col)] / a[static_cast<std::size_t> (col * n + col)];
            for (int k = col; k < n; ++k)
                a[static_cast<std::size_t> (r * n + k)] -= factor * a[static_cast<std::size_t> (col * n + k)];
            b[static_cast<std::size_t> (r)] -= factor * b[static_cast<std::size_t> (col)];
        }
    }
    std::vector<double> x (static_cast<std::size_t> (n));
    for (int r = n - 1; r >= 0; --r)
    {
        double sum = b[static_cast<std::size_t> (r)];
        for (int k = r + 1; k < n; ++k)
            sum -= a[static_cast<std::size_t> (r * n + k)] * x[static_cast<std::size_t> (k)];
        x[static_cast<std::size_t> (r)] = sum / a[static_cast<std::size_t> (r * n + r)];
    }
    return x;
}

std::vector<double> weightedLeastSquares (const std::vector<GridPoint>& grid)
{
    std::vector<double> normal (numFree * numFree, 0.0);
    std::vector<double> rhs (numFree, 0.0);
    std::vector<double> basis (numFree);
    for (const auto& g : grid)
    {
        for (int n = 0; n < numFree; ++n)
            basis[static_cast<std::size_t> (n)] =
                2.0 * std::cos (2.0 * MathConstants<double>::pi * g.frequency * (n + 0.5));
        for (int i = 0; i < numFree; ++i)
        {
            rhs[static_cast<std::size_t> (i)] += g.weight * g.desired * basis[static_cast<std::size_t> (i)];
            for (int j = 0; j < numFree; ++j)
                normal[static_cast<std::size_t> (i * numFree + j)] +=
                    g.weight * basis[static_cast<std::size_t> (i)] * basis[static_cast<std::size_t> (j)];
        }
    }
    return solve (normal, rhs);
}

std::vector<double> design (const Target& t)
{
    // Grid in cycles per output sample: input-relative frequencies divided by the factor.
    const double L = t.factor;
    std::vector<GridPoint> grid;
    constexpr int pointsPerBand = 600;
    for (int i = 0; i <= pointsPerBand; ++i)
        grid.push_back ({t.passEdge * i / pointsPerBand / L, L, 1.0});
    for (int i = 0; i <= 4 * pointsPerBand; ++i)
        grid.push_back ({(t.stopEdge + (L / 2 - t.stopEdge) * i / (4 * pointsPerBand)) / L, 0.0, 1.0});
    // Points held fixed (not reweighted): the level at half the input rate, the gain at DC and
    // zeros at the multiples of the input rate. The last two make every sub-filter sum to 1, so
    // that every phase of the interpolated signal keeps a constant's level exactly.
    const std::size_t firstFixedPoint = grid.size();
    grid.push_back ({0.5 / L, L * std::pow (10.0, t.halfRateDb / 20.0), 1000.0});
    grid.push_back ({0.0, L, 1.0e6});
    for (int k = 1; k <= t.factor / 2; ++k)
        grid.push_back ({k / L, 0.0, 1.0e6});

    // Relative error budget: the pass band's tighter side and the stop band's attenuation.
    const double passBudget = L * (1.0 - std::pow (10.0, t.passMinDb / 20.0));
    const double stopBudget = L * std::pow (10.0, -t.stopMinAttenuationDb / 20.0);

    std::vector<double> c;
    for (int iteration = 0; iteration < 60; ++iteration)
    {
        c = weightedLeastSquares (grid);
        // Lawson: raise the weight where the error, measured against its band's budget, is largest.
        double total = 0.0;
        for (std::size_t i = 0; i < grid.size(); ++i)
        {
            if (i >= firstFixedPoint)
                continue;
            const double budget = grid[i].desired > 0.0 ? passBudget : stopBudget;
            const double error = std::fabs (amplitude (c, grid[i].frequency) - grid[i].desired) / budget;
            grid[i].weight *= error + 1e-12;
            total += grid[i].weight;
        }
        for (std::size_t i = 0; i < grid.size(); ++i)
            if (i < firstFixedPoint)
                grid[i].weight *= static_cast<double> (grid.size()) / total;
    }
    return c;
}

double levelDb (const std::vector<double>& c, double inputRelativeFrequency, int factor)
{
    return 20.0 * std::log10 (std::fabs (amplitude (c, inputRelativeFrequency / factor)) / factor);
}

bool check (const std::vector<double>& c, const Target& t)
{
    double passMax = -1e9, passMin = 1e9, stopMax = -1e9;
    constexpr int points = 20000;
    for (int i = 0; i <= points; ++i)
    {
        const double db = levelDb (c, t.passEdge * i / points, t.factor);
        passMax = std::fmax (passMax, db);
        passMin = std::fmin (passMin, db);
        const double stopFrequency = t.stopEdge + (t.factor / 2.0 - t.stopEdge) * i / points;
        stopMax = std::fmax (stopMax, levelDb (c, stopFrequency, t.factor));
    }
    const double half = levelDb (c, 0.5, t.factor);
    double worstPhaseSum = 0.0;
    for (int p = 0; p < t.factor; ++p)
    {
        double sum = 0.0;
        for (int k = p; k < numTaps; k += t.factor)
            sum += c[static_cast<std::size_t> (k < numFree ? numFree - 1 - k : k - numFree)];
        worstPhaseSum = std::fmax (worstPhaseSum, std::fabs (sum - 1.0));
    }
    std::fprintf (stderr, "factor %d: largest deviation of a sub-filter's sum from 1: %.2e\n", t.factor, worstPhaseSum);
    std::fprintf (stderr, "factor %d: pass band %+.4f/%+.4f dB, at 0.5 fs %.3f dB, stop band %.2f dB\n", t.factor,
                  passMax, passMin, half, stopMax);
    return passMax <= t.passMaxDb && passMin >= t.passMinDb &&
           std::fabs (half - t.halfRateDb) <= t.halfRateToleranceDb && stopMax <= -t.stopMinAttenuationDb &&
           worstPhaseSum < 1e-5;
}

void print (const std::vector<double>& c, int factor)
{
    std::printf ("const double interpolationFilter%dx[interpolationFilterLength] = {\n", factor);
    for (int k = 0; k < numTaps; ++k)
    {
        const int n = k < numFree ? numFree - 1 - k : k - numFree;
        std::printf ("%s%.17g,%s", k % 4 == 0 ? "    " : " ", c[static_cast<std::size_t> (n)], k % 4 == 3 ? "\n" : "");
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
        const auto c = design (t);
        allMet = check (c, t) && allMet;
        print (c, t.factor);
        std::printf ("\n");
    }
    std::printf ("} // namespace tnvMetering\n");
    if (! allMet)
        std::fprintf (stderr, "a design misses its targets\n");
    return allMet ? 0 : 1;
}
