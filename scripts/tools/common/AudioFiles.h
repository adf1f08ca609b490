#pragma once

// Reading and writing audio files for the command-line tools: whole small files, and long files
// streamed through a processing step a chunk at a time so that memory stays flat.
#include <juce_audio_formats/juce_audio_formats.h>

#include "OutputFile.h"

#include <cstdio>
#include <functional>
#include <iostream>
#include <memory>

#include <unistd.h>

namespace Veq2Tools
{
    /** Opens a file in any format JUCE knows; null when it cannot or when it is implausible. */
    inline std::unique_ptr<juce::AudioFormatReader> openAudioFile (const juce::File& file)
    {
        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
        if (reader == nullptr || reader->numChannels < 1 || reader->numChannels > 64
            || reader->sampleRate <= 0.0 || reader->lengthInSamples < 0)
            return nullptr;
        return reader;
    }

    /** A WAV writer (32-bit float unless told) into an output file, which replaces the file that
        was there once the writer is gone and the output committed; null on failure. */
    inline std::unique_ptr<juce::AudioFormatWriter> createWavWriter (OutputFile& file, double rate,
                                                                     int channels, int bits = 32)
    {
        auto stream = file.createStream();
        if (stream == nullptr)
            return nullptr;
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), rate, (unsigned int) channels, bits, {}, 0));
        if (writer != nullptr)
            stream.release();
        return writer;
    }

    /** Reads a whole file (any format JUCE knows) into audio; false when it cannot. */
    inline bool readAudioFile (const juce::File& file, juce::AudioBuffer<float>& audio, double& rate)
    {
        auto reader = openAudioFile (file);
        if (reader == nullptr || reader->lengthInSamples > (1 << 28))
            return false;

        audio.setSize ((int) reader->numChannels, (int) reader->lengthInSamples);
        rate = reader->sampleRate;
        return reader->read (&audio, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    /** Writes audio as a 32-bit float WAV file in place of what was there, whole or not at all;
        empty when that worked, else why not ("cannot write OUT: No space left on device"). */
    inline juce::String writeWavFile (const juce::File& file, const juce::AudioBuffer<float>& audio, double rate)
    {
        OutputFile out (file);
        auto writer = createWavWriter (out, rate, audio.getNumChannels());
        if (writer == nullptr || ! writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples()))
            return out.getError();
        writer.reset();
        return out.commit();
    }

    /** A percentage on one line of standard error, shown only when that is a terminal. */
    class Progress
    {
    public:
        Progress (juce::String what, juce::int64 totalSamples)
            : label (std::move (what)), total (totalSamples), shown (isatty (fileno (stderr)) != 0) {}

        ~Progress()
        {
            if (shown && lastPercent >= 0)
                std::cerr << std::endl;
        }

        void update (juce::int64 done)
        {
            const int percent = total > 0 ? (int) (100 * done / total) : 100;
            if (! shown || percent == lastPercent)
                return;
            lastPercent = percent;
            std::cerr << "\r" << label << " " << percent << "%" << std::flush;
        }

    private:
        juce::String label;
        juce::int64 total;
        bool shown;
        int lastPercent = -1;
    };

    /** Streams a file through a step that works in place on blocks of at most blockSize samples,
        starting at the file's first sample. The step gets a buffer of max(inputs, outputs)
        channels: input channel c holds file channel c modulo the file's channel count (a mono
        file feeds every input), the others are cleared. The first `outputs` channels it leaves
        are written. Returns false when reading or writing fails. */
    inline bool streamThrough (juce::AudioFormatReader& reader, juce::AudioFormatWriter& writer,
                               int inputs, int outputs, int blockSize,
                               const std::function<void (juce::AudioBuffer<float>&)>& step,
                               const juce::String& label)
    {
        const int fileChannels = (int) reader.numChannels;
        const int blocksPerChunk = juce::jmax (1, 32768 / juce::jmax (1, blockSize));
        const int chunk = blockSize * blocksPerChunk;
        const int channels = juce::jmax (inputs, outputs);

        juce::AudioBuffer<float> in (fileChannels, chunk), out (outputs, chunk), work (channels, blockSize);
        Progress progress (label, reader.lengthInSamples);

        for (juce::int64 pos = 0; pos < reader.lengthInSamples; pos += chunk)
        {
            const int n = (int) juce::jmin ((juce::int64) chunk, reader.lengthInSamples - pos);
            if (! reader.read (&in, 0, n, pos, true, true))
                return false;

            for (int start = 0; start < n; start += blockSize)
            {
                const int m = juce::jmin (blockSize, n - start);
                juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), channels, 0, m);
                view.clear();
                for (int c = 0; c < inputs; ++c)
                    view.copyFrom (c, 0, in, c % fileChannels, start, m);

                step (view);

                for (int c = 0; c < outputs; ++c)
                    out.copyFrom (c, start, view, c, 0, m);
            }

            if (! writer.writeFromAudioSampleBuffer (out, 0, n))
                return false;
            progress.update (pos + n);
        }

        return true;
    }

    /** Parses "I:O" into two channel counts from 1 to 64; false when it is not that. */
    inline bool parseLayout (const juce::String& text, int& inputs, int& outputs)
    {
        if (! text.containsChar (':'))
            return false;
        inputs = text.upToFirstOccurrenceOf (":", false, false).getIntValue();
        outputs = text.fromFirstOccurrenceOf (":", false, false).getIntValue();
        return juce::isPositiveAndNotGreaterThan (inputs, 64) && inputs > 0
            && juce::isPositiveAndNotGreaterThan (outputs, 64) && outputs > 0;
    }
}
