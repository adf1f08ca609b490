#include "gui/StandInLogo.h"

namespace ZvTest
{
    std::unique_ptr<juce::Drawable> makeStandInLogo()
    {
        auto logo = std::make_unique<juce::DrawableComposite>();

        juce::Path wave;
        wave.startNewSubPath (0.0f, 20.0f);
        for (int i = 1; i <= 60; ++i)
        {
            const float x = (float) i;
            wave.lineTo (x, 20.0f - 14.0f * std::sin (x * 0.2f) * std::exp (-x / 40.0f));
        }

        auto waveShape = std::make_unique<juce::DrawablePath>();
        waveShape->setPath (wave);
        waveShape->setFill (juce::Colours::transparentBlack);
        waveShape->setStrokeFill (juce::Colour (0xFF5FB2DF));
        waveShape->setStrokeType (juce::PathStrokeType (4.0f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        logo->addAndMakeVisible (waveShape.release());

        juce::GlyphArrangement glyphs;
        glyphs.addLineOfText (juce::Font (34.0f, juce::Font::bold), "VEQ2", 72.0f, 34.0f);
        juce::Path letters;
        glyphs.createPath (letters);

        auto name = std::make_unique<juce::DrawablePath>();
        name->setPath (letters);
        name->setFill (juce::Colours::white);
        name->setStrokeFill (juce::Colour (0xFF5FB2DF));
        name->setStrokeType (juce::PathStrokeType (1.0f));
        logo->addAndMakeVisible (name.release());

        logo->resetContentAreaAndBoundingBoxToFitChildren();
        return logo;
    }
}
