#pragma once

// A WAV file read with its RIFF size as 0xFFFFFFFF, a length left unknown: for files whose
// writer left that size 0, which JUCE's reader would take as holding no chunks.
#include <juce_core/juce_core.h>

namespace Veq2Tools
{
    class RiffLengthUnknownStream : public juce::InputStream
    {
    public:
        explicit RiffLengthUnknownStream (const juce::File& file) : in (file) {}

        bool openedOk() const                           { return in.openedOk(); }

        juce::int64 getTotalLength() override           { return in.getTotalLength(); }
        bool isExhausted() override                     { return in.isExhausted(); }
        juce::int64 getPosition() override              { return in.getPosition(); }
        bool setPosition (juce::int64 position) override { return in.setPosition (position); }

        int read (void* destination, int bytes) override
        {
            const auto start = in.getPosition();
            const int got = in.read (destination, bytes);
            // Bytes 4 to 7: the RIFF size.
            for (auto at = juce::jmax (start, (juce::int64) 4); at < juce::jmin (start + got, (juce::int64) 8); ++at)
                static_cast<char*> (destination)[at - start] = (char) 0xff;
            return got;
        }

    private:
        juce::FileInputStream in;
    };
}
