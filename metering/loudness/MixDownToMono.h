#pragma once

#include "framework/containers/MultiChannel.h"
#include "framework/containers/Vector.h"

namespace tenvar
{

/** output[k] = the mean over the input's channels of sample k. Throws std::runtime_error "Number
    of samples in of input and output must match." when the lengths differ; an input without
    channels leaves the output untouched. Never allocates; any thread that owns both buffers. */
void mixDownToMono (const MultiChannel<Vector<float>>& input, Vector<float>& output);

} // namespace tenvar
