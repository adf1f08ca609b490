#include "model/PluginProperties.h"

#include "model/RegularFileGuard.h"
#include "model/XmlPreScanner.h"

#include <cstring>

namespace ZvLib
{
    namespace
    {
        XmlPreScanner::Limits settingsLimits()
        {
            XmlPreScanner::Limits limits;
            limits.maxBytes = (std::size_t) PluginProperties::maximumFileSize;
            return limits;
        }

        std::unique_ptr<juce::PropertiesFile> openProperties (const juce::File& file, const juce::String& productName,
                                                              const juce::String& refusal)
        {
            auto options = PluginProperties::makeOptions (productName);

            if (refusal.isEmpty())
                return std::make_unique<juce::PropertiesFile> (file, options);

            // No file at all: nothing is read and nothing is written.
            options.doNotSave = true;
            return std::make_unique<juce::PropertiesFile> (juce::File(), options);
        }
    }

    PluginProperties::PluginProperties (const juce::String& productName, const juce::String& makerName)
        : PluginProperties (productName, makerName,
                            juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory))
    {
    }

    PluginProperties::PluginProperties (const juce::String& productName, const juce::String& makerName,
                                        const juce::File& baseFolder)
        : file (chooseFile (productName, makerName, baseFolder)),
          loadError (checkFile (file)),
          propertiesFile (openProperties (file, productName, loadError))
    {
    }

    PluginProperties::~PluginProperties() = default;

    juce::String PluginProperties::checkFile (const juce::File& fileToCheck)
    {
        // Nothing there, or a dangling link: nothing is read, and a save replaces the link
        // itself (the framework writes a new file and renames it), never its target.
        if (! fileToCheck.exists())
            return {};

        if (! RegularFileGuard::isRegularFile (fileToCheck, maximumFileSize))
            return "Settings file refused (not a regular file of at most "
                   + juce::String (maximumFileSize >> 20) + " MB): " + fileToCheck.getFullPathName();

        juce::MemoryBlock data;

        if (! RegularFileGuard::readWhole (fileToCheck, maximumFileSize, data))
            return "Settings file refused (unreadable): " + fileToCheck.getFullPathName();

        // The framework would also take its binary forms, whose counts it trusts.
        if (data.getSize() >= 4 && (std::memcmp (data.getData(), "PROP", 4) == 0 || std::memcmp (data.getData(), "CPRP", 4) == 0))
            return "Settings file refused (not XML): " + fileToCheck.getFullPathName();

        const auto scanned = XmlPreScanner::scan (data.getData(), data.getSize(), settingsLimits());

        if (scanned.failed())
            return "Settings file refused (" + scanned.getErrorMessage() + "): " + fileToCheck.getFullPathName();

        return {};
    }

    std::unique_ptr<juce::XmlElement> PluginProperties::getXmlValue (const juce::String& key) const
    {
        if (propertiesFile == nullptr)
            return nullptr;

        return XmlPreScanner::parse (propertiesFile->getValue (key), settingsLimits());
    }

    juce::File PluginProperties::chooseFile (const juce::String& productName, const juce::String& makerName,
                                             const juce::File& baseFolder)
    {
        const auto makerFolder = baseFolder.getChildFile (makerName);
        const auto preferred = makerFolder.getChildFile (productName + ".settings");

        if (preferred.existsAsFile())
            return preferred;

        return makerFolder.getChildFile (productName).getChildFile (productName + ".settings");
    }

    juce::PropertiesFile::Options PluginProperties::makeOptions (const juce::String& productName)
    {
        juce::PropertiesFile::Options options;
        options.applicationName = productName;
        options.filenameSuffix = "settings";
        options.osxLibrarySubFolder = "Application Support";
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        options.ignoreCaseOfKeyNames = true;
        options.millisecondsBeforeSaving = 100;
        options.commonToAllUsers = false;
        options.processLock = nullptr;
        return options;
    }
}
