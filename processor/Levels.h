#pragma once

#include <algorithm>
#include <cmath>

// Level conventions shared by the chain, its meters and the editor that draws them.
namespace Levels
{
// Meters read anything quieter than this as silence.
inline constexpr float meterFloorDb = -80.0f;
// The gain-reduction read-out, and its meter, span 0 to 24 dB: more than a bass compressor
// ever takes off a peak.
inline constexpr float maximumShownGainReductionDb = 24.0f;
// Gains of this level or below are silence: a knob at its bottom end mutes.
inline constexpr float silenceDb = -100.0f;

// 10^(dB / 20); 0 at or below -100 dB.
inline float gainFromDecibels (float decibels) noexcept
{
    return decibels > silenceDb ? std::pow (10.0f, decibels * 0.05f) : 0.0f;
}

// 20 log10 (gain), floored at the meters' -80 dB; a gain of 0 or less reads -80.
inline float meterDecibels (float gain) noexcept
{
    return gain > 0.0f ? std::max (meterFloorDb, std::log10 (gain) * 20.0f) : meterFloorDb;
}
} // namespace Levels
