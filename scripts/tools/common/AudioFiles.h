#pragma once

// Reading and writing whole audio files for the command-line tools.
#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

namespace Veq2Tools
{
    /** Reads a whole file (any format JUCE knows) into audio; false when it cannot. */
    inline bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr || reader->lengthInSamples > (1 << 28) || reader->numChannels > 64)
            return false;

        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        rate = reader->sampleRate;
        return reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    /** Writes audio as a 32-bit float WAV file, replacing what was there. */
    inline bool writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        file.deleteFile();
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::OutputStream> stream = std::make_unique<juce::FileOutputStream> (file);
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) audio.getNumChannels(), 32, {}, 0));
        if (writer == nullptr)
            return false;
        stream.release();
        return writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    }
}
