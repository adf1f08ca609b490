#pragma once

namespace ZvLib
{
namespace IPP
{

/** Object kinds of the transform pools. They hold nothing: no platform transform backs them. */
struct FFT_R_32 {};
struct FFT_C_32fc {};

} // namespace IPP
} // namespace ZvLib
