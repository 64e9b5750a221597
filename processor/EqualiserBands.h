#pragma once

// The equaliser's four bands for bass: a low shelf under the fundamentals of the open strings,
// two peaks for the body and the growl, a high shelf for string and finger noise. The strip
// designs its filters from these and the editor names them in the knobs' tooltips.
namespace EqualiserBands
{
struct Band
{
    float frequencyHz;
    float q;
    const char* shape; // as the player reads it
};

inline constexpr Band bass { 80.0f, 0.707f, "low shelf" };
inline constexpr Band lowMid { 300.0f, 0.8f, "peak" };
inline constexpr Band middle { 900.0f, 0.8f, "peak" };
inline constexpr Band treble { 3500.0f, 0.707f, "high shelf" };
} // namespace EqualiserBands
