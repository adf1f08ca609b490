#include "gui/StandardBasicGuiElements.h"
#include "gui/MakerInfo.h"
#include "gui/platform/PlatformServices.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    namespace
    {
        juce::SpinLock sharedLookAndFeelLock;
        int sharedLookAndFeelUsers = 0;
        FlatLookAndFeel* sharedLookAndFeelInstance = nullptr;

        constexpr int handlerDelayMs = 1000;
    }

    //==============================================================================================
    StandardBasicGuiElements::SharedLookAndFeel::SharedLookAndFeel()
    {
        const juce::SpinLock::ScopedLockType sl (sharedLookAndFeelLock);

        if (sharedLookAndFeelUsers++ == 0)
        {
            sharedLookAndFeelInstance = new FlatLookAndFeel();
            juce::Desktop::getInstance().setDefaultLookAndFeel (sharedLookAndFeelInstance);
        }
    }

    StandardBasicGuiElements::SharedLookAndFeel::~SharedLookAndFeel()
    {
        const juce::SpinLock::ScopedLockType sl (sharedLookAndFeelLock);

        if (--sharedLookAndFeelUsers == 0)
        {
            juce::Desktop::getInstance().setDefaultLookAndFeel (nullptr);
            delete sharedLookAndFeelInstance;
            sharedLookAndFeelInstance = nullptr;
        }
    }

    FlatLookAndFeel& StandardBasicGuiElements::SharedLookAndFeel::get() const noexcept
    {
        return *sharedLookAndFeelInstance;
    }

    int StandardBasicGuiElements::SharedLookAndFeel::getUserCount() noexcept
    {
        const juce::SpinLock::ScopedLockType sl (sharedLookAndFeelLock);
        return sharedLookAndFeelUsers;
    }

    //==============================================================================================
    StandardBasicGuiElements::StandardBasicGuiElements (ZVAudioProcessor* p, juce::Component* e, juce::Drawable& l,
                                                        float logoHeight, int flags,
                                                        const juce::String& presetFileExtension,
                                                        bool showStatusLine, int o)
        : processor (p), editor (e), logo (l),
          presetPanel (&switcher, p),
          option (o)
    {
        sharedLookAndFeel = std::make_unique<SharedLookAndFeel>();

        topBar = std::make_unique<StandardTopComponent> (processor, *this, logo, logoHeight, flags, showStatusLine);
        messageBox = std::make_unique<MessageBox> (&switcher);
        adHocMessageBox = std::make_unique<AdHocMessageBox>();
        openGLDialog = std::make_unique<OpenGLDialog> (&switcher, processor);
        aboutBox = std::make_unique<AboutBox> (&switcher, logo, processor, *this);

        if ((flags & StandardTopComponent::hiddenBarFlag) != 0)
            editor->addChildComponent (*topBar);
        else
            editor->addAndMakeVisible (*topBar);

        editor->addChildComponent (*aboutBox);
        editor->addChildComponent (presetPanel);
        editor->addChildComponent (*messageBox);
        editor->addChildComponent (*adHocMessageBox);
        editor->addChildComponent (*openGLDialog);

        switcher.addItem (messageBox.get(), nullptr, {}, false);
        switcher.addItem (openGLDialog.get(), editor, {}, false);
        switcher.addItem (aboutBox.get(), editor, {}, false);
        switcher.addItem (&presetPanel, editor, {}, false);

        getLookAndFeel().addHiddenFileExtension (presetFileExtension);

        startTimer (1000);

        // Texts queued before the editor opened are shown once it has settled.
        listenerStart.callback = [this]
        {
            messageListeners.addAndCallNow (processor->warningBroadcaster, [this] { handleWarnings(); });
            messageListeners.addAndCallNow (processor->noticeBroadcaster, [this] { handleNotice(); });
        };
        listenerStart.startTimer (handlerDelayMs);
    }

    StandardBasicGuiElements::~StandardBasicGuiElements()
    {
        stopTimer();
        listenerStart.stopTimer();
        nextNotice.stopTimer();
        messageListeners.removeAll();

        for (auto* element : std::initializer_list<juce::Component*> {
                 topBar.get(), aboutBox.get(), &presetPanel, messageBox.get(), adHocMessageBox.get(),
                 openGLDialog.get() })
            editor->removeChildComponent (element);

        sharedLookAndFeel.reset();

        adHocMessageBox.reset();
        openGLDialog.reset();
        messageBox.reset();
        aboutBox.reset();
        topBar.reset();
    }

    //==============================================================================================
    void StandardBasicGuiElements::updateBounds()
    {
        const int w = editor->getWidth(), h = editor->getHeight();
        const int e = juce::jmin (w - 100, 500);
        const int c = juce::jmin (w - 100, 300);
        const juce::Rectangle<int> box (w / 2 - e / 2, h / 2 - c / 2, e, c);

        switcher.setPageBounds (aboutBox.get(), { 50, 50, w - 100, h - 100 });
        switcher.setPageBounds (messageBox.get(), box);
        switcher.setPageBounds (openGLDialog.get(), box);
        switcher.setPageBounds (&presetPanel, { 0, 0, w, h });
        topBar->setBounds (0, 0, w, StandardTopComponent::barHeight);
        adHocMessageBox->setBounds (w / 2 - e / 2, h - 100, e, 50);
    }

    void StandardBasicGuiElements::showWarning (const juce::String& text)
    {
        messageBox->addText (text);
        messageBox->show();
    }

    void StandardBasicGuiElements::handleWarnings()
    {
        if (messageBox == nullptr)
            return;

        juce::StringArray texts;
        {
            const juce::ScopedLock sl (processor->messageLock);
            texts.swapWith (processor->warningMessages);
        }

        for (const auto& text : texts)
            showWarning (text);
    }

    void StandardBasicGuiElements::handleNotice()
    {
        auto* box = adHocMessageBox.get();
        if (box == nullptr)
            return;

        juce::String text;
        {
            const juce::ScopedLock sl (processor->messageLock);
            if (! processor->noticeMessages.isEmpty())
            {
                text = processor->noticeMessages[0];
                processor->noticeMessages.remove (0);
            }
        }

        if (text.isEmpty())
        {
            box->animator.fadeOut (box, AdHocMessageBox::fadeMs);
            return;
        }

        box->setText (text);
        const bool wasVisible = box->isVisible();
        box->animator.fadeIn (box, AdHocMessageBox::fadeMs);
        box->toFront (false);

        // Each notice stays a second (the first one and a half), then the next one follows.
        nextNotice.callback = [this] { processor->noticeBroadcaster.sendChangeMessage(); };
        nextNotice.startTimer (wasVisible ? 1000 : 1500);
    }

    juce::String StandardBasicGuiElements::makeWriteAccessWarning (const juce::File& folder)
    {
        return "This plug-in needs write access\nto the folder\n" + folder.getFullPathName()
               + ".\n\nMore info at: " + MakerInfo::faqAddress;
    }

    void StandardBasicGuiElements::timerCallback()
    {
        stopTimer();

        auto& services = PlatformServices::get();
        const auto folder = services.getSettingsFolder();

        if (folder.isDirectory() && ! services.canWriteTo (folder))
        {
            showWarning (makeWriteAccessWarning (folder));
        }
        else if (processor->openGLOff.load())
        {
            showWarning (openGLWarning);
            processor->openGLOff = false;
        }
    }
}
