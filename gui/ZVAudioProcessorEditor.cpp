#include "gui/ZVAudioProcessorEditor.h"

#include "gui/MakerInfo.h"

#include "model/PluginProperties.h"
#include "processor/ZVAudioProcessor.h"

namespace ZvLib
{
    namespace
    {
        juce::PropertiesFile* propertiesOf (ZVAudioProcessor* processor)
        {
            if (processor == nullptr)
                return nullptr;

            auto* properties = processor->getPluginProperties();
            return properties != nullptr ? properties->propertiesFile.get() : nullptr;
        }

        int limitStoredLength (int length, int defaultLength)
        {
            const int lowest = juce::jmax (11, defaultLength / 4);
            const int highest = juce::jmax (lowest, defaultLength * 4);
            return juce::jlimit (lowest, highest, length);
        }
    }

    ZVAudioProcessorEditor::ZVAudioProcessorEditor (juce::AudioProcessor* p, DelayedCall delayedCall)
        : juce::AudioProcessorEditor (p),
          processor (dynamic_cast<ZVAudioProcessor*> (p))
    {
        keyboardFocusDisabled = false;

        if (processor == nullptr)
            return;

        auto* shared = processor->shared;

        if (shared != nullptr && shared->openEditorCount.load() == 0)
            guardOpenGL();

        ++processor->openEditorCount;

        if (shared != nullptr)
            ++shared->openEditorCount;

        juce::Component::SafePointer<ZVAudioProcessorEditor> editor (this);
        auto notice = [editor]
        {
            if (auto* e = editor.getComponent())
                e->postPreReleaseNotice();
        };

        if (delayedCall != nullptr)
        {
            delayedCall (noticeDelayMs, std::move (notice));
        }
        else
        {
            noticeCall.callback = std::move (notice);
            noticeCall.startTimer (noticeDelayMs);
        }
    }

    ZVAudioProcessorEditor::~ZVAudioProcessorEditor()
    {
        if (processor == nullptr)
            return;

        --processor->openEditorCount;

        if (auto* shared = processor->shared; shared != nullptr && --shared->openEditorCount == 0)
            if (auto* file = propertiesOf (processor); file != nullptr && file->getBoolValue ("OpenGLEnabled", false))
                file->setValue ("openGLShutdownProperly", true);   // written by the file's own delayed save
    }

    void ZVAudioProcessorEditor::guardOpenGL()
    {
        auto* file = propertiesOf (processor);

        if (file == nullptr)
            return;

        // Still false from the last run that drew with OpenGL: that run ended in a crash.
        if (file->getBoolValue ("OpenGLEnabled", false)
            && file->containsKey ("openGLShutdownProperly")
            && ! file->getBoolValue ("openGLShutdownProperly", true))
        {
            setOpenGLEnabled (processor, false);
            processor->openGLOff = true;
        }

        file->setValue ("openGLShutdownProperly", false);
        file->saveIfNeeded();
    }

    void ZVAudioProcessorEditor::setOpenGLEnabled (ZVAudioProcessor* p, bool enable)
    {
        auto* file = propertiesOf (p);

        if (file == nullptr || file->getBoolValue ("OpenGLEnabled", false) == enable)
            return;

        file->setValue ("OpenGLEnabled", enable);
        file->saveIfNeeded();
        p->openGLBroadcaster.sendChangeMessage();
    }

    void ZVAudioProcessorEditor::resized()
    {
        if (getEditorConstrainer() != nullptr && processor != nullptr && processor->getPluginState() != nullptr
            && getWidth() > 10 && getHeight() > 10)
        {
            if (auto* state = processor->getPresetIndependentState())
            {
                state->setInt ("GuiWidth", getWidth());
                state->setInt ("GuiHeight", getHeight());
            }
        }

        updateLayout();
    }

    juce::Point<int> ZVAudioProcessorEditor::getStoredSize (Settings& state, int defaultWidth, int defaultHeight)
    {
        return { limitStoredLength (state.getInt ("GuiWidth", defaultWidth), defaultWidth),
                 limitStoredLength (state.getInt ("GuiHeight", defaultHeight), defaultHeight) };
    }

    void ZVAudioProcessorEditor::postPreReleaseNotice()
    {
        if (processor == nullptr || ! processor->getVersion().startsWith ("0"))
            return;

        processor->addNoticeMessage ("This is a Beta-Version.");
        processor->addNoticeMessage ("Please send your feedback to:");
        processor->addNoticeMessage (MakerInfo::supportAddress);
    }
}
