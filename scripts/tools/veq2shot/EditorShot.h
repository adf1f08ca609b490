#pragma once

// A picture of the product's editor as a host shows it: the processor built through
// createPluginFilter(), prepared at 48 kHz, its editor on the desktop (so that its timer runs)
// while a test signal goes through it, then painted into an image. Needs an X display (Xvfb);
// the process's HOME decides which properties file the processor uses.

#include "gui/AudioProcessorParameterLabel.h"
#include "gui/NUV3AudioProcessorEditorScaleWrapper.h"
#include "gui/VEQ2AudioProcessorEditor.h"
#include "processor/VEQ2AudioProcessor.h"

#include "../common/OutputFile.h"

#include <cmath>
#include <memory>

namespace juce
{
    // The message loop's single-step function of the Linux back end.
    bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
}

namespace Veq2Shot
{
    struct Options
    {
        /** Stored as "ScaleFactor" before the editor opens. */
        float scaleFactor = 1.0f;
        /** The "Output Gain" as a text the parameter reads ("-12.5", "-oo"); empty leaves it. */
        juce::String gainText;
        double sampleRate = 48000.0;
        int blockSize = 480;
        /** Audio and message loop before the burst, during it and after it. */
        int leadMs = 1000, burstMs = 150, tailMs = 20;
        /** Peak of the burst on the left input (+12 dBFS): the limiter works while it lasts. A gain
            below 0 dB raises it by as much (up to +36 dBFS), so that the limiter still works. */
        float burstGain = 4.0f;
    };

    struct Shot
    {
        juce::Image image;
        juce::Rectangle<int> editorBounds;   // the product editor inside the picture, unscaled
        juce::String faderText;              // the "Output Gain" fader's value as shown
        juce::String error;
    };

    /** Runs the message loop for about the given time. */
    inline void pumpMessages (double milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;

        while (juce::Time::getMillisecondCounterHiRes() < end)
            if (! juce::dispatchNextMessageOnSystemQueue (true))
                juce::Thread::sleep (1);
    }

    /** The test signal: a 220 Hz tone at -12 dBFS on the left, 1 kHz at -6 dBFS on the right,
        and the burst on the left while burst is set. */
    inline void fillBlock (juce::AudioBuffer<float>& buffer, juce::int64 start, double rate, bool burst, float burstGain)
    {
        for (int s = 0; s < buffer.getNumSamples(); ++s)
        {
            const double t = (double) (start + s) / rate;
            const auto tone = (float) std::sin (2.0 * juce::MathConstants<double>::pi * 220.0 * t);
            const auto right = (float) (0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * t));
            buffer.setSample (0, s, tone * (burst ? burstGain : 0.25f));
            if (buffer.getNumChannels() > 1)
                buffer.setSample (1, s, right);
        }
    }

    inline Shot shootEditor (const Options& options)
    {
        Shot shot;
        std::unique_ptr<juce::AudioProcessor> plugin (createPluginFilter());
        auto* product = dynamic_cast<VEQ2AudioProcessor*> (plugin.get());

        if (product == nullptr)
        {
            shot.error = "createPluginFilter() built no product processor";
            return shot;
        }

        if (auto* properties = product->getPluginProperties())
            properties->propertiesFile->setValue ("ScaleFactor", (double) options.scaleFactor);
        else if (options.scaleFactor != 1.0f)
        {
            shot.error = "no properties file to keep the scale in";
            return shot;
        }

        if (options.gainText.isNotEmpty())
        {
            auto& gain = product->getOutputGain();

            if (! ZvLib::AudioProcessorParameterLabel::isReadableValueText (gain, options.gainText))
            {
                shot.error = "not a gain: " + options.gainText;
                return shot;
            }

            gain.setValueNotifyingHost (gain.getValueForText (options.gainText));
        }

        const auto gainDb = product->getOutputGain().getDecibels();
        const float burstGain = options.burstGain
                              * (gainDb.minusInfinity ? 16.0f
                                                      : juce::jlimit (1.0f, 16.0f, juce::Decibels::decibelsToGain ((float) -gainDb.dB)));

        const int block = options.blockSize;
        product->setRateAndBufferSizeDetails (options.sampleRate, block);
        product->prepareToPlay (options.sampleRate, block);

        std::unique_ptr<juce::AudioProcessorEditor> editor (product->createEditorIfNeeded());
        auto* wrapper = dynamic_cast<NUV3AudioProcessorEditorScaleWrapper*> (editor.get());

        if (wrapper == nullptr)
        {
            shot.error = "the editor is not the product's scaling wrapper";
            return shot;
        }

        wrapper->setTopLeftPosition (20, 20);
        wrapper->addToDesktop (0);
        wrapper->setVisible (true);

        juce::AudioBuffer<float> buffer (juce::jmax (product->getTotalNumInputChannels(),
                                                     product->getTotalNumOutputChannels()), block);
        juce::MidiBuffer midi;
        juce::int64 position = 0;
        const double blockMs = 1000.0 * block / options.sampleRate;

        // Audio in real time: one block, then the message loop for the block's duration.
        const auto run = [&] (int milliseconds, bool burst)
        {
            for (double done = 0.0; done < milliseconds; done += blockMs)
            {
                fillBlock (buffer, position, options.sampleRate, burst, burstGain);
                {
                    // Under the callback lock, as the plug-in formats call it.
                    const juce::ScopedLock sl (product->getCallbackLock());
                    product->processBlock (buffer, midi);
                }
                position += block;
                pumpMessages (blockMs);
            }
        };

        run (options.leadMs, false);
        run (options.burstMs, true);
        run (options.tailMs, false);

        // The editor's timer takes in the last block (however slow this machine is) before the
        // picture is taken; without audio the levels and flags stay as they are.
        if (auto* content = wrapper->getEditor())
        {
            const int ticks = content->getTickCount();
            const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;

            while (content->getTickCount() < ticks + 2 && juce::Time::getMillisecondCounterHiRes() < end)
                pumpMessages (5);
        }

        shot.image = wrapper->createComponentSnapshot (wrapper->getLocalBounds(), true, 1.0f)
                         .convertedToFormat (juce::Image::ARGB);

        if (auto* content = wrapper->getEditor())
        {
            shot.editorBounds = content->getBounds();

            if (auto* panel = content->getMixPanel())
                if (auto* gain = panel->volumeFader->valueLabel.getParameter())
                    shot.faderText = gain->getCurrentValueAsText();
        }

        editor.reset();
        product->releaseResources();
        pumpMessages (20);
        return shot;
    }

    /** Writes the picture as a PNG file in place of what was there, whole or not at all; empty
        when that worked, else why not. */
    inline juce::String writePng (const juce::Image& image, const juce::File& file)
    {
        if (const auto refusal = Veq2Tools::OutputFile::refusal (file); refusal.isNotEmpty())
            return refusal;
        Veq2Tools::OutputFile out (file);
        auto stream = out.createStream();
        juce::PNGImageFormat png;
        if (stream == nullptr || ! png.writeImageToStream (image, *stream))
            return out.getError();
        stream.reset();
        return out.commit();
    }
}
