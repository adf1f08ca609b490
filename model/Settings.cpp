#include "model/Settings.h"

#include "dsp/StateValue.h"

#include <cmath>

namespace ZvLib
{
    Settings::Settings (const juce::Identifier& treeType)
        : state (treeType)
    {
        state.addListener (this);
    }

    Settings::~Settings()
    {
        const juce::ScopedLock sl (lock);
        state.removeListener (this);
    }

    template <typename T, typename Equal>
    void Settings::setValue (const juce::Identifier& name, T value, Equal&& equalsStored)
    {
        const juce::ScopedLock sl (lock);

        if (const auto* stored = state.getPropertyPointer (name); stored != nullptr && equalsStored (*stored))
            return;

        // The tree calls valueTreePropertyChanged synchronously, so a real change counts twice.
        state.setProperty (name, value, nullptr);
        ++changeCounter;
    }

    void Settings::setInt (const juce::Identifier& name, int value)
    {
        setValue (name, value, [value] (const juce::var& stored) {
            return ! (stored.isDouble() && std::isnan ((double) stored)) && StateValue::toInt (stored, value) == value;
        });
    }

    void Settings::setBool (const juce::Identifier& name, bool value)
    {
        setValue (name, value, [value] (const juce::var& stored) { return static_cast<bool> (stored) == value; });
    }

    void Settings::setFloat (const juce::Identifier& name, float value)
    {
        // A NaN on either side compares unequal, so it is always stored.
        setValue (name, static_cast<double> (value),
                  [value] (const juce::var& stored) { return StateValue::clampToFloat ((double) stored, std::nanf ("")) == value; });
    }

    int Settings::getInt (const juce::Identifier& name, int defaultValue) const
    {
        const juce::ScopedLock sl (lock);
        return StateValue::toInt (state.getProperty (name, defaultValue), defaultValue);
    }

    bool Settings::getBool (const juce::Identifier& name, bool defaultValue) const
    {
        const juce::ScopedLock sl (lock);
        return static_cast<bool> (state.getProperty (name, defaultValue));
    }

    double Settings::getDouble (const juce::Identifier& name, double defaultValue) const
    {
        const juce::ScopedLock sl (lock);
        return static_cast<double> (state.getProperty (name, defaultValue));
    }

    float Settings::getFloat (const juce::Identifier& name, float defaultValue) const
    {
        const juce::ScopedLock sl (lock);
        return StateValue::toFloat (state.getProperty (name, defaultValue), defaultValue);
    }

    bool Settings::setChildTree (const juce::Identifier& name, const juce::ValueTree& tree)
    {
        const juce::ScopedLock sl (lock);

        auto node = state.getChildWithName (name);

        if (node.isValid())
        {
            if (node.getNumChildren() == 1 && node.getChild (0).isEquivalentTo (tree))
                return false;

            node.removeAllChildren (nullptr);
        }
        else
        {
            node = juce::ValueTree (name);
            state.appendChild (node, nullptr);
        }

        // A copy, so the caller's tree and ours never share data or a parent.
        if (tree.isValid())
            node.appendChild (tree.createCopy(), nullptr);

        ++changeCounter;
        sendChangeMessage();
        return true;
    }

    juce::ValueTree Settings::getChildTree (const juce::Identifier& name) const
    {
        const juce::ScopedLock sl (lock);
        const auto node = state.getChildWithName (name);

        if (! node.isValid() || node.getNumChildren() == 0)
            return {};

        return node.getChild (0).createCopy();
    }

    void Settings::referToProperty (juce::Value& value, const juce::Identifier& name, const juce::var& valueWhenMissing)
    {
        const juce::ScopedLock sl (lock);

        if (! state.hasProperty (name))
            state.setProperty (name, valueWhenMissing, nullptr);

        value.referTo (state.getPropertyAsValue (name, nullptr));
    }

    void Settings::releaseProperty (juce::Value& value)
    {
        const juce::ScopedLock sl (lock);
        value.referTo (juce::Value());
    }

    juce::ValueTree Settings::getStateCopy() const
    {
        const juce::ScopedLock sl (lock);
        return state.createCopy();
    }

    void Settings::replaceState (const juce::ValueTree& newState, bool asIs)
    {
        const juce::ScopedLock sl (lock);

        state.removeListener (this);

        if (newState.isValid())
            state = asIs ? newState : newState.createCopy();
        else
            state = juce::ValueTree (state.getType());

        removeFailingValues();
        state.addListener (this);

        for (auto* broadcaster : extraBroadcasters)
            broadcaster->sendChangeMessage();

        ++changeCounter;
        sendChangeMessage();
        stateReplacedBroadcaster.sendChangeMessage();
    }

    void Settings::readFromParentTree (const juce::ValueTree& parentTree)
    {
        juce::Identifier type;
        {
            const juce::ScopedLock sl (lock);
            type = state.getType();
        }

        replaceState (parentTree.getChildWithName (type), false);
    }

    void Settings::valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&)
    {
        ++changeCounter;
        sendChangeMessage();
    }

    void Settings::addExtraBroadcaster (juce::ChangeBroadcaster* broadcaster)
    {
        const juce::ScopedLock sl (lock);
        extraBroadcasters.push_back (broadcaster);
    }

    void Settings::addValueCheck (const juce::Identifier& name, std::function<bool (double)> isAcceptable)
    {
        const juce::ScopedLock sl (lock);
        valueChecks.push_back ({ name, std::move (isAcceptable) });
    }

    void Settings::removeFailingValues()
    {
        for (const auto& check : valueChecks)
        {
            const auto* value = state.getPropertyPointer (check.name);

            if (value == nullptr)
                continue;

            const auto isNumberOrText = value->isInt() || value->isInt64() || value->isDouble() || value->isBool() || value->isString();

            if (! isNumberOrText || ! check.isAcceptable ((double) *value))
                state.removeProperty (check.name, nullptr);
        }
    }
}
