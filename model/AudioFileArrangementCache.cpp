#include "model/AudioFileArrangementCache.h"

namespace ZvLib
{
    AudioFileArrangementCache::AudioFileArrangementCache (const juce::Array<FileAccessCallback*>& callbacks)
        : builtFrom (callbacks)
    {
    }

    std::shared_ptr<AudioSampleBufferZv> AudioFileArrangementCache::getBuffer (AudioFileArrangement& arrangement, bool compensateLevel,
                                                                               juce::String& messages, double targetSampleRate)
    {
        // A NaN rate never compares equal, so it always builds.
        const bool needed = buffer == nullptr
                         || arrangement.getContentHash() != builtFrom.getContentHash()
                         || ! (targetSampleRate == buffer->getSampleRate());

        if (needed)
        {
            buffer = std::shared_ptr<AudioSampleBufferZv> (arrangement.createBuffer (compensateLevel, messages, targetSampleRate));
            builtFrom.copyFrom (arrangement);
            ++numBuilds;
        }

        return buffer;
    }
}
