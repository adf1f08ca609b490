#pragma once

#include "gui/PresetBox.h"
#include "gui/WaitComponent.h"
#include "model/PresetFolderScanner.h"

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

namespace ZvLib
{
    class ZVAudioProcessor;

    /** The preset box over the preset files in the processor's preset folder. The folder is read
        on a thread that the box never waits for, however slow or large the folder; a save or a
        delete changes the list in place. A chosen preset is loaded on the thread "Preset setter",
        between a fade-out and a fade-in of the processor's output; the fade-in is posted even when
        the box goes away during the load. */
    class PluginPresetBox : public PresetBox,
                            public juce::Thread
    {
    public:
        /** Posted to the box when the preset thread has applied a preset. */
        static constexpr int loadDoneCommand = 10001;

        explicit PluginPresetBox (ZVAudioProcessor* processor);

        /** Waits for a running load to end before anything it uses goes away. */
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
        bool deletePreset (const juce::String& presetName) override;
        juce::String savePreset (const juce::String& name, const juce::String& group) override;
        bool isGroupWritable (const juce::String& group) override;
        juce::String getPresetGroup (int index) override;
        bool hasFolderButton() override                    { return true; }
        void openPresetFolder() override;
        juce::String decodePresetName (const juce::String& name) override;
        void showWarning (const juce::String& text) override;

        void resized() override;
        void handleCommandMessage (int commandId) override;
        void run() override;

        /** Puts a finished read's list in place, then rebuilds the rows. */
        void handleAsyncUpdate() override;

        /** Re-reads the preset folder now, on the calling thread (a read still running is
            abandoned). */
        void refreshList();

        /** Re-reads the preset folder on a thread of its own, which the box never waits for: the
            list is replaced, and the rows rebuilt, on the message thread when the read is done.
            A read still running is abandoned; it ends when its current directory read returns. */
        void startListRead();

        /** Message thread: waits until the latest read is done and puts its list in place; false
            when the time ran out. */
        bool waitForList (int timeoutMs);

        /** True when the list holds only part of the folder (the scan reached one of its bounds). */
        bool isListTruncated();

        /** The file of a listed preset (an empty file for an index out of range). */
        juce::File getPresetFile (int index);

        /** Orders two preset files of a folder: snapshots last, factory presets before them with
            the default one first, then groups and names in natural order. Negative when a comes
            first. */
        static int compare (const juce::File& a, const juce::File& b, const juce::File& folder);

        /** A folder's preset files in display order, with their names and groups. */
        struct Listing
        {
            juce::Array<juce::File> files;
            juce::StringArray names, groups;
            bool truncated = false;

            /** Puts a file of folder in its place in the order, unless it is listed already. */
            void insert (const juce::File& file, const juce::File& folder);

            /** Takes a file off the list. */
            void remove (const juce::File& file);
        };

        /** Scans and orders a folder's preset files; shouldStop may end the scan early, and reader
            replaces the scanner's own directory reading. */
        static Listing readFolder (const juce::File& folder, const juce::String& wildcard,
                                   const std::function<bool()>& shouldStop = {},
                                   PresetFolderScanner::DirectoryReader reader = {});

        /** Undoes the escaping of separators in stored preset names. */
        static juce::String decodeName (const juce::String& name);

        /** A file's group: its folder's path relative to the preset folder, empty at the top. */
        static juce::String getGroupOf (const juce::File& file, const juce::File& folder);

        /** Blocks the message thread around a load for the fade times; tests replace it. */
        std::function<void (int milliseconds)> sleeper;

        ZVAudioProcessor* const processor;
        juce::CriticalSection pendingLock;
        juce::File pendingFile;
        WaitComponent waitIndicator;

    private:
        class ListRead;

        /** Set when a fade-out was posted, until the matching fade-in is. */
        std::atomic<bool> fadeInOwed { false };

        juce::CriticalSection listLock;
        Listing list;

        /** The read still running, or done and not yet put in place; shared with its thread. */
        std::shared_ptr<ListRead> listRead;

        /** Saves and deletes since listRead started, applied to its list when it is done. */
        struct Edit
        {
            juce::File file;
            bool added;
        };
        std::vector<Edit> editsDuringRead;

        /** Puts the list of a read that is done in place. */
        bool takeListRead();
        void abandonListRead();

        /** Applies a save (added) or a delete to the list, and keeps it for a read still running. */
        void edit (const juce::File& file, bool added);

        void postFadeIn();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginPresetBox)
    };
}
