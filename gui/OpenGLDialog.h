#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    class ComponentSwitcher;
    class ZVAudioProcessor;

    /** Asks whether the editor should draw through OpenGL and stores the answer in the
        product's properties file; either button closes the dialog. */
    class OpenGLDialog : public juce::Component,
                         public juce::Button::Listener
    {
    public:
        static constexpr const char* explanation =
            "OpenGL can be turned on to speed up graphics output. It is possible that stability problems "
            "may occur with some hardware configurations.";

        OpenGLDialog (ComponentSwitcher* switcher, ZVAudioProcessor* processor);
        ~OpenGLDialog() override;

        juce::TextButton& getUseButton() noexcept        { return useButton; }
        juce::TextButton& getDontUseButton() noexcept    { return dontUseButton; }

        /** Where the explanation is drawn. */
        juce::Rectangle<int> getTextArea() const;

        void mouseDown (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void buttonClicked (juce::Button*) override;

        ComponentSwitcher* switcher;

    private:
        juce::TextButton useButton { "Use OpenGL" };
        juce::TextButton dontUseButton { "Don't use OpenGL" };
        ZVAudioProcessor* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLDialog)
    };
}
