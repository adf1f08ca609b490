// veq2render: the product processor run headless.
//   render [--] IN.wav OUT.wav [BLOCK [I:O]]
//                                     streams a file through the processor at the file's rate;
//                                     I inputs and O outputs (a mono file feeds every input), by
//                                     default the file's channels in and stereo out; -- may come
//                                     before or between the words, which are all names or
//                                     numbers, and is dropped
//   impulse OUT.wav RATE SECONDS [CHANNELS [AT]]
//                                     writes a file (stereo unless told) with a unit impulse in
//                                     the first channel at AT seconds (0 unless told)
//   noise OUT.wav RATE SECONDS [CHANNELS]
//                                     writes 16-bit noise (stereo unless told) a chunk at a time
//   demo OUT.wav                      writes a short stereo demo signal at 48 kHz
//   lv2state DIR URI                  writes an LV2 state folder holding the processor's state
#include "processor/VEQ2AudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "../common/AudioFiles.h"
#include "../common/AudioInput.h"
#include "../common/CommandLine.h"
#include "../common/OutputFile.h"

#include <algorithm>
#include <iostream>
#include <iterator>
#include <random>
#include <vector>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "veq2render: " << message << std::endl;
        return 1;
    }

    /** An input the tool does not take: said in one line, exit status 2 as for wrong arguments. */
    int refuseInput (const juce::String& message)
    {
        std::cerr << "veq2render: " << message << std::endl;
        return 2;
    }

    int render (const juce::File& in, const juce::File& out, int block, const juce::String& layout)
    {
        // Everything is checked before the output is touched.
        const Veq2Tools::AudioInput input (in);
        auto* reader = input.getReader();
        if (reader == nullptr)
            return refuseInput (input.getError());

        // Without a layout, the file's channels in and stereo out, as a mono or stereo track.
        const int fileChannels = (int) reader->numChannels;
        int inputs = fileChannels, outputs = 2;
        if (layout.isNotEmpty() ? ! Veq2Tools::parseLayout (layout, inputs, outputs) : fileChannels > 2)
            return refuseInput ("no layout for " + juce::String (fileChannels) + " channels: give I:O");

        const double rate = reader->sampleRate;
        VEQ2AudioProcessor processor;
        if (! processor.setBusesLayout ({ { juce::AudioChannelSet::canonicalChannelSet (inputs) },
                                          { juce::AudioChannelSet::canonicalChannelSet (outputs) } }))
            return fail ("the processor refuses " + juce::String (inputs) + ":" + juce::String (outputs));

        if (input.getNote().isNotEmpty())
            std::cerr << "veq2render: " << input.getNote() << std::endl;

        processor.setRateAndBufferSizeDetails (rate, block);
        processor.setNonRealtime (true);
        processor.prepareToPlay (rate, block);

        Veq2Tools::OutputFile output (out);
        auto writer = Veq2Tools::createWavWriter (output, rate, outputs);
        if (writer == nullptr)
            return fail (output.getError());

        juce::MidiBuffer midi;
        const bool ok = Veq2Tools::streamThrough (*reader, *writer, inputs, outputs, block,
                                                  [&] (juce::AudioBuffer<float>& audio)
                                                  {
                                                      const juce::ScopedLock sl (processor.getCallbackLock());
                                                      processor.processBlock (audio, midi);
                                                  },
                                                  "rendering " + in.getFileName());
        processor.releaseResources();
        writer.reset();

        // A render that stopped on a write failure says why; one that stopped reading, so.
        if (! ok && ! output.hasFailed())
            return fail ("cannot render " + in.getFullPathName() + " into " + out.getFullPathName());
        if (const auto error = output.commit(); error.isNotEmpty())
            return fail (error);

        std::cout << "rendered " << in.getFileName() << " (" << inputs << ":" << outputs << ") into "
                  << out.getFullPathName() << std::endl;
        return 0;
    }

    int impulse (const juce::File& out, double rate, double seconds, int channels, double at)
    {
        const int length = juce::jmax (1, (int) (rate * seconds));
        if (! juce::isPositiveAndNotGreaterThan (channels, 64) || channels < 1 || rate <= 0.0)
            return fail ("cannot make that impulse");

        juce::AudioBuffer<float> audio (channels, length);
        audio.clear();
        audio.setSample (0, juce::jlimit (0, length - 1, (int) (rate * at)), 1.0f);
        const auto error = Veq2Tools::writeWavFile (out, audio, rate);
        return error.isEmpty() ? 0 : fail (error);
    }

    int writeNoise (const juce::File& out, double rate, double seconds, int channels)
    {
        // 16-bit, written a chunk at a time: long test inputs without long memory.
        Veq2Tools::OutputFile output (out);
        auto writer = Veq2Tools::createWavWriter (output, rate, channels, 16);
        if (writer == nullptr || rate <= 0.0 || seconds < 0.0)
            return fail (output.getError());

        const auto total = (juce::int64) (rate * seconds);
        juce::AudioBuffer<float> chunk (channels, 65536);
        std::mt19937 random (19);
        std::uniform_real_distribution<float> level (-0.25f, 0.25f);

        for (juce::int64 pos = 0; pos < total; pos += chunk.getNumSamples())
        {
            const int n = (int) juce::jmin ((juce::int64) chunk.getNumSamples(), total - pos);
            for (int c = 0; c < channels; ++c)
                for (int s = 0; s < n; ++s)
                    chunk.setSample (c, s, level (random));
            if (! writer->writeFromAudioSampleBuffer (chunk, 0, n))
                return fail (output.getError());
        }

        writer.reset();
        const auto error = output.commit();
        return error.isEmpty() ? 0 : fail (error);
    }

    int demo (const juce::File& out)
    {
        // Two seconds of plucked tones over soft noise: enough to hear the response's colour.
        const double rate = 48000.0;
        juce::AudioBuffer<float> audio (2, (int) (2.0 * rate));
        std::mt19937 random (2017);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        const double notes[] = { 110.0, 164.81, 220.0, 329.63, 440.0, 659.26, 880.0, 1318.5 };

        for (int s = 0; s < audio.getNumSamples(); ++s)
        {
            const double t = s / rate;
            const int step = (int) (t * 4.0);
            const double local = t - step / 4.0;
            const double f = notes[step % 8];
            const float tone = (float) (0.4 * std::sin (2.0 * juce::MathConstants<double>::pi * f * t) * std::exp (-6.0 * local));
            const float hiss = 0.03f * noise (random);
            audio.setSample (0, s, tone + hiss);
            audio.setSample (1, s, 0.8f * tone + hiss);
        }

        const auto error = Veq2Tools::writeWavFile (out, audio, rate);
        return error.isEmpty() ? 0 : fail (error);
    }

    int lv2State (const juce::File& folder, const juce::String& uri)
    {
        VEQ2AudioProcessor processor;
        processor.getParameters()[0]->setValueNotifyingHost (0.75f);

        juce::MemoryBlock block;
        processor.getStateInformation (block);

        folder.createDirectory();
        const juce::String stateTtl =
            "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
            "<>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n"
            "\tstate:state [\n\t\t<" + uri + ":StateString> \"" + block.toBase64Encoding() + "\"\n\t] .\n";
        const juce::String manifest =
            "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
            "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
            "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
            "<state.ttl>\n\ta pset:Preset ;\n\tlv2:appliesTo <" + uri + "> ;\n\trdfs:seeAlso <state.ttl> .\n";

        return folder.getChildFile ("state.ttl").replaceWithText (stateTtl)
                   && folder.getChildFile ("manifest.ttl").replaceWithText (manifest)
                   ? 0 : fail ("cannot write " + folder.getFullPathName());
    }
}

int main (int argc, char** argv)
{
    // Before any thread starts: a signal may reach any of them.
    Veq2Tools::OutputFile::prepareSignals();
    juce::ScopedJuceInitialiser_GUI juce;
    const Veq2Tools::CommandLine commandLine (argc, argv);
    auto args = commandLine.args;
    // render takes no options: the first -- after it, for names that begin with a dash, is dropped.
    if (args[0] == "render" && args.indexOf ("--", false, 1) > 0)
        args.remove (args.indexOf ("--", false, 1));
    const auto file = [&] (int i) { return juce::File::getCurrentWorkingDirectory().getChildFile (args[i]); };
    if (commandLine.encodingError().isNotEmpty())
    {
        std::cerr << "veq2render: " << commandLine.encodingError() << std::endl;
        return 2;
    }

    const auto* usage =
        "usage: veq2render render [--] IN.wav OUT.wav [BLOCK [I:O]] | impulse OUT.wav RATE SECONDS [CHANNELS [AT]]"
        " | noise OUT.wav RATE SECONDS [CHANNELS] | demo OUT.wav | lv2state DIR URI";
    if (commandLine.asksForHelp())
    {
        std::cout << usage << std::endl;
        return 0;
    }
    // What is wrong, in one line, then the usage.
    const auto refuse = [&] (const juce::String& reason)
    {
        std::cerr << "veq2render: " << reason << std::endl << usage << std::endl;
        return 2;
    };

    // Each command: the words it needs after its name (said as what is missing), and how many
    // more it may take.
    struct Form
    {
        const char* command;
        std::vector<const char*> needed;
        int optional;
        const char* takes;
    };
    const Form forms[] = {
        { "render", { "an input file", "an output file" }, 2, "[--] IN.wav OUT.wav [BLOCK [I:O]]" },
        { "impulse", { "an output file", "a RATE", "a length in SECONDS" }, 2, "OUT.wav RATE SECONDS [CHANNELS [AT]]" },
        { "noise", { "an output file", "a RATE", "a length in SECONDS" }, 1, "OUT.wav RATE SECONDS [CHANNELS]" },
        { "demo", { "an output file" }, 0, "OUT.wav" },
        { "lv2state", { "a folder", "a plug-in URI" }, 0, "DIR URI" },
    };

    if (args.isEmpty())
        return refuse ("no command given");
    const auto* form = std::find_if (std::begin (forms), std::end (forms), [&] (const Form& f) { return args[0] == f.command; });
    if (form == std::end (forms))
        return refuse ("unknown command " + args[0]);

    const int given = args.size() - 1, needed = (int) form->needed.size();
    if (given < needed)
    {
        juce::StringArray missing;
        for (int i = given; i < needed; ++i)
            missing.add (form->needed[(size_t) i]);
        return refuse (args[0] + " needs " + Veq2Tools::CommandLine::listed (missing));
    }
    if (given > needed + form->optional)
        return refuse ("too many arguments for " + args[0] + ": it takes " + form->takes);

    // Numbers are read strictly: a mistyped one is refused rather than read as 0.
    using Veq2Tools::CommandLine;
    const auto number = [&] (int i) { return CommandLine::isDecimal (args[i]) ? args[i].getDoubleValue() : -1.0; };
    const auto has = [&] (int i) { return i < args.size(); };
    const auto but = [&] (int i) { return ", not \"" + args[i] + "\""; };
    const auto rateAndLength = [&] (bool zeroLength) -> juce::String
    {
        if (! (number (2) > 0.0))
            return "RATE must be a number of samples per second above 0" + but (2);
        if (zeroLength ? ! (number (3) >= 0.0) : ! (number (3) > 0.0))
            return juce::String (zeroLength ? "SECONDS must be a number from 0" : "SECONDS must be a number above 0") + but (3);
        if (has (4) && ! CommandLine::isCount (args[4], 64))
            return "CHANNELS must be 1 to 64" + but (4);
        return {};
    };

    // Nothing that writes a file replaces a folder with it, or a file the user may not write.
    if (args[0] != "lv2state")
        if (const auto refusal = Veq2Tools::OutputFile::refusal (file (args[0] == "render" ? 2 : 1)); refusal.isNotEmpty())
        {
            std::cerr << "veq2render: " << refusal << std::endl;
            return 2;
        }

    if (args[0] == "render")
    {
        if (has (3) && ! CommandLine::isCount (args[3], 65536))
            return refuse ("BLOCK must be 1 to 65536" + but (3));
        int inputs = 0, outputs = 0;
        if (has (4) && ! Veq2Tools::parseLayout (args[4], inputs, outputs))
            return refuse ("I:O must be two channel counts from 1 to 64, such as 2:2" + but (4));
        if (CommandLine::isSameFile (file (1), file (2)))
        {
            std::cerr << "veq2render: " << file (2).getFullPathName() << " is the input: give another output" << std::endl;
            return 2;
        }
        return render (file (1), file (2), has (3) ? args[3].getIntValue() : 512, args[4]);
    }
    if (args[0] == "impulse")
    {
        if (const auto wrong = rateAndLength (false); wrong.isNotEmpty())
            return refuse (wrong);
        if (has (5) && ! (number (5) >= 0.0))
            return refuse ("AT must be a number of seconds from 0" + but (5));
        return impulse (file (1), args[2].getDoubleValue(), args[3].getDoubleValue(),
                        has (4) ? args[4].getIntValue() : 2, args[5].getDoubleValue());
    }
    if (args[0] == "noise")
    {
        if (const auto wrong = rateAndLength (true); wrong.isNotEmpty())
            return refuse (wrong);
        return writeNoise (file (1), args[2].getDoubleValue(), args[3].getDoubleValue(), has (4) ? args[4].getIntValue() : 2);
    }
    if (args[0] == "demo")
        return demo (file (1));
    return lv2State (file (1), args[2]);
}
