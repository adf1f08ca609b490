#pragma once

// Writers of impulse fixtures for the tests: container files, tree impulses, audio files, and a
// content library held in memory.

#include "model/FileAccessCallback.h"
#include "model/ImpulseContainerFile.h"
#include "support/MemoryContentLibrary.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <map>
#include <vector>

namespace ImpulseTest
{
    inline std::vector<float> ramp (int numSamples, float start, float step = 0.001f)
    {
        std::vector<float> v ((size_t) numSamples);

        for (int i = 0; i < numSamples; ++i)
            v[(size_t) i] = start + step * (float) i;

        return v;
    }

    /** The header document of a container file. */
    struct NuvHeader
    {
        juce::String version = "2.1";
        double sampleRate = 48000.0;
        int number = 2;
        std::vector<int> numSamples { 100, 100 };
        juce::String crypted;
        bool withPool = true;

        juce::String toXml() const
        {
            juce::XmlElement root ("NuvImpulseFile");

            if (version.isNotEmpty())
                root.setAttribute ("version", version);

            root.setAttribute ("samplerate", sampleRate);

            if (crypted.isNotEmpty())
                root.setAttribute ("crypted", crypted);

            if (withPool)
            {
                auto* pool = root.createNewChildElement ("IRSamplePool");
                pool->setAttribute ("number", number);

                for (size_t i = 0; i < numSamples.size(); ++i)
                {
                    auto* data = pool->createNewChildElement ("AudioSampleData");
                    data->setAttribute ("channel", (int) i);
                    data->setAttribute ("NumSamples", numSamples[i]);
                    data->setAttribute ("Description", "-");
                    data->setAttribute ("OriginalFile", "/x.wav");
                }
            }

            return root.toString();
        }
    };

    /** The marker and the framework's base-64 form of a zlib stream of the bytes. */
    inline juce::String compressedHeaderValue (const void* innerBytes, size_t numBytes)
    {
        juce::MemoryOutputStream compressed;

        {
            juce::GZIPCompressorOutputStream zipper (compressed);
            zipper.write (innerBytes, numBytes);
        }

        return juce::String (ZvLib::ImpulseContainerFile::compressedHeaderMarker) + compressed.getMemoryBlock().toBase64Encoding();
    }

    /** The same for a text, with its NUL. */
    inline juce::String compressedHeaderValue (const juce::String& innerXml)
    {
        return compressedHeaderValue (innerXml.toRawUTF8(), innerXml.getNumBytesAsUTF8() + 1);
    }

    inline juce::String compressedHeaderXml (const juce::String& cfhData)
    {
        juce::XmlElement root ("NuvImpulseFile");
        root.setAttribute ("cfh_data", cfhData);
        return root.toString();
    }

    using ZvLib::ImpulseContainerFile;

    /** Writes container files byte by byte. */
    struct NuvWriter
    {
        juce::MemoryOutputStream out;

        NuvWriter& string (const juce::String& s)          { out.writeString (s); return *this; }
        NuvWriter& raw (const void* data, size_t size)      { out.write (data, size); return *this; }
        NuvWriter& header (const juce::String& xml)         { return string (xml); }

        static void appendWords (juce::MemoryOutputStream& o, const std::vector<float>& samples, bool scrambled)
        {
            for (auto s : samples)
            {
                std::uint32_t bits;
                std::memcpy (&bits, &s, sizeof (bits));

                if (scrambled)
                    bits ^= ImpulseContainerFile::sampleScramblingValue;

                o.writeInt ((int) bits);
            }
        }

        static juce::MemoryBlock audioPayload (const juce::String& channel, const juce::String& count,
                                               const std::vector<float>& samples, bool scrambled = false)
        {
            juce::MemoryOutputStream o;
            o.writeString ("AUDIODATA");
            o.writeString (channel);
            o.writeString (count);
            appendWords (o, samples, scrambled);
            return o.getMemoryBlock();
        }

        static juce::MemoryBlock audioPayload (int channel, const std::vector<float>& samples, bool scrambled = false)
        {
            return audioPayload (juce::String (channel), juce::String ((int) samples.size()), samples, scrambled);
        }

        static juce::MemoryBlock picturePayload (const juce::String& text)
        {
            juce::MemoryOutputStream o;
            o.writeString ("PICTURE");
            o.writeString (text);
            return o.getMemoryBlock();
        }

        NuvWriter& block (const juce::MemoryBlock& payload, const juce::String& lengthText = {})
        {
            string ("BLOCK");
            string (lengthText.isNotEmpty() ? lengthText : juce::String ((int) payload.getSize()));
            return raw (payload.getData(), payload.getSize());
        }

        NuvWriter& compatibilityAudio (const juce::String& channel, const juce::String& count,
                                       const std::vector<float>& samples, bool scrambled = false)
        {
            string ("AUDIODATA").string (channel).string (count);
            appendWords (out, samples, scrambled);
            return *this;
        }

        juce::MemoryBlock data() const { return out.getMemoryBlock(); }

        juce::File writeTo (const juce::File& file) const
        {
            file.replaceWithData (out.getData(), out.getDataSize());
            return file;
        }
    };

    /** A valid block-layout file: channels 0 and 1, 100 samples each. */
    inline juce::MemoryBlock twoChannelContainer (const NuvHeader& h = {})
    {
        NuvWriter w;
        w.header (h.toXml());
        w.block (NuvWriter::audioPayload (0, ramp (100, 0.1f), h.crypted.equalsIgnoreCase ("true")));
        w.block (NuvWriter::audioPayload (1, ramp (100, -0.1f), h.crypted.equalsIgnoreCase ("true")));
        return w.data();
    }

    //==============================================================================
    inline juce::ValueTree audioDataTree (const std::vector<std::vector<float>>& channels, double sampleRate)
    {
        juce::ValueTree audio ("AudioData");
        const auto numSamples = channels.empty() ? 0 : (int) channels.front().size();
        juce::MemoryOutputStream data;

        for (auto& c : channels)
            for (auto s : c)
                data.writeFloat (s);

        audio.setProperty ("NumChannels", (int) channels.size(), nullptr);
        audio.setProperty ("NumSamples", numSamples, nullptr);
        audio.setProperty ("SampleData", data.getMemoryBlock(), nullptr);

        if (sampleRate != 0.0)
            audio.setProperty ("SampleRate", sampleRate, nullptr);

        return audio;
    }

    inline juce::MemoryBlock treeBytes (const juce::ValueTree& tree)
    {
        juce::MemoryOutputStream out;
        tree.writeToStream (out);
        return out.getMemoryBlock();
    }

    inline juce::MemoryBlock treeImpulse (const std::vector<std::vector<float>>& channels, double sampleRate,
                                          const juce::String& rootType = "NuvoctalImpulseFormat")
    {
        juce::ValueTree root (rootType);
        root.appendChild (audioDataTree (channels, sampleRate), nullptr);
        return treeBytes (root);
    }

    //==============================================================================
    /** Writes an audio file with the framework's writer; channel c holds 0.5 at sample 10 * c
        and zeros elsewhere. */
    inline juce::File writeAudioFile (const juce::File& file, juce::AudioFormat& format, int numChannels,
                                      int numSamples, double sampleRate, int bitsPerSample = 16)
    {
        file.deleteFile();
        juce::AudioBuffer<float> b (numChannels, numSamples);
        b.clear();

        for (int c = 0; c < numChannels; ++c)
            b.setSample (c, 10 * c, 0.5f);

        std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
        const auto qualities = format.getQualityOptions();
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), sampleRate, (unsigned) numChannels,
                                                                                 bitsPerSample, {}, qualities.isEmpty() ? 0 : qualities.size() - 1));

        if (writer != nullptr)
        {
            stream.release();
            writer->writeFromAudioSampleBuffer (b, 0, numSamples);
        }

        return file;
    }

    //==============================================================================
    /** A content library answering names from memory. */
    using FakeContentLibrary = ZvTest::MemoryContentLibrary;
}
