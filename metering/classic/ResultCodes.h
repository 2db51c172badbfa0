#pragma once

namespace tnvMetering
{
/** Integer result codes shared by every classic class (meters, true-peak detector, resampler core). */
enum ResultCode : int
{
    resultOk = 0,
    resultOutOfMemory = 1000001,
    resultInvalidArgument = 5000003,
    resultInvalidSampleRate = 5000004,
    resultInvalidChannelCount = 5000005,
};
} // namespace tnvMetering
