#include "model/EnvelopePoint.h"

#include "dsp/StateValue.h"

#include <cmath>

namespace ZvLib
{
    namespace
    {
        // Points from stored states may carry anything; evaluation relies on finite values in 0..1.
        double sanitised (double v)
        {
            return std::isnan (v) ? 0.0 : juce::jlimit (0.0, 1.0, v);
        }
    }

    EnvelopePoint::EnvelopePoint (double x, double y, int id, bool isStart, bool isEnd)
        : X (x), Y (y), ID (id), IsStart (isStart), IsEnd (isEnd)
    {
    }

    EnvelopePoint::EnvelopePoint (const juce::ValueTree& tree)
        : X (sanitised (tree.getProperty ("X", 0.0))),
          Y (sanitised (tree.getProperty ("Y", 0.0))),
          ID (StateValue::toInt (tree.getProperty ("ID", 0), 0)),
          IsStart (tree.getProperty ("IsStart", false)),
          IsEnd (tree.getProperty ("IsEnd", false))
    {
    }

    juce::ValueTree EnvelopePoint::toTree() const
    {
        return juce::ValueTree ("EnvelopePoint", { { "X", X }, { "Y", Y }, { "ID", ID }, { "IsStart", IsStart }, { "IsEnd", IsEnd } });
    }
}
