#include "metering/classic/LeqMeters.h"

#include <new>

int CMeteringIf::CreateInstance (CMeteringIf** out, int sampleRate, int numChannels, int type)
{
    using namespace tnvMetering;
    *out = nullptr;
    try
    {
        switch (type)
        {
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
