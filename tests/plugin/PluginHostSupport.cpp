/*
 * Helpers for tests that load the built plugin as VST3 or LV2 through JUCE's hosting formats,
 * drive it, and compare it with a command-line render tool. Host scans only the build folder's
 * bundle and loads a single instance. parameter, hostValueFor and apply turn real parameter values
 * into the normalised values each format expects, finding parameters by display name through
 * ParameterTable. processorBlobIn and withProcessorBlob pull the processor's own state blob out of
 * a host's saved state and splice a new one in. renderWithTool writes a WAV into a per-test
 * scratch folder, runs the tool, and reads back its audio, saved state and latency.
 */
#include "PluginHostSupport.h"

#include "support/MessagePump.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>

namespace PluginHostSupport
{
namespace
{
    // Long enough for a plugin's 10 Hz latency check and the host's message to follow it, many
    // times over on a loaded machine.
    constexpr int latencyWaitMs = 2000;
    // At most 2000 / 20 = 100 polls before waitForLatency gives up.
    constexpr int latencyPollMs = 20;

    // The processor's blob as the framework writes it: a four-byte magic, a 32-bit length, the XML
    // text and a zero byte.
    constexpr juce::uint32 blobMagic = 0x21324356;
    // Four bytes of magic plus four of text length.
    constexpr size_t blobHeaderBytes = 8;

    const juce::String lv2StateProperty = juce::String (DEEPCUT_LV2_URI) + ":StateString";

    // The processor's blob at the start of `data`: its length by its own header, or 0 when the data
    // does not start with one.
    size_t blobLengthAtStart (const void* data, size_t size)
    {
        // Needs the header and at least the closing zero byte; both header fields are read
        // little-endian.
        if (size < blobHeaderBytes + 1 || juce::ByteOrder::littleEndianInt (data) != blobMagic)
            return 0;

        const auto textLength = (size_t) juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4);
        const auto length = blobHeaderBytes + textLength + 1;
        // A text length of 100 gives 8 + 100 + 1 = 109 bytes. A blob cut shorter than its header
        // claims yields 0, not a partial blob.
        return length <= size ? length : 0;
    }

    // VST3: JUCE's host saves an XML element holding the component's state in base64; JUCE's
    // plugin puts the processor's blob first in that state and its own private data after it.
    juce::MemoryBlock vst3ComponentState (const juce::MemoryBlock& hostState)
    {
        juce::MemoryBlock component;

        if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
            if (auto* element = xml->getChildByName ("IComponent"))
                component.fromBase64Encoding (element->getAllSubText());

        // Empty when the state is not JUCE's binary XML or has no IComponent child, so
        // processorBlobIn then returns an empty blob.
        return component;
    }

    // LV2: JUCE's host saves lilv's Turtle text of the plugin's state, in which JUCE's plugin keeps
    // the processor's blob in base64 under a property of its own.
    juce::Range<int> lv2BlobTextRange (const juce::String& turtle)
    {
        // Only the first occurrence of the property is used.
        const auto property = turtle.indexOf (lv2StateProperty);

        if (property < 0)
            return {};

        const auto open = turtle.indexOfChar (property, '"');
        const auto close = open < 0 ? -1 : turtle.indexOfChar (open + 1, '"');
        // The text between the first pair of double quotes after the property. It is an empty
        // range when the property or either quote is missing.
        return close < 0 ? juce::Range<int>() : juce::Range<int> (open + 1, close);
    }
} // namespace

//==============================================================================
Host::Host (const juce::String& vst3BundlePath)
    : vst3Bundle (vst3BundlePath)
{
    // The build folder's bundle, not one installed in the user's or the system's folders.
    lv2.searchPathsForPlugins (juce::FileSearchPath (juce::File (DEEPCUT_LV2_BUNDLE).getParentDirectory().getFullPathName()), true, false);
}

juce::PluginDescription Host::describe (Format format)
{
    juce::OwnedArray<juce::PluginDescription> found;

    if (format == Format::vst3)
        vst3.findAllTypesForFile (found, vst3Bundle);
    else
        lv2.findAllTypesForFile (found, DEEPCUT_LV2_URI);

    // No match and several matches both give a default description with an empty fileOrIdentifier,
    // which load reports as "no plugin".
    return found.size() == 1 ? *found[0] : juce::PluginDescription();
}

std::unique_ptr<juce::AudioPluginInstance> Host::load (Format format, juce::String& error, double sampleRate, int blockSize)
{
    const auto description = describe (format);

    if (description.fileOrIdentifier.isEmpty())
    {
        error = "the scan found no plugin";
        return nullptr;
    }

    // The cast gives both branches of the conditional a common reference type.
    auto& pluginFormat = format == Format::vst3 ? static_cast<juce::AudioPluginFormat&> (vst3) : lv2;
    return pluginFormat.createInstanceFromDescription (description, sampleRate, blockSize, error);
}

//==============================================================================
juce::AudioProcessorParameter* parameter (juce::AudioPluginInstance& plugin, const char* id)
{
    const auto* spec = ParameterTable::find (id);

    // Matched on the display name, up to 1024 characters, not on the ID. An id missing from the
    // table finds nothing.
    for (auto* candidate : plugin.getParameters())
        if (spec != nullptr && candidate->getName (1024) == spec->name)
            return candidate;

    return nullptr;
}

float hostValueFor (Format format, const ParameterSpec& spec, float realValue)
{
    // Switches become exactly 0 or 1, so 0.6 maps to 1.
    if (spec.isSwitch())
        return realValue > 0.5f ? 1.0f : 0.0f;

    if (format == Format::lv2)
        return (realValue - spec.start) / (spec.end - spec.start);

    // VST3 goes through the same range, interval and skew as the parameter spec.
    return juce::NormalisableRange<float> (spec.start, spec.end, spec.interval, spec.skew).convertTo0to1 (realValue);
}

void apply (Format format, juce::AudioPluginInstance& plugin, const Settings& settings)
{
    for (const auto& [id, value] : settings)
        if (auto* found = parameter (plugin, id))
            found->setValueNotifyingHost (hostValueFor (format, *ParameterTable::find (id), value));
}

std::map<std::string, float> hostValues (juce::AudioPluginInstance& plugin)
{
    std::map<std::string, float> values;

    for (auto* id : ParameterTable::ids)
        if (auto* found = parameter (plugin, id))
            values[id] = found->getValue();

    return values;
}

void pumpMessages (int milliseconds)
{
    MessagePump::run (milliseconds);
}

int waitForLatency (Format format, ProcessorDriver& driver, juce::AudioPluginInstance& plugin, int expected, int blockSize)
{
    // Returns whatever latency was last seen, so a timeout shows only as a mismatch with expected.
    // For LV2, each poll also runs one block with a null input.
    for (int waited = 0; plugin.getLatencySamples() != expected && waited < latencyWaitMs; waited += latencyPollMs)
    {
        pumpMessages (latencyPollMs);

        if (format == Format::lv2)
            driver.process (nullptr, blockSize);
    }

    return plugin.getLatencySamples();
}

Channels render (ProcessorDriver& driver, const std::vector<float>& input, int blockSize, int tail)
{
    const auto total = input.size() + (size_t) tail;
    Channels out;
    out.left.resize (total);
    out.right.resize (total);
    std::vector<float> block ((size_t) blockSize);

    for (size_t start = 0; start < total; start += (size_t) blockSize)
    {
        // The last block may be short. Input of 1000, tail 24 and blocks of 256 give total 1024
        // and four blocks; the fourth starts at 768 and takes 232 input samples.
        const auto count = std::min ((size_t) blockSize, total - start);
        const auto fromInput = start < input.size() ? std::min (count, input.size() - start) : 0;
        // Zeroing first makes the part of a block past the input, including the tail, silence.
        std::fill (block.begin(), block.end(), 0.0f);
        std::copy (input.begin() + (long) start, input.begin() + (long) (start + fromInput), block.begin());

        const auto& processed = driver.process (block.data(), (int) count);
        // Only the driver's first two channels are kept.
        std::copy (processed.getReadPointer (0), processed.getReadPointer (0) + count, out.left.begin() + (long) start);
        std::copy (processed.getReadPointer (1), processed.getReadPointer (1) + count, out.right.begin() + (long) start);
    }

    return out;
}

//==============================================================================
juce::MemoryBlock hostStateOf (juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

juce::MemoryBlock processorBlobIn (Format format, const juce::MemoryBlock& hostState)
{
    juce::MemoryBlock encoded;

    if (format == Format::vst3)
    {
        encoded = vst3ComponentState (hostState);
    }
    else
    {
        const auto turtle = hostState.toString();
        // A missing property gives an empty range, an empty decode and so an empty blob.
        encoded.fromBase64Encoding (turtle.substring (lv2BlobTextRange (turtle).getStart(), lv2BlobTextRange (turtle).getEnd()));
    }

    // Trims to the length in the blob's own header, dropping JUCE's private data after it. The
    // result is empty without a valid header.
    return juce::MemoryBlock (encoded.getData(), blobLengthAtStart (encoded.getData(), encoded.getSize()));
}

juce::MemoryBlock withProcessorBlob (Format format, const juce::MemoryBlock& hostState, const juce::MemoryBlock& blob)
{
    if (format == Format::vst3)
    {
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        const auto component = vst3ComponentState (hostState);
        // Zero when the component holds no valid blob, so the new blob is then put in front of all
        // of the old data.
        const auto oldLength = blobLengthAtStart (component.getData(), component.getSize());

        // The new blob, then JUCE's private data as it was.
        auto replaced = blob;
        replaced.append (static_cast<const char*> (component.getData()) + oldLength, component.getSize() - oldLength);

        auto* element = xml->getChildByName ("IComponent");
        element->deleteAllTextElements();
        element->addTextElement (replaced.toBase64Encoding());

        juce::MemoryBlock result;
        juce::AudioProcessor::copyXmlToBinary (*xml, result);
        return result;
    }

    const auto turtle = hostState.toString();
    const auto range = lv2BlobTextRange (turtle);
    // Only the base64 text between the quotes changes; the rest of the Turtle is kept as it was.
    const auto replaced = turtle.replaceSection (range.getStart(), range.getLength(), blob.toBase64Encoding());
    return juce::MemoryBlock (replaced.toRawUTF8(), replaced.getNumBytesAsUTF8());
}

//==============================================================================
ToolRender renderWithTool (const std::vector<float>& input, double sampleRate, int blockSize, const Settings& settings)
{
    // Each call empties this folder first, so files from a previous render never survive.
    const auto folder = scratchFolder ("render-tool");
    const auto in = folder.getChildFile ("in.wav");
    const auto out = folder.getChildFile ("out.wav");
    const auto state = folder.getChildFile ("state.bin");
    const auto readouts = folder.getChildFile ("readouts.jsonl");
    writeWav (in, input, sampleRate);

    juce::StringArray arguments { DEEPCUT_RENDER_TOOL, in.getFullPathName(), out.getFullPathName(), "--block", juce::String (blockSize) };

    for (const auto& [id, value] : settings)
        arguments.addArray ({ "--set", juce::String (id) + "=" + juce::String (value, 6) });

    arguments.addArray ({ "--save-state", state.getFullPathName(), "--readouts", readouts.getFullPathName() });

    ToolRender result;
    std::tie (result.exitCode, result.output) = runProgram (arguments);

    if (result.exitCode != 0)
        return result;

    const auto channels = readWav (out);

    // Audio stays empty unless the file has exactly two channels.
    if (channels.size() == 2)
        result.audio = { channels[0], channels[1] };

    state.loadFileAsData (result.savedState);

    const auto firstLine = juce::StringArray::fromLines (readouts.loadFileAsString())[0];
    const auto latencyMs = juce::JSON::parse (firstLine).getProperty ("latencyMs", -1.0);
    // Only the first readout line is read. 12 ms at 48000 Hz gives 576 samples; a missing
    // latencyMs gives -1 ms, that is -48 at 48 kHz.
    result.latencySamples = (int) std::lround ((double) latencyMs * sampleRate / 1000.0);
    return result;
}

std::vector<float> bassLine (double sampleRate, double seconds)
{
    // E1, A1 and D2, a note every 0.4 s.
    constexpr double notesHz[] = { 41.2034, 55.0, 73.4162 };
    constexpr double noteSpacingSeconds = 0.4;
    constexpr float notePeak = 0.2f;

    // The sample count is truncated, not rounded.
    const auto numSamples = (int) (seconds * sampleRate);
    std::vector<float> line ((size_t) numSamples, 0.0f);

    for (size_t note = 0; note < std::size (notesHz); ++note)
    {
        // Onsets fall at 0, 0.4 and 0.8 s, so 0, 19200 and 38400 samples at 48 kHz. The min below
        // keeps an onset within the buffer when seconds is shorter.
        const auto onset = (int) (note * noteSpacingSeconds * sampleRate);
        const auto tone = Signals::pluckedTone (notesHz[note], sampleRate, numSamples, std::min (onset, numSamples), 12, notePeak);

        for (size_t i = 0; i < line.size(); ++i)
            line[i] += tone[i];
    }

    return line;
}

juce::File scratchFolder (const juce::String& name)
{
    // One folder a test, so tests run side by side never share one.
    const auto* test = testing::UnitTest::GetInstance()->current_test_info();
    // The folder is laid out as <suite>.<test>/<name> under the scratch root.
    const auto folder = juce::File (DEEPCUT_TEST_SCRATCH)
                            .getChildFile (test != nullptr ? juce::String (test->test_suite_name()) + "." + test->name() : juce::String ("outside-tests"))
                            .getChildFile (name);
    folder.deleteRecursively();
    folder.createDirectory();
    return folder;
}

void writeWav (const juce::File& file, const std::vector<float>& samples, double sampleRate)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    // Mono, 32 bits per sample.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), sampleRate, 1, 32, {}, 0));
    const float* channels[] = { samples.data() };
    writer->writeFromFloatArrays (channels, 1, (int) samples.size());
}

std::vector<std::vector<float>> readWav (const juce::File& file)
{
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (file), true));

    // A missing or unreadable file gives an empty list of channels.
    if (reader == nullptr)
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    std::vector<std::vector<float>> channels;

    for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
        channels.emplace_back (buffer.getReadPointer (channel), buffer.getReadPointer (channel) + buffer.getNumSamples());

    return channels;
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t offset)
{
    // b shifted by offset must fit in a. Short input, and any infinite or NaN difference, returns
    // infinity, so any tolerance check fails.
    if (a.size() < b.size() + offset)
        return std::numeric_limits<float>::infinity();

    float largest = 0.0f;

    for (size_t i = 0; i < b.size(); ++i)
    {
        const auto difference = std::abs (a[i + offset] - b[i]);

        if (! std::isfinite (difference))
            return std::numeric_limits<float>::infinity();

        largest = std::max (largest, difference);
    }

    return largest;
}

std::pair<int, juce::String> runProgram (const juce::StringArray& arguments, int timeoutMs)
{
    juce::ChildProcess process;

    if (! process.start (arguments))
        return { -1, "cannot start " + arguments[0] };

    // All output is read before the wait, so the timeout counts only from when output ends.
    const auto output = process.readAllProcessOutput();

    if (! process.waitForProcessToFinish (timeoutMs))
    {
        process.kill();
        // A start failure and a timeout both report -1 and differ only in their text.
        return { -1, output + "\n(timed out)" };
    }

    return { (int) process.getExitCode(), output };
}
} // namespace PluginHostSupport
