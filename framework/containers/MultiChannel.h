#pragma once

#include "framework/algorithm/AlgorithmExceptions.h"
#include "framework/algorithm/Specification.h"
#include "framework/containers/MultiChannelLayout.h"
#include "framework/containers/Vector.h"
#include "framework/vector/VectorOperations.h"

#include <cstring>
#include <memory>
#include <vector>

namespace tenvar
{

/** What every per-channel container answers. */
class MultiChannelBase
{
public:
    virtual ~MultiChannelBase();
    virtual int getNumChannels() const = 0;
    /** True when the container reads and writes storage it allocated itself (false for views). */
    virtual bool ownsData() const = 0;
};

/** The storage of a multichannel sample buffer: one heap vector per channel.
    Allocation happens in allocate only; clear never throws. One thread at a time. */
template <typename VectorType> class SharedMultiChannelData
{
public:
    SharedMultiChannelData() noexcept = default;
    virtual ~SharedMultiChannelData() { clear(); }

    SharedMultiChannelData (const SharedMultiChannelData&) = delete;
    SharedMultiChannelData& operator= (const SharedMultiChannelData&) = delete;

    /** clear, then one VectorType::create per channel. If a vector cannot be created the storage
        is left cleared (no channels) and the exception passes on. */
    void allocate (int channelCount, const Specification<VectorType>& specification)
    {
        clear();
        if (channelCount < 1)
            return;
        auto list = std::make_unique<std::vector<VectorType*>>();
        list->reserve (static_cast<std::size_t> (channelCount));
        try
        {
            for (int c = 0; c < channelCount; ++c)
                list->push_back (VectorType::create (specification));
        }
        catch (...)
        {
            for (VectorType* vector : *list)
                VectorType::destroy (vector);
            throw;
        }
        channelVectors = std::move (list);
        numChannels = channelCount;
    }

    /** Releases every channel vector (and the arrays they own) and the list. */
    void clear() noexcept
    {
        if (channelVectors != nullptr)
            for (VectorType* vector : *channelVectors)
                VectorType::destroy (vector);
        channelVectors.reset();
        numChannels = 0;
    }

    int getNumChannels() const noexcept { return numChannels; }

    /** Index outside the channels throws InvalidArgument "channel index out of bounds". */
    VectorType* getChannel (int channelIndex) const
    {
        if (channelIndex < 0 || channelIndex >= numChannels)
            throw AlgorithmExceptions::InvalidArgument (nullptr, "channel index out of bounds");
        return (*channelVectors)[static_cast<std::size_t> (channelIndex)];
    }

private:
    int numChannels = 0;
    std::unique_ptr<std::vector<VectorType*>> channelVectors;
};

/** A block of audio: one channel vector per channel of a layout, with a start index and an element
    count that select the samples of every channel that belong to this container.

    Copies and sections are views on the same samples: they own nothing and are valid only while
    the viewed storage is neither destroyed nor reallocated (allocate, referToChannelData with a
    new channel count). Only the container that allocated the storage frees it.

    allocate and the constructors allocate (preparation); fill, getSection, copyFrom, channel
    access and referToChannelData with an unchanged channel count never allocate (any thread that
    owns the container, the audio thread included). */
template <typename VectorType, typename ElementReference, typename Derived>
class MultiChannelVector : public MultiChannelBase
{
public:
    /** A read-only section: the layout and a view of the section's samples. */
    class ConstSection : public MultiChannelBase
    {
    public:
        explicit ConstSection (const Derived& sectionView) : layout (&sectionView.getLayout()), view (sectionView) {}
        int getNumChannels() const override { return view.getNumChannels(); }
        bool ownsData() const override { return false; }
        const MultiChannelLayout& getLayout() const noexcept { return *layout; }
        const Derived& getView() const noexcept { return view; }

    private:
        const MultiChannelLayout* layout;
        Derived view;
    };

    /** No channels, layout MultiChannelLayout::none, owning its (empty) storage. */
    MultiChannelVector() { allocate (Specification<VectorType> (0)); }

    /** Zeroed channels for the layout, each of the fixed element count of the specification. */
    MultiChannelVector (const MultiChannelLayout& channelLayout, const Specification<VectorType>& elements)
        : layout (&channelLayout)
    {
        allocate (elements);
    }

    /** A view: the same layout, storage, start and count; no sample is copied. */
    MultiChannelVector (const MultiChannelVector& other)
        : MultiChannelBase(), layout (other.layout), dataInUse (other.dataInUse), startIndex (other.startIndex),
          numElements (other.numElements)
    {
    }

    MultiChannelVector& operator= (const MultiChannelVector&) = delete;
    ~MultiChannelVector() override = default;

    int getNumChannels() const override { return dataInUse->getNumChannels(); }
    bool ownsData() const override { return dataInUse == &ownData; }

    const MultiChannelLayout& getLayout() const noexcept { return *layout; }
    int getStartIndex() const noexcept { return startIndex; }
    int getNumElements() const noexcept { return numElements; }

    /** The channel vector (its whole array, not only this container's part). Index outside the
        channels throws InvalidArgument "channel index out of bounds". */
    VectorType* getChannelVector (int channelIndex) const { return dataInUse->getChannel (channelIndex); }

    /** Sample 0 of this container in the channel (data + startIndex), or null when the channel
        has no array. Same bounds check as getChannelVector. */
    float* getChannelData (int channelIndex) const
    {
        VectorType* vector = getChannelVector (channelIndex);
        return vector->data != nullptr ? vector->data + startIndex : nullptr;
    }

    /** Sample i of a channel; no bounds check on i (0 <= i < getNumElements is the caller's duty). */
    ElementReference getSample (int channelIndex, int i) const { return getChannelData (channelIndex)[i]; }

    /** (Re)builds the own storage for the current layout with the specification's fixed element
        count (InvalidState "the number of elements is not set to a fixed value" otherwise). The
        storage, contents included, is kept when it already has the layout's channel count and
        either there are no channels, the count is 0, or the channels already own arrays of that
        length. Afterwards the container uses its own storage from sample 0. */
    void allocate (const Specification<VectorType>& elements)
    {
        const int channelCount = layout->getNumChannels();
        const int length = elements.getFixedNumElements();
        bool keep = ownData.getNumChannels() == channelCount;
        if (keep && channelCount >= 1 && length >= 1)
        {
            // Vectors re-pointed at a caller's arrays are rebuilt even when their length matches,
            // so an owning container never keeps pointers into memory it does not own.
            const VectorType* first = ownData.getChannel (0);
            keep = first->size == length && first->ownsData;
        }
        dataInUse = &ownData;
        if (! keep)
        {
            try
            {
                ownData.allocate (channelCount, elements);
            }
            catch (...)
            {
                // The storage is left without channels; leave the counts consistent with it.
                startIndex = 0;
                numElements = 0;
                throw;
            }
        }
        startIndex = 0;
        numElements = channelCount < 1 ? 0 : ownData.getChannel (0)->size;
    }

    /** Addresses caller-provided channel arrays without copying: channel c becomes channelData[c]
        with numSamples samples. With takeOwnership the arrays are released through
        tenvar::deallocate later, so they must come from the allocation layer.
        A null channelData leaves the container pointing at nothing: every channel empty and
        getNumElements 0 (no stale pointers to arrays handed in earlier).
        With an unchanged channel count nothing is allocated (audio thread: once per block). */
    void referToChannelData (const MultiChannelLayout& channelLayout, int numSamples, float* const* channelData,
                             bool takeOwnership)
    {
        layout = &channelLayout;
        allocate (Specification<VectorType> (0));
        const int channelCount = layout->getNumChannels();
        for (int c = 0; c < channelCount; ++c)
        {
            VectorType* vector = ownData.getChannel (c);
            vector->release();
            if (channelData != nullptr)
            {
                vector->ownsData = takeOwnership;
                vector->data = channelData[c];
                vector->size = numSamples;
            }
        }
        startIndex = 0;
        numElements = channelData != nullptr ? numSamples : 0;
    }

    /** Every sample of the container set to value; channels without an array are skipped. */
    void fill (float value)
    {
        for (int c = 0; c < getNumChannels(); ++c)
        {
            float* samples = getChannelData (c);
            if (samples == nullptr)
                continue;
            if (numElements >= 1)
            {
                vectorZero (samples, numElements);
                vectorAddScalar (samples, numElements, value);
            }
        }
    }

    /** A view of samples start .. start + length - 1 of every channel, counted from this
        container's start. Throws InvalidArgument "start index must be greater or equal than 0",
        "length must be greater or equal than 0" or "section is out of bounds". */
    Derived getSection (int start, int length)
    {
        checkSection (start, length);
        Derived section (static_cast<const Derived&> (*this));
        section.startIndex += start;
        section.numElements = length;
        return section;
    }

    ConstSection getSection (int start, int length) const
    {
        checkSection (start, length);
        Derived section (static_cast<const Derived&> (*this));
        section.startIndex += start;
        section.numElements = length;
        return ConstSection (section);
    }

    /** Copies the source's samples into this container. Throws InvalidState "cannot copy: different
        number of channels", "... number of elements" or "... channel layouts" (layouts by identity). */
    void copyFrom (const Derived& source)
    {
        if (source.getNumChannels() != getNumChannels())
            throw AlgorithmExceptions::InvalidState (static_cast<const Derived*> (this),
                                                     "cannot copy: different number of channels");
        if (source.getNumElements() != numElements)
            throw AlgorithmExceptions::InvalidState (static_cast<const Derived*> (this),
                                                     "cannot copy: different number of elements");
        if (source.getLayout() != getLayout())
            throw AlgorithmExceptions::InvalidState (static_cast<const Derived*> (this),
                                                     "cannot copy: different channel layouts");
        if (getNumChannels() < 1 || numElements < 1)
            return;
        for (int c = 0; c < getNumChannels(); ++c)
        {
            const float* from = source.getChannelData (c);
            float* to = getChannelData (c);
            if (from != to && from != nullptr && to != nullptr)
                std::memmove (to, from, sizeof (float) * static_cast<std::size_t> (numElements));
        }
    }

private:
    void checkSection (int start, int length) const
    {
        const auto* self = static_cast<const Derived*> (this);
        if (start < 0)
            throw AlgorithmExceptions::InvalidArgument (self, "start index must be greater or equal than 0");
        if (length < 0)
            throw AlgorithmExceptions::InvalidArgument (self, "length must be greater or equal than 0");
        if (start > numElements - length)
            throw AlgorithmExceptions::InvalidArgument (self, "section is out of bounds");
    }

    const MultiChannelLayout* layout = &MultiChannelLayout::none;
    SharedMultiChannelData<VectorType> ownData;
    SharedMultiChannelData<VectorType>* dataInUse = &ownData;
    int startIndex = 0;
    int numElements = 0;
};

/** One value per channel (energies, speech classes). The owning algorithm sizes it when it is
    prepared (allocate); operator[] never allocates. One thread at a time. */
template <typename T> class MultiChannel : public MultiChannelBase
{
public:
    MultiChannel() = default;
    MultiChannel (const MultiChannel& other) : MultiChannelBase(), layout (other.layout), values (other.values) {}
    MultiChannel& operator= (const MultiChannel& other)
    {
        layout = other.layout;
        values = other.values;
        return *this;
    }
    ~MultiChannel() override = default;

    /** Sets the layout and one zero value per channel. Allocates: preparation only. */
    void allocate (const MultiChannelLayout& channelLayout)
    {
        values.assign (static_cast<std::size_t> (channelLayout.getNumChannels()), T());
        layout = &channelLayout;
    }

    int getNumChannels() const override { return static_cast<int> (values.size()); }
    bool ownsData() const override { return true; }
    const MultiChannelLayout& getLayout() const noexcept { return *layout; }

    /** Index outside the channels throws InvalidArgument "channel index out of bounds". */
    T& operator[] (int channelIndex)
    {
        checkIndex (channelIndex);
        return values[static_cast<std::size_t> (channelIndex)];
    }
    const T& operator[] (int channelIndex) const
    {
        checkIndex (channelIndex);
        return values[static_cast<std::size_t> (channelIndex)];
    }

private:
    void checkIndex (int channelIndex) const
    {
        if (channelIndex < 0 || channelIndex >= getNumChannels())
            throw AlgorithmExceptions::InvalidArgument (nullptr, "channel index out of bounds");
    }

    const MultiChannelLayout* layout = &MultiChannelLayout::none;
    std::vector<T> values;
};

/** A block of float audio: the container the algorithms exchange. */
template <>
class MultiChannel<Vector<float>> : public MultiChannelVector<Vector<float>, float&, MultiChannel<Vector<float>>>
{
public:
    using MultiChannelVector::MultiChannelVector;
    MultiChannel() = default;
    MultiChannel (const MultiChannel& other) : MultiChannelVector (other) {}
    ~MultiChannel() override;
};

} // namespace tenvar
