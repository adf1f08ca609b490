// veq2host: loads the built LV2 or VST3 bundle of the plug-in through JUCE's hosting and
//   info    BUNDLE                         prints the plug-in's description
//   render  BUNDLE IN.wav OUT.wav [BLOCK]  renders a file offline at the file's rate
//   state   BUNDLE                         round-trips the state between two instances and feeds
//                                          garbage state chunks, then checks that audio still runs
//   hostile BUNDLE                         feeds malformed state blocks that reach the wrapper's
//                                          own state parsing; each must be refused quickly
//   compare A.wav B.wav TOLERANCE          largest sample difference must stay within TOLERANCE
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "../common/AudioFiles.h"

#include <cstring>
#include <iostream>
#include <random>
#include <vector>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "veq2host: " << message << std::endl;
        return 1;
    }

    struct Host
    {
        Host()
        {
            formats.addFormat (new juce::LV2PluginFormat());
            formats.addFormat (new juce::VST3PluginFormat());
        }

        std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double rate, int block,
                                                         juce::String& error)
        {
            juce::OwnedArray<juce::PluginDescription> types;
            const bool isLv2 = bundle.hasFileExtension ("lv2");

            for (auto* format : formats.getFormats())
            {
                if (isLv2 && format->getName() == "LV2")
                {
                    for (const auto& uri : format->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()), true, false))
                        format->findAllTypesForFile (types, uri);
                }
                else if (! isLv2 && format->getName() == "VST3")
                {
                    format->findAllTypesForFile (types, bundle.getFullPathName());
                }
            }

            for (auto* t : types)
                if (t->name == "VEQ2 Processor")
                    return formats.createPluginInstance (*t, rate, block, error);

            error = "no VEQ2 Processor in " + bundle.getFullPathName();
            return nullptr;
        }

        juce::AudioPluginFormatManager formats;
    };

    juce::AudioProcessorParameter* findGain (juce::AudioPluginInstance& p)
    {
        for (auto* param : p.getParameters())
            if (param->getName (100) == "Output Gain")
                return param;
        return nullptr;
    }

    void prepare (juce::AudioPluginInstance& p, double rate, int block)
    {
        p.enableAllBuses();
        p.setRateAndBufferSizeDetails (rate, block);
        p.setNonRealtime (true);
        p.prepareToPlay (rate, block);
    }

    /** Runs the whole buffer through the plug-in in blocks; the output (with the plug-in's
        output channel count) replaces the input. */
    void render (juce::AudioPluginInstance& p, juce::AudioBuffer<float>& audio, int block)
    {
        const int outputs = juce::jmax (1, p.getTotalNumOutputChannels());
        if (audio.getNumChannels() < outputs)
        {
            juce::AudioBuffer<float> wider (outputs, audio.getNumSamples());
            wider.clear();
            for (int c = 0; c < audio.getNumChannels(); ++c)
                wider.copyFrom (c, 0, audio, c, 0, audio.getNumSamples());
            if (audio.getNumChannels() == 1)
                for (int c = 1; c < outputs; ++c)
                    wider.copyFrom (c, 0, audio, 0, 0, audio.getNumSamples());
            audio = std::move (wider);
        }

        const int channels = juce::jmax (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels(), audio.getNumChannels());
        juce::AudioBuffer<float> work (channels, block);
        juce::MidiBuffer midi;

        for (int pos = 0; pos < audio.getNumSamples(); pos += block)
        {
            const int n = juce::jmin (block, audio.getNumSamples() - pos);
            juce::AudioBuffer<float> view (work.getArrayOfWritePointers(), channels, 0, n);
            view.clear();
            for (int c = 0; c < audio.getNumChannels(); ++c)
                view.copyFrom (c, 0, audio, c, pos, n);

            p.processBlock (view, midi);

            for (int c = 0; c < audio.getNumChannels(); ++c)
                audio.copyFrom (c, pos, view, c, 0, n);
        }
    }

    int info (Host& host, const juce::File& bundle)
    {
        juce::String error;
        auto p = host.load (bundle, 48000.0, 512, error);
        if (p == nullptr)
            return fail (error);

        const auto d = p->getPluginDescription();
        std::cout << "name: " << d.name << "\nmanufacturer: " << d.manufacturerName
                  << "\nversion: " << d.version << "\nformat: " << d.pluginFormatName
                  << "\ninputs: " << d.numInputChannels << "\noutputs: " << d.numOutputChannels
                  << "\nparameters:";
        for (auto* param : p->getParameters())
            std::cout << " \"" << param->getName (100) << "\"=" << param->getText (param->getValue(), 100);
        std::cout << "\nlatency: " << p->getLatencySamples() << std::endl;
        return 0;
    }

    int renderFile (Host& host, const juce::File& bundle, const juce::File& in, const juce::File& out, int block)
    {
        juce::AudioBuffer<float> audio;
        double rate = 0.0;
        if (! Veq2Tools::readAudioFile (in, audio, rate))
            return fail ("cannot read " + in.getFullPathName());

        juce::String error;
        auto p = host.load (bundle, rate, block, error);
        if (p == nullptr)
            return fail (error);

        prepare (*p, rate, block);
        render (*p, audio, block);
        p->releaseResources();

        if (! Veq2Tools::writeWavFile (out, audio, rate))
            return fail ("cannot write " + out.getFullPathName());

        std::cout << "rendered " << in.getFileName() << " through " << bundle.getFileName()
                  << " into " << out.getFullPathName() << std::endl;
        return 0;
    }

    int stateRoundTrip (Host& host, const juce::File& bundle)
    {
        juce::String error;
        auto a = host.load (bundle, 48000.0, 256, error);
        auto b = host.load (bundle, 48000.0, 256, error);
        if (a == nullptr || b == nullptr)
            return fail (error);

        prepare (*a, 48000.0, 256);
        prepare (*b, 48000.0, 256);

        auto* gainA = findGain (*a);
        auto* gainB = findGain (*b);
        if (gainA == nullptr || gainB == nullptr)
            return fail ("no \"Output Gain\" parameter");
        gainA->setValueNotifyingHost (0.5f);

        juce::MemoryBlock first, second;
        a->getStateInformation (first);
        b->setStateInformation (first.getData(), (int) first.getSize());
        b->getStateInformation (second);

        if (first != second)
            return fail ("state changed on its way through the wrapper");

        // LV2 hosts learn parameter values through the plug-in's notifications, which JUCE's
        // LV2 hosting does not read back; there the identical state block is the check.
        if (! bundle.hasFileExtension ("lv2") && std::abs (gainB->getValue() - 0.5f) > 1.0e-6f)
            return fail ("parameter not restored");

        std::mt19937 random (7);
        for (int i = 0; i < 200; ++i)
        {
            juce::MemoryBlock garbage (1 + random() % 2000);
            for (size_t k = 0; k < garbage.getSize(); ++k)
                garbage[k] = (char) (random() & 0xff);
            if (i % 2 == 1 && first.getSize() > 8)
            {
                garbage = first;
                garbage.setSize ((size_t) (random() % first.getSize()));
            }
            b->setStateInformation (garbage.getData(), (int) garbage.getSize());
        }

        juce::AudioBuffer<float> audio (2, 4096);
        audio.clear();
        audio.setSample (0, 0, 1.0f);
        render (*b, audio, 256);
        for (int c = 0; c < 2; ++c)
            for (int s = 0; s < audio.getNumSamples(); ++s)
                if (! std::isfinite (audio.getSample (c, s)))
                    return fail ("output not finite after garbage states");

        std::cout << "state round trip through " << bundle.getFileName() << ": "
                  << (int) first.getSize() << " bytes identical; garbage refused" << std::endl;
        return 0;
    }

    /** Output of a short impulse through the plug-in: finite everywhere and not silent. */
    bool rendersFiniteAudio (juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> audio (2, 4096);
        audio.clear();
        audio.setSample (0, 0, 1.0f);
        render (p, audio, 256);

        float peak = 0.0f;
        for (int c = 0; c < audio.getNumChannels(); ++c)
            for (int s = 0; s < audio.getNumSamples(); ++s)
            {
                if (! std::isfinite (audio.getSample (c, s)))
                    return false;
                peak = juce::jmax (peak, std::abs (audio.getSample (c, s)));
            }

        return peak > 0.0f;
    }

    /** The component state inside the VST3 hosting's own state block, and back. */
    juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;
        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* child = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (child->getAllSubText());
        return component;
    }

    juce::MemoryBlock vst3HostState (const juce::MemoryBlock& componentState)
    {
        juce::XmlElement xml ("VST3PluginState");
        xml.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
        juce::MemoryBlock block;
        juce::AudioProcessor::copyXmlToBinary (xml, block);
        return block;
    }

    /** The wrapper's private-data trailer: a zero, the data, its size and the marker. */
    juce::MemoryBlock withTrailer (const juce::MemoryBlock& state, const juce::MemoryBlock& privateData,
                                   juce::uint64 declaredSize)
    {
        juce::MemoryOutputStream out;
        out.write (state.getData(), state.getSize());
        out.writeInt64 (0);
        out.write (privateData.getData(), privateData.getSize());
        out.writeInt64 ((juce::int64) declaredSize);
        out << "JUCEPrivateData";
        return out.getMemoryBlock();
    }

    /** The LV2 hosting's state text with the plug-in's state string replaced. */
    juce::String withLv2StateString (const juce::String& stateText, const juce::String& replacement)
    {
        const int key = stateText.indexOf ("StateString>");
        const int open = key < 0 ? -1 : stateText.indexOfChar (key, '"');
        const int close = open < 0 ? -1 : stateText.indexOfChar (open + 1, '"');
        if (close < 0)
            return {};
        return stateText.substring (0, open + 1) + replacement + stateText.substring (close);
    }

    int hostileStates (Host& host, const juce::File& bundle)
    {
        juce::String error;
        auto p = host.load (bundle, 48000.0, 256, error);
        if (p == nullptr)
            return fail (error);

        prepare (*p, 48000.0, 256);
        auto* gain = findGain (*p);
        if (gain == nullptr)
            return fail ("no \"Output Gain\" parameter");

        gain->setValueNotifyingHost (0.25f);
        juce::MemoryBlock good;
        p->getStateInformation (good);
        gain->setValueNotifyingHost (0.5f);

        struct Case { juce::String name; juce::MemoryBlock block; };
        std::vector<Case> cases;
        const bool isLv2 = bundle.hasFileExtension ("lv2");

        if (isLv2)
        {
            for (auto text : { "-1.AAAA", "99999999999.AAAA", "4000000000.AAAA", "8.", ".AAAA", "AAAA" })
            {
                const auto state = withLv2StateString (good.toString(), text);
                if (state.isEmpty())
                    return fail ("no state string in the LV2 state");
                cases.push_back ({ juce::String ("state string ") + text, juce::MemoryBlock (state.toRawUTF8(), state.getNumBytesAsUTF8()) });
            }
        }
        else
        {
            const auto component = vst3ComponentState (good);
            if (component.getSize() < 40)
                return fail ("no component state in the VST3 state");

            // The processor's own part: the block without the wrapper's trailer.
            const auto* bytes = static_cast<const char*> (component.getData());
            const auto markerSize = (size_t) 15;
            juce::uint64 trailerData = 0;
            std::memcpy (&trailerData, bytes + component.getSize() - markerSize - 8, 8);
            const auto own = juce::MemoryBlock (bytes, component.getSize() - markerSize - 16 - (size_t) trailerData);

            // 2^31 - 1 properties declared in a tree of type "JUCEPrivateData"; nothing follows.
            juce::MemoryOutputStream manyProperties;
            manyProperties << "JUCEPrivateData";
            manyProperties.writeByte (0);
            manyProperties.writeByte (4);
            manyProperties.writeInt (0x7fffffff);

            juce::MemoryBlock thirtyBytes ("garbage", 7);
            juce::MemoryOutputStream huge (thirtyBytes, true);
            huge.writeInt64 ((juce::int64) 0x7ffffffffffffff0);
            huge << "JUCEPrivateData";
            huge.flush();

            cases.push_back ({ "30 bytes ending in a huge trailer size", thirtyBytes });
            cases.push_back ({ "trailer size one past the block", withTrailer (own, {}, own.getSize() + 9) });
            cases.push_back ({ "trailer of 2^31 - 1 properties", withTrailer (own, manyProperties.getMemoryBlock(),
                                                                          manyProperties.getDataSize()) });
        }

        for (const auto& c : cases)
        {
            const auto block = isLv2 ? c.block : vst3HostState (c.block);
            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            p->setStateInformation (block.getData(), (int) block.getSize());
            const auto ms = juce::Time::getMillisecondCounterHiRes() - t0;

            std::cout << c.name << ": refused in " << juce::String (ms, 1) << " ms" << std::endl;
            if (ms > 5000.0)
                return fail (c.name + " took " + juce::String (ms, 0) + " ms");
        }

        // The processor's part of the last VST3 case is intact and loads without the trailer.
        if (! isLv2 && std::abs (gain->getValue() - 0.25f) > 1.0e-6f)
            return fail ("the state before a refused trailer was not restored");

        if (! rendersFiniteAudio (*p))
            return fail ("no finite audio after malformed states");

        std::cout << "malformed states refused by " << bundle.getFileName() << std::endl;
        return 0;
    }

    int compare (const juce::File& fa, const juce::File& fb, double tolerance)
    {
        juce::AudioBuffer<float> a, b;
        double ra = 0, rb = 0;
        if (! Veq2Tools::readAudioFile (fa, a, ra) || ! Veq2Tools::readAudioFile (fb, b, rb))
            return fail ("cannot read the files to compare");
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples() || ra != rb)
            return fail ("files differ in shape");

        double worst = 0.0, peak = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int s = 0; s < a.getNumSamples(); ++s)
            {
                worst = juce::jmax (worst, (double) std::abs (a.getSample (c, s) - b.getSample (c, s)));
                peak = juce::jmax (peak, (double) std::abs (a.getSample (c, s)));
            }

        std::cout << "largest difference " << worst << " (peak " << peak << ")" << std::endl;
        return worst <= tolerance && peak > 0.0 ? 0 : fail ("files differ");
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

    if (args[0] == "info" && args.size() == 2)     { Host h; return info (h, file (1)); }
    if (args[0] == "render" && args.size() >= 4)   { Host h; return renderFile (h, file (1), file (2), file (3), args.size() > 4 ? args[4].getIntValue() : 512); }
    if (args[0] == "state" && args.size() == 2)    { Host h; return stateRoundTrip (h, file (1)); }
    if (args[0] == "hostile" && args.size() == 2)  { Host h; return hostileStates (h, file (1)); }
    if (args[0] == "compare" && args.size() == 4)  return compare (file (1), file (2), args[3].getDoubleValue());

    std::cerr << "usage: veq2host info BUNDLE | render BUNDLE IN.wav OUT.wav [BLOCK] | state BUNDLE | hostile BUNDLE | compare A.wav B.wav TOLERANCE" << std::endl;
    return 2;
}
