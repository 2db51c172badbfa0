#include "framework/vector/FFT.h"

namespace tenvar
{
namespace
{
constexpr int invalidArgument = 5000003;
}

int genericFftCreate (CtnvfFFT_If** out, int, int, int)
{
    if (out != nullptr)
        *out = nullptr;
    return invalidArgument;
}

int genericFftDestroy (CtnvfFFT_If** p)
{
    if (p == nullptr || *p == nullptr)
        return invalidArgument;
    delete *p;
    *p = nullptr;
    return 0;
}
} // namespace tenvar
