#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <optional>

namespace ZvLib
{
    /** The usable area of the monitor that holds a rectangle of the screen, or nothing when
        there is no such monitor (a host without a display). */
    using MonitorAreaLookup = std::function<std::optional<juce::Rectangle<int>> (juce::Rectangle<int> screenArea)>;

    /** Asks the desktop's displays; nothing when no display is known. */
    std::optional<juce::Rectangle<int>> findMonitorUserArea (juce::Rectangle<int> screenArea);

    /** Whether a host kind is one of the framework's WaveLab kinds. */
    bool isWaveLabHost (juce::PluginHostType::HostType kind);

    /**
        Stores scale (limited to a safe range) as "ScaleFactor" in the properties and applies it to
        a scalable container (a ScalableContainer): the editor around the container is resized to
        the scaled content, no smaller than the scaled minimum of the content editor's constrainer
        (100 x 100 without one) and, with such a constrainer, cut to the monitor; then the content
        is scaled. A null monitorArea asks the desktop.
    */
    void applyScaleFactor (juce::PropertySet& properties, juce::Component* container, float scale,
                           const MonitorAreaLookup& monitorArea = {});
}
