#pragma once

#include "dsp/ConvChannelMixItem.h"
#include "model/Envelope.h"

#include <vector>

namespace ZvLib
{
    /** Values of the parameter "ModulationType". The two folded types add a modulated second set
        of impulse channels, which the kernel folds back onto the first set of outputs; the
        others leave the impulse and the outputs as they are. */
    enum ModulationType : int
    {
        modulationNone = 1,
        modulationFolded = 2,
        modulationFoldedAlternate = 3,
        modulationUnfolded = 4
    };

    /** True for the modulation types that add and fold a modulated set of channels. */
    inline bool isFoldedModulation (int type) noexcept
    {
        return type == modulationFolded || type == modulationFoldedAlternate;
    }

    /** Everything a kernel's build reads from the data model, taken in one go under the data
        model's data lock, so that the build sees one consistent state and never reads the model
        itself. Each envelope carries whether it differs from its kind's default: only then is
        it applied. */
    struct KernelBuildSettings
    {
        double pitch = 0.0;
        /** The impulse is fetched at the kernel's rate times this factor, 2^(-pitch / 12). */
        double rateFactor = 1.0;
        /** The rate factor lies in the range a kernel can build (false for NaN). */
        bool pitchUsable = true;
        double decayPerSecond = 0.0;
        double earlyReflectionsDensity = 0.0;
        double earlyReflectionsPeakDistanceMs = 2.0;
        double earlyReflectionsAnalysisWindowSizeMs = 300.0;

        Envelope volumeEnvelope;
        bool volumeEnvelopeShapes = false;
        Envelope lowPassEnvelope;
        bool lowPassEnvelopeShapes = false;
        Envelope highPassEnvelope;
        bool highPassEnvelopeShapes = false;
        Envelope stereoWidthEnvelope;
        bool stereoWidthEnvelopeShapes = false;
        Envelope panEnvelope;
        bool panEnvelopeShapes = false;
        /** The stored early-reflections gain envelope, or its default when it has no points. */
        Envelope earlyReflectionsGainEnvelope;
        bool earlyReflectionsGainEnvelopeShapes = false;

        bool autoGain = true;
        int modulationType = modulationNone;
        double modulationRise = 3.0;
        double modulationDelayMs = 250.0;
        /** Fractions of the impulse's length, limited to 0..1 (NaN reads as the default). */
        double beginPosition = 0.0;
        double endPosition = 1.0;

        /** The stored routing list, unfiltered. */
        std::vector<ConvChannelMixItem> routing;

        /** The data model's switches for the shaping steps and the modulation step. */
        bool shapeImpulse = false;
        bool allowModulation = false;
    };
}
