// Tree impulse reader ("nuv3") on arbitrary bytes.

#include "FuzzTarget.h"

#include "model/TreeImpulseContent.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    auto content = ZvLib::readTreeImpulse (data, size, true, true, nullptr);

    // A null result, or one without a buffer, is skipped. getMagnitude over every sample touches
    // all the audio the reader produced.
    if (content != nullptr && content->buffer != nullptr)
        (void) content->buffer->buffer.getMagnitude (0, content->buffer->buffer.getNumSamples());

    return 0;
}
