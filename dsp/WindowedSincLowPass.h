#pragma once

namespace ZvLib
{

/** Window kinds of designWindowedSincLowPass. */
enum class SincWindowKind
{
    blackman = 1,
    hann = 2,
    hamming = 3
};

/** Writes a windowed-sinc low-pass of `length` taps with its cut-off at `cutOff` (a fraction of
    the sample rate), computed in double precision and stored as float. The taps are not
    normalised. A single tap is a unit tap; a length below 1 writes nothing. */
void designWindowedSincLowPass (float* taps, int length, SincWindowKind window, double cutOff);

} // namespace ZvLib
