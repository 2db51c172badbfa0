#pragma once

namespace tenvar
{
namespace Metering
{

/** One biquad of the K-weighting, in double: y = b0 x + b1 x[-1] + b2 x[-2] - a1 y[-1] - a2 y[-2],
    with a[0] = 1. */
struct KWeightingStage
{
    double b[3];
    double a[3];
};

/** The two stages of the K-weighting of ITU-R BS.1770: the high shelf (pre-filter), then the RLB
    high-pass. */
struct KWeightingDesign
{
    KWeightingStage shelf;
    KWeightingStage highPass;
};

/** The published 48 kHz coefficients (BS.1770-4, Tables 1 and 2) when usePublishedTable is set;
    otherwise the bilinear-transform design of the same analogue prototypes at sampleRateHz,
    prewarped at their corner frequencies. The high-pass numerator stays 1, -2, 1 at every rate.
    Shared by the classic and the framework K-weighting, so both weight identically. */
KWeightingDesign designKWeighting (double sampleRateHz, bool usePublishedTable);

} // namespace Metering
} // namespace tenvar
