// veq2render: the product processor run headless.
//   render IN.wav OUT.wav [BLOCK]     renders a file through the processor at the file's rate
//   impulse OUT.wav RATE SECONDS      writes a stereo file with a unit impulse in the left channel
//   demo OUT.wav                      writes a short stereo demo signal at 48 kHz
//   lv2state DIR                      writes an LV2 state folder holding the processor's state
#include "processor/VEQ2AudioProcessor.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "../common/AudioFiles.h"

#include <iostream>
#include <random>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "veq2render: " << message << std::endl;
        return 1;
    }

    int render (const juce::File& in, const juce::File& out, int block)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        if (! Veq2Tools::readAudioFile (in, audio, rate) || audio.getNumChannels() > 2 || audio.getNumChannels() < 1)
            return fail ("cannot read " + in.getFullPathName());

        VEQ2AudioProcessor processor;
        const auto inputSet = audio.getNumChannels() == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
        processor.setBusesLayout ({ { inputSet }, { juce::AudioChannelSet::stereo() } });
        processor.setRateAndBufferSizeDetails (rate, block);
        processor.setNonRealtime (true);
        processor.prepareToPlay (rate, block);

        juce::AudioBuffer<float> result (2, audio.getNumSamples());
        juce::AudioBuffer<float> work (2, block);
        juce::MidiBuffer midi;

        for (int pos = 0; pos < audio.getNumSamples(); pos += block)
        {
            const int n = juce::jmin (block, audio.getNumSamples() - pos);
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), 2, 0, n);
            view.clear();
            for (int c = 0; c < audio.getNumChannels(); ++c)
                view.copyFrom (c, 0, audio, c, pos, n);

            const juce::ScopedLock sl (processor.getCallbackLock());
            processor.processBlock (view, midi);

            for (int c = 0; c < 2; ++c)
                result.copyFrom (c, pos, view, c, 0, n);
        }

        processor.releaseResources();

        if (! Veq2Tools::writeWavFile (out, result, rate))
            return fail ("cannot write " + out.getFullPathName());

        std::cout << "rendered " << in.getFileName() << " into " << out.getFullPathName() << std::endl;
        return 0;
    }

    int impulse (const juce::File& out, double rate, double seconds)
    {
        juce::AudioBuffer<float> audio (2, juce::jmax (1, (int) (rate * seconds)));
        audio.clear();
        audio.setSample (0, 0, 1.0f);
        return Veq2Tools::writeWavFile (out, audio, rate) ? 0 : fail ("cannot write " + out.getFullPathName());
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

        return Veq2Tools::writeWavFile (out, audio, rate) ? 0 : fail ("cannot write " + out.getFullPathName());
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
    juce::ScopedJuceInitialiser_GUI juce;
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (argv[i]);

    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto file = [&] (int i) { return cwd.getChildFile (args[i]); };

    if (args[0] == "render" && args.size() >= 3)    return render (file (1), file (2), args.size() > 3 ? args[3].getIntValue() : 512);
    if (args[0] == "impulse" && args.size() == 4)   return impulse (file (1), args[2].getDoubleValue(), args[3].getDoubleValue());
    if (args[0] == "demo" && args.size() == 2)      return demo (file (1));
    if (args[0] == "lv2state" && args.size() == 3)  return lv2State (file (1), args[2]);

    std::cerr << "usage: veq2render render IN.wav OUT.wav [BLOCK] | impulse OUT.wav RATE SECONDS | demo OUT.wav | lv2state DIR URI" << std::endl;
    return 2;
}
