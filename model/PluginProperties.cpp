#include "model/PluginProperties.h"

namespace ZvLib
{
    PluginProperties::PluginProperties (const juce::String& productName, const juce::String& makerName)
        : PluginProperties (productName, makerName,
                            juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory))
    {
    }

    PluginProperties::PluginProperties (const juce::String& productName, const juce::String& makerName,
                                        const juce::File& baseFolder)
        : propertiesFile (std::make_unique<juce::PropertiesFile> (chooseFile (productName, makerName, baseFolder),
                                                                  makeOptions (productName)))
    {
    }

    PluginProperties::~PluginProperties() = default;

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
