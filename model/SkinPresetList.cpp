#include "model/SkinPresetList.h"

namespace ZvLib::SkinDb
{
    void SkinPresetList::setLastPresetSelected (const juce::String& name)
    {
        presets.setProperty ("lastPresetSelected", name, nullptr);
    }

    juce::String SkinPresetList::getLastPresetSelected() const
    {
        return presets.getProperty ("lastPresetSelected", juce::String()).toString();
    }

    void SkinPresetList::setWasChanged (bool wasChanged)
    {
        presets.setProperty ("wasChanged", wasChanged, nullptr);
    }

    juce::String SkinPresetList::getPresetName (int index) const
    {
        return presets.getChild (index).getProperty ("name", juce::String()).toString();
    }

    juce::ValueTree SkinPresetList::findPreset (const juce::String& name) const
    {
        for (const auto& child : presets)
            if (child.getProperty ("name").toString() == name && child.hasProperty ("name"))
                return child;

        return {};
    }

    bool SkinPresetList::hasPreset (const juce::String& name) const
    {
        return findPreset (name).isValid();
    }

    bool SkinPresetList::isFactoryPreset (const juce::String& name) const
    {
        return static_cast<bool> (findPreset (name).getProperty ("factory", false));
    }

    void SkinPresetList::setFactory (const juce::String& name, bool isFactory)
    {
        if (auto preset = findPreset (name); preset.isValid())
            preset.setProperty ("factory", isFactory, nullptr);
    }

    void SkinPresetList::removePreset (const juce::String& name)
    {
        for (int i = presets.getNumChildren(); --i >= 0;)
        {
            const auto child = presets.getChild (i);
            if (child.hasProperty ("name") && child.getProperty ("name").toString() == name)
                presets.removeChild (i, nullptr);
        }
    }

    void SkinPresetList::addPreset (const juce::ValueTree& preset, const juce::String& name)
    {
        removePreset (name);

        auto copy = preset.isValid() ? preset.createCopy() : juce::ValueTree ("Skin");
        copy.setProperty ("name", name, nullptr);
        presets.appendChild (copy, nullptr);
    }
}
