// Host state blocks and preset files as the processor reads them: the bounded check, JUCE's
// tree reader and the product's own state reading.
#include "FuzzTarget.h"

#include "processor/VEQ2AudioProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstddef>
#include <cstdint>
#include <memory>

namespace
{
    /** The framework and one processor for the whole run. The processor goes first at exit,
        while the framework it uses still exists. */
    struct Harness
    {
        juce::ScopedJuceInitialiser_GUI juceInitialiser;
        std::unique_ptr<VEQ2AudioProcessor> processor = std::make_unique<VEQ2AudioProcessor>();

        ~Harness() { processor.reset(); }
    };
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static Harness harness;

    if (size > (1u << 20))
        return 0;

    harness.processor->setStateInformation (data, (int) size);
    return 0;
}
