// Container reader ("nuv") on arbitrary file contents.

#include "model/ImpulseContainerFile.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                 .getChildFile ("veq2-fuzz-" + juce::String ((int) ::getpid()) + ".nuv");
    file.replaceWithData (data, size);

    ZvLib::ImpulseContainerFile reader;
    reader.load (file.getFullPathName());
    auto buffer = reader.takeBuffer();

    if (buffer != nullptr)
        (void) buffer->buffer.getMagnitude (0, buffer->buffer.getNumSamples());

    return 0;
}
