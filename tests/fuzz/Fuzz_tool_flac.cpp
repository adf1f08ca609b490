// The tools' FLAC reader (scripts/tools/common/FlacFileReader.h): the whole file decoded, then
// read in blocks from the start and once from elsewhere. Each input is read as given, and again
// with its frames' checksums made right, so that changed frame headers reach the reader. The
// mutator now and then gives a frame a number far away (FlacFrameMutator.h).

#include "FuzzTarget.h"
#include "FlacChecksums.h"
#include "FlacFrameMutator.h"
#include "FuzzLimits.h"
#include "FuzzScratchFile.h"

#include "scripts/tools/common/FlacFileReader.h"

#include <algorithm>
#include <vector>

namespace
{
    void readFlac (const std::uint8_t* data, std::size_t size)
    {
        static FuzzScratchFile scratch;
        const auto& file = scratch.write (data, size, ".flac");
        const auto most = FuzzLimits::mostFramesIn (size);

        juce::int64 frames = 0;
        {
            Veq2Tools::FlacFileReader reader (file);
            if (! reader.isOpen())
            {
                scratch.remove();
                return;
            }
            frames = reader.decodeToEnd();
            FuzzLimits::require (frames >= 0 && frames <= most, "frames decoded", frames, most);
            FuzzLimits::require (reader.getDamagedFrames() >= 0 && reader.getDamagedFrames() <= frames,
                                 "damaged frames", reader.getDamagedFrames(), frames);
        }

        {
            Veq2Tools::FlacFileReader reader (file);
            const int channels = (int) reader.numChannels;
            constexpr int block = 4096;
            juce::AudioBuffer<float> buffer (channels, block);

            for (juce::int64 pos = 0; pos < frames; pos += block)
                reader.read (buffer.getArrayOfWritePointers(), channels, pos, (int) juce::jmin ((juce::int64) block, frames - pos));

            // A seek back into the middle, and a read running over the end.
            reader.read (buffer.getArrayOfWritePointers(), channels, frames / 2, block);
        }

        scratch.remove();
    }
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    readFlac (data, size);

    std::vector<std::uint8_t> fixed (data, data + size);
    if (FlacChecksums::fix (fixed) && ! std::equal (fixed.begin(), fixed.end(), data))
        readFlac (fixed.data(), fixed.size());
    return 0;
}

#if ! defined (VEQ2_FUZZ_REPLAY)
extern "C" std::size_t LLVMFuzzerCustomMutator (std::uint8_t* data, std::size_t size, std::size_t maxSize, unsigned int seed)
{
    return FlacFrameMutator::customMutate (data, size, maxSize, seed);
}
#endif
