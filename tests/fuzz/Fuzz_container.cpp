// Container reader ("nuv") on arbitrary file contents.

#include "FuzzTarget.h"

#include "model/ImpulseContainerFile.h"

#include <cstddef>
#include <cstdint>
#include <unistd.h>

namespace
{
    /** The one file each input is written to, deleted after every input and at exit. */
    struct ScratchFile
    {
        const juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                                    .getChildFile ("veq2-fuzz-" + juce::String ((int) ::getpid()) + ".nuv");
        ~ScratchFile() { file.deleteFile(); }
    };
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static ScratchFile scratch;
    scratch.file.replaceWithData (data, size);

    {
        ZvLib::ImpulseContainerFile reader;
        reader.load (scratch.file.getFullPathName());
        auto buffer = reader.takeBuffer();

        if (buffer != nullptr)
            (void) buffer->buffer.getMagnitude (0, buffer->buffer.getNumSamples());
    }

    scratch.file.deleteFile();
    return 0;
}
