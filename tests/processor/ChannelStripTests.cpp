/*
 * Tests the strip on its own: it is prepared, then given blocks and plain settings values. The
 * first test feeds a bass tone on channel zero and a different tone on any other channels, and
 * checks that every other channel comes out exactly equal to channel zero and that the bass is
 * audible. The second checks that blocks with no channels or no samples are passed over.
 */
#include "processor/ChannelStrip.h"

#include "support/Signals.h"

#include <gtest/gtest.h>

// The strip on its own, with no processor or parameters around it: settings are plain values.

TEST (ChannelStrip, playsTheBassOnChannelZeroToEveryChannelAndIgnoresTheOtherChannelsInput)
{
    auto settings = ChannelStripSettings::defaults();
    settings.downTuneOn = true;
    settings.driveDb = 12.0f;

    // One channel has no other inputs to overwrite; two and three show that each extra channel is
    // replaced, not mixed.
    for (const auto channels : { 1, 2, 3 })
    {
        SCOPED_TRACE (channels);
        ChannelStrip strip;
        strip.prepare (48000.0, 256, settings);

        const auto bass = Signals::harmonicTone (55.0, 48000.0, 48000);
        const auto hum = Signals::sine (60.0, 48000.0, 48000, 0.9f);
        juce::AudioBuffer<float> block (channels, 256);
        float loudest = 0.0f;

        // 48000 / 256 is 187.5, so 187 whole blocks (47872 samples) are played and the last half
        // block is dropped.
        for (int start = 0; start + 256 <= 48000; start += 256)
        {
            block.copyFrom (0, 0, bass.data() + start, 256);

            // Whatever a host puts on the other inputs is not the bass.
            for (int channel = 1; channel < channels; ++channel)
                block.copyFrom (channel, 0, hum.data() + start, 256);

            strip.process (block, settings);
            loudest = std::max (loudest, block.getMagnitude (0, 0, 256));

            // Sample-for-sample equality: the extra channels must carry a copy of channel zero's
            // output, with nothing of the hum left in them.
            for (int channel = 1; channel < channels; ++channel)
                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (block.getSample (channel, i), block.getSample (0, i)) << "channel " << channel << ", block at " << start;
        }

        EXPECT_GT (loudest, 0.1f) << "the bass is played";
    }
}

TEST (ChannelStrip, aBlockWithNoChannelsOrNoSamplesIsPassedOver)
{
    const auto settings = ChannelStripSettings::defaults();
    ChannelStrip strip;
    strip.prepare (44100.0, 64, settings);

    juce::AudioBuffer<float> none (0, 64), empty (2, 0);
    strip.process (none, settings);
    strip.process (empty, settings);
    // Neither empty block registers a level, so the input read-out is still at the meter's floor.
    EXPECT_EQ (strip.readOuts().inputLevelDb.load(), Levels::meterFloorDb);
}
