#include "dsp/MultiChannelConvolution.h"

#include <cstring>
#include <memory>

namespace QCONVOLUTION4
{
    MultiChannelConvolution::~MultiChannelConvolution()
    {
        clear();
    }

    void MultiChannelConvolution::clear() noexcept
    {
        head.reset();
        middle.reset();
        tail.reset();
        setUp = false;
    }

    int MultiChannelConvolution::setup (int ins, int impulses, int outs, int block, int mode, int length,
                                        const float* const* impulseData, int aligned, int reserved, int fftOptionToUse,
                                        const int (*routingTable)[maxChannels], int tailThreshold)
    {
        if (reserved != 0 && (reserved < 6 || reserved > 13)) return setupBadReserved;
        if (block < 1)                                        return setupBadBlockSize;
        if (length < 1)                                       return setupBadImpulseLength;
        if (ins < 0 || ins > maxChannels)                     return setupBadInputCount;
        if (impulses < 0 || impulses > maxChannels)           return setupBadImpulseCount;
        if (outs < 0 || outs > maxChannels)                   return setupBadOutputCount;
        if (reserved != 0)                                    return setupOk;   // reserved modes build nothing
        if (mode < -1 || mode > 5)                            return setupBadRoutingMode;

        // The new routing, built and cleaned aside.
        int table[maxChannels][maxChannels];
        const int routingStatus = makeRoutingTable (table, mode, ins, impulses, outs, routingTable);

        if (routingStatus != setupOk)
            return routingStatus;

        if (impulseData == nullptr && impulses > 0)
            return setupBadImpulseLength;
        for (int j = 0; j < impulses; ++j)
            if (impulseData[j] == nullptr)
                return setupBadImpulseLength;

        const auto newPlan = PartitionPlan::make (block, length, tailThreshold);

        // Validated: from here on the engine is rebuilt as a whole.
        std::memcpy (routing, table, sizeof (table));
        blockSize = block;
        useAlignedKernels = aligned;
        fftOption = fftOptionToUse;
        numInputs = ins;
        numImpulses = impulses;
        numOutputs = outs;
        routingMode = mode;
        impulseLength = length;
        plan = newPlan;
        setUp = false;

        try
        {
            buildSegments (impulseData);
        }
        catch (...)
        {
            clear();
            numInputs = numImpulses = numOutputs = 0;
            throw;
        }

        setUp = true;
        return setupOk;
    }

    int MultiChannelConvolution::makeRoutingTable (int (&table)[maxChannels][maxChannels], int mode, int ins,
                                                   int impulses, int outs, const int (*routingTable)[maxChannels])
    {
        for (auto& row : table)
            for (auto& v : row)
                v = -1;

        switch (mode)
        {
            case -1:
                if (routingTable != nullptr)
                    std::memcpy (table, routingTable, sizeof (table));
                break;
            case 0:
                table[0][0] = 0;
                break;
            case 1:
                for (int c = 0; c < outs && c < maxChannels; ++c) table[0][c] = c;
                break;
            case 2:
                for (int i = 0; i < outs && i < maxChannels; ++i) table[i][i < impulses ? i : 0] = i;
                break;
            case 3:
                if (outs > 0 && ins > 0)
                    for (int c = 0; c < impulses; ++c) table[(c / outs) % ins][c] = c % outs;
                break;
            case 4:
                if (ins > 0)
                    for (int c = 0; c < impulses; ++c) table[c % ins][c] = (c / ins) >= outs ? 0 : c / ins;
                break;
            case 5:
                for (int i = 0; i < ins; ++i)
                    for (int c = 0; c < impulses; ++c) table[i][c] = i * impulses + c;
                break;
            default:
                break;
        }

        for (int i = 0; i < maxChannels; ++i)
            for (int j = 0; j < maxChannels; ++j)
                if (i >= ins || j >= impulses || table[i][j] >= outs || table[i][j] < -1)
                    table[i][j] = -1;

        for (int o = 0; o < outs; ++o)
        {
            bool reached = false;
            for (int i = 0; i < ins && ! reached; ++i)
                for (int j = 0; j < impulses && ! reached; ++j)
                    reached = table[i][j] == o;
            if (! reached)
                return setupUnreachedOutput;
        }

        return setupOk;
    }

    void MultiChannelConvolution::buildSegments (const float* const* impulseData)
    {
        const int ins = numInputs, impulses = numImpulses, outs = numOutputs, aligned = useAlignedKernels;

        const auto& h = plan.segments[PartitionPlan::head];
        head.reset();
        if (h.enabled)
        {
            head = std::make_unique<HDLine> (h.exponent, ins, impulses, outs, h.partitionLength, aligned, fftOption,
                                             routing);
            head->setLength (h.length);
            for (int j = 0; j < impulses; ++j)
                head->setImpulse (j, impulseData[j], 0);
        }

        const auto& m = plan.segments[PartitionPlan::middle];
        middle.reset();
        if (m.enabled)
        {
            middle = std::make_unique<TDLine> (DLine::middle, m.exponent, ins, impulses, outs, -1, aligned, fftOption,
                                               routing);
            middle->setLength (m.length);
            for (int j = 0; j < impulses; ++j)
                middle->setImpulse (j, impulseData[j] + m.offset, m.offset);
        }

        const auto& t = plan.segments[PartitionPlan::tail];
        if (t.enabled)
        {
            if (tail != nullptr)
                tail->init (t.exponent, ins, impulses, outs, -1, aligned, fftOption, routing, false);
            else
                tail = std::make_unique<TDLine> (DLine::tail, t.exponent, ins, impulses, outs, -1, aligned, fftOption,
                                                 routing);
            tail->setLength (t.length);
            for (int j = 0; j < impulses; ++j)
                tail->setImpulse (j, impulseData[j] + t.offset, t.offset);
        }
        else
        {
            tail.reset();
        }
    }

    bool MultiChannelConvolution::process (bool replace, int n, const float* const* inputs, float* const* outputs) noexcept
    {
        if (n < 1)
            return true;

        lastBlockLength = n;

        if (! setUp)
        {
            if (replace)
                for (int o = 0; o < numOutputs; ++o)
                    std::memset (outputs[o], 0, sizeof (float) * static_cast<size_t> (n));
            return true;
        }

        if (tail != nullptr)
            tail->process (replace, n, inputs, outputs);
        if (middle != nullptr)
            middle->process (replace && tail == nullptr, n, inputs, outputs);
        if (head != nullptr)
            return head->process (replace && tail == nullptr && middle == nullptr, n, inputs, outputs, true);
        return true;
    }

    void MultiChannelConvolution::reset() noexcept
    {
        if (head != nullptr)   head->reset();
        if (tail != nullptr)   tail->reset();
        if (middle != nullptr) middle->reset();
    }
}
