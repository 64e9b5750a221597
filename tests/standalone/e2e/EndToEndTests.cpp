// The application as a user meets it: the real program on a virtual display of the test's own,
// and on a JACK server of the test's own. Every process a test starts is stopped by the test,
// within a bounded time, even when an assertion fails.

#include "ChildProcess.h"

#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "standalone/WindowScale.h"
#include "support/Measure.h"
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

// A screenshot of the whole virtual screen, kept under the artifact folder for a person to look
// at, with the checks a test makes on it in a window's coordinates.
struct Screenshot
{
    juce::Image image;
    juce::Point<int> origin;

    juce::Colour pixel (int x, int y) const { return image.getPixelAt (origin.x + x, origin.y + y); }

    static bool near (juce::Colour a, juce::Colour b, int tolerance)
    {
        return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
               && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
    }

    // Whether any pixel of the area (window coordinates) has the colour.
    bool anyIn (juce::Rectangle<int> area, juce::Colour colour, int tolerance) const
    {
        return anyMatching (area, [&] (juce::Colour found)
                            { return near (found, colour, tolerance); });
    }

    // The palette's amber, also where a line thinner than a pixel (a scaled-down outline) blends
    // it with the dark around it: its hue, clearly saturated and not dark.
    bool anyAmberIn (juce::Rectangle<int> area) const
    {
        return anyMatching (area, [] (juce::Colour found)
                            { return found.getHue() > 0.08f && found.getHue() < 0.14f && found.getSaturation() > 0.5f && found.getBrightness() > 0.4f; });
    }

    bool anyMatching (juce::Rectangle<int> area, const std::function<bool (juce::Colour)>& matches) const
    {
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (matches (pixel (x, y)))
                    return true;

        return false;
    }
};

const juce::Colour windowBackground (0xff111317);
const juce::Colour amber (0xffe5a536);
const juce::Colour buttonGrey (0xff30343a);

// A JACK server of the test's own with a dummy interface, stopped by its destructor.
class JackServer final
{
public:
    JackServer (const std::string& serverName, int captures, const juce::File& log)
        : name (serverName)
    {
        ChildProcess::Options options;
        options.environment = { { "JACK_NO_START_SERVER", "1" } };
        options.outputFile = log.getFullPathName().toStdString();
        // A long client timeout: on a loaded machine a slow cycle must not get a client thrown out.
        jackd = std::make_unique<ChildProcess> (std::vector<std::string> { "/usr/bin/jackd", "--no-realtime", "-t", "10000", "-n", name, "-d", "dummy", "-r", "48000", "-p", "256", "-C", std::to_string (captures), "-P", "2" },
                                                options);
        running = jackd->started()
                  && std::system (("JACK_NO_START_SERVER=1 timeout 20 jack_wait -s " + name + " -w -t 15 >/dev/null 2>&1").c_str()) == 0;
    }

    // SIGINT lets the server clean up after itself (a killed jackd leaves /dev/shm/jack* behind).
    ~JackServer() { stop(); }

    void stop()
    {
        if (jackd != nullptr && jackd->isRunning())
        {
            jackd->sendSignal (SIGINT);
            jackd->waitForExit (10s);
        }

        jackd = nullptr;
    }

    bool isRunning() const { return running && jackd != nullptr; }

    // For each capture port of the server, the application ports it feeds now ("capture_3" ->
    // { "in_3" }), read with jack_lsp.
    std::map<std::string, std::vector<std::string>> appPortsFedByCaptures() const
    {
        std::map<std::string, std::vector<std::string>> fed;
        const auto listing = runAndCapture ("JACK_NO_START_SERVER=1 JACK_DEFAULT_SERVER=" + name + " timeout 10 jack_lsp -c 2>/dev/null");
        std::string capture;

        for (const auto& line : juce::StringArray::fromLines (listing))
        {
            if (! line.startsWith (" "))
                capture = line.startsWith ("system:capture_") ? line.fromFirstOccurrenceOf (":", false, false).toStdString() : std::string();
            else if (! capture.empty() && line.trim().startsWith ("Orvane Deepcut:"))
                fed[capture].push_back (line.trim().fromFirstOccurrenceOf (":", false, false).toStdString());
        }

        return fed;
    }

    const std::string name;

private:
    std::unique_ptr<ChildProcess> jackd;
    bool running = false;
};

class EndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE (anotherCopyIsRunning()) << "Orvane Deepcut is running on this machine; close it to run these tests";

        user = juce::File::createTempFile ("deepcut-e2e");
        ASSERT_TRUE (user.createDirectory());
        // An ALSA configuration that defines nothing: the program sees no sound card, whatever
        // the machine has, so a test without a JACK server of its own has no device at all.
        ASSERT_TRUE (noSoundCards().create().wasOk());
        useScreen ("1280x1024");
    }

    // A virtual display with one screen of this size, prepared as a desktop would be, the
    // pointer in its corner, away from any window's tooltips.
    void useScreen (const std::string& size)
    {
        display = nullptr;
        display = std::make_unique<VirtualDisplay> (size);
        ASSERT_TRUE (display->isRunning()) << "Xvfb did not start";
        ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " prepare"), 0);
        ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " move 0 0"), 0);
    }

    juce::File noSoundCards() const { return user.getChildFile ("alsa-with-no-cards.conf"); }

    Screenshot takeScreenshot (const juce::String& name, const AppWindow& window)
    {
        artifactFolder.createDirectory();
        const auto file = artifactFolder.getChildFile (name);
        file.deleteFile();
        display->run ("import -window root '" + file.getFullPathName().toStdString() + "'");
        const auto image = juce::ImageFileFormat::loadFrom (file);
        EXPECT_TRUE (image.isValid()) << "no screenshot at " << file.getFullPathName();
        return { image, { window.x, window.y } };
    }

    // Waits until the settings file holds the text (the program writes it as it goes).
    bool waitForSettings (const juce::String& text, std::chrono::milliseconds timeout = 10s) const
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (std::chrono::steady_clock::now() < deadline)
        {
            if (settingsFile().loadFileAsString().contains (text))
                return true;

            std::this_thread::sleep_for (100ms);
        }

        return false;
    }

    void quitApp (ChildProcess& app)
    {
        app.sendSignal (SIGINT);
        EXPECT_EQ (app.waitForExit (quitTimeout), 0);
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
                                { "ALSA_CONFIG_PATH", noSoundCards().getFullPathName().toStdString() },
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

    // Waits until the program shows exactly one window, mapped and settled where it stays, and
    // returns it.
    std::optional<AppWindow> waitForWindow (ChildProcess& app)
    {
        const auto deadline = std::chrono::steady_clock::now() + windowTimeout;
        std::optional<AppWindow> previous;

        while (std::chrono::steady_clock::now() < deadline && app.isRunning())
        {
            const auto windows = findWindows();

            // JUCE creates and re-creates the window while setting it up, unmapped and at other
            // sizes; it maps the window once it is complete, and may move it to its place just
            // after: the same window at the same place twice running is the one a player sees.
            if (windows.size() == 1 && display->run ("xwininfo -id " + windows.front().id).find ("IsViewable") != std::string::npos)
            {
                const auto& window = windows.front();

                if (previous.has_value() && previous->id == window.id && previous->x == window.x && previous->y == window.y
                    && previous->width == window.width && previous->height == window.height)
                    return window;

                previous = window;
            }
            else
            {
                previous.reset();
            }

            std::this_thread::sleep_for (200ms);
        }

        return std::nullopt;
    }

    juce::File user;
    std::unique_ptr<VirtualDisplay> display;
};
} // namespace

TEST_F (EndToEndTest, StartsWithOneWindowThatResizesInProportionAndSaysThereIsNoDevice)
{
    auto app = startApp();
    const auto window = waitForWindow (*app);
    ASSERT_TRUE (window.has_value()) << "no window; log: " << user.getChildFile ("app.log").loadFileAsString();

    // The design size fits this screen: a first start shows it at 100 %.
    EXPECT_EQ (window->width, windowWidth);
    EXPECT_EQ (window->height, windowHeight);

    // What the window asks of a window manager (JUCE says it in Motif hints): it may be moved,
    // resized, minimised, maximised and closed, with a title bar...
    constexpr unsigned motifResize = 0x2, motifMove = 0x4, motifMinimise = 0x8, motifMaximise = 0x10, motifClose = 0x20, motifDecorTitle = 0x8;
    const auto hints = display->run ("xprop -id " + window->id + " _MOTIF_WM_HINTS");
    std::smatch fields;
    ASSERT_TRUE (std::regex_search (hints, fields, std::regex (R"(= (0x[0-9a-f]+), (0x[0-9a-f]+), (0x[0-9a-f]+))"))) << hints;
    EXPECT_EQ (std::stoul (fields[2], nullptr, 16), motifResize | motifMove | motifMinimise | motifMaximise | motifClose) << hints;
    EXPECT_NE (std::stoul (fields[3], nullptr, 16) & motifDecorTitle, 0u) << hints;

    const auto actions = display->run ("xprop -id " + window->id + " _NET_WM_ALLOWED_ACTIONS");
    for (auto* allowed : { "_NET_WM_ACTION_CLOSE", "_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MINIMIZE" })
        EXPECT_NE (actions.find (allowed), std::string::npos) << actions;

    // ...between the smallest scale and 200 % of the design. (JUCE sets these just after the window shows,
    // so a slow start, as under a sanitizer, may need a moment.)
    std::string sizeHints;

    for (int attempt = 0; attempt < 30 && sizeHints.find ("minimum size") == std::string::npos; ++attempt)
    {
        if (attempt > 0)
            std::this_thread::sleep_for (100ms);

        sizeHints = display->run ("xprop -id " + window->id + " WM_NORMAL_HINTS");
    }

    const auto smallest = WindowScale::contentSize (WindowScale::smallest);
    EXPECT_NE (sizeHints.find ("minimum size: " + std::to_string (smallest.x) + " by " + std::to_string (smallest.y)), std::string::npos) << sizeHints;
    EXPECT_NE (sizeHints.find ("maximum size: 1520 by 1580"), std::string::npos) << sizeHints;

    // Give the first paint time to land, then take the screenshot a person would look at: no
    // sound card and no JACK server here, so the top bar says so.
    std::this_thread::sleep_for (1500ms);
    const auto shot = takeScreenshot ("standalone-window.png", *window);
    ASSERT_TRUE (shot.image.isValid());

    // Top bar: the window's background, PRESET (usable without a device: its amber outline where
    // the input box stands with one), the amber no-device line beside it, the AUDIO SETUP
    // button's grey face at the right end.
    EXPECT_TRUE (Screenshot::near (shot.pixel (4, 4), windowBackground, 2));
    EXPECT_TRUE (shot.anyAmberIn ({ 8, 14, 6, 32 })) << "the preset box's outline";
    EXPECT_TRUE (shot.anyIn ({ 215, 10, 400, 30 }, amber, 40)) << "the no-device line";
    EXPECT_TRUE (shot.anyIn ({ 632, 10, 20, 6 }, buttonGrey, 12)) << "the AUDIO SETUP button";
    // Below it the editor: its amber title sits near its top left.
    EXPECT_TRUE (shot.anyIn ({ 10, 55, 300, 60 }, amber, 40)) << "the editor's title";

    quitApp (*app);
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

    // It says why it left, in one line, and the running window was asked to come to the front.
    const auto log = user.getChildFile ("app.log").loadFileAsString();
    EXPECT_TRUE (log.contains ("Orvane Deepcut is already running; its window was brought to the front.\n")) << log;
    EXPECT_EQ (log.indexOf ("already running"), log.lastIndexOf ("already running")) << "one line";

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
        // Without a device there is no input to remember; the window's scale is.
        EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"windowScale\" val=\"1.000\"")) << settingsFile().loadFileAsString();
    }
}

TEST_F (EndToEndTest, AHostileFileInAnyOfItsThreePlacesNeitherHangsNorCrashesTheStart)
{
    // Each of these once kept the window from ever showing (JUCE's XML parser looping on a
    // processing instruction inside an element), or crashed every start (malformed UTF-8 read
    // past the end of its buffer), wherever the program found it.
    const std::string hangs = "<PARAMETERS><?x?>b</PARAMETERS>";
    const auto overReads = "<PARAMETERS></PARAMETERS" + std::string (60000, '\xff') + ">";

    const auto wrapped = [] (const std::string& text)
    {
        juce::MemoryOutputStream blob;
        blob.writeInt (0x21324356);
        blob.writeInt ((int) text.size());
        blob.write (text.data(), text.size());
        blob.writeByte (0);
        return blob.getMemoryBlock();
    };

    struct Row
    {
        const char* name;
        juce::File file;
        juce::MemoryBlock content;
    };

    const auto presets = appFolder().getChildFile ("Presets");
    const Row rows[] = {
        { "the state file, looping the parser", stateFile(), wrapped (hangs) },
        { "the state file, over-reading", stateFile(), wrapped (overReads) },
        { "the settings file, looping the parser", settingsFile(), juce::MemoryBlock ("<PROPERTIES><?x?>b</PROPERTIES>", 31) },
        { "a preset, looping the parser", presets.getChildFile ("Loop.preset"), wrapped (hangs) },
        { "a preset, over-reading", presets.getChildFile ("Over.preset"), wrapped (overReads) },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        appFolder().deleteRecursively();
        ASSERT_TRUE (row.file.getParentDirectory().createDirectory());
        ASSERT_TRUE (row.file.replaceWithData (row.content.getData(), row.content.getSize()));

        auto app = startApp();
        ASSERT_TRUE (waitForWindow (*app).has_value()) << "the window shows";

        app->sendSignal (SIGTERM);
        EXPECT_EQ (app->waitForExit (quitTimeout), 0) << "and SIGTERM quits it";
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

namespace
{
constexpr double e2eSampleRate = 48000.0;

// The first channel of an interleaved stereo recording the probe made.
std::vector<float> leftChannel (const juce::File& recording)
{
    juce::MemoryBlock bytes;
    recording.loadFileAsData (bytes);
    const auto* samples = static_cast<const float*> (bytes.getData());
    std::vector<float> left (bytes.getSize() / (2 * sizeof (float)));

    for (size_t i = 0; i < left.size(); ++i)
        left[i] = samples[2 * i];

    return left;
}
} // namespace

TEST_F (EndToEndTest, TheBassInputChosenOnCapture3IsStillOnCapture3AfterAStartWithoutJack)
{
    const auto serverName = "deepcut-e2e-inputs-" + std::to_string (::getpid());
    auto jack = std::make_unique<JackServer> (serverName, 4, user.getChildFile ("jackd.log"));
    ASSERT_TRUE (jack->isRunning()) << user.getChildFile ("jackd.log").loadFileAsString();

    // 1. The player opens the input box and picks the third input, capture_3.
    {
        auto app = startApp (serverName);
        const auto window = waitForWindow (*app);
        ASSERT_TRUE (window.has_value());
        std::this_thread::sleep_for (2000ms);

        // The box spans x 10 to 190, y 16 to 44 of the window; its list opens below it, one
        // row as high as the box's text (26 pixels) per input.
        ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " click " + std::to_string (window->x + 100) + " " + std::to_string (window->y + 30) + " " + window->id), 0);
        std::this_thread::sleep_for (800ms);
        takeScreenshot ("choosing-capture-3.png", *window);
        ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " click " + std::to_string (window->x + 100) + " " + std::to_string (window->y + 44 + 2 * 26 + 13)), 0);

        ASSERT_TRUE (waitForSettings ("name=\"bassInputName\" val=\"capture_3\"")) << settingsFile().loadFileAsString();
        EXPECT_EQ (jack->appPortsFedByCaptures()["capture_3"], std::vector<std::string> { "in_3" }) << "capture_3 is switched on for it";
        quitApp (*app);
    }

    // 2. A start with the interface gone (no JACK server, no sound card): the window says what is
    // missing, and quitting keeps the choice.
    jack = nullptr;
    const auto chosen = settingsFile().loadFileAsString();

    {
        ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " move 0 0"), 0);
        auto app = startApp (serverName);
        const auto window = waitForWindow (*app);
        ASSERT_TRUE (window.has_value());
        std::this_thread::sleep_for (1500ms);

        const auto shot = takeScreenshot ("no-device.png", *window);
        EXPECT_TRUE (shot.anyIn ({ 215, 10, 400, 30 }, amber, 40)) << "the no-device line";
        EXPECT_TRUE (shot.anyIn ({ 632, 10, 20, 6 }, buttonGrey, 12)) << "AUDIO SETUP beside it";
        quitApp (*app);
    }

    EXPECT_EQ (settingsFile().loadFileAsString(), chosen) << "nothing of the start without a device was saved over the choice";

    // 3. JACK is back and so is the program: capture_3 is the bass input again.
    jack = std::make_unique<JackServer> (serverName, 4, user.getChildFile ("jackd-again.log"));
    ASSERT_TRUE (jack->isRunning());
    auto app = startApp (serverName);
    const auto window = waitForWindow (*app);
    ASSERT_TRUE (window.has_value());

    std::map<std::string, std::vector<std::string>> fed;
    for (int attempt = 0; attempt < 50 && fed["capture_3"].empty(); ++attempt, std::this_thread::sleep_for (200ms))
        fed = jack->appPortsFedByCaptures();

    ASSERT_EQ (fed["capture_3"], std::vector<std::string> { "in_3" });
    ASSERT_EQ (fed["capture_2"], std::vector<std::string> { "in_2" }) << "capture_2 reaches the program too, so the next check means something";

    std::this_thread::sleep_for (1000ms);
    takeScreenshot ("capture-3-restored.png", *window);

    // A tone on capture_3 reaches the outputs; a different one on capture_2 does not. Each is
    // played into the program's port that capture is connected to.
    struct Tone
    {
        const char* capture;
        std::string port;
        double frequencyHz;
        bool reachesTheOutputs;
    };

    const Tone tones[] = { { "capture_3", fed["capture_3"].front(), 98.0, true }, { "capture_2", fed["capture_2"].front(), 146.83, false } };

    for (const auto& tone : tones)
    {
        SCOPED_TRACE (tone.capture);
        const auto samples = Signals::sine (tone.frequencyHz, e2eSampleRate, (int) e2eSampleRate, 0.3f);
        const auto input = user.getChildFile (juce::String (tone.capture) + ".f32");
        ASSERT_TRUE (input.replaceWithData (samples.data(), samples.size() * sizeof (float)));
        const auto recording = user.getChildFile (juce::String (tone.capture) + "-recorded.f32");

        ChildProcess::Options probeOptions;
        probeOptions.environment = { { "JACK_DEFAULT_SERVER", serverName }, { "JACK_NO_START_SERVER", "1" } };
        probeOptions.outputFile = user.getChildFile ("probe.log").getFullPathName().toStdString();
        ChildProcess probe ({ probePath, input.getFullPathName().toStdString(), recording.getFullPathName().toStdString(), "8192", tone.port, "out_1", "out_2" }, probeOptions);
        ASSERT_EQ (probe.waitForExit (90s), 0) << user.getChildFile ("probe.log").loadFileAsString();

        // The middle half second: past the chain's onset, before the end of the tone.
        const auto left = leftChannel (recording);
        ASSERT_GE (left.size(), samples.size());
        const auto* middle = left.data() + (size_t) (e2eSampleRate / 4);
        const auto amplitude = Measure::toneAmplitude (middle, (size_t) (e2eSampleRate / 2), tone.frequencyHz, e2eSampleRate);

        if (tone.reachesTheOutputs)
            EXPECT_GT (amplitude, 0.05) << "the bass on capture_3 must be heard";
        else
            EXPECT_LT (amplitude, 1.0e-5) << "the instrument on capture_2 must not be heard";
    }

    quitApp (*app);
}

// The typing reaches the name at once: nothing is clicked between choosing "Save as…" and
// typing, as a player types straight away.
TEST_F (EndToEndTest, SaveAsTakesTheNameTypedAsItOpens)
{
    const auto serverName = "deepcut-e2e-save-as-" + std::to_string (::getpid());
    JackServer jack (serverName, 2, user.getChildFile ("jackd.log"));
    ASSERT_TRUE (jack.isRunning()) << user.getChildFile ("jackd.log").loadFileAsString();

    auto app = startApp (serverName);
    const auto window = waitForWindow (*app);
    ASSERT_TRUE (window.has_value());
    std::this_thread::sleep_for (2000ms);

    // The preset box spans x 200 to 390, y 16 to 44; its list opens below it: FACTORY, the five
    // factory presets in rows of 26 pixels, a separator, then "Save as…" centred at y 223.
    ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " click " + std::to_string (window->x + 295) + " " + std::to_string (window->y + 30) + " " + window->id), 0);
    std::this_thread::sleep_for (800ms);
    ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " click " + std::to_string (window->x + 260) + " " + std::to_string (window->y + 223)), 0);
    std::this_thread::sleep_for (1000ms);
    ASSERT_EQ (runOnDisplay (windowManagerStandInPath + " type 'Encore Live'"), 0);

    const auto preset = appFolder().getChildFile ("Presets").getChildFile ("Encore Live.preset");

    for (int attempt = 0; attempt < 50 && ! preset.existsAsFile(); ++attempt)
        std::this_thread::sleep_for (100ms);

    takeScreenshot ("saved-as-encore-live.png", *window);
    EXPECT_TRUE (preset.existsAsFile());
    quitApp (*app);
}

TEST_F (EndToEndTest, TheWindowShowsTheWholeDesignAtTheSmallestScaleAHundredAndTwoHundredPercent)
{
    // Room for 200 % (1520 by 1580) with its frame.
    useScreen ("1600x1700");
    const auto serverName = "deepcut-e2e-scale-" + std::to_string (::getpid());
    JackServer jack (serverName, 2, user.getChildFile ("jackd.log"));
    ASSERT_TRUE (jack.isRunning());

    for (const auto scale : { WindowScale::smallest, 1.0, 2.0 })
    {
        SCOPED_TRACE (scale);
        appFolder().deleteRecursively();
        ASSERT_TRUE (appFolder().createDirectory());
        ASSERT_TRUE (settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"windowScale\" val=\"" + juce::String (scale, 3) + "\"/></PROPERTIES>"));

        auto app = startApp (serverName);
        const auto window = waitForWindow (*app);
        ASSERT_TRUE (window.has_value());
        EXPECT_EQ (window->width, juce::roundToInt (windowWidth * scale));
        EXPECT_EQ (window->height, juce::roundToInt (windowHeight * scale));

        std::this_thread::sleep_for (1500ms);
        const auto shot = takeScreenshot ("window-" + juce::String (juce::roundToInt (scale * 100)) + ".png", *window);
        ASSERT_TRUE (shot.image.isValid());

        // The same design at every scale: design coordinates times the scale.
        auto scaled = [scale] (int x, int y, int w, int h)
        { return juce::Rectangle<int> (x, y, w, h).toDouble().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer(); };

        EXPECT_TRUE (Screenshot::near (shot.pixel (2, 2), windowBackground, 2));
        EXPECT_TRUE (shot.anyAmberIn (scaled (8, 14, 6, 32))) << "the input box's outline";
        EXPECT_TRUE (shot.anyIn (scaled (15, 20, 80, 20), juce::Colour (0xfff0f1f2), 60)) << "the input's name";
        EXPECT_TRUE (shot.anyAmberIn (scaled (198, 14, 6, 32))) << "the preset box's outline";
        EXPECT_TRUE (shot.anyIn (scaled (402, 18, 20, 6), buttonGrey, 12)) << "the AUDIO SETUP button";
        EXPECT_TRUE (shot.anyIn (scaled (527, 18, 20, 6), buttonGrey, 12)) << "MUTE";
        EXPECT_TRUE (shot.anyIn (scaled (10, 55, 300, 60), amber, 40)) << "the editor's title";
        EXPECT_TRUE (Screenshot::near (shot.pixel (window->width - 2, window->height - 2), windowBackground, 2)) << "the design fills the window to its corner";

        quitApp (*app);
        EXPECT_TRUE (settingsFile().loadFileAsString().contains ("name=\"windowScale\" val=\"" + juce::String (scale, 3) + "\"")) << "remembered";
    }
}

TEST_F (EndToEndTest, AFirstStartOnA1024By700ScreenFitsTheScreen)
{
    useScreen ("1024x700");
    auto app = startApp();
    const auto window = waitForWindow (*app);
    ASSERT_TRUE (window.has_value());

    // Xvfb has no window manager, so no title bar: the room left for one must remain.
    EXPECT_LE (window->height + WindowScale::frameAllowance, 700);
    EXPECT_GE (window->height, 600) << "as large as fits, not the smallest size";
    EXPECT_GE (window->x, 0);
    EXPECT_GE (window->y, 0);
    EXPECT_LE (window->x + window->width, 1024);
    EXPECT_LE (window->y + window->height, 700);
    EXPECT_NEAR ((double) window->width / window->height, (double) windowWidth / windowHeight, 0.005) << "in proportion";

    std::this_thread::sleep_for (1500ms);
    const auto shot = takeScreenshot ("first-start-1024x700.png", *window);
    const auto scale = (double) window->width / windowWidth;
    EXPECT_TRUE (shot.anyIn (juce::Rectangle<int> (10, 55, 300, 60).toDouble().transformedBy (juce::AffineTransform::scale (scale)).getSmallestIntegerContainer(), amber, 40))
        << "the editor's title, scaled";

    quitApp (*app);
}
