// veq2host: loads the built LV2 or VST3 bundle of the plug-in through JUCE's hosting and
//   info    BUNDLE                         prints the plug-in's description
//   render  [--gain DB] [--as-track] [--] BUNDLE IN.wav OUT.wav [BLOCK]
//                                          streams a file through the plug-in offline at the
//                                          file's rate in blocks of BLOCK samples (1 to 65536,
//                                          512 unless told); OUT must not be IN; --gain sets
//                                          "Output Gain" to DB decibels (see ../common/GainArgument.h;
//                                          -oo or -inf is the bottom of its range) as a host's
//                                          text entry does, saying so when DB is outside the
//                                          range and clamped to it; --as-track
//                                          negotiates the buses as a DAW track with the file's
//                                          channel count does (below). Prints the layout used.
//                                          The options go anywhere before --; after it, words
//                                          are names (and BLOCK) even when they begin with dashes.
//   state   BUNDLE                         round-trips the state between two instances and feeds
//                                          garbage state chunks, then checks that audio still runs
//   recall  BUNDLE [ROUNDS] [--offline]    sets "Output Gain", saves the state, sets another level
//                                          and loads the state into the same or a fresh instance,
//                                          ROUNDS times (12): the host must read the saved level;
//                                          then the same while audio runs (not with --offline),
//                                          where the host must read it within 10 s of the load
//   patchget LV2_BUNDLE                    drives the LV2 library directly: a patch:Get must be
//                                          answered with the gain's value in the same run
//   hostile BUNDLE                         feeds malformed and huge state blocks that reach the
//                                          wrapper's own state parsing; each must be refused or
//                                          loaded quickly, never holding the callback lock long
//   editors BUNDLE [COUNT]                 opens the plug-in's editor on the desktop and closes it
//                                          again, COUNT times (50), while another thread runs
//                                          audio with bursts above full scale through it
//   playthrough BUNDLE [LOADS]             plays a 440 Hz sine at +12 dBFS through the plug-in on an
//                                          audio thread in blocks of 256 while the main thread loads
//                                          a saved state LOADS times (6): no block may exceed the
//                                          limiter's ceiling (1.0), none may be silent once sound
//                                          has started
//   vst3views VST3_BUNDLE [COUNT]          creates the VST3's editor view in a frame of this host's,
//                                          attaches it 0, 60 or 130 ms later and removes it 100 ms
//                                          after that, COUNT times (24), while audio runs: every call
//                                          into the frame and its run loop must come on this host's
//                                          thread, and resizeView only while the view is attached
//   oversized BUNDLE                       a VST3 set up for blocks of 512 gets longer blocks (513,
//                                          1024, 8192, mixes, with gain changes inside them); its
//                                          output must equal the same signal in blocks of 512
//   allocations BUNDLE                     counts the calls into the allocator that each process
//                                          call makes on an audio thread of the host's, at 44.1,
//                                          48 and 96 kHz in blocks of 64 to 1024 (a VST3 stereo,
//                                          mono and mono in stereo buffers, an LV2 stereo), with
//                                          gain changes and note events in some blocks, each run on
//                                          a new thread: there must be none, from the first block
//                                          on (see AllocationCounter.h; for an LV2 the count takes
//                                          in JUCE's hosting too)
//   deadshare BUNDLE [OPENINGS [WAIT_MS|never [CAP_S]]]
//                                          the preset folder on a share whose listings and file
//                                          reads wait WAIT_MS ("never" by default: a dead mount;
//                                          see ../slowshare): opens and closes the editor
//                                          OPENINGS times (150) while audio runs, then deletes the
//                                          instance, in a process of its own that must then end
//                                          by itself. Fails when the deletion waits for the share
//                                          or takes 1 s or more (see runOnSlowShare), more than
//                                          one thread reads the preset folder at once,
//                                          or the heap grows with every opening; a deletion or
//                                          an exit that has not ended after CAP_S seconds (20) is
//                                          ended (deadshare-run is that process's part)
//   deadmount BUNDLE [CAP_S]               the preset folder on a share whose lookups (stat, access,
//                                          readlink, opens), creations, listings and reads never
//                                          answer, as a dead hard mount, from the start and then
//                                          (in a new process) from once the instance is made:
//                                          creating the instance, opening its editor, running its
//                                          messages, closing it and deleting the instance each
//                                          fail when the share held a call on the host's thread
//                                          during them, when they kept that thread blocked 1 s
//                                          or more, beyond their message loop's idle time, while
//                                          nothing else of the host ran (a wait on the folder's
//                                          work), or when they take 5 s or more, in a process of
//                                          its own that must then end by itself; prints each
//                                          step's wall, processor and blocked time and held calls,
//                                          and the "Preset..." threads left. A step or an
//                                          exit that has not ended after CAP_S seconds (20) is
//                                          ended (deadmount-run is that process)
//   compare A.wav B.wav TOLERANCE          largest sample difference must stay within TOLERANCE
//   gain    A.wav B.wav DB TOLERANCE       the level of B over A must be DB within TOLERANCE dB
//
// A track (as Ardour 7 drives a plug-in) first asks for the plug-in's inputs fed from the track
// and as many outputs as the track has, then for the track's channels in and out. A VST3 then
// runs through its component's own process call with the buffer counts the host read from the
// plug-in's bus descriptions when it loaded it, whatever arrangement was agreed: such a host
// keeps those counts. LV2 ports are fixed, so there the track feeds every input.
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

JUCE_BEGIN_IGNORE_WARNINGS_GCC_LIKE ("-Wshadow", "-Wnon-virtual-dtor", "-Wzero-as-null-pointer-constant",
                                     "-Wextra-semi", "-Wunused-parameter")
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivstevents.h>
#include <pluginterfaces/vst/ivstmessage.h>
#include <pluginterfaces/vst/ivstparameterchanges.h>
#include <pluginterfaces/vst/ivstprocesscontext.h>
#include <pluginterfaces/vst/vstspeaker.h>
JUCE_END_IGNORE_WARNINGS_GCC_LIKE

#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/urid/urid.h>

#include "../common/AudioFiles.h"
#include "../common/AudioInput.h"
#include "../common/CommandLine.h"
#include "../common/GainArgument.h"
#include "../common/OutputFile.h"
#include "../common/TemporaryFolder.h"
#include "../slowshare/SlowShare.h"
#include "AllocationCounter.h"

#include <dirent.h>
#include <dlfcn.h>
#include <malloc.h>
#include <link.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <map>
#include <string>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <vector>

namespace
{
    int fail (const juce::String& message)
    {
        std::cerr << "veq2host: " << message << std::endl;
        return 1;
    }

    /** Arguments or an input file the tool cannot take: said in one line, exit status 2. */
    int usageError (const juce::String& message)
    {
        std::cerr << "veq2host: " << message << std::endl;
        return 2;
    }

    /** Whether a library from inside the folder (after resolving links) is loaded into this
        process. */
    bool loadsLibraryFrom (const juce::File& folder)
    {
        struct Search
        {
            std::string prefix;
            bool found = false;
        } search;

        char* real = ::realpath (folder.getFullPathName().toRawUTF8(), nullptr);
        if (real == nullptr)
            return false;
        search.prefix = std::string (real) + "/";
        std::free (real);

        dl_iterate_phdr ([] (dl_phdr_info* library, size_t, void* data)
                         {
                             auto& s = *static_cast<Search*> (data);
                             if (library->dlpi_name != nullptr && library->dlpi_name[0] != 0)
                             {
                                 if (char* path = ::realpath (library->dlpi_name, nullptr))
                                 {
                                     s.found = std::string (path).rfind (s.prefix, 0) == 0;
                                     std::free (path);
                                 }
                             }
                             return s.found ? 1 : 0;
                         },
                         &search);
        return search.found;
    }

    /** JUCE's LV2 and VST3 hosting, loading the plug-in from exactly the bundle it is given.

        JUCE's LV2 hosting keeps one list of plug-ins, which it fills from ~/.lv2 (and the system
        folders) when it starts, looks plug-ins up by URI and keeps the first bundle it read for
        each: the bundle a command names would lose against the one installed in ~/.lv2, or
        against another bundle beside it. So the hosting starts with HOME naming a folder of this
        host's own (with no .lv2 in it), and reads a bundle through a folder that holds only a link
        to it. Whichever format, the loaded plug-in's library must come from inside the bundle. */
    struct Host
    {
    private:
        // Made before the formats and gone after them: the LV2 hosting reads bundles through it.
        Veq2Tools::TemporaryFolder links { "veq2host-lv2" };
        std::map<std::string, juce::PluginDescription> lv2Types;

    public:
        Host()
        {
            {
                const char* home = std::getenv ("HOME");
                const std::optional<std::string> userHome = home != nullptr ? std::optional<std::string> (home) : std::nullopt;
                if (links.exists())
                    ::setenv ("HOME", links.getFile().getFullPathName().toRawUTF8(), 1);
                formats.addFormat (new juce::LV2PluginFormat());
                if (userHome.has_value())
                    ::setenv ("HOME", userHome->c_str(), 1);
                else
                    ::unsetenv ("HOME");
            }
            formats.addFormat (new juce::VST3PluginFormat());
        }

        std::unique_ptr<juce::AudioPluginInstance> load (const juce::File& bundle, double rate, int block,
                                                         juce::String& error)
        {
            if (! bundle.isDirectory())
            {
                error = (bundle.exists() ? "not a bundle: " : "no bundle at ") + bundle.getFullPathName();
                return nullptr;
            }

            // A folder that is no bundle is said so here: the hosting would only print its own
            // complaints about the temporary folder it reads bundles through.
            if (const auto why = whyNotABundle (bundle); why.isNotEmpty())
            {
                error = "no VEQ2 Processor in " + bundle.getFullPathName() + ": " + why;
                return nullptr;
            }

            const auto type = bundle.hasFileExtension ("lv2") ? findLv2 (bundle, error) : findVst3 (bundle, error);
            if (! type.has_value())
                return nullptr;

            auto instance = formats.createPluginInstance (*type, rate, block, error);
            if (instance != nullptr && ! loadsLibraryFrom (bundle))
            {
                error = "VEQ2 Processor came from another bundle than " + bundle.getFullPathName()
                        + " (one that holds the same plug-in in a folder the LV2 hosting reads itself, such as /usr/lib/lv2)";
                return nullptr;
            }
            return instance;
        }

        juce::AudioPluginFormatManager formats;

    private:
        juce::AudioPluginFormat* format (const juce::String& name) const
        {
            for (auto* f : formats.getFormats())
                if (f->getName() == name)
                    return f;
            return nullptr;
        }

        /** Whether a folder has the shape of an LV2 bundle (a manifest.ttl) or, without the .lv2
            ending, of a VST3 bundle (a library in Contents/ARCH-linux); empty when it has, else
            what it lacks, and the bundles inside it when there are any. */
        static juce::String whyNotABundle (const juce::File& folder)
        {
            const auto isLv2Bundle = [] (const juce::File& f) { return f.getChildFile ("manifest.ttl").existsAsFile(); };
            const auto isVst3Bundle = [] (const juce::File& f)
            {
                for (const auto& arch : f.getChildFile ("Contents").findChildFiles (juce::File::findDirectories, false, "*-linux"))
                    if (! arch.findChildFiles (juce::File::findFiles, false, "*.so").isEmpty())
                        return true;
                return false;
            };

            const bool lv2 = folder.hasFileExtension ("lv2");
            if (lv2 ? isLv2Bundle (folder) : isVst3Bundle (folder))
                return {};

            juce::String why = lv2 ? "it holds no manifest.ttl, so it is not an LV2 bundle"
                                   : "it holds no Contents/x86_64-linux/" + folder.getFileNameWithoutExtension()
                                         + ".so, so it is not a VST3 bundle";
            auto inside = folder.findChildFiles (juce::File::findDirectories, false);
            inside.sort();
            juce::StringArray bundles;
            for (const auto& inner : inside)
                if (isLv2Bundle (inner) || isVst3Bundle (inner))
                    bundles.add (inner.getFileName());
            return bundles.isEmpty() ? why : why + " (give a bundle inside it: " + bundles.joinIntoString (", ") + ")";
        }

        static std::optional<juce::PluginDescription> findIn (const juce::OwnedArray<juce::PluginDescription>& types,
                                                              const juce::File& bundle, juce::String& error)
        {
            for (auto* t : types)
                if (t->name == "VEQ2 Processor")
                    return *t;
            error = "no VEQ2 Processor in " + bundle.getFullPathName();
            return std::nullopt;
        }

        std::optional<juce::PluginDescription> findVst3 (const juce::File& bundle, juce::String& error)
        {
            juce::OwnedArray<juce::PluginDescription> types;
            format ("VST3")->findAllTypesForFile (types, bundle.getFullPathName());
            return findIn (types, bundle, error);
        }

        std::optional<juce::PluginDescription> findLv2 (const juce::File& bundle, juce::String& error)
        {
            char* real = ::realpath (bundle.getFullPathName().toRawUTF8(), nullptr);
            const std::string key = real != nullptr ? real : "";
            std::free (real);
            if (const auto known = lv2Types.find (key); known != lv2Types.end())
                return known->second;

            // A folder of its own per bundle, holding a link to it under the bundle's own name.
            const auto folder = links.getFile().getChildFile (juce::String ((int) lv2Types.size() + 1));
            if (! links.exists() || ! folder.createDirectory()
                || ! bundle.createSymbolicLink (folder.getChildFile (bundle.getFileName()), false))
            {
                error = "cannot make a folder in the temporary folder to read " + bundle.getFullPathName() + " from";
                return std::nullopt;
            }

            auto* lv2 = format ("LV2");
            juce::FileSearchPath path;
            path.add (folder);
            juce::OwnedArray<juce::PluginDescription> types;
            for (const auto& uri : lv2->searchPathsForPlugins (path, false, false))
                lv2->findAllTypesForFile (types, uri);

            const auto type = findIn (types, bundle, error);
            if (type.has_value())
                lv2Types.emplace (key, *type);
            return type;
        }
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

    struct RenderOptions
    {
        // Blocks from 1 to 65536 samples, as veq2render takes them; a file streams through in
        // chunks of whole blocks, about 32768 samples or one block.
        static constexpr int largestBlock = 65536;
        int block = 512;
        bool asTrack = false;
        std::optional<Veq2Tools::GainArgument> gain;
    };

    juce::AudioProcessor::BusesLayout mainBuses (int inputs, int outputs)
    {
        return { { juce::AudioChannelSet::canonicalChannelSet (inputs) },
                 { juce::AudioChannelSet::canonicalChannelSet (outputs) } };
    }

    /** The requests a track with this many channels makes, in order. */
    juce::Array<std::pair<int, int>> trackRequests (int pluginInputs, int track)
    {
        juce::Array<std::pair<int, int>> requests;
        requests.add ({ pluginInputs, track });
        if (pluginInputs != track)
            requests.add ({ track, track });
        return requests;
    }

    /** The VST3 component of a plug-in loaded through JUCE's hosting, or null. */
    Steinberg::Vst::IComponent* findVst3Component (juce::AudioPluginInstance& plugin)
    {
        struct Finder : juce::ExtensionsVisitor
        {
            void visitVST3Client (const VST3Client& client) override { found = client.getIComponentPtr(); }
            Steinberg::Vst::IComponent* found = nullptr;
        } finder;

        plugin.getExtensions (finder);
        return finder.found;
    }

    /** The component and processor interfaces of a VST3 loaded through JUCE's hosting, with the
        calls that set it up, start and stop it. */
    class Vst3Interfaces
    {
    public:
        ~Vst3Interfaces()
        {
            stop();
            if (processor != nullptr)
                processor->release();
        }

        Steinberg::tresult setup (Steinberg::int32 mode, double sampleRate, int maxBlock)
        {
            Steinberg::Vst::ProcessSetup s {};
            s.processMode = mode;
            s.symbolicSampleSize = Steinberg::Vst::kSample32;
            s.maxSamplesPerBlock = maxBlock;
            s.sampleRate = sampleRate;
            return processor->setupProcessing (s);
        }

        bool start()
        {
            active = component->setActive (true) == Steinberg::kResultOk;
            processing = active && processor->setProcessing (true) != Steinberg::kResultFalse;
            return processing;
        }

        void stop()
        {
            if (processing)
                processor->setProcessing (false);
            if (active)
                component->setActive (false);
            processing = active = false;
        }

    protected:
        bool find (juce::AudioPluginInstance& plugin)
        {
            component = findVst3Component (plugin);
            return component != nullptr
                && component->queryInterface (Steinberg::Vst::IAudioProcessor::iid, (void**) &processor) == Steinberg::kResultOk
                && processor != nullptr;
        }

        static bool fail (juce::String& error, const juce::String& message)
        {
            error = message;
            return false;
        }

        Steinberg::Vst::IComponent* component = nullptr;
        Steinberg::Vst::IAudioProcessor* processor = nullptr;
        bool active = false, processing = false;
    };

    /** A VST3 driven through its component, as a track host does (see the top of this file). */
    class Vst3Track : public Vst3Interfaces
    {
    public:
        bool open (juce::AudioPluginInstance& plugin, int track, double rate, int block, juce::String& error)
        {
            if (! find (plugin))
                return fail (error, "no VST3 component");

            hostInputs = busChannels (Steinberg::Vst::kInput);
            hostOutputs = busChannels (Steinberg::Vst::kOutput);
            if (hostInputs < 1 || hostOutputs < 1 || track > 2)
                return fail (error, "a track of " + juce::String (track) + " channels cannot be driven");

            bool agreed = false;
            for (auto [ins, outs] : trackRequests (hostInputs, track))
            {
                auto inArrangement = arrangementFor (ins), outArrangement = arrangementFor (outs);
                component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
                component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
                agreed = processor->setBusArrangements (&inArrangement, 1, &outArrangement, 1) == Steinberg::kResultTrue;
                std::cout << "asked " << ins << ":" << outs << (agreed ? ": accepted" : ": refused") << std::endl;
                if (agreed)
                    break;
            }

            Steinberg::Vst::SpeakerArrangement in = 0, out = 0;
            processor->getBusArrangement (Steinberg::Vst::kInput, 0, in);
            processor->getBusArrangement (Steinberg::Vst::kOutput, 0, out);
            inputs = Steinberg::Vst::SpeakerArr::getChannelCount (in);
            outputs = Steinberg::Vst::SpeakerArr::getChannelCount (out);
            if (! agreed || outputs < 1)
                return fail (error, "no bus arrangement agreed");

            if (setup (Steinberg::Vst::kOffline, rate, block) != Steinberg::kResultOk)
                return fail (error, "setupProcessing failed");

            if (! start())
                return fail (error, "the component did not start");

            hostOutput.setSize (hostOutputs, block);
            inputPointers.resize ((size_t) hostInputs);
            outputPointers.resize ((size_t) hostOutputs);
            return true;
        }

        /** Runs one block: the host's input buffers are the first channels of audio, and the
            agreed outputs come back in its first channels. */
        bool process (juce::AudioBuffer<float>& audio)
        {
            const int n = audio.getNumSamples();
            for (int c = 0; c < hostInputs; ++c)
                inputPointers[(size_t) c] = audio.getWritePointer (c);
            hostOutput.clear();
            for (int c = 0; c < hostOutputs; ++c)
                outputPointers[(size_t) c] = hostOutput.getWritePointer (c);

            Steinberg::Vst::AudioBusBuffers inBus, outBus;
            inBus.numChannels = hostInputs;
            inBus.channelBuffers32 = inputPointers.data();
            outBus.numChannels = hostOutputs;
            outBus.channelBuffers32 = outputPointers.data();

            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kOffline;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = n;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;

            const bool ok = processor->process (data) == Steinberg::kResultOk;
            for (int c = 0; c < outputs; ++c)
                audio.copyFrom (c, 0, hostOutput, c, 0, n);
            return ok;
        }

        int hostInputs = 0, hostOutputs = 0, inputs = 0, outputs = 0;

    private:
        int busChannels (Steinberg::Vst::BusDirection direction) const
        {
            Steinberg::Vst::BusInfo info {};
            if (component->getBusInfo (Steinberg::Vst::kAudio, direction, 0, info) != Steinberg::kResultOk)
                return 0;
            return info.channelCount;
        }

        static Steinberg::Vst::SpeakerArrangement arrangementFor (int channels)
        {
            return channels == 1 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
        }

        juce::AudioBuffer<float> hostOutput;
        std::vector<float*> inputPointers, outputPointers;
    };

    int renderFile (Host& host, const juce::File& bundle, const juce::File& in, const juce::File& out,
                    const RenderOptions& options)
    {
        if (Veq2Tools::CommandLine::isSameFile (in, out))
            return usageError (out.getFullPathName() + " is the input: give another output");

        // Everything is checked before the output is touched: the input, the output's place,
        // then the bundle.
        const Veq2Tools::AudioInput input (in);
        auto* reader = input.getReader();
        if (reader == nullptr)
            return usageError (input.getError());

        const double rate = reader->sampleRate;
        const int block = options.block;
        const int track = (int) reader->numChannels;
        if (track > 2)
            return usageError ("cannot read " + in.getFullPathName() + ": it has " + juce::String (track)
                         + " channels; the plug-in takes 1 or 2 (a mono or stereo track)");

        if (const auto refusal = Veq2Tools::OutputFile::refusal (out); refusal.isNotEmpty())
            return usageError (refusal);

        juce::String error;
        auto p = host.load (bundle, rate, block, error);
        if (p == nullptr)
            return fail (error);

        if (options.gain.has_value())
        {
            auto* gain = findGain (*p);
            if (gain == nullptr)
                return fail ("no \"Output Gain\" parameter");
            // Both formats read a number of decibels the same way, clamped to the range. Minus
            // infinity is the bottom of the range: the VST3 reads it as minus infinity, the LV2
            // port as its minimum, -120 dB; both play at the gain floor.
            gain->setValueNotifyingHost (options.gain->minusInfinity ? 0.0f
                                                                     : gain->getValueForText (options.gain->text));
            if (options.gain->clampNote().isNotEmpty())
                std::cerr << "veq2host: " << options.gain->clampNote() << std::endl;
            std::cout << "Output Gain set from \"" << options.gain->text << "\" to normalised " << gain->getValue()
                      << " (\"" << gain->getCurrentValueAsText() << "\")" << std::endl;
        }

        const bool isVst3 = ! bundle.hasFileExtension ("lv2");
        std::unique_ptr<Vst3Track> vst3Track;
        int inputs = 0, outputs = 0, streamedInputs = 0;
        std::function<void (juce::AudioBuffer<float>&)> step;
        juce::MidiBuffer midi;
        bool processFailed = false;

        if (options.asTrack && isVst3)
        {
            if (options.gain.has_value())
                return fail ("--gain reaches a VST3 through JUCE's own process call, which --as-track bypasses");

            vst3Track = std::make_unique<Vst3Track>();
            if (! vst3Track->open (*p, track, rate, block, error))
                return fail (error);

            inputs = vst3Track->inputs;
            outputs = vst3Track->outputs;
            streamedInputs = vst3Track->hostInputs;
            std::cout << "host buffers " << vst3Track->hostInputs << ":" << vst3Track->hostOutputs << std::endl;
            step = [&] (juce::AudioBuffer<float>& audio) { processFailed |= ! vst3Track->process (audio); };
        }
        else
        {
            if (options.asTrack)
            {
                for (auto [ins, outs] : trackRequests (p->getTotalNumInputChannels(), track))
                {
                    const bool agreed = p->setBusesLayout (mainBuses (ins, outs));
                    std::cout << "asked " << ins << ":" << outs << (agreed ? ": accepted" : ": refused") << std::endl;
                    if (agreed)
                        break;
                }
            }

            prepare (*p, rate, block);
            inputs = p->getTotalNumInputChannels();
            outputs = p->getTotalNumOutputChannels();
            streamedInputs = inputs;
            step = [&] (juce::AudioBuffer<float>& audio) { p->processBlock (audio, midi); };
        }

        std::cout << "layout " << inputs << ":" << outputs << std::endl;
        if (input.getNote().isNotEmpty())
            std::cerr << "veq2host: " << input.getNote() << std::endl;

        Veq2Tools::OutputFile output (out);
        auto writer = Veq2Tools::createWavWriter (output, rate, outputs);
        if (writer == nullptr)
            return fail (output.getError());

        const bool ok = Veq2Tools::streamThrough (*reader, *writer, streamedInputs, outputs, block, step,
                                                  "rendering " + in.getFileName());
        writer.reset();
        vst3Track.reset();
        p->releaseResources();

        // A render that stopped on a write failure says why.
        if ((! ok || processFailed) && ! output.hasFailed())
            return fail ("cannot render " + in.getFullPathName() + " into " + out.getFullPathName());
        if (const auto failure = output.commit(); failure.isNotEmpty())
            return fail (failure);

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

        // An impulse, then 15 more blocks of silence.
        juce::AudioBuffer<float> audio (juce::jmax (b->getTotalNumInputChannels(), b->getTotalNumOutputChannels()), 256);
        juce::MidiBuffer midi;
        for (int block = 0; block < 16; ++block)
        {
            audio.clear();
            audio.setSample (0, 0, block == 0 ? 1.0f : 0.0f);
            b->processBlock (audio, midi);
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int s = 0; s < audio.getNumSamples(); ++s)
                    if (! std::isfinite (audio.getSample (c, s)))
                        return fail ("output not finite after garbage states");
        }

        std::cout << "state round trip through " << bundle.getFileName() << ": "
                  << (int) first.getSize() << " bytes identical; garbage refused" << std::endl;
        return 0;
    }

    /** Output of a short impulse through the plug-in: finite everywhere and not silent. */
    bool rendersFiniteAudio (juce::AudioPluginInstance& p)
    {
        juce::AudioBuffer<float> audio (juce::jmax (2, p.getTotalNumInputChannels(), p.getTotalNumOutputChannels()), 256);
        juce::MidiBuffer midi;
        float peak = 0.0f;
        for (int block = 0; block < 16; ++block)
        {
            audio.clear();
            audio.setSample (0, 0, block == 0 ? 1.0f : 0.0f);
            p.processBlock (audio, midi);
            for (int c = 0; c < audio.getNumChannels(); ++c)
                for (int s = 0; s < audio.getNumSamples(); ++s)
                {
                    if (! std::isfinite (audio.getSample (c, s)))
                        return false;
                    peak = juce::jmax (peak, std::abs (audio.getSample (c, s)));
                }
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

    /** Milliseconds a thread of this process has waited for a processor, from the scheduler's
        statistics (0 where the system keeps none): time lost to other processes. */
    double runQueueDelayMs (pid_t thread)
    {
        std::ifstream stats ("/proc/self/task/" + std::to_string (thread) + "/schedstat");
        long long onProcessor = 0, waiting = 0;
        stats >> onProcessor >> waiting;
        return (double) waiting * 1.0e-6;
    }

    pid_t currentThreadId()    { return (pid_t) syscall (SYS_gettid); }

    /** State blocks of well over a megabyte in the shapes that make the framework's tree reader
        slow, through the wrapper's own state parsing. Meanwhile a thread takes the instance's
        callback lock once a block, as the host's audio thread does: no load may keep it waiting
        longer than a block. Each is refused or loaded in well under a second; afterwards the
        good state loads and audio runs. */
    int hugeStates (juce::AudioPluginInstance& p, const juce::MemoryBlock& good, bool isLv2)
    {
        const auto treeBytes = [] (const juce::ValueTree& tree) {
            juce::MemoryOutputStream out;
            tree.writeToStream (out);
            return out.getMemoryBlock();
        };

        // Written by hand: the framework's own tree takes the square of the count to build.
        const auto manyProperties = [] (const char* type, int count, bool insideData) {
            juce::MemoryOutputStream out;
            if (insideData)
            {
                out.writeString ("Data");
                out.writeCompressedInt (0);
                out.writeCompressedInt (1);
            }
            out.writeString (type);
            out.writeCompressedInt (count);
            for (int i = 0; i < count; ++i)
            {
                out.writeString ("x" + juce::String (i));
                juce::var (i).writeToStream (out);
            }
            out.writeCompressedInt (0);
            return out.getMemoryBlock();
        };

        juce::ValueTree tinyChildren ("Data");
        juce::ValueTree spread ("Data");
        for (int i = 0; i < 100000; ++i)
        {
            tinyChildren.appendChild (juce::ValueTree ("EnvelopePoint"), nullptr);
            if (i % 8 == 0)
                spread.appendChild (juce::ValueTree ("Point"), nullptr);
            spread.getChild (i / 8).setProperty ("n" + juce::String (i), i, nullptr);
        }

        juce::MemoryOutputStream deep;
        for (int i = 0; i < 100000; ++i)
        {
            deep.writeString (i == 0 ? "Data" : "ZVAudioProcessorData");
            deep.writeCompressedInt (0);
            deep.writeCompressedInt (i + 1 < 100000 ? 1 : 0);
        }

        juce::ValueTree binary ("Data");
        binary.setProperty ("blob", juce::MemoryBlock (1400000, true), nullptr);

        struct Case { juce::String name; juce::MemoryBlock state; juce::MemoryBlock privateData; };
        std::vector<Case> cases {
            { "100,000 properties in one node", manyProperties ("Parameters", 100000, true), {} },
            { "100,000 tiny child nodes", treeBytes (tinyChildren), {} },
            { "nodes nested 100,000 deep", deep.getMemoryBlock(), {} },
            { "100,000 distinct names spread over nodes", treeBytes (spread), {} },
            { "one binary property of 1.4 MB", treeBytes (binary), {} },
        };

        if (! isLv2)
            cases.push_back ({ "trailer of 100,000 properties", manyProperties ("Parameters", 0, true),
                               manyProperties ("JUCEPrivateData", 100000, false) });

       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        const double limitMs = 10000.0;
       #else
        const double limitMs = 1000.0;
       #endif
        // Blocks of 1024 samples. The wait counts how long the lock is held: without the time
        // this thread and the loading thread (this one) spent ready to run while the machine
        // served other processes, as the loader can lose the processor while it holds the lock
        // for its short swap. A tree read under the lock, as the framework's reader did with
        // these blocks, held it for seconds.
        const double blockMs = 1000.0 * 1024 / 48000.0;
        const auto loader = currentThreadId();

        std::atomic<bool> running { true };
        double longestWaitMs = 0.0;
        std::thread audio ([&] {
            const auto self = currentThreadId();
            const auto preempted = [&] { return runQueueDelayMs (self) + runQueueDelayMs (loader); };
            while (running)
            {
                // The statistics are read outside the timed span: on a busy machine a read can
                // itself be held up.
                const auto preempted0 = preempted();
                const auto t0 = juce::Time::getMillisecondCounterHiRes();
                {
                    const juce::ScopedLock sl (p.getCallbackLock());
                    const auto waitMs = juce::Time::getMillisecondCounterHiRes() - t0;
                    longestWaitMs = juce::jmax (longestWaitMs, waitMs - (preempted() - preempted0));
                }
                juce::Thread::sleep ((int) blockMs);
            }
        });

        for (const auto& c : cases)
        {
            juce::MemoryBlock block;
            if (isLv2)
            {
                const auto text = withLv2StateString (good.toString(), c.state.toBase64Encoding());
                block = juce::MemoryBlock (text.toRawUTF8(), text.getNumBytesAsUTF8());
            }
            else
            {
                block = vst3HostState (c.privateData.isEmpty() ? c.state
                                                               : withTrailer (c.state, c.privateData, c.privateData.getSize()));
            }

            const auto t0 = juce::Time::getMillisecondCounterHiRes();
            p.setStateInformation (block.getData(), (int) block.getSize());
            const auto ms = juce::Time::getMillisecondCounterHiRes() - t0;

            std::cout << c.name << " (" << (int) block.getSize() << " bytes): done in " << juce::String (ms, 1) << " ms" << std::endl;
            if (ms > limitMs)
            {
                running = false;
                audio.join();
                return fail (c.name + " took " + juce::String (ms, 0) + " ms");
            }
        }

        running = false;
        audio.join();

        std::cout << "longest wait for the callback lock: " << juce::String (longestWaitMs, 2) << " ms" << std::endl;
        if (longestWaitMs > blockMs)
            return fail ("a huge state held the audio for " + juce::String (longestWaitMs, 1) + " ms");

        p.setStateInformation (good.getData(), (int) good.getSize());
        return 0;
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

        if (const int result = hugeStates (*p, good, isLv2); result != 0)
            return result;

        if (! rendersFiniteAudio (*p))
            return fail ("no finite audio after malformed states");

        std::cout << "malformed states refused by " << bundle.getFileName() << std::endl;
        return 0;
    }

    /** Audio on a thread of its own, about in real time: by default a tone with a burst above
        full scale every half second, so the editor's meters and limiter lights have work. An
        observer sees each block's input and output on that thread; with the callback lock, each
        block runs under the instance's lock as JUCE's player runs it. */
    class AudioRunner
    {
    public:
        using Signal = std::function<float (double seconds)>;
        using Observer = std::function<void (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)>;

        static float burstTone (double t)
        {
            const bool burst = std::fmod (t, 0.5) < 0.05;
            return (float) ((burst ? 4.0 : 0.25) * std::sin (2.0 * juce::MathConstants<double>::pi * 330.0 * t));
        }

        AudioRunner (juce::AudioPluginInstance& p, double rate, int block, Signal signalToUse = burstTone,
                     Observer observerToUse = {}, bool underCallbackLock = false)
            : plugin (p), sampleRate (rate), blockSize (block), signal (std::move (signalToUse)),
              observer (std::move (observerToUse)), takesCallbackLock (underCallbackLock),
              thread ([this] { run(); })
        {
        }

        ~AudioRunner()
        {
            stop();
        }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        int getBlocks() const noexcept    { return blocks.load(); }
        bool isFinite() const noexcept    { return finite.load(); }

    private:
        void run()
        {
            const int channels = juce::jmax (2, plugin.getTotalNumInputChannels(), plugin.getTotalNumOutputChannels());
            juce::AudioBuffer<float> audio (channels, blockSize), input (channels, blockSize);
            juce::MidiBuffer midi;
            juce::int64 position = 0;
            const auto blockMs = 1000.0 * blockSize / sampleRate;
            auto next = juce::Time::getMillisecondCounterHiRes();

            while (running)
            {
                for (int s = 0; s < blockSize; ++s)
                {
                    const auto x = signal ((double) (position + s) / sampleRate);
                    for (int c = 0; c < channels; ++c)
                        input.setSample (c, s, x);
                }
                audio.makeCopyOf (input, true);

                if (takesCallbackLock)
                {
                    const juce::ScopedLock sl (plugin.getCallbackLock());
                    plugin.processBlock (audio, midi);
                }
                else
                {
                    plugin.processBlock (audio, midi);
                }
                position += blockSize;
                ++blocks;

                for (int c = 0; c < audio.getNumChannels(); ++c)
                    for (int s = 0; s < blockSize; ++s)
                        if (! std::isfinite (audio.getSample (c, s)))
                            finite = false;

                if (observer)
                    observer (input, audio);

                next += blockMs;
                const auto wait = next - juce::Time::getMillisecondCounterHiRes();
                if (wait > 0.0)
                    juce::Thread::sleep ((int) wait);
            }
        }

        juce::AudioPluginInstance& plugin;
        const double sampleRate;
        const int blockSize;
        const Signal signal;
        const Observer observer;
        const bool takesCallbackLock;
        std::atomic<bool> running { true }, finite { true };
        std::atomic<int> blocks { 0 };
        std::thread thread;
    };

    /** Whether the host's own reading of "Output Gain" follows a state load: set a level, save,
        set another, load the saved state and run the one block through which an LV2 plug-in
        tells its host; the host must read the saved level. Odd rounds load into the instance
        that saved, even rounds into a fresh one (a session reopened). Levels vary per round. */
    int recallValues (Host& host, const juce::File& bundle, int rounds)
    {
        juce::String error;
        auto p = host.load (bundle, 48000.0, 256, error);
        if (p == nullptr)
            return fail (error);
        prepare (*p, 48000.0, 256);

        juce::AudioBuffer<float> audio (2, 256);
        juce::MidiBuffer midi;
        const auto runBlock = [&] (juce::AudioPluginInstance& instance)
        {
            audio.setSize (juce::jmax (2, instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels()), 256);
            audio.clear();
            instance.processBlock (audio, midi);
        };

        std::mt19937 random (11);
        const auto randomLevel = [&] (juce::AudioProcessorParameter& gain)
        {
            return gain.getValueForText (juce::String (-60 + (int) (random() % 70)) + " dB");
        };

        int failures = 0;
        for (int round = 1; round <= rounds; ++round)
        {
            auto* gain = findGain (*p);
            if (gain == nullptr)
                return fail ("no \"Output Gain\" parameter");

            const auto saved = randomLevel (*gain);
            auto other = randomLevel (*gain);
            if (std::abs (other - saved) < 0.01f)
                other = gain->getValueForText ("6 dB");

            // A host hands its own changes over with the audio.
            gain->setValueNotifyingHost (saved);
            runBlock (*p);
            juce::MemoryBlock state;
            p->getStateInformation (state);
            gain->setValueNotifyingHost (other);
            runBlock (*p);

            const bool fresh = round % 2 == 0;
            if (fresh)
            {
                p = host.load (bundle, 48000.0, 256, error);
                if (p == nullptr)
                    return fail (error);
                prepare (*p, 48000.0, 256);
                gain = findGain (*p);
                gain->setValueNotifyingHost (other);
                runBlock (*p);
            }

            p->setStateInformation (state.getData(), (int) state.getSize());
            runBlock (*p);
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);

            const auto read = gain->getValue();
            const bool ok = std::abs (read - saved) < 1.0e-4f;
            std::cout << "round " << round << (fresh ? " (fresh instance)" : "") << ": saved "
                      << gain->getText (saved, 100) << ", host reads " << gain->getText (read, 100)
                      << (ok ? "" : "  <- wrong") << std::endl;
            failures += ok ? 0 : 1;
        }

        if (failures > 0)
            return fail (juce::String (failures) + " of " + juce::String (rounds)
                         + " state loads left the host with another value than the saved one");

        std::cout << "host read the saved value after " << rounds << " state loads through "
                  << bundle.getFileName() << std::endl;
        return 0;
    }

    /** The same with audio running on a thread of its own about in real time, as in a host:
        the state is saved and loaded while blocks run. The host must read the saved value within
        10 s (looked at between blocks, however slowly they come on a busy machine) and still read
        it three blocks after that. */
    int recallValuesWhileAudioRuns (Host& host, const juce::File& bundle, int rounds)
    {
        juce::String error;
        auto p = host.load (bundle, 48000.0, 256, error);
        if (p == nullptr)
            return fail (error);
        p->enableAllBuses();
        p->setRateAndBufferSizeDetails (48000.0, 256);
        p->prepareToPlay (48000.0, 256);
        auto* gain = findGain (*p);
        if (gain == nullptr)
            return fail ("no \"Output Gain\" parameter");

        AudioRunner audio (*p, 48000.0, 256);
        const auto waitBlocks = [&] (int count)
        {
            const auto target = audio.getBlocks() + count;
            while (audio.getBlocks() < target)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        };

        // JUCE's LV2 hosting re-creates the instance in prepareToPlay and restores its state, so
        // the first run reports every value, and a value the plug-in reports replaces a change of
        // the host's own not sent yet. The host's changes start once that run has been read.
        waitBlocks (1);

        constexpr double arrivalCapMs = 10000.0;
        std::mt19937 random (13);
        int failures = 0, mostBlocks = 0;
        double longestMs = 0.0;
        for (int round = 1; round <= rounds; ++round)
        {
            const auto saved = gain->getValueForText (juce::String (-60 + (int) (random() % 70)) + " dB");
            const auto other = gain->getValueForText (juce::String (saved > 0.5f ? -70 : 12) + " dB");
            const auto readsSaved = [&] { return std::abs (gain->getValue() - saved) < 1.0e-4f; };

            gain->setValueNotifyingHost (saved);
            waitBlocks (2);
            juce::MemoryBlock state;
            p->getStateInformation (state);
            gain->setValueNotifyingHost (other);
            waitBlocks (2);

            const auto loading = juce::Time::getMillisecondCounterHiRes();
            const auto firstBlock = audio.getBlocks();
            p->setStateInformation (state.getData(), (int) state.getSize());
            while (! readsSaved() && juce::Time::getMillisecondCounterHiRes() - loading < arrivalCapMs)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);

            const auto arrivedMs = juce::Time::getMillisecondCounterHiRes() - loading;
            const auto arrivedBlocks = audio.getBlocks() - firstBlock;
            const bool arrived = readsSaved();
            if (arrived)
                waitBlocks (3);

            const auto read = gain->getValue();
            const bool ok = arrived && readsSaved();
            if (! ok)
            {
                std::cout << "round " << round << " with audio running: saved " << gain->getText (saved, 100)
                          << ", host reads " << gain->getText (read, 100)
                          << (arrived ? " three blocks after it read the saved value" : " after " + juce::String (arrivedMs, 0)
                                                                                         + " ms and " + juce::String (arrivedBlocks)
                                                                                         + " blocks")
                          << "  <- wrong" << std::endl;

                // Which side lost it: what the state itself holds, as an idle instance reads it.
                if (auto q = host.load (bundle, 48000.0, 256, error))
                {
                    prepare (*q, 48000.0, 256);
                    q->setStateInformation (state.getData(), (int) state.getSize());
                    juce::AudioBuffer<float> block (juce::jmax (2, q->getTotalNumInputChannels(), q->getTotalNumOutputChannels()), 256);
                    juce::MidiBuffer midi;
                    block.clear();
                    q->processBlock (block, midi);
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
                    if (auto* g = findGain (*q))
                        std::cout << "  the same state read by an idle instance: " << g->getText (g->getValue(), 100) << std::endl;
                }
            }
            failures += ok ? 0 : 1;
            if (arrived)
            {
                mostBlocks = juce::jmax (mostBlocks, arrivedBlocks);
                longestMs = juce::jmax (longestMs, arrivedMs);
            }
        }

        audio.stop();
        if (failures > 0)
            return fail (juce::String (failures) + " of " + juce::String (rounds)
                         + " state loads while audio ran left the host with another value than the saved one");

        std::cout << "host read the saved value after " << rounds << " state loads while audio ran through "
                  << bundle.getFileName() << " (at most " << mostBlocks << " blocks, " << juce::String (longestMs, 1)
                  << " ms after a load)" << std::endl;
        return 0;
    }

    /** A host loads a state while the plug-in plays a tone 12 dB above full scale: the audio goes
        on with the old state until the new one applies. No block may leave the limiter's ceiling
        (the raw input would), and none may be silent once sound has started. */
    int playThroughStateLoads (Host& host, const juce::File& bundle, int loads)
    {
        constexpr double rate = 48000.0;
        constexpr int block = 256;

        juce::String error;
        auto p = host.load (bundle, rate, block, error);
        if (p == nullptr)
            return fail (error);
        p->enableAllBuses();
        p->setRateAndBufferSizeDetails (rate, block);
        p->prepareToPlay (rate, block);

        juce::MemoryBlock state;
        p->getStateInformation (state);

        // Written on the audio thread, read once it has stopped.
        float maxPeak = 0.0f;
        int aboveCeiling = 0, silent = 0, raw = 0;
        bool soundStarted = false;
        const int outputs = p->getTotalNumOutputChannels();

        const auto amplitude = juce::Decibels::decibelsToGain (12.0);
        AudioRunner audio (*p, rate, block,
                           [amplitude] (double t) { return (float) (amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * 440.0 * t)); },
                           [&] (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output)
                           {
                               float peak = 0.0f;
                               bool same = true;
                               for (int c = 0; c < outputs; ++c)
                               {
                                   peak = juce::jmax (peak, output.getMagnitude (c, 0, block));
                                   for (int s = 0; s < block; ++s)
                                       same = same && output.getSample (c, s) == input.getSample (c, s);
                               }

                               maxPeak = juce::jmax (maxPeak, peak);
                               aboveCeiling += peak > 1.0f ? 1 : 0;
                               raw += same ? 1 : 0;
                               // -120 dBFS: the limited tone never comes near it.
                               silent += soundStarted && peak < 1.0e-6f ? 1 : 0;
                               soundStarted = soundStarted || peak >= 1.0e-6f;
                           },
                           true);

        const auto waitBlocks = [&] (int count)
        {
            const auto target = audio.getBlocks() + count;
            while (audio.getBlocks() < target)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (2);
        };

        waitBlocks (20);
        for (int i = 0; i < loads; ++i)
        {
            p->setStateInformation (state.getData(), (int) state.getSize());
            waitBlocks (20);
        }
        waitBlocks (20);
        audio.stop();

        std::cout << bundle.getFileName() << ": " << loads << " state loads over " << audio.getBlocks()
                  << " blocks of " << block << ": max peak " << juce::String (maxPeak, 4)
                  << ", blocks above 1.0: " << aboveCeiling << ", silent blocks: " << silent
                  << ", raw input blocks: " << raw << std::endl;

        if (! audio.isFinite())
            return fail ("the output was not finite");
        if (aboveCeiling > 0 || silent > 0 || raw > 0)
            return fail ("state loads did not play through");
        return 0;
    }

    /** recall BUNDLE [ROUNDS] [--offline] */
    int recallValuesEverywhere (Host& host, const juce::File& bundle, const juce::StringArray& args)
    {
        const bool offlineOnly = args[args.size() - 1] == "--offline";
        const int rounds = args.size() - (offlineOnly ? 1 : 0) == 3 ? juce::jmax (1, args[2].getIntValue()) : 12;
        const auto offline = recallValues (host, bundle, rounds);
        const auto live = offlineOnly ? 0 : recallValuesWhileAudioRuns (host, bundle, rounds);
        return offline != 0 ? offline : live;
    }

    /** The LV2 bundle's library driven directly, as hosts that ask for property values do
        (Ardour sends a patch:Get when it shows a plug-in's controls): after the host set
        "Output Gain", a patch:Get without a property and one naming the gain must each be
        answered in the same run with a patch:Set of the gain's value, and nothing is sent
        unasked. */
    int answerPatchGet (const juce::File& bundle)
    {
        const auto library = bundle.getChildFile ("lib" + bundle.getFileNameWithoutExtension() + ".so");
        void* handle = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            return fail ("cannot load " + library.getFullPathName());

        using DescriptorFunction = const LV2_Descriptor* (*) (uint32_t);
        const auto descriptorOf = reinterpret_cast<DescriptorFunction> (dlsym (handle, "lv2_descriptor"));
        const LV2_Descriptor* descriptor = descriptorOf != nullptr ? descriptorOf (0) : nullptr;
        if (descriptor == nullptr)
            return fail ("no LV2 descriptor in " + library.getFullPathName());

        static std::map<std::string, LV2_URID> uris;
        LV2_URID_Map map { &uris, [] (LV2_URID_Map_Handle h, const char* uri) -> LV2_URID
        {
            auto& known = *static_cast<std::map<std::string, LV2_URID>*> (h);
            return known.emplace (uri, (LV2_URID) known.size() + 1).first->second;
        } };
        const auto urid = [&] (const char* uri) { return map.map (map.handle, uri); };

        const int32_t blockSize = 256;
        const LV2_Options_Option options[] {
            { LV2_OPTIONS_INSTANCE, 0, urid (LV2_BUF_SIZE__maxBlockLength), sizeof (int32_t), urid (LV2_ATOM__Int), &blockSize },
            { LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        const LV2_Feature mapFeature { LV2_URID__map, &map },
                          optionsFeature { LV2_OPTIONS__options, (void*) options },
                          boundedFeature { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] { &mapFeature, &optionsFeature, &boundedFeature, nullptr };

        const auto bundlePath = bundle.getFullPathName() + "/";
        LV2_Handle instance = descriptor->instantiate (descriptor, 48000.0, bundlePath.toRawUTF8(), features);
        if (instance == nullptr)
            return fail ("the plug-in did not instantiate");

        // Ports as the bundle lists them: 2 audio in, 2 audio out, atom in and out, latency,
        // free-wheeling, enabled.
        std::vector<float> audio[4];
        for (uint32_t i = 0; i < 4; ++i)
        {
            audio[i].assign ((size_t) blockSize, 0.0f);
            descriptor->connect_port (instance, i, audio[i].data());
        }
        alignas (8) static uint8_t input[16384], output[16384];
        float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
        descriptor->connect_port (instance, 4, input);
        descriptor->connect_port (instance, 5, output);
        descriptor->connect_port (instance, 6, &latency);
        descriptor->connect_port (instance, 7, &freeWheeling);
        descriptor->connect_port (instance, 8, &enabled);
        if (descriptor->activate != nullptr)
            descriptor->activate (instance);

        const auto gainUrid = urid ("https://orvanel.com/plugins/VEQ2Processor:OutputGain");
        LV2_Atom_Forge forge;
        lv2_atom_forge_init (&forge, &map);

        enum class Message { none, setGain, getAll, getGain };
        const auto run = [&] (Message message, float decibels)
        {
            lv2_atom_forge_set_buffer (&forge, input, sizeof (input));
            LV2_Atom_Forge_Frame sequence, object;
            lv2_atom_forge_sequence_head (&forge, &sequence, 0);
            if (message != Message::none)
            {
                lv2_atom_forge_frame_time (&forge, 0);
                lv2_atom_forge_object (&forge, &object, 0, urid (message == Message::setGain ? LV2_PATCH__Set : LV2_PATCH__Get));
                if (message != Message::getAll)
                {
                    lv2_atom_forge_key (&forge, urid (LV2_PATCH__property));
                    lv2_atom_forge_urid (&forge, gainUrid);
                }
                if (message == Message::setGain)
                {
                    lv2_atom_forge_key (&forge, urid (LV2_PATCH__value));
                    lv2_atom_forge_float (&forge, decibels);
                }
                lv2_atom_forge_pop (&forge, &object);
            }
            lv2_atom_forge_pop (&forge, &sequence);

            auto* out = reinterpret_cast<LV2_Atom*> (output);
            out->size = sizeof (output) - sizeof (LV2_Atom);
            out->type = urid (LV2_ATOM__Chunk);
            descriptor->run (instance, (uint32_t) blockSize);

            // The gain values the plug-in sent.
            std::vector<float> sent;
            const auto* seq = reinterpret_cast<const LV2_Atom_Sequence*> (output);
            if (seq->atom.type != urid (LV2_ATOM__Sequence))
                return sent;
            LV2_ATOM_SEQUENCE_FOREACH (seq, event)
            {
                const auto* obj = reinterpret_cast<const LV2_Atom_Object*> (&event->body);
                if (event->body.type != urid (LV2_ATOM__Object) || obj->body.otype != urid (LV2_PATCH__Set))
                    continue;
                const LV2_Atom* property = nullptr;
                const LV2_Atom* value = nullptr;
                lv2_atom_object_get (obj, urid (LV2_PATCH__property), &property, urid (LV2_PATCH__value), &value, 0);
                if (property != nullptr && property->type == urid (LV2_ATOM__URID)
                    && reinterpret_cast<const LV2_Atom_URID*> (property)->body == gainUrid
                    && value != nullptr && value->type == urid (LV2_ATOM__Float))
                    sent.push_back (reinterpret_cast<const LV2_Atom_Float*> (value)->body);
            }
            return sent;
        };

        run (Message::none, 0.0f); // whatever the plug-in announces after instantiation
        int failures = 0;
        const auto expect = [&] (const char* what, const std::vector<float>& sent, int count, float decibels)
        {
            bool ok = (int) sent.size() == count;
            for (auto v : sent)
                ok = ok && std::abs (v - decibels) < 1.0e-3f;
            std::cout << what << ": " << sent.size() << " patch:Set of the gain";
            for (auto v : sent)
                std::cout << " " << v << " dB";
            std::cout << (ok ? "" : "  <- wrong") << std::endl;
            failures += ok ? 0 : 1;
        };

        for (const float decibels : { -12.0f, 3.5f, -60.0f })
        {
            run (Message::setGain, decibels);
            expect ("unasked", run (Message::none, 0.0f), 0, decibels);
            expect ("patch:Get", run (Message::getAll, 0.0f), 1, decibels);
            expect ("patch:Get of the gain", run (Message::getGain, 0.0f), 1, decibels);
        }

        if (descriptor->deactivate != nullptr)
            descriptor->deactivate (instance);
        descriptor->cleanup (instance);
        // The library stays loaded: its threads and statics end with the process.

        if (failures > 0)
            return fail (juce::String (failures) + " answers to the host were wrong");
        std::cout << "patch:Get answered by " << bundle.getFileName() << std::endl;
        return 0;
    }

    /** Deletes an editor from a message posted by a message, and runs the messages until it is
        gone. JUCE's X11 embedding posts a callback holding a bare pointer to itself each time the
        embedded window is reconfigured, and nothing cancels it when the embedding is deleted.
        X events are read between passes over the message queue, never during one, and a message
        posted from a message runs in the same pass: every callback the embedding posted has run
        by the time the editor is deleted. After 10 s it is deleted here and false returned. */
    bool deleteEditorAfterPostedMessages (std::unique_ptr<juce::AudioProcessorEditor> editor)
    {
        auto pending = std::make_shared<std::unique_ptr<juce::AudioProcessorEditor>> (std::move (editor));

        juce::MessageManager::callAsync ([pending]
        {
            juce::MessageManager::callAsync ([pending] { pending->reset(); });
        });

        const auto end = juce::Time::getMillisecondCounterHiRes() + 10000.0;
        while (*pending != nullptr && juce::Time::getMillisecondCounterHiRes() < end)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        if (*pending == nullptr)
            return true;

        pending->reset();
        return false;
    }

    /** Loads a bundle for the editor checks, prepared for 48 kHz in blocks of 256; null, with
        error set, without an X display or a plug-in. */
    std::unique_ptr<juce::AudioPluginInstance> loadForEditors (Host& host, const juce::File& bundle, juce::String& error)
    {
        if (std::getenv ("DISPLAY") == nullptr)
        {
            error = "no X display (run it under xvfb-run)";
            return nullptr;
        }

        // The desktop is set up before any plug-in view exists, as in a host with windows of its
        // own: the first view then attaches at once after it is created. (A VST3 built with JUCE
        // runs its messages on a thread of its own until its view is attached.)
        juce::Desktop::getInstance();

        auto p = host.load (bundle, 48000.0, 256, error);
        if (p != nullptr)
        {
            p->enableAllBuses();
            p->setRateAndBufferSizeDetails (48000.0, 256);
            p->prepareToPlay (48000.0, 256);
        }
        return p;
    }

    /** The plug-in's editor, shown on the desktop; null when it made none. */
    std::unique_ptr<juce::AudioProcessorEditor> openEditor (juce::AudioPluginInstance& p)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (p.createEditorIfNeeded());
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (10, 10);
            editor->addToDesktop (0);
            editor->setVisible (true);
        }
        return editor;
    }

    /** As loadForEditors, and null when the plug-in has no editor. */
    std::unique_ptr<juce::AudioPluginInstance> loadWithEditor (Host& host, const juce::File& bundle, juce::String& error)
    {
        auto p = loadForEditors (host, bundle, error);
        if (p != nullptr && ! p->hasEditor())
        {
            error = "the plug-in has no editor";
            return nullptr;
        }
        return p;
    }

    int openAndCloseEditors (Host& host, const juce::File& bundle, int count)
    {
        juce::String error;
        auto p = loadWithEditor (host, bundle, error);
        if (p == nullptr)
            return fail (error);

        AudioRunner audio (*p, 48000.0, 256);
        juce::Rectangle<int> firstSize;

        for (int i = 0; i < count; ++i)
        {
            auto editor = openEditor (*p);
            if (editor == nullptr)
                return fail ("no editor at opening " + juce::String (i + 1));

            // Long enough for the editor's 40 ms timer to run a few times, and for its size to
            // settle (a plug-in may step through a size on its way, and some formats hand a
            // new size over asynchronously).
            auto size = editor->getLocalBounds();
            for (int wait = 0; wait < 20; ++wait)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (i % 10 == 0 ? 150 : 60);
                const auto now = editor->getLocalBounds();
                if (now == size && (i == 0 || now == firstSize))
                    break;
                size = now;
            }

            if (i == 0)
                firstSize = size;
            else if (size != firstSize)
                return fail ("the editor opened at " + size.toString() + " after " + firstSize.toString());

            if (! deleteEditorAfterPostedMessages (std::move (editor)))
                return fail ("editor " + juce::String (i + 1) + " was not deleted within 10 s");

            juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        }

        audio.stop();
        p->releaseResources();

        std::cout << "editor of " << bundle.getFileName() << " opened and closed " << count << " times at "
                  << firstSize.getWidth() << " x " << firstSize.getHeight() << " while " << audio.getBlocks()
                  << " blocks of audio ran" << std::endl;

        if (audio.getBlocks() < count)
            return fail ("the audio thread stalled");
        if (! audio.isFinite())
            return fail ("output not finite while editors opened and closed");
        if (firstSize.getWidth() < 100 || firstSize.getHeight() < 100)
            return fail ("the editor opened at " + firstSize.toString());
        return 0;
    }

    //==============================================================================
    // deadshare: the preset folder on a share that answers late or never.

    double millisecondsNow()    { return juce::Time::getMillisecondCounterHiRes(); }

    /** Processor time the calling thread has used, in milliseconds. */
    double threadProcessorMs()
    {
        timespec t {};
        ::clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
        return 1.0e3 * (double) t.tv_sec + 1.0e-6 * (double) t.tv_nsec;
    }

    /** The slow-share library's controls, where it was preloaded into this process. */
    struct SlowShare
    {
        SlowShare()
            : setPrefix (reinterpret_cast<decltype (&veq2share_set_prefix)> (dlsym (RTLD_DEFAULT, "veq2share_set_prefix"))),
              setWait (reinterpret_cast<decltype (&veq2share_set_wait)> (dlsym (RTLD_DEFAULT, "veq2share_set_wait"))),
              getCounts (reinterpret_cast<decltype (&veq2share_get_counts)> (dlsym (RTLD_DEFAULT, "veq2share_get_counts")))
        {
        }

        bool isLoaded() const    { return setPrefix != nullptr && setWait != nullptr && getCounts != nullptr; }

        Veq2ShareCounts counts() const
        {
            Veq2ShareCounts c {};
            getCounts (&c);
            return c;
        }

        decltype (&veq2share_set_prefix) setPrefix;
        decltype (&veq2share_set_wait) setWait;
        decltype (&veq2share_get_counts) getCounts;
    };

    struct ProcessFigures
    {
        int threads = 0;
        double residentMb = 0.0, virtualMb = 0.0;
    };

    ProcessFigures readProcessFigures()
    {
        ProcessFigures figures;
        std::ifstream status ("/proc/self/status");
        for (std::string line; std::getline (status, line);)
        {
            if (line.rfind ("Threads:", 0) == 0)
                figures.threads = std::atoi (line.c_str() + 8);
            else if (line.rfind ("VmRSS:", 0) == 0)
                figures.residentMb = std::atof (line.c_str() + 6) / 1024.0;
            else if (line.rfind ("VmSize:", 0) == 0)
                figures.virtualMb = std::atof (line.c_str() + 7) / 1024.0;
        }
        return figures;
    }

    /** The threads of this process whose names begin with that text, by name (as the system keeps
        them: 15 characters). */
    std::map<std::string, int> threadsNamedFrom (const std::string& start)
    {
        std::map<std::string, int> names;
        if (DIR* tasks = ::opendir ("/proc/self/task"))
        {
            while (const dirent* entry = ::readdir (tasks))
            {
                if (entry->d_name[0] == '.')
                    continue;
                std::ifstream comm (std::string ("/proc/self/task/") + entry->d_name + "/comm");
                std::string threadName;
                std::getline (comm, threadName);
                if (threadName.rfind (start, 0) == 0)
                    ++names[threadName];
            }
            ::closedir (tasks);
        }
        return names;
    }

    int countThreadsNamed (const std::string& prefix)
    {
        int count = 0;
        for (const auto& entry : threadsNamedFrom (prefix))
            count += entry.second;
        return count;
    }

    /** The most threads of a name alive at once: counted every 5 ms on a thread of its own, and
        whenever asked. */
    class ThreadNameSampler
    {
    public:
        explicit ThreadNameSampler (std::string threadName)
            : name (std::move (threadName)),
              thread ([this]
              {
                  while (running)
                  {
                      sample();
                      std::this_thread::sleep_for (std::chrono::milliseconds (5));
                  }
              })
        {
        }

        ~ThreadNameSampler()    { stop(); }

        void stop()
        {
            running = false;
            if (thread.joinable())
                thread.join();
        }

        int sample()
        {
            const int now = countThreadsNamed (name);
            for (int seen = most.load(); now > seen && ! most.compare_exchange_weak (seen, now);)
                ;
            return now;
        }

        int getMost() const noexcept    { return most.load(); }

    private:
        const std::string name;
        std::atomic<bool> running { true };
        std::atomic<int> most { 0 };
        std::thread thread;
    };

    juce::String shareText (long waitMs)
    {
        return waitMs < 0 ? juce::String ("a share that never answers") : "a share that answers after " + juce::String (waitMs) + " ms";
    }

    juce::String mb (double value)    { return juce::String (value, 1) + " MB"; }

    /** The bytes this process has allocated and not freed: the C library's count over all its
        arenas and the blocks it maps on their own. Unlike resident pages, it does not move with
        what the system reclaims or with how freed memory lies. */
    juce::int64 heapInUse()
    {
        const auto info = ::mallinfo2();
        return (juce::int64) (info.uordblks + info.hblkhd);
    }

    /** The heap in use after each opening, judged as a leak shows itself: growth with every
        opening. The first fifth of the openings (one at least) warm up the caches that fill
        once (the first editors grow the heap by some 10 kB each); the rest are split into two
        spans, and only growth of at least bytesPerOpening an opening over both spans alike
        counts. A burst of growth, or what is in flight when a figure is taken, is in one span
        only. Spans shorter than minimumSpan openings are not judged: the figures say too little. */
    struct HeapGrowth
    {
        HeapGrowth (const std::vector<juce::int64>& inUse, juce::int64 bytesPerOpening, int minimumSpan)
        {
            const int openings = (int) inUse.size();
            warmUp = juce::jmax (1, openings / 5);
            middle = warmUp + (openings - warmUp) / 2;
            if (middle - warmUp < juce::jmax (1, minimumSpan))
                return;
            judged = true;
            first = inUse[(size_t) middle - 1] - inUse[(size_t) warmUp - 1];
            second = inUse.back() - inUse[(size_t) middle - 1];
            leaks = first >= bytesPerOpening * (middle - warmUp) && second >= bytesPerOpening * (openings - middle);
        }

        juce::String describe (int openings) const
        {
            if (! judged)
                return "growth not judged over " + juce::String (openings) + (openings == 1 ? " opening" : " openings");
            const auto kb = [] (juce::int64 bytes) { return juce::String ((double) bytes / 1024.0, 1) + " kB"; };
            return "grew by " + kb (first) + " over openings " + juce::String (warmUp + 1) + " to " + juce::String (middle)
                   + " and by " + kb (second) + " over openings " + juce::String (middle + 1) + " to " + juce::String (openings)
                   + " (" + juce::String (first / (middle - warmUp)) + " and " + juce::String (second / (openings - middle))
                   + " bytes an opening)";
        }

        bool judged = false, leaks = false;
        int warmUp = 1, middle = 1;
        juce::int64 first = 0, second = 0;
    };

    /** The measured part of the deadshare mode, in a process of its own with the slow-share
        library preloaded and HOME set up by deadShare (below): the editor opened and closed
        OPENINGS times while audio runs, the preset folder on the share, then the instance
        deleted. Fails when the deletion waits for the share (it returns only once the share
        answered the calls that were waiting when it began), when it takes 1 s or more (of the
        host thread's processor time, and of wall time where no sanitizer slows the build), when
        more than one thread reads the preset folder at any time, or when the heap grows with
        every opening (see HeapGrowth). A deletion that has not returned after capSeconds ends the
        process. */
    int runOnSlowShare (Host& host, const juce::File& bundle, int openings, long waitMs, double capSeconds,
                        const juce::File& shareFolder)
    {
        const SlowShare share;
        if (! share.isLoaded())
            return fail ("the slow-share library is not loaded (the deadshare mode preloads it)");

        share.setPrefix (shareFolder.getFullPathName().toRawUTF8());
        share.setWait (waitMs);
        std::cout << "deadshare: " << bundle.getFileName() << " with its preset folder on " << shareText (waitMs)
                  << ", " << openings << (openings == 1 ? " opening" : " openings") << std::endl;

        juce::String error;
        auto p = loadWithEditor (host, bundle, error);
        if (p == nullptr)
            return fail (error);

        // Every thread that does the preset folder's file work.
        const std::string readerName = "Preset";
        AudioRunner audio (*p, 48000.0, 256);
        ThreadNameSampler readers (readerName);
        const auto before = readProcessFigures();
        auto afterFirst = before;
        std::vector<juce::int64> heapAfterOpening;
        heapAfterOpening.reserve ((size_t) openings);
        double longestOpening = 0.0, longestClosing = 0.0;
        const auto firstOpening = millisecondsNow();

        for (int i = 0; i < openings; ++i)
        {
            const auto opening = millisecondsNow();
            auto editor = openEditor (*p);
            if (editor == nullptr)
                return fail ("no editor at opening " + juce::String (i + 1));
            longestOpening = juce::jmax (longestOpening, millisecondsNow() - opening);

            juce::MessageManager::getInstance()->runDispatchLoopUntil (40);
            readers.sample();

            const auto closing = millisecondsNow();
            if (! deleteEditorAfterPostedMessages (std::move (editor)))
                return fail ("editor " + juce::String (i + 1) + " was not deleted within 10 s");
            longestClosing = juce::jmax (longestClosing, millisecondsNow() - closing);

            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            readers.sample();
            heapAfterOpening.push_back (heapInUse());
            if (i == 0)
                afterFirst = readProcessFigures();
        }

        const auto after = readProcessFigures();
        // A leak of 4 kB an opening fails; over spans of 60 openings the heap moves by some 40 kB
        // at most.
        const HeapGrowth heapGrowth (heapAfterOpening, 4096, 20);
        readers.stop();
        audio.stop();
        p->releaseResources();
        const auto counts = share.counts();

        std::cout << "threads: " << before.threads << " before the first opening, " << afterFirst.threads
                  << " after it, " << after.threads << " after opening " << openings << "; most \"" << readerName
                  << "\" threads at once: " << readers.getMost() << std::endl;
        std::cout << "memory: resident " << mb (before.residentMb) << " before the first opening, " << mb (afterFirst.residentMb)
                  << " after it, " << mb (after.residentMb) << " after opening " << openings << "; virtual "
                  << mb (before.virtualMb) << " -> " << mb (after.virtualMb) << std::endl;
        std::cout << "memory: heap in use " << mb ((double) heapAfterOpening.front() / 1048576.0) << " after the first opening, "
                  << mb ((double) heapAfterOpening.back() / 1048576.0) << " after opening " << openings << "; "
                  << heapGrowth.describe (openings) << std::endl;
        std::cout << "share: " << counts.listings << " listings and " << counts.reads << " file reads started, "
                  << counts.waiting << " calls waiting now, most at once " << counts.mostWaiting << std::endl;
        std::cout << "editor: longest opening " << juce::String (longestOpening, 1) << " ms, longest closing "
                  << juce::String (longestClosing, 1) << " ms; " << audio.getBlocks() << " blocks of audio ran" << std::endl;

        // A host thread held by the deletion for good is reported, and the process ended, here.
        std::atomic<bool> deleted { false };
        std::thread watchdog ([&deleted, capSeconds]
        {
            const auto end = millisecondsNow() + 1000.0 * capSeconds;
            while (! deleted && millisecondsNow() < end)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            if (! deleted)
            {
                std::cout << "deletion: did not return within " << capSeconds << " s" << std::endl;
                std::_Exit (3);
            }
        });

        // A call waiting on the share when the deletion begins and still waiting when it returns
        // shows that the deletion did not wait for it; with a slow share only while the share
        // cannot have answered in between (2 s to spare).
        const auto waitingBefore = share.counts().waiting;
        const auto deleting = millisecondsNow();
        const bool orderTells = waitingBefore > 0 && (waitMs < 0 || (double) waitMs - (deleting - firstOpening) >= 2000.0);
        const auto deletingProcessor = threadProcessorMs();
        p.reset();
        const auto deletionMs = millisecondsNow() - deleting;
        const auto deletionProcessorMs = threadProcessorMs() - deletingProcessor;
        deleted = true;
        watchdog.join();
        const auto waitingAfter = share.counts().waiting;

        std::cout << "deletion: " << juce::String (deletionMs, 1) << " ms (" << juce::String (deletionProcessorMs, 1)
                  << " ms of processor time); calls waiting on the share " << waitingBefore << " before it, "
                  << waitingAfter << " after it; " << countThreadsNamed (readerName) << " \"" << readerName
                  << "\" threads left" << std::endl;

        juce::StringArray failures;
        if (orderTells && waitingAfter == 0)
            failures.add ("the deletion returned only after the share answered: it waited for the read");
        if (deletionProcessorMs >= 1000.0)
            failures.add ("the deletion used " + juce::String (deletionProcessorMs / 1000.0, 2) + " s of the host thread's processor time");
       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        std::cout << "deletion: wall time not bounded in a sanitizer build (the order above and processor time are)" << std::endl;
       #else
        // Generous: the order above tells a wait on the share; this only backs it on a busy machine.
        if (deletionMs >= 5000.0)
            failures.add ("the deletion held the host's thread " + juce::String (deletionMs / 1000.0, 2) + " s");
       #endif
        if (readers.getMost() > 1)
            failures.add (juce::String (readers.getMost()) + " threads read the preset folder at once");

       #if defined (__SANITIZE_ADDRESS__)
        std::cout << "memory: growth not checked under AddressSanitizer (its allocator is not the C library's)" << std::endl;
       #else
        if (heapGrowth.leaks)
            failures.add ("the heap grew with every opening: it " + heapGrowth.describe (openings));
       #endif

        // The share comes back: threads let go at the deletion wake in a plug-in whose instance
        // is gone, finish their reads and end, and this process goes on.
        if (waitMs < 0 && openings > 1)
        {
            share.setWait (0);
            const auto answered = millisecondsNow();
            while (countThreadsNamed (readerName) > 0 && millisecondsNow() - answered < 10000.0)
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            const int left = countThreadsNamed (readerName);
            std::cout << "the share answered: " << left << " \"" << readerName << "\" threads left after "
                      << juce::String (millisecondsNow() - answered, 1) << " ms" << std::endl;
            if (left > 0)
                failures.add (juce::String (left) + " readers still alive 10 s after the share answered");
        }

        for (const auto& f : failures)
            std::cout << "FAILED: " << f << std::endl;

        std::cout << "leaving main" << std::endl;
        return failures.isEmpty() ? 0 : 1;
    }

    /** Runs steps on the thread that makes it (the host's) and watches each from a thread of its
        own. The slow-share library counts the calls it held on each thread: a step during which
        the share held a call on the host's thread ends the process at once (a share that never
        answers never lets that call return), and so does a step that has not returned after
        capSeconds, whatever held it. */
    class StepWatchdog
    {
    public:
        using HeldOnThread = decltype (&veq2share_held_on_thread);

        /** A step's figures: its wall time, the host thread's processor time, its time blocked
            and the part of that during which no other thread or child process of this host ran
            (a wait on nothing at work: a thread stuck on the share, say), and the calls the
            share held on the host's thread during it. */
        struct Figures
        {
            double wallMs = 0.0, processorMs = 0.0, blockedMs = 0.0, blockedAloneMs = 0.0;
            long held = 0;

            juce::String toString() const
            {
                return juce::String (wallMs, 1) + " ms (" + juce::String (processorMs, 1) + " ms of processor time, "
                       + juce::String (blockedMs, 1) + " ms blocked, " + juce::String (blockedAloneMs, 1)
                       + " ms of it with nothing else of this host running), " + juce::String (held)
                       + (held == 1 ? " call" : " calls") + " held on the host's thread";
            }
        };

        StepWatchdog (double capSeconds, HeldOnThread heldOnThreadToUse)
            : capMs (1000.0 * capSeconds),
              heldOnThread (heldOnThreadToUse),
              hostThreadId ((long) ::syscall (SYS_gettid)),
              hostClock (callingThreadClock()),
              hostSchedule ("/proc/self/task/" + std::to_string (hostThreadId) + "/schedstat"),
              thread ([this] { watch(); })
        {
            lookLock();   // forks wait for a look from here on
        }

        ~StepWatchdog()
        {
            running = false;
            thread.join();
        }

        template <typename F>
        Figures run (const char* name, F&& f)
        {
            heldAtStart = heldNow();
            processorAtStart = hostProcessorMs();
            blockedAtStart = hostBlockedMs();
            blockedAloneAtStart = blockedAlone.load();
            since = millisecondsNow();
            step = name;
            f();
            step = nullptr;
            return sinceStart();
        }

    private:
        static clockid_t callingThreadClock()
        {
            clockid_t clock = CLOCK_THREAD_CPUTIME_ID;
            ::pthread_getcpuclockid (::pthread_self(), &clock);
            return clock;
        }

        long heldNow() const    { return heldOnThread (hostThreadId); }

        double hostProcessorMs() const
        {
            timespec t {};
            ::clock_gettime (hostClock, &t);
            return 1.0e3 * (double) t.tv_sec + 1.0e-6 * (double) t.tv_nsec;
        }

        /** The host thread's time blocked (asleep or waiting on a lock, an event or the system:
            neither running nor waiting for a processor) from the scheduler's own accounts, up to
            now from some fixed start: only differences tell. Time lost to other processes on a
            busy machine, or to a sanitizer's slowness, is not blocked time. */
        double hostBlockedMs() const
        {
            long long runningNs = 0, queuedNs = 0;
            std::ifstream schedstat (hostSchedule);
            schedstat >> runningNs >> queuedNs;
            timespec t {};
            ::clock_gettime (CLOCK_MONOTONIC, &t);
            const auto wallNs = (long long) t.tv_sec * 1000000000LL + t.tv_nsec;
            return 1.0e-6 * (double) (wallNs - runningNs - queuedNs);
        }

        Figures sinceStart() const
        {
            return { millisecondsNow() - since.load(), hostProcessorMs() - processorAtStart.load(),
                     hostBlockedMs() - blockedAtStart.load(), blockedAlone.load() - blockedAloneAtStart.load(),
                     heldNow() - heldAtStart.load() };
        }

        /** A thread's or process's state from its stat file: 'R' while it runs or waits for a
            processor. */
        static char stateIn (const std::string& statPath)
        {
            std::ifstream stat (statPath);
            std::string line;
            std::getline (stat, line);
            const auto nameEnd = line.rfind (')');
            return nameEnd != std::string::npos && nameEnd + 2 < line.size() ? line[nameEnd + 2] : '?';
        }

        /** Whether a thread of this host other than the host's and this one, or a process one
            started (the desktop's settings tool, say), runs or waits for a processor: the host's
            thread blocked meanwhile may be waiting for that work, which a sanitizer or a busy
            machine slows. */
        bool anythingElseRuns (long watchThreadId) const
        {
            bool runs = false;
            if (DIR* tasks = ::opendir ("/proc/self/task"))
            {
                while (! runs)
                {
                    const dirent* entry = ::readdir (tasks);
                    if (entry == nullptr)
                        break;
                    if (entry->d_name[0] == '.')
                        continue;

                    const std::string task = std::string ("/proc/self/task/") + entry->d_name;
                    const long id = std::atol (entry->d_name);
                    if (id != hostThreadId && id != watchThreadId && stateIn (task + "/stat") == 'R')
                        runs = true;

                    std::ifstream children (task + "/children");
                    for (long child = 0; ! runs && children >> child;)
                        runs = stateIn ("/proc/" + std::to_string (child) + "/stat") == 'R';
                }
                ::closedir (tasks);
            }
            return runs;
        }

        void watch()
        {
            const long watchThreadId = (long) ::syscall (SYS_gettid);
            const auto hostStat = "/proc/self/task/" + std::to_string (hostThreadId) + "/stat";
            auto sampled = millisecondsNow();

            while (running)
            {
                // A look allocates: a child process forks between looks (the plug-in's desktop
                // starts some while it is made), not with the allocator's lock held here.
                std::unique_lock<std::mutex> looking (lookLock());

                // The time since the last look counts as blocked alone where the host's thread is
                // blocked now and nothing else of this host runs.
                const auto now = millisecondsNow();
                if (stateIn (hostStat) != 'R' && ! anythingElseRuns (watchThreadId))
                    blockedAlone = blockedAlone.load() + (now - sampled);
                sampled = now;

                if (const char* name = step.load())
                {
                    const auto figures = sinceStart();
                    if (figures.held > 0 || figures.wallMs > capMs)
                    {
                        std::cout << name << ": " << (figures.held > 0 ? juce::String ("the share holds a call on the host's thread, which never returns")
                                                                       : "did not return within " + juce::String (capMs / 1000.0) + " s")
                                  << "; ended after " << figures.toString() << std::endl;
                        std::_Exit (3);
                    }
                }
                looking.unlock();
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }
        }

        /** Taken around each look, and by a fork in this process until it is done. */
        static std::mutex& lookLock()
        {
            static std::mutex lock;
            static const int forksWait =
                ::pthread_atfork ([] { lock.lock(); }, [] { lock.unlock(); }, [] { lock.unlock(); });
            juce::ignoreUnused (forksWait);
            return lock;
        }

        const double capMs;
        const HeldOnThread heldOnThread;
        const long hostThreadId;
        const clockid_t hostClock;
        const std::string hostSchedule;
        std::atomic<const char*> step { nullptr };
        std::atomic<double> since { 0.0 }, processorAtStart { 0.0 }, blockedAtStart { 0.0 };
        std::atomic<double> blockedAlone { 0.0 }, blockedAloneAtStart { 0.0 };
        std::atomic<long> heldAtStart { 0 };
        std::atomic<bool> running { true };
        std::thread thread;
    };

    /** The measured part of the deadmount mode, in a process of its own as runOnSlowShare: the
        preset folder on a share that stops everything (lookups, creations, listings, reads) and
        never answers, as a dead hard mount does; from the start, or (stopsOnceMade) only once the
        instance has been made and its preset work has ended. Creating the instance, opening its
        editor, running its messages, closing it and deleting the instance each fail when the
        share held a call on the host's thread during them, when the host's thread was blocked
        too long beyond the step's own message loop (a wait on the folder's worker holds no call
        of the share's; see blockedAloneBoundMs), and when they take 5 s or more (a machine however
        busy does not slow them that much); a step that has not returned after capSeconds ends
        the process. */
    int runOnDeadMount (Host& host, const juce::File& bundle, double capSeconds, const juce::File& shareFolder, bool stopsOnceMade)
    {
        const SlowShare share;
        const auto setHold = reinterpret_cast<decltype (&veq2share_set_hold)> (dlsym (RTLD_DEFAULT, "veq2share_set_hold"));
        const auto heldOnThread = reinterpret_cast<StepWatchdog::HeldOnThread> (dlsym (RTLD_DEFAULT, "veq2share_held_on_thread"));
        if (! share.isLoaded() || setHold == nullptr || heldOnThread == nullptr)
            return fail ("the slow-share library is not loaded (the deadmount mode preloads it)");

        const auto stopShare = [&]
        {
            share.setPrefix (shareFolder.getFullPathName().toRawUTF8());
            share.setWait (-1);
            return setHold ("listings,reads,lookups,creates") == 0;
        };

        // The desktop exists before the share stops answering: it is the host's, not the plug-in's.
        juce::Desktop::getInstance();
        if (! stopsOnceMade && ! stopShare())
            return fail ("the slow-share library does not hold lookups and creations");
        std::cout << "deadmount: " << bundle.getFileName()
                  << " with its preset folder on a share whose lookups, creations, listings and reads never answer, "
                  << (stopsOnceMade ? "stopping once the instance is made" : "from the start") << std::endl;

        // A call held on the host's thread is what tells "never returns"; the time bounds only
        // back it. An instrumented build on a busy machine takes longer than 5 s of wall time to
        // load, so there the bound is on the thread's processor time.
       #if defined (__SANITIZE_ADDRESS__) || defined (__SANITIZE_THREAD__)
        constexpr bool boundByProcessor = true;
       #else
        constexpr bool boundByProcessor = false;
       #endif
        constexpr double boundMs = 5000.0;
        // A wait on the folder's work (its worker, a thread of it, a lock it holds) holds no call
        // of the share's on the host's thread, but blocks it while nothing else of the host runs:
        // beyond the idle time of its own message loop, a step may keep the host's thread
        // blocked so for less than this. Waits for work elsewhere in the host (the plug-in's own
        // message thread, a thread starting, the desktop's settings tool) do not count: a busy
        // machine and a sanitizer stretch those (a healthy VST3 instance was made with the host's
        // thread blocked 4.9 s under AddressSanitizer on two busy cores), while healthy steps
        // stay near 0.2 s blocked alone in every build, however busy. (A thread of the host at
        // work beside a wait hides it, the more so on a busy machine.)
        constexpr double blockedAloneBoundMs = 1000.0;
        StepWatchdog watchdog (capSeconds, heldOnThread);
        juce::StringArray failures;
        const auto measure = [&] (const char* name, auto&& f, double idleMs = 0.0)
        {
            const auto figures = watchdog.run (name, f);
            std::cout << name << ": " << figures.toString() << std::endl;
            if (figures.held > 0)
                failures.add (juce::String (name) + ": the share held " + juce::String (figures.held)
                              + (figures.held == 1 ? " call" : " calls") + " on the host's thread");
            if (figures.blockedAloneMs - idleMs >= blockedAloneBoundMs)
                failures.add (juce::String (name) + " kept the host's thread waiting " + juce::String (figures.blockedAloneMs / 1000.0, 2)
                              + " s with nothing else of the host running"
                              + (idleMs > 0.0 ? " (beyond its message loop's own " + juce::String (idleMs / 1000.0, 2) + " s)" : juce::String()));
            const auto bounded = boundByProcessor ? figures.processorMs : figures.wallMs;
            if (bounded >= boundMs)
                failures.add (juce::String (name) + " held the host's thread " + juce::String (bounded / 1000.0, 2) + " s"
                              + (boundByProcessor ? " of processor time" : ""));
        };

        juce::String error;
        std::unique_ptr<juce::AudioPluginInstance> p;
        std::unique_ptr<juce::AudioProcessorEditor> editor;
        bool closed = true;

        measure ("creating the instance", [&] { p = loadWithEditor (host, bundle, error); });
        if (p == nullptr)
            return fail (error);

        if (stopsOnceMade)
        {
            // The instance's own preset work ends while the share still answers: no preset thread
            // for 300 ms on end.
            const auto settling = millisecondsNow();
            for (auto quietSince = settling; millisecondsNow() - quietSince < 300.0 && millisecondsNow() - settling < 10000.0;)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
                if (countThreadsNamed ("Preset") > 0)
                    quietSince = millisecondsNow();
            }
            std::cout << "the share stops answering " << juce::String (millisecondsNow() - settling, 1) << " ms after the instance was made, "
                      << countThreadsNamed ("Preset") << " \"Preset...\" threads alive" << std::endl;
            if (! stopShare())
                return fail ("the slow-share library does not hold lookups and creations");
        }

        measure ("opening the editor", [&] { editor = openEditor (*p); });
        if (editor == nullptr)
            return fail ("no editor");

        // The editor's timers and posted messages run on this thread as well.
        measure ("running messages with the editor open", [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (300); }, 300.0);
        measure ("closing the editor", [&] { closed = deleteEditorAfterPostedMessages (std::move (editor)); });
        if (! closed)
            return fail ("the editor was not deleted within 10 s");

        measure ("running messages after closing", [] { juce::MessageManager::getInstance()->runDispatchLoopUntil (50); }, 50.0);
        measure ("deleting the instance", [&] { p.reset(); });

        const auto counts = share.counts();
        std::cout << "share: " << counts.lookups << " lookups, " << counts.creates << " creations, " << counts.listings
                  << " listings and " << counts.reads << " file reads held (" << heldOnThread (0) << " on the host's thread); "
                  << counts.waiting << " calls waiting now, most at once " << counts.mostWaiting << std::endl;
        int presetThreads = 0;
        juce::StringArray byName;
        for (const auto& [name, count] : threadsNamedFrom ("Preset"))
        {
            presetThreads += count;
            byName.add (juce::String (count) + " \"" + juce::String (name) + "\"");
        }
        std::cout << "threads: " << presetThreads << " named \"Preset...\" alive at the end"
                  << (byName.isEmpty() ? juce::String() : " (" + byName.joinIntoString (", ") + ")") << std::endl;

        for (const auto& f : failures)
            std::cout << "FAILED: " << f << std::endl;

        std::cout << "leaving main" << std::endl;
        return failures.isEmpty() ? 0 : 1;
    }

    /** The path of the AddressSanitizer runtime this process runs with, or nothing. */
    std::string addressSanitizerRuntime()
    {
        std::ifstream maps ("/proc/self/maps");
        for (std::string line; std::getline (maps, line);)
        {
            const auto at = line.find ('/');
            if (at != std::string::npos && line.find ("/libasan.so", at) != std::string::npos)
                return line.substr (at);
        }
        return {};
    }

    /** Runs this host again as arguments say, with that environment, passing its lines on as they
        come; "leaving main" starts the exit's clock. Fails where it fails, where it does not end
        by itself within capSeconds of leaving main, or runs for more than runCapMs in all (it is
        killed then). */
    int runChild (std::vector<std::string> arguments, std::vector<std::string> environment, double capSeconds, double runCapMs)
    {
        const auto pointers = [] (std::vector<std::string>& strings)
        {
            std::vector<char*> result;
            for (auto& s : strings)
                result.push_back (s.data());
            result.push_back (nullptr);
            return result;
        };
        const auto self = arguments[0];
        auto argv = pointers (arguments);
        auto envp = pointers (environment);

        int output[2];
        if (::pipe2 (output, O_CLOEXEC) != 0)
            return fail ("no pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, output[1], STDOUT_FILENO);
        pid_t child = 0;
        const int spawned = posix_spawn (&child, self.c_str(), &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy (&actions);
        ::close (output[1]);
        if (spawned != 0)
        {
            ::close (output[0]);
            return fail ("cannot start " + juce::String (self));
        }

        // The child's lines are passed on as they come; "leaving main" starts the exit's clock.
        const auto started = millisecondsNow();
        double leftMain = -1.0;
        std::string pending;
        bool reading = true, ended = false, killed = false;
        int status = 0;

        while (! ended)
        {
            pollfd ready { output[0], POLLIN, 0 };
            if (reading && ::poll (&ready, 1, 5) > 0)
            {
                char buffer[4096];
                const auto n = ::read (output[0], buffer, sizeof buffer);
                if (n <= 0)
                    reading = false;
                else
                    pending.append (buffer, (size_t) n);

                for (auto end = pending.find ('\n'); end != std::string::npos; end = pending.find ('\n'))
                {
                    const auto line = pending.substr (0, end);
                    pending.erase (0, end + 1);
                    std::cout << line << std::endl;
                    if (line == "leaving main")
                        leftMain = millisecondsNow();
                }
            }
            else if (! reading)
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            }

            ended = ::waitpid (child, &status, WNOHANG) == child;
            const auto now = millisecondsNow();
            if (! ended && (leftMain >= 0.0 ? now - leftMain > 1000.0 * capSeconds : now - started > runCapMs))
            {
                ::kill (child, SIGKILL);
                ::waitpid (child, &status, 0);
                killed = ended = true;
                std::cout << (leftMain >= 0.0 ? "exit: the host left main and did not end within " + juce::String (capSeconds) + " s"
                                              : "the host ran for more than " + juce::String (runCapMs / 1000.0) + " s")
                          << "; killed" << std::endl;
            }
        }
        ::close (output[0]);
        if (! pending.empty())
            std::cout << pending << std::endl;

        if (killed)
            return 1;

        const auto statusText = WIFEXITED (status) ? "status " + juce::String (WEXITSTATUS (status))
                                                   : "signal " + juce::String (WTERMSIG (status));
        if (leftMain >= 0.0)
            std::cout << "exit: the host left main and ended by itself " << juce::String (millisecondsNow() - leftMain, 1)
                      << " ms later, " << statusText << std::endl;
        else
            std::cout << "exit: the host ended with " << statusText << " before leaving main" << std::endl;

        return WIFEXITED (status) && WEXITSTATUS (status) == 0 ? 0 : 1;
    }

    /** The deadshare and deadmount modes: a HOME of its own whose preset folder is a link to a
        folder inside the share (SHARE/Presets, as a link to /mnt/nas/Presets would be); the
        plug-in loaded once while the share answers (it writes its factory presets there), then
        the measured part (runOnSlowShare, or runOnDeadMount twice where deadMount is set) run in
        a new process of this host with the slow-share library preloaded. Reports how long each
        such process takes to end once it left main (it must end by itself within capSeconds) and
        fails with it. */
    int deadShare (Host& host, const juce::File& bundle, int openings, long waitMs, double capSeconds, bool deadMount)
    {
        if (std::getenv ("DISPLAY") == nullptr)
            return fail ("no X display (run it under xvfb-run)");

        const char* libraryOverride = std::getenv ("VEQ2_SLOW_SHARE_LIBRARY");
        const juce::File library (juce::String::fromUTF8 (libraryOverride != nullptr ? libraryOverride : VEQ2_SLOW_SHARE_LIBRARY));
        if (! library.existsAsFile())
            return fail ("no slow-share library at " + library.getFullPathName());

        const Veq2Tools::TemporaryFolder temporary ("veq2-deadshare");
        if (! temporary.exists())
            return fail ("cannot make a temporary folder");

        const auto home = temporary.getFile().getChildFile ("home");
        const auto share = temporary.getFile().getChildFile ("share");
        const auto presetsOnShare = share.getChildFile ("Presets");
        // The plug-in keeps its settings in $XDG_CONFIG_HOME/Orvanel/VEQ2 Processor and its
        // presets in a folder next to them.
        const auto settingsFolder = home.getChildFile (".config/Orvanel/VEQ2 Processor");
        const auto presetFolder = settingsFolder.getChildFile ("VEQ2 Processor Presets");

        if (! presetsOnShare.createDirectory() || ! settingsFolder.createDirectory()
            || ! presetsOnShare.createSymbolicLink (presetFolder, false))
            return fail ("cannot set up " + temporary.getFile().getFullPathName());

        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::setenv ("XDG_CONFIG_HOME", home.getChildFile (".config").getFullPathName().toRawUTF8(), 1);

        {
            juce::String error;
            auto p = host.load (bundle, 48000.0, 256, error);
            if (p == nullptr)
                return fail (error);
        }

        const auto presets = presetsOnShare.findChildFiles (juce::File::findFiles, true);
        std::cout << "preset folder " << presetFolder.getFullPathName() << " -> " << presetsOnShare.getFullPathName()
                  << " (" << presets.size() << " files), a folder in the share " << share.getFullPathName() << std::endl;
        if (presets.isEmpty())
            return fail ("the plug-in wrote no presets into its folder");

        // The child gets this environment with the library preloaded (after the sanitizer's
        // runtime, which must come first).
        std::string preload = addressSanitizerRuntime();
        preload += (preload.empty() ? "" : ":") + library.getFullPathName().toStdString();
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
        {
            if (std::strncmp (*e, "LD_PRELOAD=", 11) == 0)
            {
                if ((*e)[11] != '\0')
                    preload += std::string (":") + (*e + 11);
            }
            else
            {
                environment.push_back (*e);
            }
        }
        environment.push_back ("LD_PRELOAD=" + preload);

        const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
        if (! deadMount)
            return runChild ({ self, "deadshare-run", bundle.getFullPathName().toStdString(), std::to_string (openings),
                               std::to_string (waitMs), juce::String (capSeconds).toStdString(), share.getFullPathName().toStdString() },
                             environment, capSeconds, 1000.0 * (120.0 + 2.0 * openings + capSeconds));

        // The share stops before the instance is made, then (in a new process) once it is made. A
        // run ends itself once a step has not returned within capSeconds.
        int failed = 0;
        for (const auto* when : { "from-start", "once-made" })
        {
            failed += runChild ({ self, "deadmount-run", bundle.getFullPathName().toStdString(), juce::String (capSeconds).toStdString(),
                                  share.getFullPathName().toStdString(), when },
                                environment, capSeconds, 1000.0 * (60.0 + 6.0 * capSeconds));
            std::cout << std::endl;
        }
        return failed == 0 ? 0 : 1;
    }

    //==============================================================================
    // vst3views: the VST3's own editor view in a frame of this host's.

    /** The frame and run loop a VST3 view gets from its host, on a top-level window of this
        host's. Every call is checked: it must come on this host's message thread, and a
        resizeView only while the view is attached (from the call to attached() on). A call that
        breaks that is counted and refused without touching the window. */
    class CheckingPlugFrame final : public Steinberg::IPlugFrame,
                                    public Steinberg::Linux::IRunLoop
    {
    public:
        explicit CheckingPlugFrame (juce::Component& w) : window (w) {}

        ~CheckingPlugFrame()
        {
            for (const auto& entry : handlers)
                juce::LinuxEventLoop::unregisterFdCallback (entry.first);
        }

        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID iid, void** obj) override
        {
            if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::IPlugFrame::iid)
                || Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::FUnknown::iid))
                *obj = static_cast<Steinberg::IPlugFrame*> (this);
            else if (Steinberg::FUnknownPrivate::iidEqual (iid, Steinberg::Linux::IRunLoop::iid))
                *obj = static_cast<Steinberg::Linux::IRunLoop*> (this);
            else
                *obj = nullptr;

            return *obj != nullptr ? Steinberg::kResultOk : Steinberg::kNoInterface;
        }

        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }

        Steinberg::tresult PLUGIN_API resizeView (Steinberg::IPlugView* v, Steinberg::ViewRect* r) override
        {
            ++resizes;
            const bool whileAttached = attached;
            if (! whileAttached)
                ++resizesWhileNotAttached;
            if (! onHostThread ("resizeView") || ! whileAttached)
                return Steinberg::kResultFalse;
            if (view == nullptr || v != view || r == nullptr)
                return Steinberg::kInvalidArgument;

            window.setSize (r->getWidth(), r->getHeight());
            Steinberg::ViewRect confirmed = *r;
            view->onSize (&confirmed);
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API registerEventHandler (Steinberg::Linux::IEventHandler* handler,
                                                            Steinberg::Linux::FileDescriptor fd) override
        {
            if (! onHostThread ("registerEventHandler"))
                return Steinberg::kResultFalse;
            if (handler == nullptr)
                return Steinberg::kInvalidArgument;

            auto& forFd = handlers[fd];
            if (forFd.empty())
                juce::LinuxEventLoop::registerFdCallback (fd, [this] (int descriptor)
                {
                    // A handler may change the registrations while it runs.
                    const auto now = handlers[descriptor];
                    for (auto* h : now)
                        h->onFDIsSet (descriptor);
                });
            forFd.push_back (handler);
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API unregisterEventHandler (Steinberg::Linux::IEventHandler* handler) override
        {
            if (! onHostThread ("unregisterEventHandler"))
                return Steinberg::kResultFalse;

            for (auto it = handlers.begin(); it != handlers.end();)
            {
                auto& forFd = it->second;
                forFd.erase (std::remove (forFd.begin(), forFd.end(), handler), forFd.end());
                if (forFd.empty())
                {
                    juce::LinuxEventLoop::unregisterFdCallback (it->first);
                    it = handlers.erase (it);
                }
                else
                {
                    ++it;
                }
            }
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API registerTimer (Steinberg::Linux::ITimerHandler* handler,
                                                     Steinberg::Linux::TimerInterval ms) override
        {
            if (! onHostThread ("registerTimer"))
                return Steinberg::kResultFalse;
            if (handler == nullptr || ms == 0)
                return Steinberg::kInvalidArgument;
            timers.push_back (std::make_unique<TimerCaller> (*handler, (int) ms));
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API unregisterTimer (Steinberg::Linux::ITimerHandler* handler) override
        {
            if (! onHostThread ("unregisterTimer"))
                return Steinberg::kResultFalse;
            timers.erase (std::remove_if (timers.begin(), timers.end(),
                                          [handler] (const auto& t) { return &t->handler == handler; }),
                          timers.end());
            return Steinberg::kResultTrue;
        }

        Steinberg::IPlugView* view = nullptr;
        std::atomic<bool> attached { false };
        std::atomic<int> resizes { 0 }, resizesWhileNotAttached { 0 }, offThreadCalls { 0 };

    private:
        struct TimerCaller : private juce::Timer
        {
            TimerCaller (Steinberg::Linux::ITimerHandler& h, int ms) : handler (h) { startTimer (ms); }
            ~TimerCaller() override { stopTimer(); }
            void timerCallback() override { handler.onTimer(); }
            Steinberg::Linux::ITimerHandler& handler;
        };

        bool onHostThread (const char* call)
        {
            if (juce::MessageManager::getInstance()->isThisTheMessageThread())
                return true;

            // Said for the first; all are counted.
            if (offThreadCalls++ == 0)
                std::cerr << "veq2host: " << call << " called off the host's thread" << std::endl;
            return false;
        }

        juce::Component& window;
        std::map<int, std::vector<Steinberg::Linux::IEventHandler*>> handlers;
        std::vector<std::unique_ptr<TimerCaller>> timers;
    };

    /** A second edit controller of a VST3 loaded through JUCE's hosting, made from the bundle's
        own factory and connected to that instance's component: a view of it is the host's own. */
    class Vst3Controller
    {
    public:
        Vst3Controller (juce::AudioPluginInstance& plugin, const juce::File& bundle)
        {
            auto* component = findVst3Component (plugin);
            const auto library = bundle.getChildFile ("Contents/x86_64-linux")
                                       .getChildFile (bundle.getFileNameWithoutExtension() + ".so");
            module = dlopen (library.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD);
            using GetFactory = Steinberg::IPluginFactory* (*)();
            auto* getFactory = module != nullptr ? (GetFactory) dlsym (module, "GetPluginFactory") : nullptr;
            factory = getFactory != nullptr ? getFactory() : nullptr;

            Steinberg::TUID controllerClass {};
            if (component == nullptr || factory == nullptr
                || component->getControllerClassId (controllerClass) != Steinberg::kResultOk
                || factory->createInstance (controllerClass, Steinberg::Vst::IEditController::iid,
                                            (void**) &controller) != Steinberg::kResultOk
                || controller == nullptr)
                return;

            controller->initialize (nullptr);
            component->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &componentPoint);
            controller->queryInterface (Steinberg::Vst::IConnectionPoint::iid, (void**) &controllerPoint);
            // The controller finds the processor through the component; the component keeps the
            // controller JUCE's hosting connected.
            if (componentPoint != nullptr && controllerPoint != nullptr)
                controllerPoint->connect (componentPoint);
        }

        ~Vst3Controller()
        {
            if (controllerPoint != nullptr && componentPoint != nullptr)
                controllerPoint->disconnect (componentPoint);
            for (auto* i : std::initializer_list<Steinberg::FUnknown*> { controllerPoint, componentPoint })
                if (i != nullptr)
                    i->release();
            if (controller != nullptr)
            {
                controller->terminate();
                controller->release();
            }
            if (factory != nullptr)
                factory->release();
            if (module != nullptr)
                dlclose (module);
        }

        Steinberg::Vst::IEditController* get() const noexcept { return controllerPoint != nullptr ? controller : nullptr; }

    private:
        void* module = nullptr;
        Steinberg::IPluginFactory* factory = nullptr;
        Steinberg::Vst::IEditController* controller = nullptr;
        Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
        Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    };

    int openAndRemoveVst3Views (Host& host, const juce::File& bundle, int count)
    {
        juce::String error;
        auto p = loadForEditors (host, bundle, error);
        if (p == nullptr)
            return fail (error);

        Vst3Controller controller (*p, bundle);
        if (controller.get() == nullptr)
            return fail ("no edit controller of its own from " + bundle.getFileName());

        AudioRunner audio (*p, 48000.0, 256);
        juce::Component window;
        CheckingPlugFrame frame (window);
        const auto run = [] (int ms) { juce::MessageManager::getInstance()->runDispatchLoopUntil (ms); };
        int mismatches = 0;

        for (int i = 0; i < count; ++i)
        {
            auto* view = controller.get()->createView (Steinberg::Vst::ViewType::kEditor);
            if (view == nullptr)
                return fail ("no view at opening " + juce::String (i + 1));

            frame.view = view;
            view->setFrame (&frame);

            // The product editor applies its scale 100 ms after it is built: some openings are
            // attached before that, some after.
            run (std::array<int, 3> { 0, 60, 130 }[(size_t) i % 3]);

            Steinberg::ViewRect rect;
            view->getSize (&rect);
            window.setSize (juce::jmax (10, rect.getWidth()), juce::jmax (10, rect.getHeight()));
            window.addToDesktop (0);
            window.setVisible (true);

            // From the call to attached() on, the view may size the window.
            auto* parent = window.getPeer() != nullptr ? window.getPeer()->getNativeHandle() : nullptr;
            frame.attached = true;
            if (parent == nullptr
                || view->attached (parent, Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultOk)
                return fail ("the view was not attached at opening " + juce::String (i + 1));

            run (100);

            // The host's window has the size the view has.
            view->getSize (&rect);
            if (rect.getWidth() != window.getWidth() || rect.getHeight() != window.getHeight())
                ++mismatches;

            frame.attached = false;
            view->removed();
            view->setFrame (nullptr);
            frame.view = nullptr;
            view->release();
            window.removeFromDesktop();
            run (20);
        }

        audio.stop();
        p->releaseResources();

        std::cout << "VST3 view of " << bundle.getFileName() << " attached and removed " << count << " times: "
                  << frame.resizes.load() << " resizeView calls, " << frame.offThreadCalls.load()
                  << " calls off the host's thread, " << frame.resizesWhileNotAttached.load()
                  << " resizeView calls while not attached, " << mismatches
                  << " windows left at a size other than the view's; " << audio.getBlocks()
                  << " blocks of audio ran" << std::endl;

        if (frame.offThreadCalls.load() != 0 || frame.resizesWhileNotAttached.load() != 0)
            return fail ("the view called its frame off the host's thread or while not attached");
        if (mismatches != 0)
            return fail ("the host's window was left at a size other than the view's");
        if (audio.getBlocks() < count || ! audio.isFinite())
            return fail ("the audio stalled or was not finite while views opened");
        return 0;
    }

    //==============================================================================
    // oversized: blocks longer than the maximum a VST3 was prepared for.

    /** A host-side object that lives for one call: no other interfaces, no reference count. */
    template <typename Interface>
    class CallScoped : public Interface
    {
    public:
        Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID, void** obj) override
        {
            *obj = nullptr;
            return Steinberg::kNoInterface;
        }
        Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
        Steinberg::uint32 PLUGIN_API release() override { return 1; }
    };

    /** The points of one parameter in one process call. */
    class PointQueue final : public CallScoped<Steinberg::Vst::IParamValueQueue>
    {
    public:

        Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
        Steinberg::int32 PLUGIN_API getPointCount() override         { return (Steinberg::int32) points.size(); }

        Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
                                                Steinberg::Vst::ParamValue& value) override
        {
            if (index < 0 || (size_t) index >= points.size())
                return Steinberg::kResultFalse;
            offset = points[(size_t) index].first;
            value = points[(size_t) index].second;
            return Steinberg::kResultTrue;
        }

        Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32, Steinberg::Vst::ParamValue, Steinberg::int32&) override
        {
            return Steinberg::kResultFalse;
        }

        Steinberg::Vst::ParamID id = 0;
        std::vector<std::pair<Steinberg::int32, double>> points;
    };

    /** A host's input parameter changes: one queue of one parameter. */
    class OneParameterChanges final : public CallScoped<Steinberg::Vst::IParameterChanges>
    {
    public:

        Steinberg::int32 PLUGIN_API getParameterCount() override { return queue.points.empty() ? 0 : 1; }
        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
        {
            return index == 0 && ! queue.points.empty() ? &queue : nullptr;
        }
        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID&, Steinberg::int32&) override
        {
            return nullptr;
        }

        PointQueue queue;
    };

    /** A change of a parameter at a sample of the whole signal. */
    struct ParameterChange
    {
        int at;
        double value;
    };

    /** A stereo VST3 driven through its own component and processor interfaces. Every block is
        handed over in buffers of exactly its length, so a write past them is the plug-in's. */
    class Vst3Driver : public Vst3Interfaces
    {
    public:
        /** maxBlock 0 leaves the setup the plug-in was loaded with. */
        bool open (juce::AudioPluginInstance& plugin, double sampleRate, int maxBlock, juce::String& error)
        {
            if (! find (plugin))
                return fail (error, "no VST3 component");

            rate = sampleRate;
            auto in = Steinberg::Vst::SpeakerArr::kStereo, out = Steinberg::Vst::SpeakerArr::kStereo;
            component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
            component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
            if (processor->setBusArrangements (&in, 1, &out, 1) != Steinberg::kResultTrue)
                return fail (error, "stereo refused");

            if (maxBlock > 0 && setup (sampleRate, maxBlock) != Steinberg::kResultOk)
                return fail (error, "setupProcessing failed");

            return start() || fail (error, "the component did not start");
        }

        Steinberg::tresult setup (double sampleRate, int maxBlock)
        {
            return Vst3Interfaces::setup (Steinberg::Vst::kRealtime, sampleRate, maxBlock);
        }

        /** Runs samples [start, start + n) of the signal into output, with the changes that fall
            in them; outputChannels above 2 give the host's output bus that many channels. */
        Steinberg::tresult process (const juce::AudioBuffer<float>& signal, juce::AudioBuffer<float>& output,
                                    int start, int n, const std::vector<ParameterChange>& changes,
                                    Steinberg::Vst::ParamID parameter, int outputChannels = 2)
        {
            const auto length = (size_t) juce::jmax (0, n);
            std::vector<std::vector<float>> ins (2, std::vector<float> (length)), outs ((size_t) outputChannels, std::vector<float> (length, 0.5f));
            std::vector<float*> inPointers, outPointers;
            for (int c = 0; c < 2; ++c)
            {
                if (n > 0)
                    std::copy_n (signal.getReadPointer (c, start), n, ins[(size_t) c].data());
                inPointers.push_back (ins[(size_t) c].data());
            }
            for (auto& o : outs)
                outPointers.push_back (o.data());

            OneParameterChanges inChanges;
            inChanges.queue.id = parameter;
            for (const auto& change : changes)
                if (change.at >= start && change.at < start + n)
                    inChanges.queue.points.push_back ({ change.at - start, change.value });

            Steinberg::Vst::AudioBusBuffers inBus, outBus;
            inBus.numChannels = 2;
            inBus.channelBuffers32 = inPointers.data();
            outBus.numChannels = outputChannels;
            outBus.channelBuffers32 = outPointers.data();

            Steinberg::Vst::ProcessContext context {};
            context.state = Steinberg::Vst::ProcessContext::kPlaying;
            context.sampleRate = rate;
            context.projectTimeSamples = start;

            Steinberg::Vst::ProcessData data;
            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numSamples = n;
            data.numInputs = 1;
            data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &inChanges;
            data.processContext = &context;

            const auto result = processor->process (data);
            lastOutputs = std::move (outs);
            for (int c = 0; c < juce::jmin (2, outputChannels) && n > 0; ++c)
                output.copyFrom (c, start, lastOutputs[(size_t) c].data(), n);
            return result;
        }

        /** The host's output buffers of the last process call. */
        std::vector<std::vector<float>> lastOutputs;

    private:
        double rate = 44100.0;
    };

    /** Two seconds of a tone and noise bursts, different in each channel. */
    juce::AudioBuffer<float> oversizedTestSignal (double rate)
    {
        juce::AudioBuffer<float> signal (2, (int) (2.0 * rate));
        std::mt19937 random (11);
        std::uniform_real_distribution<float> noise (-0.2f, 0.2f);
        for (int s = 0; s < signal.getNumSamples(); ++s)
        {
            const auto t = s / rate;
            const bool burst = std::fmod (t, 0.25) < 0.05;
            for (int c = 0; c < 2; ++c)
                signal.setSample (c, s, (float) (0.2 * std::sin (2.0 * juce::MathConstants<double>::pi * (220.0 + 110.0 * c) * t))
                                            + (burst ? noise (random) : 0.0f));
        }
        return signal;
    }

    int oversizedBlocks (Host& host, const juce::File& bundle)
    {
        constexpr int prepared = 512;
        constexpr double tolerance = 1.0e-5;
        juce::String error;
        bool failed = false;

        Steinberg::Vst::ParamID gainId = 0;
        {
            auto p = host.load (bundle, 48000.0, prepared, error);
            if (p == nullptr)
                return fail (error);
            auto* gain = dynamic_cast<juce::HostedAudioProcessorParameter*> (findGain (*p));
            if (gain == nullptr)
                return fail ("no \"Output Gain\" parameter");
            gainId = (Steinberg::Vst::ParamID) gain->getParameterID().getLargeIntValue();
        }

        // Output Gain to -12 dB and then to -4.8 dB within the first 8192 samples.
        const std::vector<ParameterChange> gainChanges { { 3000, 0.75 }, { 6000, 0.8 } };

        struct Run
        {
            juce::String name;
            std::vector<int> blocks; // repeated to the end of the signal
            bool withChanges;
            double rate;
            int setupMaximum; // 0: no setupProcessing of ours
        };

        // Patterns made of multiples of 512 keep the wrapper's pieces on the 512 grid, where the
        // reference applies the gain changes too. The plug-in as loaded was set up by JUCE's
        // hosting as the wrapper sets itself up without a host's setupProcessing: 1024 samples at
        // 44.1 kHz.
        const std::vector<Run> runs {
            { "513", { 513 }, false, 48000.0, prepared },
            { "1024", { 1024 }, false, 48000.0, prepared },
            { "8192", { 8192 }, false, 48000.0, prepared },
            { "513 1024 8192 100 2000 1 512", { 513, 1024, 8192, 100, 2000, 1, 512 }, false, 48000.0, prepared },
            { "1024 with gain changes", { 1024 }, true, 48000.0, prepared },
            { "8192 with gain changes", { 8192 }, true, 48000.0, prepared },
            { "2048 512 8192 1536 with gain changes", { 2048, 512, 8192, 1536 }, true, 48000.0, prepared },
            { "4096 as loaded (1024 at 44.1 kHz)", { 4096 }, false, 44100.0, 0 },
        };

        std::map<std::pair<bool, double>, juce::AudioBuffer<float>> references;

        const auto render = [&] (const std::vector<int>& blocks, bool withChanges, double rate, int setupMaximum,
                                 juce::AudioBuffer<float>& output) -> bool
        {
            auto p = host.load (bundle, rate, prepared, error);
            Vst3Driver driver;
            if (p == nullptr || ! driver.open (*p, rate, setupMaximum, error))
                return false;

            const auto signal = oversizedTestSignal (rate);
            output.setSize (2, signal.getNumSamples());
            output.clear();
            const std::vector<ParameterChange> none;

            for (int start = 0, i = 0; start < signal.getNumSamples(); ++i)
            {
                const int n = juce::jmin (blocks[(size_t) i % blocks.size()], signal.getNumSamples() - start);
                if (driver.process (signal, output, start, n, withChanges ? gainChanges : none, gainId) != Steinberg::kResultOk)
                {
                    error = "process failed at sample " + juce::String (start);
                    return false;
                }
                start += n;
            }
            return true;
        };

        for (const auto& run : runs)
        {
            auto& reference = references[{ run.withChanges, run.rate }];
            if (reference.getNumSamples() == 0 && ! render ({ prepared }, run.withChanges, run.rate, prepared, reference))
                return fail ("reference in blocks of 512: " + error);

            juce::AudioBuffer<float> output;
            if (! render (run.blocks, run.withChanges, run.rate, run.setupMaximum, output))
                return fail ("blocks of " + run.name + ": " + error);

            double worst = 0.0, peak = 0.0;
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < output.getNumSamples(); ++s)
                {
                    worst = juce::jmax (worst, (double) std::abs (output.getSample (c, s) - reference.getSample (c, s)));
                    peak = juce::jmax (peak, (double) std::abs (reference.getSample (c, s)));
                }

            const bool ok = worst <= tolerance && peak > 0.0;
            std::cout << "blocks of " << run.name << ": largest difference " << worst << " from blocks of 512 (peak "
                      << peak << ", " << output.getNumSamples() << " samples)" << (ok ? "" : "  FAILED") << std::endl;
            failed |= ! ok;
        }

        // Odd calls on one instance prepared at 512.
        auto p = host.load (bundle, 48000.0, prepared, error);
        Vst3Driver driver;
        if (p == nullptr || ! driver.open (*p, 48000.0, prepared, error))
            return fail (error);

        const auto signal = oversizedTestSignal (48000.0);
        juce::AudioBuffer<float> scratch (2, signal.getNumSamples());
        const auto check = [&] (const juce::String& what, bool ok)
        {
            std::cout << what << (ok ? ": ok" : ": FAILED") << std::endl;
            failed |= ! ok;
        };
        const auto allEqual = [&] (float value)
        {
            for (const auto& channel : driver.lastOutputs)
                for (auto x : channel)
                    if (x != value)
                        return false;
            return true;
        };

        driver.stop();
        check ("setupProcessing with a maximum of 0 samples refused", driver.setup (48000.0, 0) != Steinberg::kResultOk);
        check ("started again at 512 samples", driver.setup (48000.0, prepared) == Steinberg::kResultOk && driver.start());
        check ("a block of 0 samples", driver.process (signal, scratch, 0, 0, {}, gainId) == Steinberg::kResultOk);
        check ("a block of -1 samples refused", driver.process (signal, scratch, 0, -1, {}, gainId) != Steinberg::kResultOk);

        // More output channels than the wrapper splits: silence, reported once when set up next.
        for (int i = 0; i < 2; ++i)
            check ("a block of 2048 samples with 65 output channels silenced",
                   driver.process (signal, scratch, 0, 2048, {}, gainId, 65) == Steinberg::kResultOk && allEqual (0.0f));
        driver.stop();
        check ("started again", driver.start());
        check ("a block of 2048 samples after that", driver.process (signal, scratch, 0, 2048, {}, gainId) == Steinberg::kResultOk
                                                     && ! allEqual (0.0f));
        driver.stop();

        if (failed)
            return fail ("blocks longer than the prepared maximum are not processed as the same signal in blocks of 512");

        std::cout << "blocks longer than the prepared 512 samples equal blocks of 512" << std::endl;
        return 0;
    }

    //==============================================================================
    // allocations: the plug-in's calls into the allocator on the audio thread.

    namespace AllocationCounter = Veq2Tools::AllocationCounter;

    /** Parameter changes a host hands over or takes back in one process call, kept in room it
        set aside beforehand: up to eight parameters of eight points each; more are refused. */
    class FixedParameterChanges final : public CallScoped<Steinberg::Vst::IParameterChanges>
    {
    public:
        class Queue final : public CallScoped<Steinberg::Vst::IParamValueQueue>
        {
        public:
            Steinberg::Vst::ParamID PLUGIN_API getParameterId() override { return id; }
            Steinberg::int32 PLUGIN_API getPointCount() override         { return count; }

            Steinberg::tresult PLUGIN_API getPoint (Steinberg::int32 index, Steinberg::int32& offset,
                                                    Steinberg::Vst::ParamValue& value) override
            {
                if (index < 0 || index >= count)
                    return Steinberg::kResultFalse;
                offset = points[(size_t) index].first;
                value = points[(size_t) index].second;
                return Steinberg::kResultTrue;
            }

            Steinberg::tresult PLUGIN_API addPoint (Steinberg::int32 offset, Steinberg::Vst::ParamValue value,
                                                    Steinberg::int32& index) override
            {
                if (count == (Steinberg::int32) points.size())
                    return Steinberg::kResultFalse;
                points[(size_t) count] = { offset, value };
                index = count++;
                return Steinberg::kResultTrue;
            }

            Steinberg::Vst::ParamID id = 0;
            Steinberg::int32 count = 0;
            std::array<std::pair<Steinberg::int32, double>, 8> points {};
        };

        Steinberg::int32 PLUGIN_API getParameterCount() override { return count; }

        Steinberg::Vst::IParamValueQueue* PLUGIN_API getParameterData (Steinberg::int32 index) override
        {
            return index >= 0 && index < count ? &queues[(size_t) index] : nullptr;
        }

        Steinberg::Vst::IParamValueQueue* PLUGIN_API addParameterData (const Steinberg::Vst::ParamID& id,
                                                                       Steinberg::int32& index) override
        {
            for (index = 0; index < count; ++index)
                if (queues[(size_t) index].id == id)
                    return &queues[(size_t) index];

            if (count == (Steinberg::int32) queues.size())
                return nullptr;

            auto& queue = queues[(size_t) count];
            queue.id = id;
            queue.count = 0;
            index = count++;
            return &queue;
        }

        void clear() { count = 0; }

    private:
        Steinberg::int32 count = 0;
        std::array<Queue, 8> queues;
    };

    /** Events a host hands over or takes back in one process call, in room it set aside: up to
        sixteen. */
    class FixedEventList final : public CallScoped<Steinberg::Vst::IEventList>
    {
    public:
        Steinberg::int32 PLUGIN_API getEventCount() override { return count; }

        Steinberg::tresult PLUGIN_API getEvent (Steinberg::int32 index, Steinberg::Vst::Event& e) override
        {
            if (index < 0 || index >= count)
                return Steinberg::kResultFalse;
            e = events[(size_t) index];
            return Steinberg::kResultOk;
        }

        Steinberg::tresult PLUGIN_API addEvent (Steinberg::Vst::Event& e) override
        {
            if (count == (Steinberg::int32) events.size())
                return Steinberg::kResultFalse;
            events[(size_t) count++] = e;
            return Steinberg::kResultOk;
        }

        void clear() { count = 0; }

    private:
        Steinberg::int32 count = 0;
        std::array<Steinberg::Vst::Event, 16> events {};
    };

    /** A main-bus layout a host asks a VST3 for, and the channels of the buffers it then hands
        over (a mono track may keep the two it read from the bus descriptions). */
    struct AllocationLayout
    {
        const char* name;
        int arranged;
        int buffers;
    };

    /** A VST3 driven through its own component and processor, as a realtime host does: every
        buffer, change list and event list is made before processing starts, so that the calls
        into the allocator counted around the process call are the plug-in's. */
    class Vst3AllocationDriver : public Vst3Interfaces
    {
    public:
        bool open (juce::AudioPluginInstance& plugin, const AllocationLayout& layout, double sampleRate,
                   int maxBlock, Steinberg::Vst::ParamID gainId, juce::String& error)
        {
            if (! find (plugin))
                return fail (error, "no VST3 component");

            auto arrangement = layout.arranged == 1 ? Steinberg::Vst::SpeakerArr::kMono : Steinberg::Vst::SpeakerArr::kStereo;
            auto in = arrangement, out = arrangement;
            component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kInput, 0, true);
            component->activateBus (Steinberg::Vst::kAudio, Steinberg::Vst::kOutput, 0, true);
            if (processor->setBusArrangements (&in, 1, &out, 1) != Steinberg::kResultTrue)
                return fail (error, juce::String (layout.name) + " refused");

            if (setup (Steinberg::Vst::kRealtime, sampleRate, maxBlock) != Steinberg::kResultOk)
                return fail (error, "setupProcessing failed");

            if (! start())
                return fail (error, "the component did not start");

            rate = sampleRate;
            gain = gainId;
            inputs.setSize (layout.buffers, maxBlock);
            outputs.setSize (layout.buffers, maxBlock);
            for (int c = 0; c < layout.buffers; ++c)
                for (int s = 0; s < maxBlock; ++s)
                    inputs.setSample (c, s, (float) (0.25 * std::sin (0.05 * (s + 7 * c))));

            inBus.numChannels = outBus.numChannels = layout.buffers;
            for (int c = 0; c < layout.buffers; ++c)
            {
                inputPointers.push_back (inputs.getWritePointer (c));
                outputPointers.push_back (outputs.getWritePointer (c));
            }
            inBus.channelBuffers32 = inputPointers.data();
            outBus.channelBuffers32 = outputPointers.data();

            data.processMode = Steinberg::Vst::kRealtime;
            data.symbolicSampleSize = Steinberg::Vst::kSample32;
            data.numInputs = data.numOutputs = 1;
            data.inputs = &inBus;
            data.outputs = &outBus;
            data.inputParameterChanges = &inChanges;
            data.outputParameterChanges = &outChanges;
            data.inputEvents = &inEvents;
            data.outputEvents = &outEvents;
            data.processContext = &context;
            context.state = Steinberg::Vst::ProcessContext::kPlaying | Steinberg::Vst::ProcessContext::kTempoValid;
            context.sampleRate = rate;
            context.tempo = 120.0;
            return true;
        }

        /** Runs one block of n samples on the calling thread, with a change of the gain in two
            points and a note on and off where asked, and returns what the process call alone
            asked of the allocator. */
        AllocationCounter::Counts process (int n, bool withChanges, bool withEvents, bool& ok)
        {
            inChanges.clear();
            outChanges.clear();
            inEvents.clear();
            outEvents.clear();

            if (withChanges)
            {
                Steinberg::int32 index = 0, point = 0;
                if (auto* queue = inChanges.addParameterData (gain, index))
                {
                    queue->addPoint (0, flip ? 0.75 : 0.8, point);
                    queue->addPoint (n / 2, flip ? 0.8 : 0.75, point);
                }
                flip = ! flip;
            }

            if (withEvents)
            {
                Steinberg::Vst::Event on {}, off {};
                on.type = Steinberg::Vst::Event::kNoteOnEvent;
                on.noteOn = { 0, 60, 0.0f, 0.8f, 0, -1 };
                off.type = Steinberg::Vst::Event::kNoteOffEvent;
                off.sampleOffset = n - 1;
                off.noteOff = { 0, 60, 0.0f, -1, 0.0f };
                inEvents.addEvent (on);
                inEvents.addEvent (off);
            }

            data.numSamples = n;
            context.projectTimeSamples = position;
            context.continousTimeSamples = position;
            position += n;

            AllocationCounter::arm();
            ok = processor->process (data) == Steinberg::kResultOk;
            return AllocationCounter::disarm();
        }

    private:
        double rate = 44100.0;
        Steinberg::Vst::ParamID gain = 0;
        bool flip = false;
        Steinberg::int64 position = 0;
        juce::AudioBuffer<float> inputs, outputs;
        std::vector<float*> inputPointers, outputPointers;
        Steinberg::Vst::AudioBusBuffers inBus, outBus;
        FixedParameterChanges inChanges, outChanges;
        FixedEventList inEvents, outEvents;
        Steinberg::Vst::ProcessContext context {};
        Steinberg::Vst::ProcessData data;
    };

    /** The blocks one configuration runs: the first few, counted apart (a thread's first use of
        a loaded library's dynamic thread-local data has the C library allocate room for it),
        then about a second of audio (at least 48 blocks) where every third block changes the
        gain, every fifth carries note events and every seventh is shorter than the maximum, as
        a host's block before a loop point is. */
    struct AllocationBlocks
    {
        static constexpr int settling = 4;

        static int counted (double rate, int block) { return juce::jmax (48, (int) (rate / block)); }
        static bool changes (int i)          { return i % 3 == 1; }
        static bool events (int i)           { return i % 5 == 2; }
        static int length (int i, int block) { return i % 7 == 3 ? block - block / 3 : block; }
    };

    /** Counts the allocator calls of each process call of a VST3 on an audio thread of its own,
        over rates, block sizes and layouts. The first blocks are counted apart; any call, in them
        or after them, fails the run. */
    int countVst3Allocations (Host& host, const juce::File& bundle)
    {
        const std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
        const std::array<int, 5> blocks { 64, 128, 256, 512, 1024 };
        const std::array<AllocationLayout, 3> layouts { { { "stereo", 2, 2 },
                                                          { "mono", 1, 1 },
                                                          { "mono in stereo buffers", 1, 2 } } };
        juce::String error;
        long total = 0, totalSettling = 0, totalBlocks = 0;

        for (const auto& layout : layouts)
            for (auto rate : rates)
                for (auto block : blocks)
                {
                    auto p = host.load (bundle, rate, block, error);
                    if (p == nullptr)
                        return fail (error);
                    auto* gain = dynamic_cast<juce::HostedAudioProcessorParameter*> (findGain (*p));
                    if (gain == nullptr)
                        return fail ("no \"Output Gain\" parameter");

                    Vst3AllocationDriver driver;
                    if (! driver.open (*p, layout, rate, block, (Steinberg::Vst::ParamID) gain->getParameterID().getLargeIntValue(), error))
                        return fail (error);

                    const int counted = AllocationBlocks::counted (rate, block);
                    AllocationCounter::Counts settling, after;
                    int worstBlock = -1;
                    bool ok = true;

                    std::thread audio ([&]
                    {
                        for (int i = 0; i < AllocationBlocks::settling + counted && ok; ++i)
                        {
                            const auto seen = driver.process (AllocationBlocks::length (i, block), AllocationBlocks::changes (i),
                                                              AllocationBlocks::events (i), ok);
                            auto& sum = i < AllocationBlocks::settling ? settling : after;
                            sum.allocations += seen.allocations;
                            sum.releases += seen.releases;
                            if (worstBlock < 0 && seen.allocations + seen.releases > 0)
                                worstBlock = i;
                        }
                    });
                    audio.join();
                    driver.stop();

                    if (! ok)
                        return fail ("process failed at " + juce::String (rate) + " Hz, blocks of " + juce::String (block));

                    std::cout << layout.name << ", " << rate << " Hz, blocks of " << block << ": "
                              << after.allocations << " allocations, " << after.releases << " releases in "
                              << counted << " blocks (settling " << AllocationBlocks::settling << " blocks: "
                              << settling.allocations << ", " << settling.releases << ")";
                    if (worstBlock >= 0)
                        std::cout << "  FAILED from block " << worstBlock;
                    std::cout << std::endl;

                    total += after.allocations + after.releases;
                    totalSettling += settling.allocations + settling.releases;
                    totalBlocks += counted;
                }

        std::cout << "VST3: " << total << " allocator calls on the audio thread in " << totalBlocks
                  << " blocks after the first ones (" << totalSettling << " in those)" << std::endl;
        return total + totalSettling == 0 ? 0 : fail ("the VST3 called the allocator on the audio thread");
    }

    /** As countVst3Allocations for an LV2 in JUCE's LV2 hosting, stereo (its ports are fixed):
        the count covers the whole processBlock, the hosting's part of it included, so none is
        none in the plug-in either. Gain changes are set just before the blocks that carry them. */
    int countLv2Allocations (Host& host, const juce::File& bundle)
    {
        const std::array<double, 3> rates { 44100.0, 48000.0, 96000.0 };
        const std::array<int, 5> blocks { 64, 128, 256, 512, 1024 };
        juce::String error;
        long total = 0, totalBlocks = 0;

        for (auto rate : rates)
            for (auto block : blocks)
            {
                auto p = host.load (bundle, rate, block, error);
                if (p == nullptr)
                    return fail (error);
                auto* gain = findGain (*p);
                if (gain == nullptr)
                    return fail ("no \"Output Gain\" parameter");

                p->enableAllBuses();
                p->setRateAndBufferSizeDetails (rate, block);
                p->prepareToPlay (rate, block);

                juce::AudioBuffer<float> audio (2, block);
                juce::MidiBuffer midi;
                const int counted = AllocationBlocks::counted (rate, block);
                AllocationCounter::Counts settling, after;
                bool flip = false;

                std::thread thread ([&]
                {
                    for (int i = 0; i < AllocationBlocks::settling + counted; ++i)
                    {
                        if (AllocationBlocks::changes (i))
                            gain->setValue ((flip = ! flip) ? 0.75f : 0.8f);

                        const int n = AllocationBlocks::length (i, block);
                        for (int c = 0; c < 2; ++c)
                            for (int s = 0; s < n; ++s)
                                audio.setSample (c, s, (float) (0.25 * std::sin (0.05 * (s + 7 * c))));

                        juce::AudioBuffer<float> view (audio.getArrayOfWritePointers(), 2, n);
                        AllocationCounter::arm();
                        p->processBlock (view, midi);
                        const auto seen = AllocationCounter::disarm();

                        auto& sum = i < AllocationBlocks::settling ? settling : after;
                        sum.allocations += seen.allocations;
                        sum.releases += seen.releases;
                    }
                });
                thread.join();
                p->releaseResources();

                std::cout << "stereo, " << rate << " Hz, blocks of " << block << ": " << after.allocations
                          << " allocations, " << after.releases << " releases in " << counted
                          << " blocks (settling " << AllocationBlocks::settling << " blocks: "
                          << settling.allocations << ", " << settling.releases << ")"
                          << (after.allocations + after.releases + settling.allocations + settling.releases > 0 ? "  FAILED" : "")
                          << std::endl;
                total += after.allocations + after.releases + settling.allocations + settling.releases;
                totalBlocks += counted;
            }

        std::cout << "LV2: " << total << " allocator calls on the audio thread in " << totalBlocks
                  << " blocks and their first blocks" << std::endl;
        return total == 0 ? 0 : fail ("the LV2 or its hosting called the allocator on the audio thread");
    }

    int countAllocations (Host& host, const juce::File& bundle)
    {
        if (! AllocationCounter::works())
            return fail ("the allocation counter does not see this process's operator new");

        if (bundle.hasFileExtension ("vst3"))
            return countVst3Allocations (host, bundle);

        return countLv2Allocations (host, bundle);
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

    int compareLevel (const juce::File& fa, const juce::File& fb, double expectedDb, double toleranceDb)
    {
        juce::AudioBuffer<float> a, b;
        double ra = 0, rb = 0;
        if (! Veq2Tools::readAudioFile (fa, a, ra) || ! Veq2Tools::readAudioFile (fb, b, rb))
            return fail ("cannot read the files to compare");
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return fail ("files differ in shape");

        double energyA = 0.0, energyB = 0.0;
        for (int c = 0; c < a.getNumChannels(); ++c)
            for (int s = 0; s < a.getNumSamples(); ++s)
            {
                energyA += (double) a.getSample (c, s) * a.getSample (c, s);
                energyB += (double) b.getSample (c, s) * b.getSample (c, s);
            }

        if (energyA <= 0.0 || energyB <= 0.0)
            return fail ("a file is silent");

        const double level = 10.0 * std::log10 (energyB / energyA);
        std::cout << "level " << juce::String (level, 4) << " dB (expected " << expectedDb << " dB)" << std::endl;
        return std::abs (level - expectedDb) <= toleranceDb ? 0 : fail ("level differs");
    }
}

int main (int argc, char** argv)
{
    // Before any thread starts: a signal may reach any of them.
    Veq2Tools::OutputFile::prepareSignals();
    juce::ScopedJuceInitialiser_GUI juce;
   #if ! defined (__SANITIZE_THREAD__)
    // May start child processes: before any other thread runs. Not under ThreadSanitizer, which
    // follows forks itself and stops a run when the X library the desktop loads is unloaded.
    juce::Desktop::getInstance();
   #endif
    const Veq2Tools::CommandLine commandLine (argc, argv);
    const auto& args = commandLine.args;
    const auto file = [&] (int i) { return commandLine.file (i); };
    if (commandLine.encodingError().isNotEmpty())
        return usageError (commandLine.encodingError());

    // Each command and what it takes after its name, as the usage says.
    const std::pair<const char*, const char*> forms[] = {
        { "info", "BUNDLE" }, { "render", "[--gain DB] [--as-track] [--] BUNDLE IN.wav OUT.wav [BLOCK]" },
        { "state", "BUNDLE" }, { "recall", "BUNDLE [ROUNDS] [--offline]" }, { "patchget", "LV2_BUNDLE" },
        { "hostile", "BUNDLE" }, { "editors", "BUNDLE [COUNT]" }, { "playthrough", "BUNDLE [LOADS]" },
        { "vst3views", "VST3_BUNDLE [COUNT]" }, { "oversized", "VST3_BUNDLE" }, { "allocations", "BUNDLE" },
        { "deadshare", "BUNDLE [OPENINGS [WAIT_MS|never [CAP_S]]]" }, { "deadmount", "BUNDLE [CAP_S]" },
        { "compare", "A.wav B.wav TOLERANCE" }, { "gain", "A.wav B.wav DB TOLERANCE" },
    };
    juce::StringArray usageForms;
    for (const auto& [command, takes] : forms)
        usageForms.add (juce::String (command) + " " + takes);
    const auto usage = "usage: veq2host " + usageForms.joinIntoString (" | ");
    // What is wrong, in one line, then the usage.
    const auto refuse = [&] (const juce::String& reason)
    {
        std::cerr << "veq2host: " << reason << std::endl << usage << std::endl;
        return 2;
    };

    if (args[0] == "info" && args.size() == 2)     { Host h; return info (h, file (1)); }
    if (args[0] == "render")
    {
        // The options anywhere before "--"; the bundle, the input, the output and BLOCK in this
        // order, before it or after it, where a word is a name even when it begins with dashes.
        const char* needed[] = { "a bundle", "an input file", "an output file" };
        std::vector<int> names;
        RenderOptions options;
        bool dashes = false;
        for (int i = 1; i < args.size(); ++i)
        {
            if (dashes)                                         names.push_back (i);
            else if (args[i] == "--")                           dashes = true;
            else if (args[i] == "--as-track")                   options.asTrack = true;
            else if (args[i] == "--gain")
            {
                const bool given = i + 1 < args.size();
                options.gain = given ? Veq2Tools::GainArgument::parse (args[i + 1]) : std::nullopt;
                if (! options.gain.has_value())
                    return usageError ("--gain takes " + juce::String (Veq2Tools::GainArgument::expected)
                                       + (given ? ", not \"" + args[i + 1] + "\"" : juce::String()));
                ++i;
            }
            else if (args[i].startsWith ("--"))
            {
                std::cerr << "veq2host: unknown render option " << args[i]
                          << " (a name that begins with dashes goes after --)" << std::endl;
                return 2;
            }
            else                                                names.push_back (i);
        }
        if (names.size() < 3)
        {
            juce::StringArray missing;
            for (auto i = names.size(); i < 3; ++i)
                missing.add (needed[i]);
            return refuse ("render needs " + Veq2Tools::CommandLine::listed (missing));
        }
        if (names.size() > 4)
            return refuse ("too many arguments for render: it takes " + juce::String (forms[1].second));
        if (names.size() == 4)
        {
            const auto& block = args[names[3]];
            if (! Veq2Tools::CommandLine::isCount (block, RenderOptions::largestBlock))
                return usageError ("BLOCK takes a number of samples from 1 to " + juce::String (RenderOptions::largestBlock)
                                   + ", not " + block);
            options.block = block.getIntValue();
        }
        Host h;
        return renderFile (h, file (names[0]), file (names[1]), file (names[2]), options);
    }
    if (args[0] == "state" && args.size() == 2)    { Host h; return stateRoundTrip (h, file (1)); }
    if (args[0] == "hostile" && args.size() == 2)  { Host h; return hostileStates (h, file (1)); }
    if (args[0] == "recall" && args.size() >= 2 && args.size() <= 4) { Host h; return recallValuesEverywhere (h, file (1), args); }
    if (args[0] == "patchget" && args.size() == 2) return answerPatchGet (file (1));
    if (args[0] == "editors" && (args.size() == 2 || args.size() == 3))
    {
        Host h;
        return openAndCloseEditors (h, file (1), args.size() == 3 ? juce::jmax (1, args[2].getIntValue()) : 50);
    }
    if (args[0] == "vst3views" && (args.size() == 2 || args.size() == 3))
    {
        Host h;
        return openAndRemoveVst3Views (h, file (1), args.size() == 3 ? juce::jmax (1, args[2].getIntValue()) : 24);
    }
    if (args[0] == "oversized" && args.size() == 2) { Host h; return oversizedBlocks (h, file (1)); }
    if (args[0] == "allocations" && args.size() == 2) { Host h; return countAllocations (h, file (1)); }
    if (args[0] == "playthrough" && (args.size() == 2 || args.size() == 3))
    {
        Host h;
        return playThroughStateLoads (h, file (1), args.size() == 3 ? juce::jmax (1, args[2].getIntValue()) : 6);
    }
    if (args[0] == "deadshare" && args.size() >= 2 && args.size() <= 5)
    {
        if ((args.size() > 2 && ! Veq2Tools::CommandLine::isCount (args[2]))
            || (args.size() > 3 && args[3] != "never"
                && ! (args[3] == "0" || Veq2Tools::CommandLine::isCount (args[3])))
            || (args.size() > 4 && ! Veq2Tools::CommandLine::isDecimal (args[4])))
            return usageError (
                "deadshare takes BUNDLE [OPENINGS [WAIT_MS|never [CAP_S]]]: a count, milliseconds or never, seconds");
        const int openings = args.size() > 2 ? args[2].getIntValue() : 150;
        const long waitMs = args.size() > 3 && args[3] != "never" ? (long) args[3].getLargeIntValue() : -1;
        const double cap = args.size() > 4 ? juce::jmax (0.1, args[4].getDoubleValue()) : 20.0;
        Host h;
        return deadShare (h, file (1), openings, waitMs, cap, false);
    }
    if (args[0] == "deadmount" && (args.size() == 2 || args.size() == 3))
    {
        if (args.size() > 2 && ! Veq2Tools::CommandLine::isDecimal (args[2]))
            return usageError ("deadmount takes BUNDLE [CAP_S]: seconds");
        const double cap = args.size() > 2 ? juce::jmax (0.1, args[2].getDoubleValue()) : 20.0;
        Host h;
        return deadShare (h, file (1), 1, -1, cap, true);
    }
    if (args[0] == "deadmount-run" && args.size() == 5 && (args[4] == "from-start" || args[4] == "once-made"))
    {
        Host h;
        return runOnDeadMount (h, file (1), args[2].getDoubleValue(), file (3), args[4] == "once-made");
    }
    if (args[0] == "deadshare-run" && args.size() == 6)
    {
        Host h;
        return runOnSlowShare (h, file (1), juce::jmax (1, args[2].getIntValue()), (long) args[3].getLargeIntValue(),
                               args[4].getDoubleValue(), file (5));
    }
    if (args[0] == "compare" && args.size() == 4)  return compare (file (1), file (2), args[3].getDoubleValue());
    if (args[0] == "gain" && args.size() == 5)
    {
        const auto expected = Veq2Tools::GainArgument::parse (args[3]);
        if (! expected.has_value() || expected->minusInfinity || ! Veq2Tools::CommandLine::isDecimal (args[4]))
            return usageError ("gain takes A.wav B.wav DB TOLERANCE: a number of decibels and a tolerance in decibels");
        return compareLevel (file (1), file (2), expected->decibels, args[4].getDoubleValue());
    }

    if (commandLine.asksForHelp())
    {
        std::cout << usage << std::endl;
        return 0;
    }
    if (args.isEmpty())
        return refuse ("no command given");
    for (const auto& [command, takes] : forms)
        if (args[0] == command)
            return refuse ("wrong arguments for " + args[0] + ": it takes " + takes);
    return refuse ("unknown command " + args[0]);
}
