#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace ZvTest
{
    /** A wide product logo drawn by code: a light-blue wave and the product's short name. */
    std::unique_ptr<juce::Drawable> makeStandInLogo();
}
