// The application as a user meets it: the real program on a virtual display of the test's own,
// and on a JACK server of the test's own. Every process a test starts is stopped by the test,
// within a bounded time, even when an assertion fails.

#include "ChildProcess.h"

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "support/Signals.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <regex>
#include <sys/stat.h>

namespace
{
using namespace std::chrono_literals;

const std::string appPath = DEEPCUT_APP_PATH;
const std::string probePath = DEEPCUT_JACK_PROBE_PATH;
const std::string windowManagerStandInPath = DEEPCUT_WM_STAND_IN_PATH;
const std::string renderToolPath = DEEPCUT_RENDER_TOOL_PATH;
const juce::File artifactFolder (DEEPCUT_ARTIFACT_DIR);

constexpr int windowWidth = 760;
constexpr int windowHeight = 790;
constexpr int exitStatusNoDisplay = 2;
constexpr int exitStatusAlreadyRunning = 3;

// Generous bounds for a loaded two-core CI machine; a healthy run takes a fraction of them.
constexpr auto windowTimeout = 30s;
constexpr auto quitTimeout = 15s;

// JUCE's single-instance lock, one per machine: a copy of the program that a developer has
// open would make every start here a "second instance".
bool anotherCopyIsRunning()
{
    const auto descriptor = ::open ("/var/tmp/juceAppLock_Orvane Deepcut", O_RDWR);

    if (descriptor < 0)
        return false;

    struct flock lock = {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    const auto held = ::fcntl (descriptor, F_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
    ::close (descriptor);
    return held;
}

struct AppWindow
{
    std::string id;
    int width = 0, height = 0, x = 0, y = 0;
};

juce::MemoryBlock stateWith (const std::vector<std::pair<const char*, float>>& settings)
{
    OrvaneDeepcutAudioProcessor processor;

    for (auto& [id, value] : settings)
    {
        auto* parameter = processor.parameters.valueTreeState().getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

float savedParameter (const juce::File& stateFile, const char* id)
{
    juce::MemoryBlock blob;
    stateFile.loadFileAsData (blob);
    OrvaneDeepcutAudioProcessor processor;
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
    return processor.parameters.valueTreeState().getRawParameterValue (id)->load();
}

class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (anotherCopyIsRunning()) << "Orvane Deepcut is running on this machine; close it to run these tests";

        user = juce::File::createTempFile ("deepcut-e2e");
        ASSERT_TRUE (user.createDirectory());
        display = std::make_unique<VirtualDisplay>();
        ASSERT_TRUE (display->isRunning()) << "Xvfb did not start";
        ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " prepare"), 0);
    }

    void TearDown() override
    {
        display = nullptr;
        user.deleteRecursively();
    }

    int runOnDisplay (const std::string& command) const
    {
        return std::system (("DISPLAY=" + display->getName() + " timeout 20 " + command).c_str());
    }

    juce::File appFolder() const { return user.getChildFile ("config/Orvane Audio"); }
    juce::File stateFile() const { return appFolder().getChildFile ("OrvaneDeepcut.state"); }
    juce::File settingsFile() const { return appFolder().getChildFile ("Orvane Deepcut.settings"); }

    ChildProcess::Options appOptions (const std::string& jackServer = {}) const
    {
        ChildProcess::Options options;
        options.environment = { { "HOME", user.getFullPathName().toStdString() },
                                { "XDG_CONFIG_HOME", user.getChildFile ("config").getFullPathName().toStdString() },
                                { "DISPLAY", display->getName() },
                                { "JACK_NO_START_SERVER", "1" },
                                // Without a server of the test's own, a name nobody runs.
                                { "JACK_DEFAULT_SERVER", jackServer.empty() ? "deepcut-e2e-none-" + std::to_string (::getpid()) : jackServer } };
        options.outputFile = user.getChildFile ("app.log").getFullPathName().toStdString();
        return options;
    }

    std::unique_ptr<ChildProcess> startApp (const std::string& jackServer = {})
    {
        return std::make_unique<ChildProcess> (std::vector<std::string> { appPath }, appOptions (jackServer));
    }

    std::vector<AppWindow> findWindows()
    {
        static const std::regex line (R"((0x[0-9a-f]+) "Orvane Deepcut": \(.*\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+))");
        std::vector<AppWindow> windows;
        const auto tree = display->run ("xwininfo -root -tree");
        std::smatch match;

        for (auto begin = tree.cbegin(); std::regex_search (begin, tree.cend(), match, line); begin = match.suffix().first)
            windows.push_back ({ match[1], std::stoi (match[2]), std::stoi (match[3]), std::stoi (match[4]), std::stoi (match[5]) });

        return windows;
    }

    // Waits until the program shows exactly one window, mapped, and returns it.
    std::optional<AppWindow> waitForWindow (ChildProcess& app)
    {
        const auto deadline = std::chrono::steady_clock::now() + windowTimeout;

        while (std::chrono::steady_clock::now() < deadline && app.isRunning())
        {
            const auto windows = findWindows();

            // JUCE creates and re-creates the window while setting it up, unmapped and at other
            // sizes; it maps the window once it is complete.
            if (windows.size() == 1 && display->run ("xwininfo -id " + windows.front().id).find ("IsViewable") != std::string::npos)
                return findWindows().front();

            std::this_thread::sleep_for (100ms);
        }

        return std::nullopt;
    }

    juce::File user;
    std::unique_ptr<VirtualDisplay> display;
};
} // namespace

TEST_F (EndToEndTest, StartsWithOneFixedSizeWindowShowingTheTopBarOverTheEditor)
{
    auto app = startApp();
    const auto window = waitForWindow (*app);
    ASSERT_TRUE (window.has_value()) << "no window; log: " << user.getChildFile ("app.log").loadFileAsString();

    EXPECT_EQ (window->width, windowWidth);
    EXPECT_EQ (window->height, windowHeight);

    // What the window asks of a window manager (JUCE says it in Motif hints): it may be moved and
    // closed, and nothing else (no resizing, minimising or maximising), with a title bar.
    constexpr unsigned motifMove = 0x4, motifClose = 0x20, motifDecorTitle = 0x8;
    const auto hints = display->run ("xprop -id " + window->id + " _MOTIF_WM_HINTS");
    std::smatch fields;
    ASSERT_TRUE (std::regex_search (hints, fields, std::regex (R"(= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+))"))) << hints;
    EXPECT_EQ (std::stoul (fields[2], nullptr, 16), motifMove | motifClose) << hints;
    EXPECT_NE (std::stoul (fields[3], nullptr, 16) & motifDecorTitle, 0u) << hints;

    const auto actions = display->run ("xprop -id " + window->id + " _NET_WM_ALLOWED_ACTIONS");
    EXPECT_NE (actions.find ("_NET_WM_ACTION_CLOSE"), std::string::npos) << actions;
    for (auto* forbidden : { "RESIZE", "MINIMIZE", "MAXIMIZE", "FULLSCREEN" })
        EXPECT_EQ (actions.find (forbidden), std::string::npos) << actions;

    // Give the first paint time to land, then take the screenshot a person would look at.
    std::this_thread::sleep_for (1500ms);
    artifactFolder.createDirectory();
    const auto screenshot = artifactFolder.getChildFile ("standalone-window.png");
    screenshot.deleteFile();
    display->run ("import -window root '" + screenshot.getFullPathName().toStdString() + "'");
    const auto image = juce::ImageFileFormat::loadFrom (screenshot);
    ASSERT_TRUE (image.isValid()) << "no screenshot at " << screenshot.getFullPathName();

    auto pixel = [&] (int x, int y)
    { return image.getPixelAt (window->x + x, window->y + y); };
    auto near = [] (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    };
    auto anyIn = [&] (juce::Rectangle<int> area, juce::Colour colour, int tolerance)
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (near (pixel (x, y), colour, tolerance))
                    return true;

        return false;
    };

    // Top bar: the window's background, the input box's amber outline, the button's grey face.
    EXPECT_TRUE (near (pixel (4, 4), juce::Colour (0xff111317), 2));
    EXPECT_TRUE (anyIn ({ 118, 6, 6, 38 }, juce::Colour (0xffe5a536), 40)) << "the input box's outline";
    EXPECT_TRUE (anyIn ({ 352, 10, 20, 6 }, juce::Colour (0xff30343a), 12)) << "the AUDIO SETUP button";
    // Below it the editor: its amber title sits near its top left.
    EXPECT_TRUE (anyIn ({ 10, 55, 300, 60 }, juce::Colour (0xffe5a536), 40)) << "the editor's title";

    app->sendSignal (SIGINT);
    EXPECT_EQ (app->waitForExit (quitTimeout), 0);
}

TEST_F (EndToEndTest, ASecondStartExitsAtOnceWithItsOwnStatusAndLeavesTheFirstWindowAlone)
{
    auto first = startApp();
    const auto window = waitForWindow (*first);
    ASSERT_TRUE (window.has_value());

    const auto started = std::chrono::steady_clock::now();
    auto second = startApp();
    const auto status = second->waitForExit (10s);
    const auto took = std::chrono::steady_clock::now() - started;

    ASSERT_TRUE (status.has_value()) << "the second copy is still running";
    EXPECT_EQ (*status, exitStatusAlreadyRunning);
    EXPECT_LT (took, 5s) << "it should not open the audio device or a window before leaving";

    const auto windows = findWindows();
    ASSERT_EQ (windows.size(), 1u);
    EXPECT_EQ (windows.front().id, window->id);
    EXPECT_TRUE (first->isRunning());

    first->sendSignal (SIGTERM);
    EXPECT_EQ (first->waitForExit (quitTimeout), 0);
}

TEST_F (EndToEndTest, EveryWayOfQuittingSavesBothFilesAndTheNextStartRestoresThem)
{
    struct Row
    {
        const char* name;
        std::function<void (ChildProcess&, const AppWindow&)> quit;
    };

    const Row rows[] = {
        { "close button", [this] (ChildProcess&, const AppWindow& window)
          { EXPECT_EQ (runOnDisplay (windowManagerStandInPath + " close " + window.id), 0); } },
        { "SIGTERM, as at log-out", [] (ChildProcess& app, const AppWindow&)
          { app.sendSignal (SIGTERM); } },
        { "SIGINT, as Ctrl+C", [] (ChildProcess& app, const AppWindow&)
          { app.sendSignal (SIGINT); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        appFolder().deleteRecursively();

        // An earlier run quit with changed settings; writing its state file here keeps the test
        // away from driving knobs with a mouse. Its old date shows whether this run rewrote it.
        // There is no settings file yet: the first run's quit creates it.
        ASSERT_TRUE (appFolder().createDirectory());
        const auto blob = stateWith ({ { ParameterIds::drive, 12.5f }, { ParameterIds::bass, -4.0f } });
        ASSERT_TRUE (stateFile().replaceWithData (blob.getData(), blob.getSize()));
        const auto longAgo = juce::Time (2001, 0, 1, 0, 0);
        stateFile().setLastModificationTime (longAgo);

        auto app = startApp();
        const auto window = waitForWindow (*app);
        ASSERT_TRUE (window.has_value());

        row.quit (*app, *window);
        EXPECT_EQ (app->waitForExit (quitTimeout), 0);
        EXPECT_TRUE (findWindows().empty());

        // Both files were written on the way out; the state holds what the run had restored.
        EXPECT_GT (stateFile().getLastModificationTime(), longAgo);
        EXPECT_NEAR (savedParameter (stateFile(), ParameterIds::drive), 12.5f, 1.0e-4);
        EXPECT_NEAR (savedParameter (stateFile(), ParameterIds::bass), -4.0f, 1.0e-4);
        EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"bassInput\" val=\"0\"")) << settingsFile().loadFileAsString();
    }
}

TEST_F (EndToEndTest, WithoutADisplayItSaysSoInOneLineAndExitsWithItsOwnStatus)
{
    // A display number no server listens on.
    int unused = 1000;
    while (juce::File ("/tmp/.X11-unix/X" + juce::String (unused)).exists() || juce::File ("/tmp/.X" + juce::String (unused) + "-lock").exists())
        ++unused;

    auto options = appOptions();
    options.environment["DISPLAY"] = ":" + std::to_string (unused);
    ChildProcess app ({ appPath }, options);

    const auto status = app.waitForExit (20s);
    ASSERT_TRUE (status.has_value()) << "it kept running without a window";
    EXPECT_EQ (*status, exitStatusNoDisplay);

    const auto lines = juce::StringArray::fromLines (user.getChildFile ("app.log").loadFileAsString().trim());
    int mentions = 0;

    for (auto& text : lines)
        if (text.contains ("Orvane Deepcut"))
            ++mentions;

    EXPECT_EQ (mentions, 1) << lines.joinIntoString ("\n");
    EXPECT_TRUE (lines.joinIntoString ("\n").contains ("display"));
    EXPECT_FALSE (appFolder().exists()) << "nothing is saved by a program that never started";
}

TEST_F (EndToEndTest, PlaysABassToneOnAJackServerExactlyAsTheRenderToolRendersIt)
{
    const auto serverName = "deepcut-e2e-" + std::to_string (::getpid());
    ChildProcess::Options serverOptions;
    serverOptions.environment = { { "JACK_NO_START_SERVER", "1" } };
    serverOptions.outputFile = user.getChildFile ("jackd.log").getFullPathName().toStdString();
    // A long client timeout: on a loaded machine a slow cycle must not get a client thrown out.
    ChildProcess jackd ({ "/usr/bin/jackd", "--no-realtime", "-t", "10000", "-n", serverName, "-d", "dummy", "-r", "48000", "-p", "256" }, serverOptions);
    ASSERT_TRUE (jackd.started());
    ASSERT_EQ (std::system (("JACK_NO_START_SERVER=1 timeout 20 jack_wait -s " + serverName + " -w -t 15 >/dev/null 2>&1").c_str()), 0)
        << user.getChildFile ("jackd.log").loadFileAsString();

    // Settings whose chain is the same from its first sample whether the processor was just
    // prepared (the render tool) or has run on silence since the device started (the app): no
    // down-tune (its analysis phase is random), no gate; the compressor's envelope and the
    // filters' state decay to exact zeros in silence.
    const auto blob = stateWith ({ { ParameterIds::downTuneOn, 0.0f },
                                   { ParameterIds::gateOn, 0.0f },
                                   { ParameterIds::tunerOn, 1.0f },
                                   { ParameterIds::compThreshold, -24.0f },
                                   { ParameterIds::drive, 12.0f },
                                   { ParameterIds::mix, 60.0f },
                                   { ParameterIds::bass, 6.0f },
                                   { ParameterIds::treble, -3.0f },
                                   { ParameterIds::output, -3.0f } });
    ASSERT_TRUE (appFolder().createDirectory());
    ASSERT_TRUE (stateFile().replaceWithData (blob.getData(), blob.getSize()));
    const auto referenceState = user.getChildFile ("reference.state");
    ASSERT_TRUE (referenceState.replaceWithData (blob.getData(), blob.getSize()));

    // A bass note: low E with its harmonics, 1.5 seconds.
    constexpr double sampleRate = 48000.0;
    const auto tone = Signals::harmonicTone (41.2, sampleRate, 72000, 12, 0.5f);
    const auto rawInput = user.getChildFile ("input.f32");
    ASSERT_TRUE (rawInput.replaceWithData (tone.data(), tone.size() * sizeof (float)));

    const auto wavInput = user.getChildFile ("input.wav");
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (wavInput), sampleRate, 1, 32, {}, 0));
        ASSERT_NE (writer, nullptr);
        const float* channels[] = { tone.data() };
        ASSERT_TRUE (writer->writeFromFloatArrays (channels, 1, (int) tone.size()));
    }

    auto app = startApp (serverName);
    ASSERT_TRUE (waitForWindow (*app).has_value());

    ChildProcess::Options probeOptions;
    probeOptions.environment = { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_START_SERVER", "1" } };
    probeOptions.outputFile = user.getChildFile ("probe.log").getFullPathName().toStdString();
    const auto recordedFile = user.getChildFile ("recorded.f32");
    ChildProcess probe ({ probePath, rawInput.getFullPathName().toStdString(), recordedFile.getFullPathName().toStdString() }, probeOptions);
    const auto probeStatus = probe.waitForExit (90s);
    ASSERT_EQ (probeStatus, 0) << user.getChildFile ("probe.log").loadFileAsString() << "\njackd:\n"
                               << user.getChildFile ("jackd.log").loadFileAsString();

    app->sendSignal (SIGINT);
    EXPECT_EQ (app->waitForExit (quitTimeout), 0);

    const auto reference = user.getChildFile ("reference.wav");
    const auto renderCommand = renderToolPath + " '" + wavInput.getFullPathName().toStdString() + "' '" + reference.getFullPathName().toStdString()
                               + "' --state '" + referenceState.getFullPathName().toStdString() + "' --block 256 >/dev/null 2>&1";
    ASSERT_EQ (std::system (renderCommand.c_str()), 0);

    juce::AudioBuffer<float> expected;
    {
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (new juce::FileInputStream (reference), true));
        ASSERT_NE (reader, nullptr);
        ASSERT_EQ (reader->numChannels, 2u);
        expected.setSize (2, (int) reader->lengthInSamples);
        reader->read (&expected, 0, (int) reader->lengthInSamples, 0, true, true);
    }

    juce::MemoryBlock recordedBytes;
    ASSERT_TRUE (recordedFile.loadFileAsData (recordedBytes));
    const auto* recorded = static_cast<const float*> (recordedBytes.getData());
    const auto recordedFrames = (int) (recordedBytes.getSize() / (2 * sizeof (float)));
    ASSERT_GE (recordedFrames, (int) tone.size());

    // Align the starts: the first sample of each that rises clearly out of silence.
    constexpr float onsetLevel = 1.0e-3f;
    auto onset = [] (auto sampleAt, int count)
    {
        for (int i = 0; i < count; ++i)
            if (std::abs (sampleAt (i)) > onsetLevel)
                return i;
        return -1;
    };

    const auto expectedStart = onset ([&] (int i)
                                      { return expected.getSample (0, i); },
                                      expected.getNumSamples());
    const auto recordedStart = onset ([&] (int i)
                                      { return recorded[2 * i]; },
                                      recordedFrames);
    ASSERT_GE (expectedStart, 0) << "the reference is silent";
    ASSERT_GE (recordedStart, expectedStart) << "the app's outputs stayed silent";
    const auto lag = recordedStart - expectedStart;

    const auto compared = juce::jmin (expected.getNumSamples(), recordedFrames - lag);
    ASSERT_GE (compared, (int) tone.size() - 512) << "lag " << lag;

    float largestDifference[2] = {};
    float peak = 0.0f;

    for (int i = 0; i < compared; ++i)
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto difference = std::abs (recorded[2 * (i + lag) + channel] - expected.getSample (channel, i));
            largestDifference[channel] = std::max (largestDifference[channel], difference);
        }

        peak = std::max (peak, std::abs (expected.getSample (0, i)));
    }

    EXPECT_GT (peak, 0.05f) << "the chain must have passed the tone";
    EXPECT_LE (largestDifference[0], 1.0e-5f) << "left, lag " << lag;
    EXPECT_LE (largestDifference[1], 1.0e-5f) << "right, lag " << lag;
}
