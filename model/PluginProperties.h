#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <memory>

namespace ZvLib
{
    /**
        The per-installation properties file of a product, shared by all its instances in the
        process. The file lives below the user's application data folder (~/.config on Linux):
        base/maker/name.settings when such a file exists, else base/maker/name/name.settings.
    */
    class PluginProperties
    {
    public:
        PluginProperties (const juce::String& productName, const juce::String& makerName);

        /** The same with another base folder in place of the user's application data folder. */
        PluginProperties (const juce::String& productName, const juce::String& makerName, const juce::File& baseFolder);

        /** Deletes the properties file, which writes pending changes. */
        virtual ~PluginProperties();

        /** The file a product's properties are kept in, below baseFolder. */
        static juce::File chooseFile (const juce::String& productName, const juce::String& makerName, const juce::File& baseFolder);

        static juce::PropertiesFile::Options makeOptions (const juce::String& productName);

        std::unique_ptr<juce::PropertiesFile> propertiesFile;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProperties)
    };
}
