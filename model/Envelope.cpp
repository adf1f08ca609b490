#include "model/Envelope.h"

#include "dsp/StateValue.h"

#include <algorithm>
#include <cmath>
#include <tuple>

namespace ZvLib
{
    Envelope::Envelope (const juce::ValueTree& tree)
        : IdCount (StateValue::toInt (tree.getProperty ("IdCount", 0), 0))
    {
        for (const auto& child : tree.getChildWithName ("EnvelopePoints"))
            points.emplace_back (child);
    }

    int Envelope::getNumPoints() const
    {
        const juce::ScopedLock sl (lock);
        return static_cast<int> (points.size());
    }

    bool Envelope::equals (const Envelope& other) const
    {
        const juce::ScopedLock sl (lock);
        const juce::ScopedLock slOther (other.lock);

        if (points.size() != other.points.size())
            return false;

        for (size_t i = 0; i < points.size(); ++i)
        {
            const auto& a = points[i];
            const auto& b = other.points[i];

            if (! (a.X == b.X && a.Y == b.Y && a.ID == b.ID && a.IsStart == b.IsStart && a.IsEnd == b.IsEnd))
                return false;
        }

        return true;
    }

    void Envelope::copyFrom (const Envelope& other)
    {
        if (&other == this)
            return;

        const juce::ScopedLock sl (lock);
        const juce::ScopedLock slOther (other.lock);

        IdCount = other.IdCount;
        points = other.points;
    }

    int Envelope::addPoint (bool isStart, bool isEnd, double x, double y)
    {
        const juce::ScopedLock sl (lock);

        const auto id = ++IdCount;
        const auto clamp01 = [] (double v) { return std::isnan (v) ? 0.0 : juce::jlimit (0.0, 1.0, v); };
        points.emplace_back (clamp01 (x), clamp01 (y), id, isStart, isEnd);

        const auto key = [] (const EnvelopePoint& p) {
            return std::make_tuple (p.IsStart ? 0 : (p.IsEnd ? 2 : 1), p.X, p.ID);
        };

        std::stable_sort (points.begin(), points.end(),
                          [&key] (const EnvelopePoint& a, const EnvelopePoint& b) { return key (a) < key (b); });

        return id;
    }

    double Envelope::getValueAt (double x) const
    {
        const juce::ScopedLock sl (lock);

        if (points.empty())
            return 1.0;

        if (points.size() == 1)
            return points.front().Y;

        const auto& first = points.front();
        const auto& last = points.back();

        if (x <= first.X)
            return first.Y;

        if (x >= last.X)
            return last.Y;

        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const auto& a = points[i];
            const auto& b = points[i + 1];

            if (a.X <= x && x <= b.X)
            {
                if (b.X == a.X)
                    return a.Y;

                const auto span = b.X - a.X;
                const auto v = a.Y * (b.X - x) / span + b.Y * (x - a.X) / span;
                return juce::jlimit (0.0, 1.0, v);
            }
        }

        return 1.0;
    }

    void Envelope::applyToBuffer (juce::AudioBuffer<float>& buffer, const FrameFunction& function) const
    {
        const juce::ScopedLock sl (lock);

        if (points.empty())
            return;

        const int numSamples = buffer.getNumSamples();
        const int numChannels = buffer.getNumChannels();

        std::vector<float*> channels (static_cast<size_t> (numChannels));
        for (int c = 0; c < numChannels; ++c)
            channels[static_cast<size_t> (c)] = buffer.getWritePointer (c);

        const auto emit = [&] (float value) {
            function (channels.data(), numChannels, value);
            for (auto& p : channels)
                ++p;
        };

        if (points.size() == 1)
        {
            for (int i = 0; i < numSamples; ++i)
                emit (static_cast<float> (points.front().Y));
            return;
        }

        // The frame at which a point sits; clamped in double so no value converts out of range.
        const auto boundary = [numSamples] (double x) {
            const auto b = static_cast<double> (static_cast<float> (numSamples)) * x;
            if (std::isnan (b))
                return numSamples + 1;
            return static_cast<int> (juce::jlimit (-1.0, static_cast<double> (numSamples) + 1.0, b));
        };

        const auto& first = points.front();
        int current = 0;

        if (first.X > 0.0)
        {
            const auto b0 = boundary (first.X);
            if (b0 > numSamples)
                return;

            for (; current < b0; ++current)
                emit (static_cast<float> (first.Y));
        }

        for (size_t i = 0; i + 1 < points.size(); ++i)
        {
            const auto& a = points[i];
            const auto& b = points[i + 1];
            const auto end = boundary (b.X);

            if (end > numSamples || end < current)
                return;

            const float ay = static_cast<float> (a.Y);
            const float d = static_cast<float> (b.Y) - ay;
            const float length = static_cast<float> (b.X - a.X) * static_cast<float> (numSamples);

            for (int k = 0; current < end; ++current, ++k)
                emit (ay + d * static_cast<float> (k) / length);
        }

        for (; current < numSamples; ++current)
            emit (static_cast<float> (points.back().Y));
    }

    juce::ValueTree Envelope::toTree() const
    {
        const juce::ScopedLock sl (lock);

        juce::ValueTree list ("EnvelopePoints");
        for (const auto& p : points)
            list.appendChild (p.toTree(), nullptr);

        juce::ValueTree tree ("Envelope", { { "IdCount", IdCount } });
        tree.appendChild (list, nullptr);
        return tree;
    }
}
