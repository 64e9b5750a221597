#pragma once

// The parameter IDs: the only names by which the processor, the editor, the tools and the
// tests refer to a setting. They are also the keys of the saved state, so they never change.
namespace ParameterIds
{
inline constexpr const char* downTuneOn = "downTuneOn";
inline constexpr const char* tunerOn = "tunerOn";
inline constexpr const char* gateOn = "gateOn";
inline constexpr const char* compressorOn = "compressorOn";
inline constexpr const char* distortionOn = "distortionOn";
inline constexpr const char* eqOn = "eqOn";
inline constexpr const char* gateThreshold = "gateThreshold";
inline constexpr const char* gateRelease = "gateRelease";
inline constexpr const char* gateGain = "gateGain";
inline constexpr const char* compThreshold = "compThreshold";
inline constexpr const char* compRatio = "compRatio";
inline constexpr const char* compGain = "compGain";
inline constexpr const char* drive = "drive";
inline constexpr const char* mix = "mix";
inline constexpr const char* distGain = "distGain";
inline constexpr const char* bass = "bass";
inline constexpr const char* lowMid = "lowMid";
inline constexpr const char* middle = "middle";
inline constexpr const char* treble = "treble";
inline constexpr const char* output = "output";
// Added after the first twenty: appended, so the earlier parameters keep their index.
inline constexpr const char* downTuneMono = "downTuneMono";

} // namespace ParameterIds
