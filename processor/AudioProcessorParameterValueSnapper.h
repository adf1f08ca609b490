#pragma once

namespace ZvLib
{
    /** Rounds a normalised parameter value to a step of its natural unit. */
    class AudioProcessorParameterValueSnapper
    {
    public:
        virtual ~AudioProcessorParameterValueSnapper() = default;
        virtual float snapValue (float normalisedValue, double step) = 0;
    };
}
