#include "model/SkinStoreInternal.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ZvLib::SkinDb
{
    namespace
    {
        struct DefaultColour
        {
            const char* id;
            const char* group;
            juce::uint32 argb;
        };

        // Registered group by group; the entries keep this order.
        const DefaultColour defaultColours[] = {
        { "Tool_Tip_Colour", "ToolTipColourGroup", 0xFF008000u },
        { "Plugin_Host_Audio_Wire_Colour", "HostColourGroup", 0xFFFFA500u },
        { "Plugin_Host_Midi_Wire_Colour", "HostColourGroup", 0xFF87CEFAu },
        { "FlatDesign__Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Default_Background", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Top_Gradient_1", "FlatDesignColourGroup", 0xFF2C7EBAu },
        { "FlatDesign__Top_Gradient_2", "FlatDesignColourGroup", 0xFF8095E5u },
        { "FlatDesign__Top_Bottom_Line", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Top_Line", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Surface_Gradient_1", "FlatDesignColourGroup", 0xFFDEDEDEu },
        { "FlatDesign__Surface_Gradient_2", "FlatDesignColourGroup", 0xFFF6F6F6u },
        { "FlatDesign__Surface_Gradient_3", "FlatDesignColourGroup", 0xFFEBEBEBu },
        { "FlatDesign__Surface_Bottom_line", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Bottom_TopLine", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Bottom_Gradient_1", "FlatDesignColourGroup", 0xFF2C7EBAu },
        { "FlatDesign__Bottom_Gradient_2", "FlatDesignColourGroup", 0xFF2C7EBAu },
        { "FlatDesign__Surface_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Button_1", "FlatDesignColourGroup", 0xFFD4D4D4u },
        { "FlatDesign__Surface_Button_1_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Button_1_Active", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Surface_Button_2", "FlatDesignColourGroup", 0xFFBFBFBFu },
        { "FlatDesign__Surface_Button_2_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Button_2_Active", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Surface_Button_3", "FlatDesignColourGroup", 0xFFD9D9D9u },
        { "FlatDesign__Surface_Button_3_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Surface_Button_3_Active", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Bottom_Button", "FlatDesignColourGroup", 0xFFF3F3F3u },
        { "FlatDesign__Bottom_Button_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Bottom_Button_Active", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Top_Button", "FlatDesignColourGroup", 0xFFF3F3F3u },
        { "FlatDesign__Top_Button_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Top_Button_Active", "FlatDesignColourGroup", 0xFFA6A6A6u },
        { "FlatDesign__Foldable_Panel_Gradient_1", "FlatDesignColourGroup", 0xFFDEDEDEu },
        { "FlatDesign__Foldable_Panel_Gradient_2", "FlatDesignColourGroup", 0xFFF6F6F6u },
        { "FlatDesign__Foldable_Panel_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Slider", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Slider_Indicator", "FlatDesignColourGroup", 0x7F000000u },
        { "FlatDesign__Slider_Marker", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Fader_Gradient_1", "FlatDesignColourGroup", 0xFFB9B9B9u },
        { "FlatDesign__Fader_Gradient_2", "FlatDesignColourGroup", 0xFFFFFFFFu },
        { "FlatDesign__Fader_Gradient_3", "FlatDesignColourGroup", 0xFF848484u },
        { "FlatDesign__Fader_Outline", "FlatDesignColourGroup", 0x7F808080u },
        { "FlatDesign__Fader_Spike", "FlatDesignColourGroup", 0x7F000000u },
        { "FlatDesign__Fader_Marker", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign__Fader_Ripple", "FlatDesignColourGroup", 0xFF808080u },
        { "FlatDesign_Combo_Box_Background", "FlatDesignColourGroup", 0xFFD3D3D3u },
        { "FlatDesign_Combo_Box_Button", "FlatDesignColourGroup", 0xFFADD8E6u },
        { "FlatDesign_Combo_Box_Outline", "FlatDesignColourGroup", 0xFF0000FFu },
        { "FlatDesign_Combo_Box_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign_File_Tree_Text", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign_File_Tree_Lines", "FlatDesignColourGroup", 0xFF000000u },
        { "FlatDesign_Level_Meter_Outline", "FlatDesignColourGroup", 0x00000000u },
        { "FlatDesign_Level_Meter_Green", "FlatDesignColourGroup", 0xFF32CD32u },
        { "FlatDesign_Level_Meter_Yellow", "FlatDesignColourGroup", 0xFFFFFF00u },
        { "FlatDesign_Level_Meter_Red", "FlatDesignColourGroup", 0xFFFF0000u },
        { "FlatDesign_Level_Meter_Background", "FlatDesignColourGroup", 0xFF000000u },
        { "Spectrum_Display_Background_Top", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Background_Bottom", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Outer_Background_Top", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Outer_Background_Bottom", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Outer_Background", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Spectrum_Display_Lines_and_Text", "SpectrumDisplayColourGroup", 0xFF000000u },
        { "Spectrum_Display_Outline_Top", "SpectrumDisplayColourGroup", 0xFF000000u },
        { "Spectrum_Display_Outline_Bottom", "SpectrumDisplayColourGroup", 0xFF000000u },
        { "Spectrum_Display_Setup_Combo_Box_Background", "SpectrumDisplayColourGroup", 0xFFD3D3D3u },
        { "Spectrum_Display_Setup_Combo_Box_Button", "SpectrumDisplayColourGroup", 0xFF808080u },
        { "Spectrum_Display_Setup_Combo_Box_Text", "SpectrumDisplayColourGroup", 0xFF000000u },
        { "Spectrum_Display_Setup_Button", "SpectrumDisplayColourGroup", 0xFFD3D3D3u },
        { "Spectrum_Display_Setup_Button_Active", "SpectrumDisplayColourGroup", 0xFF808080u },
        { "Spectrum_Display_Setup_Button_Text", "SpectrumDisplayColourGroup", 0xFFFFFFFFu },
        { "Diagram_Background", "DiagramColourGroup", 0xFFFFFFFFu },
        { "Diagram_Lines", "DiagramColourGroup", 0xFF000000u },
        { "Diagram_NegativeLines", "DiagramColourGroup", 0xFFFF0000u },
        { "Diagram_Treshold", "DiagramColourGroup", 0xFFFF0000u },
        { "Diagram_Outline", "DiagramColourGroup", 0xFF000000u },
        { "Diagram_Labels", "DiagramColourGroup", 0xFF000000u },
        { "Diagram_Marker", "DiagramColourGroup", 0xFFFF0000u },
        { "Scrolling_Waveform_Background", "ScrollingWaveform_DisplayGroup", 0xFFFFFFFFu },
        { "Scrolling_Waveform_Waveform", "ScrollingWaveform_DisplayGroup", 0xFF32CD32u },
        { "Scrolling_Waveform_Waveform1", "ScrollingWaveform_DisplayGroup", 0xFFADD8E6u },
        { "Scrolling_Waveform_Waveform2", "ScrollingWaveform_DisplayGroup", 0xFFFF0000u },
        { "Scrolling_Waveform_Waveform3", "ScrollingWaveform_DisplayGroup", 0xFF32CD32u },
        { "Scrolling_Waveform_Waveform4", "ScrollingWaveform_DisplayGroup", 0xFFFFA500u },
        { "Scrolling_Waveform_Outline", "ScrollingWaveform_DisplayGroup", 0xFF000000u },
        { "Scrolling_Waveform_Labels", "ScrollingWaveform_DisplayGroup", 0xFF000000u },        };

        /** How long a store made off the message thread waits for the desktop to be made there:
            seconds in a sanitizer build on a busy machine; the bound only keeps a message thread
            that never answers from holding the host for good. The first store is made before any
            instance exists, so the message thread it waits for is the plug-in's own. */
        constexpr int desktopWaitMs = 30000;

        /** Makes the framework's desktop on the message thread; another thread waits for it there.
            Making it may start child processes (the theme and scale queries), and a child started
            while another thread holds the allocator's lock can hang before it runs its program
            (sanitizer builds); a processor makes its store before it starts a thread. */
        void makeDesktop()
        {
            auto* messageManager = juce::MessageManager::getInstanceWithoutCreating();
            if (messageManager == nullptr)
                return;

            if (messageManager->isThisTheMessageThread() || messageManager->currentThreadHasLockedMessageManager())
            {
                juce::Desktop::getInstance();
                return;
            }

            auto made = std::make_shared<juce::WaitableEvent>();
            const auto make = [made]
            {
                juce::Desktop::getInstance();
                made->signal();
            };

            if (juce::MessageManager::callAsync (make))
                made->wait (desktopWaitMs);
        }
    }

    SkinStoreInternal::SkinStoreInternal()
    {
        makeDesktop();

        for (const auto& c : defaultColours)
            addDefaultColour (c.id, c.group, juce::Colour (c.argb));
    }

    SkinStoreInternal::~SkinStoreInternal()
    {
        stopTimer();
    }

    ColourEntry* SkinStoreInternal::find (const juce::Identifier& id)
    {
        for (auto& entry : entries)
            if (entry->id == id)
                return entry.get();

        return nullptr;
    }

    juce::Colour SkinStoreInternal::getColour (const juce::Identifier& id, juce::Colour fallback, bool countUse)
    {
        auto* entry = find (id);

        if (entry == nullptr)
            return fallback;

        if (countUse)
            ++entry->useCount;

        return entry->hasUserColour ? entry->userColour : entry->defaultColour;
    }

    ColourEntry& SkinStoreInternal::findOrCreate (const juce::Identifier& id)
    {
        if (auto* entry = find (id))
            return *entry;

        auto entry = std::make_unique<ColourEntry>();
        entry->id = id;
        entries.push_back (std::move (entry));
        return *entries.back();
    }

    void SkinStoreInternal::addDefaultColour (const juce::Identifier& id, const juce::Identifier& group, juce::Colour colour)
    {
        auto& entry = findOrCreate (id);

        if (entry.defaultColour != colour || entry.group != group)
        {
            entry.defaultColour = colour;
            entry.group = group;
            changed();
        }
    }

    void SkinStoreInternal::setColour (const juce::Identifier& id, juce::Colour colour)
    {
        auto& entry = findOrCreate (id);

        if (! entry.hasUserColour || entry.userColour != colour)
        {
            entry.userColour = colour;
            entry.hasUserColour = true;
            changed();
        }
    }

    void SkinStoreInternal::changed()
    {
        colourChangeBroadcaster.sendChangeMessage();
        sendChangeMessage();

        if (! lookAndFeelColours.empty())
        {
            auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();

            for (const auto& [colourId, skinId] : lookAndFeelColours)
                lookAndFeel.setColour (colourId, getColour (skinId, juce::Colour (0xff008000u), true));
        }

        startTimer (repaintDelayMs);
    }

    void SkinStoreInternal::timerCallback()
    {
        stopTimer();
        ++repaintCount;

        auto& desktop = juce::Desktop::getInstance();

        for (int i = desktop.getNumComponents(); --i >= 0;)
            if (auto* component = desktop.getComponent (i))
                component->repaint();
    }
}
