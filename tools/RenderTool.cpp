// orvane-deepcut-render: runs a recorded bass track through the channel strip offline, exactly
// as the desktop app's audio engine drives the processor, and writes the stereo result.
// This is how a player reamps a DI recording, and how the tests and benchmarks drive the whole
// chain on real audio.

#include "processor/AtomicFileWriter.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterTable.h"
#include "processor/ProcessorDriver.h"
#include "processor/StrictNumbers.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

namespace
{
constexpr int defaultBlockSize = 256;
constexpr int largestBlockSize = 65536;
// Only a render long enough to make someone wait gets a progress bar.
constexpr double progressBarMinimumSeconds = 5.0;
constexpr int progressBarWidth = 40;

const char* const usageText =
    "usage: orvane-deepcut-render IN.wav OUT.wav [options]\n"
    "\n"
    "Renders IN.wav through the channel strip and writes OUT.wav: stereo, 32-bit float, at the\n"
    "input's sample rate. The processor is driven exactly as the desktop app drives it.\n"
    "\n"
    "options:\n"
    "  --set ID=VALUE       set a parameter (repeatable; a real value in the parameter's unit,\n"
    "                       switches 0 or 1); applied after --state\n"
    "  --state FILE         load a state file as the app saves it\n"
    "  --save-state FILE    write the resulting state in the app's state-file format\n"
    "  --input-channel N    the file's channel that carries the bass (default 0)\n"
    "  --block N            block size in samples (default 256, at most 65536)\n"
    "  --readouts FILE      write the meters and tuner per block, one JSON object per line\n"
    "  --help               show this text\n";

// A problem with the command line or its files: reported in one line, exit status 1.
struct UsageError
{
    juce::String message;
};

struct Options
{
    juce::File input, output, stateFile, saveStateFile, readoutsFile;
    std::vector<std::pair<juce::String, float>> settings;
    int inputChannel = 0;
    int blockSize = defaultBlockSize;
};

int parseCount (const juce::String& option, const juce::String& text, int lowest, int highest)
{
    long long value = 0;

    if (! StrictNumbers::parseWholeNumber (text, value) || value < lowest || value > highest)
        throw UsageError { option + " needs a whole number from " + juce::String (lowest) + " to "
                           + juce::String (highest) + ", not \"" + text + "\"" };

    return (int) value;
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

Options parseOptions (const juce::StringArray& args)
{
    Options options;
    juce::StringArray positional;

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        auto nextValue = [&]() -> juce::String
        {
            if (i + 1 >= args.size())
                throw UsageError { arg + " needs a value" };

            return args[++i];
        };

        if (arg == "--set")
        {
            const auto assignment = nextValue();
            const auto id = assignment.upToFirstOccurrenceOf ("=", false, false);
            const auto valueText = assignment.fromFirstOccurrenceOf ("=", false, false);

            if (! assignment.contains ("="))
                throw UsageError { "--set needs ID=VALUE, not \"" + assignment + "\"" };

            double value = 0.0;

            if (! StrictNumbers::parseReal (valueText, value) || ! std::isfinite (value))
                throw UsageError { "the value of " + id + " is not a finite number: \"" + valueText + "\"" };

            options.settings.emplace_back (id, (float) value);
        }
        else if (arg == "--state")
            options.stateFile = fileFromArgument (nextValue());
        else if (arg == "--save-state")
            options.saveStateFile = fileFromArgument (nextValue());
        else if (arg == "--readouts")
            options.readoutsFile = fileFromArgument (nextValue());
        else if (arg == "--input-channel")
            options.inputChannel = parseCount (arg, nextValue(), 0, std::numeric_limits<int>::max());
        else if (arg == "--block")
            options.blockSize = parseCount (arg, nextValue(), 1, largestBlockSize);
        else if (arg.startsWith ("--"))
            throw UsageError { "unknown option " + arg + " (see --help)" };
        else
            positional.add (arg);
    }

    if (positional.size() != 2)
        throw UsageError { "expected an input and an output file (see --help)" };

    options.input = fileFromArgument (positional[0]);
    options.output = fileFromArgument (positional[1]);
    return options;
}

//==============================================================================
void applySetting (OrvaneDeepcutAudioProcessor& processor, const juce::String& id, float value)
{
    const auto* spec = ParameterTable::find (id.toRawUTF8());

    if (spec == nullptr)
        throw UsageError { "unknown parameter " + id };

    if (spec->isSwitch && value != 0.0f && value != 1.0f)
        throw UsageError { id + " is a switch: 0 or 1, not " + juce::String (value) };

    if (! spec->isSwitch && (value < spec->start || value > spec->end))
        throw UsageError { id + " = " + juce::String (value) + " is outside " + juce::String (spec->start)
                           + " to " + juce::String (spec->end) };

    processor.parameters.setRealValue (id, value);
}

void loadState (OrvaneDeepcutAudioProcessor& processor, const juce::File& file)
{
    juce::MemoryBlock blob;

    if (! file.existsAsFile() || ! file.loadFileAsData (blob))
        throw UsageError { "cannot read the state file " + file.getFullPathName() };

    if (! ParameterLayer::isUsableStateBlob (blob.getData(), (int) blob.getSize()))
        throw UsageError { "not a usable state file: " + file.getFullPathName() };

    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}

// Writes through a temporary file beside the target that is renamed over it once complete, so
// a failed or interrupted write leaves the old file as it was.
void writeAtomically (const juce::File& target, const std::function<bool (AtomicFileWriter&)>& write)
{
    AtomicFileWriter writer (target);

    if (! writer.openedOk() || ! write (writer) || ! writer.commit())
        throw UsageError { "cannot write " + target.getFullPathName() };
}

void writeBytes (const juce::File& target, const void* data, size_t numBytes)
{
    writeAtomically (target, [&] (AtomicFileWriter& writer)
                     { return writer.getStream().write (data, numBytes); });
}

juce::String readoutLine (const ChannelStripReadOuts& readOuts, double timeSeconds)
{
    auto number = [] (double value)
    {
        char text[32];
        std::snprintf (text, sizeof (text), "%.9g", value);
        return juce::String (text);
    };

    return "{\"time\":" + number (timeSeconds)
           + ",\"inputLevelDb\":" + number (readOuts.inputLevelDb.load())
           + ",\"compressorInputLevelDb\":" + number (readOuts.compressorInputLevelDb.load())
           + ",\"gainReductionDb\":" + number (readOuts.gainReductionDb.load())
           + ",\"tunerFrequencyHz\":" + number (readOuts.tunerFrequencyHz.load())
           + ",\"latencyMs\":" + number (readOuts.latencyMs.load()) + "}\n";
}

class ProgressBar final
{
public:
    explicit ProgressBar (bool shouldShow)
        : visible (shouldShow) {}

    ~ProgressBar()
    {
        if (visible)
            std::fputs ("\n", stderr);
    }

    void show (double fraction)
    {
        if (! visible)
            return;

        const auto filled = juce::jlimit (0, progressBarWidth, (int) (fraction * progressBarWidth));

        if (filled == lastFilled)
            return;

        lastFilled = filled;
        std::fprintf (stderr, "\r[%s%s] %3d%%", std::string ((size_t) filled, '#').c_str(), std::string ((size_t) (progressBarWidth - filled), ' ').c_str(), (int) (fraction * 100.0));
        std::fflush (stderr);
    }

private:
    bool visible;
    int lastFilled = -1;
};

//==============================================================================
int render (const Options& options)
{
    if (! options.input.existsAsFile())
        throw UsageError { "no such file: " + options.input.getFullPathName() };

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (options.input.createInputStream().release(), true));

    if (reader == nullptr)
        throw UsageError { "not a readable WAV file: " + options.input.getFullPathName() };

    if (reader->sampleRate <= 0.0)
        throw UsageError { "the WAV file has no usable sample rate: " + options.input.getFullPathName() };

    if (options.inputChannel >= (int) reader->numChannels)
        throw UsageError { "the file has " + juce::String (reader->numChannels) + " channel(s); there is no input channel "
                           + juce::String (options.inputChannel) };

    OrvaneDeepcutAudioProcessor processor;

    if (options.stateFile != juce::File())
        loadState (processor, options.stateFile);

    for (const auto& [id, value] : options.settings)
        applySetting (processor, id, value);

    const auto sampleRate = reader->sampleRate;
    const auto blockSize = options.blockSize;
    const auto totalSamples = reader->lengthInSamples;

    // Played exactly as the app's engine plays it.
    ProcessorDriver driver (processor);
    driver.prepare (sampleRate, blockSize);

    juce::AudioBuffer<float> fileBlock ((int) reader->numChannels, blockSize);
    juce::AudioBuffer<float> rendered (2, (int) totalSamples);
    juce::String readouts;

    ProgressBar progress (isatty (STDERR_FILENO) != 0
                          && (double) totalSamples / sampleRate > progressBarMinimumSeconds);

    for (juce::int64 start = 0; start < totalSamples; start += blockSize)
    {
        const auto numSamples = (int) std::min<juce::int64> (blockSize, totalSamples - start);

        if (! reader->read (&fileBlock, 0, numSamples, start, true, true))
            throw UsageError { "cannot read the samples of " + options.input.getFullPathName() };

        const auto& processed = driver.process (fileBlock.getReadPointer (options.inputChannel), numSamples);

        for (int channel = 0; channel < 2; ++channel)
            rendered.copyFrom (channel, (int) start, processed, channel, 0, numSamples);

        if (options.readoutsFile != juce::File())
            readouts << readoutLine (processor.readOuts(), (double) start / sampleRate);

        progress.show ((double) (start + numSamples) / (double) totalSamples);
    }

    writeAtomically (options.output, [&] (AtomicFileWriter& file)
                     {
                         // The WAV writer owns the stream it is given and finishes the header
                         // when it is destroyed, before the file is committed.
                         auto stream = file.releaseStream();
                         std::unique_ptr<juce::AudioFormatWriter> writer (
                             wav.createWriterFor (stream.get(), sampleRate, 2, 32, {}, 0));

                         if (writer == nullptr)
                             return false;

                         stream.release();
                         return writer->writeFromAudioSampleBuffer (rendered, 0, rendered.getNumSamples()); });

    if (options.readoutsFile != juce::File())
        writeBytes (options.readoutsFile, readouts.toRawUTF8(), readouts.getNumBytesAsUTF8());

    if (options.saveStateFile != juce::File())
    {
        juce::MemoryBlock blob;
        processor.getStateInformation (blob);
        writeBytes (options.saveStateFile, blob.getData(), blob.getSize());
    }

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser; // the processor's parameters use the message manager

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    if (args.contains ("--help") || args.contains ("-h"))
    {
        std::fputs (usageText, stdout);
        return 0;
    }

    try
    {
        return render (parseOptions (args));
    }
    catch (const UsageError& error)
    {
        std::fprintf (stderr, "orvane-deepcut-render: %s\n", error.message.toRawUTF8());
        return 1;
    }
}
