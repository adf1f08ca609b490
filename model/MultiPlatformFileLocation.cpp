#include "model/MultiPlatformFileLocation.h"

#include "model/ImpulseLimits.h"

namespace ZvLib
{
    namespace
    {
        juce::File fileFromText (const juce::String& path)
        {
            if (path.isEmpty() || ! juce::File::isAbsolutePath (path) || path.startsWithChar ('~'))
                return {};

            return juce::File (path);
        }
    }

    MultiPlatformFileLocation::MultiPlatformFileLocation (const juce::ValueTree& tree,
                                                          const juce::Array<FileAccessCallback*>& callbacks)
    {
        const auto referenceType = tree.getProperty ("ReferencePathType", juce::String()).toString();

        for (auto* callback : callbacks)
        {
            if (callback != nullptr && callback->getLibraryIdentifier().toString() == referenceType)
            {
                reference = callback;
                break;
            }
        }

        if (reference == nullptr)
            reference = callbacks.isEmpty() ? nullptr : callbacks.getFirst();

        if (reference == nullptr)
            return;

        absolutePathText = tree.getProperty ("AbsolutePath", juce::String()).toString();
        relativePath = tree.getProperty ("RelativePath", juce::String()).toString();

        if ((bool) tree.getProperty ("SavedOnWindows", false))
        {
            absolutePathText = absolutePathText.replaceCharacter ('\\', '/');
            relativePath = relativePath.replaceCharacter ('\\', '/');
        }

        absoluteFile = fileFromText (absolutePathText);
    }

    juce::String MultiPlatformFileLocation::getAbsolutePathText() const
    {
        return absoluteFile != juce::File() ? absoluteFile.getFullPathName() : absolutePathText;
    }

    juce::ValueTree MultiPlatformFileLocation::toTree() const
    {
        juce::ValueTree tree ("MultiPlatformFileLocation");
        tree.setProperty ("SavedOnWindows", false, nullptr);
        tree.setProperty ("AbsolutePath", getAbsolutePathText(), nullptr);
        tree.setProperty ("RelativePath", relativePath, nullptr);

        if (reference != nullptr)
            tree.setProperty ("ReferencePathType", reference->getLibraryIdentifier().toString(), nullptr);

        return tree;
    }

    juce::File MultiPlatformFileLocation::getReferencedFile() const
    {
        if (reference == nullptr)
            return {};

        return fileFromText (reference->getReferenceFolder() + "/" + relativePath);
    }

    juce::String MultiPlatformFileLocation::describe() const
    {
        if (reference == nullptr)
            return {};

        const auto referenced = getReferencedFile();
        const auto referencedText = referenced != juce::File() ? referenced.getFullPathName()
                                                               : reference->getReferenceFolder() + "/" + relativePath;
        return getAbsolutePathText() + "\n" + referencedText;
    }

    juce::File MultiPlatformFileLocation::resolveFile (juce::String& errorText) const
    {
        if (reference == nullptr)
            return {};

        if (ImpulseLimits::isReadableRegularFile (absoluteFile))
            return absoluteFile;

        const auto referenced = getReferencedFile();

        if (ImpulseLimits::isReadableRegularFile (referenced))
            return referenced;

        errorText = "No files found at:\n" + describe();
        return {};
    }
}
