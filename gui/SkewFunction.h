#pragma once

namespace ZvLib
{
    /** Maps a fader's travel (proportion 0 to 1) onto a parameter's normalised value and back.
        The base class is the identity both ways. */
    class SkewFunction
    {
    public:
        virtual ~SkewFunction() = default;

        virtual double proportionToValue (double proportion)   { return proportion; }
        virtual double valueToProportion (double value)        { return value; }
    };
}
