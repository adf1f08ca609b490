#pragma once

#include "dsp/AudioSampleBufferZv.h"
#include "model/DebugDeletionBroadcaster.h"
#include "model/FileAccessCallback.h"
#include "model/MultiPlatformFileLocation.h"

#include <juce_data_structures/juce_data_structures.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace ZvLib
{
    /** Describes the impulse response to convolve with: the name of an impulse held by a
        content library, or a list of audio files each contributing one channel. Keeps a content
        hash of that description and builds the impulse buffer from it. */
    class AudioFileArrangement : public juce::ChangeBroadcaster,
                                 public DebugDeletionBroadcaster
    {
    public:
        /** The type of the arrangement's tree. */
        static constexpr const char* treeType = "AudioFileArrangement";

        /** One arranged file: the channel trackNumber of the file at location. */
        struct Item
        {
            Item() = default;
            Item (const juce::ValueTree& tree, const juce::Array<FileAccessCallback*>& fileCallbacks);
            Item (const Item&) = default;
            Item& operator= (const Item&) = default;
            virtual ~Item() = default;

            juce::ValueTree toTree() const;

            MultiPlatformFileLocation location;
            int trackNumber = 0;
        };

        explicit AudioFileArrangement (const juce::Array<FileAccessCallback*>& callbacks);
        virtual ~AudioFileArrangement();

        /** Removes all items and the identifier; hash 0; sends a change message. */
        void clear();

        /** Recomputes the content hash from the identifier and the items. */
        void updateHash();

        std::int64_t getContentHash() const noexcept { return contentHash.load(); }

        /** Held by every operation; writers of memoryAccessIdentifier hold it too, then call
            updateHash and send a change message. */
        juce::CriticalSection& getLock() noexcept { return lock; }

        juce::ValueTree toTree() const;
        void readFromTree (const juce::ValueTree& tree);

        /** Copies the other arrangement's items, hash and identifier (this one locked first). */
        void copyFrom (const AudioFileArrangement& other);

        int getNumItems() const;

        /** A copy of an item (empty item for an index out of range). */
        Item getItem (int index) const;

        /** Builds the impulse at the target rate: from a content library when
            memoryAccessIdentifier is set (null when none delivers), else from the files (always
            a buffer, silent channels for items that could not be read). Problems are appended
            to messages. */
        std::unique_ptr<AudioSampleBufferZv> createBuffer (bool compensateLevel, juce::String& messages, double targetSampleRate);

        /** The first content library's impulse of that name, at its own rate; null if none. */
        std::unique_ptr<AudioSampleBufferZv> loadFromProviders (const juce::String& name);

        /** Reads a file as container ("nuv"), tree ("nuv3") or audio file, by its extension. */
        std::unique_ptr<AudioSampleBufferZv> loadByExtension (const juce::File& file, juce::String& messages);

        /** How many times loadByExtension ran (each file of a build is read once). */
        int getNumFileLoads() const noexcept { return numFileLoads.load(); }

        /** Sets memoryAccessIdentifier under the lock; the caller then updates the hash and
            sends the change message. */
        void setMemoryAccessIdentifier (const juce::String& identifier);

        /** Channels of the described impulse: the named impulse's channel count (0 when no
            library delivers it), else one per item. Loads the named impulse to count. */
        int getNumImpulseChannels();

        /** Name of an impulse to ask the content libraries for; empty when the files are used. */
        juce::String memoryAccessIdentifier;

    private:
        std::unique_ptr<AudioSampleBufferZv> createBufferFromFiles (bool compensateLevel, juce::String& messages, double targetSampleRate);

        juce::OwnedArray<Item> items;
        juce::CriticalSection lock;
        juce::Array<FileAccessCallback*> callbacks;
        std::atomic<std::int64_t> contentHash { 0 };
        std::atomic<int> numFileLoads { 0 };

        JUCE_DECLARE_NON_COPYABLE (AudioFileArrangement)
    };
}
