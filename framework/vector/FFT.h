#pragma once

#include <cstddef>

/** A windowed, zero-filled real-input FFT object.

    Objects are made and destroyed only through the vector table's fftCreate and fftDestroy slots,
    so a caller always gets the flavour the table holds and the spectrum comes out in that flavour's
    packed layout (generic: element 0 DC, element 1 Nyquist, then re/im pairs of bins 1 .. N/2-1).

    Sizes: L = block length (input samples, a power of two >= 4), F = zero-fill factor (a power of
    two >= 1), N = L * F = transform length. One object serves one thread at a time: it keeps a
    scratch buffer. Both transforms allocate nothing. */
class CtnvfFFT_If
{
public:
    virtual ~CtnvfFFT_If() = default;

    /** Any one thread. out holds N floats; in holds L samples and may be out itself. Copies the
        block, appends (F-1)*L zeros, applies the window and replaces out with the unnormalised
        spectrum X[k] = sum x[n] e^(-2 pi i k n / N) in packed form. Checks nothing. */
    virtual void forward (float* out, const float* in) = 0;

    /** Any one thread. in holds a packed spectrum of N floats and is left unchanged; out receives
        the first L samples of N times the inverse DFT, so inverse (forward (x)) = N * windowed x. */
    virtual void inverse (float* out, const float* in) = 0;

    /** Makes the platform's transform plan; 0 = success. The generic flavour needs none. */
    virtual int createSetup() = 0;
    virtual void destroySetup() = 0;

    /** Allocates the work buffers for transform length n and computes the window and the
        trigonometric table. Throws std::bad_alloc; the destructor releases what was obtained. */
    virtual int init (int n) = 0;
};

/** The generic flavour: a real FFT of length N built on an in-place complex radix-4 FFT of N/2
    points (bit reversal, an optional radix-2 first stage, radix-4 stages, then the real split). */
class CtnvfFFTGen final : public CtnvfFFT_If
{
public:
    /** Window types; anything else is refused by fftCreate. */
    enum WindowType : int
    {
        windowRectangular = 0,
        windowSine = 1,
        windowHann = 2,
        windowHamming = 3,
        windowBlackman = 4,
        windowTriangle = 5,
        windowTriangleSquared = 6,
        windowZero = 7,
    };

    CtnvfFFTGen (int blockLength, int factor, int windowType);
    ~CtnvfFFTGen() override;

    CtnvfFFTGen (const CtnvfFFTGen&) = delete;
    CtnvfFFTGen& operator= (const CtnvfFFTGen&) = delete;

    void forward (float* out, const float* in) override;
    void inverse (float* out, const float* in) override;
    int createSetup() override { return 0; }
    void destroySetup() override {}
    int init (int n) override;

    int getTransformLength() const { return transformLength; }
    int getBlockLength() const { return blockLength; }
    const float* getWindow() const { return window; }

    /** The object itself lives in the library's allocation layer (alignment 8). */
    static void* operator new (std::size_t bytes);
    static void operator delete (void* block) noexcept;

    /** Fills w[0 .. length-1] with the window of the given type (0..7), in float. */
    static void computeWindow (float* w, int length, int windowType);

private:
    void releaseBuffers();
    void computeTable();
    void complexTransform (float* data, bool isInverse) const;

    int transformLength = 0;
    int blockLength = 0;
    int status = 0;
    float* window = nullptr;
    float* cosineTable = nullptr; // cos(2 pi j / N), j = 0 .. 5N/4; -sin at j + N/4
    float* scratch = nullptr;
    int windowType = windowRectangular;
};

namespace tenvar
{
/** The generic flavour's create and destroy (slots 34 and 35).

    fftCreate sets *out to null, then refuses (5000003, nothing created) a block length that is not
    a power of two of at least 4, a factor that is not a power of two of at least 1, a transform
    length above 2^30 and a window type outside 0..7. Otherwise *out receives the object and 0 is
    returned. An exhausted heap throws std::bad_alloc with nothing left allocated.

    fftDestroy refuses (5000003) a null pointer and an object of another flavour; otherwise it
    deletes the object, clears *p and returns 0. */
int genericFftCreate (CtnvfFFT_If** out, int blockLength, int factor, int windowType);
int genericFftDestroy (CtnvfFFT_If** p);
} // namespace tenvar
