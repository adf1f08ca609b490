#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstdint>
#include <memory>

namespace ZvLib
{
    /**
        The per-installation properties file of a product, shared by all its instances in the
        process. The file lives below the user's application data folder (~/.config on Linux):
        base/maker/name.settings when such a file exists, else base/maker/name/name.settings.

        The file is outside input. It is read only when stat finds a regular file of at most
        maximumFileSize bytes whose text passes the XML pre-scan (and is not the framework's
        binary form). Anything else (a FIFO, a device, a link to one, a huge file, a DTD,
        processing instructions, deep nesting) is refused: the properties start empty and are
        never written back, so the refused file stays as it is. getLoadError says why.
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

        /** The chosen file, also when it was refused (the properties then keep no file). */
        juce::File getFile() const                              { return file; }

        /** Empty when the file was read or absent; else why it was refused. */
        juce::String getLoadError() const                       { return loadError; }

        /** An XML value, parsed only when its text passes the XML pre-scan; null otherwise. */
        std::unique_ptr<juce::XmlElement> getXmlValue (const juce::String& key) const;

        /** Largest properties file that is read. */
        static constexpr std::int64_t maximumFileSize = std::int64_t (4) << 20;

        /** Checks a properties file as the constructor does: empty when it may be read (or
            nothing is there), else the reason for refusing it. */
        static juce::String checkFile (const juce::File& file);

    private:
        juce::File file;
        juce::String loadError;

    public:
        std::unique_ptr<juce::PropertiesFile> propertiesFile;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginProperties)
    };
}
