#pragma once

#include "gui/ScaleAbleAudioProcessEditorWrapper.h"
#include "model/SkinColourReference.h"
#include "processor/VEQ2AudioProcessor.h"

class VEQ2AudioProcessorEditor;

/**
    The product's editor as the host sees it: the product editor under the stored scale, on an
    opaque surface of the skin's first surface colour.

    Include the product editor's header before this one where the wrapper is built.
*/
class NUV3AudioProcessorEditorScaleWrapper
    : public ZvLib::ScaleAbleAudioProcessEditorWrapper<VEQ2AudioProcessorEditor, VEQ2AudioProcessor>
{
public:
    explicit NUV3AudioProcessorEditorScaleWrapper (VEQ2AudioProcessor& p)
        : ZvLib::ScaleAbleAudioProcessEditorWrapper<VEQ2AudioProcessorEditor, VEQ2AudioProcessor> (p)
    {
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (surfaceColour.getColour());
    }

    ZvLib::SkinColourReference surfaceColour { "FlatDesign__Surface_Gradient_1" };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NUV3AudioProcessorEditorScaleWrapper)
};
