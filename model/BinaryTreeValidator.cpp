#include "model/BinaryTreeValidator.h"

#include "model/ImpulseLimits.h"
#include "model/StrictUtf8.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

namespace ZvLib
{
    namespace
    {
        // Value kinds of the framework's binary form.
        enum : unsigned char
        {
            markerInt = 1,
            markerBoolTrue = 2,
            markerBoolFalse = 3,
            markerDouble = 4,
            markerString = 5,
            markerInt64 = 6,
            markerArray = 7,
            markerBinary = 8,
            markerUndefined = 9
        };

        // Smallest encodings: a property is a one-byte name, its NUL and an empty value; a child
        // is a one-byte type, its NUL and two zero counts; an array element is an empty value.
        constexpr std::size_t minPropertyBytes = 3;
        constexpr std::size_t minChildBytes = 4;
        constexpr std::size_t minElementBytes = 1;
    }

    bool BinaryTreeValidator::isValid (const void* data, std::size_t numBytes, int maxDepth)
    {
        if (data == nullptr || numBytes == 0)
            return false;

        BinaryTreeValidator walker (static_cast<const unsigned char*> (data), numBytes, maxDepth);
        return walker.readNode (1);
    }

    bool BinaryTreeValidator::isValid (const void* data, std::size_t numBytes)
    {
        return isValid (data, numBytes, ImpulseLimits::maxTreeDepth);
    }

    BinaryTreeValidator::BinaryTreeValidator (const unsigned char* data, std::size_t numBytes, int maxDepth) noexcept
        : bytes (data), size (numBytes), depthLimit (maxDepth)
    {
    }

    bool BinaryTreeValidator::skip (std::size_t numBytes) noexcept
    {
        if (numBytes > remaining())
            return false;

        position += numBytes;
        return true;
    }

    bool BinaryTreeValidator::skipString (bool mustBeNonEmpty) noexcept
    {
        const auto* start = bytes + position;
        const auto* end = static_cast<const unsigned char*> (std::memchr (start, 0, remaining()));

        if (end == nullptr || (mustBeNonEmpty && end == start)
             || ! StrictUtf8::isValid (start, (size_t) (end - start)))
            return false;

        position += (std::size_t) (end - start) + 1;
        return true;
    }

    bool BinaryTreeValidator::countName (std::string_view name) noexcept
    {
        try
        {
            names.insert (name);
        }
        catch (...)
        {
            return false;
        }

        return names.size() <= maxDistinctNames;
    }

    bool BinaryTreeValidator::readCompressedCount (std::size_t& result) noexcept
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = bytes[position++];

        // Negative numbers and more than four value bytes are never written for a count.
        if ((sizeByte & 0x80) != 0 || sizeByte > 4 || remaining() < sizeByte)
            return false;

        std::size_t value = 0;

        for (unsigned i = 0; i < sizeByte; ++i)
            value |= (std::size_t) bytes[position + i] << (8 * i);

        position += sizeByte;

        if (value > 0x7fffffff)
            return false;

        result = value;
        return true;
    }

    bool BinaryTreeValidator::readValue (int depth) noexcept
    {
        std::size_t numBytes = 0;

        if (! readCompressedCount (numBytes))
            return false;

        if (numBytes == 0)
            return true;

        if (numBytes > remaining())
            return false;

        const auto marker = bytes[position++];
        const auto payload = numBytes - 1;

        switch (marker)
        {
            case markerInt:        return payload == 4 && skip (4);
            case markerInt64:
            case markerDouble:     return payload == 8 && skip (8);
            case markerBoolTrue:
            case markerBoolFalse:
            case markerUndefined:  return payload == 0;
            case markerBinary:     return skip (payload);

            case markerString:
            {
                // The text is stored with its NUL, which the reader leaves out.
                return payload >= 1 && bytes[position + payload - 1] == 0
                    && StrictUtf8::isValid (bytes + position, payload - 1) && skip (payload);
            }

            case markerArray:
            {
                if (depth >= depthLimit)
                    return false;

                const auto end = position + payload;
                std::size_t count = 0;

                if (! readCompressedCount (count) || position > end || count > (end - position) / minElementBytes)
                    return false;

                numArrayElements += count;

                if (numArrayElements > maxArrayElements)
                    return false;

                for (std::size_t i = 0; i < count; ++i)
                    if (position >= end || ! readValue (depth + 1))
                        return false;

                return position == end;
            }

            default:
                return false;
        }
    }

    bool BinaryTreeValidator::readNode (int depth) noexcept
    {
        const auto* type = reinterpret_cast<const char*> (bytes + position);

        if (depth > depthLimit || ++numNodes > maxNodes || ! skipString (true) || ! countName (type))
            return false;

        std::size_t count = 0;

        if (! readCompressedCount (count) || count > remaining() / minPropertyBytes
             || count > maxPropertiesPerNode || (numProperties += count) > maxProperties)
            return false;

        // The framework's reader compares a repeated name's values, and never writes one.
        std::vector<std::string_view> nodeNames;

        try { nodeNames.reserve (count); }
        catch (...) { return false; }

        for (std::size_t i = 0; i < count; ++i)
        {
            const auto* name = reinterpret_cast<const char*> (bytes + position);

            if (! skipString (true) || ! countName (name) || ! readValue (depth))
                return false;

            nodeNames.emplace_back (name);
        }

        std::sort (nodeNames.begin(), nodeNames.end());

        if (std::adjacent_find (nodeNames.begin(), nodeNames.end()) != nodeNames.end())
            return false;

        std::size_t numChildren = 0;

        if (! readCompressedCount (numChildren) || numChildren > remaining() / minChildBytes
             || numChildren > maxNodes - numNodes)
            return false;

        for (std::size_t i = 0; i < numChildren; ++i)
            if (! readNode (depth + 1))
                return false;

        return true;
    }
}
