#include "gui/AnalyzerButton.h"

#include "gui/ButtonColours.h"
#include "gui/SVGButton.h"

#include <VEQ2Resources.h>

namespace ZvLib
{
    AnalyzerButton::AnalyzerButton()
        : juce::Button ("AnalyzerButton"),
          drawable (DrawableIcons::parse (VEQ2Resources::AnalyzerButton_svg,
                                          (size_t) VEQ2Resources::AnalyzerButton_svgSize)),
          colouredDrawable (drawable->createCopy())
    {
    }

    AnalyzerButton::~AnalyzerButton() = default;

    void AnalyzerButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
    {
        const bool on = getToggleState();
        ButtonColours::drawBackground (g, *this, on || highlighted, isMouseOver, isButtonDown);

        const auto symbolColour = ButtonColours::getSymbol (*this, on);

        if (symbolColour != currentColour)
        {
            currentColour = symbolColour;
            colouredDrawable = DrawableIcons::recolour (*drawable, currentColour);
        }

        const juce::Rectangle<float> box (3.0f, isButtonDown ? 7.0f : 6.0f,
                                          (float) getWidth() - 6.0f, (float) getHeight() - 12.0f);
        colouredDrawable->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
    }
}
