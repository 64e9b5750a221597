#pragma once

// Every setting of the channel strip as plain values in their own units, read from the
// parameters once at the start of a block and applied to the whole block. Plain data: the strip
// and its tests need no parameter objects to use it.
struct ChannelStripSettings
{
    bool downTuneOn = false;
    bool downTuneMono = false; // the single-note engine instead of the spectral one
    bool tunerOn = false;
    bool gateOn = false;
    bool compressorOn = false;
    bool distortionOn = false;
    bool eqOn = false;

    float gateThresholdDb = 0.0f;
    float gateReleaseMs = 0.0f;
    float gateGainDb = 0.0f;
    float compThresholdDb = 0.0f;
    float compRatio = 1.0f;
    float compGainDb = 0.0f;
    float driveDb = 0.0f;
    float mixPercent = 0.0f;
    float distGainDb = 0.0f;
    float bassDb = 0.0f;
    float lowMidDb = 0.0f;
    float middleDb = 0.0f;
    float trebleDb = 0.0f;
    float outputDb = 0.0f;

    // The settings of a new processor: the parameters' defaults.
    static ChannelStripSettings defaults() noexcept;

    // A value given by its parameter ID, in its own unit (a switch as 0 or 1). Unknown IDs are
    // ignored. Lets a table of IDs and values build a snapshot, as the parameters do.
    void set (const char* id, float value) noexcept;

    // Where a parameter's value lives in the snapshot: a switch in `flag` (on above 0.5), a
    // continuous control in `value`; both null for an unknown ID.
    struct Field
    {
        bool ChannelStripSettings::*flag = nullptr;
        float ChannelStripSettings::*value = nullptr;

        void store (ChannelStripSettings& settings, float realValue) const noexcept;
    };

    static Field fieldOf (const char* id) noexcept;
};
