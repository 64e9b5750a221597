// The render tool as a player uses it to reamp a track: what it renders, how it lines up, what it
// says, and several files at once.

#include "RenderToolSupport.h"

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "processor/PresetLibrary.h"

#include "files/AppFolders.h"

#include "support/IsolatedUser.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <pty.h>

using namespace RenderToolSupport;

namespace
{
// Every file the fixture writes uses this rate, and so does the reference processor; it also turns
// times into sample counts, so 10 ms is 0.01 × 48000 = 480 samples.
constexpr double rate = 48000.0;

using Settings = std::vector<std::pair<const char*, float>>;

// What the tool must produce: the processor driven exactly as the app's engine drives it, on the
// input followed by `tail` samples of silence, of which the first `skip` output samples are
// dropped. Written out here rather than through ProcessorDriver, so the tool is checked against
// a reference of its own.
juce::AudioBuffer<float> processDirectly (const juce::AudioBuffer<float>& input, int inputChannel, int blockSize, const Settings& settings, int tail = 0, int skip = 0)
{
    // A new processor for each call, so no state carries over from one row or one reference render
    // to the next.
    OrvaneDeepcutAudioProcessor processor;

    // Each value is in the parameter's own units (dB, %, 0 or 1) and is converted to the 0..1
    // range the host interface takes; the pointer is used unchecked, so every id must name an
    // existing parameter.
    for (const auto& [id, value] : settings)
    {
        auto* parameter = processor.parameters.valueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    // The rate and block size are set, then prepareToPlay is called with the same pair, before any
    // block is processed; no block passed in later is longer than blockSize.
    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);

    // The processor runs over the input plus `tail` samples of silence: 24000 input samples with a
    // tail of 576 make 24576.
    const auto total = input.getNumSamples() + tail;
    juce::AudioBuffer<float> result (2, total);
    juce::MidiBuffer midi;

    // Blocks of blockSize, the last one possibly short: 24576 samples in blocks of 100 are 245
    // full blocks and one of 76, while blocks of 256 divide it exactly into 96.
    for (int start = 0; start < total; start += blockSize)
    {
        const auto count = std::min (blockSize, total - start);
        // A fresh stereo block, cleared so that channel 1 and anything past the input's end go in
        // as silence; only channel 0 carries input.
        juce::AudioBuffer<float> block (2, count);
        block.clear();

        // The count to copy from the input, clamped to 0..count. With 24000 input samples and
        // start 23900, 100 come from the input and the other 156 stay silent; in the tail the
        // difference is negative and clamps to 0.
        const auto fromInput = juce::jlimit (0, count, input.getNumSamples() - start);
        if (fromInput > 0)
            block.copyFrom (0, 0, input, inputChannel, start, fromInput);

        // Processed in place with an empty MIDI buffer, as a host would pass it.
        processor.processBlock (block, midi);

        // Both output channels are copied into the running result at the block's own offset.
        for (int channel = 0; channel < 2; ++channel)
            result.copyFrom (channel, start, block, channel, 0, count);
    }

    // The first `skip` samples are dropped. When tail equals skip the kept length equals the
    // input's: 24576 − 576 = 24000.
    juce::AudioBuffer<float> kept (2, total - skip);
    for (int channel = 0; channel < 2; ++channel)
        kept.copyFrom (channel, 0, result, channel, skip, total - skip);

    return kept;
}

// Each setting becomes the pair "--set" and "id=value", with the float written by juce::String, so
// 12.5 becomes "drive=12.5" for the drive parameter.
juce::StringArray setArguments (const Settings& settings)
{
    juce::StringArray arguments;
    for (const auto& [id, value] : settings)
        arguments.addArray ({ "--set", juce::String (id) + "=" + juce::String (value) });
    return arguments;
}

// Reads a state file as the binary-wrapped XML that getXmlFromBinary unpacks, finds the child
// whose "id" attribute matches, and returns its "value" attribute.
float savedValue (const juce::File& stateFile, const char* id)
{
    juce::MemoryBlock blob;
    EXPECT_TRUE (stateFile.loadFileAsData (blob));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());

    // An unreadable file or a missing parameter gives -1000, so the caller's comparison fails and
    // shows that number instead of dereferencing null.
    if (xml == nullptr || xml->getChildByAttribute ("id", id) == nullptr)
        return -1000.0f;

    return (float) xml->getChildByAttribute ("id", id)->getDoubleAttribute ("value");
}

// Each test gets its own temporary folder, holding a stereo input of 24000 samples (0.5 s) and the
// path for an output that is not yet written; TearDown deletes the whole folder.
class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // createTempFile only picks an unused name in the temporary directory; the next line makes
        // it a folder.
        folder = juce::File::createTempFile ("render-tool-test");
        ASSERT_TRUE (folder.createDirectory());

        input = folder.getChildFile ("bass.wav");
        // A different tone on each channel, so a run reading --input-channel 1 renders different
        // audio from one reading channel 0; writeWav writes 24 bits by default.
        writeWav (input, { Signals::harmonicTone (55.0, rate, 24000), Signals::harmonicTone (82.4, rate, 24000) }, rate);
        // The output is left unwritten, so a test can check that a refused run created nothing
        // here.
        output = folder.getChildFile ("out.wav");
    }

    void TearDown() override { folder.deleteRecursively(); }

    juce::File folder, input, output;
};
} // namespace

// Each row renders through the tool and compares every sample with processDirectly given the same
// settings, input channel and block size.
TEST_F (RenderTool, rendersExactlyWhatTheProcessorGivesWhenDrivenLikeTheAppLinedUpWithTheInput)
{
    // Three setups: the spectral down-tune with drive and tuner, the MONO engine, and the
    // down-tune off so that nothing adds latency.
    const Settings downTuned { { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::drive, 12.5f }, { ParameterIds::tunerOn, 1.0f } };
    const Settings downTunedMono { { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::downTuneMono, 1.0f } };
    const Settings downTuneOff { { ParameterIds::downTuneOn, 0.0f }, { ParameterIds::drive, 12.5f } };

    // The latencies the engines report at 48 kHz: 12 ms for the spectral one, 1.5 ms for MONO.
    constexpr int spectralLatency = 576;
    constexpr int monoLatency = 72;

    // One case: settings, the input channel read, the block size, and whether the tool aligns
    // output with input.
    struct Row
    {
        const char* name;
        const Settings* settings;
        int channel, block;
        bool align;
        int expectedShift; // the samples taken off the start, and rendered after the end
    };

    // Blocks of 100 divide neither 24000 nor the padded length, so those rows also cover a short
    // final block.
    const Row rows[] = {
        { "down-tune on, not aligned: the live timing", &downTuned, 0, 256, false, 0 },
        { "down-tune on, not aligned, channel 1, blocks of 100", &downTuned, 1, 100, false, 0 },
        { "down-tune on, aligned", &downTuned, 0, 256, true, spectralLatency },
        { "down-tune on, aligned, blocks of 100", &downTuned, 1, 100, true, spectralLatency },
        { "MONO down-tune on, aligned", &downTunedMono, 0, 256, true, monoLatency },
        { "down-tune off, aligned: nothing delays the sound", &downTuneOff, 0, 256, true, 0 },
    };

    for (const auto& row : rows)
    {
        // Failures inside the loop are reported with this row's name.
        SCOPED_TRACE (row.name);
        auto arguments = setArguments (*row.settings);
        // Settings come before the two paths and the channel and block options after them, so the
        // tool must accept options on both sides of the files.
        arguments.addArray ({ input.getFullPathName(), output.getFullPathName(), "--input-channel", juce::String (row.channel), "--block", juce::String (row.block) });

        if (! row.align)
            arguments.add ("--no-align");

        // runTool also checks that the process started and kills it after 60 s.
        const auto result = runTool (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // A clean render prints nothing at all, on either stdout or stderr.
        EXPECT_TRUE (result.output.isEmpty()) << result.output;

        double outputRate = 0.0;
        int bits = 0;
        const auto rendered = readWav (output, &outputRate, &bits);
        EXPECT_EQ (outputRate, rate);
        // The rendered file is 32-bit even though the input is 24-bit.
        EXPECT_EQ (bits, 32);
        ASSERT_EQ (rendered.getNumChannels(), 2);

        const auto source = readWav (input);
        // tail and skip both equal the shift: the reference runs that many samples past the
        // input's end and drops that many from the start. Aligned with the spectral engine: 24576
        // processed, 576 dropped, 24000 kept.
        const auto expected = processDirectly (source, row.channel, row.block, *row.settings, row.expectedShift, row.expectedShift);
        ASSERT_EQ (rendered.getNumSamples(), source.getNumSamples()) << "as long as the input";
        ASSERT_EQ (expected.getNumSamples(), source.getNumSamples());

        // Exact float equality, not a tolerance: the tool must drive the processor identically.
        // ASSERT stops at the first mismatch instead of reporting thousands.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (rendered.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

TEST_F (RenderTool, clicksComeOutWhereTheyWentInAndOneJustBeforeTheEndSurvives)
{
    // Clicks through the whole default chain with the down-tune on: each comes out within a
    // fraction of a millisecond of where it went in, the last one, 300 samples before the end,
    // included (unaligned, it would land 12 ms after the end and be lost).
    constexpr int length = 96000;
    // 24 samples at 48 kHz is 0.5 ms.
    constexpr int tolerance = 24; // 0.5 ms
    // A click every 14400 samples (0.3 s) from 4800, plus one at 95700, 300 samples before the
    // end.
    const std::vector<int> clicks { 4800, 19200, 33600, 48000, 62400, 76800, length - 300 };

    // A single silent channel with an impulse of 0.9 at each position.
    std::vector<float> samples (length, 0.0f);
    for (auto position : clicks)
        samples[(size_t) position] = 0.9f;

    const auto clickFile = folder.getChildFile ("clicks.wav");
    writeWav (clickFile, { samples }, rate);

    // "0" picks the spectral engine and "1" MONO; neither run passes --no-align, so the tool
    // aligns by default.
    for (const auto* engine : { "0", "1" })
    {
        SCOPED_TRACE (juce::String ("downTuneMono=") + engine);
        // "on" is one of the accepted switch spellings for downTuneOn.
        const auto result = runTool ({ clickFile.getFullPathName(), output.getFullPathName(), "--set", "downTuneOn=on", "--set", juce::String ("downTuneMono=") + engine });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        const auto rendered = readWav (output);
        // Aligned output is exactly as long as the input.
        ASSERT_EQ (rendered.getNumSamples(), length);

        for (auto position : clicks)
        {
            SCOPED_TRACE ("click at " + juce::String (position));
            // The loudest sample within 10 ms either side.
            const auto window = (int) (0.01 * rate);
            int loudest = -1;
            float peak = 0.0f;

            // The first sample with the strictly largest magnitude wins; if none exceeds 0,
            // loudest stays -1 and the tolerance check fails.
            for (int i = std::max (0, position - window); i < std::min (length, position + window); ++i)
                if (std::abs (rendered.getSample (0, i)) > peak)
                {
                    peak = std::abs (rendered.getSample (0, i));
                    loudest = i;
                }

            // The input click is 0.9; at least 0.3 must reach channel 0.
            EXPECT_GT (peak, 0.3f) << "the click came through";
            EXPECT_LE (std::abs (loudest - position), tolerance) << "at " << loudest;
        }
    }
}

// With --readouts the tool writes one JSON line per 256-sample block over the input and the
// latency tail, which the expected counts and times here assume.
TEST_F (RenderTool, writesOneReadoutLinePerBlockTheTailIncluded)
{
    const auto readouts = folder.getChildFile ("readouts.jsonl");

    struct Row
    {
        const char* name;
        juce::StringArray settings;
        int numBlocks;
        double latencyMs;
    };

    // Blocks are counted by rounding up: (24000 + 255) / 256 = 94 without a tail, and (24000 + 576
    // + 255) / 256 = 96 with the 576-sample tail.
    const Row rows[] = {
        { "down-tune off: no tail", { "--set", "tunerOn=1" }, (24000 + 255) / 256, 0.0 },
        { "down-tune on: 12 ms of tail", { "--set", "tunerOn=1", "--set", "downTuneOn=1" }, (24000 + 576 + 255) / 256, 12.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // A copy of the row's settings, to which the files and the readouts path are appended.
        auto arguments = row.settings;
        arguments.addArray ({ input.getFullPathName(), output.getFullPathName(), "--readouts", readouts.getFullPathName() });
        const auto result = runTool (arguments);
        ASSERT_EQ (result.exitCode, 0) << result.output;

        juce::StringArray lines;
        // trim drops the final newline, so it doesn't count as an empty extra line.
        lines.addLines (readouts.loadFileAsString().trim());
        ASSERT_EQ (lines.size(), row.numBlocks);

        const auto first = juce::JSON::parse (lines[0]);
        const auto last = juce::JSON::parse (lines[lines.size() - 1]);

        // Every field is looked for on the first line, which covers block 0.
        for (auto* key : { "time", "inputLevelDb", "compressorInputLevelDb", "gainReductionDb", "tunerFrequencyHz", "latencyMs" })
            EXPECT_TRUE (first.hasProperty (key)) << key;

        // "time" is the block's start in seconds: the first is 0, and with 96 lines the last is 95
        // × 256 / 48000 ≈ 0.5067 s.
        EXPECT_EQ ((double) first["time"], 0.0);
        EXPECT_NEAR ((double) last["time"], (lines.size() - 1) * 256 / rate, 1.0e-9);
        // The last line reports the latency in force: 12 ms with the down-tune on, 0 without.
        EXPECT_NEAR ((double) last["latencyMs"], row.latencyMs, 1.0e-9);
        const auto middle = juce::JSON::parse (lines[lines.size() / 2]);
        // A middle line (block 47 or 48) falls well inside the input, so the tuner must read
        // channel 0's 55 Hz tone to within 0.5 Hz.
        EXPECT_NEAR ((double) middle["tunerFrequencyHz"], 55.0, 0.5);
        EXPECT_GT ((double) middle["inputLevelDb"], -20.0); // the tone peaks at -6 dBFS
    }
}

TEST_F (RenderTool, savesAndLoadsStatesInTheAppsFormat)
{
    const auto state = folder.getChildFile ("first.state");
    const auto again = folder.getChildFile ("again.state");

    // The first run sets two values and saves them; the second only loads and saves again, so the
    // two files must match byte for byte if a load followed by a save keeps everything.
    ASSERT_EQ (runTool ({ input.getFullPathName(), output.getFullPathName(), "--set", "bass=-7.5", "--set", "eqOn=0", "--save-state", state.getFullPathName() })
                   .exitCode,
               0);
    ASSERT_EQ (runTool ({ input.getFullPathName(), output.getFullPathName(), "--state", state.getFullPathName(), "--save-state", again.getFullPathName() })
                   .exitCode,
               0);

    juce::MemoryBlock first, second;
    ASSERT_TRUE (state.loadFileAsData (first));
    ASSERT_TRUE (again.loadFileAsData (second));
    EXPECT_EQ (first, second);

    // The app's own processor reads the file through setStateInformation, which shows the tool
    // saves in the app's format.
    OrvaneDeepcutAudioProcessor processor;
    processor.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_EQ (processor.parameters.getRealValue (ParameterIds::bass), -7.5f);
    EXPECT_EQ (processor.parameters.getRealValue (ParameterIds::eqOn), 0.0f);

    // Saving the state in the file it was loaded from updates it.
    ASSERT_EQ (runTool ({ input.getFullPathName(), output.getFullPathName(), "--state", state.getFullPathName(), "--set", "treble=3", "--save-state", state.getFullPathName() })
                   .exitCode,
               0);
    // The third run loaded and saved the same path; treble has the new value and bass keeps the
    // value loaded.
    EXPECT_EQ (savedValue (state, ParameterIds::treble), 3.0f);
    EXPECT_EQ (savedValue (state, ParameterIds::bass), -7.5f);
}

TEST_F (RenderTool, aPresetSavedByTheAppRendersExactlyAsTheAppPlaysIt)
{
    // The app's preset box saves through the preset library, from the parameters the app plays.
    const Settings song { { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::downTuneMono, 1.0f }, { ParameterIds::drive, 17.5f }, { ParameterIds::mix, 40.0f }, { ParameterIds::bass, -3.5f }, { ParameterIds::compRatio, 6.0f } };
    // Values are set in real units, as a player's knob would set them; setRealValue returns false
    // for a failure, which stops the test.
    OrvaneDeepcutAudioProcessor app;

    for (const auto& [id, value] : song)
        ASSERT_TRUE (app.parameters.setRealValue (id, value));

    // A library rooted in the test folder; save returns an empty string on success, as the
    // assertion expects.
    const PresetLibrary library (folder.getChildFile ("Presets"));
    ASSERT_EQ (library.save ("Second set", app.parameters), "");
    const auto preset = library.fileFor ("Second set");

    // The live engine's timing: the same samples the app sends to its outputs.
    const auto result = runTool ({ input.getFullPathName(), output.getFullPathName(), "--state", preset.getFullPathName(), "--no-align", "--block", "256" });
    // --no-align with blocks of 256 matches processDirectly with no tail or skip, the same samples
    // the live engine outputs.
    ASSERT_EQ (result.exitCode, 0) << result.output;

    const auto rendered = readWav (output);
    // The reference applies the same values the preset was saved from, so any loss in saving or
    // loading shows up as a mismatch.
    const auto expected = processDirectly (readWav (input), 0, 256, song);
    ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < expected.getNumSamples(); ++i)
            ASSERT_EQ (rendered.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
}

TEST_F (RenderTool, aTimedChangeLandsOnTheFirstSampleAtOrAfterItsTimeWhateverTheBlockSize)
{
    // A player's own preset, found by name in the app's folder as the app saved it.
    IsolatedUser user;
    // The preset is saved under AppFolders::presets() for the user set up above, so a later
    // "preset=Quiet verse" finds it by name.
    OrvaneDeepcutAudioProcessor app;
    ASSERT_TRUE (app.parameters.setRealValue (ParameterIds::output, -9.0f));
    ASSERT_EQ (PresetLibrary (AppFolders::presets()).save ("Quiet verse", app.parameters), "");

    // Each block size gets a baseline render with no timed change, the reference every changed
    // render is compared against.
    const auto plain = folder.getChildFile ("plain.wav");
    // The output path goes in at index 1, after the input and before --no-align, for both the
    // baseline and the changed runs.
    const auto base = juce::StringArray { input.getFullPathName(), "--no-align" };

    struct Row
    {
        const char* name;
        juce::StringArray change;
        int firstChangedSample;
    };

    // 0.11 s is sample 5280 at 48 kHz exactly; 0.11001 s falls between 5280 and 5281. (Times
    // away from the tone's zero crossings, where a change of gain changes nothing.)
    const Row rows[] = {
        { "a knob, on a sample's time", { "--at", "0.11", "output=-6" }, 5280 },
        { "a knob, between two samples", { "--at", "0.11001", "output=-6" }, 5281 },
        { "a switch", { "--at", "0.21", "distortionOn=off" }, 10080 },
        { "a factory preset", { "--at", "0.05", "preset=Fuzz" }, 2400 },
        { "a player's preset", { "--at", "0.15", "preset=Quiet verse" }, 7200 },
    };

    // The expected sample is the same for every block size, so a change cannot wait for a block
    // boundary: with blocks of 37, sample 5280 is 142 × 37 + 26, 26 samples into a block.
    for (const auto blockSize : { 256, 100, 37 })
    {
        const auto block = juce::StringArray { "--block", juce::String (blockSize) };
        auto plainArguments = base;
        plainArguments.addArray (block);
        plainArguments.insert (1, plain.getFullPathName());
        // The baseline must render cleanly before any row is compared with it.
        ASSERT_EQ (runTool (plainArguments).exitCode, 0);
        const auto unchanged = readWav (plain);

        for (const auto& row : rows)
        {
            SCOPED_TRACE (juce::String (row.name) + ", blocks of " + juce::String (blockSize));
            auto arguments = base;
            arguments.insert (1, output.getFullPathName());
            arguments.addArray (block);
            arguments.addArray (row.change);
            const auto result = runTool (arguments);
            ASSERT_EQ (result.exitCode, 0) << result.output;

            const auto changed = readWav (output);
            ASSERT_EQ (changed.getNumSamples(), unchanged.getNumSamples());
            // -1 stays if no sample differs, which no row expects.
            int firstDifference = -1;

            // The first index at which either channel differs from the baseline.
            for (int i = 0; i < changed.getNumSamples() && firstDifference < 0; ++i)
                if (changed.getSample (0, i) != unchanged.getSample (0, i) || changed.getSample (1, i) != unchanged.getSample (1, i))
                    firstDifference = i;

            // Times round up to a sample: 0.11 × 48000 = 5280 exactly, 0.11001 × 48000 = 5280.48
            // gives 5281, and 0.21, 0.05 and 0.15 s give 10080, 2400 and 7200.
            EXPECT_EQ (firstDifference, row.firstChangedSample);
        }
    }
}

TEST_F (RenderTool, helpListsEveryOptionAndEveryParameterWithItsRangeUnitAndDefault)
{
    // --help alone is a complete command line and exits with 0.
    const auto result = runTool ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);

    // Each option and the preset= form must appear somewhere in the help text.
    for (auto* option : { "--set", "--at", "preset=NAME", "--state", "--save-state", "--input-channel", "--block", "--readouts", "--no-align", "--out-dir", "--jobs" })
        EXPECT_TRUE (result.output.contains (option)) << option;

    // Numbers are written with "%g", so 0.1 gives "0.1", -80 gives "-80" and 100 gives "100"; the
    // help must print them in the same form to match.
    auto number = [] (float value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%g", (double) value);
        return juce::String (text);
    };

    // Counts the parameters checked, so the total is confirmed after the loop.
    int listed = 0;

    for (const auto& spec : ParameterTable::all)
    {
        SCOPED_TRACE (spec.id);
        juce::String line;

        // The last help line whose text starts with the id followed by a space; the space stops an
        // id that begins a longer one from matching that longer one's line.
        for (const auto& each : result.lines())
            if (each.trimStart().startsWith (juce::String (spec.id) + " "))
                line = each;

        ASSERT_TRUE (line.isNotEmpty());
        EXPECT_TRUE (line.contains (spec.name));

        if (spec.isSwitch())
        {
            EXPECT_TRUE (line.contains ("switch"));
            // A switch's default above 0.5 is written as "default on".
            EXPECT_TRUE (line.contains (spec.defaultValue > 0.5f ? "default on" : "default off"));
        }
        else
        {
            // A label starting with ':' follows the number directly, any other after a space, so
            // dB gives "-80 dB to -10 dB".
            const juce::String unit (spec.label);
            const auto spaced = unit.startsWithChar (':') ? unit : " " + unit;
            EXPECT_TRUE (line.contains (number (spec.start) + spaced + " to " + number (spec.end) + spaced)) << line;
            EXPECT_TRUE (line.contains ("steps of " + number (spec.interval))) << line;
            EXPECT_TRUE (line.contains ("default " + number (spec.defaultValue) + spaced)) << line;
        }

        ++listed;
    }

    // The table is expected to hold 21 parameters; adding or removing one means changing this
    // count.
    EXPECT_EQ (listed, 21);
}

TEST_F (RenderTool, aMisspeltNameGetsTheNearestOneAndASwitchTakesEveryUsualSpelling)
{
    struct Typo
    {
        juce::StringArray arguments;
        const char* messageContains;
    };

    // Wrong case and small slips both find the nearest name; "threshold" is as near to two names
    // and gets both, and a name near none points to --help. Options get the same treatment.
    const Typo typos[] = {
        { { "--set", "driv=3" }, "unknown parameter driv (did you mean drive?)" },
        { { "--set", "Drive=3" }, "unknown parameter Drive (did you mean drive?)" },
        { { "--set", "trebel=3" }, "(did you mean treble?)" },
        { { "--set", "gatethreshold=-40" }, "(did you mean gateThreshold?)" },
        { { "--set", "compRatoi=4" }, "(did you mean compRatio?)" },
        { { "--set", "threshold=-40" }, "(did you mean gateThreshold or compThreshold?)" },
        { { "--set", "downtunemono=1" }, "(did you mean downTuneMono?)" },
        { { "--set", "volume=3" }, "unknown parameter volume (see --help)" },
        { { "--no-allign" }, "unknown option --no-allign (did you mean --no-align?)" },
        { { "--outdir", "x" }, "(did you mean --out-dir?)" },
        { { "--blok", "64" }, "(did you mean --block?)" },
    };

    for (const auto& typo : typos)
    {
        SCOPED_TRACE (typo.arguments.joinIntoString (" "));
        auto arguments = typo.arguments;
        arguments.addArray ({ input.getFullPathName(), output.getFullPathName() });
        const auto result = runTool (arguments);
        // Each refusal is exit code 1 with exactly one line, and no output file.
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_EQ (result.lines().size(), 1) << result.output;
        EXPECT_TRUE (result.output.contains (typo.messageContains)) << result.output;
        EXPECT_FALSE (output.exists());
    }

    const auto state = folder.getChildFile ("saved.state");
    // Case doesn't matter in a switch's spelling, and "1.0" counts as 1.
    const std::pair<const char*, float> spellings[] = {
        { "1", 1.0f },
        { "0", 0.0f },
        { "on", 1.0f },
        { "off", 0.0f },
        { "true", 1.0f },
        { "false", 0.0f },
        { "ON", 1.0f },
        { "Off", 0.0f },
        { "TRUE", 1.0f },
        { "False", 0.0f },
        { "1.0", 1.0f }
    };

    for (const auto& [text, expected] : spellings)
    {
        SCOPED_TRACE (juce::String ("eqOn=") + text);
        // The opposite of the expected value first, so that the spelling has to change it.
        const auto result = runTool ({ input.getFullPathName(), output.getFullPathName(), "--set", expected > 0.5f ? "eqOn=0" : "eqOn=1", "--set", juce::String ("eqOn=") + text, "--save-state", state.getFullPathName() });
        // Each spelling must be accepted and rendered with exit code 0.
        ASSERT_EQ (result.exitCode, 0) << result.output;
        // The saved state holds 0 or 1, whatever the spelling was.
        EXPECT_EQ (savedValue (state, ParameterIds::eqOn), expected);
    }

    // Text that isn't one of the spellings is refused, including "0.5", "2" and the empty string.
    for (const auto* text : { "yes", "0.5", "2", "onn", "" })
    {
        SCOPED_TRACE (juce::String ("eqOn=") + text);
        const auto result = runTool ({ input.getFullPathName(), output.getFullPathName(), "--set", juce::String ("eqOn=") + text });
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains ("eqOn is a switch: 0/1, off/on or false/true")) << result.output;
    }
}

TEST_F (RenderTool, aValueBetweenTwoStepsTakesTheNearestStepAndSaysSo)
{
    const auto state = folder.getChildFile ("saved.state");
    // 0.05 lies between two steps of bass; treble=2.5 is expected to need no rounding, since only
    // bass gets a line.
    const auto result = runTool ({ input.getFullPathName(), output.getFullPathName(), "--set", "bass=0.05", "--set", "treble=2.5", "--save-state", state.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    // Exactly one line: the rounding is reported, not refused, and the exit code is 0.
    EXPECT_EQ (result.lines().size(), 1) << result.output;
    EXPECT_TRUE (result.output.contains ("bass moves in steps of 0.1: 0.05 is set to 0.1")) << result.output;

    // The state says 0.1, as the knob shows it, not the single-precision sum that reaches it.
    juce::MemoryBlock blob;
    ASSERT_TRUE (state.loadFileAsData (blob));
    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    // Compared as text, so a value that only compares equal as a float won't pass.
    EXPECT_EQ (xml->getChildByAttribute ("id", "bass")->getStringAttribute ("value"), "0.1");
    EXPECT_EQ (xml->getChildByAttribute ("id", "treble")->getStringAttribute ("value"), "2.5");
}

TEST_F (RenderTool, refusesBadCommandLinesWithOneLineAndLeavesNoFileBehind)
{
    // A text file named as input, to be refused as not being a WAV.
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not a wav file");
    const auto junkState = folder.getChildFile ("junk.state");
    // A state file that exists but cannot be used, for the "not a usable state" row.
    junkState.replaceWithText ("VC2! definitely not a state");

    const auto in = input.getFullPathName();
    const auto out = output.getFullPathName();

    struct Row
    {
        const char* name;
        juce::StringArray arguments;
        const char* messageContains;
    };

    // Each row holds one fault, so its message is the only line the tool prints.
    const Row rows[] = {
        { "missing input", { folder.getChildFile ("nothing.wav").getFullPathName(), out }, "no such file" },
        { "not a WAV", { text.getFullPathName(), out }, "not a readable WAV" },
        { "no output named", { in }, "expected an input and an output" },
        { "three files without --out-dir", { in, in, out }, "expected an input and an output" },
        { "--out-dir without inputs", { "--out-dir", folder.getFullPathName() }, "--out-dir needs at least one input" },
        { "input channel beyond the file", { in, out, "--input-channel", "2" }, "no input channel 2" },
        { "negative input channel", { in, out, "--input-channel", "-1" }, "--input-channel" },
        { "unknown parameter", { in, out, "--set", "volume=3" }, "unknown parameter volume" },
        { "no equals sign", { in, out, "--set", "drive" }, "ID=VALUE" },
        { "non-numeric value", { in, out, "--set", "drive=loud" }, "not a finite number" },
        { "NaN value", { in, out, "--set", "drive=nan" }, "not a finite number" },
        { "infinite value", { in, out, "--set", "output=inf" }, "not a finite number" },
        { "below the range", { in, out, "--set", "gateThreshold=-81" }, "gateThreshold = -81 is outside -80 dB to -10 dB" },
        { "above the range", { in, out, "--set", "mix=101" }, "outside 0 % to 100 %" },
        { "switch neither 0 nor 1", { in, out, "--set", "eqOn=0.5" }, "switch" },
        { "zero block", { in, out, "--block", "0" }, "--block" },
        { "text block", { in, out, "--block", "big" }, "--block" },
        { "huge block", { in, out, "--block", "10000000" }, "--block" },
        { "no jobs", { in, out, "--jobs", "0" }, "--jobs" },
        { "a value for a switch-like option", { in, out, "--no-align=1" }, "--no-align takes no value" },
        { "an option without its value", { in, out, "--state" }, "--state needs a value" },
        { "missing state", { in, out, "--state", folder.getChildFile ("none.state").getFullPathName() }, "cannot read the state" },
        { "unusable state", { in, out, "--state", junkState.getFullPathName() }, "not a usable state" },
        { "unknown option", { in, out, "--louder" }, "unknown option" },
        { "a timed change without its change", { in, out, "--at", "1" }, "--at needs a time and a change" },
        { "a timed change at a negative time", { in, out, "--at", "-0.5", "drive=3" }, "--at needs a time in seconds, 0 or more" },
        { "a timed change at no time", { in, out, "--at", "soon", "drive=3" }, "--at needs a time in seconds" },
        { "a timed change without an equals sign", { in, out, "--at", "1", "drive" }, "--at 1 needs ID=VALUE" },
        { "a timed change of an unknown parameter", { in, out, "--at", "1", "drve=3" }, "unknown parameter drve (did you mean drive?)" },
        { "a timed change out of range", { in, out, "--at", "1", "mix=101" }, "outside 0 % to 100 %" },
        { "a timed preset without a name", { in, out, "--at", "1", "preset=" }, "preset= needs a preset's name" },
        { "a timed preset misspelt", { in, out, "--at", "1", "preset=Fuz" }, "no usable preset \"Fuz\" (did you mean Fuzz?)" },
        { "readouts of two inputs", { "--out-dir", folder.getChildFile ("rendered").getFullPathName(), in, text.getFullPathName(), "--readouts", folder.getChildFile ("r.jsonl").getFullPathName() }, "--readouts writes one file" },
        { "output folder missing", { in, folder.getChildFile ("no/such/dir/out.wav").getFullPathName() }, "cannot write" },
        { "--out-dir inside a missing folder", { "--out-dir", folder.getChildFile ("no/such").getFullPathName(), in }, "cannot write" },
    };

    // Taken once, before any row; after every refused run the folder must be exactly as it was,
    // with no output file, no partial file and no folder made by --out-dir.
    const auto filesBefore = folderContents (folder);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto result = runTool (row.arguments);
        EXPECT_EQ (result.exitCode, 1);
        EXPECT_TRUE (result.output.contains (row.messageContains)) << result.output;
        EXPECT_EQ (result.lines().size(), 1) << result.output;
        // Checked after each row, so the first run to leave something behind is the one named in
        // the trace.
        EXPECT_EQ (folderContents (folder), filesBefore);
    }
}

TEST_F (RenderTool, anArgumentThatIsNotUtf8IsRefusedByNumber)
{
    // A Latin-1 file name, as an old archive unpacks: JUCE's conversion of it once wrote past its
    // buffer (a crash under the sanitizers, memory quietly overwritten without). So did the forms
    // that JUCE's own check takes for UTF-8: an overlong zero, a surrogate, a code point beyond
    // U+10FFFF.
    const auto inFolder = [this] (const char* name)
    { return folder.getChildFile ("x").getFullPathName().toStdString() + name; };
    // Plain byte strings, so that the byte sequences spliced in below can be joined to them
    // unchanged.
    const auto in = input.getFullPathName().toStdString();
    const auto out = output.getFullPathName().toStdString();
    // Passed through Process's byte-string constructor, so the bytes reach the tool as written
    // instead of going through juce::String.
    const std::vector<std::string> rows[] = {
        { inFolder ("\xC0lbum.wav"), out },
        { in, out, "--set", "drive=\xC0\xC0\xC0\xC0" },
        { in, out, "--state", inFolder ("5\xC0\x80///?-h") },
        { inFolder ("\xED\xA0\x80.wav"), out },
        { in, inFolder ("\xF4\x90\x80\x80.wav") },
    };

    // The folder must also be unchanged, with nothing created under any of these names.
    const auto filesBefore = folderContents (folder);

    for (const auto& arguments : rows)
    {
        // Built and waited on directly; a process that fails to start gives exit code -1 and fails
        // the check below.
        const auto result = RenderToolSupport::Process (arguments).wait();
        EXPECT_EQ (result.exitCode, 1) << result.output;
        EXPECT_TRUE (result.output.contains ("is not UTF-8")) << result.output;
        EXPECT_EQ (result.lines().size(), 1) << result.output;
        EXPECT_EQ (folderContents (folder), filesBefore);
    }
}

TEST_F (RenderTool, aBatchRendersEachInputUnderItsOwnNameAndACorruptOneFailsAlone)
{
    const auto second = folder.getChildFile ("second.wav");
    // The second input differs in every way from bass.wav: mono, 16-bit, 30000 samples.
    writeWav (second, { Signals::pluckedTone (41.2, rate, 30000, 100) }, rate, 16);
    const auto corrupt = folder.getChildFile ("corrupt.wav");
    // Starts with the right four characters but holds nothing a WAV reader can use.
    corrupt.replaceWithText ("RIFF, but nothing after it");
    const auto rendered = folder.getChildFile ("rendered");

    // Two jobs and the corrupt file in the middle: the exit code is 1 and only the corrupt file's
    // line is printed, yet the other two are rendered.
    const auto batch = runTool ({ "--out-dir", rendered.getFullPathName(), input.getFullPathName(), corrupt.getFullPathName(), second.getFullPathName(), "--set", "downTuneOn=1", "--jobs", "2" });
    EXPECT_EQ (batch.exitCode, 1);
    ASSERT_EQ (batch.lines().size(), 1) << batch.output;
    EXPECT_TRUE (batch.output.contains (corrupt.getFullPathName())) << batch.output;

    juce::StringArray names;
    for (const auto& entry : juce::RangedDirectoryIterator (rendered, false, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getFileName());
    // Sorted case-sensitively, so the comparison doesn't depend on the directory's listing order.
    names.sort (false);
    // Each output takes its input's file name; the corrupt input leaves no file.
    EXPECT_EQ (names, juce::StringArray ({ "bass.wav", "second.wav" }));

    // Each is what the tool renders from that input alone.
    for (const auto& source : { input, second })
    {
        SCOPED_TRACE (source.getFileName());
        // A single render with the same settings; byte equality shows that batch and parallel jobs
        // don't change the result.
        const auto single = folder.getChildFile ("single.wav");
        ASSERT_EQ (runTool ({ source.getFullPathName(), single.getFullPathName(), "--set", "downTuneOn=1" }).exitCode, 0);

        juce::MemoryBlock alone, together;
        ASSERT_TRUE (single.loadFileAsData (alone));
        ASSERT_TRUE (rendered.getChildFile (source.getFileName()).loadFileAsData (together));
        EXPECT_EQ (alone, together);
    }
}

TEST_F (RenderTool, aBatchOfMoreRefusedFilesThanItMayHaveOpenStillRendersTheGoodOne)
{
    // Under a limit of 64 open files (1024 is the usual default), more refused files than that,
    // then a good one: every refused file must close what it opened, or from the limit on each
    // file fails with "Too many open files" and the good one is never read.
    constexpr int openFileLimit = 64, refusedFiles = 100;
    const auto rendered = folder.getChildFile ("rendered");
    // prlimit is the program run: it takes the limit, then the tool's path, then the tool's own
    // arguments.
    juce::StringArray arguments { "--nofile=" + juce::String (openFileLimit), DEEPCUT_RENDER_TOOL, "--out-dir", rendered.getFullPathName() };

    for (int i = 0; i < refusedFiles; ++i)
    {
        const auto refused = folder.getChildFile ("refused-" + juce::String (i) + ".wav");
        ASSERT_TRUE (refused.replaceWithText ("not audio"));
        arguments.add (refused.getFullPathName());
    }

    // The good input comes last, after the limit has been passed many times.
    arguments.add (input.getFullPathName());

    // prlimit (util-linux) sets the limit for the tool alone.
    Process batch (arguments, "/usr/bin/prlimit");
    ASSERT_TRUE (batch.started());
    const auto result = batch.wait();

    EXPECT_EQ (result.exitCode, 1);
    const auto lines = result.lines();
    // One line for each refused file and none for the good one.
    EXPECT_EQ (lines.size(), refusedFiles) << result.output;

    for (const auto& line : lines)
        EXPECT_TRUE (line.contains ("not a readable WAV file")) << line;

    const auto audio = readWav (rendered.getChildFile (input.getFileName()));
    // Two channels and 24000 samples show the good input was rendered in full.
    EXPECT_EQ (audio.getNumChannels(), 2) << result.output;
    EXPECT_EQ (audio.getNumSamples(), 24000);
}

TEST_F (RenderTool, aBatchOfMoreFilesThanItMayHaveOpenRendersEveryOne)
{
    // Every input is checked before any renders: each must be closed again until its turn, or
    // under a limit of 64 open files (1024 is the usual default) the inputs from the limit on
    // fail with "Too many open files".
    constexpr int openFileLimit = 64, files = 100;
    const auto rendered = folder.getChildFile ("rendered");
    const auto take = folder.getChildFile ("take.wav");
    // 480 samples (10 ms) of mono 16-bit audio, copied to 100 names.
    writeWav (take, { Signals::harmonicTone (55.0, rate, 480) }, rate, 16);
    juce::StringArray arguments { "--nofile=" + juce::String (openFileLimit), DEEPCUT_RENDER_TOOL, "--out-dir", rendered.getFullPathName() };

    for (int i = 0; i < files; ++i)
    {
        const auto copy = folder.getChildFile ("take-" + juce::String (i) + ".wav");
        ASSERT_TRUE (take.copyFileTo (copy));
        arguments.add (copy.getFullPathName());
    }

    Process batch (arguments, "/usr/bin/prlimit");
    ASSERT_TRUE (batch.started());
    const auto result = batch.wait();

    // Every input renders, so the exit code is 0 and nothing is printed.
    EXPECT_EQ (result.exitCode, 0) << result.output;
    EXPECT_TRUE (result.output.isEmpty()) << result.output;

    for (int i = 0; i < files; ++i)
        EXPECT_EQ (readWav (rendered.getChildFile ("take-" + juce::String (i) + ".wav")).getNumSamples(), 480) << i;
}

TEST_F (RenderTool, aBatchOnATerminalShowsOneProgressLine)
{
    // Two inputs of 3 s (over the 5 s that earn a progress line) and a corrupt one, on a
    // pseudo-terminal: what stays on the screen is the corrupt input's line and one progress line.
    for (const auto* name : { "one.wav", "two.wav" })
        writeWav (folder.getChildFile (name), { Signals::harmonicTone (55.0, rate, 3 * (int) rate) }, rate, 16);

    const auto corrupt = folder.getChildFile ("corrupt.wav");
    corrupt.replaceWithText ("not audio");

    // argv is built by hand because forkpty, not Process, starts this run, so the tool's output
    // goes to a pseudo-terminal.
    std::vector<std::string> strings { DEEPCUT_RENDER_TOOL, "--out-dir", folder.getChildFile ("rendered").getFullPathName().toStdString(), folder.getChildFile ("one.wav").getFullPathName().toStdString(), corrupt.getFullPathName().toStdString(), folder.getChildFile ("two.wav").getFullPathName().toStdString() };
    std::vector<char*> argv;
    for (auto& s : strings)
        argv.push_back (s.data());
    argv.push_back (nullptr);

    int terminal = -1;
    // forkpty returns 0 in the child, the child's pid in the parent, and -1 on failure; `terminal`
    // is the side this process reads.
    const auto pid = ::forkpty (&terminal, nullptr, nullptr, nullptr);
    ASSERT_GE (pid, 0);

    // The child runs the tool in place of itself; if execv fails it exits with 127, not the 1 the
    // test expects.
    if (pid == 0)
    {
        ::execv (argv[0], argv.data());
        ::_exit (127);
    }

    std::string screen;
    char buffer[1024];

    // Reads until the terminal ends; unlike Process::wait this loop has no deadline.
    for (;;)
    {
        const auto got = ::read (terminal, buffer, sizeof (buffer));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break; // EIO once the program has ended
        screen.append (buffer, (size_t) got);
    }

    // The child is reaped before the terminal is closed, and its status is checked as a normal
    // exit.
    int status = 0;
    ::waitpid (pid, &status, 0);
    ::close (terminal);
    ASSERT_TRUE (WIFEXITED (status));
    EXPECT_EQ (WEXITSTATUS (status), 1);

    // What a terminal shows: each line (the terminal ends them with "\r\n") as the last carriage
    // return within it leaves it.
    juce::StringArray shown;
    // Splits on "\n", drops each line's final "\r", and keeps what follows the last remaining
    // "\r", because a redrawn line overwrites itself from the left: "a\rb\r\n" shows "b".
    for (const auto& line : juce::StringArray::fromTokens (juce::String (screen), "\n", ""))
    {
        const auto withoutEnd = line.trimCharactersAtEnd ("\r");
        const auto visible = withoutEnd.fromLastOccurrenceOf ("\r", false, false).trimEnd();
        if (visible.isNotEmpty())
            shown.add (visible);
    }

    // Only the corrupt input's message and the final progress line stay on screen.
    ASSERT_EQ (shown.size(), 2) << screen;
    EXPECT_TRUE (shown[0].contains (corrupt.getFullPathName())) << screen;
    EXPECT_TRUE (shown[1].startsWith ("[")) << screen;
    EXPECT_TRUE (shown[1].contains ("100%")) << screen;
    EXPECT_TRUE (shown[1].contains ("2 of 2 files")) << screen;
    // The raw output has a "%" past its first character, so progress was written to the terminal.
    EXPECT_GT (juce::String (screen).indexOf ("%"), 0);
}

TEST (RenderToolInstallation, installingTheBuildInstallsTheTools)
{
    const auto prefix = juce::File::createTempFile ("render-tool-install");
    ASSERT_TRUE (prefix.createDirectory());

    // The build's install step is run for the "tools" component into an empty temporary prefix;
    // the CMake command is the program started.
    Process install ({ "--install", DEEPCUT_BUILD_DIR, "--component", "tools", "--prefix", prefix.getFullPathName() }, DEEPCUT_CMAKE_COMMAND);
    const auto installed = install.wait();
    EXPECT_EQ (installed.exitCode, 0) << installed.output;

    for (const auto* name : { "orvane-deepcut-render", "orvane-deepcut-snapshot" })
    {
        SCOPED_TRACE (name);
        const auto tool = prefix.getChildFile ("bin").getChildFile (name);
        EXPECT_TRUE (tool.existsAsFile());
        // The installed file must be executable by this process.
        EXPECT_EQ (::access (tool.getFullPathName().toRawUTF8(), X_OK), 0);
    }

    const auto installedTool = prefix.getChildFile ("bin/orvane-deepcut-render").getFullPathName();
    // Running --help from the installed path shows the tool starts from there, not only from the
    // build folder.
    Process help (juce::StringArray { "--help" }, installedTool.toRawUTF8());
    EXPECT_EQ (help.wait().exitCode, 0);

    // Removed at the end; an earlier ASSERT failure would return before this line.
    prefix.deleteRecursively();
}
