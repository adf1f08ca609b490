#pragma once

// A folder of a tool's own in the temporary folder that TMPDIR names (/tmp when it names none),
// removed with everything in it when the object goes.
#include <juce_core/juce_core.h>

#include <cstdlib>
#include <string>

namespace Veq2Tools
{
    class TemporaryFolder
    {
    public:
        /** Makes PARENT/prefix-XXXXXX; exists() says whether that worked. */
        explicit TemporaryFolder (const juce::String& prefix)
        {
            // JUCE's temporary folder on Linux is TMPDIR's when it is set; an empty one means /tmp,
            // as it does for mktemp.
            auto parent = juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName();
            if (parent.isEmpty())
                parent = "/tmp";

            std::string pattern = (parent + "/" + prefix + "-XXXXXX").toStdString();
            if (::mkdtemp (pattern.data()) != nullptr)
                folder = juce::File (juce::String (pattern));
        }

        ~TemporaryFolder()
        {
            if (exists())
                folder.deleteRecursively();
        }

        TemporaryFolder (const TemporaryFolder&) = delete;
        TemporaryFolder& operator= (const TemporaryFolder&) = delete;

        bool exists() const { return folder != juce::File() && folder.isDirectory(); }
        const juce::File& getFile() const { return folder; }

    private:
        juce::File folder;
    };
}
