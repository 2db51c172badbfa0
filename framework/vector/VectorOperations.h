#pragma once

#include <cstdint>

/*  The table of vector operations over 32-bit float arrays.

    Every operation is a global function pointer ("slot"), filled once by initVectorLibrary in one
    flavour and only read afterwards, so any thread may call any slot. Callers never name a flavour.

    Conventions of all slots: counts are signed ints and must not be negative; a count of 0 does
    nothing; operations work in place on their first array; the same array may be passed twice
    (a dot product of a block with itself gives its sum of squares); partial overlap is not
    supported. Only vectorAlloc and fftCreate allocate.

    Packed spectra (generic flavour): element 0 holds DC, element 1 Nyquist, then re/im pairs of
    bins 1 .. m-1 (m = n/2). The separated form is re[m+1] (bins 0..m) and im[m-1] (bins 1..m-1).
*/

class CtnvfFFT_If;

namespace tenvar
{

namespace VectorSlots
{
using NoOp = void (*)();
using Alloc = float* (*)(int n);
using Free = void (*) (float** p);
using Zero = void (*) (float* x, int n);
using ExtremumWithIndex = void (*) (const float* x, float* value, std::uint32_t* index, int n);
using Binary = void (*) (float* a, const float* b, int n);
using Reduce = void (*) (const float* x, float* out, int n);
using Scalar = void (*) (float* a, int n, float c);
using MultiplyAdd = void (*) (float* d, const float* a, const float* b, int n);
using Unary = void (*) (float* a, int n);
using Threshold = void (*) (float* a, int n, float threshold, float value);
using DotProduct = void (*) (const float* a, const float* b, float* out, int n);
using Pack = void (*) (float* packed, const float* re, const float* im, int n);
using Unpack = void (*) (float* re, float* im, const float* packed, int n);
using Transform = void (*) (float* out, const float* in, int n);
using SinCos = void (*) (float* sinOut, float* cosOut, const float* in, int n);
using FftCreate = int (*) (CtnvfFFT_If** out, int blockLength, int factor, int windowType);
using FftDestroy = int (*) (CtnvfFFT_If** p);
using RealIndex = int (*) (int k);
using ImagIndex = int (*) (int k, int m);
} // namespace VectorSlots

// Slot numbers in comments; nothing reads a slot by number.
extern VectorSlots::NoOp vectorNoOp;                      // 0: empty entry, kept for numbering
extern VectorSlots::Alloc vectorAlloc;                    // 1: n floats, not cleared; throws std::bad_alloc
extern VectorSlots::Free vectorFree;                      // 2: frees *p if set, then *p = null
extern VectorSlots::Zero vectorZero;                      // 3
extern VectorSlots::ExtremumWithIndex vectorMaxWithIndex; // 4: first of equal maxima; n = 0: -1e37 at 0
extern VectorSlots::Binary vectorMaxElementwise;          // 5
extern VectorSlots::Reduce vectorStandardDeviation;       // 6: sample deviation (n - 1)
extern VectorSlots::Reduce vectorMean;                    // 7
extern VectorSlots::Reduce vectorRms;                     // 8
extern VectorSlots::Binary vectorAdd;                     // 9
extern VectorSlots::Scalar vectorAddScalar;               // 10
extern VectorSlots::Binary vectorSubtract;                // 11
extern VectorSlots::Binary vectorMultiply;                // 12
extern VectorSlots::Scalar vectorScale;                   // 13
extern VectorSlots::Binary vectorDivide;                  // 14
extern VectorSlots::MultiplyAdd vectorMultiplyAdd;        // 15: d += a * b
extern VectorSlots::Unary vectorAbs;                      // 16
extern VectorSlots::Unary vectorExp;                      // 17
extern VectorSlots::Unary vectorSqrt;                     // 18
extern void (*vectorLogWithFloor) (float* a, int n, float floor, float replacement); // 19
extern VectorSlots::Threshold vectorClipBelow;                                       // 20: a < threshold -> value
extern VectorSlots::Threshold vectorClipAbove;                                       // 21: a > threshold -> value
extern VectorSlots::DotProduct vectorDotProduct;                                     // 22: 0 for n = 0
extern VectorSlots::Pack vectorPackComplex;                                          // 23
extern VectorSlots::Unpack vectorUnpackComplex;                                      // 24
extern VectorSlots::Binary vectorComplexAdd;                                         // 25: over 2m floats
extern VectorSlots::Binary vectorComplexMultiply;                                    // 26
extern VectorSlots::Binary vectorComplexNoOp;             // 27: empty entry, kept for numbering
extern VectorSlots::Transform vectorComplexPhase;         // 28
extern VectorSlots::MultiplyAdd vectorComplexMultiplyAdd; // 29
extern VectorSlots::Transform vectorComplexMagnitude;     // 30
extern VectorSlots::Unary vectorComplexConjugate;         // 31
extern VectorSlots::Transform vectorWrapPhase;            // 32: principal value in (-pi, pi]
extern VectorSlots::SinCos vectorSinCos;                  // 33
extern VectorSlots::FftCreate fftCreate;                  // 34
extern VectorSlots::FftDestroy fftDestroy;                // 35
extern VectorSlots::ExtremumWithIndex vectorMinWithIndex; // 36: first of equal minima; n = 0: +1e37 at 0
extern VectorSlots::RealIndex complexRealIndex;           // 37: element of bin k's real part
extern VectorSlots::ImagIndex complexImagIndex;           // 38: element of bin k's imaginary part

/** Level of the portable flavour; a platform flavour installs itself above it. */
constexpr int genericVectorLevel = 0;

/** Fills the table. Level -1 asks for the default: the first call installs the generic flavour and,
    when a platform flavour is registered, that one over it; later calls with -1 change nothing.
    A later call can only lower the level, never raise it. Not thread-safe: the first call happens
    during static initialisation, before any audio thread exists. */
void initVectorLibrary (int level);

/** The level installed now: -1 before the first initVectorLibrary, 0 for the generic flavour. */
int getVectorLibraryLevel();

/** Fills slots 1-36 with the portable loops and returns genericVectorLevel. */
int installGenericVectorFunctions();

/** A platform flavour: overwrites the slots it implements and returns its level (above 0).
    None exists on this platform; the hook keeps the level rules in force for one added later. */
using PlatformVectorInstaller = int (*)();
void setPlatformVectorInstaller (PlatformVectorInstaller installer);

} // namespace tenvar
