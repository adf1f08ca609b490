#include "processor/PresetFileLoader.h"

#include "model/PresetFolderWorker.h"
#include "model/RegularFileGuard.h"
#include "processor/ZVAudioProcessor.h"

#include <atomic>

namespace ZvLib
{
    /** What a read holds of the loader: the loader while it is there, and the latest choice. */
    class PresetFileLoader::Link
    {
    public:
        explicit Link (PresetFileLoader& l) : loader (&l) {}

        /** Any thread: while the loader is there and no choice or state came after this one. */
        bool wants (int ticket) const noexcept
        {
            return ! stopped.load() && ticket == latestChoice.load();
        }

        juce::CriticalSection lock;
        PresetFileLoader* loader;
        std::atomic<int> latestChoice { 0 };
        std::atomic<bool> stopped { false };

        /** Message thread: the read of choice number ticket is done. */
        static void finish (const std::shared_ptr<Link>& link, int ticket, const Choice& choice, bool readOk,
                            const juce::MemoryBlock& block)
        {
            Outcome outcome;
            {
                const juce::ScopedLock sl (link->lock);
                auto* loader = link->loader;

                if (loader == nullptr)
                    return;

                if (! link->wants (ticket))
                    outcome = Outcome::superseded;
                else if (! readOk)
                    outcome = Outcome::unreadable;
                else
                    outcome = loader->apply (choice, block, [&link, ticket] { return link->wants (ticket); });
            }

            if (choice.whenDone != nullptr)
                choice.whenDone (outcome);
        }
    };

    //==============================================================================================
    PresetFileLoader::PresetFileLoader (ZVAudioProcessor& p)
        : processor (p), link (std::make_shared<Link> (*this))
    {
    }

    PresetFileLoader::~PresetFileLoader()
    {
        stop();
    }

    void PresetFileLoader::stop()
    {
        // A read still waiting for a thread is then never done.
        link->stopped = true;

        const juce::ScopedLock sl (link->lock);
        link->loader = nullptr;
    }

    bool PresetFileLoader::isLatest (int choice) const noexcept
    {
        return choice != 0 && link->wants (choice);
    }

    void PresetFileLoader::supersede() noexcept
    {
        ++link->latestChoice;
    }

    int PresetFileLoader::choose (Choice choice)
    {
        const int ticket = ++link->latestChoice;
        auto worker = PresetFolderWorker::forFolder (processor.getPresetFolder());

        const auto file = choice.file;
        auto read = [reader = choice.reader, file] (juce::MemoryBlock& block)
        {
            return reader != nullptr ? reader (file, ZVAudioProcessor::maximumPresetFileSize, block)
                                     : RegularFileGuard::readWhole (file, ZVAudioProcessor::maximumPresetFileSize, block);
        };

        auto take = [l = link, ticket, c = std::move (choice)] (bool readOk, const std::shared_ptr<const juce::MemoryBlock>& data)
        {
            juce::MessageManager::callAsync ([l, ticket, c, readOk, data]
            {
                Link::finish (l, ticket, c, readOk, *data);
            });
        };

        // Beside the folder's queue: a read stuck on a file that does not answer holds up no
        // other work, and a stuck listing or save holds up no read. A file chosen again while it
        // is read is not read again. A choice made after this one, or the loader's end, comes
        // first: a read still waiting for a thread is not done at all.
        const bool started = worker->addRead (file, std::move (read), std::move (take),
                                              [l = link, ticket] { return l->wants (ticket); });
        return started ? ticket : 0;
    }

    PresetFileLoader::Outcome PresetFileLoader::apply (const Choice& choice, const juce::MemoryBlock& block,
                                                       const std::function<bool()>& stillWanted)
    {
        auto& p = processor;
        const bool isDefault = choice.file.getFileName() == "Default." + p.getPresetFileExtension();

        if (isDefault && block.isEmpty())
        {
            // An empty default file stands for the state the processor had when it was made.
            const juce::ScopedLock ll (p.getStateLoadLock());
            if (! stillWanted())
                return Outcome::superseded;

            p.restoreInitialState();
            p.setActivePreset (choice.name);
            p.activePresetModified = false;
            return Outcome::restored;
        }

        // Checked before anything is heard: a file without a state changes nothing.
        if (p.usesStandardStateFormat()
            && ! ZVAudioProcessor::readStateTree (block.getData(), (int) block.getSize()).isValid())
            return Outcome::unreadable;

        if (choice.fadeOutSeconds > 0.0f)
        {
            p.addJob (new ZVAudioProcessor::FadeLevelJob (&p, 0.0f, choice.fadeOutSeconds));
            const int ms = p.getFadeSleepMilliseconds (choice.fadeOutSeconds, true);

            if (choice.sleeper != nullptr)
                choice.sleeper (ms);
            else
                juce::Thread::sleep (ms);
        }

        auto outcome = Outcome::superseded;
        {
            // Asked again where every load is ordered: a state loaded meanwhile (a host's, on its
            // own thread, during the fade-out) keeps playing, and one loaded later plays after.
            const juce::ScopedLock ll (p.getStateLoadLock());

            if (stillWanted())
            {
                p.readState (block.getData(), (int) block.getSize(), false);
                p.setActivePreset (choice.name);
                p.activePresetModified = false;
                outcome = Outcome::applied;
            }
        }

        // Faded in either way: the output never stays faded out.
        if (choice.fadeInSeconds > 0.0f)
            p.addJob (new ZVAudioProcessor::FadeLevelJob (&p, 1.0f, choice.fadeInSeconds));

        return outcome;
    }
}
