#include "model/AudioThumbnailSettings.h"
#include "model/ConvChannelMixLayout.h"
#include "model/ConvolutionPluginV2_MainData.h"
#include "model/Envelope.h"
#include "model/IRFileBrowserSettings.h"
#include "model/ImpulseFileAttributes.h"
#include "model/ZoomSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

using Parameters = ZvLib::ConvolutionPluginV2_MainData::Parameters;

namespace
{
    std::unique_ptr<ZvLib::Envelope> makeEnvelope (const std::vector<std::pair<double, double>>& xy)
    {
        auto e = std::make_unique<ZvLib::Envelope>();
        for (size_t i = 0; i < xy.size(); ++i)
            e->addPoint (i == 0, i + 1 == xy.size() && i > 0, xy[i].first, xy[i].second);
        return e;
    }

    std::vector<float> applied (const ZvLib::Envelope& e, int numSamples, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);
        buffer.clear();
        std::vector<float> values;
        int frame = 0;

        e.applyToBuffer (buffer, [&] (float* const* channels, int n, float value) {
            EXPECT_EQ (n, numChannels);
            for (int c = 0; c < n; ++c)
            {
                EXPECT_EQ (channels[c], buffer.getWritePointer (c) + frame);
                *channels[c] = value;
            }
            values.push_back (value);
            ++frame;
        });

        for (int c = 0; c < numChannels; ++c)
            for (int i = 0; i < (int) values.size(); ++i)
                EXPECT_EQ (buffer.getSample (c, i), values[(size_t) i]);

        return values;
    }

    struct Recorder : juce::ChangeListener
    {
        explicit Recorder (juce::ChangeBroadcaster& b) : source (b) { source.addChangeListener (this); }
        ~Recorder() override { source.removeChangeListener (this); }
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        juce::ChangeBroadcaster& source;
        int calls = 0;
    };
}

TEST (Parameters, FreshTreeHoldsSixDefaultEnvelopesAndNoScalarKeys)
{
    Parameters p;
    const auto tree = p.getStateCopy();
    EXPECT_EQ (tree.getType().toString(), "Parameters");
    EXPECT_EQ (tree.getNumProperties(), 0);
    EXPECT_GT (p.getChangeCounter(), 0);

    const std::vector<std::pair<std::string, double>> expected {
        { "VolumeEnvelope", 1.0 }, { "LowPassEnvelope", 1.0 }, { "HighPassEnvelope", 0.0 },
        { "StereoWidthEnvelope", 0.5 }, { "PanEnvelope", 0.5 }, { "EarlyReflectionsGainEnvelope", 0.5 },
    };

    ASSERT_EQ (tree.getNumChildren(), 6);
    for (int i = 0; i < 6; ++i)
    {
        const auto& [key, y] = expected[(size_t) i];
        SCOPED_TRACE (key);
        const auto node = tree.getChild (i);
        EXPECT_EQ (node.getType().toString(), juce::String (key));
        ASSERT_EQ (node.getNumChildren(), 1);

        const auto env = node.getChild (0);
        EXPECT_EQ (env.getType().toString(), "Envelope");
        EXPECT_EQ ((int) env["IdCount"], 2);
        const auto pts = env.getChildWithName ("EnvelopePoints");
        ASSERT_EQ (pts.getNumChildren(), 2);

        const auto p0 = pts.getChild (0), p1 = pts.getChild (1);
        EXPECT_EQ (p0.getType().toString(), "EnvelopePoint");
        EXPECT_EQ ((double) p0["X"], 0.0);
        EXPECT_EQ ((double) p1["X"], 1.0);
        EXPECT_EQ ((double) p0["Y"], y);
        EXPECT_EQ ((double) p1["Y"], y);
        EXPECT_EQ ((int) p0["ID"], 1);
        EXPECT_EQ ((int) p1["ID"], 2);
        EXPECT_TRUE ((bool) p0["IsStart"]);
        EXPECT_FALSE ((bool) p0["IsEnd"]);
        EXPECT_TRUE ((bool) p1["IsEnd"]);
    }

    // The stored trees read back as the default envelopes.
    EXPECT_TRUE (ZvLib::Envelope (p.getChildTree ("StereoWidthEnvelope")).equals (p.defaultStereoWidthEnvelope));
    EXPECT_TRUE (ZvLib::Envelope (p.getChildTree ("HighPassEnvelope")).equals (p.defaultHighPassEnvelope));
    EXPECT_FALSE (p.defaultHighPassEnvelope.equals (p.defaultVolumeEnvelope));

    // Defaults of the scalar keys as every reader takes them.
    EXPECT_EQ (p.getDouble (Parameters::modulationDelayMsKey, Parameters::modulationDelayMsDefault), 250.0);
    EXPECT_EQ (p.getBool (Parameters::autoGainKey, Parameters::autoGainDefault), true);
    EXPECT_EQ (p.getDouble (Parameters::endPositionKey, Parameters::endPositionDefault), 1.0);
    EXPECT_EQ (p.layoutCodes, (std::vector<int> { 1000, 2000, 2001, 2500, 3000, 3001, 4000 }));
}

TEST (Parameters, RestoredValuesFailingTheirCheckTakeTheDefaults)
{
    constexpr auto nan = std::numeric_limits<double>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<double>::infinity();

    struct Case { const char* key; juce::var stored; double defaultValue; double expected; };

    const Case cases[] = {
        { Parameters::pitchKey,           12.0,   0.0, 12.0 },
        { Parameters::pitchKey,           -27.0,  0.0, -27.0 },
        { Parameters::pitchKey,           39.8,   0.0, 39.8 },
        { Parameters::pitchKey,           nan,    0.0, 0.0 },
        { Parameters::pitchKey,           inf,    0.0, 0.0 },
        { Parameters::pitchKey,           -28.0,  0.0, 0.0 },
        { Parameters::pitchKey,           40.0,   0.0, 0.0 },
        { Parameters::pitchKey,           "abc",  0.0, 0.0 },
        { Parameters::pitchKey,           juce::var (juce::Array<juce::var> { 1, 2 }), 0.0, 0.0 },
        { Parameters::beginPositionKey,   0.99,   0.0, 0.99 },
        { Parameters::decayPerSecondKey,  -inf,   0.0, 0.0 },
        { Parameters::decayPerSecondKey,  -3.0,   0.0, -3.0 },
        { Parameters::modulationRiseKey,  nan,    3.0, 3.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.key) + " = " + c.stored.toString());
        Parameters p;
        juce::ValueTree parent ("Parent");
        parent.appendChild (juce::ValueTree ("Parameters", { { c.key, c.stored } }), nullptr);
        p.readFromParentTree (parent);

        const auto value = p.getDouble (c.key, c.defaultValue);
        EXPECT_TRUE (value == c.expected) << value;
    }

    EXPECT_TRUE (Parameters::isUsablePitch (0.0));
    EXPECT_FALSE (Parameters::isUsablePitch (std::nan ("")));
    EXPECT_DOUBLE_EQ (Parameters::pitchFactor (12.0), 0.5);
}

TEST (Parameters, EnvelopeAndLayoutSettersSignalTheirBroadcaster)
{
    Parameters p;
    ZvTest::pumpMessages (5);

    Recorder volume (p.volumeEnvelopeBroadcaster), pan (p.panEnvelopeBroadcaster), layout (p.layoutBroadcaster);

    EXPECT_FALSE (p.setVolumeEnvelope (p.defaultVolumeEnvelope.toTree()));
    ZvTest::pumpMessages (10);
    EXPECT_EQ (volume.calls, 0);

    const auto counter = p.getChangeCounter();
    EXPECT_TRUE (p.setVolumeEnvelope (makeEnvelope ({ { 0, 0.2 }, { 1, 0.8 } })->toTree()));
    EXPECT_EQ (p.getChangeCounter(), counter + 1);
    ZvTest::pumpMessages (10);
    EXPECT_EQ (volume.calls, 1);
    EXPECT_EQ (pan.calls, 0);

    const std::vector<ZvLib::ConvChannelMixItem> items { { 0, 0, 0 }, { 1, 1, 1 } };
    EXPECT_TRUE (p.setInterconnectionLayout (ZvLib::convChannelMixLayoutToTree (items)));
    EXPECT_FALSE (p.setInterconnectionLayout (ZvLib::convChannelMixLayoutToTree (items)));
    ZvTest::pumpMessages (10);
    EXPECT_EQ (layout.calls, 1);

    const auto read = ZvLib::readConvChannelMixLayout (p.getChildTree ("InterconnectionLayout"));
    ASSERT_EQ (read.size(), 2u);
    EXPECT_EQ (read[1].In, 1);
    EXPECT_EQ (read[1].IR, 1);
    EXPECT_EQ (read[1].Out, 1);

    // A whole-state replacement signals all seven extra broadcasters.
    p.replaceState (p.getStateCopy(), false);
    ZvTest::pumpMessages (10);
    EXPECT_EQ (volume.calls, 2);
    EXPECT_EQ (pan.calls, 1);
    EXPECT_EQ (layout.calls, 2);

    // State round trip into a fresh object.
    Parameters q;
    q.replaceState (p.getStateCopy(), false);
    EXPECT_TRUE (q.getStateCopy().isEquivalentTo (p.getStateCopy()));
}

TEST (Envelope, GetValueAt)
{
    const auto ramp = makeEnvelope ({ { 0, 0.2 }, { 1, 0.8 } });
    const auto steps = makeEnvelope ({ { 0, 0 }, { 0.5, 1 }, { 0.5, 0.0 }, { 1, 0.5 } });
    const auto single = makeEnvelope ({ { 0.3, 0.25 } });

    struct Case { const ZvLib::Envelope* e; double x, expected; };
    const ZvLib::Envelope empty;

    const std::vector<Case> cases {
        { ramp.get(), 0.5, 0.5 }, { ramp.get(), -1.0, 0.2 }, { ramp.get(), 2.0, 0.8 }, { ramp.get(), 0.0, 0.2 }, { ramp.get(), 1.0, 0.8 },
        { &empty, 0.5, 1.0 }, { single.get(), 0.9, 0.25 },
        { steps.get(), 0.25, 0.5 }, { steps.get(), 0.5, 1.0 }, { steps.get(), 0.75, 0.25 },
        { ramp.get(), std::numeric_limits<double>::quiet_NaN(), 1.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.x);
        EXPECT_NEAR (c.e->getValueAt (c.x), c.expected, 1e-12);
    }
}

TEST (Envelope, AddPointClampsAndSorts)
{
    ZvLib::Envelope e;
    EXPECT_EQ (e.addPoint (false, true, 1.0, 0.5), 1);
    EXPECT_EQ (e.addPoint (true, false, 0.0, 0.5), 2);
    EXPECT_EQ (e.addPoint (false, false, 1.5, -0.3), 3);
    EXPECT_EQ (e.addPoint (false, false, 0.4, 0.9), 4);
    EXPECT_EQ (e.addPoint (false, false, 0.4, 0.1), 5);

    const auto pts = e.toTree().getChildWithName ("EnvelopePoints");
    ASSERT_EQ (pts.getNumChildren(), 5);
    const std::vector<int> ids { 2, 4, 5, 3, 1 };
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ ((int) pts.getChild (i)["ID"], ids[(size_t) i]);

    // The clamped point: X 1, Y 0, still before the end point.
    EXPECT_EQ ((double) pts.getChild (3)["X"], 1.0);
    EXPECT_EQ ((double) pts.getChild (3)["Y"], 0.0);
    EXPECT_EQ ((int) e.toTree()["IdCount"], 5);
}

TEST (Envelope, ApplyToBuffer)
{
    std::vector<float> tenth;
    for (int k = 0; k < 10; ++k)
        tenth.push_back (0.0f + 1.0f * (float) k / 10.0f);

    EXPECT_EQ (applied (*makeEnvelope ({ { 0, 0 }, { 1, 1 } }), 10), tenth);
    EXPECT_EQ (applied (*makeEnvelope ({ { 0.5, 0.25 } }), 10), std::vector<float> (10, 0.25f));
    EXPECT_TRUE (applied (ZvLib::Envelope(), 10).empty());

    // A first point after the start holds its value before it; the last value holds after the end.
    EXPECT_EQ (applied (*makeEnvelope ({ { 0.2, 0.5 }, { 0.6, 1.0 } }), 10),
               (std::vector<float> { 0.5f, 0.5f, 0.5f, 0.625f, 0.75f, 0.875f, 1.0f, 1.0f, 1.0f, 1.0f }));

    // Unsorted points read from a tree stop the walk where a boundary goes backwards.
    juce::ValueTree t ("Envelope", { { "IdCount", 3 } });
    juce::ValueTree list ("EnvelopePoints");
    list.appendChild (ZvLib::EnvelopePoint (0.0, 0.0, 1, true, false).toTree(), nullptr);
    list.appendChild (ZvLib::EnvelopePoint (0.5, 1.0, 2, false, false).toTree(), nullptr);
    list.appendChild (ZvLib::EnvelopePoint (0.2, 0.0, 3, false, true).toTree(), nullptr);
    t.appendChild (list, nullptr);
    EXPECT_EQ (applied (ZvLib::Envelope (t), 10), (std::vector<float> { 0.0f, 0.2f, 0.4f, 0.6f, 0.8f }));

    // No frames: nothing is called.
    EXPECT_TRUE (applied (*makeEnvelope ({ { 0, 0 }, { 1, 1 } }), 0).empty());
}

TEST (Envelope, TreeRoundTripAndDamagedPoints)
{
    const auto made = makeEnvelope ({ { 0, 0.1 }, { 0.3, 0.7 }, { 1, 0.9 } });
    const auto& e = *made;
    const ZvLib::Envelope back (e.toTree());
    EXPECT_TRUE (back.equals (e));
    EXPECT_TRUE (back.toTree().isEquivalentTo (e.toTree()));

    ZvLib::Envelope copy;
    copy.copyFrom (e);
    EXPECT_TRUE (copy.equals (e));
    EXPECT_EQ (copy.addPoint (false, false, 0.5, 0.5), 4) << "copyFrom takes the IdCount";
    EXPECT_FALSE (copy.equals (e));
    EXPECT_TRUE (ZvLib::Envelope().equals (ZvLib::Envelope()));

    // Points from a damaged state: NaN, infinities and out-of-range values read as finite 0..1.
    const auto inf = std::numeric_limits<double>::infinity();
    juce::ValueTree t ("Whatever");
    juce::ValueTree list ("EnvelopePoints");
    list.appendChild (juce::ValueTree ("EnvelopePoint", { { "X", std::numeric_limits<double>::quiet_NaN() }, { "Y", -inf }, { "IsStart", true } }), nullptr);
    list.appendChild (juce::ValueTree ("EnvelopePoint", { { "X", inf }, { "Y", 7.0 }, { "ID", 9 } }), nullptr);
    list.appendChild (juce::ValueTree ("Other", { { "X", 1e300 } }), nullptr);
    t.appendChild (list, nullptr);

    const ZvLib::Envelope damaged (t);
    EXPECT_EQ (damaged.getNumPoints(), 3);
    const auto pts = damaged.toTree().getChildWithName ("EnvelopePoints");
    EXPECT_EQ ((double) pts.getChild (0)["X"], 0.0);
    EXPECT_EQ ((double) pts.getChild (0)["Y"], 0.0);
    EXPECT_EQ ((double) pts.getChild (1)["X"], 1.0);
    EXPECT_EQ ((double) pts.getChild (1)["Y"], 1.0);
    EXPECT_EQ ((int) pts.getChild (1)["ID"], 9);
    EXPECT_EQ ((int) damaged.toTree()["IdCount"], 0);
    EXPECT_EQ (applied (damaged, 8).size(), 8u);

    // A missing envelope node reads as an empty envelope.
    EXPECT_EQ (ZvLib::Envelope (juce::ValueTree()).getNumPoints(), 0);
}

TEST (ConvChannelMixLayout, ItemsAndMissingFields)
{
    const auto tree = ZvLib::convChannelMixItemToTree ({ 2, 1, 0 });
    EXPECT_EQ (tree.getType().toString(), "ConvChannelMixItem");
    EXPECT_EQ ((int) tree["In"], 2);
    EXPECT_EQ ((int) tree["IR"], 1);
    EXPECT_EQ ((int) tree["Out"], 0);

    juce::ValueTree layout ("ConvChannelMixLayout");
    layout.appendChild (juce::ValueTree ("ConvChannelMixItem", { { "In", 0 }, { "Out", 1 } }), nullptr);
    layout.appendChild (juce::ValueTree ("SomethingElse", { { "IR", 3 } }), nullptr);

    const auto items = ZvLib::readConvChannelMixLayout (layout);
    ASSERT_EQ (items.size(), 2u);
    EXPECT_EQ (items[0].In, 0);
    EXPECT_EQ (items[0].IR, -1);
    EXPECT_EQ (items[0].Out, 1);
    EXPECT_EQ (items[1].In, -1);
    EXPECT_EQ (items[1].IR, 3);

    EXPECT_TRUE (ZvLib::readConvChannelMixLayout ({}).empty());
}

TEST (SmallSettings, TypesAndExtraBroadcaster)
{
    EXPECT_EQ (ZvLib::ImpulseFileAttributes().getStateCopy().getType().toString(), "ImpulseFileAttributes");
    EXPECT_EQ (ZvLib::AudioThumbnailSettings().getStateCopy().getType().toString(), "AudioThumbnailSettings");
    EXPECT_EQ (ZvLib::ZoomSettings ("IRZoomSettings").getStateCopy().getType().toString(), "IRZoomSettings");

    ZvLib::IRFileBrowserSettings browser;
    EXPECT_EQ (browser.getStateCopy().getType().toString(), "IRFileBrowserSettings");
    Recorder rec (browser.changeBroadcaster);
    browser.replaceState ({}, false);
    ZvTest::pumpMessages (10);
    EXPECT_EQ (rec.calls, 1);
}
