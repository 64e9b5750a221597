// deepcut-plugin-host: the tests' plugin host (tests/plugin/PluginHostSupport) as a program, built
// for Linux and for Windows, so that the Windows VST3 can be played under Wine by the same host
// that plays the Linux one, and the two compared.
//
//     deepcut-plugin-host <VST3 bundle> <output.wav> [<parameter ID>=<value> ...]
//
// Prints what the plugin shows a host as one JSON line, then plays the tests' bass line through it
// at 48 kHz in blocks of 256 with the settings given, as automation sets them, and writes both
// outputs to the WAV file (32-bit float), followed by as much silence as its latency.

#include "PluginHostSupport.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cstdio>

using namespace PluginHostSupport;

namespace
{
constexpr double rate = 48000.0;
constexpr int blockSize = 256;
constexpr double seconds = 3.0;

int fail (const juce::String& message)
{
    std::fprintf (stderr, "deepcut-plugin-host: %s\n", message.toRawUTF8());
    return 1;
}

void writeStereoWav (const juce::File& file, const Channels& audio)
{
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (file), rate, 2, 32, {}, 0));
    const float* channels[] = { audio.left.data(), audio.right.data() };
    writer->writeFromFloatArrays (channels, 2, (int) audio.left.size());
}
} // namespace

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    if (argc < 3)
        return fail ("usage: deepcut-plugin-host <VST3 bundle> <output.wav> [<parameter ID>=<value> ...]");

    // The names a test gives are ASCII; the settings' IDs must outlive the host's use of them.
    juce::StringArray ids;
    std::vector<float> values;

    for (int i = 3; i < argc; ++i)
    {
        const juce::String setting (argv[i]);

        if (! setting.containsChar ('=') || ParameterTable::find (setting.upToFirstOccurrenceOf ("=", false, false).toRawUTF8()) == nullptr)
            return fail ("not a setting: " + setting);

        ids.add (setting.upToFirstOccurrenceOf ("=", false, false));
        values.push_back (setting.fromFirstOccurrenceOf ("=", false, false).getFloatValue());
    }

    Settings settings;

    for (int i = 0; i < ids.size(); ++i)
        settings.emplace_back (ids[i].toRawUTF8(), values[(size_t) i]);

    Host host { juce::String (argv[1]) };
    const auto description = host.describe (Format::vst3);
    juce::String error;
    auto plugin = host.load (Format::vst3, error, rate, blockSize);

    if (plugin == nullptr)
        return fail ("cannot load " + juce::String (argv[1]) + ": " + error);

    // The strip's parameters, each found by its name as the host shows it.
    const auto shown = std::count_if (ParameterTable::all.begin(), ParameterTable::all.end(), [&plugin] (const ParameterSpec& spec)
                                      { return parameter (*plugin, spec.id) != nullptr; });

    ProcessorDriver driver (*plugin);
    apply (Format::vst3, *plugin, settings);

    // As a host starting playback: the settings reach the plugin, then it is prepared afresh.
    pumpMessages (50);
    driver.prepare (rate, blockSize);
    driver.process (nullptr, blockSize);
    pumpMessages (50);
    plugin->releaseResources();
    driver.prepare (rate, blockSize);

    const auto latency = plugin->getLatencySamples();
    const auto audio = render (driver, bassLine (rate, seconds), blockSize, latency);
    writeStereoWav (juce::File (juce::String (argv[2])), audio);

    std::printf ("{\"name\": \"%s\", \"inputs\": %d, \"outputs\": %d, \"parameters\": %d, \"latency\": %d}\n",
                 description.name.toRawUTF8(),
                 description.numInputChannels,
                 description.numOutputChannels,
                 (int) shown,
                 latency);
    return 0;
}
