#pragma once

#include "gui/ApplyScaleFactor.h"
#include "gui/PluginParameterAssociated.h"
#include "gui/ScalableContainer.h"
#include "gui/ZVAudioProcessorEditor.h"
#include "model/PluginProperties.h"
#include "model/SkinStoreInternal.h"

#include <memory>
#include <type_traits>

namespace ZvLib
{
    /**
        What the host gets as the editor: a real editor of EditorType, always laid out at its own
        size, shown in a ScalableContainer under the scale stored as "ScaleFactor" in the
        properties file. The wrapper's size is the real editor's size times the scale; its size
        limits are the real editor's limits times the scale. The scale is applied once, 100 ms
        after construction.

        EditorType derives from ZVAudioProcessorEditor and is built from a ProcessorType&.
    */
    template <class EditorType, class ProcessorType>
    class ScaleAbleAudioProcessEditorWrapper : public juce::AudioProcessorEditor,
                                               public juce::ComponentListener,
                                               public juce::Timer,
                                               public juce::ChangeListener,
                                               public juce::AsyncUpdater
    {
    public:
        explicit ScaleAbleAudioProcessEditorWrapper (ProcessorType& p)
            : juce::AudioProcessorEditor (p),
              hostType ((int) p.getHostKind()),
              productProcessor (&p),
              constrainer (std::make_unique<juce::ComponentBoundsConstrainer>()),
              skinStore (std::make_unique<juce::SharedResourcePointer<SkinDb::SkinStoreInternal>>())
        {
            static_assert (std::is_base_of_v<ZVAudioProcessorEditor, EditorType>,
                           "the wrapped editor derives from ZVAudioProcessorEditor");

            ++resizeGuard;
            editor = new EditorType (p);
            container = std::make_unique<ScalableContainer> (editor, true, 1.0f);
            setOpaque (true);
            editor->addComponentListener (this);
            addAndMakeVisible (*container);
            updateSizeFromContent();
            startTimer (100);
            --resizeGuard;

            if (editor->getEditorConstrainer() != nullptr)
            {
                setConstrainer (constrainer.get());
                updateSizeLimits();
            }

            (*skinStore)->addChangeListener (this);
        }

        ~ScaleAbleAudioProcessEditorWrapper() override
        {
            stopTimer();
            cancelPendingUpdate();

            (*skinStore)->removeChangeListener (this);
            skinStore.reset();

            setConstrainer (nullptr);
            constrainer.reset();

            if (editor != nullptr)
                editor->removeComponentListener (this);

            container.reset();   // deletes the real editor
            editor = nullptr;
        }

        //==========================================================================================
        /** Sizes the wrapper to the scaled size of the real editor. */
        void updateSizeFromContent()
        {
            ++resizeGuard;
            const float s = container->getScale();
            const int w = ScalableContainer::scaleLength (editor->getWidth(), s);
            const int h = ScalableContainer::scaleLength (editor->getHeight(), s);

            if (w != getWidth() || h != getHeight())
            {
                if (isWaveLabHost ((juce::PluginHostType::HostType) hostType))
                    setSize (w + 1, h);

                setSize (w, h);
            }

            --resizeGuard;
        }

        /** Gives the wrapper's constrainer the real editor's limits times the scale. */
        void updateSizeLimits()
        {
            if (auto* c = editor->getEditorConstrainer())
            {
                const float s = container->getScale();
                constrainer->setSizeLimits (ScalableContainer::scaleLength (c->getMinimumWidth(), s),
                                            ScalableContainer::scaleLength (c->getMinimumHeight(), s),
                                            ScalableContainer::scaleLength (c->getMaximumWidth(), s),
                                            ScalableContainer::scaleLength (c->getMaximumHeight(), s));
            }
        }

        //==========================================================================================
        void resized() override
        {
            ++resizeGuard;
            container->setBounds (0, 0, getWidth(), getHeight());
            --resizeGuard;
            triggerAsyncUpdate();
        }

        void setControlHighlight (ParameterControlHighlightInfo info) override
        {
            editor->setControlHighlight (info);
        }

        int getControlParameterIndex (juce::Component& component) override
        {
            for (auto* c = &component; c != nullptr; c = c->getParentComponent())
                if (auto* associated = dynamic_cast<PluginParameterAssociated*> (c))
                    return associated->parameterIndex;

            return editor->getControlParameterIndex (component);
        }

        /** Applies the stored scale, once. */
        void timerCallback() override
        {
            stopTimer();

            auto* pluginProperties = productProcessor->getPluginProperties();

            if (pluginProperties == nullptr || pluginProperties->propertiesFile == nullptr)
                return;

            const double stored = pluginProperties->propertiesFile->getDoubleValue ("ScaleFactor", 1.0);
            applyScaleFactor (*pluginProperties->propertiesFile, container.get(), ScalableContainer::limitScale (stored),
                              monitorArea);
        }

        void handleAsyncUpdate() override
        {
            updateSizeLimits();
        }

        void changeListenerCallback (juce::ChangeBroadcaster* source) override
        {
            if (skinStore != nullptr && source == &skinStore->get())
                repaint();
        }

        /** Follows a resize of the real editor, unless the wrapper caused it: while it changes
            sizes itself, or when the container gave the editor its size (a size divided by the
            scale does not always scale back to the same pixel). */
        void componentMovedOrResized (juce::Component& component, bool, bool wasResized) override
        {
            if (resizeGuard == 0 && &component == container->getContent() && wasResized
                && ! container->isContentAtGivenSize())
                updateSizeFromContent();
        }

        //==========================================================================================
        ScalableContainer* getContainer() const noexcept        { return container.get(); }
        EditorType* getEditor() const noexcept                  { return editor; }
        juce::ComponentBoundsConstrainer& getWrapperConstrainer() noexcept { return *constrainer; }

        /** Where the monitor areas come from when the scale is applied (the desktop when empty). */
        MonitorAreaLookup monitorArea;

    protected:
        int hostType = 0;
        std::unique_ptr<ScalableContainer> container;
        EditorType* editor = nullptr;
        ProcessorType* productProcessor = nullptr;
        int resizeGuard = 0;
        std::unique_ptr<juce::ComponentBoundsConstrainer> constrainer;
        std::unique_ptr<juce::SharedResourcePointer<SkinDb::SkinStoreInternal>> skinStore;

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleAbleAudioProcessEditorWrapper)
    };
}
