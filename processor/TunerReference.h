#pragma once

#include <cmath>

// The pitch of A4 that names the notes: 440 Hz unless the band tunes to another (432 Hz, or a
// piano a little off), from 430 to 450 Hz in whole hertz.
namespace TunerReference
{
inline constexpr float defaultHz = 440.0f;
inline constexpr float lowestHz = 430.0f;
inline constexpr float highestHz = 450.0f;

// A usable reference: a whole number of hertz within the range; anything else gives the default.
inline float limited (float a4Hz)
{
    const auto whole = std::round (a4Hz);
    return std::isfinite (a4Hz) && whole >= lowestHz && whole <= highestHz ? whole : defaultHz;
}
} // namespace TunerReference
