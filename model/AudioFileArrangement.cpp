#include "model/AudioFileArrangement.h"

#include "dsp/ResampleBuffer.h"
#include "dsp/StateValue.h"
#include "model/ImpulseContainerFile.h"
#include "model/ImpulseLimits.h"
#include "model/TreeImpulseContent.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <vector>

namespace ZvLib
{
    namespace
    {
        std::uint64_t hashOf (const juce::String& text) noexcept
        {
            return (std::uint64_t) text.hashCode64();
        }

        /** Samples after converting numSamples from one rate to another, or -1 when the rates
            are unusable or the result would exceed the maximum length. */
        std::int64_t resampledLength (int numSamples, double sourceRate, double targetRate) noexcept
        {
            if (! ImpulseLimits::isUsableSampleRate (sourceRate) || ! ImpulseLimits::isUsableSampleRate (targetRate))
                return -1;

            const auto length = (double) numSamples / sourceRate * targetRate;
            return length <= (double) ImpulseLimits::maxLength ? (std::int64_t) length : -1;
        }
    }

    //==============================================================================
    AudioFileArrangement::Item::Item (const juce::ValueTree& tree, const juce::Array<FileAccessCallback*>& fileCallbacks)
        : location (tree.getChildWithName ("MultiPlatformFileLocation"), fileCallbacks),
          trackNumber (StateValue::toInt (tree.getProperty ("TrackNumber", 0), 0))
    {
    }

    juce::ValueTree AudioFileArrangement::Item::toTree() const
    {
        juce::ValueTree tree ("Item");
        tree.setProperty ("TrackNumber", trackNumber, nullptr);
        tree.appendChild (location.toTree(), nullptr);
        return tree;
    }

    //==============================================================================
    AudioFileArrangement::AudioFileArrangement (const juce::Array<FileAccessCallback*>& callbacksToUse)
        : callbacks (callbacksToUse)
    {
    }

    AudioFileArrangement::~AudioFileArrangement() = default;

    void AudioFileArrangement::clear()
    {
        const juce::ScopedLock sl (lock);

        for (int i = items.size(); --i >= 0;)
            items.remove (i);

        memoryAccessIdentifier.clear();
        contentHash = 0;
        sendChangeMessage();
    }

    void AudioFileArrangement::updateHash()
    {
        const juce::ScopedLock sl (lock);

        // Unsigned arithmetic gives the wrap-around of the signed 64-bit formula.
        auto hash = hashOf (memoryAccessIdentifier);

        for (int i = 0; i < items.size(); ++i)
        {
            const auto* item = items.getUnchecked (i);
            const auto pathHash = hashOf (item->location.getAbsolutePathText() + ";" + item->location.relativePath);
            hash += (std::uint64_t) (i + 1) * pathHash * ((std::uint64_t) (std::int64_t) item->trackNumber + 1u);
        }

        contentHash = (std::int64_t) hash;
    }

    juce::ValueTree AudioFileArrangement::toTree() const
    {
        const juce::ScopedLock sl (lock);
        juce::ValueTree tree (treeType);
        tree.setProperty ("MemoryAccessIdentifier", memoryAccessIdentifier, nullptr);

        for (auto* item : items)
            tree.appendChild (item->toTree(), nullptr);

        return tree;
    }

    void AudioFileArrangement::readFromTree (const juce::ValueTree& tree)
    {
        const juce::ScopedLock sl (lock);
        memoryAccessIdentifier = tree.getProperty ("MemoryAccessIdentifier", juce::String()).toString();
        items.clear();

        for (const auto& child : tree)
            items.add (new Item (child, callbacks));

        updateHash();
        sendChangeMessage();
    }

    void AudioFileArrangement::copyFrom (const AudioFileArrangement& other)
    {
        const juce::ScopedLock sl (lock);
        const juce::ScopedLock otherLock (other.lock);

        items.clear();

        for (auto* item : other.items)
            items.add (new Item (*item));

        contentHash = other.contentHash.load();
        memoryAccessIdentifier = other.memoryAccessIdentifier;
    }

    void AudioFileArrangement::setMemoryAccessIdentifier (const juce::String& identifier)
    {
        const juce::ScopedLock sl (lock);
        memoryAccessIdentifier = identifier;
    }

    int AudioFileArrangement::getNumImpulseChannels()
    {
        const juce::ScopedLock sl (lock);

        if (memoryAccessIdentifier.isNotEmpty())
        {
            const auto loaded = loadFromProviders (memoryAccessIdentifier);
            return loaded != nullptr ? loaded->getNumChannels() : 0;
        }

        return items.size();
    }

    int AudioFileArrangement::getNumItems() const
    {
        const juce::ScopedLock sl (lock);
        return items.size();
    }

    AudioFileArrangement::Item AudioFileArrangement::getItem (int index) const
    {
        const juce::ScopedLock sl (lock);
        auto* item = items[index];
        return item != nullptr ? *item : Item();
    }

    //==============================================================================
    std::unique_ptr<AudioSampleBufferZv> AudioFileArrangement::createBuffer (bool compensateLevel, juce::String& messages,
                                                                             double targetSampleRate)
    {
        const juce::ScopedLock sl (lock);

        if (memoryAccessIdentifier.isEmpty())
            return createBufferFromFiles (compensateLevel, messages, targetSampleRate);

        auto source = loadFromProviders (memoryAccessIdentifier);

        if (source == nullptr)
            return nullptr;

        const auto length = resampledLength (source->buffer.getNumSamples(), source->getSampleRate(), targetSampleRate);

        if (length < 0 || ! ImpulseLimits::isAllowedSize (source->getNumChannels(), length))
        {
            messages << "Invalid sample rate or size of impulse: " << memoryAccessIdentifier << "\n";
            return nullptr;
        }

        auto resampled = resampleBuffer (source->buffer, compensateLevel, source->getSampleRate(), targetSampleRate);
        auto result = std::make_unique<AudioSampleBufferZv>();
        result->buffer = std::move (*resampled);
        result->setSampleRate (targetSampleRate);
        return result;
    }

    std::unique_ptr<AudioSampleBufferZv> AudioFileArrangement::createBufferFromFiles (bool compensateLevel, juce::String& messages,
                                                                                      double targetSampleRate)
    {
        // One channel per item, up to the channel limit; items past it are left out.
        const auto numChannels = juce::jmin (items.size(), ImpulseLimits::maxChannels);
        auto result = std::make_unique<AudioSampleBufferZv> (numChannels, 0, targetSampleRate);
        std::vector<bool> handled ((size_t) numChannels, false);

        for (int p = 0; p < numChannels; ++p)
        {
            if (handled[(size_t) p])
                continue;

            const auto& location = items.getUnchecked (p)->location;
            juce::String error;
            const auto file = location.resolveFile (error);

            if (error.isNotEmpty())
            {
                messages << error << "\n";
                continue;
            }

            auto loaded = loadByExtension (file, messages);

            if (loaded == nullptr)
            {
                messages << "Could not open file:" << file.getFullPathName() << "\n";
                continue;
            }

            const auto sourceRate = loaded->getSampleRate();
            const auto length = resampledLength (loaded->buffer.getNumSamples(), sourceRate, targetSampleRate);

            if (length < 0)
            {
                messages << "Invalid sample rate or size of file:" << file.getFullPathName() << "\n";
                continue;
            }

            // The combined impulse holds every channel at the longest length: checked before it
            // grows, so that all files together stay within the limits too.
            const auto fits = ImpulseLimits::isAllowedSize (numChannels, juce::jmax<std::int64_t> (result->buffer.getNumSamples(), length));

            if (! fits)
                messages << "Impulse too large with file:" << file.getFullPathName() << "\n";

            for (int m = p; m < numChannels; ++m)
            {
                if (handled[(size_t) m])
                    continue;

                const auto* item = items.getUnchecked (m);
                juce::String ignored;

                if (item->location.resolveFile (ignored) != location.resolveFile (ignored))
                    continue;

                handled[(size_t) m] = true;

                if (! fits || item->trackNumber < 0 || item->trackNumber >= loaded->getNumChannels())
                    continue;

                // The one channel, taken without copying it.
                float* channel = loaded->buffer.getWritePointer (item->trackNumber);
                const juce::AudioBuffer<float> single (&channel, 1, loaded->buffer.getNumSamples());
                const auto resampled = resampleBuffer (single, compensateLevel, sourceRate, targetSampleRate);

                auto& target = result->buffer;
                const auto newLength = juce::jmax (target.getNumSamples(), resampled->getNumSamples());

                if (newLength != target.getNumSamples())
                    target.setSize (target.getNumChannels(), newLength, true, true);

                target.copyFrom (m, 0, *resampled, 0, 0, resampled->getNumSamples());
            }
        }

        return result;
    }

    std::unique_ptr<AudioSampleBufferZv> AudioFileArrangement::loadFromProviders (const juce::String& name)
    {
        for (auto* callback : callbacks)
        {
            if (callback == nullptr)
                continue;

            const auto content = callback->lookup (name);

            if (content.size < 1 || content.data == nullptr)
                continue;

            if (auto impulse = readTreeImpulse (content.data, (size_t) content.size, true, false, nullptr))
                return std::move (impulse->buffer);
        }

        return nullptr;
    }

    std::unique_ptr<AudioSampleBufferZv> AudioFileArrangement::loadByExtension (const juce::File& file, juce::String& messages)
    {
        ++numFileLoads;

        if (file.hasFileExtension ("nuv"))
        {
            ImpulseContainerFile container;
            container.load (file.getFullPathName());
            return container.takeBuffer();
        }

        if (file.hasFileExtension ("nuv3"))
            if (auto impulse = readTreeImpulseFile (file.getFullPathName(), messages, true, false, nullptr))
                return std::move (impulse->buffer);

        if (! ImpulseLimits::isReadableRegularFile (file))
            return nullptr;

        // The declared size is checked before the samples get their memory: a small compressed
        // file may announce any length.
        {
            juce::AudioFormatManager formats;
            formats.registerBasicFormats();
            std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

            if (reader == nullptr || ! ImpulseLimits::isAllowedSize ((std::int64_t) reader->numChannels, reader->lengthInSamples))
                return nullptr;
        }

        auto buffer = std::make_unique<AudioSampleBufferZv>();

        if (! buffer->loadFromFile (file) || ! ImpulseLimits::isAllowedSize (buffer->getNumChannels(), buffer->buffer.getNumSamples()))
            return nullptr;

        return buffer;
    }
}
