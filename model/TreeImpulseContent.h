#pragma once

#include "dsp/AudioSampleBufferZv.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ZvLib
{
    class ImpulseFileAttributes;

    /** What was taken from an impulse in the tree format ("nuv3"). */
    struct TreeImpulseContent
    {
        /** The samples; null when not asked for or not present. */
        std::unique_ptr<AudioSampleBufferZv> buffer;

        /** The picture; empty when not asked for or not present. */
        juce::MemoryBlock image;
    };

    /** Reads a tree in the framework's binary form straight from the data (no copy). Data that
        fails the bounded check of BinaryTreeValidator gives an invalid tree. */
    juce::ValueTree readTreeFromMemory (const void* data, size_t numBytes);

    /** Reads an impulse in the tree format; null when none of the wanted parts is present. */
    std::unique_ptr<TreeImpulseContent> readTreeImpulse (const void* data, size_t numBytes,
                                                         bool wantAudio, bool wantImage,
                                                         ImpulseFileAttributes* attributesTarget);

    /** As readTreeImpulse on the whole file; on failure appends "Couldn't read file: ", a line
        break and the path to the messages. */
    std::unique_ptr<TreeImpulseContent> readTreeImpulseFile (const juce::String& path, juce::String& messages,
                                                             bool wantAudio, bool wantImage,
                                                             ImpulseFileAttributes* attributesTarget);
}
