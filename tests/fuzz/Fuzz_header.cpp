// Container header reader (XML, compressed header with its base-64 form and zlib stream).

#include "FuzzTarget.h"

#include "model/ImpulseContainerFile.h"
#include "model/StrictUtf8.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    juce::MemoryInputStream input (data, size, false);
    auto header = ZvLib::ImpulseContainerFile::readHeader (input);

    // Attribute values reach the decoder as well-formed strings from the XML reader.
    if (ZvLib::StrictUtf8::isValid (data, size))
    {
        const auto text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) size);
        (void) ZvLib::ImpulseContainerFile::decodeCompressedHeader (juce::String (ZvLib::ImpulseContainerFile::compressedHeaderMarker) + text);
    }

    return 0;
}
