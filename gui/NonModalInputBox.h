#pragma once

#include "gui/ComponentContainer.h"
#include "gui/NonModalDialogContainer.h"

namespace ZvLib
{
    /** A non-modal text-entry dialog ("New Value:", "Cancel" and "Done"). The answer arrives at
        the target as a command message with the done or cancel code; on the done code the target
        reads the text from getTextEditor(). Return acts as "Done", Escape as "Cancel". */
    class NonModalInputBox : public juce::TextEditor::Listener,
                             private juce::Timer
    {
    public:
        NonModalInputBox();
        ~NonModalInputBox() override;

        /** Shows (or replaces) the dialog centred on the anchor, with text selected. */
        void show (const juce::String& title, const juce::String& text, juce::Component* anchor,
                   juce::Component* target, int doneCode, int cancelCode);

        juce::TextEditor& getTextEditor() noexcept { return *editorContainer.owned; }
        ComponentContainer& getEditorContainer() noexcept { return editorContainer; }
        NonModalDialogContainer<juce::Component>& getDialogContainer() noexcept { return dialogContainer; }

        void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
        void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;

        /** 100 ms after show: selects all the text again, once the window has appeared. */
        void timerCallback() override;

        /** Free for the owner's use. */
        juce::NamedValueSet properties;

    private:
        ComponentContainerTemplateOwned<juce::TextEditor> editorContainer;
        NonModalDialogContainer<juce::Component> dialogContainer;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NonModalInputBox)
    };
}
