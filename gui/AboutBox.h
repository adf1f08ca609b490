#pragma once

#include "gui/ComponentSwitcher.h"
#include "gui/UpdateChecker.h"

namespace ZvLib
{
    class StandardBasicGuiElements;
    class ZVAudioProcessor;

    /** The overlay with the product logo, the version and the maker's notice on the information
        background, a button that checks for updates and a link to the maker's web site. A click
        beside the buttons closes it. */
    class AboutBox : public juce::Component,
                     public juce::Button::Listener
    {
    public:
        AboutBox (ComponentSwitcher* switcher, juce::Drawable& logo, ZVAudioProcessor* processor,
                  StandardBasicGuiElements& frame);
        ~AboutBox() override;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* button) override;

        /** The text painted below the logo. */
        juce::String getInfoText() const;

        ComponentSwitcher* const switcher;
        juce::Drawable& logo;
        ZVAudioProcessor* const processor;
        StandardBasicGuiElements& frame;
        juce::TextButton updateButton { "Check For Updates" };
        juce::TextButton webButton;
        UpdateChecker updateChecker;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AboutBox)
    };
}
