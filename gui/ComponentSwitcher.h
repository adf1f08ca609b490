#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace ZvLib
{
    /** Shows at most one of several registered pages at a time, sliding pages in and out, and
        can detach the current page into a window of its own. Pages that ask for them carry a
        close button "x" and a detach button "+". Change messages tell listeners that the
        current page changed or settled. */
    class ComponentSwitcher : private juce::Timer,
                              public juce::ChangeBroadcaster,
                              private juce::Button::Listener,
                              private juce::ChangeListener
    {
    public:
        static constexpr int animationTimeMs = 175;

        /** A window holding a detached page; closing it puts the page back, hidden. */
        class ExternalWindow : public juce::DocumentWindow,
                               public juce::ChangeBroadcaster
        {
        public:
            ExternalWindow (ComponentSwitcher& switcher, juce::Component* page);
            ~ExternalWindow() override;

            void closeButtonPressed() override;

        private:
            juce::Component::SafePointer<juce::Component> originalParent;
            ComponentSwitcher& switcher;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ExternalWindow)
        };

        struct Item
        {
            Item() = default;
            virtual ~Item();

            juce::Component::SafePointer<juce::Component> page;
            juce::Component::SafePointer<juce::Component> holder;
            juce::Rectangle<int> bounds;
            bool showButtons = false;
            std::unique_ptr<ExternalWindow> externalWindow;
        };

        ComponentSwitcher();
        ~ComponentSwitcher() override;

        /** Registers a page: it slides out of the holder (or from the top edge without one) into
            the given bounds; showButtons puts the "x" and "+" buttons on it. */
        void addItem (juce::Component* page, juce::Component* holder, juce::Rectangle<int> bounds,
                      bool showButtons);

        /** Shows a page; the current page or null closes the page shown. A detached page has its
            window raised instead. */
        void showPage (juce::Component* page);

        bool isShowing (juce::Component* page) const;

        void setPageBounds (juce::Component* page, juce::Rectangle<int> bounds);

        juce::Component* getCurrentPage() const noexcept { return current.getComponent(); }

        /** The window a page is detached into, or null. */
        ExternalWindow* getExternalWindow (juce::Component* page) const;

        juce::TextButton& getCloseButton() noexcept { return closeButton; }
        juce::TextButton& getDetachButton() noexcept { return detachButton; }

        /** Ends the running animations at once and settles the pages (the timer does this
            185 ms after a change). */
        void timerCallback() override;

        void buttonClicked (juce::Button* button) override;

    private:
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        void slideOutCurrent();
        void updatePages();
        juce::Rectangle<int> getStartBounds (const Item& item) const;

        juce::Component::SafePointer<juce::Component> current;
        std::vector<std::unique_ptr<Item>> items;
        juce::ComponentAnimator animator;
        juce::TextButton closeButton { "x" };
        juce::TextButton detachButton { "+" };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ComponentSwitcher)
    };
}
