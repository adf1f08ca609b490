#pragma once

#include "gui/VuMeterComponent.h"
#include "model/SkinColourReference.h"
#include "processor/ChannelNamesCallback.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class LevelMeterSource;

namespace ZvLib
{
    class Settings;

    /**
        A row of level meters, one per measured channel (at most 500), with a decibel scale
        between or beside them and the channel names. Optionally it shows read-outs of the
        largest peak and RMS since the last reset, and offers a range menu whose choices it keeps
        in a Settings object. A plain click sends a change message. Message thread only.
    */
    class VuMeterArrayComponent : public juce::Component,
                                  public juce::ChangeListener,
                                  public juce::ChangeBroadcaster
    {
    public:
        VuMeterArrayComponent (bool drawNames, int topOffset, int nameHeight, juce::Colour defaultTextColour,
                               bool solidMeters, bool drawScale, ChannelNamesCallback* channelNames,
                               bool useOutputNames, bool clipIndicators);
        ~VuMeterArrayComponent() override;

        /** Takes the channel count and the levels of a source; called by the owner's timer. */
        void updateFromSource (LevelMeterSource& source);

        void setNumMeters (int count);
        void addMeter (const juce::String& name);
        void setMeterLevels (int index, float peak, float hold, float meanSquare);

        int getNumVisible() const noexcept { return numVisible; }
        int getNumMeters() const noexcept  { return meters.size(); }
        VuMeterComponent* getMeter (int index) const noexcept { return meters[index]; }

        //==========================================================================================
        // The scale

        /** The marks of one area: their number (both ends included) and the font height of their
            labels, for an area of the given width and height (in scale direction). */
        struct MarkSpacing
        {
            int count = 0;
            float fontHeight = 0.0f;
        };

        static MarkSpacing chooseMarkSpacing (int width, int height, float from, float to);

        /** The position of mark i of count along an area of the given height. */
        static int markPosition (int index, int count, int height);

        /** A mark value as text with only the digits it needs ("12", "-57", "-56.5"). */
        static juce::String formatMarkValue (float value);

        using MarkFilter = std::function<bool (float decibels)>;

        /** Rebuilds scalePath (and overZeroScalePath with splitScaleColours). */
        void updateScalePath();
        juce::Path buildScalePath (const MarkFilter& filter, float from, float to);
        void addScaleMarks (juce::Path& path, juce::Rectangle<int> area, bool drawLabels, bool leftTicks,
                            bool rightTicks, bool fullLines, float from, float to, int& stepCount,
                            float& fontHeight, const MarkFilter& filter);

        //==========================================================================================
        // The range menu

        /** A decibel range from the bottom to the top of the meters. */
        struct DbRange
        {
            float from, to;
        };

        /** "DbRangeIdFrom" and "DbRangeIdTo" of the settings (-60 and 12 by default), as stored. */
        static DbRange getRange (Settings& settings);

        /** The range itself when it is usable (finite, from below to, within +-1000 dB), else
            the default -60 .. +12 dB. */
        static DbRange limitRange (DbRange range);
        static void setRange (Settings& settings, float from, float to);
        static juce::PopupMenu buildRangeMenu (Settings& settings, int baseId);
        static void applyRangeMenuResult (Settings& settings, int result, int baseId);

        static constexpr int rangeMenuBaseId = 500000;

        /** Gives the array a settings object to keep its range and weighting in (null for none);
            the array listens to it and takes its range at once. Not owned. */
        void setSettings (Settings* newSettings);
        Settings* getSettings() const noexcept { return settings; }

        //==========================================================================================
        void updateLabelColours();

        void paint (juce::Graphics& g) override;
        void resized() override;
        void mouseMove (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void changeListenerCallback (juce::ChangeBroadcaster* source) override;

        static constexpr int maximumMeters = 500;

        // Options the owner sets after construction.
        bool splitScaleColours = false;
        int bottomSpacing = 0;
        SkinColourReference labelColour;
        SkinColourReference scaleColour;
        SkinColourReference overZeroColour { "FlatDesign_Level_Meter_Red" };
        bool showReadouts = false;
        bool menuEnabled = true;

        /** Puts the name row above the meters; a change lays the array out again. */
        void setNamesOnTop (bool onTop);
        bool areNamesOnTop() const noexcept { return namesOnTop; }

        // State
        float minDb = -60.0f, maxDb = 12.0f;
        juce::Path scalePath, overZeroScalePath;
        float shownMaxPeakDb = 0.0f, shownMaxRmsDb = 0.0f;
        bool resetPeakRequested = false, resetRmsRequested = false;
        bool sineWeighted = false;
        juce::Rectangle<int> readoutArea;

        juce::Label resetLabel, maxPeakTitle, maxPeakValue, maxRmsTitle, maxRmsValue;

    private:
        juce::String getChannelName (int index) const;
        void applyRange (DbRange newRange);

        int numVisible = 0;
        juce::OwnedArray<VuMeterComponent> meters;

        const bool drawNames;
        const int topOffset;
        const int nameHeight;
        const bool solidMeters;
        const bool drawScale;
        ChannelNamesCallback* const channelNames;
        const bool useOutputNames;
        const bool clipIndicators;
        bool namesOnTop = false;

        Settings* settings = nullptr;
        juce::SharedResourcePointer<SkinDb::SkinStoreInternal> skinStore;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VuMeterArrayComponent)
    };
}
