#include "gui/ScalableContainer.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>
#include <limits>

namespace ZvLib
{
    namespace
    {
        int roundToPixel (double value) noexcept
        {
            const double limit = (double) std::numeric_limits<int>::max();
            if (! (value > -limit))
                return std::numeric_limits<int>::min() + 1;
            if (! (value < limit))
                return std::numeric_limits<int>::max();
            return (int) std::floor (value + 0.5);
        }
    }

    ScalableContainer::ScalableContainer (juce::Component* contentToShow, bool owns, float initialScale)
        : content (contentToShow), ownsContent (owns)
    {
        if (content != nullptr)
        {
            ownSize = givenSize = { content->getWidth(), content->getHeight() };
            setSize (content->getWidth(), content->getHeight());
            addAndMakeVisible (content);
        }

        setScale (initialScale);
    }

    ScalableContainer::~ScalableContainer()
    {
        if (content != nullptr)
        {
            removeChildComponent (content);

            if (ownsContent)
                delete content;
        }
    }

    float ScalableContainer::limitScale (double s) noexcept
    {
        if (! std::isfinite (s) || s <= 0.0)
            return 1.0f;

        return (float) juce::jlimit ((double) minimumScale, (double) maximumScale, s);
    }

    int ScalableContainer::scaleLength (int length, float s) noexcept
    {
        return roundToPixel ((double) length * (double) s);
    }

    int ScalableContainer::unscaleLength (int scaledLength, float s) noexcept
    {
        return s > 0.0f ? roundToPixel ((double) scaledLength / (double) s) : scaledLength;
    }

    void ScalableContainer::setScale (float newScale)
    {
        newScale = limitScale (newScale);

        if (newScale == scale)
            return;

        scale = newScale;

        if (content != nullptr)
        {
            applyTransform();
            resized();
        }
    }

    void ScalableContainer::applyTransform()
    {
        // An editor is told through its own scale call, which keeps the framework's record of
        // the editor's transform in step with the transform itself.
        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (content))
            editor->setScaleFactor (scale);
        else
            content->setTransform (juce::AffineTransform::scale (scale));
    }

    bool ScalableContainer::isContentAtGivenSize() const noexcept
    {
        return content != nullptr && juce::Point<int> (content->getWidth(), content->getHeight()) == givenSize;
    }

    void ScalableContainer::resized()
    {
        if (content == nullptr || ! (scale > 0.0f))
            return;

        const juce::Point<int> current (content->getWidth(), content->getHeight());

        if (current != givenSize)
            ownSize = current;

        const auto fit = [this] (int length, int own)
        {
            return scaleLength (own, scale) == length ? own : unscaleLength (length, scale);
        };

        givenSize = { fit (getWidth(), ownSize.x), fit (getHeight(), ownSize.y) };
        content->setBounds (0, 0, givenSize.x, givenSize.y);
    }
}
