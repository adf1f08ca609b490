#include "gui/WaitComponent.h"

namespace ZvLib
{
    WaitComponent::WaitComponent()
    {
        setVisible (false);
        addAndMakeVisible (refreshButton);
        refreshButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);

        auto* store = &*skinStore;
        skinListener.addAndCallNow (static_cast<juce::ChangeBroadcaster*> (store), [this, store]
        {
            refreshButton.setColour (juce::TextButton::textColourOffId,
                                     store->getColour ("FlatDesign__Text", juce::Colours::black, true));
        });
    }

    WaitComponent::~WaitComponent()
    {
        cancelPendingUpdate();
        skinListener.removeAll();
        refreshButton.setSpinning (false);
    }

    void WaitComponent::show()
    {
        setVisible (true);
        refreshButton.setSpinning (true);
    }

    void WaitComponent::hideLater()
    {
        triggerAsyncUpdate();
    }

    void WaitComponent::handleAsyncUpdate()
    {
        refreshButton.setSpinning (false);
        setVisible (false);
    }

    void WaitComponent::resized()
    {
        refreshButton.setBounds (getWidth() / 2 - 50, getHeight() / 2 - 50, 100, 100);
    }
}
