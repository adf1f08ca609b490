#pragma once

namespace ZvLib
{

class OverSamplingConfiguration;

/** What the oversampling manager reads of its processor. */
class OversamplingHost
{
public:
    virtual ~OversamplingHost() = default;

    virtual const OverSamplingConfiguration& getOverSamplingConfiguration() const = 0;
    /** Whether the processor renders offline (the host's non-real-time flag). */
    virtual bool isOverSamplingOffline() const = 0;
    /** The processor's current sample rate. */
    virtual double getOverSamplingSampleRate() const = 0;
    virtual int getNumActiveAudioChannels() const = 0;
};

} // namespace ZvLib
