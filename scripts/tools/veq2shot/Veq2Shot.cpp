// veq2shot: writes a picture of the product's editor as a host shows it.
//   veq2shot OUT.png [--scale FACTOR] [--gain DB]
// The editor runs on the X display of DISPLAY (Xvfb will do) with the test signal of
// EditorShot.h going through the processor; FACTOR is stored as "ScaleFactor" first and DB
// (a number of decibels, or -oo or -inf, see ../common/GainArgument.h) is set on "Output Gain"
// before the editor opens. The processor gets an empty HOME of its own in the temporary folder
// (TMPDIR), removed at the end, so no user settings are read or written.
#include "EditorShot.h"

#include "../common/CommandLine.h"
#include "../common/GainArgument.h"
#include "../common/TemporaryFolder.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    const char* usage = "usage: veq2shot OUT.png [--scale FACTOR] [--gain DB]";
    juce::String out;
    Veq2Shot::Options options;
    bool understood = true;

    for (int i = 1; i < argc && understood; ++i)
    {
        const juce::String arg (argv[i]);
        const juce::String value (i + 1 < argc ? argv[i + 1] : "");

        if (arg == "--scale" && Veq2Tools::CommandLine::isDecimal (value) && value.getFloatValue() > 0.0f)
        {
            options.scaleFactor = value.getFloatValue();
            ++i;
        }
        else if (arg == "--gain")
        {
            const auto gain = Veq2Tools::GainArgument::parse (value);
            if (! gain.has_value())
            {
                std::cerr << "veq2shot: --gain takes " << Veq2Tools::GainArgument::expected
                          << (i + 1 < argc ? ", not \"" + value + "\"" : juce::String()) << std::endl;
                return 2;
            }
            options.gainText = gain->text;
            ++i;
        }
        else if (arg == "-h" || arg == "--help")
        {
            std::cout << usage << std::endl;
            return 0;
        }
        else if (out.isEmpty() && ! arg.startsWith ("-"))
            out = arg;
        else
            understood = false;
    }

    if (! understood || out.isEmpty())
    {
        std::cerr << usage << std::endl;
        return 2;
    }

    if (std::getenv ("DISPLAY") == nullptr)
    {
        std::cerr << "veq2shot: no X display (run it under xvfb-run)" << std::endl;
        return 2;
    }

    const Veq2Tools::TemporaryFolder home ("veq2shot-home");
    if (! home.exists())
    {
        std::cerr << "veq2shot: cannot make a folder in the temporary folder" << std::endl;
        return 1;
    }

    setenv ("HOME", home.getFile().getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_CONFIG_HOME", home.getFile().getChildFile (".config").getFullPathName().toRawUTF8(), 1);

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

    return result;
}
