#pragma once

// An Ogg Vorbis file read through libogg and libvorbis, each page's audio at the place its
// granule position gives. Where pages are lost (a damaged page fails its checksum, or the page
// numbers jump) the decoder starts afresh, and the next page's granule tells where its audio
// belongs: what was lost before it plays as silence, so what follows keeps its time. A granule
// is believed only as far as the bytes lost could have held audio (each byte at most one long
// block) and the stream's last believable granule; past that, the audio is taken where reading
// stands and what was lost is counted as left out.
#include "StepwiseFileReader.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <memory>

namespace Veq2Tools
{
    class VorbisFileReader : public StepwiseFileReader
    {
    public:
        /** Opens the first Vorbis stream of an Ogg file; isOpen() says whether its three headers
            were read. lengthInSamples is its last believable granule position, 0 when none. */
        explicit VorbisFileReader (const juce::File& fileToRead)
            : StepwiseFileReader ("Ogg-Vorbis file"), file (fileToRead)
        {
            bitsPerSample = 32;
            open = restart();
            if (open)
            {
                sampleRate = (double) info.rate;
                numChannels = (unsigned int) info.channels;
                longBlock = juce::jmax ((juce::int64) 1, (juce::int64) vorbis_info_blocksize (&info, 1) / 2);
                firstLastGranule = lastGranule = findLastGranule();
                lengthInSamples = juce::jmax ((juce::int64) 0, lastGranule);
            }
        }

        ~VorbisFileReader() override    { clear(); }

        /** Decodes the rest of the file from where reading stands; the frames it holds, lost ones
            played as silence included. lengthInSamples is then those and the ones left out. */
        juce::int64 decodeToEnd()
        {
            while (decodeStep()) {}
            closeLink();
            lengthInSamples = end + leftOut;
            return end;
        }

        /** Frames lost in damage that play as silence in their place. */
        juce::int64 getSilencedFrames() const noexcept   { return silenced; }

        /** Frames lost in damage that could not be placed, after a decodeToEnd(). */
        juce::int64 getLeftOutFrames() const noexcept    { return leftOut; }

        /** Whether the stream's last page was read, and no pages after it were left unread: a file
            cut off, or damaged at its end or in a chained stream's headers, is not. */
        bool endReached() const noexcept                 { return ended && ! pagesUnread; }

    private:
        /** Reads the next whole page into the sync state; false at the end of the file. Bytes
            passed over to find it are damage. */
        static bool readPage (ogg_sync_state& state, juce::InputStream& in, ogg_page& page, juce::int64& bytesRead)
        {
            for (;;)
            {
                const auto got = ogg_sync_pageseek (&state, &page);
                if (got > 0)
                {
                    bytesRead += page.header_len + page.body_len;
                    return true;
                }
                if (got < 0)
                {
                    bytesRead += -got;
                    continue;
                }
                auto* buffer = ogg_sync_buffer (&state, readSize);
                const auto n = in.read (buffer, readSize);
                if (n <= 0)
                    return false;
                ogg_sync_wrote (&state, n);
            }
        }

        void clear()
        {
            clearLink();
            if (synced)
                ogg_sync_clear (&sync);
            synced = false;
        }

        void clearLink()
        {
            if (decoding)
            {
                vorbis_block_clear (&block);
                vorbis_dsp_clear (&dsp);
            }
            if (streaming)
                ogg_stream_clear (&stream);
            if (headed)
            {
                vorbis_comment_clear (&comment);
                vorbis_info_clear (&info);
            }
            decoding = streaming = headed = false;
        }

        /** Reads from the start of the file up to the end of the first Vorbis stream's headers;
            false when there are none, or they are damaged. */
        bool restart()
        {
            clear();
            fileInput = std::make_unique<juce::FileInputStream> (file);
            if (! fileInput->openedOk())
                return false;
            ogg_sync_init (&sync);
            synced = true;

            buffered.setSize (0, 0);
            start = end = next = silence = 0;
            offset = 0;
            silenced = leftOut = 0;
            based = broken = ended = unplaced = pagesUnread = false;
            lastGranule = firstLastGranule;
            return startLink();
        }

        /** Reads on up to the end of the next Vorbis stream's headers: the first one, or one
            chained after the last. */
        bool startLink()
        {
            clearLink();
            vorbis_info_init (&info);
            vorbis_comment_init (&comment);
            headed = true;

            int headers = 0;
            ogg_page page;
            while (headers < 3 && readPage (sync, *fileInput, page, offset))
            {
                pagesUnread = true;
                if (! streaming)
                {
                    if (! ogg_page_bos (&page))
                        continue;
                    ogg_stream_init (&stream, ogg_page_serialno (&page));
                    streaming = true;
                }
                if (ogg_page_serialno (&page) != stream.serialno)
                    continue;
                if (ogg_stream_pagein (&stream, &page) != 0)
                    return false;

                ogg_packet packet;
                while (headers < 3)
                {
                    const auto got = ogg_stream_packetout (&stream, &packet);
                    if (got == 0)
                        break;
                    if (got < 0 || vorbis_synthesis_headerin (&info, &comment, &packet) != 0)
                    {
                        // Another kind of stream first: look for the next one.
                        if (headers > 0 || got < 0)
                            return false;
                        ogg_stream_clear (&stream);
                        streaming = false;
                        break;
                    }
                    ++headers;
                }
            }
            if (headers < 3 || info.channels < 1 || info.rate < 1
                || vorbis_synthesis_init (&dsp, &info) != 0)
                return false;
            vorbis_block_init (&dsp, &block);
            decoding = true;
            pagesUnread = false;
            goodEnd = offset;
            return true;
        }

        /** The last granule position of the stream that the bytes before it could hold, walking
            from the first one given; -1 when there is none. */
        juce::int64 findLastGranule()
        {
            juce::FileInputStream in (file);
            if (! in.openedOk())
                return -1;
            ogg_sync_state scan;
            ogg_sync_init (&scan);
            ogg_page page;
            juce::int64 at = 0, last = -1, lastEnd = 0;
            while (readPage (scan, in, page, at))
            {
                if (ogg_page_serialno (&page) != stream.serialno)
                    continue;
                const auto granule = (juce::int64) ogg_page_granulepos (&page);
                if (granule >= 0 && (last < 0 || (granule >= last && granule - last <= (at - lastEnd) * longBlock)))
                {
                    last = granule;
                    lastEnd = at;
                }
                if (ogg_page_eos (&page))
                    break;
            }
            ogg_sync_clear (&scan);
            return last;
        }

        /** Counts what the stream just read lost where no page placed it. */
        void closeLink()
        {
            if (unplaced && lastGranule >= 0)
                leftOut += juce::jmax ((juce::int64) 0, lastGranule - base - end);
            unplaced = false;
        }

        /** After a stream's last page, a stream chained after it with the same channels and rate
            plays on from where it ended; false when there is none. */
        bool nextLink()
        {
            closeLink();
            const auto channels = info.channels;
            const auto rate = info.rate;
            if (! startLink() || info.channels != channels || info.rate != rate)
            {
                clearLink();
                return false;
            }
            based = broken = ended = false;
            lastGranule = -1;
            return true;
        }

        /** Decodes the next page that gives audio and places it after what was given, a gap before
            it silent; false at the end of the file. */
        bool decodeStep() override
        {
            ogg_page page;
            for (;;)
            {
                if (! decoding || (ended && ! nextLink()))
                    return false;
                if (! readPage (sync, *fileInput, page, offset))
                    return false;
                if (ogg_page_serialno (&page) != stream.serialno)
                    continue;
                const auto pageStart = offset - page.header_len - page.body_len;
                ended = ogg_page_eos (&page) != 0;
                if (ogg_stream_pagein (&stream, &page) != 0)
                    continue;

                buffered.setSize ((int) numChannels, 0, false, false, true);
                ogg_packet packet;
                for (int got; (got = ogg_stream_packetout (&stream, &packet)) != 0;)
                {
                    // Pages lost before this one, or a packet that does not decode: the
                    // decoder starts afresh, and this page's granule places what follows.
                    if (got < 0)
                    {
                        breakOff();
                        continue;
                    }
                    packet.granulepos = -1;   // trimming is done here, by the page
                    if (vorbis_synthesis (&block, &packet) != 0 || vorbis_synthesis_blockin (&dsp, &block) != 0)
                    {
                        breakOff();
                        continue;
                    }
                    float** pcm = nullptr;
                    for (int n; (n = vorbis_synthesis_pcmout (&dsp, &pcm)) > 0;)
                    {
                        const int old = buffered.getNumSamples();
                        buffered.setSize ((int) numChannels, old + n, true, false, true);
                        for (int c = 0; c < (int) numChannels; ++c)
                            juce::FloatVectorOperations::copy (buffered.getWritePointer (c, old), pcm[c], n);
                        vorbis_synthesis_read (&dsp, n);
                    }
                }

                const auto length = (juce::int64) buffered.getNumSamples();
                if (length == 0)
                    continue;
                if (place (page, length, pageStart))
                    return true;
            }
        }

        void breakOff()
        {
            vorbis_synthesis_restart (&dsp);
            broken = true;
        }

        /** Places a page's decoded frames; false when none are left to give. */
        bool place (const ogg_page& page, juce::int64 length, juce::int64 pageStart)
        {
            const auto granule = (juce::int64) ogg_page_granulepos (&page);
            start = end;
            silence = 0;
            auto drop = (juce::int64) 0;

            if (! based)
            {
                // The stream's first audio: its granule gives where the stream starts, or, after
                // lost pages, how much of it was lost.
                based = true;
                base = -start;
                if (granule >= 0 && ! broken)
                {
                    // A stream that starts before its first frame: the start is cut, unless
                    // this page also ends the stream.
                    if (granule >= length)
                        base = granule - length - start;
                    else if (! ended)
                        drop = length - granule;
                }
            }
            if (broken)
            {
                const auto gap = granule - base - length - end;
                const bool believable = granule >= 0 && gap >= 0 && gap <= (pageStart - goodEnd) * longBlock
                                        && (lastGranule < 0 || granule <= lastGranule);
                if (believable)
                {
                    silence = gap;
                    silenced += gap;
                }
                else
                {
                    unplaced = true;
                }
            }
            // The last page's granule ends the stream, within the frames it gave.
            if (ended && granule >= 0)
            {
                const auto keep = granule - base - (end + silence);
                if (keep >= 0 && keep < length)
                    length = keep;
            }
            if (drop > 0)
            {
                length = juce::jmax ((juce::int64) 0, length - drop);
                for (int c = 0; c < buffered.getNumChannels(); ++c)
                    juce::FloatVectorOperations::copy (buffered.getWritePointer (c), buffered.getReadPointer (c, (int) drop), (int) length);
            }
            buffered.setSize ((int) numChannels, (int) length, true, false, true);
            broken = false;
            goodEnd = offset;
            end = start + silence + length;
            return end > start;
        }

        /** Reading from elsewhere than where it stands: backwards from the start of the file,
            forwards by decoding up to there. */
        void seekTo (juce::int64 sample) override
        {
            if (sample < start)
                restart();
            while (end <= sample && decodeStep()) {}
            next = sample;
        }

        static constexpr int readSize = 8192;

        juce::File file;
        std::unique_ptr<juce::FileInputStream> fileInput;
        ogg_sync_state sync {};
        ogg_stream_state stream {};
        vorbis_info info {};
        vorbis_comment comment {};
        vorbis_dsp_state dsp {};
        vorbis_block block {};
        juce::int64 audioStart() const override   { return start + silence; }

        bool synced = false, streaming = false, headed = false, decoding = false;
        bool based = false, broken = false, ended = false, unplaced = false, pagesUnread = false;

        juce::int64 longBlock = 1;           // the most frames one byte of a packet can give
        juce::int64 lastGranule = -1;        // the stream's last believable granule position
        juce::int64 firstLastGranule = -1;   // the first stream's
        juce::int64 base = 0;                // the granule position of the file's first frame
        juce::int64 offset = 0, goodEnd = 0; // bytes read; where the last page placed ends
        juce::int64 silence = 0;             // the last page's frames follow this much silence
        juce::int64 silenced = 0, leftOut = 0;
    };
}
