#pragma once

#include "model/FileAccessCallback.h"

#include <juce_data_structures/juce_data_structures.h>

#include <atomic>
#include <map>
#include <vector>

namespace ZvTest
{
    /** A content library answering names from memory. The entries are fixed before any model
        uses the library; the lookups are counted. */
    class MemoryContentLibrary : public ZvLib::FileAccessCallback
    {
    public:
        explicit MemoryContentLibrary (juce::String identifier = "FakeLibrary", juce::String folder = {})
            : libraryIdentifier (std::move (identifier)), referenceFolder (std::move (folder)) {}

        juce::String getReferenceFolder() override       { return referenceFolder; }
        juce::Identifier getLibraryIdentifier() override { return libraryIdentifier; }

        Content lookup (const juce::String& name) override
        {
            ++numLookups;
            const auto it = entries.find (name);

            if (it == entries.end())
                return {};

            return { name, it->second.getData(), (int) it->second.getSize() };
        }

        /** Adds a tree impulse of these channels at this rate. */
        void add (const juce::String& name, const std::vector<std::vector<float>>& channels, double rate)
        {
            juce::ValueTree audio ("AudioData");
            juce::MemoryOutputStream data;

            for (auto& c : channels)
                for (auto s : c)
                    data.writeFloat (s);

            audio.setProperty ("NumChannels", (int) channels.size(), nullptr);
            audio.setProperty ("NumSamples", channels.empty() ? 0 : (int) channels.front().size(), nullptr);
            audio.setProperty ("SampleData", data.getMemoryBlock(), nullptr);
            audio.setProperty ("SampleRate", rate, nullptr);
            juce::ValueTree root ("NuvoctalImpulseFormat");
            root.appendChild (audio, nullptr);
            juce::MemoryOutputStream out;
            root.writeToStream (out);
            entries[name] = out.getMemoryBlock();
        }

        juce::String libraryIdentifier, referenceFolder;
        std::map<juce::String, juce::MemoryBlock> entries;
        std::atomic<int> numLookups { 0 };
    };
}
