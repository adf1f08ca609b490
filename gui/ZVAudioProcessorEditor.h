#pragma once

#include "gui/DisableKeyboardTool.h"
#include "gui/NonModalDialogContainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

namespace ZvLib
{
    class Settings;
    class ZVAudioProcessor;

    /**
        The base of every editor of the in-house library. It counts open editors on its processor
        (levels are measured only while one is open), keeps the two flags in the properties file
        that switch OpenGL drawing off after a run that did not shut down properly, stores its
        size in the processor's preset-independent state, and posts a notice for pre-release
        versions a few seconds after opening. Message thread only.
    */
    class ZVAudioProcessorEditor : public juce::AudioProcessorEditor,
                                   public DisableKeyboardTool
    {
    public:
        /** Runs a call once after a delay in milliseconds. */
        using DelayedCall = std::function<void (int milliseconds, std::function<void()> call)>;

        /** With an empty delayedCall the notice is scheduled on a timer of the editor's own. */
        explicit ZVAudioProcessorEditor (juce::AudioProcessor* processor, DelayedCall delayedCall = {});
        ~ZVAudioProcessorEditor() override;

        /** The real editor's size constraints, or null. */
        virtual juce::ComponentBoundsConstrainer* getEditorConstrainer() = 0;

        /** Lays out the editor's children. */
        virtual void updateLayout() = 0;

        /** Stores the size (with a constrainer, above 10 x 10) and lays the editor out. */
        void resized() override;

        /** Stores "OpenGLEnabled", saves the properties file at once and tells the processor's
            OpenGL listeners; nothing when there is no properties file or nothing changes. */
        static void setOpenGLEnabled (ZVAudioProcessor* processor, bool enable);

        /** The editor size stored as "GuiWidth" / "GuiHeight" (the defaults when missing), each
            kept between a quarter and four times its default, since a host state may hold
            anything. */
        static juce::Point<int> getStoredSize (Settings& state, int defaultWidth, int defaultHeight);

        /** Adds the pre-release notice texts to the processor's notices when its version begins
            with "0"; runs on its own a few seconds after construction. */
        void postPreReleaseNotice();

        static constexpr int noticeDelayMs = 3000;

        /** Holds at most one non-modal dialog, deleted with the editor. */
        NonModalDialogContainer<juce::Component> dialogContainer;

        /** The processor as the in-house base, null when it is none. It takes the framework's
            name on purpose (the framework's reference stays reachable as
            juce::AudioProcessorEditor::processor). */
        JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow-field")
        ZVAudioProcessor* processor = nullptr;
        JUCE_END_IGNORE_WARNINGS_GCC_LIKE

    private:
        void guardOpenGL();

        /** A one-shot call owned by the editor, so that a pending one ends with it. */
        struct OwnedDelayedCall : juce::Timer
        {
            std::function<void()> callback;
            void timerCallback() override { stopTimer(); callback(); }
        };

        OwnedDelayedCall noticeCall;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ZVAudioProcessorEditor)
    };
}
