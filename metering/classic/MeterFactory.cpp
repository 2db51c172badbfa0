#include "metering/classic/LeqMeters.h"
#include "metering/classic/PPM.h"
#include "metering/classic/RMS.h"
#include "metering/classic/TruePeakMeteringAdapters.h"
#include "metering/classic/VU.h"

#include <new>

namespace
{
constexpr int adapterBlockSize = 32768;

/** An adapter whose detector refused the rate or channel count would only ever read silence:
    report the detector's code instead of a meter. */
template <typename Adapter> int handOut (Adapter* adapter, CMeteringIf** out)
{
    const int result = adapter->getDetectorResult();
    if (result != tnvMetering::resultOk)
    {
        delete adapter;
        return result;
    }
    *out = adapter;
    return tnvMetering::resultOk;
}
} // namespace

int CMeteringIf::CreateInstance (CMeteringIf** out, int sampleRate, int numChannels, int type)
{
    using namespace tnvMetering;
    *out = nullptr;
    try
    {
        switch (type)
        {
        case typePeak:
            *out = new CPPM (sampleRate, numChannels, type);
            return resultOk;
        case typePpmNordic:
        case typePpmDin:
        {
            // IEC 60268-10 Type I (5 ms, 20 dB fall in 2.0 s) and 10 ms with 24 dB in 2.8 s.
            const bool isNordic = type == typePpmNordic;
            auto* ppm = new CPPM (sampleRate, numChannels, type);
            ppm->setParam (0, isNordic ? 5.0f : 10.0f);
            ppm->setParam (1, isNordic ? 2400.0f : 2800.0f);
            *out = ppm;
            return resultOk;
        }
        case typeRms:
            *out = new CRMS (sampleRate, numChannels, type);
            return resultOk;
        case typeVu:
            *out = new CVU (sampleRate, numChannels, type);
            return resultOk;
        case typeFastTruePeak:
            return handOut (new CFastTruePeakMeteringAdapter (sampleRate, numChannels, adapterBlockSize), out);
        case typeTruePeak:
            return handOut (new CTruePeakMeteringAdapter (sampleRate, numChannels, adapterBlockSize), out);
        case typeLeqA:
            *out = new CLEQA (sampleRate, numChannels, type);
            return resultOk;
        case typeLeq1770:
            *out = new CLeq1770 (sampleRate, numChannels, type);
            return resultOk;
        default:
            return resultInvalidArgument;
        }
    }
    catch (const std::bad_alloc&)
    {
        // The constructor has released its own arrays; operator new releases the object itself.
        *out = nullptr;
        return resultOutOfMemory;
    }
}

int CMeteringIf::DestroyInstance (CMeteringIf** p)
{
    if (p == nullptr || *p == nullptr)
        return tnvMetering::resultInvalidArgument;
    delete *p;
    *p = nullptr;
    return tnvMetering::resultOk;
}
