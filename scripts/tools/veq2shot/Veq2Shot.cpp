// veq2shot: writes a picture of the product's editor as a host shows it.
//   veq2shot OUT.png [--scale FACTOR] [--gain DB]
// The editor runs on the X display of DISPLAY (Xvfb will do) with the test signal of
// EditorShot.h going through the processor; FACTOR is stored as "ScaleFactor" first and DB
// (a number of decibels, or -oo) is set on "Output Gain" before the editor opens. The
// processor gets an empty HOME of its own, so no user settings are read or written.
#include "EditorShot.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    juce::String out;
    Veq2Shot::Options options;

    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);

        if (arg == "--scale" && i + 1 < argc)
            options.scaleFactor = juce::String (argv[++i]).getFloatValue();
        else if (arg == "--gain" && i + 1 < argc)
            options.gainText = argv[++i];
        else if (out.isEmpty() && ! arg.startsWith ("-"))
            out = arg;
        else
            out = {};
    }

    if (out.isEmpty() || ! (options.scaleFactor > 0.0f))
    {
        std::cerr << "usage: veq2shot OUT.png [--scale FACTOR] [--gain DB]" << std::endl;
        return 2;
    }

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::cerr << "veq2shot: no X display (run it under xvfb-run)" << std::endl;
        return 2;
    }

    char pattern[] = "/tmp/veq2shot-home-XXXXXX";
    const char* home = mkdtemp (pattern);
    if (home == nullptr)
        return 1;

    setenv ("HOME", home, 1);
    setenv ("XDG_CONFIG_HOME", (std::string (home) + "/.config").c_str(), 1);

    int result = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (out);
        const auto shot = Veq2Shot::shootEditor (options);

        if (shot.error.isNotEmpty())
        {
            std::cerr << "veq2shot: " << shot.error << std::endl;
            result = 1;
        }
        else if (! Veq2Shot::writePng (shot.image, file))
        {
            std::cerr << "veq2shot: cannot write " << file.getFullPathName() << std::endl;
            result = 1;
        }
        else
        {
            std::cout << "veq2shot: " << shot.image.getWidth() << " x " << shot.image.getHeight()
                      << " at scale " << options.scaleFactor << ", gain " << shot.faderText << " -> " << file.getFullPathName() << std::endl;
        }
    }

    juce::File (juce::String (home)).deleteRecursively();
    return result;
}
