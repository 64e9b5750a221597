/*
 * A Google Test suite that drives the bass processor through a ProcessorHarness and checks the
 * whole chain, then each section on its own: gate, compressor, distortion, equaliser and output.
 * Most tests build their own harness, set parameters by id with harness.set, feed sample vectors
 * through process or processBlock, and compare the output samples or the readOuts() meters against
 * values worked out from the section's formulas. Calling bypassEverything first isolates one
 * section, so any change in the output comes from that section alone. The anonymous-namespace
 * helpers convert decibels, build constant signals and measure a sine's gain.
 */
#include "ProcessorHarness.h"

#include "processor/ParameterTable.h"

#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

namespace
{
// Converts decibels to linear gain as 10^(dB/20). For example, 12 dB gives about 3.981, -6 dB
// about 0.501, and -24 dB about 0.0631.
float decibelsToGain (float db) { return std::pow (10.0f, db * 0.05f); }

// Builds a vector of numSamples copies of value; numSamples is cast to size_t, so it must not be
// negative.
std::vector<float> constant (int numSamples, float value) { return std::vector<float> ((size_t) numSamples, value); }

// The gain a steady sine picks up through the processor, in dB, measured on the second half.
double sineGainDb (ProcessorHarness& harness, double frequencyHz)
{
    // Taking the harness rate as a sample count makes the signal one second long at any rate, for
    // example 48000 samples at 48 kHz.
    const auto numSamples = (int) harness.rate; // one second
    const auto input = Signals::sine (frequencyHz, harness.rate, numSamples, 0.25f);
    const auto output = harness.process (input);
    // Only the second half is measured, so filter transients from the start of the tone do not
    // enter the ratio.
    const auto half = (size_t) numSamples / 2;
    // The tone amplitude of the output is divided by that of the input at the same frequency, and
    // the ratio is converted with Measure::decibels, so the input level of 0.25 cancels out.
    return Measure::decibels (Measure::toneAmplitude (output.data() + half, half, frequencyHz, harness.rate)
                              / Measure::toneAmplitude (input.data() + half, half, frequencyHz, harness.rate));
}
} // namespace

//==============================================================================
TEST (Chain, acceptsOnlyMonoInAndStereoOut)
{
    OrvaneDeepcutAudioProcessor processor;
    using Set = juce::AudioChannelSet;

    // Builds a layout with exactly one input bus and one output bus, so each check varies only the
    // two channel sets.
    auto layout = [] (Set in, Set out)
    {
        juce::AudioProcessor::BusesLayout result;
        result.inputBuses.add (in);
        result.outputBuses.add (out);
        return result;
    };

    EXPECT_TRUE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::stereo())));
    // A stereo input, a mono output, or a disabled bus on either side is rejected; only mono in
    // with stereo out passes.
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::stereo(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::mono())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::disabled(), Set::stereo())));
    EXPECT_FALSE (processor.isBusesLayoutSupported (layout (Set::mono(), Set::disabled())));

    // A freshly constructed processor already reports one input channel and two output channels.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);
    EXPECT_EQ (processor.getName(), "Orvane Deepcut");
}

TEST (Chain, withEverythingOffTheInputPassesUntouchedToBothChannels)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    const auto input = Signals::noise (4096, 0.5f);
    std::vector<float> right;
    const auto left = harness.process (input, &right);

    // EXPECT_EQ on vectors compares every sample exactly, so with all sections bypassed both
    // channels must be bit-identical copies of the input.
    EXPECT_EQ (left, input);
    EXPECT_EQ (right, input);
}

TEST (Chain, atTheDefaultsBothChannelsAreIdentical)
{
    ProcessorHarness harness;
    std::vector<float> right;
    // The 55 Hz tone is 24000 samples, half a second at 48 kHz.
    const auto left = harness.process (Signals::harmonicTone (55.0, 48000.0, 24000), &right);
    EXPECT_EQ (left, right);
    // The peak check keeps the equality from passing just because both channels came out silent.
    EXPECT_GT (Measure::peak (left.data(), left.size()), 0.01);
}

TEST (Chain, theMetersReadTheBlockPeaksAroundTheGate)
{
    ProcessorHarness harness;
    harness.set (ParameterIds::gateGain, -6.0f);

    auto input = constant (256, 0.0f);
    input[10] = 1.0f; // full scale opens the gate at once
    input[11] = -0.5f; // so the gate's own gain sets the second peak
    harness.processBlock (input.data(), 256);

    // The input meter reads the block peak in dB: the full-scale sample of 1.0 gives 0 dB.
    EXPECT_FLOAT_EQ (harness.readOuts().inputLevelDb.load(), 0.0f);
    // The peak after the gate's -6 dB gain is about 0.501, so the compressor-input meter reads -6
    // dB.
    EXPECT_NEAR (harness.readOuts().compressorInputLevelDb.load(), -6.0f, 1.0e-3f);

    const auto silence = constant (256, 0.0f);
    harness.processBlock (silence.data(), 256);
    // In a silent block both level meters read the -80 dB floor and the gain-reduction meter reads
    // 0.
    EXPECT_EQ (harness.readOuts().inputLevelDb.load(), -80.0f);
    EXPECT_EQ (harness.readOuts().compressorInputLevelDb.load(), -80.0f);
    EXPECT_EQ (harness.readOuts().gainReductionDb.load(), 0.0f);
}

TEST (Chain, anEmptyBlockChangesNoAudioAndReadsSilence)
{
    ProcessorHarness harness;
    const auto loud = constant (256, 0.9f);
    harness.processBlock (loud.data(), 256);
    // An ASSERT stops the test if the loud block did not register, so the -80 dB readings that
    // follow can only come from the empty block and not from an untouched initial state.
    ASSERT_GT (harness.readOuts().inputLevelDb.load(), -1.0f);

    // A buffer with two channels and zero samples goes straight to the processor, past the
    // harness.
    juce::AudioBuffer<float> empty (2, 0);
    juce::MidiBuffer midi;
    harness.processor.processBlock (empty, midi);

    EXPECT_EQ (harness.readOuts().inputLevelDb.load(), -80.0f);
    EXPECT_EQ (harness.readOuts().compressorInputLevelDb.load(), -80.0f);
    EXPECT_EQ (harness.readOuts().gainReductionDb.load(), 0.0f);
}

TEST (Chain, aBlockLargerThanPreparedIsStillProcessed)
{
    // The harness is prepared for 64-sample blocks and then fed 1000 samples in one block.
    ProcessorHarness harness (48000.0, 64);
    harness.bypassEverything();
    harness.set (ParameterIds::output, -6.0f);

    const auto input = Signals::noise (1000, 0.5f);
    const auto output = harness.processBlock (input.data(), 1000);

    for (int i = 0; i < 1000; ++i)
        ASSERT_FLOAT_EQ (output.getSample (1, i), input[(size_t) i] * decibelsToGain (-6.0f)) << i;
}

TEST (Chain, nonFiniteInputIsSilencedAndTheChainRecoversByTheNextBlock)
{
    ProcessorHarness harness;
    // The tuner is switched on so that its frequency readout is exercised by the poisoned block.
    harness.set (ParameterIds::tunerOn, 1.0f);
    auto poisoned = Signals::noise (256, 0.5f);
    poisoned[3] = std::numeric_limits<float>::quiet_NaN();
    poisoned[100] = std::numeric_limits<float>::infinity();
    poisoned[200] = -std::numeric_limits<float>::infinity();

    const auto first = harness.processBlock (poisoned.data(), 256);
    // The NaN at index 3 must come out as exactly 0.
    EXPECT_EQ (first.getSample (0, 3), 0.0f) << "a bad sample becomes silence";

    const auto clean = Signals::harmonicTone (41.2, 48000.0, 48000);
    // 187 blocks of 256 cover 47872 of the 48000 samples of a 41.2 Hz tone; every sample on both
    // channels must be finite.
    for (int start = 0; start + 256 <= 48000; start += 256)
    {
        const auto out = harness.processBlock (clean.data() + start, 256);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 256; ++i)
                ASSERT_TRUE (std::isfinite (out.getSample (channel, i))) << "block at " << start;
    }

    EXPECT_TRUE (std::isfinite (harness.readOuts().tunerFrequencyHz.load()));
    EXPECT_TRUE (std::isfinite (harness.readOuts().inputLevelDb.load()));
}

TEST (Chain, aSectionWhoseStateOverflowsStartsCleanAfterOneSilentBlock)
{
    // Samples near the largest float are finite, so they pass the input's check, but the
    // equaliser's filters overflow on them to infinity and then NaN, which they would keep for
    // good. The chain gives one block of silence and plays on from clean states.
    ProcessorHarness harness;
    harness.set (ParameterIds::bass, 12.0f);
    // 3.0e38 lies just under the largest float, and the 12 dB bass boost set above drives the
    // filters past it.
    const auto huge = constant (256, 3.0e38f);
    const auto bass = Signals::harmonicTone (41.2, 48000.0, 48000);

    harness.processBlock (huge.data(), 256);
    harness.processBlock (huge.data(), 256);

    for (int start = 0; start + 256 <= 48000; start += 256)
    {
        const auto out = harness.processBlock (bass.data() + start, 256);

        for (int i = 0; i < 256; ++i)
            ASSERT_TRUE (std::isfinite (out.getSample (0, i)) && std::isfinite (out.getSample (1, i))) << "block at " << start;
    }

    // Processing the start of the tone again after the recovery loop must give a peak above 0.01,
    // not silence.
    const auto last = harness.processBlock (bass.data(), 256);
    EXPECT_GT (last.getMagnitude (0, 0, 256), 0.01f) << "playing again, not silenced for good";
}

TEST (Chain, aNonFiniteValueFromTheHostPlaysAsTheDefaultAndLeavesNothingBehind)
{
    // Hosts set parameters through their normalised value, and JUCE's wrappers pass NaN and
    // infinities on (as here: the value set, then the parameter's listeners told). Whatever a host sends, the output stays finite; and once it sends a good
    // value again, the chain plays exactly as one that never saw the bad one.
    const auto bass = Signals::harmonicTone (41.2, 48000.0, 48000);
    const float badValues[] = { std::numeric_limits<float>::quiet_NaN(),
                                std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() };
    // Counts the bad-value runs that finish; the final check expects one per parameter for each of
    // the three bad values.
    int checked = 0;

    for (const auto& spec : ParameterTable::all)
    {
        for (const auto bad : badValues)
        {
            SCOPED_TRACE (juce::String (spec.id) + " set to " + juce::String (bad));
            // Each case gets two fresh harnesses: the poisoned one receives the bad value, and the
            // clean one is fed the same audio as a reference.
            ProcessorHarness poisoned, clean;

            auto* parameter = poisoned.processor.parameters.valueTreeState().getParameter (spec.id);
            ASSERT_NE (parameter, nullptr);
            // setValue takes a normalised value, so the bad float goes in as it is, and the
            // listener call after it lets the processor see the change.
            parameter->setValue (bad);
            parameter->sendValueChangedMessageToListeners (bad);

            // 16 blocks of 256 samples; the clean harness is fed the same input block by block, so
            // both chains have heard the same audio when they are compared later.
            for (int start = 0; start + 256 <= 4096; start += 256)
            {
                const auto out = poisoned.processBlock (bass.data() + start, 256);

                for (int i = 0; i < 256; ++i)
                    ASSERT_TRUE (std::isfinite (out.getSample (0, i)) && std::isfinite (out.getSample (1, i))) << "block at " << start;

                clean.processBlock (bass.data() + start, 256);
            }

            // NaN played as the default, so the two chains have heard the same. (The framework
            // itself takes an infinity to the end of the range it points to.)
            if (! std::isnan (bad))
            {
                // Infinities are counted after the finiteness check alone, because the framework
                // maps them to an end of the range, which the clean chain never heard.
                ++checked;
                continue;
            }

            // Only NaN gets here; the default value is restored through the same two calls the bad
            // value took.
            parameter->setValue (parameter->getDefaultValue());
            parameter->sendValueChangedMessageToListeners (parameter->getDefaultValue());

            // The next 4096 samples of the tone are compared bit for bit on the left channel
            // against the clean chain.
            for (int start = 4096; start + 256 <= 8192; start += 256)
            {
                const auto out = poisoned.processBlock (bass.data() + start, 256);
                const auto expected = clean.processBlock (bass.data() + start, 256);

                for (int i = 0; i < 256; ++i)
                    ASSERT_EQ (out.getSample (0, i), expected.getSample (0, i)) << "block at " << start;
            }

            ++checked;
        }
    }

    // Three bad values for each entry in ParameterTable::all, with exactly one increment on each
    // path.
    EXPECT_EQ (checked, (int) ParameterTable::all.size() * 3);
}

//==============================================================================
TEST (Gate, straightAfterPreparationItOpensOnTheFirstSampleAndThenAlternatesBetweenOneAndR)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::gateOn, 1.0f);

    // The level of 0.01 is -40 dB, constant over 512 samples.
    const auto input = constant (512, 0.01f); // -40 dB, above the -55 dB threshold
    const auto output = harness.process (input);
    // The one-sample release factor for 150 ms at 48 kHz is exp(-1/7200), about 0.999861; odd
    // samples must equal 0.01 times this factor and even samples 0.01 exactly.
    const auto r = std::exp (-1.0f / (48000.0f * (150.0f * 0.001f)));

    for (size_t i = 0; i < output.size(); ++i)
        ASSERT_FLOAT_EQ (output[i], i % 2 == 0 ? 0.01f : r * 0.01f) << i;
}

TEST (Gate, isClosedAfterPreparationUntilTheThresholdIsReached)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::gateOn, 1.0f);

    // A level of 0.001 is -60 dB; the single sample of 0.5 at index 100 is the first one above the
    // threshold.
    auto input = constant (256, 0.001f); // -60 dB, under the threshold
    input[100] = 0.5f;
    const auto output = harness.process (input);

    for (size_t i = 0; i < 100; ++i)
        ASSERT_EQ (output[i], 0.0f) << i;
    // The sample that opens the gate passes at unity, while every earlier sample is exactly 0.
    EXPECT_EQ (output[100], 0.5f);
    EXPECT_GT (output[101], 0.0f) << "then it releases slowly";
}

TEST (Gate, releasesToOneOverEAfterTheReleaseTimeOfSilence)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::gateOn, 1.0f);

    // Open the gate, then hold a quiet tone under the threshold for 150 ms: the gain falls to 1/e.
    auto input = constant (1, 0.5f);
    // 150 ms at 48 kHz is 7200 samples.
    const auto quietSamples = (int) (0.150 * 48000.0);
    // 7201 quiet samples of 1e-4, which is -80 dB, follow the one opening sample of 0.5.
    const auto quiet = constant (quietSamples + 1, 1.0e-4f);
    input.insert (input.end(), quiet.begin(), quiet.end());

    const auto output = harness.process (input);
    // After 7200 samples of release the gain is exp(-1), about 0.368, so the last output divided
    // by 1e-4 is checked against it.
    EXPECT_NEAR (output.back() / 1.0e-4f, std::exp (-1.0), 1.0e-3);
}

TEST (Gate, itsGainIsAppliedOnlyWhileItIsOn)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::gateGain, 12.0f);
    const auto input = constant (256, 0.5f);

    // With the gate off, its +12 dB gain must not touch the signal: index 7 is exactly 0.5.
    EXPECT_EQ (harness.process (input)[7], 0.5f) << "off: untouched, no gain";

    // Its switch fades in over 12 ms; from then on the gate plays alone.
    harness.set (ParameterIds::gateOn, 1.0f);
    // 1024 samples is longer than the 12 ms fade, which is 576 samples at 48 kHz, so the last
    // sample is past the crossfade.
    const auto fading = constant (1024, 0.5f);
    // 0.5 times 3.981, the linear value of 12 dB, is about 1.9905.
    EXPECT_NEAR (harness.process (fading).back(), 0.5f * 3.981f, 1.0e-3f) << "switched on it starts fully open";
}

//==============================================================================
TEST (Compressor, belowTheThresholdOnlyTheMakeUpGainApplies)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::compressorOn, 1.0f);
    harness.set (ParameterIds::compGain, 6.0f);

    // The sine's amplitude of 0.01 is -40 dB, below the -30 dB threshold; 9600 samples is 200 ms.
    const auto input = Signals::sine (110.0, 48000.0, 9600, 0.01f); // -40 dB, under -30 dB
    const auto output = harness.process (input);

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (output[i], input[i] * decibelsToGain (6.0f), 1.0e-6f) << i;
    EXPECT_EQ (harness.readOuts().gainReductionDb.load(), 0.0f);
}

TEST (Compressor, gainReductionIsTheRatioOfBlockPeaksAroundIt)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::compressorOn, 1.0f);
    harness.set (ParameterIds::compGain, 0.0f);
    harness.set (ParameterIds::compThreshold, -20.0f);
    harness.set (ParameterIds::compRatio, 4.0f);

    // 40 blocks of a sine with amplitude 0.8, about -1.9 dB, well over the -20 dB threshold.
    const auto input = Signals::sine (110.0, 48000.0, 256 * 40, 0.8f);
    int checkedBlocks = 0;

    for (size_t start = 0; start < input.size(); start += 256)
    {
        const auto out = harness.processBlock (input.data() + start, 256);
        const auto peakIn = Measure::peak (input.data() + start, 256);
        const auto peakOut = Measure::peak (out.getReadPointer (0), 256);
        // The expected meter value is the block's input peak over its output peak in dB, clamped
        // to 0 through 24.
        const auto expected = std::clamp (Measure::decibels (peakIn / peakOut), 0.0, 24.0);
        ASSERT_NEAR (harness.readOuts().gainReductionDb.load(), expected, 1.0e-3) << start;
        // Only blocks with more than 1 dB of reduction are counted; more than 20 of the 40 must
        // qualify.
        checkedBlocks += expected > 1.0 ? 1 : 0;
    }

    EXPECT_GT (checkedBlocks, 20) << "the compressor really compressed";
}

TEST (Compressor, gainReductionIsShownUpTo24Db)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::compressorOn, 1.0f);
    harness.set (ParameterIds::compThreshold, -60.0f);
    harness.set (ParameterIds::compRatio, 20.0f);

    // Full scale is 0 dB, 60 dB over the -60 dB threshold; at 20:1 the output sits 3 dB over the
    // threshold, which means 57 dB of reduction, so the meter clamps to 24.
    harness.process (constant (48000, 1.0f)); // about 57 dB of reduction once settled
    EXPECT_EQ (harness.readOuts().gainReductionDb.load(), 24.0f);

    harness.process (constant (256, 0.0f));
    EXPECT_EQ (harness.readOuts().gainReductionDb.load(), 0.0f) << "silence";

    // The gain is pulled down again before the compressor is switched off, so the exact
    // passthrough below shows that the switch really bypasses it.
    harness.process (constant (48000, 1.0f));
    harness.set (ParameterIds::compressorOn, 0.0f);
    harness.process (constant (1024, 1.0f)); // its switch fades out over 12 ms
    const auto input = constant (256, 1.0f);
    EXPECT_EQ (harness.process (input), input) << "off: untouched";
    EXPECT_EQ (harness.readOuts().gainReductionDb.load(), 0.0f) << "off";
}

TEST (Compressor, switchedOffAndOnItContinuesFromItsEnvelope)
{
    // Runs the same sequence in a fresh harness, and during the 256 silent samples leaves the
    // compressor either on or off.
    auto run = [] (bool switchOffInBetween)
    {
        ProcessorHarness harness;
        harness.bypassEverything();
        harness.set (ParameterIds::compressorOn, 1.0f);
        harness.set (ParameterIds::compGain, 0.0f);
        // 4800 samples of full scale, 100 ms at 48 kHz.
        harness.process (constant (4800, 1.0f)); // pulls the gain down hard

        harness.set (ParameterIds::compressorOn, switchOffInBetween ? 0.0f : 1.0f);
        harness.process (constant (256, 0.0f));
        harness.set (ParameterIds::compressorOn, 1.0f);
        return harness.process (constant (256, 0.1f));
    };

    // Off, the envelope stands still; on again, it has not started from zero.
    const auto resumed = run (true);
    // The first resumed sample must be under 0.09, so the gain is still reduced below the 0.1
    // input.
    EXPECT_LT (resumed[0], 0.1f * 0.9f) << "still compressing from the old envelope";
    // With the compressor left on through the silence, its envelope moves, so the two runs must
    // differ.
    EXPECT_NE (resumed, run (false)) << "and its envelope did not decay while off";
}

//==============================================================================
TEST (Distortion, matchesTheSaturatorFormula)
{
    struct Row
    {
        const char* name;
        float drive, mix, gain, in, expected, tolerance;
    };

    // The first row spells out the formula: (1 - mix) times the input plus mix times tanh(drive
    // gain times input), then the output gain. For example, 5 dB of drive is about 1.778,
    // tanh(0.889) is about 0.711, and 0.375 + 0.178 gives about 0.5527; at 24 dB of drive,
    // tanh(15.85) is about 1.
    const Row rows[] = {
        { "defaults", 5.0f, 25.0f, 0.0f, 0.5f, 0.75f * 0.5f + 0.25f * std::tanh (decibelsToGain (5.0f) * 0.5f), 1.0e-6f },
        { "defaults, about 0.5527", 5.0f, 25.0f, 0.0f, 0.5f, 0.5527f, 1.0e-4f },
        { "mix 0 is the gain alone", 24.0f, 0.0f, -6.0f, 0.3f, 0.3f * decibelsToGain (-6.0f), 1.0e-7f },
        { "full drive and mix", 24.0f, 100.0f, 0.0f, 1.0f, 1.0f, 1.0e-6f },
        { "full drive and mix, gain", 24.0f, 100.0f, 6.0f, 1.0f, decibelsToGain (6.0f), 1.0e-5f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ProcessorHarness harness;
        harness.bypassEverything();
        harness.set (ParameterIds::distortionOn, 1.0f);
        harness.set (ParameterIds::drive, row.drive);
        harness.set (ParameterIds::mix, row.mix);
        harness.set (ParameterIds::distGain, row.gain);

        const auto input = constant (16, row.in);
        // Index 5 of a 16-sample constant input is checked.
        EXPECT_NEAR (harness.process (input)[5], row.expected, row.tolerance);
    }
}

//==============================================================================
TEST (Equaliser, bandsShapeTheResponseAsDesignedAt48kHz)
{
    struct Row
    {
        const char* band;
        float gainDb;
        double frequencyHz, expectedDb, toleranceDb;
    };

    // The expected values are the designed response at 48 kHz: for example, the +12 dB bass shelf
    // gives about 11.9 dB at 20 Hz, half its gain at 80 Hz and 0 dB at 1 kHz.
    const Row rows[] = {
        { "bass", 12.0f, 20.0, 11.9, 0.15 },
        { "bass", 12.0f, 80.0, 6.0, 0.1 },
        { "bass", 12.0f, 1000.0, 0.0, 0.01 },
        { "middle", -12.0f, 900.0, -12.0, 0.05 },
        { "lowMid", 12.0f, 300.0, 12.0, 0.05 },
        { "treble", 12.0f, 3500.0, 6.0, 0.1 },
        { "treble", 12.0f, 15000.0, 12.0, 0.25 },
        { "bass", 0.0f, 50.0, 0.0, 1.0e-3 }, // all flat: unchanged but for rounding
        { "treble", 0.0f, 5000.0, 0.0, 1.0e-3 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.band) + " " + juce::String (row.gainDb) + " dB at " + juce::String (row.frequencyHz) + " Hz");
        ProcessorHarness harness;
        harness.bypassEverything();
        harness.set (ParameterIds::eqOn, 1.0f);
        // The band names in the rows are passed straight to set as parameter ids.
        harness.set (row.band, row.gainDb);
        EXPECT_NEAR (sineGainDb (harness, row.frequencyHz), row.expectedDb, row.toleranceDb);
    }
}

TEST (Equaliser, aGainChangeTakesEffectAtTheNextBlock)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::eqOn, 1.0f);
    EXPECT_NEAR (sineGainDb (harness, 900.0), 0.0, 0.01);

    harness.set (ParameterIds::middle, -12.0f);
    EXPECT_NEAR (sineGainDb (harness, 900.0), -12.0, 0.05);

    // Preparing again at 96 kHz must give the same -12 dB at 900 Hz.
    harness.processor.prepareToPlay (96000.0, 256); // a new rate redesigns the same gains
    // The harness rate is updated too, so that sineGainDb builds one second of tone at the new
    // rate.
    harness.rate = 96000.0;
    EXPECT_NEAR (sineGainDb (harness, 900.0), -12.0, 0.05);
}

TEST (Equaliser, switchedOffAndOnItKeepsItsFilterStates)
{
    ProcessorHarness harness;
    harness.bypassEverything();
    harness.set (ParameterIds::eqOn, 1.0f);
    harness.set (ParameterIds::bass, 12.0f);

    auto impulse = constant (256, 0.0f);
    // The impulse is on the last sample, so the filters are still ringing when the block ends.
    impulse[255] = 1.0f; // the filters are left ringing at the end of the block
    harness.process (impulse);

    // Its switch fades out over 12 ms, the filters playing; from then on nothing is done.
    harness.set (ParameterIds::eqOn, 0.0f);
    // 1024 samples is longer than the 12 ms fade, so the fade is over before the exact check.
    harness.process (constant (1024, 0.0f));
    const auto silence = constant (256, 0.0f);
    // With the equaliser off, silence must come out as exact zeros.
    EXPECT_EQ (harness.process (silence), silence) << "off: nothing is done";

    harness.set (ParameterIds::eqOn, 1.0f);
    const auto resumed = harness.process (silence);
    // Filters reset and fed silence would give exact zeros; the ringing, faded in, is still there.
    EXPECT_GT (Measure::peak (resumed.data(), resumed.size()), 0.0) << "the ringing continues: no reset";
}

//==============================================================================
TEST (Output, scalesTheWholeSignalWithNoClipping)
{
    ProcessorHarness harness;
    harness.bypassEverything();

    harness.set (ParameterIds::output, -24.0f);
    // -24 dB on full scale gives about 0.0631.
    EXPECT_NEAR (harness.process (constant (8, 1.0f))[3], 0.0631f, 1.0e-4f);

    harness.set (ParameterIds::output, 12.0f);
    const auto loud = harness.process (Signals::sine (100.0, 48000.0, 4800, 1.0f));
    // +12 dB on a full-scale sine peaks at about 3.98, far above 1.0, so nothing is clipped.
    EXPECT_NEAR (Measure::peak (loud.data(), loud.size()), 3.98, 0.01);
}

TEST (Chain, blocksBeforeAnyPreparationPassWithoutTheDownTune)
{
    // The processor is never prepared, so no prepareToPlay runs before processBlock.
    OrvaneDeepcutAudioProcessor processor; // never prepared
    auto set = [&] (const char* id, float value)
    {
        auto* parameter = processor.parameters.valueTreeState().getParameter (id);
        // The plain value is converted to a normalised one before it is set and the host notified.
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    };

    for (auto* id : { ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn })
        set (id, 0.0f);
    set (ParameterIds::downTuneOn, 1.0f);

    const auto input = Signals::noise (256, 0.5f);
    juce::MidiBuffer midi;

    // An empty buffer and a 256-sample buffer both go through the processor unprepared.
    for (const auto numSamples : { 0, 256 })
    {
        SCOPED_TRACE (numSamples);
        juce::AudioBuffer<float> buffer (2, numSamples);
        // The buffer is cleared first, so the right channel can only match the input if the
        // processor copied it there.
        buffer.clear();
        if (numSamples > 0)
            buffer.copyFrom (0, 0, input.data(), numSamples);

        processor.processBlock (buffer, midi);

        // The right channel must equal the mono input exactly: down tune is on, yet this
        // unprepared path leaves the signal as it was.
        for (int i = 0; i < numSamples; ++i)
            ASSERT_EQ (buffer.getSample (1, i), input[(size_t) i]) << i;
    }
}
