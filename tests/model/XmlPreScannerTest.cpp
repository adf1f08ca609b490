#include "model/XmlPreScanner.h"

#include <gtest/gtest.h>

#include <string>

using ZvLib::XmlPreScanner;

namespace
{
    std::string repeat (const std::string& s, int n)
    {
        std::string r;

        for (int i = 0; i < n; ++i)
            r += s;

        return r;
    }

    std::string nested (int depth)
    {
        return repeat ("<a>", depth) + repeat ("</a>", depth);
    }

    bool accepts (const std::string& text, const XmlPreScanner::Limits& limits = {})
    {
        return XmlPreScanner::scan (text.data(), text.size(), limits).wasOk();
    }
}

TEST (XmlPreScanner, AcceptsOrdinaryDocumentsAndRefusesWhatTheReaderMishandles)
{
    struct Case { const char* what; std::string text; bool accepted; };

    const Case cases[] = {
        { "plain document",                   "<a b=\"1\"><c/>text</a>", true },
        { "leading declaration",              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<a/>", true },
        { "declaration after a byte-order mark", "\xef\xbb\xbf<?xml version=\"1.0\"?><a/>", true },
        { "comment holding markup",           "<a><!-- <?x?> <!DOCTYPE> --></a>", true },
        { "CDATA holding markup",             "<a><![CDATA[<?x?> & <!ENTITY>]]></a>", true },
        { "comment inside a tag",             "<a <!-- c --> b=\"1\"/>", true },
        { "predefined entities",              "<a b=\"&amp;&lt;&gt;&quot;&apos;&AMP;\">&amp;</a>", true },
        { "character references",             "<a b=\"&#65;&#x41;&#10;&#x10FFFF;\">&#x1F600;</a>", true },
        { "markup characters in a value",     "<a b=\"/> <c> <?x?>\"/>", true },
        { "text after the document",          "<a/>trailing", true },
        { "cut off inside a tag",             "<PROPERTIES><VALUE name=\"a\" val=\"2\"", true },
        { "comment opened by <!-->",          "<a><!--><b/>--></a>", true },

        { "instruction inside an element",    "<a><?x?>b</a>", false },
        { "instruction before the document",  "<?x?><a/>", false },
        { "declaration after the document",   "<a/><?xml version=\"1.0\"?>", false },
        { "instruction inside a tag",         "<a <?x?> b=\"1\"/>", false },
        { "instruction named like the declaration", "<?xml-stylesheet href=\"a\"?><a/>", false },
        { "document type",                    "<!DOCTYPE a SYSTEM \"/dev/zero\"><a>&e;</a>", false },
        { "entity declaration",               "<a><!ENTITY e \"x\"></a>", false },
        { "unknown entity",                   "<a>&nbsp;</a>", false },
        { "entity that reads as markup",      "<a>&<b><b>;</a>", false },
        { "reference to NUL",                 "<a b=\"&#0;\"/>", false },
        { "reference to a surrogate",         "<a>&#xD800;</a>", false },
        { "reference above U+10FFFF",         "<a>&#x110000;</a>", false },
        { "reference with too many digits",   "<a>&#00000065;</a>", false },
        { "reference without digits",         "<a>&#;</a>", false },
        { "overlong UTF-8",                   "<a b=\"\xc1\xbf\"/>", false },
        { "surrogate in UTF-8",               "<a>\xed\xa0\x80</a>", false },
        { "cut off inside a comment",         "<a><!-- no end", false },
        { "cut off inside a CDATA section",   "<a><![CDATA[ no end", false },
        { "cut off inside a closing tag",     "<a></a", false },
        { "cut off inside a value",           "<a b=\"no end", false },
        { "instruction after <!--> and CDATA", "<a><!--><![CDATA[ --><?x?>b</a>", false },
        { "vertical tab between attributes",  "<a\vb=\"1\"/>", true },
        { "unquoted attribute",               "<a b=1/>", false },
        { "stray markup in a tag",            "<a b=\"1\" <c>/>", false },
        { "non-ASCII attribute name",         "<.><8\n\xcb\x83=\"<?\?>\"", false },
        { "non-ASCII tag name",               "<\xc3\xa9/>", false },
        { "non-ASCII text and value",         "<a b=\"\xc3\xa9\">\xc3\xa9</a>", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto result = XmlPreScanner::scan (c.text.data(), c.text.size());
        EXPECT_EQ (result.wasOk(), c.accepted) << result.getErrorMessage();

        // What is accepted, the reader takes as it would on its own.
        if (c.accepted && std::string (c.what).find ("cut off") == std::string::npos)
        {
            const auto bom = c.text.rfind ("\xef\xbb\xbf", 0) == 0 ? 3u : 0u;
            const auto expected = juce::parseXML (juce::String::fromUTF8 (c.text.data() + bom, (int) (c.text.size() - bom)));
            const auto parsed = XmlPreScanner::parse (c.text.data(), c.text.size(), {});
            ASSERT_EQ (parsed == nullptr, expected == nullptr);

            if (parsed != nullptr)
            {
                EXPECT_TRUE (parsed->isEquivalentTo (expected.get(), false));
            }
        }
    }
}

TEST (XmlPreScanner, DepthElementAndSizeCaps)
{
    XmlPreScanner::Limits limits;
    limits.maxDepth = 64;
    limits.maxElements = 1000;
    limits.maxBytes = 4096;

    EXPECT_TRUE (accepts (nested (64), limits));
    EXPECT_FALSE (accepts (nested (65), limits));
    EXPECT_FALSE (accepts (repeat ("<a>", 50000), {}));

    // Closed and empty elements do not add to the depth.
    EXPECT_TRUE (accepts ("<r>" + repeat ("<a></a>", 200) + repeat ("<b/>", 200) + "</r>", limits));

    // Quoted values never close a tag or an element, so they cannot hide nesting.
    EXPECT_FALSE (accepts (repeat ("<a x=\"/>\">", 65), limits));
    EXPECT_FALSE (accepts (repeat ("<a x='</a>'>", 65), limits));

    EXPECT_FALSE (accepts ("<r>" + repeat ("<b/>", 1000) + "</r>", limits));
    EXPECT_FALSE (accepts ("<a>" + std::string (5000, ' ') + "</a>", limits));
}

TEST (XmlPreScanner, ParseGivesTheReasonOfARefusal)
{
    juce::String error;
    EXPECT_EQ (XmlPreScanner::parse (juce::String ("<a><?x?>b</a>"), {}, &error), nullptr);
    EXPECT_EQ (error, "XML refused: a processing instruction");

    EXPECT_EQ (XmlPreScanner::parse (juce::String ("<a><b>"), {}, &error), nullptr);
    EXPECT_TRUE (error.startsWith ("XML not readable: ")) << error;

    const auto ok = XmlPreScanner::parse (juce::String ("<a b=\"&#xE9;\"/>"));
    ASSERT_NE (ok, nullptr);
    EXPECT_EQ (ok->getStringAttribute ("b"), juce::String (juce::CharPointer_UTF8 ("\xc3\xa9")));
}
