#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

namespace ZvLib
{
    /**
        A bounded check of XML from outside, run before the framework's XML reader sees it.

        The framework's reader loops for ever on a processing instruction inside an element,
        reads any file a DTD names, recurses once per nesting level and turns numeric character
        references into code points a string cannot hold. The scan walks the text once, in
        linear time and without allocating, and refuses: text above a size cap, bytes that are
        not well-formed UTF-8, any processing instruction other than a leading XML declaration,
        any DTD or other markup declaration ("<!" that opens neither a comment nor a CDATA
        section), entity references other than the five predefined ones and numeric references
        to valid characters, more elements than a cap and nesting deeper than a cap.

        The scan reads the text as the framework's reader does (a comment, for one, ends only
        at a "-->" after its opening "<!--"). Text cut off inside a tag, or with elements never
        closed, is left to the reader, which refuses it; a cut-off comment, CDATA section,
        declaration, closing tag or attribute value is refused here, as the text after it was
        never scanned.
    */
    class XmlPreScanner
    {
    public:
        struct Limits
        {
            std::size_t maxBytes = std::size_t (16) << 20;
            int maxDepth = 64;
            int maxElements = 100000;
        };

        /** Ok, or a failure naming what was refused. */
        static juce::Result scan (const void* data, std::size_t numBytes, const Limits& limits);
        static juce::Result scan (const void* data, std::size_t numBytes) { return scan (data, numBytes, Limits()); }

        /** The document element of text that passes the scan and parses; null otherwise, with
            the reason in error when one is given. */
        static std::unique_ptr<juce::XmlElement> parse (const juce::String& text, const Limits& limits,
                                                        juce::String* error = nullptr);
        static std::unique_ptr<juce::XmlElement> parse (const juce::String& text) { return parse (text, Limits()); }

        /** The same for raw bytes, which may start with a UTF-8 byte-order mark. */
        static std::unique_ptr<juce::XmlElement> parse (const void* data, std::size_t numBytes, const Limits& limits,
                                                        juce::String* error = nullptr);
    };
}
