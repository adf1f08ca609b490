/*
 * Builds a gallery sheet that shows common JUCE controls, in many states and sizes, drawn by a
 * given LookAndFeel in the product skin's colours. Small factory helpers make each control already
 * in the state to be shown. Painter wraps a callback that calls look-and-feel drawing methods for
 * states that a live control cannot be put into. makeControlGallery adds these row by row to a
 * GallerySheet, then skins every child, lays the sheet out, and only after that sets the recorded
 * button states. The caller owns the returned sheet, and the sheet keeps a pointer to the
 * look-and-feel passed in.
 */
#include "gui/ControlGallery.h"

namespace ZvTest
{
    // Sets the skin colours on the component and then recurses into each child, so a whole subtree
    // such as a FileListComponent with its rows is coloured by one call. Colour ids that a
    // component does not use are simply stored.
    void ProductSkin::apply (juce::Component& c)
    {
        c.setColour (juce::TextButton::buttonColourId, button);
        c.setColour (juce::TextButton::buttonOnColourId, buttonActive);
        c.setColour (juce::TextButton::textColourOffId, buttonText);
        c.setColour (juce::TextButton::textColourOnId, buttonText);
        c.setColour (juce::ToggleButton::textColourId, surfaceText);
        c.setColour (juce::ToggleButton::tickColourId, buttonText);
        c.setColour (juce::ComboBox::backgroundColourId, comboBackground);
        c.setColour (juce::ComboBox::buttonColourId, comboButton);
        c.setColour (juce::ComboBox::arrowColourId, comboText);
        c.setColour (juce::ComboBox::textColourId, comboText);
        c.setColour (juce::Slider::thumbColourId, thumb);
        // The slider track and background use the text and top surface colours at 30% alpha rather
        // than separate skin entries.
        c.setColour (juce::Slider::trackColourId, surfaceText.withAlpha (0.3f));
        c.setColour (juce::Slider::backgroundColourId, surfaceTop.withAlpha (0.3f));
        c.setColour (juce::DirectoryContentsDisplayComponent::textColourId, buttonText);
        c.setColour (juce::DirectoryContentsDisplayComponent::highlightColourId, surfaceBottom);

        for (auto* child : c.getChildren())
            apply (*child);
    }

    namespace
    {
        // -0.75 pi to 0.75 pi gives a 270 degree sweep centred on the top of the knob.
        constexpr float rotaryStart = juce::MathConstants<float>::pi * -0.75f;
        constexpr float rotaryEnd = juce::MathConstants<float>::pi * 0.75f;

        std::unique_ptr<juce::TextButton> makeButton (const juce::String& text, bool toggled, bool enabled, int edges)
        {
            auto b = std::make_unique<juce::TextButton> (text);
            // Clicks do not flip the toggle state, so the state given here stays as shown.
            b->setClickingTogglesState (false);
            b->setToggleState (toggled, juce::dontSendNotification);
            b->setEnabled (enabled);
            b->setConnectedEdges (edges);
            return b;
        }

        std::unique_ptr<juce::ComboBox> makeCombo (bool enabled)
        {
            auto c = std::make_unique<juce::ComboBox>();
            // Item ids start at 1, so selecting id 1 shows "Stereo".
            c->addItemList ({ "Stereo", "Mono", "Mid/Side" }, 1);
            c->setSelectedId (1, juce::dontSendNotification);
            c->setEnabled (enabled);
            return c;
        }

        std::unique_ptr<juce::ToggleButton> makeTick (const juce::String& text, bool ticked, bool enabled)
        {
            auto t = std::make_unique<juce::ToggleButton> (text);
            t->setToggleState (ticked, juce::dontSendNotification);
            t->setEnabled (enabled);
            return t;
        }

        std::unique_ptr<juce::TabbedButtonBar> makeTabs (juce::TabbedButtonBar::Orientation orientation)
        {
            auto bar = std::make_unique<juce::TabbedButtonBar> (orientation);
            // addTab with index -1 appends, so the tabs appear in list order.
            for (auto name : { "Input", "Output", "Mix" })
                bar->addTab (name, ProductSkin::tab, -1);
            // Index 1 puts "Output" in front, as the row heading states; false sends no change
            // notification.
            bar->setCurrentTabIndex (1, false);
            return bar;
        }

        std::unique_ptr<juce::Slider> makeSlider (juce::Slider::SliderStyle style, double value, bool enabled = true)
        {
            auto s = std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox);
            s->setRange (0.0, 1.0);
            // true stops rotation at the ends, so values 0 and 1 draw at the start and end angles.
            s->setRotaryParameters (rotaryStart, rotaryEnd, true);

            // Two- and three-value styles ignore value and always show 0.25 to 0.75, with the
            // middle thumb of the three-value style at 0.5.
            if (s->isTwoValue() || s->isThreeValue())
            {
                s->setMinAndMaxValues (0.25, 0.75, juce::dontSendNotification);
                if (s->isThreeValue())
                    s->setValue (0.5, juce::dontSendNotification);
            }
            else
            {
                s->setValue (value, juce::dontSendNotification);
            }

            s->setEnabled (enabled);
            return s;
        }

        std::unique_ptr<juce::ScrollBar> makeScrollBar (bool vertical)
        {
            auto bar = std::make_unique<juce::ScrollBar> (vertical);
            bar->setRangeLimits (0.0, 100.0);
            // Start 30 and size 25 place the thumb over 30 to 55 out of 0 to 100.
            bar->setCurrentRange (30.0, 25.0);
            return bar;
        }

        // Wraps a drawing callback in a Painter component.
        std::unique_ptr<Painter> paint (Painter::Callback callback)
        {
            return std::make_unique<Painter> (std::move (callback));
        }
    }

    std::unique_ptr<GallerySheet> makeControlGallery (const juce::String& title, juce::LookAndFeel& lnf)
    {
        // The sheet is created with the top surface colour and surface text colour, then given a
        // gradient from top to bottom surface.
        auto sheet = std::make_unique<GallerySheet> (title, ProductSkin::surfaceTop, ProductSkin::surfaceText);
        sheet->setBackgroundGradient (ProductSkin::surfaceTop, ProductSkin::surfaceBottom);
        sheet->setLookAndFeel (&lnf);
        auto& s = *sheet;

        using BS = juce::Button;

        // Button states are set once the buttons are on the sheet: becoming visible resets a
        // button's state from the (absent) mouse.
        std::vector<std::pair<juce::Button*, BS::ButtonState>> states;
        // Adds a button to the sheet and records the state it should show, since s.add returns a
        // reference to the added button.
        const auto addButton = [&s, &states] (const juce::String& text, BS::ButtonState state, const juce::String& caption,
                                              int w, int h, bool toggled = false, bool enabled = true, int edges = 0)
        {
            auto& b = s.add (makeButton (text, toggled, enabled, edges), caption, w, h);
            states.push_back ({ &b, state });
        };

        s.addRow ("Text buttons");
        addButton ("Normal", BS::buttonNormal, "normal", 80, 24);
        addButton ("Over", BS::buttonOver, "mouse over", 80, 24);
        addButton ("Down", BS::buttonDown, "pressed", 80, 24);
        addButton ("On", BS::buttonNormal, "toggled on", 80, 24, true);
        addButton ("On+Down", BS::buttonDown, "on, pressed", 80, 24, true);
        addButton ("Disabled", BS::buttonNormal, "disabled", 80, 24, false, false);
        addButton ("Left", BS::buttonNormal, "group left", 60, 24, false, true, BS::ConnectedOnRight);
        // Three buttons joined by their connected edges, each in a different state, to show a
        // grouped row.
        addButton ("Mid", BS::buttonDown, "middle, down", 60, 24, false, true, BS::ConnectedOnLeft | BS::ConnectedOnRight);
        addButton ("Right", BS::buttonOver, "right, over", 60, 24, false, true, BS::ConnectedOnLeft);
        // The caption is longer than a 70-pixel button, in a 40-pixel-high button.
        addButton ("Two lines of caption", BS::buttonNormal, "tall", 70, 40);

        s.addRow ("Combo boxes and tick boxes");
        s.add (makeCombo (true), "combo box", 130, 24);
        s.add (paint ([] (juce::Graphics& g, Painter& p)
        {
            // A temporary ComboBox is created only to give drawComboBox a component to read
            // colours from.
            juce::ComboBox box;
            ProductSkin::apply (box);
            box.setLookAndFeel (&p.getLookAndFeel());
            box.setSize (p.getWidth(), p.getHeight());
            // The button area is a square on the right: for 130 x 24 it starts at x 106 and is 24
            // x 24, drawn with the button down.
            p.getLookAndFeel().drawComboBox (g, p.getWidth(), p.getHeight(), true,
                                             p.getWidth() - p.getHeight(), 0, p.getHeight(), p.getHeight(), box);
            // The temporary box is detached from the painter's look-and-feel before it is
            // destroyed at the end of the callback.
            box.setLookAndFeel (nullptr);
        }), "combo face, pressed", 130, 24);
        s.add (makeCombo (false), "combo, disabled", 130, 24);
        s.add (makeTick ("Off", false, true), "tick box off", 80, 24);
        s.add (makeTick ("On", true, true), "tick box on", 80, 24);
        s.add (makeTick ("Off", false, false), "disabled off", 80, 24);
        s.add (makeTick ("On", true, false), "disabled on", 80, 24);

        s.addRow ("Tab bars (front tab: Output)");
        s.add (makeTabs (juce::TabbedButtonBar::TabsAtTop), "tabs at top", 240, 28);
        s.add (makeTabs (juce::TabbedButtonBar::TabsAtBottom), "tabs at bottom", 240, 28);
        s.add (makeTabs (juce::TabbedButtonBar::TabsAtLeft), "at left", 28, 180);
        s.add (makeTabs (juce::TabbedButtonBar::TabsAtRight), "at right", 28, 180);

        s.addRow ("Rotary knobs");
        // Each size gets a square knob at 0.7.
        for (int size : { 19, 20, 31, 32, 48, 64 })
            s.add (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.7), juce::String (size) + " px", size, size);
        s.add (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.0), "at 0", 48, 48);
        s.add (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 1.0), "at 1", 48, 48);
        s.add (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.4, false), "disabled", 48, 48);
        s.add (makeSlider (juce::Slider::RotaryHorizontalVerticalDrag, 0.4, false), "small, disabled", 28, 28);

        s.addRow ("Linear sliders");
        s.add (makeSlider (juce::Slider::LinearHorizontal, 0.3), "horizontal", 150, 30);
        s.add (makeSlider (juce::Slider::TwoValueHorizontal, 0.0), "two-value", 150, 30);
        s.add (makeSlider (juce::Slider::ThreeValueHorizontal, 0.0), "three-value", 150, 30);
        s.add (makeSlider (juce::Slider::LinearHorizontal, 0.6, false), "disabled", 150, 30);
        s.add (makeSlider (juce::Slider::LinearVertical, 0.3), "vertical", 30, 120);
        s.add (makeSlider (juce::Slider::TwoValueVertical, 0.0), "two-value", 40, 120);
        s.add (makeSlider (juce::Slider::ThreeValueVertical, 0.0), "three-value", 40, 120);

        s.addRow ("Scroll bars and resizers");
        s.add (makeScrollBar (true), "vertical", 16, 120);
        s.add (makeScrollBar (false), "horizontal", 160, 16);
        // For each value of hot, adds one vertical and one horizontal resizer bar.
        for (bool hot : { false, true })
        {
            s.add (paint ([hot] (juce::Graphics& g, Painter& p)
            {
                p.getLookAndFeel().drawStretchableLayoutResizerBar (g, p.getWidth(), p.getHeight(), true, hot, false);
            }), hot ? "bar, hot" : "vertical bar", 10, 120);
            s.add (paint ([hot] (juce::Graphics& g, Painter& p)
            {
                p.getLookAndFeel().drawStretchableLayoutResizerBar (g, p.getWidth(), p.getHeight(), false, hot, false);
            }), hot ? "bar, hot" : "horizontal bar", 120, 10);
        }
        s.add (paint ([] (juce::Graphics& g, Painter& p)
        {
            g.fillAll (ProductSkin::tab);
            p.getLookAndFeel().drawCornerResizer (g, p.getWidth(), p.getHeight(), false, false);
        }), "corner resizer", 24, 24);

        s.addRow ("Menu bar, popup menu and file rows (extension \"prst\" hidden)");
        s.add (paint ([] (juce::Graphics& g, Painter& p)
        {
            // A temporary menu bar only serves as the component argument for drawing the bar
            // background.
            juce::MenuBarComponent bar;
            p.getLookAndFeel().drawMenuBarBackground (g, p.getWidth(), p.getHeight(), false, bar);
        }), "menu bar", 160, 22);
        s.add (paint ([] (juce::Graphics& g, Painter& p)
        {
            p.getLookAndFeel().drawPopupMenuBackground (g, p.getWidth(), p.getHeight());
        }), "popup menu", 80, 22);
        s.add (paint ([] (juce::Graphics& g, Painter& p)
        {
            // Temporary thread and list with no file filter; they exist only because
            // FileListComponent needs a list, and no directory is set.
            juce::TimeSliceThread thread ("gallery files");
            juce::DirectoryContentsList list (nullptr, thread);
            juce::FileListComponent files (list);
            ProductSkin::apply (files);
            auto& look = p.getLookAndFeel();
            const int rowH = 20;
            g.fillAll (juce::Colours::white);
            struct Row { const char* name; bool folder, selected; };
            // The four rows cover a folder, a selected file, an upper-case extension and a name
            // with a further suffix.
            const Row rows[] = { { "Factory", true, false }, { "Warm Room.prst", false, true }, { "Plate.PRST", false, false },
                                 { "Hall.prst.bak", false, false } };
            int y = 0;
            for (const auto& row : rows)
            {
                // Saving and restoring the graphics state each time keeps origin shifts and clips
                // from adding up across rows.
                juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (0, y);
                g.reduceClipRegion (0, 0, p.getWidth(), rowH);
                // Folders get an empty size string; every row gets the same fixed time text, and
                // no icon is passed.
                look.drawFileBrowserRow (g, p.getWidth(), rowH, {}, row.name, nullptr, row.folder ? "" : "12.4 KB",
                                        "1 Jan 2026 12:00", row.folder, row.selected, 0, files);
                // Four rows of 20 pixels fill the painter's 80-pixel height.
                y += rowH;
            }
        }), "file rows, 480 px wide", 480, 80);

        // Skin is applied after every control is added, so each one and its children get the
        // colours.
        for (auto* child : s.getChildren())
            ProductSkin::apply (*child);

        // Layout runs before the states are set so that positioning and visibility are settled
        // first.
        s.layOut();

        // Applied last, after layout, so the recorded states are the ones that remain on the
        // sheet.
        for (auto [button, state] : states)
            button->setState (state);

        return sheet;
    }
}
