#include "model/ImpulseContainerFile.h"

#include "model/ImpulseLimits.h"
#include "model/StrictUtf8.h"
#include "model/XmlPreScanner.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <algorithm>
#include <cstring>

namespace ZvLib
{
    namespace
    {
        // Tags, kinds and digit texts are short; longer strings are consumed but not kept.
        constexpr size_t maxTokenBytes = 256;

        /** Reads a NUL-terminated string (or up to the end), keeping at most maxKeep bytes.
            ok is false, and the result empty, when there were more bytes or they are not
            well-formed UTF-8. */
        juce::String readBoundedString (juce::InputStream& input, size_t maxKeep, bool& ok)
        {
            juce::MemoryOutputStream kept;
            ok = true;

            while (! input.isExhausted())
            {
                const auto c = input.readByte();

                if (c == 0)
                    break;

                if (kept.getDataSize() < maxKeep)
                    kept.writeByte (c);
                else
                    ok = false;
            }

            if (ok && ! StrictUtf8::isValid (kept.getData(), kept.getDataSize()))
                ok = false;

            if (! ok || kept.getDataSize() == 0)
                return {};

            return juce::String::fromUTF8 (static_cast<const char*> (kept.getData()), (int) kept.getDataSize());
        }

        juce::String readToken (juce::InputStream& input)
        {
            bool ok = true;
            auto s = readBoundedString (input, maxTokenBytes, ok);
            return ok ? s : juce::String ("<unreadable>");
        }

        juce::File fileForPath (const juce::String& path)
        {
            if (! juce::File::isAbsolutePath (path) || path.startsWithChar ('~'))
                return {};

            return juce::File (path);
        }

        bool existsAtPath (const juce::String& path)
        {
            const auto file = fileForPath (path);
            return file != juce::File() && file.exists();
        }

        std::unique_ptr<juce::XmlElement> parseHeaderText (const juce::String& text)
        {
            XmlPreScanner::Limits limits;
            limits.maxBytes = (std::size_t) ImpulseLimits::maxHeaderSize;

            return text.isEmpty() ? nullptr : XmlPreScanner::parse (text, limits);
        }

        std::int64_t bytesLeft (juce::InputStream& input)
        {
            const auto total = input.getTotalLength();
            return total < 0 ? 0 : juce::jmax<std::int64_t> (0, total - input.getPosition());
        }

        float wordToSample (std::uint32_t word, bool scrambled) noexcept
        {
            if (scrambled)
                word ^= ImpulseContainerFile::sampleScramblingValue;

            float sample;
            std::memcpy (&sample, &word, sizeof (sample));
            return sample;
        }

        /** Grows the buffer (keeping its samples, zeros elsewhere) so that it has the channel and
            at least count samples; false when that would exceed the limits. */
        bool growFor (AudioSampleBufferZv& target, std::int64_t channel, std::int64_t count)
        {
            auto& b = target.buffer;
            const auto newChannels = juce::jmax<std::int64_t> (b.getNumChannels(), channel + 1);
            const auto newLength = juce::jmax<std::int64_t> (b.getNumSamples(), count);

            if (! ImpulseLimits::isAllowedSize (newChannels, newLength))
                return false;

            if (newChannels != b.getNumChannels() || newLength != b.getNumSamples())
                b.setSize ((int) newChannels, (int) newLength, true, true);

            return true;
        }
    }

    //==============================================================================
    ImpulseContainerFile::ImpulseContainerFile()
        : header (std::make_unique<juce::XmlElement> ("NuvImpulseFile"))
    {
        header->setAttribute ("version", "2.1");
    }

    ImpulseContainerFile::~ImpulseContainerFile() = default;

    bool ImpulseContainerFile::load (const juce::String& path)
    {
        const juce::ScopedLock sl (lock);
        errorText.clear();

        const auto isContainer = fileForPath (path).hasFileExtension ("nuv");
        const auto ok = isContainer ? readContainer (path) : importAudioFile (path);

        if (ok)
            header->setAttribute ("filename", path);
        else
            status = 3;

        return ok;
    }

    bool ImpulseContainerFile::readContainer (const juce::String& path)
    {
        const juce::ScopedLock sl (lock);
        log.clear();
        errorText.clear();

        if (! existsAtPath (path))
        {
            errorText = "File not found: " + path;
            return false;
        }

        // Only a regular file within the size cap is opened: a FIFO or device would block.
        const auto file = fileForPath (path);
        std::unique_ptr<juce::FileInputStream> fileInput;

        if (ImpulseLimits::isReadableRegularFile (file))
            fileInput = std::make_unique<juce::FileInputStream> (file);

        if (fileInput == nullptr || ! fileInput->openedOk())
        {
            log << "Input Stream konnte nicht erstellt werden\n";
            return false;
        }

        juce::BufferedInputStream bufferedInput (*fileInput, 1 << 16);
        auto* input = &bufferedInput;

        log << "Read Header";
        auto newHeader = readHeader (*input);

        if (newHeader == nullptr)
        {
            log << "ParseError\n";
            return false;
        }

        header = std::move (newHeader);
        const auto sampleRate = header->getDoubleAttribute ("samplerate", 0.0);
        buffer = std::make_unique<AudioSampleBufferZv> (1, 0, (double) (float) sampleRate);

        const auto version = header->getDoubleAttribute ("version", 0.0);
        const auto scrambled = getBoolAttribute ("crypted", false);

        if (version > 2.0)
            readBlockLayout (*input, scrambled);
        else
            readCompatibilityLayout (*input, scrambled);

        log << "NumChannels " << buffer->getNumChannels() << "\n";
        log << "NumSamples " << buffer->buffer.getNumSamples() << "\n";
        status = 1;

        return checkConsistency();
    }

    bool ImpulseContainerFile::readBlockLayout (juce::InputStream& input, bool scrambled)
    {
        log << "Version > 2.0\n";

        while (! input.isExhausted())
        {
            log << "Position " << input.getPosition() << "\n";
            auto block = readBlock (input);

            if (block == nullptr)
            {
                log << "Can't open Memoryblock\n";
                break;
            }

            juce::MemoryInputStream blockInput (*block, false);
            const auto kind = readToken (blockInput);

            if (kind == "AUDIODATA")
            {
                log << "Read AudioData\n";
                readAudioDataBlock (*buffer, *block, scrambled);
            }
            else if (kind == "PICTURE")
            {
                log << "Read Picture\n";
                pictureText = readPictureBlock (*block);
            }
            else
            {
                log << "unknown Block " << kind << "\n";
            }
        }

        return true;
    }

    bool ImpulseContainerFile::readCompatibilityLayout (juce::InputStream& input, bool scrambled)
    {
        log << "Kompatiblitaesmodus 2.0\n";

        while (! input.isExhausted())
        {
            log << "Position " << input.getPosition() << "\n";
            const auto kind = readToken (input);

            if (kind != "AUDIODATA")
                continue;

            log << "Read AudioData\n";
            const auto channelText = readToken (input);
            const auto countText = readToken (input);
            const auto channel = ImpulseLimits::parseDigits (channelText);
            const auto count = ImpulseLimits::parseDigits (countText);

            // Without a valid channel and count the rest of the file cannot be followed.
            if (channel < 0 || count < 0 || ! readSamples (*buffer, input, channel, count, scrambled))
            {
                log << "bad AudioData (" << channelText << ", " << countText << ")\n";
                return false;
            }
        }

        return true;
    }

    bool ImpulseContainerFile::readSamples (AudioSampleBufferZv& target, juce::InputStream& input,
                                            std::int64_t channel, std::int64_t count, bool scrambled)
    {
        if (channel >= ImpulseLimits::maxChannels || count > bytesLeft (input) / 4 || ! growFor (target, channel, count))
            return false;

        auto* destination = target.buffer.getWritePointer ((int) channel);

        for (std::int64_t i = 0; i < count; ++i)
            destination[i] = wordToSample ((std::uint32_t) input.readInt(), scrambled);

        return true;
    }

    bool ImpulseContainerFile::checkConsistency()
    {
        auto* pool = header->getChildByName ("IRSamplePool");

        if (pool == nullptr)
        {
            log << "keinen IRSamplePool\n";
            return false;
        }

        if (! pool->hasAttribute ("number"))
            return false;

        const auto number = pool->getIntAttribute ("number");
        const auto numChannels = buffer->getNumChannels();
        const auto numSamples = buffer->buffer.getNumSamples();

        if (number != numChannels)
        {
            log << "channels in xml (" << number << " != channels in blocks (" << numChannels << ")\n";
            return false;
        }

        bool consistent = true;

        for (auto* data : pool->getChildWithTagNameIterator ("AudioSampleData"))
        {
            const auto declared = data->getIntAttribute ("NumSamples", 0);

            if (declared != numSamples)
            {
                log << "samples in xml (" << declared << ") != samples in blocks (" << numSamples << ")\n";
                consistent = false;
            }
        }

        return consistent;
    }

    bool ImpulseContainerFile::importAudioFile (const juce::String& path)
    {
        const juce::ScopedLock sl (lock);
        errorText.clear();

        if (! existsAtPath (path))
        {
            errorText = "File not found: " + path;
            return false;
        }

        buffer.reset();
        buffer = readAudioFileAsBuffer (path);

        if (buffer == nullptr)
            return false;

        header = std::make_unique<juce::XmlElement> ("NuvImpulseFile");
        header->setAttribute ("version", "2.1");
        header->setAttribute ("samplerate", buffer->getSampleRate());
        header->setAttribute ("ChannelConf", 2);

        auto* pool = header->getChildByName ("IRSamplePool");

        if (pool == nullptr)
            pool = header->createNewChildElement ("IRSamplePool");

        pool->setAttribute ("number", buffer->getNumChannels());

        for (int c = 0; c < buffer->getNumChannels(); ++c)
        {
            auto* data = pool->createNewChildElement ("AudioSampleData");
            data->setAttribute ("channel", c);
            data->setAttribute ("NumSamples", buffer->buffer.getNumSamples());
            data->setAttribute ("Description", "-");
            data->setAttribute ("OriginalFile", path);
        }

        status = 2;
        return true;
    }

    std::unique_ptr<AudioSampleBufferZv> ImpulseContainerFile::takeBuffer()
    {
        const juce::ScopedLock sl (lock);
        return std::move (buffer);
    }

    bool ImpulseContainerFile::getBoolAttribute (const juce::String& name, bool defaultValue) const
    {
        const juce::ScopedLock sl (lock);

        if (header == nullptr)
            return false;

        const auto value = header->getStringAttribute (name);

        if (value.equalsIgnoreCase ("true"))
            return true;

        if (value.equalsIgnoreCase ("false"))
            return false;

        return defaultValue;
    }

    void ImpulseContainerFile::setChannelConf (int channelConf)
    {
        const juce::ScopedLock sl (lock);
        header->setAttribute ("ChannelConf", channelConf);
    }

    juce::String ImpulseContainerFile::getLog() const          { const juce::ScopedLock sl (lock); return log; }
    juce::String ImpulseContainerFile::getErrorText() const    { const juce::ScopedLock sl (lock); return errorText; }
    juce::String ImpulseContainerFile::getPictureText() const  { const juce::ScopedLock sl (lock); return pictureText; }
    int ImpulseContainerFile::getStatus() const                { const juce::ScopedLock sl (lock); return status; }

    std::unique_ptr<juce::XmlElement> ImpulseContainerFile::getHeaderCopy() const
    {
        const juce::ScopedLock sl (lock);
        return header != nullptr ? std::make_unique<juce::XmlElement> (*header) : nullptr;
    }

    //==============================================================================
    std::unique_ptr<juce::XmlElement> ImpulseContainerFile::readHeader (juce::InputStream& input)
    {
        bool ok = true;
        const auto text = readBoundedString (input, (size_t) ImpulseLimits::maxHeaderSize, ok);

        if (! ok)
            return nullptr;

        auto root = parseHeaderText (text);

        if (root == nullptr)
            return nullptr;

        const auto compressed = root->getStringAttribute ("cfh_data");

        if (compressed.isNotEmpty())
            return parseHeaderText (decodeCompressedHeader (compressed));

        return root;
    }

    juce::String ImpulseContainerFile::decodeCompressedHeader (const juce::String& attributeValue)
    {
        if (! attributeValue.startsWith (compressedHeaderMarker))
            return {};

        // The framework's base-64 form: the byte count, a dot, then six bits per character,
        // least significant bits first. The count is checked against the characters present
        // before anything is allocated.
        const auto encoded = attributeValue.substring ((int) std::strlen (compressedHeaderMarker));
        const auto dot = encoded.indexOfChar ('.');

        if (dot < 1)
            return {};

        const auto numBytes = ImpulseLimits::parseDigits (encoded.substring (0, dot));
        const auto characters = encoded.substring (dot + 1);

        if (numBytes < 0 || numBytes > ImpulseLimits::maxHeaderSize
             || numBytes > ((std::int64_t) characters.length() * 6 + 7) / 8)
            return {};

        static constexpr signed char decoding[] =
        {
            63, 0, 0, 0, 0, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 0, 0, 0, 0, 0, 0, 0,
            1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26,
            0, 0, 0, 0, 0, 0, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52
        };

        juce::MemoryBlock compressedData ((size_t) numBytes, true);
        auto* bytes = static_cast<unsigned char*> (compressedData.getData());
        std::int64_t bitPosition = 0;
        const auto totalBits = numBytes * 8;

        for (auto p = characters.getCharPointer(); ! p.isEmpty() && bitPosition < totalBits; ++p)
        {
            const auto index = (int) *p - 43;

            if (index < 0 || index >= (int) sizeof (decoding))
                continue;

            const auto value = (unsigned) decoding[index];

            for (int bit = 0; bit < 6 && bitPosition < totalBits; ++bit, ++bitPosition)
                if ((value >> bit) & 1u)
                    bytes[bitPosition >> 3] = (unsigned char) (bytes[bitPosition >> 3] | (1u << (bitPosition & 7)));
        }

        // Inflate at most maxHeaderSize bytes; a larger header is refused.
        juce::MemoryInputStream source (compressedData, false);
        juce::GZIPDecompressorInputStream inflater (&source, false, juce::GZIPDecompressorInputStream::zlibFormat);
        juce::MemoryOutputStream text;
        char chunk[8192];

        for (;;)
        {
            const auto numRead = inflater.read (chunk, (int) sizeof (chunk));

            if (numRead <= 0)
                break;

            if ((std::int64_t) (text.getDataSize() + (size_t) numRead) > ImpulseLimits::maxHeaderSize)
                return {};

            text.write (chunk, (size_t) numRead);

            if (std::memchr (chunk, 0, (size_t) numRead) != nullptr)
                break;
        }

        if (text.getDataSize() == 0)
            return {};

        const auto* start = static_cast<const char*> (text.getData());
        const auto* end = static_cast<const char*> (std::memchr (start, 0, text.getDataSize()));
        const auto length = end != nullptr ? (size_t) (end - start) : text.getDataSize();

        if (! StrictUtf8::isValid (start, length))
            return {};

        return juce::String::fromUTF8 (start, (int) length);
    }

    std::unique_ptr<juce::MemoryBlock> ImpulseContainerFile::readBlock (juce::InputStream& input)
    {
        const auto tag = readToken (input);

        if (tag != "BLOCK")
        {
            log << "unkown tag " << tag << "\n";
            return nullptr;
        }

        log << "read BLOCK-tag\n";
        const auto lengthText = readToken (input);
        const auto declared = lengthText.isEmpty() ? 0 : ImpulseLimits::parseDigits (lengthText, 18);

        if (declared < 0)
            return nullptr;

        // Never more than the file still holds; the rest of a cut block is simply missing.
        const auto length = juce::jmin (declared, bytesLeft (input));
        auto block = std::make_unique<juce::MemoryBlock> ((size_t) length, true);

        if (length > 0)
            input.read (block->getData(), (int) length);

        return block;
    }

    bool ImpulseContainerFile::readAudioDataBlock (AudioSampleBufferZv& target, const juce::MemoryBlock& block, bool scrambled)
    {
        juce::MemoryInputStream input (block, false);

        if (readToken (input) != "AUDIODATA")
            return false;

        const auto channelText = readToken (input);
        const auto countText = readToken (input);
        log << "channelstr =" << channelText << "\n";
        log << "floatsizestr =" << countText << "\n";

        const auto channel = ImpulseLimits::parseDigits (channelText);
        const auto count = ImpulseLimits::parseDigits (countText);

        if (channel < 0 || count < 0)
            return false;

        // The count must be covered by the words the block really holds, and the grown buffer
        // must stay within the limits; otherwise the block is refused and nothing is allocated.
        if (channel >= ImpulseLimits::maxChannels || count > bytesLeft (input) / 4 || ! growFor (target, channel, count))
        {
            log << "AudioData out of range\n";
            return false;
        }

        auto* destination = target.buffer.getWritePointer ((int) channel);

        for (std::int64_t i = 0; i < count; ++i)
            destination[i] = wordToSample ((std::uint32_t) input.readInt(), scrambled);

        return true;
    }

    juce::String ImpulseContainerFile::readPictureBlock (const juce::MemoryBlock& block)
    {
        juce::MemoryInputStream input (block, false);

        if (readToken (input) != "PICTURE")
            return {};

        bool ok = true;
        return readBoundedString (input, block.getSize(), ok);
    }

    std::unique_ptr<AudioSampleBufferZv> ImpulseContainerFile::readAudioFileAsBuffer (const juce::String& path)
    {
        const auto file = fileForPath (path);

        if (! ImpulseLimits::isReadableRegularFile (file))
            return nullptr;

        juce::AudioFormatManager formats;
        formats.registerBasicFormats();
        std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));

        if (reader == nullptr || reader->lengthInSamples < 1)
            return nullptr;

        const auto length = juce::jmin<juce::int64> (reader->lengthInSamples, 2147483646);

        if (! ImpulseLimits::isAllowedSize ((std::int64_t) reader->numChannels, length))
            return nullptr;

        auto result = std::make_unique<AudioSampleBufferZv> ((int) reader->numChannels, (int) length, reader->sampleRate);
        reader->read (&result->buffer, 0, (int) length, 0, true, true);
        return result;
    }
}
