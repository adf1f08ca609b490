#pragma once

// The file a fuzz target writes each input to, for readers that take a file by its name: in
// /dev/shm where there is one (no disk traffic at thousands of inputs a second), else in the
// temporary folder. One per process, deleted after every input and at exit.
#include <juce_core/juce_core.h>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

class FuzzScratchFile
{
public:
    ~FuzzScratchFile()  { remove(); }

    /** Writes the bytes to a file with that ending (".wav"), in place of the last one. */
    const juce::File& write (const std::uint8_t* data, std::size_t size, const char* ending)
    {
        remove();
        file = folder().getChildFile ("veq2-fuzz-" + juce::String ((int) ::getpid()) + ending);
        file.replaceWithData (data, size);
        return file;
    }

    void remove()
    {
        if (file != juce::File())
            file.deleteFile();
    }

private:
    static juce::File folder()
    {
        const juce::File shared ("/dev/shm");
        return shared.isDirectory() && shared.hasWriteAccess() ? shared
                                                                : juce::File::getSpecialLocation (juce::File::tempDirectory);
    }

    juce::File file;
};
