// The plugins in the tests' own host, built on JUCE's plugin hosting: what each format shows a
// host, how it sounds against the render tool (which plays the processor exactly as the app
// does), the latency the host compensates, the host's saved state, and real-time safety inside
// the plugin.

#include "PluginHostSupport.h"

#include "support/AllocationCounter.h"
#include "support/Measure.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <tuple>

using namespace PluginHostSupport;

namespace
{
constexpr double defaultRate = 48000.0;
constexpr int defaultBlock = 256;
// The spectral down-tune's delay at every rate, from its design.
constexpr int spectralLatency = 576;
// The MONO engine's at 48 kHz: 1.5 ms.
constexpr int monoLatencyAtDefaultRate = 72;
// Plugin and render tool run the same code on the same input; only the hosts' parameter values
// could differ, and then by far more than this.
constexpr float matchTolerance = 1.0e-5f;

std::unique_ptr<juce::AudioPluginInstance> loadOrFail (Host& host, Format format, double rate = defaultRate, int block = defaultBlock)
{
    juce::String error;
    auto plugin = host.load (format, error, rate, block);
    EXPECT_NE (plugin, nullptr) << error;
    return plugin;
}

// Prepares the plugin as a host starting playback does, with the settings in place: parameters
// set through the host reach a VST3 plugin from the message thread, an LV2 plugin with its next
// run, so one silent block runs and the plugin is prepared again, as a host restarting playback
// would, with every setting known to it from the start.
void prepareWithSettings (ProcessorDriver& driver, juce::AudioPluginInstance& plugin, double rate, int block)
{
    pumpMessages (50);
    driver.prepare (rate, block);
    driver.process (nullptr, block);
    pumpMessages (50);
    plugin.releaseResources();
    driver.prepare (rate, block);
}

const Settings knobs {
    { ParameterIds::gateThreshold, -62.0f },
    { ParameterIds::gateRelease, 220.0f },
    { ParameterIds::compThreshold, -26.5f },
    { ParameterIds::compRatio, 4.5f },
    { ParameterIds::compGain, 3.5f },
    { ParameterIds::drive, 9.5f },
    { ParameterIds::mix, 40.0f },
    { ParameterIds::distGain, -1.5f },
    { ParameterIds::bass, 3.0f },
    { ParameterIds::lowMid, -2.5f },
    { ParameterIds::middle, 1.5f },
    { ParameterIds::treble, 4.0f },
    { ParameterIds::output, -3.0f },
};

Settings withKnobs (Settings switches)
{
    switches.insert (switches.end(), knobs.begin(), knobs.end());
    return switches;
}

bool selects (const Settings& settings, const char* id)
{
    return std::any_of (settings.begin(), settings.end(), [id] (const auto& setting)
                        { return juce::String (setting.first) == id && setting.second > 0.5f; });
}

// JUCE's LV2 client prepares the processor when the host instantiates it, before any setting
// arrives, so an LV2 plugin set to the single-note engine starts on the spectral one and glides
// across in its first 20 ms (VST3 prepares after the settings: exact from the first sample).
// From then on the engines play exactly as in the app, but the sections with memory would keep
// the glide's difference: the gate's and compressor's envelopes for seconds, the equaliser's low
// shelf at the level of its rounding noise (about 1e-5, above the tolerance) for good. So the
// single-note comparisons run with those three off and, in LV2, start after the glide.
double secondsBeforeExactMatch (Format format, const Settings& settings)
{
    constexpr double engineGlide = 0.02;
    const auto glides = format == Format::lv2 && selects (settings, ParameterIds::downTuneOn) && selects (settings, ParameterIds::downTuneMono);
    return glides ? engineGlide : 0.0;
}

// The single-note engine's settings for these comparisons: the sections with memory off, as
// secondsBeforeExactMatch explains; the distortion and the output gain on.
Settings singleNote (Settings settings)
{
    settings.insert (settings.end(),
                     { { ParameterIds::downTuneOn, 1.0f },
                       { ParameterIds::downTuneMono, 1.0f },
                       { ParameterIds::gateOn, 0.0f },
                       { ParameterIds::compressorOn, 0.0f },
                       { ParameterIds::eqOn, 0.0f } });
    return withKnobs (settings);
}

// Renders the bass line through the plugin and through the render tool with the same settings,
// and checks that the plugin's output, taken after the latency its host reports, is the tool's.
// Returns the latency the host reported.
int expectPluginPlaysAsTheRenderTool (Host& host, Format format, double rate, int block, const Settings& settings, double seconds)
{
    const auto exactFrom = (size_t) (secondsBeforeExactMatch (format, settings) * rate);
    const auto input = bassLine (rate, seconds + exactFrom / rate);
    const auto tool = renderWithTool (input, rate, block, settings);
    EXPECT_EQ (tool.exitCode, 0) << tool.output;

    auto plugin = loadOrFail (host, format, rate, block);

    if (plugin == nullptr || tool.exitCode != 0)
        return -1;

    ProcessorDriver driver (*plugin);
    apply (format, *plugin, settings);
    prepareWithSettings (driver, *plugin, rate, block);

    // Enough silence after the input to bring out everything the latency holds back.
    const auto rendered = render (driver, input, block, tool.latencySamples);
    const auto reported = waitForLatency (format, driver, *plugin, tool.latencySamples, block);

    EXPECT_EQ (reported, tool.latencySamples);
    EXPECT_EQ (tool.audio.left.size(), input.size());

    const auto exactPart = [exactFrom] (const std::vector<float>& samples)
    { return std::vector<float> (samples.begin() + (long) std::min (exactFrom, samples.size()), samples.end()); };

    EXPECT_LE (largestDifference (rendered.left, exactPart (tool.audio.left), (size_t) reported + exactFrom), matchTolerance);
    EXPECT_LE (largestDifference (rendered.right, exactPart (tool.audio.right), (size_t) reported + exactFrom), matchTolerance);

    // Not a silent pass: the bass came through.
    EXPECT_GT (*std::max_element (tool.audio.left.begin(), tool.audio.left.end()), 0.05f);
    return reported;
}
} // namespace

//==============================================================================
TEST (PluginHost, eachFormatShowsOneInputTwoOutputsAndTheStripsParametersWithTheirRanges)
{
    Host host;

    for (const auto& row : allFormats)
    {
        SCOPED_TRACE (row.name);
        const auto description = host.describe (row.format);
        EXPECT_EQ (description.name, "Orvane Deepcut");
        EXPECT_EQ (description.manufacturerName, "Orvane");
        EXPECT_EQ (description.numInputChannels, 1);
        EXPECT_EQ (description.numOutputChannels, 2);
        EXPECT_FALSE (description.isInstrument);

        auto plugin = loadOrFail (host, row.format);
        ASSERT_NE (plugin, nullptr);
        EXPECT_EQ (plugin->getBusCount (true), 1);
        EXPECT_EQ (plugin->getBusCount (false), 1);
        EXPECT_EQ (plugin->getChannelLayoutOfBus (true, 0), juce::AudioChannelSet::mono());
        EXPECT_EQ (plugin->getChannelLayoutOfBus (false, 0), juce::AudioChannelSet::stereo());

        // The strip's parameters and the host's own bypass, which JUCE's wrapper adds. (The VST3
        // also carries JUCE's "MIDI CC" stand-ins, 130 a channel, since VST3 passes controllers
        // to a plugin only as parameters, and a program parameter for the factory presets.)
        const auto shown = std::count_if (plugin->getParameters().begin(), plugin->getParameters().end(), [] (auto* parameter)
                                          { return ! parameter->getName (100).startsWith ("MIDI CC ") && parameter->getName (100) != "Program"; });
        EXPECT_EQ (shown, (long) ParameterTable::all.size() + 1);
        EXPECT_TRUE (plugin->acceptsMidi()) << "for footswitches and pedals";

        // The factory presets are the host's programs (an LV2 host lists them in an order of
        // its own).
        juce::StringArray programs;

        for (int program = 0; program < plugin->getNumPrograms(); ++program)
            programs.add (plugin->getProgramName (program));

        programs.sort (false);
        EXPECT_EQ (programs.joinIntoString (", "), "Clean DI, Drop-Tuned Doom, Fuzz, Pick Growl, Warm Finger");
        ASSERT_NE (plugin->getBypassParameter(), nullptr);
        EXPECT_EQ (plugin->getBypassParameter()->getName (100), "Bypass");

        for (const auto& spec : ParameterTable::all)
        {
            SCOPED_TRACE (spec.id);
            auto* parameter = PluginHostSupport::parameter (*plugin, spec.id);
            ASSERT_NE (parameter, nullptr);

            const auto textAt = [parameter] (float hostValue)
            { return parameter->getText (hostValue, 100).getFloatValue(); };

            if (spec.isSwitch())
            {
                EXPECT_EQ (parameter->getNumSteps(), 2);
                EXPECT_EQ (parameter->getText (0.0f, 100), "Off");
                EXPECT_EQ (parameter->getText (1.0f, 100), "On");
            }
            else
            {
                EXPECT_NEAR (textAt (0.0f), spec.start, 1.0e-4f);
                EXPECT_NEAR (textAt (1.0f), spec.end, 1.0e-4f);
            }

            if (spec.isSwitch())
                EXPECT_EQ (parameter->getText (parameter->getDefaultValue(), 100), spec.defaultValue > 0.5f ? "On" : "Off");
            else
                EXPECT_NEAR (textAt (parameter->getDefaultValue()), spec.defaultValue, 1.0e-3f);

            EXPECT_NEAR (parameter->getDefaultValue(), hostValueFor (row.format, spec, spec.defaultValue), 1.0e-6f);
        }

        // Before any setting changes, the down-tune is off and delays nothing.
        ProcessorDriver driver (*plugin);
        driver.prepare (defaultRate, defaultBlock);
        EXPECT_EQ (waitForLatency (row.format, driver, *plugin, 0, defaultBlock), 0);
    }
}

TEST (PluginHost, choosingAFactoryPresetAsTheHostsProgramLoadsIt)
{
    Host host;

    for (const auto& format : allFormats)
    {
        SCOPED_TRACE (format.name);
        auto plugin = loadOrFail (host, format.format);
        ASSERT_NE (plugin, nullptr);
        ProcessorDriver driver (*plugin);
        driver.prepare (defaultRate, defaultBlock);

        int doom = -1;

        for (int program = 0; program < plugin->getNumPrograms(); ++program)
            if (plugin->getProgramName (program) == "Drop-Tuned Doom")
                doom = program;

        ASSERT_GE (doom, 0);
        ASSERT_EQ (waitForLatency (format.format, driver, *plugin, 0, defaultBlock), 0);

        // The only preset with the MONO down-tune on: the MONO engine's latency (below the
        // spectral one's) is what shows it loaded.
        plugin->setCurrentProgram (doom);
        const auto latency = waitForLatency (format.format, driver, *plugin, monoLatencyAtDefaultRate, defaultBlock);
        EXPECT_EQ (latency, monoLatencyAtDefaultRate);
    }
}

TEST (PluginHost, aFootswitchLearntInASessionSwitchesTheDownTuneThroughTheHostsMidi)
{
    // A session whose state binds controller 64 (a sustain-pedal footswitch) to the down-tune.
    juce::XmlElement state ("PARAMETERS");
    state.setAttribute ("midiBindings", "64=" + juce::String (ParameterIds::downTuneOn));
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);

    Host host;

    for (const auto& format : allFormats)
    {
        SCOPED_TRACE (format.name);
        auto plugin = loadOrFail (host, format.format);
        ASSERT_NE (plugin, nullptr);
        const auto session = withProcessorBlob (format.format, hostStateOf (*plugin), blob);
        plugin->setStateInformation (session.getData(), (int) session.getSize());
        ProcessorDriver driver (*plugin);
        driver.prepare (defaultRate, defaultBlock);
        ASSERT_EQ (waitForLatency (format.format, driver, *plugin, 0, defaultBlock), 0);

        // The footswitch pressed, on the track's MIDI: the down-tune comes on, and with it the
        // spectral engine's latency.
        juce::AudioBuffer<float> block (ProcessorDriver::processChannels, defaultBlock);
        block.clear();
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 0);
        plugin->processBlock (block, midi);
        EXPECT_EQ (waitForLatency (format.format, driver, *plugin, spectralLatency, defaultBlock), spectralLatency);

        // The binding is in the session the host saves.
        const auto saved = processorBlobIn (format.format, hostStateOf (*plugin));
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getStringAttribute ("midiBindings"), "64=downTuneOn");
    }
}

TEST (PluginHost, sessionsKeepTheParametersUnderTheTablesIdsNotTheirPositions)
{
    // Hosts file automation and saved values under these: derived from the table's IDs, they
    // stay put when a later version appends a parameter.
    Host host;

    for (const auto& row : allFormats)
    {
        SCOPED_TRACE (row.name);
        auto plugin = loadOrFail (host, row.format);
        ASSERT_NE (plugin, nullptr);

        for (const auto& spec : ParameterTable::all)
        {
            SCOPED_TRACE (spec.id);
            auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (PluginHostSupport::parameter (*plugin, spec.id));
            ASSERT_NE (hosted, nullptr);

            // VST3: JUCE's wrapper numbers a parameter by its ID's hash, top bit clear; LV2: the
            // parameter is a property named by the plugin's URI and the ID.
            const auto expected = row.format == Format::vst3
                                      ? juce::String ((juce::uint32) juce::String (spec.id).hashCode() & 0x7fffffffu)
                                      : "des:" DEEPCUT_LV2_URI ":" + juce::String (spec.id);
            EXPECT_EQ (hosted->getParameterID(), expected);
        }
    }
}

//==============================================================================
TEST (PluginHost, theBassPlaysAsTheRenderToolPlaysItAfterTheLatencyTheHostReports)
{
    struct Row
    {
        const char* name;
        Settings settings;
        int expectedLatency; // -1: the single-note engine's, as the render tool reports it
    };

    const Row rows[] = {
        { "down-tune off", withKnobs ({ { ParameterIds::downTuneOn, 0.0f }, { ParameterIds::tunerOn, 1.0f } }), 0 },
        { "spectral down-tune", withKnobs ({ { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::tunerOn, 1.0f } }), spectralLatency },
        { "single-note down-tune", singleNote ({ { ParameterIds::tunerOn, 1.0f } }), -1 },
        { "every section off", { { ParameterIds::gateOn, 0.0f }, { ParameterIds::compressorOn, 0.0f }, { ParameterIds::distortionOn, 0.0f }, { ParameterIds::eqOn, 0.0f } }, 0 },
    };

    Host host;

    for (const auto& row : rows)
    {
        for (const auto& format : allFormats)
        {
            SCOPED_TRACE (juce::String (format.name) + ", " + row.name);
            const auto latency = expectPluginPlaysAsTheRenderTool (host, format.format, defaultRate, defaultBlock, row.settings, 1.4);

            // The single-note engine's is about a millisecond and a half, well under the spectral's.
            EXPECT_TRUE (row.expectedLatency >= 0 ? latency == row.expectedLatency : latency > 0 && latency < spectralLatency) << latency;
        }
    }
}

TEST (PluginHost, theSoundMatchesAtEveryRateAndBlockSize)
{
    // Both engines by turns.
    Host host;
    int cell = 0;

    for (const auto rate : { 44100.0, 96000.0, 192000.0 })
    {
        for (const auto block : { 17, 512, 4096 })
        {
            const auto mono = cell++ % 2 == 1;
            const auto settings = mono ? singleNote ({ { ParameterIds::tunerOn, 1.0f } })
                                       : withKnobs ({ { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::tunerOn, 1.0f } });

            for (const auto& format : allFormats)
            {
                SCOPED_TRACE (juce::String (format.name) + " at " + juce::String (rate) + " Hz, blocks of " + juce::String (block) + (mono ? ", single-note" : ", spectral"));
                const auto latency = expectPluginPlaysAsTheRenderTool (host, format.format, rate, block, settings, 0.5);

                EXPECT_TRUE (mono ? latency > 0 && latency < spectralLatency : latency == spectralLatency) << latency;
            }
        }
    }

    EXPECT_EQ (cell, 9);
}

TEST (PluginHost, theLatencyTheHostSeesFollowsTheDownTuneSwitchesWhilePlaying)
{
    const auto monoLatency = renderWithTool (bassLine (defaultRate, 0.1), defaultRate, defaultBlock, { { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::downTuneMono, 1.0f } }).latencySamples;
    ASSERT_GT (monoLatency, 0);

    const std::pair<Settings, int> steps[] = {
        { { { ParameterIds::downTuneOn, 1.0f } }, spectralLatency },
        { { { ParameterIds::downTuneMono, 1.0f } }, monoLatency },
        { { { ParameterIds::downTuneOn, 0.0f } }, 0 },
        { { { ParameterIds::downTuneOn, 1.0f } }, monoLatency },
        { { { ParameterIds::downTuneMono, 0.0f } }, spectralLatency },
    };

    const auto input = bassLine (defaultRate, 0.5);
    Host host;

    for (const auto& format : allFormats)
    {
        SCOPED_TRACE (format.name);
        auto plugin = loadOrFail (host, format.format);
        ASSERT_NE (plugin, nullptr);
        ProcessorDriver driver (*plugin);
        driver.prepare (defaultRate, defaultBlock);

        for (const auto& [change, expected] : steps)
        {
            SCOPED_TRACE (expected);
            apply (format.format, *plugin, change);

            // Playing on, as a host does between its message loop's turns, until the host hears.
            size_t position = 0;

            for (int waited = 0; plugin->getLatencySamples() != expected && waited < 2000; waited += 5)
            {
                driver.process (input.data() + position, defaultBlock);
                position = (position + defaultBlock) % (input.size() - defaultBlock);
                pumpMessages (5);
            }

            EXPECT_EQ (plugin->getLatencySamples(), expected);
        }
    }
}

TEST (PluginHost, theHostsBypassPlaysTheDryBassOnBothOutputsDelayedByTheReportedLatencyAndFadesInAndOut)
{
    // A host compensating the reported latency keeps a bypassed track in time only if the dry
    // bass keeps that latency; a player hears it on both sides; pressing Bypass mid-note must not
    // click. Bypass is pressed, held for a while, and released, in the middle of the bass line.
    const auto input = bassLine (defaultRate, 0.8);
    constexpr int blocksBefore = 60, blocksBypassed = 40;
    // After this long into a press, the fade has ended.
    constexpr int fadeSamples = (int) (0.02 * defaultRate);
    // The 50 ms around each press, where a click would be.
    constexpr int halfWindow = (int) (0.025 * defaultRate);

    Host host;

    for (const auto& [name, settings, expectedLatency] : { std::tuple<const char*, Settings, int> { "down-tune off", withKnobs ({}), 0 },
                                                           std::tuple<const char*, Settings, int> { "spectral down-tune", withKnobs ({ { ParameterIds::downTuneOn, 1.0f } }), spectralLatency } })
    {
        for (const auto& format : allFormats)
        {
            SCOPED_TRACE (juce::String (format.name) + ", " + name);
            auto plugin = loadOrFail (host, format.format);
            ASSERT_NE (plugin, nullptr);
            auto* bypass = plugin->getBypassParameter();
            ASSERT_NE (bypass, nullptr) << "the host has a Bypass for the plugin";

            ProcessorDriver driver (*plugin);
            apply (format.format, *plugin, settings);
            prepareWithSettings (driver, *plugin, defaultRate, defaultBlock);
            ASSERT_EQ (waitForLatency (format.format, driver, *plugin, expectedLatency, defaultBlock), expectedLatency);

            Channels out;
            const auto pressedAt = (size_t) (blocksBefore * defaultBlock);
            const auto releasedAt = (size_t) ((blocksBefore + blocksBypassed) * defaultBlock);

            for (size_t start = 0; start + defaultBlock <= input.size(); start += defaultBlock)
            {
                if (start == pressedAt || start == releasedAt)
                    bypass->setValueNotifyingHost (start == pressedAt ? 1.0f : 0.0f);

                const auto& processed = driver.process (input.data() + start, defaultBlock);
                out.left.insert (out.left.end(), processed.getReadPointer (0), processed.getReadPointer (0) + defaultBlock);
                out.right.insert (out.right.end(), processed.getReadPointer (1), processed.getReadPointer (1) + defaultBlock);
            }

            ASSERT_GT (out.left.size(), releasedAt + (size_t) halfWindow);

            // Held: the dry bass, exactly, on both sides, as late as the host was told.
            auto exact = 0;

            for (auto i = pressedAt + (size_t) fadeSamples; i < releasedAt; ++i, ++exact)
            {
                const auto dry = i >= (size_t) expectedLatency ? input[i - (size_t) expectedLatency] : 0.0f;
                ASSERT_EQ (out.left[i], dry) << "sample " << i;
                ASSERT_EQ (out.right[i], dry) << "sample " << i;
            }

            EXPECT_GT (exact, 5000);

            // Pressed and released: no step beyond twice what the strip's sound and the dry bass
            // take on their own just before and after.
            const auto largestStep = [&out] (size_t from, size_t to)
            { return Measure::largestStep (out.left.data() + from, to - from); };

            for (const auto change : { pressedAt, releasedAt })
            {
                SCOPED_TRACE (change == pressedAt ? "pressed" : "released");
                const auto steady = std::max (largestStep (change - 3 * (size_t) halfWindow, change - (size_t) halfWindow),
                                              largestStep (change + (size_t) halfWindow, change + 3 * (size_t) halfWindow));
                EXPECT_LE (largestStep (change - (size_t) halfWindow, change + (size_t) halfWindow), 2.0 * steady);
            }
        }
    }
}

TEST (PluginHost, anLv2SessionReportsItsRestoredLatencyWithItsFirstBlock)
{
    // An LV2 plugin is prepared when the host instantiates it, before its state arrives, and
    // reports its latency on a port that the host reads after every run. The processor takes
    // the restored down-tune's latency as it restores, so the first run already reports it,
    // rather than one after the next check on its message thread. (A VST3 host hears of a change
    // through its message loop, in its own time: the tests above wait for it.)
    Host host;
    auto source = loadOrFail (host, Format::lv2);
    ASSERT_NE (source, nullptr);
    ProcessorDriver sourceDriver (*source);
    apply (Format::lv2, *source, { { ParameterIds::downTuneOn, 1.0f } });
    prepareWithSettings (sourceDriver, *source, defaultRate, defaultBlock);
    const auto session = hostStateOf (*source);

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        SCOPED_TRACE (attempt);
        auto plugin = loadOrFail (host, Format::lv2);
        ASSERT_NE (plugin, nullptr);
        ProcessorDriver driver (*plugin);
        driver.prepare (defaultRate, defaultBlock);
        driver.process (nullptr, defaultBlock);
        ASSERT_EQ (plugin->getLatencySamples(), 0);

        plugin->setStateInformation (session.getData(), (int) session.getSize());
        driver.process (nullptr, defaultBlock);
        EXPECT_EQ (plugin->getLatencySamples(), spectralLatency);
    }
}

//==============================================================================
TEST (PluginHost, theHostsSavedStateHoldsTheAppsStateFileAndRestoresIntoAFreshInstance)
{
    const auto settings = withKnobs ({ { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::downTuneMono, 1.0f }, { ParameterIds::tunerOn, 1.0f }, { ParameterIds::gateOn, 0.0f }, { ParameterIds::eqOn, 0.0f } });
    // The app's state file for these settings, as the render tool saves it.
    const auto appState = renderWithTool (bassLine (defaultRate, 0.1), defaultRate, defaultBlock, settings).savedState;
    ASSERT_GT (appState.getSize(), 100u);

    Host host;

    for (const auto& format : allFormats)
    {
        SCOPED_TRACE (format.name);
        auto original = loadOrFail (host, format.format);
        ASSERT_NE (original, nullptr);
        ProcessorDriver originalDriver (*original);
        apply (format.format, *original, settings);
        prepareWithSettings (originalDriver, *original, defaultRate, defaultBlock);

        const auto saved = hostStateOf (*original);
        EXPECT_EQ (processorBlobIn (format.format, saved), appState);

        // A session reopened: a fresh instance given the host's state.
        auto restored = loadOrFail (host, format.format);
        ASSERT_NE (restored, nullptr);
        restored->setStateInformation (saved.getData(), (int) saved.getSize());
        ProcessorDriver restoredDriver (*restored);
        prepareWithSettings (restoredDriver, *restored, defaultRate, defaultBlock);

        EXPECT_EQ (processorBlobIn (format.format, hostStateOf (*restored)), appState);

        const auto expectedValues = hostValues (*original);
        const auto restoredValues = hostValues (*restored);
        ASSERT_EQ (restoredValues.size(), ParameterTable::all.size());

        for (const auto& [id, value] : expectedValues)
            EXPECT_NEAR (restoredValues.at (id), value, 1.0e-6f) << id;

        // The app's own state file, put in a session by hand, loads the same.
        auto fromAppFile = loadOrFail (host, format.format);
        ASSERT_NE (fromAppFile, nullptr);
        const auto session = withProcessorBlob (format.format, hostStateOf (*fromAppFile), appState);
        fromAppFile->setStateInformation (session.getData(), (int) session.getSize());
        EXPECT_EQ (processorBlobIn (format.format, hostStateOf (*fromAppFile)), appState);
    }
}

TEST (PluginHost, aHostileStateLeavesAFreshInstanceAtItsDefaults)
{
    auto blobAround = [] (const juce::String& text, juce::uint32 declaredLength)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) declaredLength);
        out << text;
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    auto xmlBlob = [&] (const juce::String& text)
    { return blobAround (text, (juce::uint32) text.getNumBytesAsUTF8()); };

    juce::String notNumbers ("<PARAMETERS>");
    const char* badValues[] = { "nan", "inf", "-inf", "text", "" };
    size_t next = 0;

    for (auto* id : ParameterTable::ids)
        notNumbers << "<PARAM id=\"" << id << "\" value=\"" << badValues[next++ % std::size (badValues)] << "\"/>";

    notNumbers << "</PARAMETERS>";

    // Deep enough to overflow the stack of a parser that follows it.
    const auto deeplyNested = "<PARAMETERS>" + juce::String::repeatedString ("<a>", 30000) + juce::String::repeatedString ("</a>", 30000) + "</PARAMETERS>";
    const auto oversized = "<PARAMETERS>" + juce::String::repeatedString ("<PARAM id=\"drive\" value=\"20\"/>", 3000) + "</PARAMETERS>";

    std::mt19937 random (5);
    juce::MemoryBlock noise (700);

    for (size_t i = 0; i < noise.getSize(); ++i)
        noise[i] = (char) (random() & 0xff);

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "random bytes", noise },
        { "negative length", blobAround ("<PARAMETERS><PARAM id=\"drive\" value=\"20\"/></PARAMETERS>", 0x80000000u) },
        { "values that are not numbers", xmlBlob (notNumbers) },
        { "elements nested 30000 deep", xmlBlob (deeplyNested) },
        { "over 64 KiB", xmlBlob (oversized) },
        { "unparsable XML", xmlBlob ("<PARAMETERS><PARAM id=\"drive\" value=") },
    };

    Host host;

    for (const auto& format : allFormats)
    {
        SCOPED_TRACE (format.name);
        auto fresh = loadOrFail (host, format.format);
        ASSERT_NE (fresh, nullptr);
        const auto defaults = processorBlobIn (format.format, hostStateOf (*fresh));
        const auto defaultValues = hostValues (*fresh);
        ASSERT_GT (defaults.getSize(), 100u);

        for (const auto& [name, blob] : cases)
        {
            SCOPED_TRACE (name);
            auto victim = loadOrFail (host, format.format);
            ASSERT_NE (victim, nullptr);
            const auto session = withProcessorBlob (format.format, hostStateOf (*victim), blob);

            victim->setStateInformation (session.getData(), (int) session.getSize());
            ProcessorDriver driver (*victim);
            prepareWithSettings (driver, *victim, defaultRate, defaultBlock);

            EXPECT_EQ (processorBlobIn (format.format, hostStateOf (*victim)), defaults);
            EXPECT_EQ (hostValues (*victim), defaultValues);

            // And it plays on.
            const auto out = render (driver, bassLine (defaultRate, 0.2), defaultBlock, 0);
            const auto peak = largestDifference (out.left, std::vector<float> (out.left.size(), 0.0f));
            EXPECT_TRUE (peak > 0.01f && peak < 1.0f) << peak;
        }
    }
}

TEST (PluginHost, anLv2StateStringWhoseByteCountTheTextCannotHoldIsRefused)
{
    // JUCE's LV2 plugin keeps the processor's blob in its own base64: the byte count, a '.', then
    // six bits a character. Its wrapper allocated the count as it stood, and the std::bad_alloc
    // ended the host; now the string is refused and the plugin left as it was.
    const char* strings[] = { "-5.AAAA", "4294967291.AAAA", "2000000000.AAAA", "5x.AAAAAAAA", ".AAAA" };
    Host host;

    for (const auto* text : strings)
    {
        SCOPED_TRACE (text);
        auto victim = loadOrFail (host, Format::lv2);
        ASSERT_NE (victim, nullptr);
        apply (Format::lv2, *victim, { { ParameterIds::drive, 20.0f } });
        ProcessorDriver driver (*victim);
        prepareWithSettings (driver, *victim, defaultRate, defaultBlock);
        const auto before = hostValues (*victim);
        const auto blobBefore = processorBlobIn (Format::lv2, hostStateOf (*victim));
        ASSERT_GT (blobBefore.getSize(), 100u);

        // The host's saved state with the plugin's string replaced whole.
        const auto turtle = hostStateOf (*victim).toString();
        const auto property = turtle.indexOf (juce::String (DEEPCUT_LV2_URI) + ":StateString");
        ASSERT_GE (property, 0) << turtle;
        const auto open = turtle.indexOfChar (property, '"');
        const auto close = turtle.indexOfChar (open + 1, '"');
        ASSERT_GT (close, open) << turtle;
        const auto session = turtle.replaceSection (open + 1, close - open - 1, text);

        victim->setStateInformation (session.toRawUTF8(), (int) session.getNumBytesAsUTF8());
        EXPECT_EQ (hostValues (*victim), before);
        EXPECT_EQ (processorBlobIn (Format::lv2, hostStateOf (*victim)), blobBefore);

        // And it plays on.
        const auto out = render (driver, bassLine (defaultRate, 0.2), defaultBlock, 0);
        const auto peak = largestDifference (out.left, std::vector<float> (out.left.size(), 0.0f));
        EXPECT_TRUE (peak > 0.01f && peak < 1.0f) << peak;
    }
}

TEST (PluginHost, aVst3StateWhosePrivateDataClaimsMoreThanTheStateHoldsIsRefusedWhole)
{
    // JUCE's VST3 plugin ends its component's state with private data of its own: the data, its
    // size in 8 bytes, "JUCEPrivateData". Its wrapper trusted the size: one larger than the state
    // made it read from before the state, and the host crashed.
    Host host;
    auto source = loadOrFail (host, Format::vst3);
    ASSERT_NE (source, nullptr);
    apply (Format::vst3, *source, { { ParameterIds::drive, 3.0f } });
    const auto sessionBlob = processorBlobIn (Format::vst3, hostStateOf (*source));
    ASSERT_GT (sessionBlob.getSize(), 100u);

    const juce::uint64 claimedSizes[] = { 1000000, 0x7fffffff, 0xffffffffffffffff };

    for (const auto claimed : claimedSizes)
    {
        SCOPED_TRACE ("private data of " + juce::String ((juce::int64) claimed) + " bytes claimed");
        auto victim = loadOrFail (host, Format::vst3);
        ASSERT_NE (victim, nullptr);
        apply (Format::vst3, *victim, { { ParameterIds::drive, 20.0f } });
        const auto before = hostValues (*victim);

        // The session's component state: the processor's blob, then only the size and the mark.
        juce::MemoryOutputStream component;
        component.write (sessionBlob.getData(), sessionBlob.getSize());
        component.writeInt64 ((juce::int64) claimed);
        component << "JUCEPrivateData";

        const auto hostState = hostStateOf (*victim);
        auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        ASSERT_NE (xml, nullptr);
        auto* element = xml->getChildByName ("IComponent");
        ASSERT_NE (element, nullptr);
        element->deleteAllTextElements();
        element->addTextElement (component.getMemoryBlock().toBase64Encoding());
        juce::MemoryBlock session;
        juce::AudioProcessor::copyXmlToBinary (*xml, session);

        victim->setStateInformation (session.getData(), (int) session.getSize());
        EXPECT_EQ (hostValues (*victim), before) << "the plugin is as it was";

        // And it plays on.
        ProcessorDriver driver (*victim);
        prepareWithSettings (driver, *victim, defaultRate, defaultBlock);
        const auto out = render (driver, bassLine (defaultRate, 0.2), defaultBlock, 0);
        const auto peak = largestDifference (out.left, std::vector<float> (out.left.size(), 0.0f));
        EXPECT_TRUE (peak > 0.01f && peak < 1.0f) << peak;
    }
}

//==============================================================================
TEST (PluginHost, nothingInsideTheHostsProcessCallAllocatesButJucesVst3WrapperWhileEveryKnobMoves)
{
    // Every continuous parameter moves every block, through the host; the switches that change
    // the latency stay put within a pass (a latency change is the host's to handle, on its message
    // thread), so each down-tune setting gets a pass of its own.
    const Settings downTunes[] = {
        { { ParameterIds::downTuneOn, 0.0f } },
        { { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::downTuneMono, 0.0f } },
        { { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::downTuneMono, 1.0f } },
    };

    const char* sectionSwitches[] = { ParameterIds::tunerOn, ParameterIds::gateOn, ParameterIds::compressorOn, ParameterIds::distortionOn, ParameterIds::eqOn };
    const auto input = bassLine (defaultRate, 1.0);
    std::mt19937 random (9);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    Host host;

    for (const auto& format : allFormats)
    {
        for (const auto& downTune : downTunes)
        {
            SCOPED_TRACE (juce::String (format.name) + ", down-tune " + (downTune[0].second > 0.5f ? (downTune.back().second > 0.5f ? "single-note" : "spectral") : "off"));
            auto plugin = loadOrFail (host, format.format);
            ASSERT_NE (plugin, nullptr);
            ProcessorDriver driver (*plugin);
            apply (format.format, *plugin, downTune);
            prepareWithSettings (driver, *plugin, defaultRate, defaultBlock);

            size_t allocations = 0;
            int blocks = 0;

            for (size_t start = 0; start + defaultBlock <= input.size(); start += defaultBlock, ++blocks)
            {
                for (const auto& spec : ParameterTable::all)
                    if (! spec.isSwitch())
                        PluginHostSupport::parameter (*plugin, spec.id)->setValueNotifyingHost (unit (random));

                for (auto* id : sectionSwitches)
                    PluginHostSupport::parameter (*plugin, id)->setValueNotifyingHost (unit (random) < 0.5f ? 0.0f : 1.0f);

                // The host's process call, on this thread, the audio thread here: the plugin's
                // message thread and the host's timers allocate as they please meanwhile.
                AllocationCounter::startOnThisThread();
                driver.process (input.data() + start, defaultBlock);
                allocations += AllocationCounter::stop();
            }

            // JUCE 7.0.5's VST3 wrapper copies its input channel map, a std::vector, on every
            // process call (ClientBufferMapperData::setUpInputChannels takes each bus's map by
            // value): one allocation a block that is the wrapper's, around the processor's
            // processBlock. Any more would be the strip's.
            const auto wrapperAllocationsPerBlock = format.format == Format::vst3 ? 1 : 0;
            EXPECT_GT (blocks, 100);
            EXPECT_EQ (allocations, (size_t) (blocks * wrapperAllocationsPerBlock));
        }
    }
}
