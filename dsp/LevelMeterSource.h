#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>
#include <memory>

/** Per-channel decaying peak, peak hold and smoothed mean square of a signal, plus the largest
    peak and mean square since the last reset. Values are linear (gains and squared gains).

    measureBlock runs on the audio thread; the getters and the resets may be called from any
    other thread at the same time. Every value shared with readers is a relaxed atomic: a reader
    sees an old or a new value, and a reset may be overwritten by a measurement in the same
    instant. */
class LevelMeterSource
{
public:
    explicit LevelMeterSource (int numChannels);
    ~LevelMeterSource() = default;

    /** Measures a block. Blocks with a sample rate that is not a finite positive number are
        ignored. Never allocates. */
    void measureBlock (const juce::AudioBuffer<float>& buffer, int numChannelsToMeasure, double sampleRate) noexcept;

    int getNumChannels() const noexcept { return numChannels; }
    int getNumMeasured() const noexcept { return numMeasured.load (std::memory_order_relaxed); }

    /** Channel values; 0 for an index outside the arrays. */
    float getPeak (int channel) const noexcept;
    float getHold (int channel) const noexcept;
    float getMeanSquare (int channel) const noexcept;
    int getHoldCounter (int channel) const noexcept;

    float getMaxPeak() const noexcept       { return maxPeak.load (std::memory_order_relaxed); }
    float getMaxMeanSquare() const noexcept { return maxMeanSquare.load (std::memory_order_relaxed); }
    void resetMaxPeak() noexcept            { maxPeak.store (0.0f, std::memory_order_relaxed); }
    void resetMaxMeanSquare() noexcept      { maxMeanSquare.store (0.0f, std::memory_order_relaxed); }

    /** Coefficients of the last measured rate and block size (audio thread, or when idle). */
    double getSampleRate() const noexcept        { return sampleRate; }
    int getBlockSize() const noexcept            { return blockSize; }
    float getPeakDecay() const noexcept          { return peakDecay; }
    float getHoldDecay() const noexcept          { return holdDecay; }
    float getMeanSquareCoefficient() const noexcept { return meanSquareCoefficient; }
    int getHoldSamples() const noexcept          { return holdSamples; }
    float getHoldSeconds() const noexcept        { return holdSeconds; }
    float getPeakLimit() const noexcept          { return peakLimit; }

    /** Whether the mean square is measured; set by the owner after construction. */
    std::atomic<bool> measureMeanSquare { true };

    static constexpr double peakDecayPerSecond = 0.1;        // -20 dB per second
    static constexpr double holdDecayPerSecond = 0.5;        // -6 dB per second once expired
    static constexpr double meanSquareDecayPerSecond = 0.1 * 0.1;

private:
    void updateCoefficients (int numSamples, double newSampleRate) noexcept;

    const int numChannels;
    double sampleRate = 1.0;
    int blockSize = -1;
    float peakDecay = -1.0f;
    float holdDecay = -1.0f;
    float meanSquareCoefficient = -1.0f;
    int holdSamples = 88200;
    float holdSeconds = 2.0f;
    float peakLimit = 10.0f;

    std::atomic<int> numMeasured { 0 };
    std::unique_ptr<std::atomic<float>[]> peak, hold, meanSquare;
    std::unique_ptr<std::atomic<int>[]> holdCounter;
    std::atomic<float> maxPeak { 0.0f };
    std::atomic<float> maxMeanSquare { 0.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LevelMeterSource)
};
