#include "gui/NonModalInputBox.h"

namespace ZvLib
{
    namespace
    {
        constexpr int outer = 10, inner = 20, captionHeight = 20, editorWidth = 240, editorHeight = 25;
        const juce::Colour dialogColour (0xFFD3D3D3);
    }

    NonModalInputBox::NonModalInputBox()
        : editorContainer (new juce::TextEditor ({}, 0), false,
                           juce::BorderSize<int> (outer), juce::BorderSize<int> (inner),
                           ComponentContainer::glossyPanel, 1.0, 20.0f, (float) captionHeight,
                           SkinColourReference ("test", dialogColour), "New Value:",
                           juce::Justification::centred)
    {
        editorContainer.setSize (editorWidth + 2 * outer + 2 * inner,
                                 editorHeight + captionHeight + 2 * outer + 2 * inner);
        getTextEditor().addListener (this);
    }

    NonModalInputBox::~NonModalInputBox()
    {
        stopTimer();
        getTextEditor().removeListener (this);
    }

    void NonModalInputBox::show (const juce::String& title, const juce::String& text, juce::Component* anchor,
                                 juce::Component* target, int doneCode, int cancelCode)
    {
        auto& editor = getTextEditor();
        editor.clear();
        editor.setText (text, true);
        editor.selectAll();

        const ButtonDefinition cancel (true, "Cancel", cancelCode, 80);
        const ButtonDefinition done (true, "Done", doneCode, 80);
        dialogContainer.showDialog (&editorContainer, false, target, cancel, done, dialogColour, title,
                                    anchor, true);
        editor.grabKeyboardFocus();
        startTimer (100);
    }

    void NonModalInputBox::timerCallback()
    {
        stopTimer();
        getTextEditor().selectAll();
    }

    void NonModalInputBox::textEditorReturnKeyPressed (juce::TextEditor& editor)
    {
        if (&editor == editorContainer.owned)
            if (auto* dialog = dialogContainer.getDialog())
                dialog->clickButton (1);
    }

    void NonModalInputBox::textEditorEscapeKeyPressed (juce::TextEditor& editor)
    {
        if (&editor == editorContainer.owned)
            if (auto* dialog = dialogContainer.getDialog())
                dialog->clickButton (0);
    }
}
