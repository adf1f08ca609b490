#include "gui/VEQ2AudioProcessorEditor.h"

#include "dsp/DecibelValue.h"
#include "processor/VEQ2AudioProcessor.h"

#include "VEQ2Resources.h"

namespace
{
    std::unique_ptr<juce::Drawable> drawableFromSvg (const char* data, int size)
    {
        return juce::Drawable::createFromImageData (data, (size_t) size);
    }

    VEQ2AudioProcessor* productProcessorOf (juce::AudioProcessor* p)
    {
        auto* product = dynamic_cast<VEQ2AudioProcessor*> (p);
        jassert (product != nullptr);   // the editor belongs to the product's processor
        return product;
    }

    const juce::Identifier surfaceTextColour ("FlatDesign__Surface_Text");
    const juce::Identifier meterOutlineColour ("FlatDesign_Level_Meter_Outline");
}

//==================================================================================================
void VEQ2AudioProcessorEditor::MixPanel::LimiterActiveLED::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds().toFloat();
    const juce::Rectangle<float> ellipse (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                          juce::jmax (0.0f, bounds.getWidth() - 1.0f),
                                          juce::jmax (0.0f, bounds.getHeight() - 1.0f));

    if (active || holdTicks > 0)
    {
        g.setColour (juce::Colours::red.withAlpha (getFillAlpha()));
        g.fillEllipse (ellipse);
    }

    g.setColour (juce::Colours::darkred);
    g.drawEllipse (ellipse, 1.0f);
}

float VEQ2AudioProcessorEditor::MixPanel::LimiterActiveLED::getFillAlpha() const noexcept
{
    if (! active && holdTicks <= 0)
        return 0.0f;

    return juce::jlimit (0.0f, 1.0f, (float) holdTicks * 0.1f);
}

void VEQ2AudioProcessorEditor::MixPanel::LimiterActiveLED::timerCallback()
{
    --holdTicks;
    repaint();

    if (holdTicks < 1)
        stopTimer();
}

//==================================================================================================
VEQ2AudioProcessorEditor::MixPanel::MixPanel (VEQ2AudioProcessorEditor& owner)
    : editor (owner),
      skinStore (std::make_unique<juce::SharedResourcePointer<ZvLib::SkinDb::SkinStoreInternal>>())
{
    setInterceptsMouseClicks (false, true);

    auto& p = *owner.processor;

    volumeFader = std::make_unique<VolumeParameterFader> (&p, p.getOutputGain().getParameterIndex(), true, false);
    volumeFader->valueLabel.setLabelColour (ZvLib::SkinColourReference (surfaceTextColour));
    addAndMakeVisible (*volumeFader);

    for (auto* meter : { &inputMeter, &outputMeter })
    {
        *meter = std::make_unique<ZvLib::VuMeterArrayComponent> (true, 0, 30, juce::Colours::black, true, true,
                                                                 &p, true, false);
        auto& m = **meter;
        m.splitScaleColours = true;
        m.bottomSpacing = 5;
        m.labelColour = ZvLib::SkinColourReference (surfaceTextColour);
        m.scaleColour = ZvLib::SkinColourReference (meterOutlineColour);
        m.updateLabelColours();
        m.setNamesOnTop (true);
        addAndMakeVisible (m);
    }

    for (auto* label : { &outputLabel, &inputLabel, &limiterLabel })
    {
        addAndMakeVisible (*label);
        label->setJustificationType (juce::Justification::centred);
    }

    autoGainButton = std::make_unique<juce::ToggleButton> ("Auto - Gain");

    auto& data = p.getMainData();

    listeners.addAndCallNow (data.autoGainBroadcaster, [this, &data]
    {
        const auto gain = data.autoGainFactor.load (std::memory_order_relaxed);
        autoGainButton->setButtonText ("Autogain " + ZvLib::DecibelValue().fromGain (gain).toString());
    });

    listeners.addAndCallNow (data.parameters.stateReplacedBroadcaster, [this] { bindAutoGain(); });
    listeners.addAndCallNow (skinStore->get(), [this] { applySkinColours(); });
}

VEQ2AudioProcessorEditor::MixPanel::~MixPanel()
{
    listeners.removeAll();
    skinStore.reset();

    // The binding listens to the parameters' tree, which other threads change under its lock.
    editor.processor->getMainData().parameters.releaseProperty (autoGainButton->getToggleStateValue());

    autoGainButton.reset();
    volumeFader.reset();
    outputMeter.reset();
    inputMeter.reset();
    limiterLeds.clear();
}

void VEQ2AudioProcessorEditor::MixPanel::bindAutoGain()
{
    using Parameters = ZvLib::ConvolutionPluginV2_MainData::Parameters;
    editor.processor->getMainData().parameters.referToProperty (autoGainButton->getToggleStateValue(),
                                                                Parameters::autoGainKey, true);
}

void VEQ2AudioProcessorEditor::MixPanel::applySkinColours()
{
    const auto colour = skinStore->get().getColour (surfaceTextColour, juce::Colours::black, true);

    for (auto* child : getChildren())
    {
        if (auto* label = dynamic_cast<juce::Label*> (child))
            label->setColour (juce::Label::textColourId, colour);
        else if (auto* toggle = dynamic_cast<juce::ToggleButton*> (child))
            toggle->setColour (juce::ToggleButton::textColourId, colour);
    }

    // The toggle is not a child, but keeps the labels' colour all the same.
    autoGainButton->setColour (juce::ToggleButton::textColourId, colour);
}

void VEQ2AudioProcessorEditor::MixPanel::resized()
{
    const int w = getWidth(), h = getHeight();

    inputLabel.setBounds (50, 55, 80, 20);
    inputMeter->setBounds (50, 75, 80, h - 150);
    outputLabel.setBounds (w - 130, 55, 80, 20);
    outputMeter->setBounds (w - 130, 75, 80, h - 150);
    volumeFader->setBounds (w - 210, 80, 50, h - 115);

    const auto m = outputMeter->getBounds();
    const int placed = juce::jmin (limiterLeds.size(), outputMeter->getNumVisible());

    for (int i = 0; i < placed; ++i)
    {
        juce::Rectangle<int> c;

        if (auto* meter = outputMeter->getMeter (i))
            c = meter->getBounds();

        limiterLeds[i]->setBounds (m.getX() + c.getX() + c.getWidth() / 2 - 5, m.getBottom() + 17, 10, 10);
    }

    limiterLabel.setBounds (w - 130, m.getBottom() + 40, 80, 20);
    autoGainButton->setBounds (0, h - juce::jmin (h, 30), w, juce::jmin (h, 30));
}

//==================================================================================================
VEQ2AudioProcessorEditor::TitleText::TitleText()
{
    setBoundingBox (juce::Parallelogram<float> (juce::Rectangle<float> (0.0f, 0.0f, 300.0f, 30.0f)));
    setFont (juce::Font (20.0f, juce::Font::plain), true);
    setText (juce::String (VEQ2AudioProcessor::makerName) + " " + VEQ2AudioProcessor::productName);
    setColour (juce::Colours::black);
}

VEQ2AudioProcessorEditor::VEQ2AudioProcessorEditor (VEQ2AudioProcessor& p)
    : VEQ2AudioProcessorEditor (static_cast<juce::AudioProcessor*> (&p))
{
}

VEQ2AudioProcessorEditor::VEQ2AudioProcessorEditor (juce::AudioProcessor* p)
    : ZvLib::ZVAudioProcessorEditor (p),
      processor (productProcessorOf (p)),
      logoDrawable (drawableFromSvg (VEQ2Resources::VEQ2Logo_svg, VEQ2Resources::VEQ2Logo_svgSize)),
      artworkDrawable (drawableFromSvg (VEQ2Resources::VEQ2Artwork_svg, VEQ2Resources::VEQ2Artwork_svgSize)),
      frame (ZvLib::ZVAudioProcessorEditor::processor, this, title, 25.0f, frameFlags,
             VEQ2AudioProcessor::getPresetFileExtension(), true, 1)
{
    if (processor == nullptr)
        return;

    auto& independent = processor->getProductPresetIndependentState();
    sizeConstrainer.setSizeLimits (independent.defaultGuiWidth, independent.defaultGuiHeight,
                                   independent.defaultGuiWidth, independent.defaultGuiHeight);

    mixPanel = std::make_unique<MixPanel> (*this);
    addAndMakeVisible (*mixPanel);

    disableKeyboardFocus (this);
    keyboardFocusDisabled = true;

    listeners.addAndCallNow (processor->barVisibilityBroadcaster, [this] { updateLayout(); });

    const auto size = getStoredSize (independent, independent.defaultGuiWidth, independent.defaultGuiHeight);
    setSize (size.x, size.y);

    startTimer (timerIntervalMs);
}

VEQ2AudioProcessorEditor::~VEQ2AudioProcessorEditor()
{
    listeners.removeAll();
    stopTimer();
}

//==================================================================================================
void VEQ2AudioProcessorEditor::updateLayout()
{
    if (getHeight() == 0 || mixPanel == nullptr)
        return;

    mixPanel->setBounds (getLocalBounds());
    frame.updateBounds();
}

VEQ2AudioProcessorEditor::PaintAreas VEQ2AudioProcessorEditor::getPaintAreas (int width, int height)
{
    const auto w = (float) width, h = (float) height;
    PaintAreas areas;

    areas.logo = juce::Rectangle<float>::leftTopRightBottom (w * 0.25f, (4.0f * h) / 5.0f, w * 2.6f * 0.25f, h);
    areas.artwork = juce::Rectangle<float>::leftTopRightBottom (w * 0.6f * 0.25f, 0.0f, w * 3.0f * 0.25f, h);
    areas.title = juce::Rectangle<float> (w * 0.25f, 0.0f, w * 0.4f, h / 5.0f).toNearestInt();
    areas.version = juce::Rectangle<int> (10, 0, juce::jmax (0, width - 10), juce::jmax (0, height - 10));
    return areas;
}

void VEQ2AudioProcessorEditor::paint (juce::Graphics& g)
{
    const auto areas = getPaintAreas (getWidth(), getHeight());

    if (logoDrawable != nullptr)
        logoDrawable->drawWithin (g, areas.logo, juce::RectanglePlacement::centred, 1.0f);

    if (artworkDrawable != nullptr)
        artworkDrawable->drawWithin (g, areas.artwork, juce::RectanglePlacement::centred, 1.0f);

    g.setColour (juce::Colours::white);
    g.setFont (juce::Font (35.0f));
    g.drawText (VEQ2AudioProcessor::productName, areas.title, juce::Justification::centred, true);

    if (processor != nullptr)
    {
        g.setColour (juce::Colours::white.withAlpha (0.3f));
        g.setFont (juce::Font (12.0f));
        g.drawText (processor->getVersionText(), areas.version, juce::Justification::bottomLeft, true);
    }
}

void VEQ2AudioProcessorEditor::timerCallback()
{
    ++tickCount;

    if (! isShowing() || mixPanel == nullptr)
        return;

    auto& panel = *mixPanel;
    panel.outputMeter->updateFromSource (processor->outputMeter);
    panel.inputMeter->updateFromSource (processor->inputMeter);

    auto& leds = panel.limiterLeds;

    if (leds.size() != panel.outputMeter->getNumVisible())
    {
        leds.clear();

        for (int i = 0; i < panel.outputMeter->getNumVisible(); ++i)
            addAndMakeVisible (leds.add (new MixPanel::LimiterActiveLED()));

        panel.resized();
    }

    for (int i = 0; i < juce::jmin (leds.size(), VEQ2AudioProcessor::maxMeteredChannels); ++i)
    {
        auto& led = *leds[i];
        const bool flag = processor->isLimiterActive (i);

        if (flag)
            led.holdTicks = MixPanel::LimiterActiveLED::fadeTicks;

        if (flag != led.active)
        {
            led.active = flag;

            if (flag)
                led.stopTimer();
            else
                led.startTimer (timerIntervalMs);

            led.repaint();
        }
    }

    if (tickCount % 2 == 0)
    {
        const bool pending = processor->getMainData().hasPendingWork();

        if (auto* topBar = frame.getTopBar())
            topBar->setBusy (pending, pending);
    }
}
