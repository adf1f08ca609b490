// Writes the built-in impulse response "VEQ2_20171130" in the tree impulse format: four channels
// (LL, LR, RL, RR) of 96022 samples at 192 kHz. LL and RR carry a minimum-phase equaliser curve,
// LR and RL a faint, darker and slightly delayed cross-feed of it. Everything is computed here
// from closed formulas, so every run writes the same bytes.
//
// Usage: veq2_impulsegen OUTPUT_FILE

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace
{
    constexpr int numChannels = 4;
    constexpr int numSamples = 96022;
    constexpr double sampleRate = 192000.0;
    // 2^18 = 262144 points, more than twice the 96022 kept samples, with bins 192000 / 262144 ≈
    // 0.73 Hz apart; n must be a power of two for fft.
    constexpr int fftOrder = 18;
    constexpr int fftSize = 1 << fftOrder;
    constexpr double pi = 3.14159265358979323846;

    using Complex = std::complex<double>;

    // In-place radix-2 transform; inverse includes the 1/N scaling.
    void fft (std::vector<Complex>& x, bool inverse)
    {
        const auto n = x.size();

        // Bit-reversal reordering: j is i with its bits reversed, advanced by a carry from the top
        // bit down; for n = 8, i = 1, 3, 6 give j = 4, 6, 3, and the i < j test swaps each pair
        // once.
        for (size_t i = 1, j = 0; i < n; ++i)
        {
            auto bit = n >> 1;

            for (; (j & bit) != 0; bit >>= 1)
                j ^= bit;

            j ^= bit;

            if (i < j)
                std::swap (x[i], x[j]);
        }

        for (size_t length = 2; length <= n; length <<= 1)
        {
            // Forward stages use e^(-2πik/length) and inverse ones e^(+2πik/length); the twiddle
            // is computed afresh for each k, so its error does not grow as k does.
            const double angle = (inverse ? 2.0 : -2.0) * pi / (double) length;
            const auto half = length / 2;

            for (size_t start = 0; start < n; start += length)
            {
                for (size_t k = 0; k < half; ++k)
                {
                    const Complex w (std::cos (angle * (double) k), std::sin (angle * (double) k));
                    const auto a = x[start + k];
                    const auto b = x[start + k + half] * w;
                    x[start + k] = a + b;
                    x[start + k + half] = a - b;
                }
            }
        }

        if (inverse)
            for (auto& v : x)
                v /= (double) n;
    }

    double gaussianBand (double frequency, double centre, double gainDb, double widthOctaves)
    {
        // A bell on a log-frequency axis: gainDb at centre and about 0.61 × gainDb one
        // widthOctaves away, e.g. the presence band gives 1.5 dB at 3200 Hz and about 0.91 dB at
        // 3200 × 2^0.9 ≈ 5970 Hz.
        const auto octaves = std::log2 (frequency / centre) / widthOctaves;
        return gainDb * std::exp (-0.5 * octaves * octaves);
    }

    // The equaliser curve in dB: a warm low shelf, a small cut in the low mids, a gentle
    // presence lift, an air shelf and a soft roll-off far above the audible band.
    double targetDb (double frequency)
    {
        // Bin 0 is 0 Hz, where log2 in gaussianBand would be undefined; the clamp avoids that.
        const auto f = std::max (frequency, 1.0);
        const auto lowShelf = 3.0 / (1.0 + (f / 110.0) * (f / 110.0));
        const auto lowMidCut = gaussianBand (f, 350.0, -1.5, 0.7);
        const auto presence = gaussianBand (f, 3200.0, 1.5, 0.9);
        const auto airRatio = (f / 11000.0) * (f / 11000.0);
        const auto air = 2.5 * airRatio / (1.0 + airRatio);
        // The 16th power makes this steep: about −3.0 dB at 21 kHz and about −48 dB at 42 kHz.
        const auto rollOff = -10.0 * std::log10 (1.0 + std::pow (f / 21000.0, 16.0));
        return lowShelf + lowMidCut + presence + air + rollOff;
    }

    // Minimum-phase spectrum with the target magnitude, by folding the real cepstrum.
    std::vector<Complex> minimumPhaseSpectrum()
    {
        std::vector<Complex> x (fftSize);

        for (int k = 0; k <= fftSize / 2; ++k)
        {
            const auto f = (double) k * sampleRate / fftSize;
            // Natural-log magnitude (dB × ln 10 / 20), mirrored so that the cepstrum from the
            // inverse transform is real.
            const auto logMagnitude = targetDb (f) * std::log (10.0) / 20.0;
            x[(size_t) k] = logMagnitude;

            if (k > 0 && k < fftSize / 2)
                x[(size_t) (fftSize - k)] = logMagnitude;
        }

        fft (x, true);

        // Folding keeps c[0] and c[N/2] once, doubles the causal part and zeroes the anticausal
        // part; the forward transform then gives the log spectrum of the minimum-phase filter, and
        // exp turns it into that spectrum.
        for (int n = 1; n < fftSize / 2; ++n)
        {
            x[(size_t) n] *= 2.0;
            x[(size_t) (fftSize - n)] = 0.0;
        }

        fft (x, false);

        for (auto& v : x)
            v = std::exp (v);

        return x;
    }

    // Taken by value because fft works in place.
    std::vector<float> toImpulse (std::vector<Complex> spectrum)
    {
        fft (spectrum, true);

        std::vector<float> samples ((size_t) numSamples);
        // A raised cosine over the last 4096 samples, from 1 down towards 0 (0.5 at its midpoint),
        // so cutting the response at 96022 samples leaves no step.
        const int fadeLength = 4096;

        for (int n = 0; n < numSamples; ++n)
        {
            auto v = spectrum[(size_t) n].real();

            if (n >= numSamples - fadeLength)
                v *= 0.5 + 0.5 * std::cos (pi * (double) (n - (numSamples - fadeLength)) / fadeLength);

            samples[(size_t) n] = (float) v;
        }

        return samples;
    }

    // ---- The framework's binary tree form, written byte by byte ------------------------------

    struct Writer
    {
        std::vector<unsigned char> bytes;

        void byte (int b) { bytes.push_back ((unsigned char) b); }

        void raw (const void* data, size_t size)
        {
            const auto* p = static_cast<const unsigned char*> (data);
            bytes.insert (bytes.end(), p, p + size);
        }

        void littleEndian (std::uint64_t value, int numBytes)
        {
            for (int i = 0; i < numBytes; ++i)
                byte ((int) ((value >> (8 * i)) & 0xff));
        }

        void string (const std::string& s)
        {
            raw (s.data(), s.size());
            byte (0);
        }

        // One byte for the count of value bytes, then those bytes, low byte first: 0 is the single
        // byte 0, and 96022 (0x17716) is 03 16 77 01.
        void compressedInt (std::uint32_t value)
        {
            int numBytes = 0;

            for (auto v = value; v != 0; v >>= 8)
                ++numBytes;

            byte (numBytes);
            littleEndian (value, numBytes);
        }

        // A property is its zero-terminated name, the compressed size of its value with the type
        // byte counted, the type byte, then the payload; here the types are 1 int, 4 double, 2
        // true, 3 false, 5 string and 8 binary.
        void intProperty (const std::string& name, std::int32_t value)
        {
            string (name);
            compressedInt (5);
            byte (1);
            littleEndian ((std::uint32_t) value, 4);
        }

        void doubleProperty (const std::string& name, double value)
        {
            std::uint64_t bits = 0;
            std::memcpy (&bits, &value, sizeof (bits));
            string (name);
            compressedInt (9);
            byte (4);
            littleEndian (bits, 8);
        }

        void boolProperty (const std::string& name, bool value)
        {
            string (name);
            compressedInt (1);
            byte (value ? 2 : 3);
        }

        void stringProperty (const std::string& name, const std::string& value)
        {
            string (name);
            // Two more than the text, for the type byte and the terminating zero.
            compressedInt ((std::uint32_t) value.size() + 2);
            byte (5);
            string (value);
        }

        void floatsProperty (const std::string& name, const std::vector<std::vector<float>>& channels)
        {
            // Four bytes per sample, channels one after another, each complete: 4 × 4 × 96022 =
            // 1536352 bytes, plus the type byte.
            std::uint32_t size = 0;

            for (auto& c : channels)
                size += (std::uint32_t) (c.size() * 4);

            string (name);
            compressedInt (size + 1);
            byte (8);

            for (auto& c : channels)
            {
                for (auto sample : c)
                {
                    std::uint32_t bits = 0;
                    std::memcpy (&bits, &sample, sizeof (bits));
                    littleEndian (bits, 4);
                }
            }
        }
    };
}

int main (int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: %s OUTPUT_FILE\n", argv[0]);
        return 2;
    }

    const auto direct = minimumPhaseSpectrum();

    // Cross-feed: 30 dB down, first-order low-pass at 700 Hz, 0.3 ms later.
    auto cross = direct;
    // 10^(−1.5) ≈ 0.0316 in amplitude.
    const double crossGain = std::pow (10.0, -30.0 / 20.0);
    // 57.6 samples, a fractional delay that only a phase slope can give.
    const double crossDelay = 0.0003 * sampleRate;

    for (int k = 0; k <= fftSize / 2; ++k)
    {
        const auto f = (double) k * sampleRate / fftSize;
        // A linear phase of −2πk·d/N delays the whole response by d samples.
        const auto phase = -2.0 * pi * (double) k * crossDelay / fftSize;
        // 1 / (1 + j·f/700) is a first-order low-pass, 3 dB down at 700 Hz and falling 6 dB per
        // octave above it.
        const auto shape = crossGain / Complex (1.0, f / 700.0) * std::polar (1.0, phase);
        cross[(size_t) k] *= shape;

        // The conjugate mirror keeps the inverse transform real.
        if (k > 0 && k < fftSize / 2)
            cross[(size_t) (fftSize - k)] = std::conj (cross[(size_t) k]);
    }

    const auto directImpulse = toImpulse (direct);
    const auto crossImpulse = toImpulse (cross);
    const std::vector<std::vector<float>> channels { directImpulse, crossImpulse, crossImpulse, directImpulse };

    Writer w;
    // After a node's name come its property count, its properties, then its child count: the root
    // has 0 properties and 2 children, and each child ends with 0 children.
    w.string ("NuvoctalImpulseFormat");
    w.compressedInt (0);
    w.compressedInt (2);

    w.string ("AudioData");
    w.compressedInt (4);
    w.intProperty ("NumChannels", numChannels);
    w.intProperty ("NumSamples", numSamples);
    w.floatsProperty ("SampleData", channels);
    w.doubleProperty ("SampleRate", sampleRate);
    w.compressedInt (0);

    w.string ("ImpulseFileAttributes");
    w.compressedInt (3);
    w.stringProperty ("Description", "");
    w.boolProperty ("HDIR", false);
    w.boolProperty ("Changeable", true);
    w.compressedInt (0);

    const std::string path (argv[1]);
    // The output is written to a side file and then renamed over the path, so the path never holds
    // a partly written file.
    const auto temporary = path + ".tmp";
    auto* out = std::fopen (temporary.c_str(), "wb");

    // fclose is checked too, since a buffered write can fail only as the file closes.
    if (out == nullptr || std::fwrite (w.bytes.data(), 1, w.bytes.size(), out) != w.bytes.size() || std::fclose (out) != 0)
    {
        std::fprintf (stderr, "cannot write %s\n", temporary.c_str());
        return 1;
    }

    if (std::rename (temporary.c_str(), path.c_str()) != 0)
    {
        std::fprintf (stderr, "cannot rename to %s\n", path.c_str());
        return 1;
    }

    return 0;
}
