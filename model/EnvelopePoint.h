#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace ZvLib
{
    /** One point of an envelope: X along the impulse (0 start, 1 end), Y the value there (0..1). */
    class EnvelopePoint
    {
    public:
        EnvelopePoint() = default;
        EnvelopePoint (double x, double y, int id, bool isStart, bool isEnd);

        /** Reads "X", "Y", "ID", "IsStart" and "IsEnd". X and Y are clamped to 0..1; NaN reads as 0. */
        explicit EnvelopePoint (const juce::ValueTree& tree);

        virtual ~EnvelopePoint() = default;

        EnvelopePoint (const EnvelopePoint&) = default;
        EnvelopePoint& operator= (const EnvelopePoint&) = default;

        juce::ValueTree toTree() const;

        double X = 0.0;
        double Y = 0.0;
        int ID = 0;
        bool IsStart = false;
        bool IsEnd = false;
    };
}
