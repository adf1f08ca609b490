#pragma once

namespace ZvLib
{

/** Object kind of the half-band filter pool; it holds nothing. */
struct HalfBandFilterFrequencyDomainPerm {};

} // namespace ZvLib
