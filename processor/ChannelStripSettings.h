#pragma once

// Every setting of the channel strip as plain values in their own units, read from the
// parameters once at the start of a block and applied to the whole block. Plain data: the strip
// and its tests need no parameter objects to use it. Each parameter's row in ParameterTable names
// the field it is read into.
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
};
