#include "gui/SVGButton.h"

#include "gui/ButtonColours.h"

#include <VEQ2Resources.h>

namespace ZvLib
{
    namespace DrawableIcons
    {
        std::unique_ptr<juce::Drawable> parse (const char* svgData, size_t size)
        {
            if (svgData != nullptr && size > 0)
                if (auto parsed = juce::Drawable::createFromImageData (svgData, size))
                    return parsed;

            return std::make_unique<juce::DrawableComposite>();
        }

        std::unique_ptr<juce::Drawable> recolour (const juce::Drawable& icon, juce::Colour colour)
        {
            auto copy = icon.createCopy();
            copy->replaceColour (juce::Colours::black, colour);
            return copy;
        }
    }

    SVGButton::SVGButton (const char* svgData, size_t size)
        : juce::Button ("SVGButton"),
          drawable (DrawableIcons::parse (svgData, size)),
          colouredDrawable (drawable->createCopy())
    {
    }

    SVGButton::~SVGButton() = default;

    void SVGButton::clicked (const juce::ModifierKeys& modifiers)
    {
        lastModifiers = modifiers;
        juce::Button::clicked (modifiers);
    }

    void SVGButton::paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown)
    {
        const bool on = getToggleState();
        ButtonColours::drawBackground (g, *this, on, isMouseOver, isButtonDown);

        const auto symbolColour = ButtonColours::getSymbol (*this, on);

        if (symbolColour != currentColour)
        {
            currentColour = symbolColour;
            colouredDrawable = DrawableIcons::recolour (*drawable, currentColour);
        }

        juce::Graphics::ScopedSaveState state (g);
        g.addTransform (transform);
        const juce::Rectangle<float> box (4.0f, isButtonDown ? 5.0f : 4.0f,
                                          (float) getWidth() - 8.0f, (float) getHeight() - 8.0f);
        colouredDrawable->drawWithin (g, box, juce::RectanglePlacement::centred, 1.0f);
    }

    OptionsButton::OptionsButton()
        : SVGButton (VEQ2Resources::OptionsButton_svg, (size_t) VEQ2Resources::OptionsButton_svgSize)
    {
    }

    OptionsButton::~OptionsButton() = default;

    AuxSendButton::AuxSendButton()
        : SVGButton (VEQ2Resources::AuxSendButton_svg, (size_t) VEQ2Resources::AuxSendButton_svgSize)
    {
    }

    AuxSendButton::~AuxSendButton() = default;
}
