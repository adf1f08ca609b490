// veq2shot: writes a picture of the product's editor as a host shows it.
//   veq2shot OUT.png [--scale FACTOR] [--gain DB]
// The editor runs on the X display of DISPLAY (Xvfb will do) with the test signal of
// EditorShot.h going through the processor; FACTOR is stored as "ScaleFactor" first and DB
// (a number of decibels, or -oo or -inf, see ../common/GainArgument.h) is set on "Output Gain"
// before the editor opens. The processor gets an empty HOME of its own in the temporary folder
// (TMPDIR), removed at the end, so no user settings are read or written.
#include "EditorShot.h"
#include "gui/ScalableContainer.h"

#include "../common/CommandLine.h"
#include "../common/OutputFile.h"
#include "../common/GainArgument.h"
#include "../common/TemporaryFolder.h"

#include <cstdlib>
#include <iostream>
#include <string>

int main (int argc, char** argv)
{
    // Before any thread starts: a signal may reach any of them.
    Veq2Tools::OutputFile::prepareSignals();
    const char* usage = "usage: veq2shot OUT.png [--scale FACTOR] [--gain DB]";
    const auto refuse = [&] (const juce::String& reason)
    {
        std::cerr << "veq2shot: " << reason << std::endl << usage << std::endl;
        return 2;
    };

    // A number without the zeros after its point: "0.25", "4".
    const auto plain = [] (float number)
    {
        auto text = juce::String (number, 2);
        while (text.containsChar ('.') && (text.endsWithChar ('0') || text.endsWithChar ('.')))
            text = text.dropLastCharacters (1);
        return text;
    };

    const Veq2Tools::CommandLine commandLine (argc, argv);
    const auto& args = commandLine.args;
    if (commandLine.encodingError().isNotEmpty())
        return refuse (commandLine.encodingError());

    juce::String out;
    Veq2Shot::Options options;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        const bool given = i + 1 < args.size();
        const auto value = given ? args[i + 1] : juce::String();

        if (arg == "--scale")
        {
            // The editor's own range: a stored factor outside it would be limited without a word.
            const auto lowest = ZvLib::ScalableContainer::minimumScale, highest = ZvLib::ScalableContainer::maximumScale;
            if (! Veq2Tools::CommandLine::isDecimal (value) || value.getDoubleValue() < lowest || value.getDoubleValue() > highest)
                return refuse ("--scale takes a factor from " + plain (lowest) + " to " + plain (highest)
                               + (given ? ", not \"" + value + "\"" : juce::String()));
            options.scaleFactor = value.getFloatValue();
            ++i;
        }
        else if (arg == "--gain")
        {
            const auto gain = Veq2Tools::GainArgument::parse (value);
            if (! gain.has_value())
            {
                std::cerr << "veq2shot: --gain takes " << Veq2Tools::GainArgument::expected
                          << (given ? ", not \"" + value + "\"" : juce::String()) << std::endl;
                return 2;
            }
            if (gain->clampNote().isNotEmpty())
                std::cerr << "veq2shot: " << gain->clampNote() << std::endl;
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
        else if (arg.startsWith ("-"))
            return refuse ("unknown option " + arg);
        else
            return refuse ("one picture at a time: " + out + " and " + arg);
    }

    if (out.isEmpty())
        return refuse ("no picture named");
    // It writes a PNG picture and nothing else: a name that does not say so is taken for a slip
    // (a sound file's name given in its place), and a folder is never replaced.
    if (! out.endsWithIgnoreCase (".png"))
        return refuse (out + " does not end in .png: name the picture NAME.png");
    if (const auto refusal = Veq2Tools::OutputFile::refusal (juce::File::getCurrentWorkingDirectory().getChildFile (out)); refusal.isNotEmpty())
        return refuse (refusal);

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
        else if (const auto error = Veq2Shot::writePng (shot.image, file); error.isNotEmpty())
        {
            std::cerr << "veq2shot: " << error << std::endl;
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
