#include "model/SkinColourReference.h"

namespace ZvLib
{
    SkinColourReference::SkinColourReference (const juce::Identifier& colourId, juce::Colour fallback)
        : id (colourId),
          colour (store->getColour (colourId, fallback, true))
    {
        store->colourChangeBroadcaster.addChangeListener (this);
    }

    SkinColourReference::SkinColourReference (const juce::Identifier& colourId)
        : SkinColourReference (colourId, juce::Colour (0xffd3d3d3u))
    {
    }

    SkinColourReference::SkinColourReference (const SkinColourReference& other)
        : juce::ChangeListener(),
          id (other.id),
          colour (other.colour)
    {
        store->colourChangeBroadcaster.addChangeListener (this);
    }

    SkinColourReference& SkinColourReference::operator= (const SkinColourReference& other)
    {
        id = other.id;
        colour = other.colour;
        return *this;
    }

    SkinColourReference::~SkinColourReference()
    {
        store->colourChangeBroadcaster.removeChangeListener (this);
    }

    void SkinColourReference::changeListenerCallback (juce::ChangeBroadcaster*)
    {
        colour = store->getColour (id, colour, false);
    }
}
