#include "framework/containers/MultiChannel.h"

namespace tenvar
{

MultiChannelBase::~MultiChannelBase() = default;
MultiChannel<Vector<float>>::~MultiChannel() = default;

namespace detail
{
ValidationResult checkChannel (const MultiChannel<Vector<float>>& container, int,
                               const Specification<Vector<float>>& elements)
{
    return elements.check (container.getNumElements());
}
} // namespace detail

} // namespace tenvar
