#pragma once

#include "processor/ChannelStripSettings.h"
#include "processor/ParameterIds.h"

#include <array>
#include <cmath>
#include <cstring>

// The switch rule of every parameter: on above one half.
constexpr bool switchIsOn (float realValue) noexcept
{
    return realValue > 0.5f;
}

// Where the strip reads a parameter in its settings snapshot: a switch's flag or a continuous
// control's value. Which of the two it is says the parameter's kind.
struct SettingsField
{
    constexpr SettingsField (bool ChannelStripSettings::*switchFlag) noexcept
        : flag (switchFlag) {}
    constexpr SettingsField (float ChannelStripSettings::*controlValue) noexcept
        : value (controlValue) {}

    bool ChannelStripSettings::*flag = nullptr;
    float ChannelStripSettings::*value = nullptr;

    // The value in the snapshot, in the parameter's own unit (a switch as 0 or 1).
    float read (const ChannelStripSettings& settings) const noexcept
    {
        return flag != nullptr ? (settings.*flag ? 1.0f : 0.0f) : settings.*value;
    }

    // Stores a value in the parameter's own unit into the snapshot.
    void store (ChannelStripSettings& settings, float realValue) const noexcept
    {
        if (flag != nullptr)
            settings.*flag = switchIsOn (realValue);
        else
            settings.*value = realValue;
    }
};

// Every setting of the channel strip as data, declared once: identifier, display name, where the
// strip reads it (and so its kind), range and default, in the order the parameters are created
// (their index order, which hosts and saved states rely on). The parameter layout, the settings
// snapshot, the MIDI mapping and the tools' help text are all generated from this one table.
struct ParameterSpec
{
    const char* id;
    const char* name;
    SettingsField field;
    // Continuous controls only; a switch is 0 (off) or 1 (on) and ignores these.
    float start, end, interval, skew;
    // In the parameter's own unit; a switch's is 0 or 1.
    float defaultValue;
    const char* label;
    // Whether the setting is part of the sound, which presets hold. A utility (the tuner's
    // switch, like the app's mute) is not: loading a preset leaves it as it is, and switching it
    // does not change the sound a preset was loaded with. A saved state holds both.
    bool partOfSound;

    constexpr bool isSwitch() const noexcept { return field.flag != nullptr; }
};

namespace ParameterTable
{
// The skew of 0.5 on release and ratio gives the short times and gentle ratios, where a bass
// player spends most of the knob, more of its travel.
using S = ChannelStripSettings;
// clang-format off
inline constexpr std::array<ParameterSpec, 21> all { {
    //  id                                 name                field                start    end      step  skew default label   sound
    { ParameterIds::downTuneOn,            "DownTune",         &S::downTuneOn,      0.0f,    1.0f,    1.0f,  1.0f, 0.0f,   "",     true },
    { ParameterIds::tunerOn,               "Tuner On",         &S::tunerOn,         0.0f,    1.0f,    1.0f,  1.0f, 0.0f,   "",     false },
    { ParameterIds::gateOn,                "Gate On",          &S::gateOn,          0.0f,    1.0f,    1.0f,  1.0f, 1.0f,   "",     true },
    { ParameterIds::compressorOn,          "Compressor On",    &S::compressorOn,    0.0f,    1.0f,    1.0f,  1.0f, 1.0f,   "",     true },
    { ParameterIds::distortionOn,          "Distortion On",    &S::distortionOn,    0.0f,    1.0f,    1.0f,  1.0f, 1.0f,   "",     true },
    { ParameterIds::eqOn,                  "EQ On",            &S::eqOn,            0.0f,    1.0f,    1.0f,  1.0f, 1.0f,   "",     true },
    { ParameterIds::gateThreshold,         "Gate Threshold",   &S::gateThresholdDb, -80.0f,  -10.0f,  0.1f,  1.0f, -55.0f, "dB",   true },
    { ParameterIds::gateRelease,           "Gate Release",     &S::gateReleaseMs,   20.0f,   500.0f,  1.0f,  0.5f, 150.0f, "ms",   true },
    { ParameterIds::gateGain,              "Gate Gain",        &S::gateGainDb,      -24.0f,  12.0f,   0.1f,  1.0f, 0.0f,   "dB",   true },
    { ParameterIds::compThreshold,         "Comp Threshold",   &S::compThresholdDb, -60.0f,  0.0f,    0.1f,  1.0f, -30.0f, "dB",   true },
    { ParameterIds::compRatio,             "Comp Ratio",       &S::compRatio,       1.0f,    20.0f,   0.1f,  0.5f, 3.0f,   ":1",   true },
    { ParameterIds::compGain,              "Comp Gain",        &S::compGainDb,      -12.0f,  18.0f,   0.1f,  1.0f, 2.0f,   "dB",   true },
    { ParameterIds::drive,                 "Drive",            &S::driveDb,         0.0f,    24.0f,   0.1f,  1.0f, 5.0f,   "dB",   true },
    { ParameterIds::mix,                   "Distortion Mix",   &S::mixPercent,      0.0f,    100.0f,  1.0f,  1.0f, 25.0f,  "%",    true },
    { ParameterIds::distGain,              "Distortion Gain",  &S::distGainDb,      -18.0f,  12.0f,   0.1f,  1.0f, 0.0f,   "dB",   true },
    { ParameterIds::bass,                  "Bass",             &S::bassDb,          -12.0f,  12.0f,   0.1f,  1.0f, 0.0f,   "dB",   true },
    { ParameterIds::lowMid,                "Low Mid",          &S::lowMidDb,        -12.0f,  12.0f,   0.1f,  1.0f, 0.0f,   "dB",   true },
    { ParameterIds::middle,                "Middle",           &S::middleDb,        -12.0f,  12.0f,   0.1f,  1.0f, 0.0f,   "dB",   true },
    { ParameterIds::treble,                "Treble",           &S::trebleDb,        -12.0f,  12.0f,   0.1f,  1.0f, 0.0f,   "dB",   true },
    { ParameterIds::output,                "Output",           &S::outputDb,        -24.0f,  12.0f,   0.1f,  1.0f, 0.0f,   "dB",   true },
    // Which down-tune engine runs: the spectral one (off, for chords) or the single-note one.
    { ParameterIds::downTuneMono,          "DownTune Mono",    &S::downTuneMono,    0.0f,    1.0f,    1.0f,  1.0f, 0.0f,   "",     true },
} };
// clang-format on

// Whether two snapshots differ by more than `tolerance` in any setting of the sound (utilities
// aside: a preset is not changed by switching the tuner on).
inline bool differ (const ChannelStripSettings& a, const ChannelStripSettings& b, float tolerance) noexcept
{
    for (const auto& spec : all)
        if (spec.partOfSound && std::abs (spec.field.read (a) - spec.field.read (b)) > tolerance)
            return true;

    return false;
}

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
