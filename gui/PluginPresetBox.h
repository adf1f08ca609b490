#pragma once

#include "gui/PresetBox.h"
#include "gui/WaitComponent.h"
#include "model/PresetFolderReads.h"
#include "model/PresetFolderWorker.h"
#include "processor/PresetFileLoader.h"

#include <functional>
#include <memory>
#include <vector>

namespace ZvLib
{
    class PlatformServices;
    class ZVAudioProcessor;

    /** The preset box over the preset files in the processor's preset folder. It never waits for
        the file system: all file work on the folder runs on the folder's PresetFolderWorker,
        listings (shared with every other box on it), saves and deletes in order on its queue,
        reads of chosen presets beside it, on threads of their own (one read for every choice
        of a file while it is read). A chosen preset is read first; only then is the output
        faded out, the state applied, faded in and shown as the current preset (the processor's
        PresetFileLoader). Meanwhile the wait indicator shows and another preset may be chosen:
        the last choice wins, and so does any state loaded later. Results reach the list on the
        message thread while the box exists; closing the box waits for none of them. When a
        choice, a save, a delete, showing the folder or a listing of the box has waited
        notAnsweringMs on a folder
        that does not answer, the box says so, once until it has nothing pending. */
    class PluginPresetBox : public PresetBox
    {
    public:
        struct Options
        {
            /** Blocks the message thread around a load for the fade times; by default it sleeps. */
            std::function<void (int milliseconds)> sleeper;
        };

        explicit PluginPresetBox (ZVAudioProcessor* processor, Options options = {});
        ~PluginPresetBox() override;

        int getNumPresets() override;
        juce::String getPresetName (int index) override;
        bool isPresetSelectable (int index) override;
        juce::String getPresetFileName (int index) override;
        bool isFactoryPreset (int index) override;
        juce::String getCurrentPresetName() override;
        void setCurrentPresetName (const juce::String& name) override;
        bool isCurrentPresetModified() override;
        void setCurrentPresetModified (bool modified) override;
        bool loadPreset (int index) override;

        /** Checks the name against the list and the folder, then deletes the file on the folder's
            worker; true when the delete was started. */
        bool deletePreset (const juce::String& presetName) override;

        /** Saves at once, on the calling thread (the box itself saves through startSave). */
        juce::String savePreset (const juce::String& name, const juce::String& group) override;

        bool isGroupWritable (const juce::String& group) override;
        juce::String getPresetGroup (int index) override;
        bool hasFolderButton() override                    { return true; }
        void openPresetFolder() override;
        juce::String decodePresetName (const juce::String& name) override;
        void showWarning (const juce::String& text) override;

        void resized() override;

        /** Puts a finished read's list in place, then rebuilds the rows. */
        void handleAsyncUpdate() override;

        /** Asks for the preset folder's listing again; the list is replaced, and the rows
            rebuilt, on the message thread when the read is done. */
        void startListRead();

        /** Message thread: waits until the read asked for last is done and puts its list in
            place; false when the time ran out. */
        bool waitForList (int timeoutMs);

        /** How long the box lets its work wait on a folder that shows no progress before it says
            the folder is not answering. */
        static constexpr int notAnsweringMs = 3500;

        /** True while a choice of this box is being read, or a save, a delete or showing the
            folder of it runs. */
        bool isBusy() const noexcept                       { return pendingChoice.isNotEmpty() || fileWorkPending > 0; }

        /** The preset chosen last while it is read, else the current one. */
        juce::String getLatestChoice() override;

        /** The indicator shown while the box is busy. */
        const WaitComponent& getWaitIndicator() const noexcept { return waitIndicator; }

        /** True when the list holds only part of the folder (the scan reached one of its bounds). */
        bool isListTruncated();

        /** The file of a listed preset (an empty file for an index out of range). */
        juce::File getPresetFile (int index);

        /** Orders two preset files of a folder: snapshots last, factory presets before them with
            the default one first, then groups and names in natural order. Negative when a comes
            first. */
        static int compare (const juce::File& a, const juce::File& b, const juce::File& folder);

        /** Undoes the escaping of separators in stored preset names. */
        static juce::String decodeName (const juce::String& name);

    protected:
        /** Writes the state on the folder's worker; the list and the current preset change when
            the file is written. */
        void startSave (const juce::String& name, const juce::String& group) override;

    private:
        static PresetListing::Order getOrder();

        /** Any thread: the file a save of state as name in group writes, after the rules (never
            over an existing file, numbered names up to 99, never outside the folder or into the
            factory group); an empty file when nothing was written. callReturned, when given, is
            called after each call on the folder that returned. */
        static juce::File writePresetFile (PlatformServices& services, const juce::MemoryBlock& state,
                                           const juce::File& folder, const juce::String& extension,
                                           const juce::String& name, const juce::String& group,
                                           const std::function<void()>& callReturned = {});

        /** Puts the list of a read that is done in place. */
        bool takeListRead();

        /** Applies a save (added) or a delete to the list, and keeps it for a read still running. */
        void edit (const juce::File& file, bool added);

        /** Runs work on the folder's worker, counted as pending until finished on the message
            thread; false when no thread could be started for it. */
        bool addFileWork (std::function<void()> work);
        void fileWorkFinished();
        void loadFinished (int choice, const juce::String& name, PresetFileLoader::Outcome outcome, bool fadedIn);
        void updateWaitIndicator();

        /** While anything is pending: drops a choice that a newer one or a newer state replaced,
            and says once when the folder does not answer. */
        void watchPendingWork();

        struct Watch : juce::Timer
        {
            explicit Watch (PluginPresetBox& b) : box (b) {}
            void timerCallback() override       { box.watchPendingWork(); }
            PluginPresetBox& box;
        };

        ZVAudioProcessor* const processor;
        const std::function<void (int)> sleeper;
        WaitComponent waitIndicator;

        juce::CriticalSection listLock;
        PresetListing list;

        /** The read asked for last, until its list is in place. */
        std::unique_ptr<PresetFolderReads::Request> listRead;

        /** Saves and deletes since listRead was asked for, applied to its list when it is done. */
        struct Edit
        {
            juce::File file;
            bool added;
        };
        std::vector<Edit> editsDuringRead;

        const std::shared_ptr<PresetFolderWorker> worker;
        int fileWorkPending = 0;
        int latestChoice = 0;
        /** The loader's number of the pending choice. */
        int pendingTicket = 0;
        juce::String pendingChoice;

        /** When the pending choice, the oldest pending file work and the list read began. */
        juce::uint32 choiceSince = 0, fileWorkSince = 0, listReadSince = 0;
        bool saidNotAnswering = false;
        Watch watch { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetBox)
    };
}
