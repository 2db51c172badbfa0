#include "metering/filters/KWeightingDesign.h"

#include <cmath>

namespace tenvar
{
namespace Metering
{
namespace
{
// ITU-R BS.1770-4, Table 1 (pre-filter, the high shelf) and Table 2 (RLB high-pass), 48 kHz.
constexpr KWeightingDesign publishedTable48k{
    {{1.53512485958697, -2.69169618940638, 1.19839281085285}, {1.0, -1.69065929318241, 0.73248077421585}},
    {{1.0, -2.0, 1.0}, {1.0, -1.99004745483398, 0.99007225036621}},
};

// Analogue prototypes behind those tables.
constexpr double shelfOmega = 5284.0787256905105; // pi * 1681.974450955533 Hz
constexpr double shelfQ = 0.7071752369554196;
constexpr double shelfVh = 1.584864701130855;
constexpr double shelfVb = 1.258720930232562;
constexpr double highPassOmega = 119.80611847921479; // pi * 38.13547087602444 Hz
constexpr double highPassQ = 0.5003270373238773;
} // namespace

KWeightingDesign designKWeighting (double sampleRateHz, bool usePublishedTable)
{
    if (usePublishedTable)
        return publishedTable48k;

    KWeightingDesign design{};
    const double k1 = std::tan (shelfOmega / sampleRateHz);
    const double a01 = 1.0 + k1 / shelfQ + k1 * k1;
    design.shelf = {{(shelfVh + shelfVb * k1 / shelfQ + k1 * k1) / a01, 2.0 * (k1 * k1 - shelfVh) / a01,
                     (shelfVh - shelfVb * k1 / shelfQ + k1 * k1) / a01},
                    {1.0, 2.0 * (k1 * k1 - 1.0) / a01, (1.0 - k1 / shelfQ + k1 * k1) / a01}};

    const double k2 = std::tan (highPassOmega / sampleRateHz);
    const double a02 = 1.0 + k2 / highPassQ + k2 * k2;
    design.highPass = {{1.0, -2.0, 1.0}, // not divided by a0
                       {1.0, 2.0 * (k2 * k2 - 1.0) / a02, (1.0 - k2 / highPassQ + k2 * k2) / a02}};
    return design;
}

} // namespace Metering
} // namespace tenvar
