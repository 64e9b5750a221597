#pragma once

#include "processor/ParameterIds.h"

#include <array>
#include <cstring>

// Every setting of the channel strip as data: identifier, display name, range and default, in
// the order the parameters are created (their index order, which hosts and saved states rely
// on). The parameter layout, the defaults of a settings snapshot and the tools' help text are
// all generated from this one table.
struct ParameterSpec
{
    const char* id;
    const char* name;
    bool isSwitch;
    // Continuous controls only; a switch is 0 (off) or 1 (on) and ignores these.
    float start, end, interval, skew;
    // In the parameter's own unit; a switch's is 0 or 1.
    float defaultValue;
    const char* label;
};

namespace ParameterTable
{
// The skew of 0.5 on release and ratio gives the short times and gentle ratios, where a bass
// player spends most of the knob, more of its travel.
// clang-format off
inline constexpr std::array<ParameterSpec, 21> all { {
    //  id                         name                isSwitch start    end     interval skew  default label
    { ParameterIds::downTuneOn,    "DownTune",         true,    0.0f,    1.0f,   1.0f,    1.0f, 0.0f,    "" },
    { ParameterIds::tunerOn,       "Tuner On",         true,    0.0f,    1.0f,   1.0f,    1.0f, 0.0f,    "" },
    { ParameterIds::gateOn,        "Gate On",          true,    0.0f,    1.0f,   1.0f,    1.0f, 1.0f,    "" },
    { ParameterIds::compressorOn,  "Compressor On",    true,    0.0f,    1.0f,   1.0f,    1.0f, 1.0f,    "" },
    { ParameterIds::distortionOn,  "Distortion On",    true,    0.0f,    1.0f,   1.0f,    1.0f, 1.0f,    "" },
    { ParameterIds::eqOn,          "EQ On",            true,    0.0f,    1.0f,   1.0f,    1.0f, 1.0f,    "" },
    { ParameterIds::gateThreshold, "Gate Threshold",   false, -80.0f,  -10.0f,   0.1f,    1.0f, -55.0f,  "dB" },
    { ParameterIds::gateRelease,   "Gate Release",     false,  20.0f,  500.0f,   1.0f,    0.5f, 150.0f,  "ms" },
    { ParameterIds::gateGain,      "Gate Gain",        false, -24.0f,   12.0f,   0.1f,    1.0f, 0.0f,    "dB" },
    { ParameterIds::compThreshold, "Comp Threshold",   false, -60.0f,    0.0f,   0.1f,    1.0f, -30.0f,  "dB" },
    { ParameterIds::compRatio,     "Comp Ratio",       false,   1.0f,   20.0f,   0.1f,    0.5f, 3.0f,    ":1" },
    { ParameterIds::compGain,      "Comp Gain",        false, -12.0f,   18.0f,   0.1f,    1.0f, 2.0f,    "dB" },
    { ParameterIds::drive,         "Drive",            false,   0.0f,   24.0f,   0.1f,    1.0f, 5.0f,    "dB" },
    { ParameterIds::mix,           "Distortion Mix",   false,   0.0f,  100.0f,   1.0f,    1.0f, 25.0f,   "%" },
    { ParameterIds::distGain,      "Distortion Gain",  false, -18.0f,   12.0f,   0.1f,    1.0f, 0.0f,    "dB" },
    { ParameterIds::bass,          "Bass",             false, -12.0f,   12.0f,   0.1f,    1.0f, 0.0f,    "dB" },
    { ParameterIds::lowMid,        "Low Mid",          false, -12.0f,   12.0f,   0.1f,    1.0f, 0.0f,    "dB" },
    { ParameterIds::middle,        "Middle",           false, -12.0f,   12.0f,   0.1f,    1.0f, 0.0f,    "dB" },
    { ParameterIds::treble,        "Treble",           false, -12.0f,   12.0f,   0.1f,    1.0f, 0.0f,    "dB" },
    { ParameterIds::output,        "Output",           false, -24.0f,   12.0f,   0.1f,    1.0f, 0.0f,    "dB" },
    // Which down-tune engine runs: the spectral one (off, for chords) or the single-note one.
    { ParameterIds::downTuneMono,  "DownTune Mono",    true,    0.0f,    1.0f,   1.0f,    1.0f, 0.0f,    "" },
} };
// clang-format on

// The identifiers alone, in the same order.
inline constexpr auto ids = []
{
    std::array<const char*, all.size()> result {};

    for (size_t i = 0; i < all.size(); ++i)
        result[i] = all[i].id;

    return result;
}();

// The row of an identifier, or nullptr for one the strip does not know.
inline const ParameterSpec* find (const char* id) noexcept
{
    for (const auto& spec : all)
        if (std::strcmp (spec.id, id) == 0)
            return &spec;

    return nullptr;
}
} // namespace ParameterTable
