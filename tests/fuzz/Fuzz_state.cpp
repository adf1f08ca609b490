// Host state blocks and preset files as the processor reads them: the bounded check, JUCE's
// tree reader and the product's own state reading.
#include "processor/VEQ2AudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static juce::ScopedJuceInitialiser_GUI juceInitialiser;
    static auto* processor = new VEQ2AudioProcessor();

    if (size > (1u << 20))
        return 0;

    processor->setStateInformation (data, (int) size);
    return 0;
}
