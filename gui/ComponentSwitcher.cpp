#include "gui/ComponentSwitcher.h"

namespace ZvLib
{
    //==============================================================================================
    ComponentSwitcher::Item::~Item() = default;

    //==============================================================================================
    ComponentSwitcher::ExternalWindow::ExternalWindow (ComponentSwitcher& owner, juce::Component* page)
        : juce::DocumentWindow ({}, juce::Colour (0xFFE7E7E7), juce::DocumentWindow::closeButton, true),
          switcher (owner)
    {
        originalParent = page->getParentComponent();
        const auto screenBounds = page->getScreenBounds();

        if (auto* parent = page->getParentComponent())
            parent->removeChildComponent (page);

        setContentNonOwned (page, true);
        setUsingNativeTitleBar (true);
        setResizable (true, false);
        setVisible (true);
        setTopLeftPosition (screenBounds.getPosition());
        setAlwaysOnTop (true);
        toFront (true);
        addChangeListener (&switcher);
    }

    ComponentSwitcher::ExternalWindow::~ExternalWindow()
    {
        removeChangeListener (&switcher);

        if (originalParent != nullptr)
        {
            if (auto* page = getContentComponent())
            {
                clearContentComponent();
                page->setVisible (false);
                originalParent->addChildComponent (page);
            }
        }
    }

    void ComponentSwitcher::ExternalWindow::closeButtonPressed()
    {
        sendChangeMessage();
    }

    //==============================================================================================
    ComponentSwitcher::ComponentSwitcher()
    {
        closeButton.addListener (this);
        detachButton.addListener (this);
    }

    ComponentSwitcher::~ComponentSwitcher()
    {
        stopTimer();
        animator.cancelAllAnimations (false);
        closeButton.removeListener (this);
        detachButton.removeListener (this);
        items.clear();
    }

    void ComponentSwitcher::addItem (juce::Component* page, juce::Component* holder,
                                     juce::Rectangle<int> bounds, bool showButtons)
    {
        auto item = std::make_unique<Item>();
        item->page = page;
        item->holder = holder;
        item->bounds = bounds;
        item->showButtons = showButtons;
        items.push_back (std::move (item));
    }

    ComponentSwitcher::ExternalWindow* ComponentSwitcher::getExternalWindow (juce::Component* page) const
    {
        if (page != nullptr)
            for (auto& item : items)
                if (item->page == page && item->externalWindow != nullptr)
                    return item->externalWindow.get();

        return nullptr;
    }

    juce::Rectangle<int> ComponentSwitcher::getStartBounds (const Item& item) const
    {
        if (item.holder != nullptr)
            return item.holder->getBounds();

        return { item.bounds.getX(), 0, item.bounds.getWidth(), item.bounds.getHeight() };
    }

    void ComponentSwitcher::slideOutCurrent()
    {
        if (current == nullptr)
            return;

        for (auto& item : items)
            if (item->page == current && item->externalWindow == nullptr)
                animator.animateComponent (current, getStartBounds (*item), 0.0f, animationTimeMs,
                                           false, 0.2, 0.8);
    }

    void ComponentSwitcher::showPage (juce::Component* page)
    {
        if (page != nullptr)
        {
            for (auto& item : items)
            {
                if (item->page == page && item->externalWindow != nullptr && item->showButtons)
                {
                    item->externalWindow->setVisible (true);
                    item->externalWindow->toFront (true);
                    return;
                }
            }
        }

        startTimer (animationTimeMs + 10);

        if (page == current.getComponent())
        {
            slideOutCurrent();
            current = nullptr;
        }
        else
        {
            slideOutCurrent();
            current = page;

            if (page != nullptr)
            {
                page->toFront (false);

                for (auto& item : items)
                {
                    if (item->page != page)
                        continue;

                    page->setAlpha (0.0f);
                    page->setBounds (getStartBounds (*item));
                    page->setVisible (true);
                    animator.animateComponent (page, item->bounds, 1.0f, animationTimeMs,
                                               false, 0.2, 0.8);
                }
            }
        }

        sendChangeMessage();
    }

    bool ComponentSwitcher::isShowing (juce::Component* page) const
    {
        return page == current.getComponent();
    }

    void ComponentSwitcher::setPageBounds (juce::Component* page, juce::Rectangle<int> bounds)
    {
        for (auto& item : items)
            if (item->page == page)
                item->bounds = bounds;

        if (page != nullptr && page == current.getComponent())
        {
            page->setBounds (bounds);
            sendChangeMessage();
        }
    }

    void ComponentSwitcher::timerCallback()
    {
        animator.cancelAllAnimations (true);
        updatePages();
        stopTimer();
        sendChangeMessage();
    }

    void ComponentSwitcher::updatePages()
    {
        juce::Component* buttonPage = nullptr;

        for (auto& item : items)
        {
            auto* page = item->page.getComponent();

            if (page == nullptr)
                continue;

            if (page == current.getComponent())
            {
                page->setBounds (item->bounds);
                page->setVisible (true);

                if (item->showButtons)
                {
                    for (auto* b : { &closeButton, &detachButton })
                        if (b->getParentComponent() != page)
                            page->addChildComponent (b);

                    buttonPage = page;
                }
            }
            else if (getExternalWindow (page) == nullptr)
            {
                page->setVisible (false);
            }
        }

        if (buttonPage != nullptr)
        {
            closeButton.setBounds (buttonPage->getWidth() - 20, 5, 15, 15);
            detachButton.setBounds (buttonPage->getWidth() - 35, 5, 15, 15);
            closeButton.setVisible (true);
            detachButton.setVisible (true);
            closeButton.toFront (false);
            detachButton.toFront (false);
        }
        else
        {
            for (auto* b : { &closeButton, &detachButton })
            {
                b->setVisible (false);

                if (auto* parent = b->getParentComponent())
                    parent->removeChildComponent (b);
            }
        }

        sendChangeMessage();
    }

    void ComponentSwitcher::buttonClicked (juce::Button* button)
    {
        if (button == &closeButton)
        {
            showPage (nullptr);
            return;
        }

        if (button != &detachButton || current == nullptr)
            return;

        auto* page = current.getComponent();
        animator.cancelAnimation (page, true);
        current = nullptr;
        updatePages();

        // One window per page: a second window would take the page away from the first.
        if (getExternalWindow (page) != nullptr)
            return;

        for (auto& item : items)
        {
            if (item->page == page)
            {
                page->setAlpha (1.0f);
                item->externalWindow = std::make_unique<ExternalWindow> (*this, page);
                break;
            }
        }
    }

    void ComponentSwitcher::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        for (auto& item : items)
        {
            if (item->externalWindow != nullptr
                && static_cast<juce::ChangeBroadcaster*> (item->externalWindow.get()) == source)
            {
                item->externalWindow.reset();
                return;
            }
        }
    }
}
