#pragma once

#include "gui/NonModalDialogContainer.h"
#include "gui/NonModalInputBox.h"
#include "gui/SVGButton.h"
#include "model/SkinColourReference.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>

namespace ZvLib
{
    /** A list of presets with group headers, a button that saves the current state under a new
        name and a button that opens the preset folder. It knows presets only through its virtual
        operations; a preset is named by the text getPresetName gives for it. */
    class PresetBox : public juce::Component,
                      public juce::AsyncUpdater,
                      public juce::Button::Listener,
                      public juce::Timer
    {
    public:
        /** The group that snapshots are saved in. */
        static constexpr const char* snapshotGroup = "Snapshots";

        /** One preset: a tick box, the name and a delete button. */
        class Item : public juce::Component,
                     public juce::Button::Listener
        {
        public:
            Item (PresetBox& owner, int index, const juce::String& presetName);
            ~Item() override;

            void mouseDown (const juce::MouseEvent&) override;
            void resized() override;
            void paint (juce::Graphics& g) override;
            void buttonClicked (juce::Button*) override;

            /** The choice of the delete menu: 1 deletes this row's preset. */
            void handleMenuResult (int result);

            /** The text the row shows. */
            juce::String getText() const;
            bool isCurrent() const;

            int getIndex() const noexcept                  { return index; }
            const juce::String& getPresetName() const noexcept { return presetName; }

            OptionsButton deleteButton;

        private:
            PresetBox& owner;
            const int index;
            const juce::String presetName;

            JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Item)
        };

        /** A group header row. */
        class GroupItem : public juce::Component
        {
        public:
            GroupItem (const juce::String& text, PresetBox& owner);
            void paint (juce::Graphics& g) override;

            const juce::String text;
            PresetBox* const owner;
        };

        /** The parent of the rows, inside the viewport. */
        class PortContent : public juce::Component
        {
        public:
            void resized() override;
        };

        static constexpr int rowPitch = 32;

        /** Rows made per turn of the message loop: a long list is built over several turns, so
            no turn keeps the message thread for long. */
        static constexpr int rowsPerTurn = 32;

        /** True while rows are still being made. */
        bool isBuildingRows() const noexcept { return rowsToBuild > 0; }

        /** True when the rows wait for the box to show: a box inside a window gets its rows
            when it shows, one outside any window (drawn into an image, say) at once. */
        bool areRowsDeferred() const noexcept { return rowsDeferred.load(); }

        /** word goes into the add button's text: "add " + word + " Preset". */
        explicit PresetBox (const juce::String& word);
        ~PresetBox() override;

        void resized() override;
        void handleCommandMessage (int commandId) override;
        void buttonClicked (juce::Button* button) override;
        void timerCallback() override;
        void handleAsyncUpdate() override;

        //==========================================================================================
        virtual int getNumPresets() = 0;
        /** The name that identifies a preset (also the current preset's name). */
        virtual juce::String getPresetName (int index) = 0;
        virtual bool isPresetSelectable (int index) = 0;
        /** The stored name, without folder and extension; empty for an index out of range. */
        virtual juce::String getPresetFileName (int index) = 0;
        virtual bool isFactoryPreset (int index) = 0;
        virtual juce::String getCurrentPresetName() = 0;
        virtual void setCurrentPresetName (const juce::String& name) = 0;
        virtual bool isCurrentPresetModified() = 0;
        virtual void setCurrentPresetModified (bool modified) = 0;
        /** Loads a preset: true when it was loaded at once. A box that loads in the background
            returns false and calls presetLoaded once the state plays. */
        virtual bool loadPreset (int index) = 0;
        /** The preset chosen last, which stepping starts from: the current one here. */
        virtual juce::String getLatestChoice()                 { return getCurrentPresetName(); }
        /** Deletes the preset of that name, or starts deleting it; false when it is refused or
            failed at once. */
        virtual bool deletePreset (const juce::String& presetName) = 0;
        /** Saves the current state; the name of the preset written, empty when nothing was written. */
        virtual juce::String savePreset (const juce::String& name, const juce::String& group) = 0;
        virtual bool isGroupWritable (const juce::String& group) = 0;
        virtual juce::String getPresetGroup (int index) = 0;
        virtual bool hasFolderButton() = 0;
        virtual void openPresetFolder() = 0;
        /** The display form of a stored name. */
        virtual juce::String decodePresetName (const juce::String& name);
        /** Tells the user about a failure. */
        virtual void showWarning (const juce::String& text) = 0;

        //==========================================================================================
        /** Chooses a preset: loads it and makes it the current one when it has loaded. */
        void selectPresetAt (int index);

        /** Steps to the next or previous preset, wrapping around; with no current preset, chooses
            the first. */
        void selectNextPreset (bool forward);

        /** Whether a new preset of that name would collide in the group. */
        bool nameIsTaken (const juce::String& name, const juce::String& group);

        /** The index of the named preset, or -1. */
        int findPreset (const juce::String& presetName);

        /** The text and the uniqueness rule of the name input, then the save (see startSave). */
        void saveAs (const juce::String& typedName, const juce::String& group);

        juce::ChangeBroadcaster changeBroadcaster;
        juce::TextButton addButton;
        juce::TextButton folderButton { "..." };
        juce::OwnedArray<Item> items;
        juce::OwnedArray<GroupItem> groupItems;
        juce::Viewport viewport;
        PortContent content;
        NonModalInputBox presetNameInput;
        NonModalInputBox snapshotNameInput;
        bool showModifiedMark = true;
        SkinColourReference textColour { "FlatDesign__Text" };
        bool allowEditing = true;
        NonModalDialogContainer<juce::Label> labelDialog;

        void visibilityChanged() override;

    protected:
        /** A chosen preset plays: it becomes the current, unmodified one; a modification noted in
            the next 3 s (the load's own) is cleared. */
        void presetLoaded (const juce::String& name);

        /** Saves the current state as name in group, then calls saveFinished with the result, at
            once or later on the message thread. This one saves through savePreset at once. */
        virtual void startSave (const juce::String& name, const juce::String& group);

        /** The end of a save: written is the preset's name, empty when nothing was written. A
            failure warns and changes nothing; else the rows are rebuilt and a snapshot is
            signalled, and any other preset becomes the current one when isCurrent (no other
            state loaded since the save took it), marked modified when changedSince. */
        void saveFinished (const juce::String& name, const juce::String& group, const juce::String& written,
                           bool isCurrent = true, bool changedSince = false);

    private:
        /** Rebuilds the rows that were put off once the box shows. */
        class ShowWatcher : public juce::ComponentMovementWatcher
        {
        public:
            explicit ShowWatcher (PresetBox& b) : juce::ComponentMovementWatcher (&b), box (b) {}

            void componentMovedOrResized (bool, bool) override {}
            void componentPeerChanged() override            { box.rowsMayShow(); }
            void componentVisibilityChanged() override      { box.rowsMayShow(); }

        private:
            PresetBox& box;
        };

        /** Makes the next rows of the rebuild numbered build. */
        void buildRows (int build);
        void rowsMayShow();

        // Read by other threads that change the list: while set, they need not ask for rows. Set
        // until the first rebuild decides, which the constructor has asked for.
        std::atomic<bool> rowsDeferred { true };
        int rowBuild = 0, nextRow = 0, rowsToBuild = 0;
        juce::String lastGroupBuilt;

        ShowWatcher showWatcher { *this };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetBox)
    };
}
