#include "processor/ChannelStripSettings.h"

#include "processor/ParameterTable.h"

#include <cstring>

ChannelStripSettings ChannelStripSettings::defaults() noexcept
{
    ChannelStripSettings settings;

    for (const auto& spec : ParameterTable::all)
        settings.set (spec.id, spec.defaultValue);

    return settings;
}

void ChannelStripSettings::set (const char* id, float value) noexcept
{
    fieldOf (id).store (*this, value);
}

void ChannelStripSettings::Field::store (ChannelStripSettings& settings, float realValue) const noexcept
{
    // The switch rule of every parameter: on above one half.
    if (flag != nullptr)
        settings.*flag = realValue > 0.5f;
    else if (value != nullptr)
        settings.*value = realValue;
}

ChannelStripSettings::Field ChannelStripSettings::fieldOf (const char* id) noexcept
{
    namespace ids = ParameterIds;
    using S = ChannelStripSettings;

    struct Entry
    {
        const char* id;
        Field field;
    };

    // clang-format off
    static constexpr Entry entries[] {
        { ids::downTuneOn,    { &S::downTuneOn, nullptr } },
        { ids::tunerOn,       { &S::tunerOn, nullptr } },
        { ids::gateOn,        { &S::gateOn, nullptr } },
        { ids::compressorOn,  { &S::compressorOn, nullptr } },
        { ids::distortionOn,  { &S::distortionOn, nullptr } },
        { ids::eqOn,          { &S::eqOn, nullptr } },
        { ids::gateThreshold, { nullptr, &S::gateThresholdDb } },
        { ids::gateRelease,   { nullptr, &S::gateReleaseMs } },
        { ids::gateGain,      { nullptr, &S::gateGainDb } },
        { ids::compThreshold, { nullptr, &S::compThresholdDb } },
        { ids::compRatio,     { nullptr, &S::compRatio } },
        { ids::compGain,      { nullptr, &S::compGainDb } },
        { ids::drive,         { nullptr, &S::driveDb } },
        { ids::mix,           { nullptr, &S::mixPercent } },
        { ids::distGain,      { nullptr, &S::distGainDb } },
        { ids::bass,          { nullptr, &S::bassDb } },
        { ids::lowMid,        { nullptr, &S::lowMidDb } },
        { ids::middle,        { nullptr, &S::middleDb } },
        { ids::treble,        { nullptr, &S::trebleDb } },
        { ids::output,        { nullptr, &S::outputDb } },
        { ids::downTuneMono,  { &S::downTuneMono, nullptr } },
    };
    // clang-format on

    for (const auto& entry : entries)
        if (std::strcmp (entry.id, id) == 0)
            return entry.field;

    return {};
}
