#pragma once

#include "framework/algorithm/Specification.h"

/** One channel of samples. Only Vector<float> exists. */
template <typename T> class Vector;

/** One channel of float samples: either owning its array (allocated from the vector library, see
    tenvar::vectorAlloc) or pointing into memory owned elsewhere.

    Heap instances come from create and go back through destroy (the allocation layer, never the
    general heap). Not copyable: an owning vector has exactly one owner. Used by one thread at a
    time; an algorithm reads and writes the samples on its processing thread. */
template <> class Vector<float>
{
public:
    class Section;

    Vector() noexcept = default;
    /** Releases the array when this vector owns it. */
    ~Vector();

    Vector (const Vector&) = delete;
    Vector& operator= (const Vector&) = delete;

    /** A new heap vector sized to the specification's maximum element count, zeroed and owning
        its array; a maximum below 1 gives an empty vector that owns nothing.
        Without a maximum throws InvalidState "cannot create an instance with an unbounded number
        of elements"; an exhausted allocator throws std::bad_alloc (nothing is left allocated).
        Allocates: preparation only. */
    static Vector* create (const tenvar::Specification<Vector<float>>& specification);

    /** Destroys a vector made by create (releasing its array when owned); null is ignored. */
    static void destroy (Vector* vector) noexcept;

    /** Releases the array when owned; afterwards size 0, data null, ownsData false. */
    void release() noexcept;

    int size = 0;
    float* data = nullptr;
    bool ownsData = false;
};

/** A non-owning window into another vector's array (or any float array), built on the stack to
    hand one channel, or part of it, to a single-channel algorithm. Never allocates; valid only
    while the viewed array lives. */
class Vector<float>::Section : public Vector<float>
{
public:
    /** The window of length samples starting at sample start of the source. A window outside the
        source throws InvalidArgument "section is out of bounds". */
    Section (const Vector<float>& source, int start, int length);

    /** A window of size samples at data (null with size 0 for an empty window). */
    Section (float* windowData, int windowSize) noexcept;

    Section (const Section& other) noexcept;
    Section& operator= (const Section& other) noexcept;

    /** Releases nothing a section does not own (it owns nothing), then clears the fields. */
    virtual ~Section();
};
