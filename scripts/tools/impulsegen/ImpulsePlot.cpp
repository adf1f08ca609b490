// Plots the magnitude response of the built-in impulse response (direct and cross-feed paths)
// into a PNG file. Usage: veq2_impulseplot OUTPUT.png   (run under xvfb-run on a headless host)

#include "model/TreeImpulseContent.h"

#include <VEQ2Resources.h>

#include <juce_dsp/juce_dsp.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>

namespace
{
    // FFT length 2^18 = 262144 samples; at a 192 kHz rate the bins are 192000 / 262144 ≈ 0.73 Hz
    // apart, fine enough to resolve the 10 Hz left edge of the plot.
    constexpr int fftOrder = 18;
    constexpr int fftSize = 1 << fftOrder;

    std::vector<float> magnitudeDb (const juce::AudioBuffer<float>& b, int channel)
    {
        // Twice fftSize floats, because the frequency-only transform works in place on 2 × size
        // values; samples past fftSize are dropped and a shorter impulse is zero-padded.
        std::vector<float> data ((size_t) fftSize * 2, 0.0f);
        std::copy (b.getReadPointer (channel), b.getReadPointer (channel) + juce::jmin (b.getNumSamples(), fftSize), data.begin());
        juce::dsp::FFT fft (fftOrder);
        // With true, only the non-negative half is computed, so magnitudes for bins 0 … fftSize/2
        // land in the first fftSize/2 + 1 floats.
        fft.performFrequencyOnlyForwardTransform (data.data(), true);

        std::vector<float> db ((size_t) fftSize / 2 + 1);

        for (size_t k = 0; k < db.size(); ++k)
            db[k] = juce::Decibels::gainToDecibels (data[k], -120.0f);

        return db;
    }
}

int main (int argc, char** argv)
{
    // Exit code 2 means wrong usage; 1 means the impulse could not be read or the PNG could not be
    // written.
    if (argc != 2)
    {
        std::cerr << "usage: veq2_impulseplot OUTPUT.png\n";
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    const auto impulse = ZvLib::readTreeImpulse (VEQ2Resources::VEQ2_20171130_nuv3, (size_t) VEQ2Resources::VEQ2_20171130_nuv3Size,
                                                 true, false, nullptr);

    // Four channels are required, but only channels 0 and 1 are drawn; the legend assumes they are
    // the direct and cross-feed paths.
    if (impulse == nullptr || impulse->buffer == nullptr || impulse->buffer->getNumChannels() != 4)
    {
        std::cerr << "cannot read the built-in impulse\n";
        return 1;
    }

    const auto rate = impulse->buffer->getSampleRate();
    const auto direct = magnitudeDb (impulse->buffer->buffer, 0);
    const auto cross = magnitudeDb (impulse->buffer->buffer, 1);

    const int width = 900, height = 480;
    // Margins are 70 left, 30 right, 30 top and 60 bottom, giving an 800 × 390 plot area.
    const juce::Rectangle<float> plot (70.0f, 30.0f, (float) width - 100.0f, (float) height - 90.0f);
    const double minFrequency = 10.0, maxFrequency = 40000.0;
    const float minDb = -42.0f, maxDb = 6.0f;

    // Logarithmic frequency axis: 10 Hz sits on the left edge and 40 kHz on the right; 1 kHz lands
    // at log(100)/log(4000) ≈ 0.555 of the width, about x = 514.
    auto xFor = [&] (double f) { return plot.getX() + plot.getWidth() * (float) (std::log (f / minFrequency) / std::log (maxFrequency / minFrequency)); };
    // Levels are clamped, so anything outside −42 … 6 dB is pinned to the border; each 6 dB step
    // is 390 / 8 = 48.75 px.
    auto yFor = [&] (float db) { return plot.getBottom() - plot.getHeight() * (juce::jlimit (minDb, maxDb, db) - minDb) / (maxDb - minDb); };

    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colours::white);
    g.setFont (13.0f);

    // The decades run 10, 100, 1k and 10k; the inner loop stops at 40 kHz, so the last decade only
    // draws 10k–40k, and each decade line is darker.
    for (double decade = 10.0; decade <= maxFrequency; decade *= 10.0)
    {
        for (int m = 1; m < 10 && decade * m <= maxFrequency; ++m)
        {
            const auto x = xFor (decade * m);
            g.setColour (m == 1 ? juce::Colours::grey : juce::Colours::lightgrey);
            g.drawVerticalLine ((int) x, plot.getY(), plot.getBottom());
        }

        g.setColour (juce::Colours::black);
        const auto label = decade >= 1000.0 ? juce::String ((int) (decade / 1000.0)) + " kHz" : juce::String ((int) decade) + " Hz";
        g.drawText (label, juce::Rectangle<float> (xFor (decade) - 30.0f, plot.getBottom() + 4.0f, 60.0f, 16.0f), juce::Justification::centred);
    }

    // Nine lines from −42 to 6 dB; steps of 6 are exact in float, so the 0 dB test hits.
    for (float db = minDb; db <= maxDb; db += 6.0f)
    {
        g.setColour (db == 0.0f ? juce::Colours::grey : juce::Colours::lightgrey);
        g.drawHorizontalLine ((int) yFor (db), plot.getX(), plot.getRight());
        g.setColour (juce::Colours::black);
        g.drawText (juce::String ((int) db) + " dB", juce::Rectangle<float> (5.0f, yFor (db) - 8.0f, 58.0f, 16.0f), juce::Justification::centredRight);
    }

    auto curve = [&] (const std::vector<float>& db)
    {
        juce::Path path;
        bool started = false;

        // One point per pixel column, 801 in total for the 800 px width.
        for (int px = 0; px <= (int) plot.getWidth(); ++px)
        {
            const auto f = minFrequency * std::pow (maxFrequency / minFrequency, px / (double) plot.getWidth());
            // For example, 1 kHz at 192 kHz gives 1000 × 262144 / 192000 ≈ 1365.3, which rounds to
            // bin 1365; the clamp skips the DC bin and keeps frequencies above Nyquist on the last
            // bin.
            const auto bin = juce::jlimit<size_t> (1, db.size() - 1, (size_t) std::lround (f * fftSize / rate));
            const auto point = juce::Point<float> (plot.getX() + (float) px, yFor (db[bin]));

            if (started)
                path.lineTo (point);
            else
                path.startNewSubPath (point);

            started = true;
        }

        return path;
    };

    g.setColour (juce::Colour (0xff1f5fbf));
    g.strokePath (curve (direct), juce::PathStrokeType (2.0f));
    g.setColour (juce::Colour (0xffd9751a));
    g.strokePath (curve (cross), juce::PathStrokeType (2.0f));

    g.setColour (juce::Colours::black);
    g.drawRect (plot);
    g.setFont (15.0f);
    g.drawText ("Built-in impulse VEQ2_20171130: magnitude response (192 kHz)", juce::Rectangle<float> (0.0f, 5.0f, (float) width, 20.0f),
                juce::Justification::centred);
    g.setFont (13.0f);
    g.setColour (juce::Colour (0xff1f5fbf));
    g.drawText ("LL, RR (direct)", juce::Rectangle<float> (plot.getX() + 10.0f, plot.getBottom() - 40.0f, 200.0f, 16.0f), juce::Justification::left);
    g.setColour (juce::Colour (0xffd9751a));
    g.drawText ("LR, RL (cross-feed)", juce::Rectangle<float> (plot.getX() + 10.0f, plot.getBottom() - 22.0f, 200.0f, 16.0f), juce::Justification::left);
    g.setColour (juce::Colours::black);
    g.drawText ("Frequency", juce::Rectangle<float> (0.0f, (float) height - 24.0f, (float) width, 16.0f), juce::Justification::centred);

    // A relative argument is resolved against the current working folder.
    const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1])));
    // Deleted first because a FileOutputStream appends to an existing file rather than truncating
    // it.
    output.deleteFile();
    juce::FileOutputStream stream (output);
    juce::PNGImageFormat png;

    if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
    {
        std::cerr << "cannot write " << argv[1] << "\n";
        return 1;
    }

    return 0;
}
