/*
 * Lays out a scrollable list of presets, one Item row per preset under a GroupItem header wherever
 * the group changes, and turns clicks, the add and folder buttons and name entry into calls on the
 * virtual preset methods a subclass supplies. Every change to the list ends in triggerAsyncUpdate,
 * and handleAsyncUpdate rebuilds all rows from scratch. Rows are built a batch per message-loop
 * turn, and a build counter voids any batch from an earlier rebuild. Saving goes through saveAs,
 * startSave and saveFinished, so a subclass can override startSave to do the write elsewhere and
 * report back later.
 */
#include "gui/PresetBox.h"
#include "gui/LayoutChildrenByProperties.h"

namespace ZvLib
{
    //==============================================================================================
    PresetBox::Item::Item (PresetBox& o, int i, const juce::String& name)
        : owner (o), index (i), presetName (name)
    {
        addChildComponent (deleteButton);
        // Factory presets never get a delete button, and no row gets one unless editing is
        // allowed.
        deleteButton.setVisible (owner.allowEditing && ! owner.isFactoryPreset (index));
        deleteButton.addListener (this);
    }

    PresetBox::Item::~Item()
    {
        deleteButton.removeListener (this);
    }

    void PresetBox::Item::mouseDown (const juce::MouseEvent&)
    {
        // The list may have been re-read since this row was made: choose by name.
        const int i = owner.findPreset (presetName);

        // A name that is gone, or a row that cannot be selected, ignores the click.
        if (i >= 0 && owner.isPresetSelectable (i))
            owner.selectPresetAt (i);
    }

    void PresetBox::Item::resized()
    {
        const int h = getHeight();
        // The delete button is a square as tall as the row, pinned to the right edge.
        deleteButton.setBounds (getWidth() - h, 0, h, h);
    }

    bool PresetBox::Item::isCurrent() const
    {
        return owner.getCurrentPresetName() == owner.getPresetName (index);
    }

    juce::String PresetBox::Item::getText() const
    {
        auto text = owner.decodePresetName (owner.getPresetFileName (index));

        // The mark stays off for three seconds after a load: presetLoaded clears showModifiedMark
        // and timerCallback sets it again.
        if (owner.showModifiedMark && isCurrent() && owner.isCurrentPresetModified())
            text << "*";

        return text;
    }

    void PresetBox::Item::paint (juce::Graphics& g)
    {
        const int w = getWidth(), h = getHeight();

        getLookAndFeel().drawTickBox (g, *this, 0.0f, 0.0f, (float) h, (float) h, isCurrent(), true, false, false);

        g.setColour (owner.textColour.getColour().withAlpha (1.0f));
        // The text starts after the tick box, which is h wide, and leaves room for the delete
        // button on the right; the jmax keeps a very narrow row from getting a negative width.
        g.drawFittedText (getText(), h, 0, juce::jmax (0, w - 2 * h - 5), h,
                          juce::Justification::centredLeft, 1);
    }

    void PresetBox::Item::buttonClicked (juce::Button*)
    {
        juce::PopupMenu menu;
        menu.addItem (1, "delete");
        // The menu is asynchronous and the row may be rebuilt before it closes, so the callback
        // holds a SafePointer and drops the result once the row is deleted.
        menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&deleteButton),
                            [row = juce::Component::SafePointer<Item> (this)] (int result)
                            {
                                if (row != nullptr)
                                    row->handleMenuResult (result);
                            });
    }

    void PresetBox::Item::handleMenuResult (int result)
    {
        if (result != 1)
            return;

        owner.deletePreset (presetName);
        // The row list is rebuilt even when deletePreset reports that nothing was started.
        owner.triggerAsyncUpdate();
    }

    //==============================================================================================
    PresetBox::GroupItem::GroupItem (const juce::String& t, PresetBox& o)
        : text (t), owner (&o)
    {
    }

    void PresetBox::GroupItem::paint (juce::Graphics& g)
    {
        g.setColour (owner->textColour.getColour());
        g.setFont (juce::Font().boldened());
        g.drawFittedText (text, getLocalBounds(), juce::Justification::centredLeft, 1);
    }

    //==============================================================================================
    void PresetBox::PortContent::resized()
    {
        PropertyLayoutSettings settings;
        settings.defaultBorderTop = 5;
        settings.defaultBorderLeft = 5;
        settings.defaultBorderBottom = 2;
        settings.defaultBorderRight = 5;
        settings.defaultWidth = getWidth() - 10;
        settings.defaultHeight = 25;
        layoutChildrenByProperties (settings, this);
    }

    //==============================================================================================
    PresetBox::PresetBox (const juce::String& word)
        : addButton ("add " + word + " Preset")
    {
        addAndMakeVisible (addButton);
        addChildComponent (folderButton);
        addButton.addListener (this);
        folderButton.addListener (this);

        // The viewport does not own content, because content is a member; the destructor detaches
        // it before the members are destroyed.
        viewport.setViewedComponent (&content, false);
        addAndMakeVisible (viewport);
        triggerAsyncUpdate();
    }

    PresetBox::~PresetBox()
    {
        cancelPendingUpdate();
        stopTimer();
        addButton.removeListener (this);
        folderButton.removeListener (this);
        // Detached here so the viewport never refers to content after it is gone.
        viewport.setViewedComponent (nullptr, false);
    }

    juce::String PresetBox::decodePresetName (const juce::String& name)
    {
        return name;
    }

    void PresetBox::resized()
    {
        const int w = getWidth(), h = getHeight();

        if (hasFolderButton())
        {
            // The folder button appears only when editing is allowed, even for boxes that have
            // one.
            folderButton.setVisible (allowEditing);
            folderButton.setBounds (w - 50, 0, 50, 25);
            addButton.setBounds (0, 0, w - 50, 25);
        }
        else
        {
            addButton.setBounds (0, 0, w, 25);
        }

        viewport.setBounds (addButton.isVisible() ? juce::Rectangle<int> (0, 25, w, h - 25) : getLocalBounds());

        const int contentHeight = rowPitch * (items.size() + groupItems.size());
        const int viewHeight = viewport.getHeight();
        // When the rows are taller than the viewport, the content is made 20 pixels narrower to
        // leave room for the vertical scrollbar.
        content.setSize (contentHeight > viewHeight ? w - 20 : w, contentHeight);

        if (viewHeight >= contentHeight)
            viewport.setViewPosition (0, 0);
    }

    void PresetBox::handleAsyncUpdate()
    {
        // Rows nobody can see yet are made when the box shows.
        rowsDeferred = ! isShowing() && getTopLevelComponent()->isOnDesktop();

        items.clear();
        groupItems.clear();
        // Bumping rowBuild voids any buildRows continuation still queued from an earlier rebuild.
        ++rowBuild;

        if (rowsDeferred)
        {
            rowsToBuild = 0;
            // No rows are built now; rowsMayShow starts a new rebuild once the box is showing.
            resized();
            return;
        }

        lastGroupBuilt = {};
        nextRow = 0;
        rowsToBuild = getNumPresets();

        // Rows placed on a showing parent each repaint through it: the parent stays hidden until
        // all are made and laid out.
        if (rowsToBuild > rowsPerTurn)
            content.setVisible (false);

        buildRows (rowBuild);
    }

    void PresetBox::rowsMayShow()
    {
        if (rowsDeferred && isShowing())
        {
            rowsDeferred = false;
            triggerAsyncUpdate();
        }
    }

    void PresetBox::visibilityChanged()
    {
        rowsMayShow();
    }

    void PresetBox::buildRows (int build)
    {
        // A later rebuild started over: this one is void.
        if (build != rowBuild)
            return;

        // Each turn builds at most rowsPerTurn rows, and never past the current count, which may
        // have dropped since the build began. With 250 presets and a batch of 100, the turns build
        // rows 0 to 99, then 100 to 199, then 200 to 249.
        const int end = juce::jmin (juce::jmin (rowsToBuild, getNumPresets()), nextRow + rowsPerTurn);

        for (; nextRow < end; ++nextRow)
        {
            const auto group = getPresetGroup (nextRow);

            // A header is added only where the group differs from the previous row's, so each
            // group gets a single header only when the list is ordered by group.
            if (group != lastGroupBuilt)
            {
                content.addAndMakeVisible (groupItems.add (new GroupItem (group, *this)));
                lastGroupBuilt = group;
            }

            content.addAndMakeVisible (items.add (new Item (*this, nextRow, getPresetName (nextRow))));
        }

        if (nextRow < juce::jmin (rowsToBuild, getNumPresets()))
        {
            // The rest of the rows are built on a later message-loop turn; the SafePointer skips
            // the continuation once the box has been deleted.
            juce::MessageManager::callAsync ([box = juce::Component::SafePointer<PresetBox> (this), build]
                                             {
                                                 if (box != nullptr)
                                                     box->buildRows (build);
                                             });
            return;
        }

        rowsToBuild = 0;
        resized();
        content.resized();
        content.setVisible (true);
        repaint();
    }

    void PresetBox::buttonClicked (juce::Button* button)
    {
        if (button == &addButton)
        {
            const int current = findPreset (getCurrentPresetName());
            // The proposed name is the current preset's decoded file name, or "new Preset" when
            // there is no current preset or the name is empty.
            auto proposal = current >= 0 ? decodePresetName (getPresetFileName (current)) : juce::String();

            if (proposal.isEmpty())
                proposal = "new Preset";

            // The 1 passed here matches case 1 in handleCommandMessage, which saves the typed name
            // with no group.
            presetNameInput.show ("Enter Preset Name", proposal, this, this, 1, -1);
        }
        else if (button == &folderButton)
        {
            openPresetFolder();
        }
    }

    void PresetBox::handleCommandMessage (int commandId)
    {
        switch (commandId)
        {
            // Command 2 saves into snapshotGroup; command 3 only notifies the change listeners.
            case 1: saveAs (presetNameInput.getTextEditor().getText(), {}); break;
            case 2: saveAs (snapshotNameInput.getTextEditor().getText(), snapshotGroup); break;
            case 3: changeBroadcaster.sendChangeMessage(); break;
            default: break;
        }
    }

    void PresetBox::saveAs (const juce::String& typedName, const juce::String& group)
    {
        auto name = typedName;

        // Every existing preset blocks at most one suffix, so this ends.
        for (int k = 1; nameIsTaken (name, group) && k <= getNumPresets() + 2; ++k)
            name = typedName + " (" + juce::String (k) + ")";

        startSave (name, group);
    }

    void PresetBox::startSave (const juce::String& name, const juce::String& group)
    {
        // The default save is synchronous: the file is written here and the result is reported at
        // once.
        saveFinished (name, group, savePreset (name, group));
    }

    void PresetBox::saveFinished (const juce::String& name, const juce::String& group, const juce::String& written,
                                  bool isCurrent, bool changedSince)
    {
        if (written.isEmpty())
        {
            // An empty written name means the save failed; the list and the current preset are
            // left as they were.
            showWarning ("The preset could not be saved:\n\"" + name + "\"");
            return;
        }

        if (group.isEmpty() && isCurrent)
        {
            // Only an ungrouped save of the current state becomes the current preset, under the
            // name that was actually written.
            setCurrentPresetModified (changedSince);
            setCurrentPresetName (written);
        }

        triggerAsyncUpdate();

        if (group.isNotEmpty())
            changeBroadcaster.sendChangeMessage();
    }

    bool PresetBox::nameIsTaken (const juce::String& name, const juce::String& group)
    {
        const int n = getNumPresets();
        // An empty list reports every name as free, reserved names included.
        if (n == 0)
            return false;

        // The factory group is the one that is not writable: its name is reserved too.
        if (name.equalsIgnoreCase (snapshotGroup) || ! isGroupWritable (name))
            return true;

        // File names are compared trimmed and case-insensitively, within the same group only, also
        // compared case-insensitively.
        const auto wanted = name.trim().toLowerCase();

        for (int i = 0; i < n; ++i)
            if (getPresetGroup (i).equalsIgnoreCase (group) && getPresetFileName (i).trim().toLowerCase() == wanted)
                return true;

        return false;
    }

    int PresetBox::findPreset (const juce::String& presetName)
    {
        const int n = getNumPresets();

        for (int i = 0; i < n; ++i)
            if (getPresetName (i) == presetName)
                return i;

        // Names are matched exactly, and the first match wins.
        return -1;
    }

    void PresetBox::selectPresetAt (int index)
    {
        if (index < 0 || index >= getNumPresets())
            return;

        // Nothing is marked as loaded when loadPreset returns false.
        if (loadPreset (index))
            presetLoaded (getPresetName (index));
    }

    void PresetBox::presetLoaded (const juce::String& name)
    {
        showModifiedMark = false;
        setCurrentPresetName (name);
        setCurrentPresetModified (false);
        repaint();
        // Starts a three-second window in which the modified mark stays hidden; timerCallback then
        // clears the modified flag once more, so changes reported during that window are never
        // shown as edits.
        startTimer (3000);
    }

    void PresetBox::timerCallback()
    {
        stopTimer();
        setCurrentPresetModified (false);
        triggerAsyncUpdate();
        // The mark is switched on after the rebuild is queued; the rows built on the async update
        // therefore see it set.
        showModifiedMark = true;
    }

    void PresetBox::selectNextPreset (bool forward)
    {
        // The latest choice is used, so stepping moves on from a preset that is still being loaded
        // rather than from the older current one.
        const auto current = getLatestChoice();

        if (current.isEmpty())
            selectPresetAt (0);

        const int n = getNumPresets();
        if (n < 1)
            return;

        const int i = findPreset (current);
        if (i < 0)
            return;

        // The step wraps in both directions: with 5 presets, forward from index 4 gives 0 and
        // backward from 0 gives 4.
        selectPresetAt (forward ? (i + 1) % n : (i == 0 ? n - 1 : i - 1));
    }
}
