// The plugins in hosts that are not JUCE's: lilv's lv2info reads the LV2's Turtle files, jalv
// plays it on a JACK server of the test's own (and, as jalv.gtk3, shows its editor), and Ardour's
// headless session tool puts both formats on tracks. The VST3's editor in a host window of the
// tests' own, on JUCE's hosting. And the bundles installed where hosts look for them.

#include "PluginHostSupport.h"

#include "e2e/ChildProcess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace PluginHostSupport;

namespace
{
// The JACK server's period, at 48 kHz: a recording client that plays into the plugin and records
// it in the same cycle hears it one period late.
constexpr int jackPeriod = 256;
constexpr double jackRate = 48000.0;

#if DEEPCUT_PLUGINS_SANITIZED
constexpr bool pluginsAreSanitized = true;
#else
constexpr bool pluginsAreSanitized = false;
#endif

const juce::String lv2SearchPath = juce::File (DEEPCUT_LV2_BUNDLE).getParentDirectory().getFullPathName();

// A program run with extra environment variables, through env(1): juce::ChildProcess passes the
// test's own environment on as it is.
std::pair<int, juce::String> runWithEnvironment (const juce::StringArray& variables, const juce::StringArray& command)
{
    juce::StringArray arguments { "/usr/bin/env" };
    arguments.addArray (variables);
    arguments.addArray (command);
    return runProgram (arguments);
}

// lv2info's port listing: each port's types and symbol.
struct Lv2Port
{
    juce::StringArray types;
    juce::String symbol;
};

std::vector<Lv2Port> portsIn (const juce::String& lv2info)
{
    std::vector<Lv2Port> ports;
    auto inTypes = false;

    for (const auto& line : juce::StringArray::fromLines (lv2info))
    {
        const auto text = line.trim();

        if (text.startsWith ("Port ") && text.endsWithChar (':'))
        {
            ports.emplace_back();
            inTypes = false;
        }
        else if (! ports.empty() && text.startsWith ("Type:"))
        {
            ports.back().types.add (text.fromFirstOccurrenceOf ("Type:", false, false).trim());
            inTypes = true;
        }
        else if (! ports.empty() && inTypes && text.startsWith ("http"))
        {
            ports.back().types.add (text);
        }
        else if (! ports.empty() && text.startsWith ("Symbol:"))
        {
            ports.back().symbol = text.fromFirstOccurrenceOf ("Symbol:", false, false).trim();
            inTypes = false;
        }
        else
        {
            inTypes = false;
        }
    }

    return ports;
}

bool hasType (const Lv2Port& port, const char* suffix)
{
    for (const auto& type : port.types)
        if (type.endsWith (suffix))
            return true;

    return false;
}

// An LV2 state file as jalv loads it (-l): the plugin's own state property, holding the text
// given. JUCE's plugin stores the processor's blob there in JUCE's base64: the byte count, a '.',
// then six bits a character.
juce::String lv2StateFileWithString (const juce::String& stateString)
{
    return "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
           "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n\n"
           "<>\n"
           "\ta pset:Preset ;\n"
           "\tlv2:appliesTo <" DEEPCUT_LV2_URI "> ;\n"
           "\tstate:state [\n"
           "\t\t<" DEEPCUT_LV2_URI ":StateString> \""
           + stateString + "\"\n\t] .\n";
}

juce::String lv2StateFile (const juce::MemoryBlock& processorBlob)
{
    return lv2StateFileWithString (processorBlob.toBase64Encoding());
}

// A JACK server of the test's own on the dummy driver, at 48 kHz in periods of 256; stopped
// (after its clients) when the test ends.
class JackServer final
{
public:
    explicit JackServer (const juce::File& folderForLog)
        : name ("deepcut-plugin-" + std::to_string (::getpid())), logFile (folderForLog.getChildFile ("jackd.log"))
    {
        ChildProcess::Options options;
        options.outputFile = logFile.getFullPathName().toStdString();
        server = std::make_unique<ChildProcess> (std::vector<std::string> { "/usr/bin/jackd", "--no-realtime", "-t", "10000", "-n", name, "-d", "dummy", "-r", "48000", "-p", std::to_string (jackPeriod) },
                                                 options);
        ready = server->started()
                && std::system (("JACK_NO_START_SERVER=1 timeout 20 jack_wait -s " + name + " -w -t 15 >/dev/null 2>&1").c_str()) == 0;
    }

    bool isReady() const { return ready; }
    juce::String log() const { return logFile.loadFileAsString(); }

    // What a client needs in its environment to reach this server, and no other.
    std::map<std::string, std::string> clientEnvironment() const
    {
        return { { "JACK_DEFAULT_SERVER", name }, { "JACK_NO_START_SERVER", "1" } };
    }

    // jack_lsp's listing of every port with its latencies.
    std::string portsWithLatencies() const
    {
        return runAndCapture ("JACK_NO_START_SERVER=1 timeout 10 jack_lsp -s " + name + " -l 2>/dev/null");
    }

private:
    std::string name;
    juce::File logFile;
    std::unique_ptr<ChildProcess> server;
    bool ready = false;
};

// Options for a program that runs an LV2 host on the server and finds the plugin only in this
// build (HOME too is the test's, so no plugin installed for the user is seen).
ChildProcess::Options lv2HostOptions (const JackServer& server, const juce::File& folder, const char* logName)
{
    ChildProcess::Options options;
    options.environment = server.clientEnvironment();
    options.environment["LV2_PATH"] = lv2SearchPath.toStdString();
    options.environment["HOME"] = folder.getFullPathName().toStdString();
    options.outputFile = folder.getChildFile (logName).getFullPathName().toStdString();
    return options;
}

// What the editor looks like in a screenshot, whichever host shows it: its own background and
// title, the down-tune panel lit (both screenshots have the down-tune on), and, when audio plays,
// the meters' green.
void expectTheEditorIn (const juce::Image& screenshot, juce::Rectangle<int> editor, bool audioPlays)
{
    ASSERT_TRUE (screenshot.getBounds().contains (editor)) << editor.toString();

    auto count = [&] (juce::Rectangle<int> area, juce::uint32 argb, int tolerance)
    {
        const auto wanted = juce::Colour (argb);
        int found = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                const auto pixel = screenshot.getPixelAt (editor.getX() + x, editor.getY() + y);
                found += std::abs (pixel.getRed() - wanted.getRed()) <= tolerance
                                 && std::abs (pixel.getGreen() - wanted.getGreen()) <= tolerance
                                 && std::abs (pixel.getBlue() - wanted.getBlue()) <= tolerance
                             ? 1
                             : 0;
            }

        return found;
    };

    // The editor's palette: background, a lit panel's fill, the title's amber, the meters' green.
    constexpr juce::uint32 background = 0xff111317, panelOn = 0xff1b1f24, amber = 0xffe5a536, meterGreen = 0xff45c95a;
    const juce::Rectangle<int> whole (0, 0, editor.getWidth(), editor.getHeight());
    const juce::Rectangle<int> titleArea (0, 0, 400, 70);
    // The down-tune panel (15, 85, 180, 300), inside its outline.
    const juce::Rectangle<int> downTunePanel (20, 90, 170, 290);
    const auto area = [] (juce::Rectangle<int> r)
    { return r.getWidth() * r.getHeight(); };

    EXPECT_GT (count (whole, background, 0), area (whole) / 20);
    EXPECT_GT (count (whole, panelOn, 0), area (whole) / 4);
    EXPECT_GT (count (titleArea, amber, 12), 300);
    EXPECT_GT (count (downTunePanel, panelOn, 0), area (downTunePanel) / 2);

    EXPECT_EQ (count (whole, meterGreen, 12) > 500, audioPlays);
}

// The geometry ("WIDTHxHEIGHT+X+Y") of the window named `title`, from xwininfo's tree.
juce::Rectangle<int> windowNamed (const VirtualDisplay& display, const juce::String& title)
{
    for (const auto& line : juce::StringArray::fromLines (display.run ("xwininfo -root -tree")))
    {
        if (! line.contains ("\"" + title + "\""))
            continue;

        const auto geometry = line.fromLastOccurrenceOf (")", false, false).trim().upToFirstOccurrenceOf (" ", false, false);
        const auto size = geometry.upToFirstOccurrenceOf ("+", false, false);
        const auto position = geometry.fromFirstOccurrenceOf ("+", false, false);
        return { position.upToFirstOccurrenceOf ("+", false, false).getIntValue(),
                 position.fromFirstOccurrenceOf ("+", false, false).getIntValue(),
                 size.upToFirstOccurrenceOf ("x", false, false).getIntValue(),
                 size.fromFirstOccurrenceOf ("x", false, false).getIntValue() };
    }

    return {};
}

double rmsDecibels (const float* samples, size_t count)
{
    double sum = 0.0;

    for (size_t i = 0; i < count; ++i)
        sum += (double) samples[i] * (double) samples[i];

    return 10.0 * std::log10 (sum / (double) count + 1.0e-30);
}

// The delay (within `maximum`) at which `delayed` lines up best with `reference`: the largest
// normalised cross-correlation.
int bestLag (const std::vector<float>& delayed, const std::vector<float>& reference, int maximum)
{
    auto best = 0;
    auto bestScore = -2.0;

    for (int lag = 0; lag <= maximum; ++lag)
    {
        double product = 0.0, energyA = 1.0e-30, energyB = 1.0e-30;

        for (size_t i = 0; i < reference.size() && i + (size_t) lag < delayed.size(); ++i)
        {
            const auto a = (double) delayed[i + (size_t) lag];
            const auto b = (double) reference[i];
            product += a * b;
            energyA += a * a;
            energyB += b * b;
        }

        const auto score = product / std::sqrt (energyA * energyB);

        if (score > bestScore)
        {
            bestScore = score;
            best = lag;
        }
    }

    return best;
}
} // namespace

//==============================================================================
TEST (Lv2Info, listsThePluginByItsUriWithOneAudioInputTwoOutputsAndALatencyPort)
{
    const auto home = scratchFolder ("lv2info-home").getFullPathName();
    const auto [listStatus, list] = runWithEnvironment ({ "LV2_PATH=" + lv2SearchPath, "HOME=" + home }, { "/usr/bin/lv2ls" });
    ASSERT_EQ (listStatus, 0) << list;
    EXPECT_TRUE (juce::StringArray::fromLines (list).contains (DEEPCUT_LV2_URI)) << list;

    const auto [infoStatus, info] = runWithEnvironment ({ "LV2_PATH=" + lv2SearchPath, "HOME=" + home }, { "/usr/bin/lv2info", DEEPCUT_LV2_URI });
    ASSERT_EQ (infoStatus, 0) << info;
    EXPECT_TRUE (info.contains ("Name:              Orvane Deepcut")) << info;
    EXPECT_TRUE (info.contains ("Has latency:       yes")) << info;
    EXPECT_TRUE (info.contains ("Bundle:            file://" + juce::File (DEEPCUT_LV2_BUNDLE).getFullPathName())) << info;

    int audioIn = 0, audioOut = 0, latencyPorts = 0;
    juce::StringArray audioSymbols;

    for (const auto& port : portsIn (info))
    {
        const auto audio = hasType (port, "#AudioPort");
        audioIn += audio && hasType (port, "#InputPort") ? 1 : 0;
        audioOut += audio && hasType (port, "#OutputPort") ? 1 : 0;
        latencyPorts += port.symbol == "latency" && hasType (port, "#ControlPort") && hasType (port, "#OutputPort") ? 1 : 0;

        if (audio)
            audioSymbols.add (port.symbol);
    }

    EXPECT_EQ (audioIn, 1);
    EXPECT_EQ (audioOut, 2);
    EXPECT_EQ (latencyPorts, 1);
    EXPECT_EQ (audioSymbols.joinIntoString (" "), "audio_in_1 audio_out_1 audio_out_2");
}

TEST (Jalv, playsTheLv2OnJackFromTheAppsStateExactlyAsTheAppAndReportsItsLatency)
{
    if (pluginsAreSanitized)
        GTEST_SKIP() << "a plugin built with the sanitizers does not load into a host built without them";

    // The spectral down-tune and every section on, from the app's own state file.
    const Settings settings {
        { ParameterIds::downTuneOn, 1.0f },
        { ParameterIds::drive, 9.5f },
        { ParameterIds::bass, 3.0f },
        { ParameterIds::treble, 4.0f },
        { ParameterIds::output, -3.0f },
    };

    const auto input = bassLine (jackRate, 1.5);
    const auto tool = renderWithTool (input, jackRate, jackPeriod, settings);
    ASSERT_EQ (tool.exitCode, 0) << tool.output;
    ASSERT_EQ (tool.latencySamples, 576);

    const auto folder = scratchFolder ("jalv");
    const auto stateFile = folder.getChildFile ("state.ttl");
    ASSERT_TRUE (stateFile.replaceWithText (lv2StateFile (tool.savedState)));

    const auto rawInput = folder.getChildFile ("in.f32");
    ASSERT_TRUE (rawInput.replaceWithData (input.data(), input.size() * sizeof (float)));
    const auto recordedFile = folder.getChildFile ("recorded.f32");

    JackServer server (folder);
    ASSERT_TRUE (server.isReady()) << server.log();

    // jalv's console reads commands from its standard input and quits at its end, so it gets a
    // pipe that this test holds open.
    const auto commands = folder.getChildFile ("jalv-commands").getFullPathName().toStdString();
    ASSERT_EQ (::mkfifo (commands.c_str(), 0600), 0);
    const auto commandPipe = ::open (commands.c_str(), O_RDWR | O_NONBLOCK);
    ASSERT_GE (commandPipe, 0);

    ChildProcess jalv ({ "/bin/sh", "-c", "exec /usr/bin/jalv -n deepcut-jalv -l '" + stateFile.getFullPathName().toStdString() + "' < '" + commands + "'" },
                       lv2HostOptions (server, folder, "jalv.log"));
    ASSERT_TRUE (jalv.started());

    ChildProcess::Options probeOptions;
    probeOptions.environment = server.clientEnvironment();
    probeOptions.outputFile = folder.getChildFile ("probe.log").getFullPathName().toStdString();
    ChildProcess probe ({ DEEPCUT_JACK_PROBE, rawInput.getFullPathName().toStdString(), recordedFile.getFullPathName().toStdString(), "4096", "audio_in_1", "audio_out_1", "audio_out_2" },
                        probeOptions);
    const auto probeStatus = probe.waitForExit (std::chrono::seconds (90));

    // What the server tells every client about jalv's ports: the plugin's latency, from its port
    // (jalv files it under the playback direction on its outputs).
    const auto ports = server.portsWithLatencies();

    // Clients first, then the server (the fixture's destructor).
    jalv.sendSignal (SIGINT);
    jalv.waitForExit (std::chrono::seconds (10));
    jalv.stop();
    ::close (commandPipe);

    const auto logs = "\njalv:\n" + folder.getChildFile ("jalv.log").loadFileAsString() + "\nprobe:\n" + folder.getChildFile ("probe.log").loadFileAsString();
    ASSERT_EQ (probeStatus, 0) << logs;

    const auto afterOutput = juce::String (ports).fromFirstOccurrenceOf ("deepcut-jalv:audio_out_1", false, false);
    EXPECT_TRUE (afterOutput.upToFirstOccurrenceOf ("deepcut-jalv:", false, false).contains ("latency = [ 576 576 ]")) << ports;

    juce::MemoryBlock recordedBytes;
    ASSERT_TRUE (recordedFile.loadFileAsData (recordedBytes));
    const auto* interleaved = static_cast<const float*> (recordedBytes.getData());
    const auto frames = recordedBytes.getSize() / (2 * sizeof (float));
    ASSERT_GE (frames, input.size());

    std::vector<float> left (frames), right (frames);

    for (size_t i = 0; i < frames; ++i)
    {
        left[i] = interleaved[2 * i];
        right[i] = interleaved[2 * i + 1];
    }

    // Late by one period (the recording client hears the plugin in its next cycle) and by the
    // latency the plugin reports; the tool's render is lined up with the input.
    const auto lag = bestLag (left, tool.audio.left, 2048);
    EXPECT_EQ (lag, jackPeriod + tool.latencySamples) << logs;

    // At the level the app plays it, and indeed sample for sample what the app plays: the same
    // blocks of 256 from the same silence, in freewheel mode so that no cycle is lost.
    const auto count = input.size() - (size_t) jackPeriod;
    const std::vector<float> expectedLeft (tool.audio.left.begin(), tool.audio.left.begin() + (long) count);
    const std::vector<float> expectedRight (tool.audio.right.begin(), tool.audio.right.begin() + (long) count);
    const auto expectedDb = rmsDecibels (expectedLeft.data(), count);
    EXPECT_NEAR (rmsDecibels (left.data() + lag, count), expectedDb, 0.1) << logs;
    EXPECT_NEAR (rmsDecibels (right.data() + lag, count), expectedDb, 0.1);
    EXPECT_LE (largestDifference (left, expectedLeft, (size_t) lag), 1.0e-5f);
    EXPECT_LE (largestDifference (right, expectedRight, (size_t) lag), 1.0e-5f);
    EXPECT_GT (expectedDb, -30.0);
}

TEST (Jalv, survivesASessionWhoseStateThePluginCannotUse)
{
    if (pluginsAreSanitized)
        GTEST_SKIP() << "a plugin built with the sanitizers does not load into a host built without them";

    // The framework's wrapping of the processor's XML: magic, length, the text and a zero byte.
    const auto blobAround = [] (const char* xml)
    {
        juce::MemoryOutputStream out;
        out.writeInt (0x21324356);
        out.writeInt ((int) std::strlen (xml));
        out.write (xml, std::strlen (xml));
        out.writeByte (0);
        return out.getMemoryBlock();
    };

    struct Row
    {
        const char* name;
        juce::String stateString;
    };

    const Row rows[] = {
        // JUCE's decoder allocated the byte count as it stood: (size_t) -5 bytes.
        { "a negative byte count", "-5.AAAA" },
        { "a byte count that an int takes as negative", "4294967291.AAAA" },
        { "a byte count far beyond what the text holds", "2000000000.AAAA" },
        // The state reader's scan of the XML, before it is parsed, went round for ever on a
        // processing instruction inside an element.
        { "a blob whose XML holds a processing instruction", blobAround ("<a><?x?>b</a>").toBase64Encoding() },
    };

    const auto folder = scratchFolder ("jalv");
    JackServer server (folder);
    ASSERT_TRUE (server.isReady()) << server.log();
    int rowNumber = 0;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto rowFolder = folder.getChildFile ("row " + juce::String (++rowNumber));
        ASSERT_TRUE (rowFolder.createDirectory());
        const auto stateFile = rowFolder.getChildFile ("state.ttl");
        ASSERT_TRUE (stateFile.replaceWithText (lv2StateFileWithString (row.stateString)));

        // jalv's console reads commands from a pipe that this test holds open. It reads the first
        // once the session is loaded and the plugin running, and quits at the pipe's end.
        const auto commands = rowFolder.getChildFile ("jalv-commands").getFullPathName().toStdString();
        ASSERT_EQ (::mkfifo (commands.c_str(), 0600), 0);
        auto commandPipe = ::open (commands.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE (commandPipe, 0);
        const std::string help = "help\n";
        ASSERT_EQ (::write (commandPipe, help.data(), help.size()), (ssize_t) help.size());

        const auto name = "deepcut-jalv-" + std::to_string (rowNumber);
        ChildProcess jalv ({ "/bin/sh", "-c", "exec /usr/bin/jalv -n " + name + " -l '" + stateFile.getFullPathName().toStdString() + "' < '" + commands + "'" },
                           lv2HostOptions (server, rowFolder, "jalv.log"));
        ASSERT_TRUE (jalv.started());

        const auto log = rowFolder.getChildFile ("jalv.log");
        auto answered = false;

        for (int waited = 0; ! answered && jalv.isRunning() && waited < 30000; waited += 100)
        {
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
            answered = log.loadFileAsString().contains ("Display this help message");
        }

        EXPECT_TRUE (answered) << "jalv did not come to its console:\n"
                               << log.loadFileAsString();
        EXPECT_TRUE (server.portsWithLatencies().find (name + ":audio_out_2") != std::string::npos) << "the plugin is not running";

        // The pipe's end: jalv quits, as it does when the player closes its console.
        ::close (commandPipe);
        commandPipe = -1;
        const auto status = jalv.waitForExit (std::chrono::seconds (10));
        EXPECT_EQ (status, std::optional<int> (0)) << log.loadFileAsString();
        jalv.stop();
    }
}

//==============================================================================
TEST (PluginInstallation, thePluginsComponentInstallsBothBundlesInTheUsersFoldersAndSystemPluginsInThePrefix)
{
    const auto home = scratchFolder ("install-home");
    const auto [userStatus, userOutput] = runWithEnvironment ({ "HOME=" + home.getFullPathName() },
                                                              { DEEPCUT_CMAKE_COMMAND, "--install", DEEPCUT_BUILD_DIR, "--component", "plugins" });
    ASSERT_EQ (userStatus, 0) << userOutput;

    const auto vst3 = home.getChildFile (".vst3/OrvaneDeepcut.vst3/Contents/x86_64-linux/OrvaneDeepcut.so");
    const auto lv2 = home.getChildFile (".lv2/OrvaneDeepcut.lv2");
    EXPECT_TRUE (vst3.existsAsFile()) << userOutput;

    for (auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl", "OrvaneDeepcut.so" })
        EXPECT_TRUE (lv2.getChildFile (name).existsAsFile()) << name;

    // Where hosts look by default: lilv, with no LV2_PATH, finds the bundle in ~/.lv2.
    const auto [listStatus, list] = runWithEnvironment ({ "-u", "LV2_PATH", "HOME=" + home.getFullPathName() }, { "/usr/bin/lv2ls" });
    EXPECT_EQ (listStatus, 0);
    EXPECT_TRUE (juce::StringArray::fromLines (list).contains (DEEPCUT_LV2_URI)) << list;

    const auto prefix = scratchFolder ("install-prefix");
    const auto [systemStatus, systemOutput] = runProgram ({ DEEPCUT_CMAKE_COMMAND, "--install", DEEPCUT_BUILD_DIR, "--component", "system-plugins", "--prefix", prefix.getFullPathName() });
    ASSERT_EQ (systemStatus, 0) << systemOutput;
    EXPECT_TRUE (prefix.getChildFile ("lib/vst3/OrvaneDeepcut.vst3/Contents/x86_64-linux/OrvaneDeepcut.so").existsAsFile()) << systemOutput;
    EXPECT_TRUE (prefix.getChildFile ("lib/lv2/OrvaneDeepcut.lv2/manifest.ttl").existsAsFile()) << systemOutput;
    EXPECT_FALSE (prefix.getChildFile (".vst3").exists());
}

//==============================================================================
TEST (PluginEditor, theVst3EditorOpensInAHostWindowAndShowsTheBassPlayingThrough)
{
    VirtualDisplay display;
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";
    // The window-manager atoms a desktop has, without which JUCE's windows fail on a bare Xvfb;
    // WM_STATE as well, which a host's window asks about.
    display.run (std::string (DEEPCUT_WM_STAND_IN) + " prepare");
    display.run ("xprop -root -f WM_STATE 8s -set WM_STATE none");

    const auto folder = scratchFolder ("window");
    const auto ready = folder.getChildFile ("ready.txt");
    ChildProcess::Options options;
    options.environment = { { "DISPLAY", display.getName() }, { "HOME", folder.getFullPathName().toStdString() } };
    options.outputFile = folder.getChildFile ("window.log").getFullPathName().toStdString();
    ChildProcess window ({ DEEPCUT_PLUGIN_WINDOW, ready.getFullPathName().toStdString() }, options);

    for (int waited = 0; ! ready.existsAsFile() && window.isRunning() && waited < 60000; waited += 100)
        std::this_thread::sleep_for (std::chrono::milliseconds (100));

    ASSERT_TRUE (ready.existsAsFile()) << folder.getChildFile ("window.log").loadFileAsString();

    const auto screenshot = juce::File (DEEPCUT_ARTIFACT_DIR).getChildFile ("plugin-editor-vst3.png");
    screenshot.getParentDirectory().createDirectory();
    screenshot.deleteFile();
    display.run ("import -window root '" + screenshot.getFullPathName().toStdString() + "'");
    window.stop();

    // The window's and the editor's screen bounds, one line each.
    const auto lines = juce::StringArray::fromLines (ready.loadFileAsString().trim());
    ASSERT_EQ (lines.size(), 2);
    const auto bounds = [] (const juce::String& line)
    {
        const auto numbers = juce::StringArray::fromTokens (line, false);
        return juce::Rectangle<int> (numbers[0].getIntValue(), numbers[1].getIntValue(), numbers[2].getIntValue(), numbers[3].getIntValue());
    };

    const auto windowBounds = bounds (lines[0]);
    const auto editorBounds = bounds (lines[1]);
    EXPECT_TRUE (windowBounds.contains (editorBounds));
    EXPECT_GT (editorBounds.getY(), windowBounds.getY()); // under the host's title bar
    EXPECT_EQ (editorBounds.getWidth(), 760);
    EXPECT_EQ (editorBounds.getHeight(), 720);

    expectTheEditorIn (juce::ImageFileFormat::loadFrom (screenshot), editorBounds, true);
}

TEST (PluginEditor, theLv2EditorOpensInJalvsWindowWithTheStateItLoaded)
{
    if (pluginsAreSanitized)
        GTEST_SKIP() << "a plugin built with the sanitizers does not load into a host built without them";

    // jalv.gtk3 embeds the editor through suil, as Ardour does. (JUCE 7.0.5's own LV2 host
    // leaves the window it embeds the editor in 1 pixel wide on Linux, so it shows nothing.)
    VirtualDisplay display;
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";

    const auto folder = scratchFolder ("jalv-window");
    const auto tool = renderWithTool (bassLine (jackRate, 0.1), jackRate, jackPeriod, { { ParameterIds::downTuneOn, 1.0f }, { ParameterIds::tunerOn, 1.0f } });
    ASSERT_EQ (tool.exitCode, 0) << tool.output;
    const auto stateFile = folder.getChildFile ("state.ttl");
    ASSERT_TRUE (stateFile.replaceWithText (lv2StateFile (tool.savedState)));

    JackServer server (folder);
    ASSERT_TRUE (server.isReady()) << server.log();

    auto options = lv2HostOptions (server, folder, "jalv.log");
    options.environment["DISPLAY"] = display.getName();
    ChildProcess jalv ({ "/usr/bin/jalv.gtk3", "-n", "deepcut-jalv", "-l", stateFile.getFullPathName().toStdString() }, options);

    juce::Rectangle<int> editor;

    for (int waited = 0; editor.isEmpty() && jalv.isRunning() && waited < 60000; waited += 200)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (200));
        editor = windowNamed (display, "Orvane Deepcut");
    }

    ASSERT_FALSE (editor.isEmpty()) << folder.getChildFile ("jalv.log").loadFileAsString();
    // Time to paint.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));

    const auto screenshot = juce::File (DEEPCUT_ARTIFACT_DIR).getChildFile ("plugin-editor-lv2-jalv.png");
    screenshot.getParentDirectory().createDirectory();
    screenshot.deleteFile();
    display.run ("import -window root '" + screenshot.getFullPathName().toStdString() + "'");
    jalv.stop();

    EXPECT_EQ (editor.getWidth(), 760);
    EXPECT_EQ (editor.getHeight(), 720);
    expectTheEditorIn (juce::ImageFileFormat::loadFrom (screenshot), editor, false);
}

//==============================================================================
TEST (Ardour, itsHeadlessSessionToolPutsBothFormatsOnTracksAndSavesTheirParameters)
{
    if (pluginsAreSanitized)
        GTEST_SKIP() << "a plugin built with the sanitizers does not load into a host built without them";

    const juce::File luaSession ("/usr/bin/ardour7-lua"), vst3Scanner ("/usr/lib/ardour7/ardour-vst3-scanner");

    if (! luaSession.existsAsFile() || ! vst3Scanner.existsAsFile())
        GTEST_SKIP() << "Ardour 7 (Debian's ardour) is not installed";

    // Installed where Ardour looks, in a home of the test's own.
    const auto home = scratchFolder ("ardour-home");
    const auto [installStatus, installOutput] = runWithEnvironment ({ "HOME=" + home.getFullPathName() },
                                                                    { DEEPCUT_CMAKE_COMMAND, "--install", DEEPCUT_BUILD_DIR, "--component", "plugins" });
    ASSERT_EQ (installStatus, 0) << installOutput;

    // Ardour's window scans VST3 bundles at start with this program; the headless tool does not.
    const auto [scanStatus, scanOutput] = runWithEnvironment ({ "HOME=" + home.getFullPathName(), "LD_LIBRARY_PATH=/usr/lib/ardour7" },
                                                              { vst3Scanner.getFullPathName(), "-f", home.getChildFile (".vst3/OrvaneDeepcut.vst3").getFullPathName() });
    ASSERT_EQ (scanStatus, 0) << scanOutput;

    JackServer server (home);
    ASSERT_TRUE (server.isReady()) << server.log();

    // A session with a mono track for each format, the VST3's parameters as Ardour lists them,
    // and the latency Ardour sees at the defaults. (Ardour also took in the VST3's latency when
    // DownTune was switched on, 576 samples, but within five seconds in only most runs of its
    // headless tool, so that is left to the other hosts' tests.)
    const auto session = home.getChildFile ("session");
    const auto script = home.getChildFile ("session.lua");
    const juce::String lua = R"lua(
assert (AudioEngine:set_backend ("JACK", "", ""))
local s = create_session ("SESSION_FOLDER", "deepcut", 48000)
assert (s)
AudioEngine:start (false)

local function add (name, id, kind)
  local track = s:new_audio_track (1, 2, nil, 1, name, ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true):front ()
  local plugin = ARDOUR.LuaAPI.new_plugin (s, id, kind, "")
  assert (not plugin:isnil (), name)
  assert (track:add_processor_by_index (plugin, 0, nil, true) == 0)
  return plugin
end

local vst3 = add ("VST3", "Orvane Deepcut", ARDOUR.PluginType.VST3)
local lv2 = add ("LV2", "LV2_URI", ARDOUR.PluginType.LV2)

local plugin = vst3:to_insert ():plugin (0)
for i = 0, plugin:parameter_count () - 1 do print ("PARAMETER " .. plugin:parameter_label (i)) end
print ("LATENCY OFF " .. vst3:signal_latency () .. " " .. lv2:signal_latency ())


s:save_state ("")
close_session ()
)lua";
    ASSERT_TRUE (script.replaceWithText (lua.replace ("SESSION_FOLDER", session.getFullPathName()).replace ("LV2_URI", DEEPCUT_LV2_URI)));

    juce::StringArray variables { "HOME=" + home.getFullPathName(), "LV2_PATH=" + home.getChildFile (".lv2").getFullPathName() };

    for (const auto& [name, value] : server.clientEnvironment())
        variables.add (juce::String (name) + "=" + value);

    const auto [status, output] = runWithEnvironment (variables, { luaSession.getFullPathName(), script.getFullPathName() });
    ASSERT_EQ (status, 0) << output;

    juce::StringArray parameters;

    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("PARAMETER "))
            parameters.add (line.fromFirstOccurrenceOf ("PARAMETER ", false, false));

    juce::StringArray expected;

    for (const auto& spec : ParameterTable::all)
        expected.add (spec.name);

    expected.add ("Bypass");
    EXPECT_EQ (parameters, expected) << output;
    EXPECT_TRUE (output.contains ("LATENCY OFF 0 0")) << output;

    // The saved session holds both plugins, the LV2's settings as properties under its URI.
    const auto saved = session.getChildFile ("deepcut.ardour").loadFileAsString();
    EXPECT_TRUE (saved.contains ("type=\"vst3\"")) << saved.substring (0, 2000);
    EXPECT_TRUE (saved.contains ("unique-id=\"" DEEPCUT_LV2_URI "\""));

    for (const auto& spec : ParameterTable::all)
        EXPECT_TRUE (saved.contains ("automation-id=\"property-" DEEPCUT_LV2_URI ":" + juce::String (spec.id) + "\"")) << spec.id;
}
