#include "gui/OpenGLDialog.h"

#include "gui/ComponentSwitcher.h"
#include "model/PluginProperties.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    namespace
    {
        /** Stores the OpenGL choice: saved at once and announced, unless it is already stored. */
        void setOpenGLEnabled (ZVAudioProcessor* processor, bool enable)
        {
            auto* properties = processor != nullptr ? processor->getPluginProperties() : nullptr;

            if (properties == nullptr || properties->propertiesFile == nullptr)
                return;

            auto& file = *properties->propertiesFile;

            if (file.getBoolValue ("OpenGLEnabled", false) == enable)
                return;

            file.setValue ("OpenGLEnabled", enable);
            file.saveIfNeeded();
            processor->openGLBroadcaster.sendChangeMessage();
        }
    }

    OpenGLDialog::OpenGLDialog (ComponentSwitcher* s, ZVAudioProcessor* p) : switcher (s), processor (p)
    {
        for (auto* b : { &useButton, &dontUseButton })
        {
            b->addListener (this);
            addAndMakeVisible (*b);
        }
    }

    OpenGLDialog::~OpenGLDialog()
    {
        useButton.removeListener (this);
        dontUseButton.removeListener (this);
    }

    juce::Rectangle<int> OpenGLDialog::getTextArea() const
    {
        const int w = getWidth(), h = getHeight();
        return { w / 5, 0, 3 * (w / 5), h / 2 };
    }

    void OpenGLDialog::mouseDown (const juce::MouseEvent&) {}

    void OpenGLDialog::paint (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::white.withAlpha (0.85f));
        g.drawRect (getLocalBounds(), 1);
        g.drawFittedText (explanation, getTextArea(), juce::Justification::centred, 20, 1.0f);
    }

    void OpenGLDialog::resized()
    {
        const int w = getWidth(), h = getHeight();
        useButton.setBounds (w / 4, (h / 16) * 9, w / 2, h / 8);
        dontUseButton.setBounds (w / 4, (h / 16) * 13, w / 2, h / 8);
    }

    void OpenGLDialog::buttonClicked (juce::Button* button)
    {
        setOpenGLEnabled (processor, button == &useButton);

        if (switcher != nullptr && switcher->isShowing (this))
            switcher->showPage (this);
    }
}
