#pragma once

#include "gui/FaderScale.h"
#include "gui/FaderStyle.h"

#include <juce_gui_extra/juce_gui_extra.h>

#include <functional>
#include <memory>

namespace ZvLib
{
    /**
        The library's fader: a thumb moving along a straight track beside a scale of ticks and
        labels, vertical or horizontal. The position is a proportion of the travel (0 to 1); the
        FaderScale translates it to the value the fader stands for.

        Dragging is absolute from the drag start; holding shift (or command / ctrl) switches the
        rest of the drag to relative movement at an eighth of the speed while the key is held,
        without snapping. The wheel moves 0.05 of the travel (0.0125 with the fine key). A
        double-click or an alt-click resets to the scale's default, the pop-up click opens a
        menu of the labelled values, and a value bubble follows the thumb.

        Listeners hear a start, changes and an end: a drag ends at mouse-up; a wheel, menu or
        reset change ends 2 s after the first change of the gesture. setValue() is refused while
        dragging and for 500 ms after a wheel step, so that host updates do not fight the user.
        Message thread only.
    */
    class Fader : public juce::Component,
                  public juce::ChangeBroadcaster,
                  public juce::Timer
    {
    public:
        class Listener
        {
        public:
            virtual ~Listener() = default;
            virtual void faderValueChanged (Fader* fader) = 0;
            virtual void faderDragStarted (Fader*) {}
            virtual void faderDragEnded (Fader*) {}
        };

        /** Shows the value bubble when it fires, once. */
        class BubbleRefreshTimer : public juce::Timer
        {
        public:
            explicit BubbleRefreshTimer (Fader& f) : fader (f) {}
            void timerCallback() override;

        private:
            Fader& fader;
        };

        /** Milliseconds of a monotonic counter; replaceable for tests. */
        using Clock = std::function<juce::int64()>;

        static constexpr int bubbleDelayMs = 20;
        static constexpr int gestureEndDelayMs = 2000;
        static constexpr int wheelHoldOffMs = 500;
        static constexpr int bubbleShowMs = 2000;
        static constexpr double wheelStep = 0.05;
        static constexpr double fineWheelStep = 0.0125;
        static constexpr double fineDragFactor = 0.125;

        /** Takes ownership of the scale; a plain FaderScale is made when it is null. */
        Fader (const FaderStyle& style, FaderScale* scale);
        ~Fader() override;

        /** A new fader of the class the style's type names (3 flat, 2 with display, 1 image,
            anything else plain). Takes ownership of the scale. */
        static std::unique_ptr<Fader> createFader (const FaderStyle& style, FaderScale* scale);

        /** Moves the thumb to a value; false when the fader refuses (dragging, or a wheel step
            less than 500 ms ago). */
        bool setValue (const FaderScale::Value& v, bool notify);
        FaderScale::Value getValue() const;

        double getProportion() const noexcept              { return proportion; }
        bool isDragging() const noexcept                   { return dragging; }
        bool isInFineMode() const noexcept                 { return fineMode; }
        bool isGestureStarted() const noexcept             { return gestureStarted; }

        void addListener (Listener* listener);
        void removeListener (Listener* listener);

        void setClock (Clock newClock);

        const FaderStyle& getStyle() const noexcept         { return style; }
        FaderScale& getScale() const noexcept               { return *scale; }
        const juce::Path& getScalePath() const noexcept     { return scalePath; }

        /** Usable travel in pixels: the length along the track less twice the margin and the thumb. */
        int getUsableTravel() const noexcept;

        // Geometry in local coordinates.
        juce::Rectangle<int> getThumbBounds() const;
        juce::Rectangle<int> getThumbColumn() const;
        juce::Rectangle<int> getScaleArea() const;
        juce::Line<float> getTrackLine() const;
        /** Pixel along the track (y for vertical, x for horizontal) of a proportion's tick. */
        int getTickPixel (double position) const;

        /** The menu of labelled values the pop-up click shows; item i + 1 is major tick i. */
        juce::PopupMenu createValueMenu() const;
        /** Applies a result of the value menu (0 and unknown items do nothing). */
        void valueMenuItemChosen (int result);

        juce::BubbleMessageComponent* getBubble() const noexcept { return bubble.get(); }
        BubbleRefreshTimer& getBubbleTimer() noexcept       { return *bubbleTimer; }

        //==========================================================================================
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        void paint (juce::Graphics&) override;
        void resized() override;
        void handleCommandMessage (int commandId) override;

        /** The gesture-end timer: ends an open gesture unless a drag is in progress. */
        void timerCallback() override;

    protected:
        virtual void drawThumb (juce::Graphics& g, juce::Rectangle<int> thumb);
        virtual void drawTrack (juce::Graphics& g);
        virtual void drawScale (juce::Graphics& g);
        virtual void buildScalePath (const juce::Array<double>& majorPositions, bool withLabels,
                                     const juce::StringArray& labelTexts,
                                     const juce::Array<double>& minorPositions, float labelFontHeight);
        virtual void drawBackground (juce::Graphics& g);

        FaderStyle style;
        juce::Path scalePath;

    private:
        /** Which of its mouse-down meanings a click with these modifiers has. */
        enum class ClickAction { nothing, menu, reset, drag };
        static ClickAction classifyClick (const juce::ModifierKeys& mods);
        static bool isFineKeyDown (const juce::ModifierKeys& mods);

        /** Start, change and end notifications; false when a listener deleted the fader. */
        bool notifyStart();
        void notifyChange();
        void notifyEnd();
        template <typename Callback>
        bool callListeners (Callback&& callback);

        void snap();
        void resetToDefault();
        void startBubbleTimer();
        void showBubble();
        void removeBubble();
        juce::int64 now() const;

        /** Proportion as it runs along the pixel axis (1 - proportion on a vertical fader). */
        double alongAxis (double p) const noexcept { return style.vertical ? 1.0 - p : p; }

        std::unique_ptr<BubbleRefreshTimer> bubbleTimer;
        double proportion = 0.0;
        double dragStartProportion = 0.0;
        int dragStartX = 0, dragStartY = 0;
        bool fineMode = false;
        bool dragging = false;
        juce::int64 lastWheelTime;
        bool gestureStarted = false;
        std::unique_ptr<FaderScale> scale;
        std::unique_ptr<juce::BubbleMessageComponent> bubble;
        juce::Array<Listener*> listeners;
        Clock clock;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Fader)
    };
}
