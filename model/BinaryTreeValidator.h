#pragma once

#include <cstddef>
#include <string_view>
#include <unordered_set>

namespace ZvLib
{
    /** Walks the framework's binary form of a value tree, allocating only a list of each node's
        property names and the set of names seen, so that untrusted data reaches
        juce::ValueTree::readFromData only when every count, length and string in it fits the
        bytes that are really there.

        Accepted: exactly what the framework's writer produces. Every node has a non-empty type
        and properties of distinct names; compressed integers use 0 to 4 value bytes and are
        never negative; a property or child count never exceeds what the remaining bytes could
        hold; each value's declared size matches its kind (int 5, int64 and double 9, bools and
        undefined 1, arrays the size of their elements); strings end with a NUL inside the data;
        nesting of nodes and arrays stays within maxDepth. Bytes after the root node are allowed,
        as the reader ignores them.

        The reader's work is bounded too: it searches a node's properties for each one it sets,
        and inserts every new name into a sorted, process-wide list, so a node with very many
        properties or a tree with very many distinct names costs time that grows with the square
        of their number. Trees beyond the caps below are refused.
    */
    class BinaryTreeValidator
    {
    public:
        /** Properties of one node. */
        static constexpr std::size_t maxPropertiesPerNode = 256;
        /** Properties of all nodes together. */
        static constexpr std::size_t maxProperties = 65536;
        /** Nodes, the root included. */
        static constexpr std::size_t maxNodes = 32768;
        /** Elements of all arrays together, nested ones included. */
        static constexpr std::size_t maxArrayElements = 65536;
        /** Different names, node types and property names together. */
        static constexpr std::size_t maxDistinctNames = 4096;

        static bool isValid (const void* data, std::size_t numBytes, int maxDepth);
        static bool isValid (const void* data, std::size_t numBytes);

    private:
        BinaryTreeValidator (const unsigned char* data, std::size_t numBytes, int maxDepth) noexcept;

        bool readNode (int depth) noexcept;
        bool readValue (int depth) noexcept;
        bool readCompressedCount (std::size_t& result) noexcept;
        bool skipString (bool mustBeNonEmpty) noexcept;
        bool countName (std::string_view name) noexcept;
        bool skip (std::size_t numBytes) noexcept;
        std::size_t remaining() const noexcept { return size - position; }

        const unsigned char* bytes;
        std::size_t size;
        std::size_t position = 0;
        int depthLimit;
        std::size_t numNodes = 0, numProperties = 0, numArrayElements = 0;
        std::unordered_set<std::string_view> names;
    };
}
