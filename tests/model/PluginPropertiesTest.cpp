#include "model/PluginProperties.h"
#include "model/SkinStoreInternal.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
    // Stand-in for the product's own subclass, which lives with the product processor.
    struct MyProperties : ZvLib::PluginProperties
    {
        explicit MyProperties (const juce::File& base) : ZvLib::PluginProperties ("VEQ2 Processor", "Orvanel", base) {}
    };

    juce::File preferredIn (const juce::File& base) { return base.getChildFile ("Orvanel/VEQ2 Processor.settings"); }
    juce::File subFolderIn (const juce::File& base) { return base.getChildFile ("Orvanel/VEQ2 Processor/VEQ2 Processor.settings"); }

    void writeProperties (const juce::File& file, const juce::String& key, const juce::String& value)
    {
        file.getParentDirectory().createDirectory();
        juce::PropertiesFile props (file, ZvLib::PluginProperties::makeOptions ("VEQ2 Processor"));
        props.setValue (key, value);
        ASSERT_TRUE (props.save());
    }
}

TEST (PluginProperties, FileSelection)
{
    struct Case
    {
        const char* what;
        bool preferredFile, preferredFolder, subFolderFile;
        bool expectPreferred;
        const char* expectedOrigin;
    };

    const Case cases[] {
        { "preferred file wins over the sub-folder file", true, false, true, true, "preferred" },
        { "only the sub-folder file", false, false, true, false, "sub" },
        { "a folder at the preferred path is ignored", false, true, true, false, "sub" },
        { "nothing there", false, false, false, false, "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto base = ZvTest::makeTemporaryFolder ("props");

        if (c.preferredFile)
            writeProperties (preferredIn (base), "Origin", "preferred");
        if (c.preferredFolder)
            preferredIn (base).createDirectory();
        if (c.subFolderFile)
            writeProperties (subFolderIn (base), "Origin", "sub");

        const auto expectedFile = c.expectPreferred ? preferredIn (base) : subFolderIn (base);
        EXPECT_EQ (ZvLib::PluginProperties::chooseFile ("VEQ2 Processor", "Orvanel", base), expectedFile);

        {
            MyProperties props (base);
            EXPECT_EQ (props.propertiesFile->getFile(), expectedFile);
            EXPECT_EQ (props.propertiesFile->getValue ("Origin"), juce::String (c.expectedOrigin));

            if (! c.subFolderFile && ! c.preferredFile)
            {
                EXPECT_TRUE (props.propertiesFile->getAllProperties().size() == 0);
                props.propertiesFile->setValue ("ScaleFactor", 1.5);
                EXPECT_TRUE (props.propertiesFile->saveIfNeeded());
                EXPECT_TRUE (subFolderIn (base).existsAsFile());
            }
        }
    }
}

TEST (PluginProperties, DefaultBaseIsTheUsersConfigFolder)
{
    ZvLib::PluginProperties props ("VEQ2 Processor", "Orvanel");
    EXPECT_EQ (props.propertiesFile->getFile(),
               ZvTest::getTemporaryHome().getChildFile (".config/Orvanel/VEQ2 Processor/VEQ2 Processor.settings"));
}

TEST (PluginProperties, OptionsKeysAndSaving)
{
    const auto base = ZvTest::makeTemporaryFolder ("props");

    {
        MyProperties props (base);
        auto& file = *props.propertiesFile;
        EXPECT_TRUE (file.getBoolValue ("OpenGLEnabled", false) == false);
        EXPECT_TRUE (file.getBoolValue ("openGLShutdownProperly", true));
        EXPECT_EQ (file.getDoubleValue ("ScaleFactor", 1.0), 1.0);

        // Key names ignore letter case.
        file.setValue ("openglenabled", true);
        EXPECT_TRUE (file.getBoolValue ("OpenGLEnabled", false));
        EXPECT_TRUE (file.containsKey ("OPENGLENABLED"));

        const auto options = ZvLib::PluginProperties::makeOptions ("VEQ2 Processor");
        EXPECT_EQ (options.storageFormat, juce::PropertiesFile::storeAsXML);
        EXPECT_EQ (options.millisecondsBeforeSaving, 100);
        EXPECT_TRUE (options.ignoreCaseOfKeyNames);
        EXPECT_FALSE (options.commonToAllUsers);

        // The delayed save runs about 100 ms after a change.
        EXPECT_TRUE (ZvTest::pumpMessagesUntil ([&] { return subFolderIn (base).existsAsFile(); }, 2000));

        // Destruction writes what is still pending.
        file.setValue ("FactoryPresetHash", "abc123");
    }

    MyProperties again (base);
    EXPECT_TRUE (again.propertiesFile->getBoolValue ("OpenGLEnabled", false));
    EXPECT_EQ (again.propertiesFile->getValue ("FactoryPresetHash"), "abc123");
}

TEST (PluginProperties, NoValidXmlIsEmptyAndKeptUntilAChange)
{
    const auto base = ZvTest::makeTemporaryFolder ("props");
    const auto file = subFolderIn (base);
    file.getParentDirectory().createDirectory();
    const juce::String garbage ("<PROPERTIES><VALUE name=\"ScaleFactor\" val=\"2\"");
    ASSERT_TRUE (file.replaceWithText (garbage));

    {
        MyProperties props (base);
        EXPECT_EQ (props.propertiesFile->getAllProperties().size(), 0);
        EXPECT_EQ (props.propertiesFile->getDoubleValue ("ScaleFactor", 1.0), 1.0);
        ZvTest::pumpMessages (200);
    }

    EXPECT_EQ (file.loadFileAsString(), garbage) << "opening and closing must not overwrite the file";

    {
        MyProperties props (base);
        props.propertiesFile->setValue ("ScaleFactor", 1.25);
    }

    MyProperties after (base);
    EXPECT_EQ (after.propertiesFile->getDoubleValue ("ScaleFactor", 1.0), 1.25);
}

TEST (PluginProperties, AppearanceRoundTrip)
{
    const auto base = ZvTest::makeTemporaryFolder ("props");
    const ZvLib::SkinDb::ColourGroupSet set { "VEQ2ProcessorSKIN", {}, { "FlatDesignColourGroup", "DiagramColourGroup", "SpectrumDisplayColourGroup" } };
    const auto key = "Appearance" + set.name;
    EXPECT_EQ (key, "Appearance");

    {
        juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal> store;
        store->setColour ("Diagram_Lines", juce::Colour (0xff445566u));
        MyProperties props (base);
        const auto xml = store->getCurrentState (set).createXml();
        props.propertiesFile->setValue (key, xml.get());
    }

    juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal> store;
    EXPECT_EQ (store->getColour ("Diagram_Lines", {}, false).getARGB(), 0xff000000u);

    MyProperties props (base);
    const auto xml = props.propertiesFile->getXmlValue (key);
    ASSERT_NE (xml, nullptr);
    store->setCurrentState (set, juce::ValueTree::fromXml (*xml));
    EXPECT_EQ (store->getColour ("Diagram_Lines", {}, false).getARGB(), 0xff445566u);

    // A stored value that is not XML reads as no state at all.
    props.propertiesFile->setValue (key, "<CurrentState><Skin>");
    EXPECT_EQ (props.propertiesFile->getXmlValue (key), nullptr);
}
