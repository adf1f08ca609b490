#pragma once

#include "gui/ComponentSwitcher.h"

namespace ZvLib
{
    class ZVAudioProcessor;

    /** Asks whether the editor should draw through OpenGL and stores the answer in the product's
        properties file. */
    class OpenGLDialog : public juce::Component,
                         public juce::Button::Listener
    {
    public:
        OpenGLDialog (ComponentSwitcher* switcher, ZVAudioProcessor* processor);
        ~OpenGLDialog() override;

        void mouseDown (const juce::MouseEvent&) override {}
        void paint (juce::Graphics& g) override;
        void resized() override;
        void buttonClicked (juce::Button* button) override;

        /** Stores "OpenGLEnabled" when it changes, saves the file and tells the processor's
            OpenGL listeners; nothing without a properties file. */
        static void setOpenGLEnabled (ZVAudioProcessor* processor, bool enable);

        ComponentSwitcher* switcher;
        juce::TextButton useButton { "Use OpenGL" };
        juce::TextButton dontUseButton { "Don't use OpenGL" };
        ZVAudioProcessor* processor;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OpenGLDialog)
    };
}
