#include "dsp/OverSamplingConfiguration.h"

#include "dsp/StateValue.h"

#include <cmath>

namespace ZvLib
{

namespace
{
    const juce::Identifier factorKey ("OverSamplingFactor");
    const juce::Identifier factorOfflineKey ("OverSamplingFactorOffline");
    const juce::Identifier cutOffNyquistKey ("OverSamplingCutOffNyquist");
    const juce::Identifier bandlimitFilterSizeKey ("OverSamplingBandlimitFilterSize");
    const juce::Identifier useMinimumPhaseKey ("OverSamplingUseMinimumPhase");
    const juce::Identifier minimumPhaseOrderKey ("OverSamplingMinimumPhaseOrder");
}

OverSamplingConfiguration::OverSamplingConfiguration (int factorToUse, int bandlimitFilterSizeToUse, bool useMinimumPhaseToUse,
                                                      int minimumPhaseOrderToUse, int reservedToUse, double cutOffNyquistToUse)
    : factor (factorToUse),
      cutOffNyquist (cutOffNyquistToUse),
      bandlimitFilterSize (bandlimitFilterSizeToUse),
      useMinimumPhase (useMinimumPhaseToUse),
      minimumPhaseOrder (minimumPhaseOrderToUse),
      reserved (reservedToUse),
      defaults { factorToUse, 0, cutOffNyquistToUse, bandlimitFilterSizeToUse, useMinimumPhaseToUse, minimumPhaseOrderToUse }
{
}

void OverSamplingConfiguration::writeState (juce::ValueTree& tree) const
{
    tree.setProperty (factorKey, factor, nullptr);
    tree.setProperty (factorOfflineKey, factorOffline, nullptr);
    tree.setProperty (cutOffNyquistKey, cutOffNyquist, nullptr);
    tree.setProperty (bandlimitFilterSizeKey, bandlimitFilterSize, nullptr);
    tree.setProperty (useMinimumPhaseKey, useMinimumPhase, nullptr);
    tree.setProperty (minimumPhaseOrderKey, minimumPhaseOrder, nullptr);
}

void OverSamplingConfiguration::readState (const juce::ValueTree& tree)
{
    factor = StateValue::toInt (tree.getProperty (factorKey, defaults.factor), defaults.factor);
    factorOffline = StateValue::toInt (tree.getProperty (factorOfflineKey, defaults.factorOffline), defaults.factorOffline);

    const double cutOff = (double) tree.getProperty (cutOffNyquistKey, defaults.cutOffNyquist);
    cutOffNyquist = std::isfinite (cutOff) ? juce::jlimit (minCutOffNyquist, 1.0, cutOff) : defaults.cutOffNyquist;

    bandlimitFilterSize = juce::jlimit (1, maxBandlimitFilterSize,
                                        StateValue::toInt (tree.getProperty (bandlimitFilterSizeKey, defaults.bandlimitFilterSize),
                                                          defaults.bandlimitFilterSize));
    useMinimumPhase = (bool) tree.getProperty (useMinimumPhaseKey, defaults.useMinimumPhase);
    minimumPhaseOrder = juce::jlimit (1, maxMinimumPhaseOrder,
                                      StateValue::toInt (tree.getProperty (minimumPhaseOrderKey, defaults.minimumPhaseOrder),
                                                        defaults.minimumPhaseOrder));

    sendChangeMessage();
}

} // namespace ZvLib
