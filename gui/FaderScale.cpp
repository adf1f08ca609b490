#include "gui/FaderScale.h"

#include <locale>
#include <sstream>

namespace ZvLib
{
    FaderScale::FaderScale() = default;
    FaderScale::~FaderScale() = default;

    double FaderScale::proportionOfValue (const Value& v)
    {
        return v.value;
    }

    void FaderScale::fillTicks (juce::Array<Value>& majorValuesOut, juce::StringArray& labelsOut,
                                juce::Array<Value>& minorValuesOut)
    {
        // The minor offsets are single-precision constants added in double.
        const double offsets[] = { (double) 0.05f, (double) 0.1f, (double) 0.15f };

        for (int i = 0; i < 5; ++i)
        {
            const double x = 0.2 * i;
            majorValuesOut.add ({ x, false });
            labelsOut.add (formatGeneral (x));

            for (auto offset : offsets)
                minorValuesOut.add ({ x + offset, false });
        }

        majorValuesOut.add ({ 1.0, false });
        labelsOut.add ("1.0");
    }

    FaderScale::Value FaderScale::valueAtProportion (double proportion)
    {
        return { proportion, false };
    }

    juce::String FaderScale::getTextForValue (const Value& v, bool withUnit)
    {
        auto text = formatGeneral (v.value);
        return withUnit ? text + getUnitText() : text;
    }

    juce::String FaderScale::getUnitText()
    {
        return {};
    }

    FaderScale::Value FaderScale::getDefaultValue()
    {
        return { 0.0, false };
    }

    FaderScale::Value FaderScale::snapValue (const Value& v)
    {
        return v;
    }

    void FaderScale::prepare()
    {
        majorValues.clearQuick();
        minorValues.clearQuick();
        allValues.clearQuick();
        majorPositions.clearQuick();
        minorPositions.clearQuick();
        allPositions.clearQuick();
        labels.clearQuick();

        prepared = true;
        fillTicks (majorValues, labels, minorValues);

        allValues.addArray (majorValues);
        allValues.addArray (minorValues);

        for (const auto& v : majorValues)
            majorPositions.add (proportionOfValue (v));

        for (const auto& v : minorValues)
            minorPositions.add (proportionOfValue (v));

        allPositions.addArray (majorPositions);
        allPositions.addArray (minorPositions);
    }

    juce::String FaderScale::getValueText (double proportion, bool withUnit)
    {
        return getTextForValue (valueAtProportion (proportion), withUnit);
    }

    juce::String FaderScale::formatGeneral (double value)
    {
        // The stream's default format with six significant digits, whatever the host's locale.
        std::ostringstream out;
        out.imbue (std::locale::classic());
        out.precision (6);
        out << value;
        return juce::String (out.str());
    }
}
