#pragma once

#include "gui/ZVDialogContentComponent.h"

#include <memory>

namespace ZvLib
{
    /** Owns the one dialog of its owner and places it over an anchor component, either as a
        borderless desktop window (kept in front while shown) or as a child of the anchor. */
    template <class BaseComponent = juce::Component>
    class NonModalDialogContainer : private juce::Timer
    {
    public:
        using Dialog = ZVDialogContentComponent<BaseComponent>;

        NonModalDialogContainer() = default;

        ~NonModalDialogContainer() override
        {
            stopTimer();
            dialog.reset();
        }

        /** Replaces (deletes) the previous dialog by a new one answering target. */
        void showDialog (juce::Component* content, bool ownsContent, juce::Component* target,
                         const ButtonDefinition& first, const ButtonDefinition& second,
                         juce::Colour colour, const juce::String& title,
                         juce::Component* anchor, bool onDesktop)
        {
            stopTimer();
            dialog.reset();
            dialog = std::make_unique<Dialog> (content, ownsContent, target, first, second,
                                               false, true, colour, title);
            dialog->setAlwaysOnTop (true);
            dialog->setWantsKeyboardFocus (true);
            dialog->setVisible (true);

            if (onDesktop)
            {
                auto bounds = dialog->getBounds().withPosition (getCentredPosition (*dialog, anchor));

                if (auto* area = findUserArea (anchor, bounds))
                    bounds = clampIntoArea (bounds, *area);

                dialog->setBounds (bounds);
                dialog->addToDesktop (0);
                startTimer (100);
            }
            else if (anchor != nullptr)
            {
                dialog->setTopLeftPosition (juce::jmax (0, anchor->getWidth() / 2 - dialog->getWidth() / 2),
                                            juce::jmax (0, anchor->getHeight() / 2 - dialog->getHeight() / 2));

                if (dialog->getParentComponent() != anchor)
                    anchor->addAndMakeVisible (*dialog);
            }
        }

        Dialog* getDialog() const noexcept { return dialog.get(); }

        /** Keeps a shown desktop dialog in front; stops once it is hidden or gone. */
        void timerCallback() override
        {
            if (dialog != nullptr && dialog->isOnDesktop() && dialog->isVisible())
                dialog->toFront (true);
            else
                stopTimer();
        }

        bool isKeepingInFront() const noexcept { return isTimerRunning(); }

        /** Moves bounds inside area: first not left of or above its origin, then back by any
            overhang on the right or at the bottom. */
        static juce::Rectangle<int> clampIntoArea (juce::Rectangle<int> bounds, juce::Rectangle<int> area)
        {
            bounds.setPosition (juce::jmax (bounds.getX(), area.getX()), juce::jmax (bounds.getY(), area.getY()));

            if (bounds.getRight() > area.getRight())
                bounds.setX (bounds.getX() - (bounds.getRight() - area.getRight()));

            if (bounds.getBottom() > area.getBottom())
                bounds.setY (bounds.getY() - (bounds.getBottom() - area.getBottom()));

            return bounds;
        }

    private:
        static juce::Point<int> getCentredPosition (const juce::Component& d, juce::Component* anchor)
        {
            if (anchor != nullptr)
            {
                const auto screen = anchor->getScreenPosition();
                return { screen.x + anchor->getWidth() / 2 - d.getWidth() / 2,
                         screen.y + anchor->getHeight() / 2 - d.getHeight() / 2 };
            }

            // Without an anchor: the middle of the main monitor, when there is one.
            if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
                return display->userArea.getCentre() - juce::Point<int> (d.getWidth() / 2, d.getHeight() / 2);

            return {};
        }

        static const juce::Rectangle<int>* findUserArea (juce::Component* anchor, juce::Rectangle<int> bounds)
        {
            const auto& displays = juce::Desktop::getInstance().getDisplays();
            const auto* display = anchor != nullptr ? displays.getDisplayForRect (anchor->getScreenBounds())
                                                    : displays.getDisplayForRect (bounds);
            return display != nullptr ? &display->userArea : nullptr;
        }

        std::unique_ptr<Dialog> dialog;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NonModalDialogContainer)
    };
}
