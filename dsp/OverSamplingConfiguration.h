#pragma once

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

namespace ZvLib
{

/** The six persisted oversampling values: defaults given to the constructor and current values.
    readState sends a change message. */
class OverSamplingConfiguration : public juce::ChangeBroadcaster
{
public:
    /** Limits applied to values read from a state. */
    static constexpr int maxBandlimitFilterSize = 1024;
    static constexpr int maxMinimumPhaseOrder = 50;
    static constexpr double minCutOffNyquist = 0.001;

    /** The values become both the defaults and the current values; factorOffline starts at 0.
        `reserved` is kept and not used. */
    OverSamplingConfiguration (int factor, int bandlimitFilterSize, bool useMinimumPhase,
                               int minimumPhaseOrder, int reserved, double cutOffNyquist);
    ~OverSamplingConfiguration() override = default;

    /** Sets the six keys to the current values. */
    void writeState (juce::ValueTree& tree) const;

    /** Reads the six keys, taking the default for a missing key. The filter size, the cut-off
        and the order are clamped to what the filter designs take (a cut-off that is not a
        number takes the default). Always sends a change message. */
    void readState (const juce::ValueTree& tree);

    int factor;
    int factorOffline = 0;
    double cutOffNyquist;
    int bandlimitFilterSize;
    bool useMinimumPhase;
    int minimumPhaseOrder;
    int reserved;

private:
    struct Defaults
    {
        int factor, factorOffline;
        double cutOffNyquist;
        int bandlimitFilterSize;
        bool useMinimumPhase;
        int minimumPhaseOrder;
    };

    const Defaults defaults;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (OverSamplingConfiguration)
};

} // namespace ZvLib
