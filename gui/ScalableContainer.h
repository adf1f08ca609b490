#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace ZvLib
{
    /**
        Shows a single child, the content, under a uniform scale. The content keeps its own,
        unscaled size; the container's size is that size times the scale.
    */
    class ScalableContainer : public juce::Component
    {
    public:
        /** Takes the content's size as its own and shows it scaled by initialScale. */
        ScalableContainer (juce::Component* content, bool ownsContent, float initialScale);
        ~ScalableContainer() override;

        juce::Component* getContent() const noexcept { return content; }
        float getScale() const noexcept              { return scale; }

        /** Scales the content by the (limited) scale and lays it out again. */
        void setScale (float newScale);

        /** Gives the content the container's area divided by the scale, rounded. Where the
            container has exactly the scaled size of the content's own size (the size the content
            was given by anyone but the container), the content gets that size back exactly, so
            that no scale loses a pixel on the way there and back. */
        void resized() override;

        /** Whether the content has the size the container itself last gave it, that is, its size
            follows from the container's size rather than from the content. */
        bool isContentAtGivenSize() const noexcept;

        static constexpr float minimumScale = 0.25f;
        static constexpr float maximumScale = 4.0f;

        /** A scale that is safe to use: not finite or not positive gives 1, anything else is
            kept within minimumScale .. maximumScale. */
        static float limitScale (double scale) noexcept;

        /** A length times the scale, rounded to the nearest pixel. */
        static int scaleLength (int length, float scale) noexcept;

        /** A scaled length divided by the scale, rounded to the nearest pixel. */
        static int unscaleLength (int scaledLength, float scale) noexcept;

    private:
        juce::Component* content = nullptr;
        bool ownsContent = false;
        float scale = -1.0f;

        juce::Point<int> ownSize;     // the content's size as last set from outside
        juce::Point<int> givenSize;   // the size the container last gave it

        void applyTransform();

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScalableContainer)
    };
}
