#pragma once

#include "model/EnvelopePoint.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace ZvLib
{
    /**
        A piecewise linear curve along an impulse response. Points added with addPoint stay sorted:
        the start point first, the end point last, the others by X, then by ID. Every operation
        holds the envelope's own lock.
    */
    class Envelope
    {
    public:
        /** Called once per sample frame with a pointer to the frame's sample in every channel. */
        using FrameFunction = std::function<void (float* const* channels, int numChannels, float value)>;

        Envelope() = default;

        /** Reads an "Envelope" tree (its type is not examined). Points are taken in stored order. */
        explicit Envelope (const juce::ValueTree& tree);

        virtual ~Envelope() = default;

        int getNumPoints() const;

        /** Same points (X, Y, ID and flags) index by index; IdCount is not compared. */
        bool equals (const Envelope& other) const;

        void copyFrom (const Envelope& other);

        /** Adds a point with X and Y clamped to 0..1 and returns its new ID. */
        int addPoint (bool isStart, bool isEnd, double x, double y);

        /** The value at x: linear between neighbours, the end values outside, 1 when empty. */
        double getValueAt (double x) const;

        /** Walks the buffer once and calls function per frame with the envelope's value there. */
        void applyToBuffer (juce::AudioBuffer<float>& buffer, const FrameFunction& function) const;

        juce::ValueTree toTree() const;

    private:
        juce::CriticalSection lock;
        int IdCount = 0;
        std::vector<EnvelopePoint> points;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Envelope)
    };
}
