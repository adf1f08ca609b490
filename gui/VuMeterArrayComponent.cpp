#include "gui/VuMeterArrayComponent.h"

#include "dsp/DecibelValue.h"
#include "dsp/LevelMeterSource.h"
#include "gui/ColourHelpers.h"
#include "model/Settings.h"

#include <cmath>

namespace ZvLib
{
    namespace
    {
        constexpr float defaultMinDb = -60.0f;
        constexpr float defaultMaxDb = 12.0f;
        constexpr float largestDb = 1000.0f;
        constexpr int readoutHeight = 52;

        void setUpTitle (juce::Label& label)
        {
            label.setFont (juce::Font (10.0f));
            label.setJustificationType (juce::Justification::centredTop);
            label.setBorderSize ({ 3, 2, 0, 2 });
        }

        void setUpValue (juce::Label& label)
        {
            label.setFont (juce::Font (12.0f));
            label.setJustificationType (juce::Justification::centredBottom);
            label.setBorderSize ({ 0, 2, 3, 2 });
        }
    }

    VuMeterArrayComponent::VuMeterArrayComponent (bool shouldDrawNames, int offset, int nameRowHeight,
                                                  juce::Colour defaultTextColour, bool solid, bool scale,
                                                  ChannelNamesCallback* names, bool outputNames, bool clipBands)
        : labelColour ("VuMeterArrayComponentLabelColour", defaultTextColour),
          scaleColour ("VuMeterArrayComponentScaleColour", defaultTextColour),
          resetLabel ({}, "Click to\nReset"),
          maxPeakTitle ({}, "Max.\nPeak"),
          maxPeakValue ({}, "-00.00"),
          maxRmsTitle ({}, "Max.\nRMS"),
          maxRmsValue ({}, "-00.00"),
          drawNames (shouldDrawNames),
          topOffset (offset),
          nameHeight (nameRowHeight),
          solidMeters (solid),
          drawScale (scale),
          channelNames (names),
          useOutputNames (outputNames),
          clipIndicators (clipBands)
    {
        setUpTitle (maxPeakTitle);
        setUpTitle (maxRmsTitle);
        setUpValue (maxPeakValue);
        setUpValue (maxRmsValue);
        resetLabel.setJustificationType (juce::Justification::centred);

        for (auto* label : { &resetLabel, &maxPeakTitle, &maxPeakValue, &maxRmsTitle, &maxRmsValue })
        {
            label->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (label);
        }

        skinStore->addChangeListener (this);
        updateLabelColours();
    }

    VuMeterArrayComponent::~VuMeterArrayComponent()
    {
        skinStore->removeChangeListener (this);

        if (settings != nullptr)
            settings->removeChangeListener (this);

        meters.clear();
    }

    //==============================================================================================
    void VuMeterArrayComponent::updateFromSource (LevelMeterSource& source)
    {
        const int measured = source.getNumMeasured();
        setNumMeters (measured);

        for (int i = 0; i < measured; ++i)
            setMeterLevels (i, source.getPeak (i), source.getHold (i), source.getMeanSquare (i));

        if (resetPeakRequested)
        {
            resetPeakRequested = false;
            source.resetMaxPeak();
        }

        if (resetRmsRequested)
        {
            resetRmsRequested = false;
            source.resetMaxMeanSquare();
        }

        if (! showReadouts)
            return;

        const auto show = [this] (float value, float& shown, juce::Label& label)
        {
            if (value != shown)
            {
                shown = value;
                label.setText (value > minDb ? juce::String (value, 2) : juce::String ("-oo"), juce::dontSendNotification);
            }
        };

        const float peakDb = (float) gainToDecibels (source.getMaxPeak());
        const float rmsDb = 10.0f * std::log10 (source.getMaxMeanSquare()) + (sineWeighted ? 3.0f : 0.0f);
        show (peakDb, shownMaxPeakDb, maxPeakValue);
        show (rmsDb, shownMaxRmsDb, maxRmsValue);
    }

    void VuMeterArrayComponent::setNumMeters (int count)
    {
        if (count < 1)
            return;

        const int n = juce::jmin (count, maximumMeters);

        if (n == numVisible)
            return;

        while (meters.size() < n)
            addMeter (juce::String (meters.size() + 1));

        numVisible = n;

        for (int j = 0; j < meters.size(); ++j)
            meters[j]->setVisible (j < n);

        repaint();
        resized();
    }

    void VuMeterArrayComponent::addMeter (const juce::String& name)
    {
        auto* meter = meters.add (new VuMeterComponent (name, solidMeters, clipIndicators, false, minDb, maxDb));
        meter->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (meter);
    }

    void VuMeterArrayComponent::setMeterLevels (int index, float peak, float hold, float meanSquare)
    {
        auto* meter = meters[index];

        if (meter == nullptr)
            return;

        auto& k = *meter;

        if (peak != k.peakGain || hold != k.holdGain)
        {
            k.peakGain = peak;
            k.holdGain = hold;
            k.peakPos = (float) k.getHeightFraction (gainToDecibels (peak));
            k.holdPos = (float) k.getHeightFraction (gainToDecibels (hold));

            if (k.clipIndicator)
                k.clip = hold > 1.0f;

            k.repaint();
        }

        const float rmsDb = 10.0f * std::log10 (meanSquare) + (sineWeighted ? 3.0f : 0.0f);
        const float r = (float) k.getHeightFraction (rmsDb);

        if (r != k.rmsPos || sineWeighted != k.sineWeighted)
        {
            k.rmsPos = r;
            k.sineWeighted = sineWeighted;
            k.repaint();
        }
    }

    //==============================================================================================
    void VuMeterArrayComponent::setNamesOnTop (bool onTop)
    {
        if (onTop == namesOnTop)
            return;

        namesOnTop = onTop;
        resized();
    }

    void VuMeterArrayComponent::resized()
    {
        const int width = getWidth();
        const int height = getHeight();
        const int n = numVisible;
        const int readouts = showReadouts ? readoutHeight : 0;

        if (n > 0)
        {
            const int left = n == 2 ? 0 : 16;
            const int spreadWidth = (int) ((float) (width - left) / (float) n * 0.8f);
            const int widest = width < height ? 200 : 50;
            const int w = juce::jmax (0, juce::jmin (widest, spreadWidth));
            const int top = topOffset + readouts + (namesOnTop ? nameHeight : 0);
            const int h = juce::jmax (0, height - readouts - nameHeight - topOffset - bottomSpacing);
            const int count = juce::jmin (n, meters.size());

            for (int i = 0; i < count; ++i)
            {
                int x = left;

                if (meters.size() >= 2)
                {
                    if (spreadWidth < widest)
                    {
                        const int free = width - left - w;
                        if (n >= 2)
                            x = left + juce::jmin (i * free / (n - 1), free);
                    }
                    else
                    {
                        x = left + i * (widest + 16);
                    }
                }

                if (solidMeters)
                    meters[i]->setBounds (x, top, w, h);
                else
                    meters[i]->setBounds (x + 2, top + 1, juce::jmax (0, w - 4), juce::jmax (0, h - 2));
            }

            updateScalePath();
        }

        readoutArea = { 0, topOffset, width, 44 };

        if (showReadouts)
        {
            resetLabel.setBounds (0, topOffset, width, 44);
            maxPeakTitle.setBounds (0, topOffset, width / 2, 22);
            maxRmsTitle.setBounds (width / 2, topOffset + 1, width - width / 2, 21);
            maxPeakValue.setBounds (0, topOffset + 22, width - width / 2, 22);
            maxRmsValue.setBounds (width / 2, topOffset + 22, width - width / 2, 22);
        }
    }

    //==============================================================================================
    VuMeterArrayComponent::MarkSpacing VuMeterArrayComponent::chooseMarkSpacing (int width, int height, float from, float to)
    {
        const float span = to - from;
        const int steps = span >= 18.0f ? (int) span / 3 : (int) span;
        int k = juce::jmax (1, steps);
        const float font = (float) width * 0.5f;

        if (steps >= 2 && 2.5f * font > (float) (height / k))
        {
            int halved = k;

            for (;;)
            {
                halved = k <= 3 ? 1 : k / 2;

                if (k <= 3 || 2.5f * font <= (float) (height / halved))
                    break;

                k = halved;
            }

            k = halved;
        }

        return { k + 1, font };
    }

    int VuMeterArrayComponent::markPosition (int index, int count, int height)
    {
        int p = juce::jmin (height - 1, index * height / (count - 1));

        if (index != 0 && index != count - 1)
            --p;

        return p;
    }

    juce::String VuMeterArrayComponent::formatMarkValue (float value)
    {
        const double rounded = std::round ((double) value * 1000.0) / 1000.0;

        if (rounded == std::floor (rounded))
            return juce::String ((int) rounded);

        auto text = juce::String (rounded, 3);

        while (text.endsWithChar ('0'))
            text = text.dropLastCharacters (1);

        return text;
    }

    void VuMeterArrayComponent::updateScalePath()
    {
        if (splitScaleColours)
        {
            overZeroScalePath = buildScalePath ([] (float v) { return v >= 0.0f; }, minDb, maxDb);
            scalePath = buildScalePath ([] (float v) { return v < 0.0f; }, minDb, maxDb);
        }
        else
        {
            scalePath = buildScalePath ([] (float) { return true; }, minDb, maxDb);
        }
    }

    juce::Path VuMeterArrayComponent::buildScalePath (const MarkFilter& filter, float from, float to)
    {
        juce::Path path;
        int steps = 0;
        float fontHeight = 0.0f;
        const int n = juce::jmin (numVisible, meters.size());

        if (n < 1)
            return path;

        if (n == 2)
        {
            const auto a = meters[0]->getBounds();
            const auto b = meters[1]->getBounds();
            addScaleMarks (path, { a.getRight(), a.getY(), b.getX() - a.getRight(), a.getHeight() },
                           true, true, true, false, from, to, steps, fontHeight, filter);
            return path;
        }

        const auto first = meters[0]->getBounds();
        addScaleMarks (path, { 0, first.getY(), first.getX(), first.getHeight() },
                       true, false, true, false, from, to, steps, fontHeight, filter);

        for (int i = 1; i < n; ++i)
        {
            const auto a = meters[i - 1]->getBounds();
            const auto b = meters[i]->getBounds();
            addScaleMarks (path, { a.getRight(), a.getY(), b.getX() - a.getRight(), a.getHeight() },
                           false, false, false, true, from, to, steps, fontHeight, filter);
        }

        return path;
    }

    void VuMeterArrayComponent::addScaleMarks (juce::Path& path, juce::Rectangle<int> area, bool drawLabels,
                                               bool leftTicks, bool rightTicks, bool fullLines, float from, float to,
                                               int& stepCount, float& fontHeight, const MarkFilter& filter)
    {
        const int w = area.getWidth();
        const int h = area.getHeight();

        if (stepCount < 1 || fontHeight <= 0.0f)
        {
            const auto spacing = chooseMarkSpacing (w, h, from, to);
            stepCount = spacing.count;
            fontHeight = spacing.fontHeight;
        }

        if (stepCount < 2)
            return;

        const float step = (to - from) / (float) (stepCount - 1);
        const float fw = (float) w;
        juce::Path marks;

        for (int i = 0; i < stepCount; ++i)
        {
            const float value = from + (float) i * step;

            if (filter != nullptr && ! filter (value))
                continue;

            const float p = (float) markPosition (i, stepCount, h);

            if (leftTicks)
                marks.addRectangle (p, 0.0f, 1.0f, fw / 4.0f);

            if (rightTicks)
                marks.addRectangle (p, 3.0f * fw / 4.0f, 1.0f, fw / 4.0f);

            if (fullLines)
                marks.addRectangle (p, 0.0f, 1.0f, fw);

            if (drawLabels)
            {
                juce::GlyphArrangement glyphs;
                glyphs.addFittedText (juce::Font (fontHeight), formatMarkValue (value), p - 20.0f, 0.0f, 40.0f, fw,
                                      juce::Justification::centred, 1, 0.5f);
                glyphs.createPath (marks);
            }
        }

        // Built along x; turned so that "from" lies at the bottom and the labels read upwards.
        marks.applyTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi)
                                  .translated ((float) area.getX(), (float) (area.getY() + h)));
        path.addPath (marks);
    }

    //==============================================================================================
    VuMeterArrayComponent::DbRange VuMeterArrayComponent::getRange (Settings& s)
    {
        return { s.getFloat ("DbRangeIdFrom", defaultMinDb), s.getFloat ("DbRangeIdTo", defaultMaxDb) };
    }

    VuMeterArrayComponent::DbRange VuMeterArrayComponent::limitRange (DbRange r)
    {
        const bool usable = std::isfinite (r.from) && std::isfinite (r.to) && r.from < r.to
                            && r.from >= -largestDb && r.to <= largestDb;
        return usable ? r : DbRange { defaultMinDb, defaultMaxDb };
    }

    void VuMeterArrayComponent::setRange (Settings& s, float from, float to)
    {
        s.setFloat ("DbRangeIdFrom", from);
        s.setFloat ("DbRangeIdTo", to);
    }

    juce::PopupMenu VuMeterArrayComponent::buildRangeMenu (Settings& s, int baseId)
    {
        const auto range = getRange (s);
        juce::PopupMenu menu;

        for (int d : { 36, 60, 84, 108, 132 })
            menu.addItem (baseId + d, "-" + juce::String (d) + "dB <-> +" + juce::String (12) + "dB", true,
                          range.to == 12.0f && range.from == (float) -d);

        menu.addSeparator();
        const bool sine = s.getBool ("SinusWeightedId", false);
        menu.addItem (baseId + 1000, "Full-Scale Square Wave", true, ! sine);
        menu.addItem (baseId + 1001, "Full-Scale Sine Wave (+3dB)", true, sine);
        return menu;
    }

    void VuMeterArrayComponent::applyRangeMenuResult (Settings& s, int result, int baseId)
    {
        if (result < 1)
            return;

        const int choice = result - baseId;

        if (choice >= 0 && choice < 500)
            setRange (s, (float) -choice, 12.0f);
        else if (choice == 1000)
            s.setBool ("SinusWeightedId", false);
        else if (choice == 1001)
            s.setBool ("SinusWeightedId", true);
    }

    void VuMeterArrayComponent::setSettings (Settings* newSettings)
    {
        if (newSettings == settings)
            return;

        if (settings != nullptr)
            settings->removeChangeListener (this);

        settings = newSettings;

        if (settings != nullptr)
        {
            settings->addChangeListener (this);
            changeListenerCallback (settings);
        }
    }

    void VuMeterArrayComponent::applyRange (DbRange newRange)
    {
        newRange = limitRange (newRange);

        if (newRange.from == minDb && newRange.to == maxDb)
            return;

        minDb = newRange.from;
        maxDb = newRange.to;

        // The meters keep their range from construction: rebuild them.
        if (numVisible > 0)
        {
            const int former = numVisible;
            meters.clear();
            numVisible = 0;
            setNumMeters (former);
        }

        updateScalePath();
        repaint();
    }

    void VuMeterArrayComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
    {
        if (settings != nullptr && source == settings)
        {
            applyRange (getRange (*settings));
            sineWeighted = settings->getBool ("SinusWeightedId", false);
        }
        else if (source == &skinStore.get())
        {
            updateLabelColours();
        }
    }

    void VuMeterArrayComponent::updateLabelColours()
    {
        const auto c = labelColour.getColour();
        resetLabel.setColour (juce::Label::textColourId, getContrastColour (c));
        resetLabel.setColour (juce::Label::backgroundColourId, c.withAlpha (0.5f));

        for (auto* label : { &maxPeakTitle, &maxPeakValue, &maxRmsTitle, &maxRmsValue })
            label->setColour (juce::Label::textColourId, c);
    }

    //==============================================================================================
    juce::String VuMeterArrayComponent::getChannelName (int index) const
    {
        if (channelNames != nullptr)
            return useOutputNames ? channelNames->getOutputChannelName (index, true)
                                  : channelNames->getInputChannelName (index, true);

        return meters[index]->name;
    }

    void VuMeterArrayComponent::paint (juce::Graphics& g)
    {
        if (showReadouts)
        {
            g.setColour (getContrastColour (labelColour.getColour()).withAlpha (0.3f));
            g.fillRect (readoutArea);
        }

        const int n = juce::jmin (numVisible, meters.size());

        for (int i = 0; i < n; ++i)
        {
            const auto bounds = meters[i]->getBounds();

            if (! solidMeters)
                drawBevelFrame (g, bounds, 2, false, false, true, false);

            if (drawNames)
            {
                const int y = namesOnTop ? (showReadouts ? readoutHeight : 0) : getHeight() - nameHeight;
                g.setColour (labelColour.getColour());
                g.drawText (getChannelName (i), bounds.getX(), y, bounds.getWidth(), nameHeight,
                            juce::Justification::centred, true);
            }

            if (drawScale)
            {
                g.setColour (scaleColour.getColour());
                g.fillPath (scalePath);

                if (splitScaleColours)
                {
                    g.setColour (overZeroColour.getColour());
                    g.fillPath (overZeroScalePath);
                }
            }
        }
    }

    //==============================================================================================
    void VuMeterArrayComponent::mouseMove (const juce::MouseEvent& e)
    {
        resetLabel.setVisible (showReadouts && resetLabel.getBounds().contains (e.getPosition()));
    }

    void VuMeterArrayComponent::mouseExit (const juce::MouseEvent&)
    {
        resetLabel.setVisible (false);
    }

    void VuMeterArrayComponent::mouseDown (const juce::MouseEvent& e)
    {
        if (showReadouts && resetLabel.getBounds().contains (e.getPosition()))
        {
            resetPeakRequested = true;
            resetRmsRequested = true;
            return;
        }

        const auto& mods = e.mods;

        if (menuEnabled && settings != nullptr
            && (mods.isRightButtonDown() || mods.isShiftDown() || mods.isAltDown() || mods.isCommandDown()))
        {
            juce::Component::SafePointer<VuMeterArrayComponent> array (this);
            buildRangeMenu (*settings, rangeMenuBaseId)
                .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [array] (int result)
                {
                    if (auto* a = array.getComponent(); a != nullptr && a->settings != nullptr)
                        applyRangeMenuResult (*a->settings, result, rangeMenuBaseId);
                });
            return;
        }

        sendChangeMessage();
    }
}
