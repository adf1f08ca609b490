#pragma once

#include "model/AudioFileArrangement.h"

#include <memory>

namespace ZvLib
{
    /** Keeps the impulse buffer built from an arrangement and builds it again only when the
        arrangement's content hash or the sample rate changed, or the last build failed.
        Not locked: its caller serialises the calls. */
    class AudioFileArrangementCache
    {
    public:
        explicit AudioFileArrangementCache (const juce::Array<FileAccessCallback*>& callbacks);
        virtual ~AudioFileArrangementCache() = default;

        std::shared_ptr<AudioSampleBufferZv> getBuffer (AudioFileArrangement& arrangement, bool compensateLevel,
                                                        juce::String& messages, double targetSampleRate);

        int getNumBuilds() const noexcept { return numBuilds; }

    private:
        AudioFileArrangement builtFrom;
        std::shared_ptr<AudioSampleBufferZv> buffer;
        int numBuilds = 0;
    };
}
