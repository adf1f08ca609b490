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

        juce::CriticalSection lock;
        PresetFileLoader* loader;
        std::atomic<int> latestChoice { 0 };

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

                if (ticket != link->latestChoice.load())
                    outcome = Outcome::superseded;
                else if (! readOk)
                    outcome = Outcome::unreadable;
                else
                    outcome = loader->apply (choice, block);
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
        const juce::ScopedLock sl (link->lock);
        link->loader = nullptr;
    }

    bool PresetFileLoader::isLatest (int choice) const noexcept
    {
        return choice != 0 && choice == link->latestChoice.load();
    }

    void PresetFileLoader::supersede() noexcept
    {
        ++link->latestChoice;
    }

    int PresetFileLoader::choose (Choice choice)
    {
        const int ticket = ++link->latestChoice;
        auto worker = PresetFolderWorker::forFolder (processor.getPresetFolder());

        auto read = [l = link, ticket, c = std::move (choice)]
        {
            juce::MemoryBlock block;
            bool readOk = false;

            // A choice made after this one is queued already: this file is not read at all.
            if (ticket == l->latestChoice.load())
                readOk = c.reader != nullptr ? c.reader (c.file, ZVAudioProcessor::maximumPresetFileSize, block)
                                             : RegularFileGuard::readWhole (c.file, ZVAudioProcessor::maximumPresetFileSize, block);

            auto data = std::make_shared<juce::MemoryBlock> (std::move (block));
            juce::MessageManager::callAsync ([l, ticket, c, readOk, data]
            {
                Link::finish (l, ticket, c, readOk, *data);
            });
        };

        // Beside the folder's queue: a read stuck on a file that does not answer holds up no
        // other work, and a stuck listing or save holds up no read.
        const bool started = worker->addRead (std::move (read), [l = link, ticket] { return ticket == l->latestChoice.load(); });
        return started ? ticket : 0;
    }

    PresetFileLoader::Outcome PresetFileLoader::apply (const Choice& choice, const juce::MemoryBlock& block)
    {
        auto& p = processor;
        const bool isDefault = choice.file.getFileName() == "Default." + p.getPresetFileExtension();

        if (isDefault && block.isEmpty())
        {
            // An empty default file stands for the state the processor had when it was made.
            p.restoreInitialState();
            p.setActivePreset (choice.name);
            p.activePresetModified = false;
            return Outcome::restored;
        }
        else
        {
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

            p.readState (block.getData(), (int) block.getSize(), false);

            if (choice.fadeInSeconds > 0.0f)
                p.addJob (new ZVAudioProcessor::FadeLevelJob (&p, 1.0f, choice.fadeInSeconds));
        }

        p.setActivePreset (choice.name);
        p.activePresetModified = false;
        return Outcome::applied;
    }
}
