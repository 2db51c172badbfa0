// Designs the two 96-tap linear-phase interpolation low-pass filters of the true-peak detector
// (oversampling by 4 and by 6), checks them against their response targets and prints them as the
// C++ source of metering/classic/InterpolationFilters.cpp:
//
//     interpolation_filter_design > metering/classic/InterpolationFilters.cpp
//
// What the filters are for: a true-peak reading is the largest value on the oversampled grid, so
// every sub-filter (one output phase) must be an exact fractional delay of the tone being measured.
// Two things spoil that. A pass-band gain other than 1 moves every reading by the same amount. An
// image that the low-pass lets through (a tone at f comes back at k fs +- f, fs = the input rate)
// adds a different error to each phase, which shows up as a reading that depends on where the
// crest falls between the samples: 38 dB of image rejection is worth +-0.11 dB. The designs
// therefore keep the pass band flat where music has its energy and push the images that the audio
// band produces (above 0.7 fs) far down, while meeting the outer response envelope of both filters.
//
// Method: weighted least squares on a dense frequency grid, followed by Lawson's iterative
// reweighting, which moves the solution towards the minimax one: every grid point is weighted by the
// envelope of its error relative to the tolerance of its band (the envelope, not the error itself,
// so that a point where the error happens to cross zero keeps its weight). Bands therefore end up
// using an equal share of their tolerances; a largest share below 1 means every band is met. The
// gain at DC and the zeros at multiples of the input rate are held exactly, which makes every
// sub-filter sum to 1. All arithmetic is in double; the result depends on nothing but this file.
// The program exits with status 1 when a design misses any of its targets.

#include "framework/vector/MathConstants.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace
{
constexpr int numTaps = 96;
constexpr int numFree = numTaps / 2; // linear phase: h[k] = h[95 - k]
constexpr double pi = tenvar::MathConstants<double>::pi;

/** A band whose level must stay between minDb and maxDb relative to the pass-band gain (the
    factor). Frequencies are relative to the input sample rate (0.5 = the input's Nyquist). */
struct PassBand
{
    double from, to;
    double minDb, maxDb;
};

/** A band that must lie at least attenuationDb below the pass-band gain. */
struct StopBand
{
    double from, to;
    double attenuationDb;
};

/** The outer envelope every filter of a factor must meet, whatever else it is designed for. */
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
    std::vector<PassBand> passBands; // the last one is the level at half the input rate
    std::vector<StopBand> stopBands;
};

// ITU-R BS.1770-4 Annex 2 asks for an interpolation filter that passes the audio band and suppresses
// the images. The 4x filter (44.1 kHz and above) must stay within +0.11/-0.06 dB to 0.45 fs, read
// -6.0 dB at 0.5 fs and be 38 dB down from 0.55 fs; the 6x filter (below 44.1 kHz) within
// +0.14/-0.08 dB to 0.4 fs, -6.7 dB at 0.5 fs, 37 dB down from 0.6 fs. Inside those envelopes:
// - flat to a few thousandths of a dB in the lower audio band, never below 0 dB by more than
//   0.001 dB, so that the crest of a tone sitting between two grid points still reads within the
//   grid's own loss, cos (pi f / (factor fs)), of the true peak;
// - towards 0.4 fs a gentle roll-off of a few hundredths of a dB, which the tight transition needs;
//   it costs nothing there, where the grid's own loss is several times larger;
// - the images of tones up to 0.3 fs (0.7 fs upwards) at least 72 dB (4x) or 76 dB (6x) down,
//   where they move a reading by less than 0.003 dB;
// - the images of tones between 0.3 and 0.4 fs 40 dB down, as far as the transition allows.
const Target targets[] = {
    {4,
     {0.45, 0.11, -0.06, -6.0, 0.2, 0.55, 38.0},
     {{0.0, 0.25, -0.001, 0.005},
      {0.25, 0.30, -0.02, 0.005},
      {0.30, 0.35, -0.04, 0.005},
      {0.35, 0.40, -0.06, 0.005},
      {0.40, 0.45, -0.06, 0.11},
      {0.5, 0.5, -6.1, -5.9}},
     {{0.55, 0.60, 38.0}, {0.60, 0.70, 40.0}, {0.70, 2.0, 72.0}}},
    {6,
     {0.40, 0.14, -0.08, -6.7, 0.2, 0.60, 37.0},
     {{0.0, 0.30, -0.001, 0.006}, {0.30, 0.35, -0.02, 0.006}, {0.35, 0.40, -0.08, 0.006}, {0.5, 0.5, -6.85, -6.55}},
     {{0.60, 0.70, 40.0}, {0.70, 3.0, 76.0}}},
};

/** The sines whose largest over-reading the check reports (frequencies relative to the input rate). */
constexpr double sineCheckTo = 0.4;

/** Zero-phase amplitude of the symmetric filter with free taps c[n] = h[47 - n] = h[48 + n]
    at f (cycles per output sample). */
double amplitude (const std::vector<double>& c, double f)
{
    double sum = 0.0;
    for (int n = 0; n < numFree; ++n)
        sum += 2.0 * c[static_cast<std::size_t> (n)] * std::cos (2.0 * pi * f * (n + 0.5));
    return sum;
}

double gainOf (double db)
{
    return std::pow (10.0, db / 20.0);
}

struct GridPoint
{
    double frequency; // cycles per output sample
    double desired;   // amplitude
    double tolerance; // allowed amplitude error (0 for a point held exactly)
    int band;         // points of one band are contiguous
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
            basis[static_cast<std::size_t> (n)] = 2.0 * std::cos (2.0 * pi * g.frequency * (n + 0.5));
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

/** Replaces every value of a band by the straight line between the local maxima around it. */
std::vector<double> errorEnvelope (const std::vector<double>& error, const std::vector<GridPoint>& grid,
                                   std::size_t count)
{
    std::vector<double> envelope (count);
    for (std::size_t start = 0; start < count;)
    {
        std::size_t end = start;
        while (end < count && grid[end].band == grid[start].band)
            ++end;
        std::vector<std::size_t> peaks;
        for (std::size_t i = start; i < end; ++i)
            if ((i == start || error[i] >= error[i - 1]) && (i + 1 == end || error[i] >= error[i + 1]))
                peaks.push_back (i);
        std::size_t k = 0;
        for (std::size_t i = start; i < end; ++i)
        {
            while (k + 1 < peaks.size() && peaks[k + 1] <= i)
                ++k;
            const std::size_t left = peaks[k];
            const std::size_t right = k + 1 < peaks.size() ? peaks[k + 1] : left;
            envelope[i] = (i <= left || right == left)
                              ? error[left]
                              : error[left] + (error[right] - error[left]) * static_cast<double> (i - left) /
                                                  static_cast<double> (right - left);
        }
        start = end;
    }
    return envelope;
}

std::vector<double> design (const Target& t, double& largestShare)
{
    // Grid in cycles per output sample: input-relative frequencies divided by the factor.
    const double L = t.factor;
    constexpr double pointsPerInputRate = 2000.0;
    std::vector<GridPoint> grid;
    int band = 0;
    auto addBand = [&] (double from, double to, double desired, double tolerance)
    {
        const int intervals = std::max (1, static_cast<int> (std::ceil ((to - from) * pointsPerInputRate)));
        for (int i = 0; i <= intervals; ++i)
            grid.push_back ({(from + (to - from) * i / intervals) / L, desired, tolerance, band, 1.0});
        ++band;
    };
    for (const auto& b : t.passBands)
        addBand (b.from, b.to, L * (gainOf (b.minDb) + gainOf (b.maxDb)) / 2.0,
                 L * (gainOf (b.maxDb) - gainOf (b.minDb)) / 2.0);
    for (const auto& b : t.stopBands)
        addBand (b.from, b.to, 0.0, L * gainOf (-b.attenuationDb));

    // Held exactly: the gain at DC and zeros at the multiples of the input rate. Together they make
    // every sub-filter sum to 1, so that every phase keeps a constant's level.
    const std::size_t firstHeldPoint = grid.size();
    grid.push_back ({0.0, L, 0.0, band++, 0.0});
    for (int k = 1; k <= t.factor / 2; ++k)
        grid.push_back ({k / L, 0.0, 0.0, band++, 0.0});

    std::vector<double> c;
    std::vector<double> share (firstHeldPoint);
    constexpr int iterations = 150;
    for (int iteration = 0; iteration <= iterations; ++iteration)
    {
        double total = 0.0;
        for (std::size_t i = 0; i < firstHeldPoint; ++i)
            total += grid[i].weight;
        for (std::size_t i = firstHeldPoint; i < grid.size(); ++i)
            grid[i].weight = 1.0e6 * total;
        c = weightedLeastSquares (grid);

        largestShare = 0.0;
        for (std::size_t i = 0; i < firstHeldPoint; ++i)
        {
            share[i] = std::fabs (amplitude (c, grid[i].frequency) - grid[i].desired) / grid[i].tolerance;
            largestShare = std::max (largestShare, share[i]);
        }
        // Lawson: raise the weight where the error, measured against its band's tolerance, is largest.
        const auto envelope = errorEnvelope (share, grid, firstHeldPoint);
        total = 0.0;
        for (std::size_t i = 0; i < firstHeldPoint; ++i)
        {
            grid[i].weight *= envelope[i] + 1e-15;
            total += grid[i].weight;
        }
        for (std::size_t i = 0; i < firstHeldPoint; ++i)
            grid[i].weight /= total;
    }
    return c;
}

double levelDb (const std::vector<double>& c, double inputRelativeFrequency, int factor)
{
    return 20.0 * std::log10 (std::fabs (amplitude (c, inputRelativeFrequency / factor)) / factor);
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

bool check (const std::vector<double>& c, const Target& t, double largestShare)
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

    for (const auto& b : t.passBands)
    {
        levelRange (c, t.factor, b.from, b.to, maxDb, minDb);
        std::fprintf (stderr, "factor %d: %.2f-%.2f fs %+.4f/%+.4f dB (target %+.3f/%+.3f)\n", t.factor, b.from, b.to,
                      maxDb, minDb, b.maxDb, b.minDb);
        met = met && maxDb <= b.maxDb && minDb >= b.minDb;
    }
    for (const auto& b : t.stopBands)
    {
        levelRange (c, t.factor, b.from, b.to, maxDb, minDb);
        std::fprintf (stderr, "factor %d: %.2f-%.2f fs %.2f dB (target %.0f)\n", t.factor, b.from, b.to, maxDb,
                      -b.attenuationDb);
        met = met && maxDb <= -b.attenuationDb;
    }

    // A sine at f (relative to the input rate) comes out of sub-filter p scaled by that sub-filter's
    // complex response |H_p (f)|; as the sine's phase moves against the grid, the points of phase p
    // come arbitrarily close to that multiple of its true peak. The largest magnitude over the
    // sub-filters is therefore how far above its true peak a sine can read.
    double worstSineDb = -1e300, worstSineAt = 0.0;
    for (int i = 1; i <= 8000; ++i)
    {
        const double f = sineCheckTo * i / 8000.0;
        for (int p = 0; p < t.factor; ++p)
        {
            double re = 0.0, im = 0.0;
            for (int k = p, n = 0; k < numTaps; k += t.factor, ++n)
            {
                const double tap = c[static_cast<std::size_t> (k < numFree ? numFree - 1 - k : k - numFree)];
                re += tap * std::cos (2.0 * pi * f * n);
                im -= tap * std::sin (2.0 * pi * f * n);
            }
            const double db = 10.0 * std::log10 (re * re + im * im);
            if (db > worstSineDb)
            {
                worstSineDb = db;
                worstSineAt = f;
            }
        }
    }
    // Reported, not yet a target: the present designs read up to about +0.06 dB (4x) and +0.07 dB
    // (6x) between 0.3 and 0.4 fs, where their images are only 40 dB down.
    std::fprintf (stderr, "factor %d: a sine up to %.2f fs reads at most %+.4f dB above its true peak (at %.4f fs)\n",
                  t.factor, sineCheckTo, worstSineDb, worstSineAt);

    double worstPhaseSum = 0.0;
    for (int p = 0; p < t.factor; ++p)
    {
        double sum = 0.0;
        for (int k = p; k < numTaps; k += t.factor)
            sum += c[static_cast<std::size_t> (k < numFree ? numFree - 1 - k : k - numFree)];
        worstPhaseSum = std::fmax (worstPhaseSum, std::fabs (sum - 1.0));
    }
    std::fprintf (stderr, "factor %d: largest deviation of a sub-filter's sum from 1: %.2e\n", t.factor, worstPhaseSum);
    std::fprintf (stderr, "factor %d: largest share of a band's tolerance used: %.3f\n", t.factor, largestShare);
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
        std::snprintf (text, sizeof (text), "%.17g,",
                       c[static_cast<std::size_t> (k < numFree ? numFree - 1 - k : k - numFree)]);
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
        double largestShare = 0.0;
        const auto c = design (t, largestShare);
        allMet = check (c, t, largestShare) && allMet;
        print (c, t.factor);
        std::printf ("\n");
    }
    std::printf ("} // namespace tnvMetering\n");
    if (! allMet)
        std::fprintf (stderr, "a design misses its targets\n");
    return allMet ? 0 : 1;
}
