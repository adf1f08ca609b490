#include "model/PluginProperties.h"
#include "model/SkinStoreInternal.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <sys/stat.h>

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

namespace
{
    /** What is at a path, without following a link: its kind and, for files, its bytes. */
    juce::String describePath (const juce::File& file)
    {
        struct stat info {};

        if (::lstat (file.getFullPathName().toRawUTF8(), &info) != 0)
            return "nothing";

        if (S_ISFIFO (info.st_mode))
            return "fifo";

        if (S_ISLNK (info.st_mode))
            return "link to " + file.getLinkedTarget().getFullPathName();

        if (S_ISDIR (info.st_mode))
            return "folder";

        juce::MemoryBlock bytes;
        file.loadFileAsData (bytes);
        return "file " + juce::String::toHexString (bytes.getData(), (int) bytes.getSize(), 0);
    }
}

TEST (PluginProperties, HostileFilesAreRefusedAndLeftAlone)
{
    std::string nested = "<PROPERTIES>";
    for (int i = 0; i < 50000; ++i)
        nested += "<a>";

    struct Case
    {
        const char* what;
        std::function<void (const juce::File&)> make;
    };

    const auto writeBytes = [] (const std::string& bytes)
    {
        return [bytes] (const juce::File& f) { ASSERT_TRUE (f.replaceWithData (bytes.data(), bytes.size())); };
    };

    const Case cases[] = {
        { "FIFO",                  [] (const juce::File& f) { ASSERT_EQ (::mkfifo (f.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "link to /dev/zero",     [] (const juce::File& f) { ASSERT_EQ (::symlink ("/dev/zero", f.getFullPathName().toRawUTF8()), 0); } },
        { "folder",                [] (const juce::File& f) { ASSERT_TRUE (f.createDirectory()); } },
        { "50,000 nested elements", writeBytes (nested) },
        { "DTD naming /dev/zero",  writeBytes ("<?xml version=\"1.0\"?>\n<!DOCTYPE PROPERTIES SYSTEM \"/dev/zero\">\n"
                                               "<PROPERTIES><VALUE name=\"ScaleFactor\" val=\"&zero;\"/></PROPERTIES>\n") },
        { "instruction in an element", writeBytes ("<a><?x?>b</a>") },
        { "overlong UTF-8",        writeBytes ("<PROPERTIES><VALUE name=\"ScaleFactor\" val=\"\xc1\xbf\"/></PROPERTIES>") },
        { "binary form",           writeBytes (std::string ("PROP\xff\xff\xff\x7f", 8)) },
        { "above the size cap",    [] (const juce::File& f) {
                                       juce::FileOutputStream out (f);
                                       out.writeRepeatedByte (' ', (size_t) ZvLib::PluginProperties::maximumFileSize + 1);
                                   } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto base = ZvTest::makeTemporaryFolder ("props-hostile");
        const auto file = subFolderIn (base);
        file.getParentDirectory().createDirectory();
        c.make (file);
        const auto before = describePath (file);

        {
            const auto start = juce::Time::getMillisecondCounter();
            MyProperties props (base);
            EXPECT_LT (juce::Time::getMillisecondCounter() - start, 2000u);

            EXPECT_TRUE (props.getLoadError().startsWith ("Settings file refused")) << props.getLoadError();
            EXPECT_EQ (props.getFile(), file);
            EXPECT_EQ (props.propertiesFile->getAllProperties().size(), 0);
            EXPECT_EQ (props.propertiesFile->getDoubleValue ("ScaleFactor", 1.0), 1.0);

            // Changes live on for the session but are never written over the refused file.
            props.propertiesFile->setValue ("ScaleFactor", 1.5);
            EXPECT_EQ (props.propertiesFile->getDoubleValue ("ScaleFactor", 1.0), 1.5);
            EXPECT_FALSE (props.propertiesFile->saveIfNeeded());
            ZvTest::pumpMessages (200);
        }

        EXPECT_EQ (describePath (file), before);
    }
}

TEST (PluginProperties, XmlValuesArePreScanned)
{
    const auto base = ZvTest::makeTemporaryFolder ("props-xml");
    MyProperties props (base);
    EXPECT_TRUE (props.getLoadError().isEmpty());

    props.propertiesFile->setValue ("Appearance", "<CurrentState><Skin/></CurrentState>");
    const auto good = props.getXmlValue ("Appearance");
    ASSERT_NE (good, nullptr);
    EXPECT_TRUE (good->hasTagName ("CurrentState"));

    // The 13 bytes that stall the framework's reader, and a document type, read as no value.
    for (const auto* text : { "<a><?x?>b</a>", "<!DOCTYPE a SYSTEM \"/dev/zero\"><a>&e;</a>" })
    {
        props.propertiesFile->setValue ("Appearance", text);
        EXPECT_EQ (props.getXmlValue ("Appearance"), nullptr) << text;
    }

    EXPECT_EQ (props.getXmlValue ("Missing"), nullptr);
}
