// The tools' chunk walk over WAV, RF64 and AIFF files (scripts/tools/common/SoundDataLayout.h).

#include "FuzzTarget.h"
#include "FuzzScratchFile.h"

#include "scripts/tools/common/SoundDataLayout.h"

#include <cstring>

// Only a leading "FORM" gets the AIFF ending. Every other input, RF64 included, is written with
// the WAV ending, so the ending follows the first four bytes.
extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    static FuzzScratchFile scratch;
    const bool aiff = size >= 4 && std::memcmp (data, "FORM", 4) == 0;
    const auto& file = scratch.write (data, size, aiff ? ".aif" : ".wav");

    // Inputs the walk refuses end here. For an accepted layout, the format check is called and its
    // answer discarded.
    if (const auto layout = Veq2Tools::SoundDataLayout::read (file))
        (void) layout->getSampleFormatProblem();

    scratch.remove();
    return 0;
}
