#include "gui/StandardTopComponent.h"
#include "gui/ColourHelpers.h"
#include "gui/PluginPresetBox.h"
#include "gui/StandardBasicGuiElements.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    namespace
    {
        void setEdge (juce::Button& button, int edge, bool on)
        {
            const int edges = button.getConnectedEdgeFlags();
            button.setConnectedEdges (on ? (edges | edge) : (edges & ~edge));
        }

        /** Joins a button to its right neighbour when they touch; clears the join otherwise. */
        bool join (juce::Button& button, juce::Button* rightNeighbour)
        {
            const bool touching = rightNeighbour != nullptr && button.getRight() == rightNeighbour->getX();
            setEdge (button, juce::Button::ConnectedOnRight, touching);

            if (rightNeighbour != nullptr)
                setEdge (*rightNeighbour, juce::Button::ConnectedOnLeft, touching);

            return touching;
        }
    }

    StandardTopComponent::StandardTopComponent (ZVAudioProcessor* p, StandardBasicGuiElements& f, juce::Drawable& l,
                                                float height, int flagBits, bool statusLineShown)
        : processor (p), frame (f), logo (l), logoHeight (height),
          showStatusLine (statusLineShown), flags (flagBits)
    {
        previousButton.pointsLeft = true;
        nextButton.pointsLeft = false;

        if ((flags & noPresetSelector) == 0)
        {
            addAndMakeVisible (previousButton);
            addAndMakeVisible (presetButton);
            addAndMakeVisible (nextButton);
        }

        if ((flags & noOptionsButton) == 0)   addAndMakeVisible (optionsButton);
        if ((flags & auxSendFlag) != 0)       addAndMakeVisible (auxSendButton);
        if ((flags & topBarButtonFlag) != 0)  addAndMakeVisible (topBarButton);
        if ((flags & rightBarButtonFlag) != 0) addAndMakeVisible (rightBarButton);
        if ((flags & leftBarButtonFlag) != 0) addAndMakeVisible (leftBarButton);
        if ((flags & bottomBarButtonFlag) != 0) addAndMakeVisible (bottomBarButton);
        if ((flags & analyzerFlag) != 0)      addAndMakeVisible (analyzerButton);

        if ((flags & abFlag) != 0)
        {
            addAndMakeVisible (abSwitchButton);
            addAndMakeVisible (abCopyButton);
        }

        addChildComponent (busyIndicator);
        addChildComponent (warningButton);
        busyIndicator.setVisible ((flags & busyVisibleFlag) != 0);
        warningButton.setVisible ((flags & warningVisibleFlag) != 0);

        listeners.addAndCallNow (processor->activePresetBroadcaster, [this] { updatePresetName(); });

        abSwitchButton.setConnectedEdges (juce::Button::ConnectedOnBottom);
        abCopyButton.setConnectedEdges (juce::Button::ConnectedOnTop);

        for (auto* button : getListenedButtons())
            button->addListener (this);

        refreshAB();

        for (auto* child : getChildren())
        {
            child->setWantsKeyboardFocus (false);
            child->setMouseClickGrabsKeyboardFocus (false);
        }

        setOpaque (true);

        skinStore->addChangeListener (this);
        applyButtonColours();
        processor->barVisibilityBroadcaster.addChangeListener (this);
        updateBarButtons();
        statusLine = makeStatusLine();
        frame.getSwitcher().addChangeListener (this);
        auxManager.intern->addChangeListener (this);
        auxManager.intern->sendChangeMessage();

        buttonListeners.add (&warningButton, [this] { processor->addWarningMessage (warningText); });

        if (showStatusLine)
            startTimer (1000);
    }

    StandardTopComponent::~StandardTopComponent()
    {
        stopTimer();
        listeners.removeAll();

        for (auto* button : getListenedButtons())
            button->removeListener (this);

        skinStore->removeChangeListener (this);
        processor->barVisibilityBroadcaster.removeChangeListener (this);
        frame.getSwitcher().removeChangeListener (this);
        auxManager.intern->removeChangeListener (this);
    }

    juce::Array<juce::Button*> StandardTopComponent::getListenedButtons()
    {
        return { &previousButton, &presetButton, &nextButton, &optionsButton, &analyzerButton, &auxSendButton,
                 &topBarButton, &rightBarButton, &bottomBarButton, &leftBarButton, &busyIndicator,
                 &abSwitchButton, &abCopyButton };
    }

    //==============================================================================================
    void StandardTopComponent::applyButtonColours()
    {
        auto& store = *skinStore;
        const auto background = store.getColour ("FlatDesign__Top_Button", juce::Colour::greyLevel (0.95f), true);
        const auto active = store.getColour ("FlatDesign__Top_Button_Active", juce::Colour::greyLevel (0.65f), true);
        const auto text = store.getColour ("FlatDesign__Top_Button_Text", juce::Colours::black, true);

        for (auto* button : std::initializer_list<juce::Button*> {
                 &presetButton, &previousButton, &nextButton, &optionsButton, &abSwitchButton, &abCopyButton,
                 &analyzerButton, &auxSendButton, &topBarButton, &rightBarButton, &bottomBarButton,
                 &leftBarButton, &warningButton })
        {
            button->setColour (juce::TextButton::buttonColourId, background);
            button->setColour (juce::TextButton::buttonOnColourId, active);
            button->setColour (juce::TextButton::textColourOnId, text);
            button->setColour (juce::TextButton::textColourOffId, text);
        }

        const auto busyText = getContrastColour (store.getColour ("FlatDesign__Top_Gradient_1", juce::Colours::black, true));
        busyIndicator.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        busyIndicator.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        busyIndicator.setColour (juce::TextButton::textColourOnId, busyText);
        busyIndicator.setColour (juce::TextButton::textColourOffId, busyText);
    }

    void StandardTopComponent::updateBarButtons()
    {
        topBarButton.setToggleState (processor->getPermanentDataInt ("topBarVisible", false) != 0, juce::dontSendNotification);
        leftBarButton.setToggleState (processor->getPermanentDataInt ("leftBarVisible", false) != 0, juce::dontSendNotification);
        rightBarButton.setToggleState (processor->getPermanentDataInt ("rightBarVisible", false) != 0, juce::dontSendNotification);
        bottomBarButton.setToggleState (processor->getPermanentDataInt ("bottomBarVisible", false) != 0, juce::dontSendNotification);
    }

    juce::String StandardTopComponent::makePresetButtonText (const juce::String& activePreset,
                                                             const juce::String& extension, bool modified)
    {
        auto name = PluginPresetBox::decodeName (activePreset.replace ("." + extension, {}, true));

        if (name.isEmpty())
            return "Presets";

        return modified ? name + "*" : name;
    }

    void StandardTopComponent::updatePresetName()
    {
        presetButton.setButtonText (makePresetButtonText (processor->getActivePreset(),
                                                          processor->getPresetFileExtension(),
                                                          processor->activePresetModified.load()));
    }

    void StandardTopComponent::refreshAB()
    {
        const bool a = processor->isStateAActive();

        if (abSwitchButton.aIsActive != a)
        {
            abSwitchButton.aIsActive = a;
            abSwitchButton.repaint();
        }

        if (abCopyButton.copyFromA != a)
        {
            abCopyButton.copyFromA = a;
            abCopyButton.repaint();
        }
    }

    juce::String StandardTopComponent::makeStatusLine() const
    {
        auto& p = *processor;
        return p.getVersionText() + " x" + juce::String (p.getOversamplingManager().factor) + " "
               + juce::String (p.getTotalNumInputChannels()) + "/" + juce::String (p.getTotalNumOutputChannels())
               + "/" + juce::String (p.getNumActiveAudioChannels()) + "/"
               + juce::String (p.getActiveAudioChannelsSetting());
    }

    //==============================================================================================
    void StandardTopComponent::resized()
    {
        const int w = getWidth();

        optionsButton.setBounds (w - 38, 4, 35, 32);
        nextButton.setBounds (w - 63, 4, 20, 32);
        presetButton.setBounds (w - 183, 4, 120, 32);
        previousButton.setBounds (w - 203, 4, 20, 32);

        juce::Button* last = nullptr;

        for (auto* button : std::initializer_list<juce::Button*> { &optionsButton, &nextButton, &presetButton, &previousButton })
        {
            if (button->isVisible())
            {
                join (*button, last);
                last = button;
            }
        }

        int o = 208;

        const auto place = [&] (juce::Button& button, int step)
        {
            if (! button.isVisible())
                return false;

            o += step;
            button.setBounds (w - o, 4, 35, 32);
            join (button, last);
            last = &button;
            return true;
        };

        place (auxSendButton, 35);
        place (rightBarButton, 35);
        place (bottomBarButton, 35);
        place (topBarButton, 35);
        place (leftBarButton, 35);

        bool pairPlaced = false;

        if (abSwitchButton.isVisible())
        {
            o += 35;
            abSwitchButton.setBounds (w - o, 4, 35, 16);
            abCopyButton.setBounds (w - o, 20, 35, 16);
            join (abSwitchButton, last);
            join (abCopyButton, last);
            last = &abCopyButton;
            pairPlaced = true;
        }

        if (place (analyzerButton, 35) && pairPlaced)
            setEdge (abSwitchButton, juce::Button::ConnectedOnLeft,
                     analyzerButton.getRight() == abSwitchButton.getX());

        place (busyIndicator, 40);
        place (warningButton, 40);

        buttonsLeft = w - o;
    }

    juce::Rectangle<float> StandardTopComponent::getLogoBounds() const
    {
        const juce::Rectangle<float> area (6.0f, 9.0f, (float) getWidth() - 6.0f, logoHeight);
        return juce::RectanglePlacement (juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid)
                   .appliedTo (logo.getDrawableBounds(), area);
    }

    juce::Rectangle<int> StandardTopComponent::getTopBarTextArea() const
    {
        if (processor->getTopBarText().isEmpty())
            return {};

        const int x = juce::roundToInt (getLogoBounds().getRight()) + 10;
        const int available = buttonsLeft - x;

        if (available <= 10)
            return {};

        return { x, 0, available, getHeight() - 5 };
    }

    void StandardTopComponent::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();

        g.setGradientFill (juce::ColourGradient (gradientTop.getColour(), 0.0f, 0.0f,
                                                 gradientBottom.getColour(), 0.0f, (float) (h - 2), false));
        g.fillRect (0, 0, w, h - 1);
        g.setColour (bottomLine.getColour());
        g.drawHorizontalLine (h - 1, 0.0f, (float) w);

        const auto textColour = getContrastColour (gradientBottom.getColour());

        if (showStatusLine)
        {
            g.setFont (9.0f);
            g.setColour (textColour.withAlpha (0.15f));
            g.drawText (statusLine, 0, h - 13, w - 190, 9, juce::Justification::right, true);
        }

        logo.drawWithin (g, { 6.0f, 9.0f, (float) w - 6.0f, logoHeight },
                         juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, 1.0f);

        g.setColour (textColour.withAlpha (0.5f));
        g.setFont (12.0f);

        const auto textArea = getTopBarTextArea();
        if (! textArea.isEmpty())
            g.drawText (processor->getTopBarText(), textArea, juce::Justification::bottomLeft, true);

        if (processor->getActiveAuxSend() != nullptr)
        {
            const auto name = processor->getAuxSendName();

            if (name.isNotEmpty())
            {
                const float r = (float) (buttonsLeft - 8);
                const float width = juce::jmin (r, 260.0f);
                const int x = (int) std::floor (r - width);
                g.drawFittedText ("Aux Send: " + name, x, 6, (int) std::ceil (r) - x,
                                  (int) std::ceil (logoHeight + 6.0f) - 6, juce::Justification::topRight, 1, 0.5f);
            }
        }
    }

    //==============================================================================================
    void StandardTopComponent::mouseDown (const juce::MouseEvent& e)
    {
        if (e.x < buttonsLeft && ! e.mods.isRightButtonDown())
            frame.getSwitcher().showPage (frame.getAboutBox());
    }

    void StandardTopComponent::togglePermanentFlag (const juce::Identifier& key)
    {
        {
            const juce::ScopedLock sl (processor->permanentDataLock);
            const bool current = processor->permanentData.getProperty (key, false);
            processor->permanentData.setProperty (key, ! current, nullptr);
        }
        processor->barVisibilityBroadcaster.sendChangeMessage();
    }

    void StandardTopComponent::buttonClicked (juce::Button* button)
    {
        if (button == &abCopyButton || button == &abSwitchButton)
        {
            if (button == &abCopyButton)
                processor->copyAB();
            else
                processor->switchAB();

            refreshAB();
        }
        else if (button == &presetButton)
        {
            frame.getSwitcher().showPage (&frame.getPresetPanel());
        }
        else if (button == &previousButton || button == &nextButton)
        {
            frame.getPresetBox().selectNextPreset (button == &nextButton);
        }
        else if (button == &topBarButton || button == &rightBarButton)
        {
            const bool top = button == &topBarButton;
            const bool visible = processor->getPermanentDataInt (top ? "topBarVisible" : "rightBarVisible", false) != 0;

            if (top)
                processor->setTopBarVisible (! visible);
            else
                processor->setRightBarVisible (! visible);

            if ((flags & topRightExclusive) != 0
                && processor->getPermanentDataInt (top ? "rightBarVisible" : "topBarVisible", false) != 0)
            {
                if (top)
                    processor->setRightBarVisible (false);
                else
                    processor->setTopBarVisible (false);
            }
        }
        else if (button == &leftBarButton)
        {
            togglePermanentFlag ("leftBarVisible");
        }
        else if (button == &bottomBarButton)
        {
            togglePermanentFlag ("bottomBarVisible");
        }
        else if (button == &auxSendButton)
        {
            if (processor->getActiveAuxSend() == nullptr)
            {
                auto name = processor->getAuxSendName();
                if (name.isEmpty())
                    name = "Aux Send";

                nameInput.show ("Enter Aux-Send (Track) Name", name, &auxSendButton, this, 1, -1);
            }
            else
            {
                processor->parkAuxSend();
            }
        }
    }

    void StandardTopComponent::handleCommandMessage (int commandId)
    {
        if (commandId == 1)
            processor->activateAuxSend (nameInput.getTextEditor().getText());
    }

    void StandardTopComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        if (source == &*skinStore)
        {
            applyButtonColours();
            repaint();
        }
        else if (source == &processor->barVisibilityBroadcaster)
        {
            updateBarButtons();
        }
        else if (source == &frame.getSwitcher())
        {
            presetButton.setToggleState (frame.getSwitcher().isShowing (&frame.getPresetPanel()),
                                         juce::dontSendNotification);
        }
        else if (source == auxManager.intern)
        {
            auxSendButton.setToggleState (processor->getActiveAuxSend() != nullptr, juce::dontSendNotification);
            repaint();
        }
    }

    void StandardTopComponent::timerCallback()
    {
        const auto line = makeStatusLine();

        if (line != statusLine)
        {
            statusLine = line;
            repaint();
        }
    }

    void StandardTopComponent::setBusy (bool visible, bool spinning)
    {
        if (busyIndicator.isVisible() != visible)
        {
            busyIndicator.setVisible (visible);
            resized();
        }

        busyIndicator.setSpinning (spinning);
    }
}
