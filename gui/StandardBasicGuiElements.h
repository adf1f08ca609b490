#pragma once

#include "gui/AboutBox.h"
#include "gui/AdHocMessageBox.h"
#include "gui/ComponentSwitcher.h"
#include "gui/FlatLookAndFeel.h"
#include "gui/MessageBox.h"
#include "gui/OpenGLDialog.h"
#include "gui/PresetTreeContainer.h"
#include "gui/StandardTopComponent.h"
#include "model/ScopedChangeListener.h"

#include <functional>
#include <memory>

namespace ZvLib
{
    class ZVAudioProcessor;

    /** The standard frame a product editor builds around its own controls: the top bar, the
        preset panel, the about box, the message box for warnings, the fading notice box and the
        OpenGL dialog, with the overlays shown one at a time. It shows the processor's queued
        warnings and notices, checks once, a second after opening, that the settings folder is
        writable and whether OpenGL was switched off, and keeps the shared flat look-and-feel
        installed while any frame exists. */
    class StandardBasicGuiElements : public juce::Timer
    {
    public:
        /** A counted hold on the process-wide flat look-and-feel: the first creates and installs
            it as the desktop's default, the last removes and deletes it. */
        class SharedLookAndFeel
        {
        public:
            SharedLookAndFeel();
            ~SharedLookAndFeel();

            FlatLookAndFeel& get() const noexcept;

            /** Holds alive in the process. */
            static int getUserCount() noexcept;

        private:
            JUCE_DECLARE_NON_COPYABLE (SharedLookAndFeel)
        };

        StandardBasicGuiElements (ZVAudioProcessor* processor, juce::Component* editor, juce::Drawable& logo,
                                  float logoHeight, int flags, const juce::String& presetFileExtension,
                                  bool showStatusLine, int option);
        ~StandardBasicGuiElements() override;

        /** Lays the elements out for the editor's size. */
        void updateBounds();

        /** Queues a warning in the message box and shows the box. */
        void showWarning (const juce::String& text);

        /** The one-time check: the settings folder's write access, else the OpenGL notice. */
        void timerCallback() override;

        /** The warning shown when the settings folder cannot be written. */
        static juce::String makeWriteAccessWarning (const juce::File& folder);

        static constexpr const char* openGLWarning
            = "OpenGL has been disabled because the plugin has not been properly shut down.";

        ComponentSwitcher& getSwitcher() noexcept               { return switcher; }
        PresetTreeContainer& getPresetPanel() noexcept          { return presetPanel; }
        PluginPresetBox& getPresetBox() noexcept                { return presetPanel.getPresetBox(); }
        AboutBox* getAboutBox() const noexcept                  { return aboutBox.get(); }
        StandardTopComponent* getTopBar() const noexcept        { return topBar.get(); }
        MessageBox* getMessageBox() const noexcept              { return messageBox.get(); }
        OpenGLDialog* getOpenGLDialog() const noexcept          { return openGLDialog.get(); }
        AdHocMessageBox* getNoticeBox() const noexcept          { return adHocMessageBox.get(); }
        FlatLookAndFeel& getLookAndFeel() const noexcept        { return sharedLookAndFeel->get(); }

        /** Shows every queued warning, in order (run by the processor's warning messages). */
        void handleWarnings();

        /** Shows the next queued notice, or fades the notice box out when none is left (run by
            the processor's notice messages, and again when a notice has been shown long enough). */
        void handleNotice();

    private:

        ComponentSwitcher switcher;
        ScopedChangeListener messageListeners;
        ZVAudioProcessor* const processor;
        juce::Component* const editor;
        juce::Drawable& logo;
        PresetTreeContainer presetPanel;
        std::unique_ptr<StandardTopComponent> topBar;
        std::unique_ptr<AboutBox> aboutBox;
        std::unique_ptr<MessageBox> messageBox;
        std::unique_ptr<OpenGLDialog> openGLDialog;
        std::unique_ptr<AdHocMessageBox> adHocMessageBox;
        [[maybe_unused]] const int option;
        std::unique_ptr<SharedLookAndFeel> sharedLookAndFeel;

        /** A one-shot call owned by the frame, so a pending one ends with it. */
        struct DelayedCall : juce::Timer
        {
            std::function<void()> callback;
            void timerCallback() override { stopTimer(); callback(); }
        };

        // Starts listening to the processor's queues once the editor has settled.
        DelayedCall listenerStart;
        // Moves on to the next notice.
        DelayedCall nextNotice;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StandardBasicGuiElements)
    };
}
