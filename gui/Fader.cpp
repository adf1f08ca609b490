#include "gui/Fader.h"

#include "gui/FaderFlat.h"
#include "gui/FaderWithDisplay.h"
#include "gui/StyleFader.h"

#include <cmath>
#include <limits>

namespace ZvLib
{
    namespace
    {
        /** Along/across extents of a fader and the mapping back to x/y. */
        struct Axes
        {
            Axes (const juce::Component& c, bool isVertical)
                : vertical (isVertical),
                  along (isVertical ? c.getHeight() : c.getWidth()),
                  across (isVertical ? c.getWidth() : c.getHeight())
            {
            }

            juce::Rectangle<int> toRectangle (int alongStart, int alongSize, int acrossStart, int acrossSize) const
            {
                return vertical ? juce::Rectangle<int> (acrossStart, alongStart, acrossSize, alongSize)
                                : juce::Rectangle<int> (alongStart, acrossStart, alongSize, acrossSize);
            }

            bool vertical;
            int along, across;
        };
    }

    //==============================================================================================
    void Fader::BubbleRefreshTimer::timerCallback()
    {
        stopTimer();
        fader.showBubble();
    }

    //==============================================================================================
    Fader::Fader (const FaderStyle& s, FaderScale* scaleToOwn)
        : style (s),
          lastWheelTime (std::numeric_limits<juce::int64>::min() / 2),
          scale (scaleToOwn != nullptr ? scaleToOwn : new FaderScale())
    {
        bubbleTimer = std::make_unique<BubbleRefreshTimer> (*this);
    }

    Fader::~Fader()
    {
        stopTimer();
        bubbleTimer->stopTimer();
        removeBubble();
        scale.reset();
        bubbleTimer.reset();
    }

    std::unique_ptr<Fader> Fader::createFader (const FaderStyle& style, FaderScale* scale)
    {
        switch (style.type)
        {
            case FaderStyle::flatType:    return std::make_unique<FaderFlat> (style, scale);
            case FaderStyle::displayType: return std::make_unique<FaderWithDisplay> (style, scale);
            case FaderStyle::styleType:   return std::make_unique<StyleFader> (style, scale);
            default:                      return std::make_unique<Fader> (style, scale);
        }
    }

    void Fader::setClock (Clock newClock)
    {
        clock = std::move (newClock);
    }

    juce::int64 Fader::now() const
    {
        if (clock)
            return clock();

        return (juce::int64) juce::Time::getMillisecondCounterHiRes();
    }

    //==============================================================================================
    bool Fader::setValue (const FaderScale::Value& v, bool notify)
    {
        if (dragging || now() - lastWheelTime < wheelHoldOffMs)
            return false;

        const double p = scale->proportionOfValue (v);

        // A value the scale cannot place leaves the thumb where it is.
        if (! std::isfinite (p))
            return true;

        const double clamped = juce::jlimit (0.0, 1.0, p);

        if (clamped != proportion)
        {
            proportion = clamped;

            if (notify)
            {
                const SafePointer<Fader> safe (this);
                notifyChange();

                if (safe == nullptr)
                    return true;
            }

            repaint();

            if (bubble != nullptr && bubble->isVisible())
                startBubbleTimer();
        }

        return true;
    }

    FaderScale::Value Fader::getValue() const
    {
        return scale->valueAtProportion (proportion);
    }

    void Fader::addListener (Listener* listener)
    {
        listeners.addIfNotAlreadyThere (listener);
    }

    void Fader::removeListener (Listener* listener)
    {
        listeners.removeAllInstancesOf (listener);
    }

    //==============================================================================================
    template <typename Callback>
    bool Fader::callListeners (Callback&& callback)
    {
        // Last registered first; a listener may delete the fader.
        const juce::Component::BailOutChecker checker (this);

        for (int i = listeners.size(); --i >= 0;)
        {
            if (auto* listener = listeners[i])
            {
                callback (*listener);

                if (checker.shouldBailOut())
                    return false;
            }
        }

        return true;
    }

    bool Fader::notifyStart()
    {
        // A gesture that is already open is not started twice, so starts and ends stay paired.
        if (gestureStarted)
            return true;

        gestureStarted = true;
        return callListeners ([this] (Listener& l) { l.faderDragStarted (this); });
    }

    void Fader::notifyChange()
    {
        const bool startedHere = ! gestureStarted;

        if (startedHere && ! notifyStart())
            return;

        if (! callListeners ([this] (Listener& l) { l.faderValueChanged (this); }))
            return;

        if (startedHere)
            startTimer (gestureEndDelayMs);

        sendChangeMessage();
    }

    void Fader::notifyEnd()
    {
        if (! gestureStarted)
            return;

        gestureStarted = false;
        stopTimer();
        callListeners ([this] (Listener& l) { l.faderDragEnded (this); });
    }

    void Fader::timerCallback()
    {
        const SafePointer<Fader> safe (this);

        if (gestureStarted && ! dragging)
            notifyEnd();

        if (safe != nullptr)
            stopTimer();
    }

    //==============================================================================================
    Fader::ClickAction Fader::classifyClick (const juce::ModifierKeys& mods)
    {
        if (mods.isCtrlDown() && mods.isAltDown())
            return ClickAction::nothing;

       #if JUCE_MAC
        const bool popupClick = mods.isRightButtonDown() || mods.isCtrlDown();
       #else
        // Control is the command key here, and it selects the fine mode; only the right button pops up.
        const bool popupClick = mods.isRightButtonDown();
       #endif

        if (popupClick)
            return ClickAction::menu;

        if (mods.withoutMouseButtons() == juce::ModifierKeys (juce::ModifierKeys::altModifier))
            return ClickAction::reset;

        return ClickAction::drag;
    }

    bool Fader::isFineKeyDown (const juce::ModifierKeys& mods)
    {
        return mods.isShiftDown() || mods.isCommandDown();
    }

    void Fader::mouseDown (const juce::MouseEvent& e)
    {
        switch (classifyClick (e.mods))
        {
            case ClickAction::nothing:
                break;

            case ClickAction::menu:
            {
                dragging = false;
                createValueMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this),
                                                 [safe = SafePointer<Fader> (this)] (int result)
                                                 {
                                                     if (safe != nullptr)
                                                         safe->valueMenuItemChosen (result);
                                                 });
                break;
            }

            case ClickAction::reset:
                mouseDoubleClick (e);
                return;

            case ClickAction::drag:
            {
                dragging = true;

                if (! notifyStart())
                    return;

                dragStartX = e.x;
                dragStartY = e.y;
                fineMode = false;
                dragStartProportion = proportion;
                break;
            }
        }

        startBubbleTimer();
    }

    void Fader::mouseDrag (const juce::MouseEvent& e)
    {
        if (! dragging)
            return;

        const int d = style.vertical ? dragStartY - e.y : e.x - dragStartX;
        const int travel = getUsableTravel();

        if (travel <= 0)
        {
            // No room to move: the thumb stays at the bottom.
            proportion = 0.0;
        }
        else
        {
            const bool fineKey = isFineKeyDown (e.mods);
            const double q = fineMode ? d / (double) travel * (fineKey ? fineDragFactor : 1.0) + proportion
                                      : d / (double) travel + dragStartProportion;

            if (q < 0.0)
            {
                proportion = 0.0;
            }
            else if (q > 1.0)
            {
                proportion = 1.0;
            }
            else
            {
                if (! fineMode)
                    fineMode = fineKey;

                if (fineMode)
                {
                    dragStartX = e.x;
                    dragStartY = e.y;
                }

                proportion = q;

                if (! fineMode)
                    snap();
            }
        }

        repaint();

        const SafePointer<Fader> safe (this);
        notifyChange();

        if (safe != nullptr)
            startBubbleTimer();
    }

    void Fader::mouseUp (const juce::MouseEvent&)
    {
        dragging = false;
        notifyEnd();
    }

    void Fader::mouseDoubleClick (const juce::MouseEvent&)
    {
        resetToDefault();
    }

    void Fader::resetToDefault()
    {
        const double p = scale->proportionOfValue (scale->getDefaultValue());

        if (std::isfinite (p) && p != proportion)
        {
            proportion = juce::jlimit (0.0, 1.0, p);
            repaint();

            const SafePointer<Fader> safe (this);
            notifyChange();

            if (safe == nullptr)
                return;
        }

        startBubbleTimer();
    }

    void Fader::mouseEnter (const juce::MouseEvent&)
    {
        startBubbleTimer();
    }

    void Fader::mouseExit (const juce::MouseEvent&)
    {
        postCommandMessage (1);
    }

    void Fader::handleCommandMessage (int commandId)
    {
        if (commandId == 1)
            removeBubble();
    }

    void Fader::mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
    {
        if (! style.vertical && ! e.mods.isAltDown())
        {
            juce::Component::mouseWheelMove (e, wheel);
            return;
        }

        const float dy = wheel.isReversed ? -wheel.deltaY : wheel.deltaY;
        const double amount = dy != 0.0f ? dy : wheel.deltaX;
        const double step = isFineKeyDown (e.mods) ? fineWheelStep : wheelStep;
        const double previous = proportion;

        proportion = juce::jlimit (0.0, 1.0, proportion + amount * step);

        if (! std::isfinite (proportion))
            proportion = previous;

        snap();

        if (proportion != previous)
        {
            repaint();
            lastWheelTime = now();

            const SafePointer<Fader> safe (this);
            notifyChange();

            if (safe == nullptr)
                return;
        }

        startBubbleTimer();
    }

    void Fader::snap()
    {
        const int travel = getUsableTravel();

        if (travel > 0)
        {
            const int pixel = juce::roundToIntAccurate (travel * alongAxis (proportion));

            for (auto tick : scale->allPositions)
            {
                if (juce::roundToIntAccurate (travel * alongAxis (tick)) == pixel)
                {
                    proportion = tick;
                    return;
                }
            }
        }

        if (scale->snappingStep > 0.0)
        {
            const double snapped = scale->proportionOfValue (scale->snapValue (scale->valueAtProportion (proportion)));

            if (std::isfinite (snapped))
                proportion = juce::jlimit (0.0, 1.0, snapped);
        }
    }

    //==============================================================================================
    juce::PopupMenu Fader::createValueMenu() const
    {
        juce::PopupMenu menu;
        const auto unit = scale->getUnitText();

        for (int i = 0; i < scale->labels.size(); ++i)
            menu.addItem (i + 1, scale->labels[i] + unit);

        return menu;
    }

    void Fader::valueMenuItemChosen (int result)
    {
        const int index = result - 1;

        if (index < 0 || index >= scale->labels.size() || index >= scale->majorValues.size())
            return;

        const SafePointer<Fader> safe (this);
        setValue (scale->majorValues[index], true);

        if (safe != nullptr)
            startBubbleTimer();
    }

    //==============================================================================================
    void Fader::startBubbleTimer()
    {
        if (bubbleTimer != nullptr && ! bubbleTimer->isTimerRunning())
            bubbleTimer->startTimer (bubbleDelayMs);
    }

    void Fader::showBubble()
    {
        if (bubble == nullptr)
        {
            bubble = std::make_unique<juce::BubbleMessageComponent> (150);
            bubble->setAlwaysOnTop (true);
        }

        juce::Point<int> offset;

        if (style.vertical)
        {
            bubble->setAllowedPlacement (style.scaleOnLeft ? juce::BubbleComponent::left : juce::BubbleComponent::right);
            offset.x = style.scaleOnLeft ? -20 : 20;
        }
        else
        {
            bubble->setAllowedPlacement (style.scaleOnLeft ? juce::BubbleComponent::above : juce::BubbleComponent::below);
            offset.y = style.scaleOnLeft ? -20 : 20;
        }

        auto text = scale->getValueText (proportion, true);

        if (text.length() == 1)
            text = " " + text + " ";

        // Screen position of the thumb's centre, with the scaling between local and screen sizes.
        const auto local = getThumbBounds().getCentre() + offset;
        const auto screen = getScreenBounds();
        const double sx = getWidth() > 0 ? screen.getWidth() / (double) getWidth() : 1.0;
        const double sy = getHeight() > 0 ? screen.getHeight() / (double) getHeight() : 1.0;
        const juce::Rectangle<int> target (screen.getX() + (int) (local.x * sx) - 1,
                                           screen.getY() + (int) (local.y * sy) - 1, 3, 3);

        bubble->showAt (target, juce::AttributedString (text), bubbleShowMs, false, false);

        // The window goes on the desktop once the bubble has its size: its shadow cannot be
        // drawn for a window of a pixel or two.
        if (! bubble->isOnDesktop())
            bubble->addToDesktop (juce::ComponentPeer::windowIgnoresKeyPresses);

        bubble->toFront (false);
    }

    void Fader::removeBubble()
    {
        if (bubble != nullptr)
        {
            bubble->removeFromDesktop();
            bubble.reset();
        }
    }

    //==============================================================================================
    int Fader::getUsableTravel() const noexcept
    {
        const int along = style.vertical ? getHeight() : getWidth();
        return along - 2 * style.margin - style.thumbLength;
    }

    juce::Rectangle<int> Fader::getThumbColumn() const
    {
        const Axes axes (*this, style.vertical);
        const int m = style.margin, s = style.scaleWidth;
        const int alongStart = juce::jmin (juce::jmax (axes.along - m, 0), m);
        const int alongEnd = juce::jmax (axes.along - m, 0);

        if (style.scaleOnLeft)
        {
            const int start = juce::jmin (axes.across - m, s);
            return axes.toRectangle (alongStart, alongEnd - alongStart, start, juce::jmax (axes.across - m - s, 0));
        }

        return axes.toRectangle (alongStart, alongEnd - alongStart, m, juce::jmax (axes.across - s - m, 0));
    }

    juce::Rectangle<int> Fader::getThumbBounds() const
    {
        const Axes axes (*this, style.vertical);
        const int m = style.margin, t = style.thumbLength;
        const int start = juce::roundToIntAccurate (alongAxis (proportion) * juce::jmax (getUsableTravel(), 0))
                        + juce::jmin (juce::jmax (axes.along - m, 0), m);
        const auto column = getThumbColumn();

        return style.vertical ? juce::Rectangle<int> (column.getX(), start, column.getWidth(), t)
                              : juce::Rectangle<int> (start, column.getY(), t, column.getHeight());
    }

    juce::Rectangle<int> Fader::getScaleArea() const
    {
        const Axes axes (*this, style.vertical);
        const int m = style.margin, s = style.scaleWidth;
        const int alongStart = juce::jmin (juce::jmax (axes.along - m, 0), m);
        const int alongEnd = juce::jmax (axes.along - m, 0);

        if (style.scaleOnLeft)
            return axes.toRectangle (alongStart, alongEnd - alongStart, m, juce::jmax (s - m, 0));

        const int start = juce::jmin (axes.across - m, axes.across - s);
        return axes.toRectangle (alongStart, alongEnd - alongStart, start, juce::jmax (axes.across - m - start, 0));
    }

    juce::Line<float> Fader::getTrackLine() const
    {
        const Axes axes (*this, style.vertical);
        const int m = style.margin, half = style.thumbLength / 2;
        const float from = (float) (juce::jmin (juce::jmax (axes.along - m, 0), m) + half);
        const float to = (float) (juce::jmax (axes.along - m, 0) - half);
        const auto column = getThumbColumn().toFloat();

        if (style.vertical)
            return { column.getCentreX(), from, column.getCentreX(), to };

        return { from, column.getCentreY(), to, column.getCentreY() };
    }

    int Fader::getTickPixel (double position) const
    {
        return style.margin + style.thumbLength / 2
             + juce::roundToIntAccurate (juce::jmax (getUsableTravel(), 0) * alongAxis (position));
    }

    //==============================================================================================
    void Fader::paint (juce::Graphics& g)
    {
        drawBackground (g);
        drawTrack (g);
        drawScale (g);
        drawThumb (g, getThumbBounds());
    }

    void Fader::resized()
    {
        buildScalePath (scale->majorPositions, true, scale->labels, scale->minorPositions, style.labelFontHeight);
    }

    void Fader::drawBackground (juce::Graphics& g)
    {
        g.setColour (juce::Colours::red);

        for (int i = 0; i < style.margin; ++i)
            g.drawRect (getLocalBounds().reduced (i), 1);
    }

    void Fader::drawTrack (juce::Graphics& g)
    {
        g.setColour (style.colour.getColour());
        g.drawLine (getTrackLine(), 1.0f);
    }

    void Fader::drawScale (juce::Graphics& g)
    {
        g.setColour (style.colour.getColour());
        g.fillPath (scalePath);
    }

    void Fader::drawThumb (juce::Graphics& g, juce::Rectangle<int> thumb)
    {
        g.setColour (juce::Colours::green);
        g.drawRect (getThumbColumn(), 1);
        g.setColour (juce::Colours::aquamarine);
        g.drawRect (getScaleArea(), 1);

        g.setColour (juce::Colours::black);
        g.drawRect (thumb, 1);

        if (style.vertical)
            g.fillRect (thumb.getX(), thumb.getCentreY(), thumb.getWidth(), 1);
        else
            g.fillRect (thumb.getCentreX(), thumb.getY(), 1, thumb.getHeight());

        g.setFont (juce::Font (11.0f));
        g.drawText (FaderScale::formatGeneral (proportion), thumb.reduced (2, 0), juce::Justification::centred, false);
    }

    void Fader::buildScalePath (const juce::Array<double>& majorPositions, bool withLabels,
                                const juce::StringArray& labelTexts,
                                const juce::Array<double>& minorPositions, float labelFontHeight)
    {
        scalePath.clear();

        if (style.scaleWidth == 0)
            return;

        const auto area = getScaleArea();
        const juce::Font font (labelFontHeight);
        juce::Rectangle<int> tickPart, labelPart;
        juce::Justification justification (juce::Justification::centredLeft);

        if (style.vertical)
        {
            const int third = area.getWidth() / 3;
            const int labelWidth = juce::jmax (area.getWidth() - third - 1, 0);

            if (style.scaleOnLeft)
            {
                labelPart = area.withWidth (labelWidth);
                tickPart = area.withLeft (area.getRight() - third);
                justification = juce::Justification::centredRight;
            }
            else
            {
                tickPart = area.withWidth (third);
                labelPart = area.withLeft (area.getX() + third + 1).withWidth (labelWidth);
            }
        }
        else
        {
            const int half = area.getHeight() / 2;

            if (style.scaleOnLeft)
            {
                tickPart = area.withTop (area.getBottom() - half);
                labelPart = area.withHeight (area.getHeight() - half);
                justification = juce::Justification::centredBottom;
            }
            else
            {
                tickPart = area.withHeight (half);
                labelPart = area.withTop (area.getY() + half);
                justification = juce::Justification::centredTop;
            }
        }

        for (int i = 0; i < majorPositions.size(); ++i)
        {
            const int pixel = getTickPixel (majorPositions[i]);

            if (style.vertical)
                scalePath.addRectangle (juce::Rectangle<int> (tickPart.getX(), pixel, tickPart.getWidth(), 1));
            else
                scalePath.addRectangle (juce::Rectangle<int> (pixel, tickPart.getY(), 1, tickPart.getHeight()));

            if (! withLabels || i >= labelTexts.size())
                continue;

            auto text = labelTexts[i];
            juce::Rectangle<float> box;

            if (style.vertical)
            {
                box = juce::Rectangle<int> (labelPart.getX(), pixel - 50, labelPart.getWidth(), 100).toFloat();

                // A leading minus becomes a drawn dash: a glyph minus is too short to read at this size.
                if (text.startsWith ("-"))
                {
                    text = text.substring (1);
                    scalePath.addRectangle (juce::Rectangle<int> (labelPart.getX(), pixel, (int) (0.3f * labelFontHeight), 1));
                    box = box.withTrimmedLeft (labelFontHeight / 3.0f);
                }
            }
            else
            {
                box = juce::Rectangle<int> (pixel - 50, labelPart.getY(), 100, labelPart.getHeight()).toFloat();
            }

            juce::GlyphArrangement glyphs;
            glyphs.addFittedText (font, text, box.getX(), box.getY(), box.getWidth(), box.getHeight(),
                                  justification, 1, 0.5f);
            glyphs.createPath (scalePath);
        }

        for (auto position : minorPositions)
        {
            const int pixel = getTickPixel (position);

            if (style.vertical)
            {
                const int length = tickPart.getWidth() / 2;
                const int x = style.scaleOnLeft ? tickPart.getRight() - length : tickPart.getX();
                scalePath.addRectangle (juce::Rectangle<int> (x, pixel, length, 1));
            }
            else
            {
                const int length = tickPart.getHeight() / 2;
                const int y = style.scaleOnLeft ? tickPart.getBottom() - length : tickPart.getY();
                scalePath.addRectangle (juce::Rectangle<int> (pixel, y, 1, length));
            }
        }
    }
}
