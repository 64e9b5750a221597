/*
 * Fills fresh settings with each table row's default, stored into the field that row names.
 */
#include "processor/ChannelStripSettings.h"

#include "processor/ParameterTable.h"

ChannelStripSettings ChannelStripSettings::defaults() noexcept
{
    ChannelStripSettings settings;

    for (const auto& spec : ParameterTable::all)
        spec.field.store (settings, spec.defaultValue);

    return settings;
}
