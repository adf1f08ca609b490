#include "model/StrictUtf8.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>

TEST (StrictUtf8, BoundariesOfEveryEncodingLength)
{
    struct Case { const char* what; std::string bytes; bool valid; };

    const Case cases[] = {
        { "empty",                     "", true },
        { "NUL",                       std::string (1, '\0'), true },
        { "U+007F",                    "\x7f", true },
        { "U+0080",                    "\xc2\x80", true },
        { "U+07FF",                    "\xdf\xbf", true },
        { "U+0800",                    "\xe0\xa0\x80", true },
        { "U+D7FF",                    "\xed\x9f\xbf", true },
        { "U+E000",                    "\xee\x80\x80", true },
        { "U+FFFF",                    "\xef\xbf\xbf", true },
        { "U+10000",                   "\xf0\x90\x80\x80", true },
        { "U+10FFFF",                  "\xf4\x8f\xbf\xbf", true },
        { "text around a character",   "a\xc3\xa9z", true },

        { "overlong NUL",              "\xc0\x80", false },
        { "overlong U+007F",           "\xc1\xbf", false },
        { "overlong 3-byte",           "\xe0\x80\x80", false },
        { "overlong U+07FF",           "\xe0\x9f\xbf", false },
        { "overlong 4-byte",           "\xf0\x80\x80\x80", false },
        { "overlong U+FFFF",           "\xf0\x8f\xbf\xbf", false },
        { "U+D800",                    "\xed\xa0\x80", false },
        { "U+DFFF",                    "\xed\xbf\xbf", false },
        { "U+110000",                  "\xf4\x90\x80\x80", false },
        { "lead F5",                   "\xf5\x80\x80\x80", false },
        { "five-byte form",            "\xf8\x88\x80\x80\x80", false },
        { "six-byte form",             "\xfc\x84\x80\x80\x80\x80", false },
        { "byte FF",                   "\xff", false },
        { "lone continuation",         "\x80", false },
        { "continuation after ASCII",  "a\xbf", false },
        { "cut 2-byte at the end",     "a\xc3", false },
        { "cut 3-byte at the end",     "\xe2\x82", false },
        { "cut 4-byte at the end",     "\xf0\x9f\x98", false },
        { "ASCII in place of a continuation", "\xe2\x82z", false },
        { "second continuation wrong", "\xf0\x9f\x28\x80", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ZvLib::StrictUtf8::isValid (c.bytes.data(), c.bytes.size()), c.valid) << c.what;

    EXPECT_FALSE (ZvLib::StrictUtf8::isValid (nullptr, 1));
    EXPECT_TRUE (ZvLib::StrictUtf8::isValid (nullptr, 0));
}

TEST (StrictUtf8, AcceptsTheShortestFormOfEveryCharacter)
{
    // Every Unicode scalar value, as the framework writes it, is accepted.
    char buffer[8];

    for (juce::juce_wchar c = 1; c <= 0x10ffff; ++c)
    {
        if (c >= 0xd800 && c <= 0xdfff)
            continue;

        juce::CharPointer_UTF8 writer (buffer);
        writer.write (c);
        const auto numBytes = (size_t) (writer.getAddress() - buffer);

        if (! ZvLib::StrictUtf8::isValid (buffer, numBytes))
            FAIL() << "refused U+" << std::hex << (unsigned) c;
    }
}

TEST (StrictUtf8, ByteOrderMark)
{
    EXPECT_EQ (ZvLib::StrictUtf8::byteOrderMarkLength ("\xef\xbb\xbf<a/>", 7), 3u);
    EXPECT_EQ (ZvLib::StrictUtf8::byteOrderMarkLength ("\xef\xbb", 2), 0u);
    EXPECT_EQ (ZvLib::StrictUtf8::byteOrderMarkLength ("<a/>", 4), 0u);
}
