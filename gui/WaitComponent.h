#pragma once

#include "gui/RefreshButton.h"
#include "model/ScopedChangeListener.h"
#include "model/SkinStoreInternal.h"

namespace ZvLib
{
    /** A busy indicator covering a panel: a spinning refresh icon in the middle. show() on the
        message thread; hideLater() from any thread stops and hides it on the message thread. */
    class WaitComponent : public juce::Component,
                          private juce::AsyncUpdater
    {
    public:
        WaitComponent();
        ~WaitComponent() override;

        void show();
        void hideLater();

        void resized() override;

        RefreshButton& getRefreshButton() noexcept { return refreshButton; }

    private:
        void handleAsyncUpdate() override;

        ScopedChangeListener skinListener;
        juce::SharedResourcePointer<SkinDb::SkinStoreInternal> skinStore;
        RefreshButton refreshButton;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaitComponent)
    };
}
