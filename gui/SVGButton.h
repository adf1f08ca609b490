#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ZvLib
{
    /** A small square button showing an SVG icon. The icon is drawn in pure black and recoloured
        to the button's text colour whenever that colour changes. */
    class SVGButton : public juce::Button
    {
    public:
        SVGButton (const char* svgData, size_t size);
        ~SVGButton() override;

        /** The modifier keys of the last click, for the owner's button listener. */
        juce::ModifierKeys lastModifiers;

        /** The colour the icon was last recoloured to (black until the first paint). */
        juce::Colour getCurrentColour() const noexcept { return currentColour; }

        /** The icon as drawn, in the current colour. */
        const juce::Drawable* getColouredDrawable() const noexcept { return colouredDrawable.get(); }

        const juce::AffineTransform& getIconTransform() const noexcept { return transform; }

    protected:
        using juce::Button::clicked;
        void clicked (const juce::ModifierKeys& modifiers) override;
        void paintButton (juce::Graphics& g, bool isMouseOver, bool isButtonDown) override;

        std::unique_ptr<juce::Drawable> drawable;
        std::unique_ptr<juce::Drawable> colouredDrawable;
        juce::Colour currentColour { juce::Colours::black };
        juce::AffineTransform transform;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SVGButton)
    };

    /** The cog-wheel options button. */
    class OptionsButton : public SVGButton
    {
    public:
        OptionsButton();
        ~OptionsButton() override;
    };

    /** The aux-send button. */
    class AuxSendButton : public SVGButton
    {
    public:
        AuxSendButton();
        ~AuxSendButton() override;
    };

    namespace DrawableIcons
    {
        /** Parses an embedded black SVG icon; an empty drawable when the data cannot be read. */
        std::unique_ptr<juce::Drawable> parse (const char* svgData, size_t size);

        /** A copy of the icon with black replaced by the given colour. */
        std::unique_ptr<juce::Drawable> recolour (const juce::Drawable& icon, juce::Colour colour);
    }
}
