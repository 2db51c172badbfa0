#pragma once

/** Real-input FFT objects, made and destroyed only through the vector table's fftCreate and
    fftDestroy slots, so a caller gets the flavour the table holds. */
class CtnvfFFT_If
{
public:
    virtual ~CtnvfFFT_If() = default;
};

namespace tenvar
{
/** The generic flavour's create and destroy (slots 34 and 35). Until the transform exists they
    refuse every request with the invalid-argument code and create nothing. */
int genericFftCreate (CtnvfFFT_If** out, int blockLength, int factor, int windowType);
int genericFftDestroy (CtnvfFFT_If** p);
} // namespace tenvar
