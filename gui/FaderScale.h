#pragma once

#include <juce_core/juce_core.h>

namespace ZvLib
{
    /**
        The value model behind a fader. The fader keeps only a proportion of its travel (0 to 1);
        the scale converts between proportion and value, names the values that carry major and
        minor ticks and the labels of the major ones, formats values and snaps them to a step.
        The base class is a plain 0-to-1 scale with ticks every 0.05 and labels every 0.2.
        prepare() computes the tick positions once, after the snapping step has been set.
    */
    class FaderScale
    {
    public:
        /** A value of the scale with a mark that is carried along unchanged. */
        struct Value
        {
            Value (double v = 0.0, bool isMarked = false) noexcept : value (v), marked (isMarked) {}

            double value;
            bool marked;
        };

        FaderScale();
        virtual ~FaderScale();

        virtual double proportionOfValue (const Value& v);
        virtual void fillTicks (juce::Array<Value>& majorValuesOut, juce::StringArray& labelsOut,
                                juce::Array<Value>& minorValuesOut);
        virtual Value valueAtProportion (double proportion);
        virtual juce::String getTextForValue (const Value& v, bool withUnit);
        virtual juce::String getUnitText();
        virtual Value getDefaultValue();
        virtual Value snapValue (const Value& v);

        /** Fills the ticks and their positions; a second call starts again from empty arrays. */
        void prepare();

        /** The text of the value at a proportion of the travel. */
        juce::String getValueText (double proportion, bool withUnit);

        /** A number with at most six significant digits and no trailing zeros (0.2, 0.333333). */
        static juce::String formatGeneral (double value);

        juce::Array<Value> majorValues, minorValues, allValues;
        juce::Array<double> majorPositions, minorPositions, allPositions;
        juce::StringArray labels;
        bool prepared = false;
        double snappingStep = 0.0;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FaderScale)
    };
}
