#pragma once

#include "model/SkinStoreInternal.h"

namespace ZvLib
{
    /** A component's handle on one skin colour, kept current with the shared skin store. */
    class SkinColourReference : public juce::ChangeListener
    {
    public:
        SkinColourReference (const juce::Identifier& id, juce::Colour fallback);
        explicit SkinColourReference (const juce::Identifier& id);

        /** Copies the id and the cached colour without a lookup. */
        SkinColourReference (const SkinColourReference& other);

        /** Copies the id and the cached colour; the registration stays as it was. */
        SkinColourReference& operator= (const SkinColourReference& other);

        ~SkinColourReference() override;

        const juce::Colour& getColour() const noexcept { return colour; }

        void changeListenerCallback (juce::ChangeBroadcaster*) override;

    private:
        juce::SharedResourcePointer<SkinDb::SkinStoreInternal> store;
        juce::Identifier id;
        juce::Colour colour;

        JUCE_LEAK_DETECTOR (SkinColourReference)
    };
}
