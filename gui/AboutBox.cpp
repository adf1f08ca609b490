#include "gui/AboutBox.h"
#include "gui/MakerInfo.h"
#include "gui/PaintInfoBackground.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    AboutBox::AboutBox (ComponentSwitcher* s, juce::Drawable& l, ZVAudioProcessor* p, StandardBasicGuiElements& f)
        : switcher (s), logo (l), processor (p), frame (f),
          webButton (MakerInfo::webAddressText)
    {
        for (auto* button : { &updateButton, &webButton })
        {
            addAndMakeVisible (button);
            button->addListener (this);
            button->setWantsKeyboardFocus (false);
            button->setMouseClickGrabsKeyboardFocus (false);
        }
    }

    AboutBox::~AboutBox()
    {
        updateButton.removeListener (this);
        webButton.removeListener (this);
    }

    void AboutBox::mouseDown (const juce::MouseEvent&)
    {
        if (switcher != nullptr)
            switcher->showPage (this);
    }

    juce::String AboutBox::getInfoText() const
    {
        if (processor == nullptr)
            return {};

        return processor->getVersionText() + "\n" + MakerInfo::noticeLine + "\n\n" + processor->getAboutText();
    }

    void AboutBox::paint (juce::Graphics& g)
    {
        if (processor != nullptr)
            paintInfoBackground (g, getBounds(), logo, getInfoText());
    }

    void AboutBox::resized()
    {
        const int w = getWidth(), h = getHeight();
        updateButton.setBounds (w / 4, (h * 23) / 32, w / 2, (h / 32) * 3);
        webButton.setBounds (w / 4, (h * 27) / 32, w / 2, (h / 32) * 3);
    }

    void AboutBox::buttonClicked (juce::Button* button)
    {
        if (button == &updateButton)
        {
            if (processor != nullptr)
                updateChecker.checkForUpdates ({ processor->getProductId(), processor->getVersion(), {} }, true, true);
        }
        else if (button == &webButton)
        {
            PlatformServices::get().openInBrowser (juce::URL (MakerInfo::webAddress));
        }
    }
}
