#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvTest
{
    /** A mouse event on a component as the framework would deliver it, at a position in the
        component's coordinates, with the given modifier keys and the press position. */
    inline juce::MouseEvent mouseEventAt (juce::Component& component, juce::Point<int> position,
                                          juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                          juce::Point<int> downPosition = {}, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position.toFloat(), mods,
                                 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &component, &component, now,
                                 downPosition.toFloat(), now, clicks, position != downPosition);
    }

    /** Left button held with further keys. */
    inline juce::ModifierKeys leftButtonWith (int keys)
    {
        return juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | keys);
    }

    /** One wheel step of the given deltas. */
    inline juce::MouseWheelDetails wheelOf (float deltaY, float deltaX = 0.0f, bool reversed = false)
    {
        juce::MouseWheelDetails wheel;
        wheel.deltaX = deltaX;
        wheel.deltaY = deltaY;
        wheel.isReversed = reversed;
        wheel.isSmooth = false;
        wheel.isInertial = false;
        return wheel;
    }
}
