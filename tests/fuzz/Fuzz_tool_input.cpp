// The tools' whole input check (scripts/tools/common/AudioInput.h) on a WAV, AIFF, FLAC or Ogg
// file: refused, or opened with its length capped at the frames it holds; every frame the reader
// offers is then read in blocks, as the tools stream a file. A FLAC input is read again with its
// frames' checksums made right, and mutated now and then in its frame numbers (FlacFrameMutator.h).

#include "FuzzTarget.h"
#include "FlacChecksums.h"
#include "FlacFrameMutator.h"
#include "FuzzLimits.h"
#include "FuzzScratchFile.h"

#include "scripts/tools/common/AudioInput.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace
{
    /** The ending the tools would see on such a file, by its first bytes. */
    const char* endingFor (const std::uint8_t* data, std::size_t size)
    {
        const auto startsWith = [&] (const char* text) { return size >= 4 && std::memcmp (data, text, 4) == 0; };
        if (startsWith ("fLaC") || (size >= 3 && std::memcmp (data, "ID3", 3) == 0))
            return ".flac";
        if (startsWith ("OggS"))
            return ".ogg";
        if (startsWith ("FORM"))
            return ".aiff";
        return ".wav";
    }

    void readInput (const std::uint8_t* data, std::size_t size)
    {
        static FuzzScratchFile scratch;
        const auto& file = scratch.write (data, size, endingFor (data, size));
        const auto most = FuzzLimits::mostFramesIn (size);

        {
            const Veq2Tools::AudioInput input (file);
            auto* reader = input.getReader();
            FuzzLimits::require ((reader == nullptr) != input.getError().isEmpty(), "a reader or an error", reader != nullptr, 1);

            if (reader != nullptr)
            {
                const auto length = reader->lengthInSamples;
                FuzzLimits::require (length > 0 && length <= most, "reader length", length, most);
                FuzzLimits::require (length == input.framesHeld, "reader length is the frames held", length, input.framesHeld);
                FuzzLimits::require (input.framesHeld <= input.framesInHeader, "frames held", input.framesHeld, input.framesInHeader);
                (void) input.getNote();

                constexpr int block = 32768;
                juce::AudioBuffer<float> buffer ((int) reader->numChannels, block);
                for (juce::int64 pos = 0; pos < length; pos += block)
                    if (! reader->read (&buffer, 0, (int) juce::jmin ((juce::int64) block, length - pos), pos, true, true))
                        break;
            }
        }

        scratch.remove();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    readInput (data, size);

    std::vector<std::uint8_t> fixed (data, data + size);
    if (FlacChecksums::fix (fixed) && ! std::equal (fixed.begin(), fixed.end(), data))
        readInput (fixed.data(), fixed.size());
    return 0;
}

#if ! defined (VEQ2_FUZZ_REPLAY)
extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    return FlacFrameMutator::customMutate (data, size, maxSize, seed);
}
#endif
