#include "gui/OpenGLDialog.h"
#include "model/PluginProperties.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    OpenGLDialog::OpenGLDialog (ComponentSwitcher* s, ZVAudioProcessor* p)
        : switcher (s), processor (p)
    {
        useButton.addListener (this);
        dontUseButton.addListener (this);
        addAndMakeVisible (useButton);
        addAndMakeVisible (dontUseButton);
    }

    OpenGLDialog::~OpenGLDialog()
    {
        useButton.removeListener (this);
        dontUseButton.removeListener (this);
    }

    void OpenGLDialog::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();

        g.fillAll (juce::Colours::white.withAlpha (0.85f));
        g.drawRect (0, 0, w, h, 1);
        g.drawFittedText ("OpenGL can be turned on to speed up graphics output. It is possible that stability "
                          "problems may occur with some hardware configurations.",
                          w / 5, 0, 3 * (w / 5), h / 2, juce::Justification::centred, 20, 1.0f);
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
        switcher->showPage (this);
    }

    void OpenGLDialog::setOpenGLEnabled (ZVAudioProcessor* p, bool enable)
    {
        auto* properties = p != nullptr ? p->getPluginProperties() : nullptr;
        if (properties == nullptr || properties->propertiesFile == nullptr)
            return;

        auto& file = *properties->propertiesFile;
        if (file.getBoolValue ("OpenGLEnabled", false) == enable)
            return;

        file.setValue ("OpenGLEnabled", enable);
        file.saveIfNeeded();
        p->openGLBroadcaster.sendChangeMessage();
    }
}
