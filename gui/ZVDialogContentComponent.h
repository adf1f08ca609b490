#pragma once

#include "gui/ButtonDefinition.h"
#include "gui/ColourHelpers.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /** The body of a non-modal dialog: a content component under an optional title strip and
        up to two buttons. A button click posts its code to the target as a command message (a
        target deleted meanwhile is never called) and hides the dialog. */
    template <class BaseComponent = juce::Component>
    class ZVDialogContentComponent : public BaseComponent,
                                     public juce::Button::Listener
    {
    public:
        static constexpr int titleHeight = 20;

        ZVDialogContentComponent (juce::Component* contentToShow, bool shouldOwnContent,
                                  juce::Component* targetComponent,
                                  const ButtonDefinition& first, const ButtonDefinition& second,
                                  bool shouldExitModalState, bool shouldNotifyTarget,
                                  juce::Colour bodyColour, const juce::String& titleText)
            : exitsModalState (shouldExitModalState),
              notifiesTarget (shouldNotifyTarget),
              content (contentToShow),
              ownsContent (shouldOwnContent),
              firstButton (first),
              secondButton (second),
              firstTextButton (first.text),
              secondTextButton (second.text),
              target (targetComponent),
              colour (bodyColour),
              title (titleText)
        {
            int w = 0, h = 0;

            if (content != nullptr)
            {
                this->addAndMakeVisible (content);
                content->setTopLeftPosition (0, title.isEmpty() ? 0 : titleHeight);
                w = content->getWidth();
                h = content->getHeight();
            }

            if (title.isNotEmpty())
                h += titleHeight;

            if (firstButton.visible)
            {
                h += 50;
                firstTextButton.setBounds (w / 2 - firstButton.width / 2, h - 40, firstButton.width, 30);
                firstTextButton.addListener (this);
                this->addAndMakeVisible (firstTextButton);

                if (secondButton.visible)
                {
                    firstTextButton.setBounds (w / 2 - (firstButton.width + secondButton.width + 100) / 2,
                                               h - 40, firstButton.width, 30);
                    secondTextButton.setBounds (w / 2 + 50, h - 40, secondButton.width, 30);
                    secondTextButton.addListener (this);
                    this->addAndMakeVisible (secondTextButton);
                }
            }

            this->setSize (w, h);
        }

        ~ZVDialogContentComponent() override
        {
            firstTextButton.removeListener (this);
            secondTextButton.removeListener (this);

            if (content != nullptr)
            {
                this->removeChildComponent (content);

                if (ownsContent)
                    delete content.getComponent();
            }
        }

        void mouseDown (const juce::MouseEvent&) override
        {
            dragStartX = this->getX();
            dragStartY = this->getY();
        }

        void mouseDrag (const juce::MouseEvent& e) override
        {
            if (this->isOnDesktop())
                this->setTopLeftPosition (dragStartX + e.getDistanceFromDragStartX(),
                                          dragStartY + e.getDistanceFromDragStartY());
        }

        void paint (juce::Graphics& g) override
        {
            const auto contrast = getContrastColour (colour);
            g.fillAll (colour);
            g.setColour (contrast);
            g.drawRect (this->getLocalBounds(), 1);

            if (title.isNotEmpty())
            {
                g.fillRect (0, 0, this->getWidth(), titleHeight);
                g.setColour (getContrastColour (contrast));
                g.setFont (juce::Font (16.0f));
                g.drawFittedText (title, 0, 0, this->getWidth(), titleHeight, juce::Justification::centred, 1);
            }
        }

        void buttonClicked (juce::Button* button) override
        {
            int code = 0;

            if (button == &firstTextButton)
                code = firstButton.returnCode;
            else if (button == &secondTextButton)
                code = secondButton.returnCode;

            if (exitsModalState)
                if (auto* parent = this->getParentComponent())
                    parent->exitModalState (code);

            if (notifiesTarget)
            {
                if (auto* t = target.getComponent())
                    t->postCommandMessage (code);

                this->setVisible (false);
            }
        }

        /** Acts as a click on the first (0) or second (1) button. */
        void clickButton (int index)
        {
            buttonClicked (index == 0 ? &firstTextButton : &secondTextButton);
        }

        juce::TextButton& getFirstButton() noexcept { return firstTextButton; }
        juce::TextButton& getSecondButton() noexcept { return secondTextButton; }
        juce::Component* getContent() const noexcept { return content.getComponent(); }
        juce::Component* getTarget() const noexcept { return target.getComponent(); }

    private:
        bool exitsModalState;
        bool notifiesTarget;
        juce::Component::SafePointer<juce::Component> content;
        bool ownsContent;
        ButtonDefinition firstButton, secondButton;
        juce::TextButton firstTextButton, secondTextButton;
        juce::Component::SafePointer<juce::Component> target;
        juce::Colour colour;
        juce::String title;
        int dragStartX = 0, dragStartY = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZVDialogContentComponent)
    };
}
