#include "framework/containers/Vector.h"

#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/vector/Allocation.h"
#include "framework/vector/VectorOperations.h"

#include <new>

namespace
{
// The container module sets up the vector table before any container is used.
const int vectorLibraryReady = (tenvar::initVectorLibrary (-1), 0);
constexpr std::size_t vectorObjectAlignment = 8;
} // namespace

Vector<float>::~Vector()
{
    release();
}

void Vector<float>::release() noexcept
{
    if (ownsData && data != nullptr)
        tenvar::deallocate (data);
    size = 0;
    data = nullptr;
    ownsData = false;
}

Vector<float>* Vector<float>::create (const tenvar::Specification<Vector<float>>& specification)
{
    if (! specification.getMaximum().has_value())
        throw tenvar::AlgorithmExceptions::InvalidState (
            nullptr, "cannot create an instance with an unbounded number of elements");
    const int maximum = specification.getMaximum().value();

    void* block = tenvar::allocateAligned (sizeof (Vector<float>), vectorObjectAlignment);
    auto* vector = new (block) Vector<float>();
    if (maximum < 1)
        return vector;

    float* samples = nullptr;
    try
    {
        samples = tenvar::vectorAlloc (maximum);
    }
    catch (...)
    {
        destroy (vector);
        throw;
    }
    if (samples == nullptr)
    {
        destroy (vector);
        throw std::bad_alloc();
    }
    vector->ownsData = true;
    vector->data = samples;
    vector->size = maximum;
    tenvar::vectorZero (samples, maximum);
    return vector;
}

void Vector<float>::destroy (Vector<float>* vector) noexcept
{
    if (vector == nullptr)
        return;
    vector->~Vector();
    tenvar::deallocate (vector);
}

Vector<float>::Section::Section (const Vector<float>& source, int start, int length)
{
    if (start < 0 || length < 0 || start > source.size - length)
        throw tenvar::AlgorithmExceptions::InvalidArgument (this, "section is out of bounds");
    data = source.data != nullptr ? source.data + start : nullptr;
    size = length;
}

Vector<float>::Section::Section (float* windowData, int windowSize) noexcept
{
    data = windowData;
    size = windowSize;
}

Vector<float>::Section::Section (const Section& other) noexcept : Vector<float>()
{
    data = other.data;
    size = other.size;
}

Vector<float>::Section& Vector<float>::Section::operator= (const Section& other) noexcept
{
    data = other.data;
    size = other.size;
    ownsData = false;
    return *this;
}

Vector<float>::Section::~Section()
{
    release();
}
