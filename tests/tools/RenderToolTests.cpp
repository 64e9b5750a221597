#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"

#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

namespace
{
struct RunResult
{
    int exitCode = -1;
    juce::String output; // stdout and stderr together
};

RunResult runTool (const juce::StringArray& arguments)
{
    juce::StringArray command;
    command.add (DEEPCUT_RENDER_TOOL);
    command.addArray (arguments);

    juce::ChildProcess process;
    RunResult result;

    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return result;

    result.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    result.exitCode = (int) process.getExitCode();
    return result;
}

void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate, int bits = 24)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    auto stream = file.createOutputStream();
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.release(), sampleRate, (unsigned int) channels.size(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
}

juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr, int* bits = nullptr)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));

    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;

    return buffer;
}

// What the tool must produce: the processor driven exactly as the app's engine drives it.
juce::AudioBuffer<float> processDirectly (const juce::AudioBuffer<float>& input, int inputChannel, double sampleRate, int blockSize, const std::vector<std::pair<const char*, float>>& settings)
{
    OrvaneDeepcutAudioProcessor processor;

    for (const auto& [id, value] : settings)
    {
        auto* parameter = processor.parameters.valueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    juce::AudioBuffer<float> result (2, input.getNumSamples());
    juce::MidiBuffer midi;

    for (int start = 0; start < input.getNumSamples(); start += blockSize)
    {
        const auto count = std::min (blockSize, input.getNumSamples() - start);
        juce::AudioBuffer<float> block (2, count);
        block.clear();
        block.copyFrom (0, 0, input, inputChannel, start, count);
        processor.processBlock (block, midi);

        for (int channel = 0; channel < 2; ++channel)
            result.copyFrom (channel, start, block, channel, 0, count);
    }

    return result;
}

class RenderTool : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("render-tool-test");
        ASSERT_TRUE (folder.createDirectory());

        input = folder.getChildFile ("bass.wav");
        writeWav (input, { Signals::harmonicTone (55.0, 48000.0, 24000), Signals::harmonicTone (82.4, 48000.0, 24000) }, 48000.0);
        output = folder.getChildFile ("out.wav");
    }

    void TearDown() override { folder.deleteRecursively(); }

    // Only the files the test itself made: no output, no temporary file left behind.
    juce::StringArray filesInFolder() const
    {
        juce::StringArray names;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFiles))
            names.add (entry.getFile().getFileName());
        names.sort (false);
        return names;
    }

    juce::File folder, input, output;
};
} // namespace

TEST_F (RenderTool, rendersExactlyWhatTheProcessorGivesWhenDrivenLikeTheApp)
{
    const std::vector<std::pair<const char*, float>> settings { { ParameterIds::downTuneOn, 1.0f },
                                                                { ParameterIds::drive, 12.5f },
                                                                { ParameterIds::tunerOn, 1.0f } };

    for (const auto& [channel, block] : { std::pair { 0, 256 }, std::pair { 1, 100 } })
    {
        SCOPED_TRACE ("channel " + juce::String (channel) + ", blocks of " + juce::String (block));
        const auto result = runTool ({ input.getFullPathName(), output.getFullPathName(), "--set", "downTuneOn=1", "--set", "drive=12.5", "--set", "tunerOn=1", "--input-channel", juce::String (channel), "--block", juce::String (block) });
        ASSERT_EQ (result.exitCode, 0) << result.output;

        double rate = 0.0;
        int bits = 0;
        const auto rendered = readWav (output, &rate, &bits);
        EXPECT_EQ (rate, 48000.0);
        EXPECT_EQ (bits, 32);
        ASSERT_EQ (rendered.getNumChannels(), 2);

        const auto expected = processDirectly (readWav (input), channel, 48000.0, block, settings);
        ASSERT_EQ (rendered.getNumSamples(), expected.getNumSamples());

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < expected.getNumSamples(); ++i)
                ASSERT_EQ (rendered.getSample (c, i), expected.getSample (c, i)) << "channel " << c << ", sample " << i;
    }
}

TEST_F (RenderTool, writesOneReadoutLinePerBlock)
{
    const auto readouts = folder.getChildFile ("readouts.jsonl");
    const auto result = runTool ({ input.getFullPathName(), output.getFullPathName(), "--set", "tunerOn=1", "--readouts", readouts.getFullPathName() });
    ASSERT_EQ (result.exitCode, 0) << result.output;

    juce::StringArray lines;
    lines.addLines (readouts.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), (24000 + 255) / 256);

    const auto first = juce::JSON::parse (lines[0]);
    const auto last = juce::JSON::parse (lines[lines.size() - 1]);

    for (auto* key : { "time", "inputLevelDb", "compressorInputLevelDb", "gainReductionDb", "tunerFrequencyHz", "latencyMs" })
        EXPECT_TRUE (first.hasProperty (key)) << key;

    EXPECT_EQ ((double) first["time"], 0.0);
    EXPECT_NEAR ((double) last["time"], (lines.size() - 1) * 256 / 48000.0, 1.0e-9);
    EXPECT_EQ ((double) last["latencyMs"], 0.0) << "the down-tune is off: nothing is delayed";
    EXPECT_NEAR ((double) last["tunerFrequencyHz"], 55.0, 0.5);
    EXPECT_GT ((double) last["inputLevelDb"], -20.0); // the tone peaks at -6 dBFS
}

TEST_F (RenderTool, savesAndLoadsStatesInTheAppsFormat)
{
    const auto state = folder.getChildFile ("first.state");
    const auto again = folder.getChildFile ("again.state");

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

    OrvaneDeepcutAudioProcessor processor;
    processor.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_EQ (processor.parameters.valueTreeState().getRawParameterValue (ParameterIds::bass)->load(), -7.5f);
    EXPECT_EQ (processor.parameters.valueTreeState().getRawParameterValue (ParameterIds::eqOn)->load(), 0.0f);
}

TEST_F (RenderTool, refusesBadInputWithOneLineAndLeavesNoFileBehind)
{
    const auto text = folder.getChildFile ("notes.txt");
    text.replaceWithText ("not a wav file");
    const auto junkState = folder.getChildFile ("junk.state");
    junkState.replaceWithText ("VC2! definitely not a state");

    const auto in = input.getFullPathName();
    const auto out = output.getFullPathName();

    struct Row
    {
        const char* name;
        juce::StringArray arguments;
        const char* messageContains;
    };

    const Row rows[] = {
        { "missing input", { folder.getChildFile ("nothing.wav").getFullPathName(), out }, "no such file" },
        { "not a WAV", { text.getFullPathName(), out }, "not a readable WAV" },
        { "no output named", { in }, "expected an input and an output" },
        { "input channel beyond the file", { in, out, "--input-channel", "2" }, "no input channel 2" },
        { "negative input channel", { in, out, "--input-channel", "-1" }, "--input-channel" },
        { "unknown parameter", { in, out, "--set", "volume=3" }, "unknown parameter volume" },
        { "no equals sign", { in, out, "--set", "drive" }, "ID=VALUE" },
        { "non-numeric value", { in, out, "--set", "drive=loud" }, "not a finite number" },
        { "NaN value", { in, out, "--set", "drive=nan" }, "not a finite number" },
        { "infinite value", { in, out, "--set", "output=inf" }, "not a finite number" },
        { "below the range", { in, out, "--set", "gateThreshold=-81" }, "outside" },
        { "above the range", { in, out, "--set", "mix=101" }, "outside" },
        { "switch neither 0 nor 1", { in, out, "--set", "eqOn=0.5" }, "switch" },
        { "zero block", { in, out, "--block", "0" }, "--block" },
        { "text block", { in, out, "--block", "big" }, "--block" },
        { "huge block", { in, out, "--block", "10000000" }, "--block" },
        { "missing state", { in, out, "--state", folder.getChildFile ("none.state").getFullPathName() }, "cannot read the state" },
        { "unusable state", { in, out, "--state", junkState.getFullPathName() }, "not a usable state" },
        { "unknown option", { in, out, "--louder" }, "unknown option" },
        { "output folder missing", { in, folder.getChildFile ("no/such/dir/out.wav").getFullPathName() }, "cannot write" },
    };

    const auto filesBefore = filesInFolder();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto result = runTool (row.arguments);
        EXPECT_NE (result.exitCode, 0);
        EXPECT_TRUE (result.output.contains (row.messageContains)) << result.output;
        EXPECT_EQ (juce::StringArray::fromLines (result.output.trim()).size(), 1) << result.output;
        EXPECT_EQ (filesInFolder(), filesBefore);
    }
}

TEST_F (RenderTool, helpListsTheOptions)
{
    const auto result = runTool ({ "--help" });
    EXPECT_EQ (result.exitCode, 0);

    for (auto* option : { "--set", "--state", "--save-state", "--input-channel", "--block", "--readouts" })
        EXPECT_TRUE (result.output.contains (option)) << option;
}
