#include "model/XmlPreScanner.h"

#include "model/StrictUtf8.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>

namespace ZvLib
{
    namespace
    {
        /** The reader's white space in ASCII (tab, line feed, vertical tab, form feed, return
            and space). */
        bool isSpace (unsigned char c) noexcept
        {
            return c == ' ' || (c >= 9 && c <= 13);
        }

        /** The reader's name characters in ASCII. Beyond ASCII the reader asks the C library's
            locale, so a name there could be read as text, and what the scan took for a value
            as markup: such names are refused. */
        bool isNameChar (unsigned char c) noexcept
        {
            return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                || c == '_' || c == '-' || c == ':' || c == '.';
        }

        int hexValue (unsigned char c) noexcept
        {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            return -1;
        }

        class Scanner
        {
        public:
            Scanner (const unsigned char* start, std::size_t size, const XmlPreScanner::Limits& l) noexcept
                : p (start), end (start + size), limits (l)
            {
            }

            /** Empty when the text is acceptable, else the reason. */
            const char* run() noexcept
            {
                skipSpace();

                if (startsWith ("<?xml") && p + 5 < end && (isSpace (p[5]) || p[5] == '?'))
                    if (! skipPast (2, "?>"))
                        return "a cut-off declaration";

                while (p < end)
                {
                    if (*p == '&')
                    {
                        if (const auto* problem = entity())
                            return problem;

                        continue;
                    }

                    if (*p != '<')
                    {
                        ++p;
                        continue;
                    }

                    if (startsWith ("<!--"))
                    {
                        if (! skipPast (4, "-->"))
                            return "a cut-off comment";
                    }
                    else if (startsWith ("<![CDATA["))
                    {
                        if (! skipPast (9, "]]>"))
                            return "a cut-off CDATA section";
                    }
                    else if (startsWith ("<!"))
                    {
                        return "a DTD or markup declaration";
                    }
                    else if (startsWith ("<?"))
                    {
                        return "a processing instruction";
                    }
                    else if (startsWith ("</"))
                    {
                        depth = std::max (0, depth - 1);

                        if (! skipPast (2, ">"))
                            return "a cut-off closing tag";
                    }
                    else if (const auto* problem = openingTag())
                    {
                        return problem;
                    }
                }

                return nullptr;
            }

        private:
            bool startsWith (const char* prefix) const noexcept
            {
                const auto length = std::strlen (prefix);
                return (std::size_t) (end - p) >= length && std::memcmp (p, prefix, length) == 0;
            }

            bool startsWithIgnoringCase (const char* prefix) const noexcept
            {
                const auto length = std::strlen (prefix);

                if ((std::size_t) (end - p) < length)
                    return false;

                for (std::size_t i = 0; i < length; ++i)
                    if (std::tolower (p[i]) != prefix[i])
                        return false;

                return true;
            }

            /** Moves past the opening of numOpening bytes, then past the terminator, which the
                reader too looks for only after the opening (so "<!-->" opens a comment and
                does not close it); false, and at the end, when there is no terminator. After
                such a cut-off construct the rest of the text is left unscanned, so it is
                refused rather than handed on. */
            bool skipPast (std::size_t numOpening, const char* terminator) noexcept
            {
                const auto length = std::strlen (terminator);
                const auto* from = (std::size_t) (end - p) > numOpening ? p + numOpening : end;
                const auto* found = std::search (from, end, terminator, terminator + length);
                p = found == end ? end : found + length;
                return found != end;
            }

            void skipSpace() noexcept
            {
                while (p < end && isSpace (*p))
                    ++p;
            }

            /** White space inside a tag, where the reader also skips comments and processing
                instructions. */
            const char* skipSpaceInTag() noexcept
            {
                for (;;)
                {
                    skipSpace();

                    if (startsWith ("<!--"))
                    {
                        if (! skipPast (4, "-->"))
                            return "a cut-off comment";
                    }
                    else if (startsWith ("<?"))
                        return "a processing instruction";
                    else
                        return nullptr;
                }
            }

            void skipName() noexcept
            {
                while (p < end && isNameChar (*p))
                    ++p;
            }

            /** p is on '&'. */
            const char* entity() noexcept
            {
                ++p;

                for (const auto* name : { "amp;", "quot;", "apos;", "lt;", "gt;" })
                {
                    if (startsWithIgnoringCase (name))
                    {
                        p += std::strlen (name);
                        return nullptr;
                    }
                }

                if (p >= end || *p != '#')
                    return "an entity reference";

                ++p;
                const bool hex = p < end && (*p == 'x' || *p == 'X');

                if (hex)
                    ++p;

                std::uint32_t value = 0;
                int numDigits = 0;

                for (; p < end && *p != ';'; ++p, ++numDigits)
                {
                    const auto digit = hex ? hexValue (*p) : (*p >= '0' && *p <= '9' ? *p - '0' : -1);

                    if (digit < 0 || numDigits >= 7)
                        return "a malformed character reference";

                    value = value * (hex ? 16u : 10u) + (std::uint32_t) digit;
                }

                if (p >= end || numDigits == 0)
                    return "a malformed character reference";

                ++p;

                if (value == 0 || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                    return "a character reference to no valid character";

                return nullptr;
            }

            /** p is on the '<' of an opening tag. */
            const char* openingTag() noexcept
            {
                ++p;

                if (++numElements > limits.maxElements)
                    return "too many elements";

                if (++depth > limits.maxDepth)
                    return "elements nested too deeply";

                if (const auto* problem = skipSpaceInTag())
                    return problem;

                if (p < end && ! isNameChar (*p))
                    return "a tag without a name";

                skipName();

                for (;;)
                {
                    if (const auto* problem = skipSpaceInTag())
                        return problem;

                    if (p >= end)
                        return nullptr;

                    if (startsWith ("/>"))
                    {
                        p += 2;
                        --depth;
                        return nullptr;
                    }

                    if (*p == '>')
                    {
                        ++p;
                        return nullptr;
                    }

                    if (! isNameChar (*p))
                        return "an unexpected character in a tag";

                    if (const auto* problem = attribute())
                        return problem;
                }
            }

            /** p is on an attribute's name. Ends past the closing quote, or at the end of a
                text cut off before it. */
            const char* attribute() noexcept
            {
                skipName();

                if (const auto* problem = skipSpaceInTag())
                    return problem;

                if (p >= end)
                    return nullptr;

                if (*p != '=')
                    return "an attribute without a value";

                ++p;

                if (const auto* problem = skipSpaceInTag())
                    return problem;

                if (p >= end)
                    return nullptr;

                const auto quote = *p;

                if (quote != '"' && quote != '\'')
                    return "an unquoted attribute value";

                ++p;

                while (p < end && *p != quote)
                {
                    if (*p == '&')
                    {
                        if (const auto* problem = entity())
                            return problem;
                    }
                    else
                    {
                        ++p;
                    }
                }

                if (p >= end)
                    return "a cut-off attribute value";

                ++p;
                return nullptr;
            }

            const unsigned char* p;
            const unsigned char* const end;
            const XmlPreScanner::Limits& limits;
            int depth = 0;
            int numElements = 0;
        };

        juce::Result refusal (const char* what)
        {
            return juce::Result::fail (juce::String ("XML refused: ") + what);
        }
    }

    juce::Result XmlPreScanner::scan (const void* data, std::size_t numBytes, const Limits& limits)
    {
        if (numBytes > limits.maxBytes || numBytes > (std::size_t) std::numeric_limits<int>::max())
            return refusal ("too large");

        if (numBytes > 0 && data == nullptr)
            return refusal ("no data");

        if (! StrictUtf8::isValid (data, numBytes))
            return refusal ("not well-formed UTF-8");

        const auto bom = StrictUtf8::byteOrderMarkLength (data, numBytes);
        Scanner scanner (static_cast<const unsigned char*> (data) + bom, numBytes - bom, limits);

        if (const auto* problem = scanner.run())
            return refusal (problem);

        return juce::Result::ok();
    }

    std::unique_ptr<juce::XmlElement> XmlPreScanner::parse (const void* data, std::size_t numBytes, const Limits& limits,
                                                            juce::String* error)
    {
        const auto checked = scan (data, numBytes, limits);

        if (checked.failed())
        {
            if (error != nullptr)
                *error = checked.getErrorMessage();

            return nullptr;
        }

        const auto bom = StrictUtf8::byteOrderMarkLength (data, numBytes);
        const auto* text = static_cast<const char*> (data) + bom;
        const auto length = numBytes - bom;

        // The reader stops at the first NUL, as the scan's text would for it.
        const auto* nul = static_cast<const char*> (std::memchr (text, 0, length));
        const auto usedLength = nul != nullptr ? (std::size_t) (nul - text) : length;

        juce::XmlDocument document (juce::String::fromUTF8 (text, (int) usedLength));
        auto root = document.getDocumentElement();

        if (root == nullptr && error != nullptr)
            *error = "XML not readable: " + document.getLastParseError();

        return root;
    }

    std::unique_ptr<juce::XmlElement> XmlPreScanner::parse (const juce::String& text, const Limits& limits, juce::String* error)
    {
        const auto* bytes = text.toRawUTF8();
        return parse (bytes, std::strlen (bytes), limits, error);
    }
}
