// Runs a fuzz target's entry point without libFuzzer, for the test suite: each file named, and
// each file in each folder named (in name order), is passed in once. A failing check in the target
// aborts, as it would under the fuzzer; the name printed last is the input that did it. HOME is a
// fresh temporary folder, and what the process may write to a file is capped.

#include "FuzzTarget.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{
    bool replay (const std::filesystem::path& path)
    {
        std::ifstream stream (path, std::ios::binary);
        if (! stream)
        {
            std::fprintf (stderr, "cannot read %s\n", path.c_str());
            return false;
        }
        const std::vector<char> bytes ((std::istreambuf_iterator<char> (stream)), std::istreambuf_iterator<char>());
        std::printf ("%s (%zu bytes)\n", path.c_str(), bytes.size());
        std::fflush (stdout);
        LLVMFuzzerTestOneInput (reinterpret_cast<const std::uint8_t*> (bytes.data()), bytes.size());
        return true;
    }
}

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s FILE_OR_FOLDER...\n", argv[0]);
        return 2;
    }

    const auto home = std::filesystem::temp_directory_path() / ("veq2-replay-home-" + std::to_string (::getpid()));
    std::filesystem::create_directories (home);
    ::setenv ("HOME", home.c_str(), 1);

    const rlimit fileSize { 256 << 20, 256 << 20 };
    ::setrlimit (RLIMIT_FSIZE, &fileSize);

    int inputs = 0;
    for (int i = 1; i < argc; ++i)
    {
        const std::filesystem::path named (argv[i]);
        std::vector<std::filesystem::path> files;
        std::error_code error;
        if (std::filesystem::is_directory (named, error))
        {
            for (const auto& entry : std::filesystem::directory_iterator (named, error))
                if (entry.is_regular_file())
                    files.push_back (entry.path());
            std::sort (files.begin(), files.end());
        }
        else
        {
            files.push_back (named);
        }

        for (const auto& file : files)
        {
            if (! replay (file))
            {
                inputs = -1;
                break;
            }
            ++inputs;
        }
        if (inputs < 0)
            break;
    }

    std::error_code ignored;
    std::filesystem::remove_all (home, ignored);

    if (inputs < 0)
        return 1;

    // An empty folder replays nothing, which would pass whatever the target does.
    if (inputs == 0)
    {
        std::fprintf (stderr, "no inputs found\n");
        return 1;
    }
    std::printf ("%d inputs replayed\n", inputs);
    return 0;
}
