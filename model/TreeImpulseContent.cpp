#include "model/TreeImpulseContent.h"

#include "model/BinaryTreeValidator.h"
#include "model/ImpulseLimits.h"
#include "model/RegularFileGuard.h"

#include "model/ImpulseFileAttributes.h"

namespace ZvLib
{
    juce::ValueTree readTreeFromMemory (const void* data, size_t numBytes)
    {
        if (! BinaryTreeValidator::isValid (data, numBytes))
            return {};

        return juce::ValueTree::readFromData (data, numBytes);
    }

    std::unique_ptr<TreeImpulseContent> readTreeImpulse (const void* data, size_t numBytes,
                                                         bool wantAudio, bool wantImage,
                                                         ImpulseFileAttributes* attributesTarget)
    {
        const auto tree = readTreeFromMemory (data, numBytes);
        auto result = std::make_unique<TreeImpulseContent>();
        bool found = false;

        if (wantAudio)
        {
            const auto audio = tree.getChildWithName ("AudioData");

            if (audio.isValid())
            {
                result->buffer = std::make_unique<AudioSampleBufferZv> (audio);
                found = true;
            }
        }

        if (wantImage)
        {
            if (auto* picture = tree.getChildWithName ("Image").getProperty ("Data").getBinaryData())
            {
                result->image = *picture;
                found = true;
            }
        }

        if (attributesTarget != nullptr)
            attributesTarget->readFromParentTree (tree);

        if (! found)
            return nullptr;

        return result;
    }

    std::unique_ptr<TreeImpulseContent> readTreeImpulseFile (const juce::String& path, juce::String& messages,
                                                             bool wantAudio, bool wantImage,
                                                             ImpulseFileAttributes* attributesTarget)
    {
        juce::MemoryBlock data;
        const juce::File file (juce::File::isAbsolutePath (path) ? path : juce::String());

        // Never more than the largest impulse the limits allow could need.
        RegularFileGuard::readWhole (file, ImpulseLimits::maxTreeFileSize, data);

        auto result = readTreeImpulse (data.getData(), data.getSize(), wantAudio, wantImage, attributesTarget);

        if (result == nullptr)
            messages << "Couldn't read file: " << "\n" << path;

        return result;
    }
}
