// The Windows build (scripts/build-windows) under Wine, beside the Linux build: the render tool
// and the VST3 sound as the Linux ones do, the app opens a Windows Audio device, plays, keeps its
// state and settings in %APPDATA%\Orvane Audio and runs once, and the installer installs and
// uninstalls silently, leaving the player's files alone.
//
// Wine runs in prefixes of the tests' own under the build folder, with no sound card: ALSA's
// default device is a null one. Where a test listens to the app, ALSA's file plugin stands in
// front of it: the capture side reads a file the test wrote, the playback side records into
// another, each side through a plugin of its own (one file plugin would record both into one).

#include "PluginHostSupport.h"

#include "standalone/e2e/ChildProcess.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using namespace PluginHostSupport;

namespace
{
constexpr auto wine = "/usr/lib/wine/wine64";
constexpr auto wineServer = "/usr/lib/wine/wineserver";

const juce::File windowsBuild (DEEPCUT_WINDOWS_BUILD);

juce::File windowsProgram (const char* name)
{
    return windowsBuild.getChildFile ("bin").getChildFile (name);
}

// How a Windows program names a file of this machine: Wine's drive Z: is the root.
std::string windowsPath (const juce::File& file)
{
    return ("Z:" + file.getFullPathName().replaceCharacter ('/', '\\')).toStdString();
}

// A Wine prefix (a Windows installation of its own) in a folder of the test's, with ALSA pointed
// at a null device, or at a file plugin that plays `input` (raw bytes, for the capture side) and
// records what is played into `played`.
class WinePrefix final
{
public:
    explicit WinePrefix (const juce::File& folderToUse, const std::string& display = {}, const juce::File& input = {}, const juce::File& played = {})
        : folder (folderToUse)
    {
        folder.createDirectory();
        const auto alsaConfig = folder.getChildFile ("asound.conf");
        juce::String config = "pcm.nullpcm { type null }\n";

        if (played == juce::File())
            config << "pcm.!default { type plug slave.pcm \"nullpcm\" }\n";
        else
            config << "pcm.!default { type asym playback.pcm \"played\" capture.pcm \"captured\" }\n"
                   << "pcm.played { type plug slave.pcm { type file slave.pcm \"nullpcm\" file \"" << played.getFullPathName() << "\" format \"raw\" } }\n"
                   << "pcm.captured { type plug slave.pcm { type file slave.pcm \"nullpcm\" file \"/dev/null\" infile \""
                   << input.getFullPathName() << "\" format \"raw\" } }\n";

        alsaConfig.replaceWithText (config);

        environment = { { "WINEPREFIX", folder.getChildFile ("prefix").getFullPathName().toStdString() },
                        { "WINEDEBUG", "-all" },
                        // No prompts to install Mono or Gecko, which nothing here needs.
                        { "WINEDLLOVERRIDES", "mscoree,mshtml=" },
                        { "ALSA_CONFIG_PATH", "/usr/share/alsa/alsa.conf:" + alsaConfig.getFullPathName().toStdString() },
                        { "DISPLAY", display.empty() ? std::string (":4095") : display } };

        booted = run ({ "wineboot", "-i" }, 180000).first == 0;
    }

    ~WinePrefix()
    {
        ChildProcess::Options options;
        options.environment = environment;
        ChildProcess stop ({ wineServer, "-k" }, options);
        stop.waitForExit (std::chrono::seconds (30));
    }

    bool isBooted() const { return booted; }

    // Starts a Windows program; its output goes to the log given.
    std::unique_ptr<ChildProcess> start (const std::vector<std::string>& arguments, const juce::File& log) const
    {
        std::vector<std::string> command { wine };
        command.insert (command.end(), arguments.begin(), arguments.end());
        ChildProcess::Options options;
        options.environment = environment;
        options.outputFile = log.getFullPathName().toStdString();
        return std::make_unique<ChildProcess> (command, options);
    }

    // Runs a Windows program to its end: its exit status (-1 if it did not end in time) and output.
    std::pair<int, juce::String> run (const std::vector<std::string>& arguments, int timeoutMs = 120000) const
    {
        const auto log = folder.getChildFile ("run.log");
        log.deleteFile();
        auto process = start (arguments, log);
        const auto status = process->waitForExit (std::chrono::milliseconds (timeoutMs));
        return { status.value_or (-1), log.loadFileAsString() };
    }

    // Asks the app's window to close, as its close button does, and waits until the app has
    // ended (a Wine process may take a while to go); false if it has not within a minute.
    bool closeApp (ChildProcess& running) const
    {
        run ({ windowsProgram ("deepcut-close-window.exe").getFullPathName().toStdString(), "Orvane Deepcut" }, 30000);
        return running.waitForExit (std::chrono::seconds (60)).has_value();
    }

    // Waits until every Windows program in the prefix has ended (an uninstaller goes on in a copy
    // of itself after the one started has returned).
    void waitUntilIdle() const
    {
        ChildProcess::Options options;
        options.environment = environment;
        ChildProcess waiting ({ wineServer, "-w" }, options);
        waiting.waitForExit (std::chrono::seconds (120));
    }

    juce::File driveC() const { return folder.getChildFile ("prefix/drive_c"); }

    // The roaming application-data folder of the prefix's user (%APPDATA%).
    juce::File appData() const
    {
        for (const auto& user : driveC().getChildFile ("users").findChildFiles (juce::File::findDirectories, false))
            if (user.getFileName() != "Public")
                return user.getChildFile ("AppData/Roaming");

        return {};
    }

private:
    juce::File folder;
    std::map<std::string, std::string> environment;
    bool booted = false;
};

juce::File scratch (const juce::String& name)
{
    return scratchFolder (name);
}

template <typename Condition>
bool waitFor (Condition condition, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;

    while (! condition())
    {
        if (std::chrono::steady_clock::now() > deadline)
            return false;

        std::this_thread::sleep_for (std::chrono::milliseconds (200));
    }

    return true;
}

// The tests' bass line, and two strings plucked together (E1 and B1, a fifth) after a rest.
std::vector<float> pluckedBassFixture (double sampleRate)
{
    auto fixture = bassLine (sampleRate, 2.5);
    const auto chordStart = fixture.size() + (size_t) (0.3 * sampleRate);
    fixture.resize (chordStart + (size_t) (2.0 * sampleRate), 0.0f);
    const auto length = (int) (2.0 * sampleRate);

    for (const auto hz : { 41.2034, 61.7354 })
    {
        const auto tone = Signals::pluckedTone (hz, sampleRate, length, 0, 12, 0.3f);

        for (size_t i = 0; i < tone.size(); ++i)
            fixture[chordStart + i] += tone[i];
    }

    return fixture;
}

float largestOf (const std::vector<float>& a, const std::vector<float>& b)
{
    return a.size() == b.size() ? largestDifference (a, b) : std::numeric_limits<float>::infinity();
}

// Runs a Linux program and its Windows build under Wine, with the same `extra` arguments after
// each one's own; true when both succeed. What each printed goes where asked.
bool runBoth (const WinePrefix& prefix, juce::StringArray linuxCommand, std::vector<std::string> windowsCommand, const std::vector<std::string>& extra, juce::String* linuxOutput = nullptr, juce::String* windowsOutput = nullptr)
{
    for (const auto& argument : extra)
    {
        linuxCommand.add (argument);
        windowsCommand.push_back (argument);
    }

    const auto [linuxStatus, linuxPrinted] = runProgram (linuxCommand);
    EXPECT_EQ (linuxStatus, 0) << linuxPrinted;
    const auto [windowsStatus, windowsPrinted] = prefix.run (windowsCommand);
    EXPECT_EQ (windowsStatus, 0) << windowsPrinted;

    if (linuxOutput != nullptr)
        *linuxOutput = linuxPrinted;

    if (windowsOutput != nullptr)
        *windowsOutput = windowsPrinted;

    return linuxStatus == 0 && windowsStatus == 0;
}

// The Linux and the Windows program's renders: both channels within 1e-5 (different compilers
// and libraries may round differently), printed for the record, and not silent.
void expectTheSameSound (const juce::File& linuxRender, const juce::File& windowsRender, const char* name)
{
    SCOPED_TRACE (name);
    const auto linuxAudio = readWav (linuxRender);
    const auto windowsAudio = readWav (windowsRender);
    ASSERT_EQ (linuxAudio.size(), 2u);
    ASSERT_EQ (windowsAudio.size(), 2u);

    for (size_t channel = 0; channel < 2; ++channel)
    {
        const auto difference = largestOf (linuxAudio[channel], windowsAudio[channel]);
        EXPECT_LE (difference, 1.0e-5f) << "channel " << channel;
        std::printf ("%s, channel %zu: largest difference %.3g\n", name, channel, (double) difference);
    }

    EXPECT_GT (*std::max_element (windowsAudio[0].begin(), windowsAudio[0].end()), 0.05f) << "the bass came through";
}

// The X windows on screen (mapped and viewable) with the title given.
juce::StringArray windowsNamed (const VirtualDisplay& display, const juce::String& title)
{
    juce::StringArray shown;

    for (const auto& line : juce::StringArray::fromLines (juce::String (display.run ("xwininfo -root -tree"))))
    {
        if (! line.contains ("\"" + title + "\""))
            continue;

        const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);

        if (juce::String (display.run ("xwininfo -id " + id.toStdString())).contains ("IsViewable"))
            shown.add (id);
    }

    return shown;
}
} // namespace

//==============================================================================
TEST (WindowsBuild, theRenderToolUnderWineRendersThePluckedBassAsTheLinuxOneDoes)
{
    const auto folder = scratch ("render");
    WinePrefix prefix (folder.getChildFile ("wine"));
    ASSERT_TRUE (prefix.isBooted());

    struct Row
    {
        const char* name;
        double rate;
        int block;
        std::vector<std::string> settings;
    };

    // Every section busy, and the down-tune both ways.
    const std::vector<std::string> busy { "--set", "gateThreshold=-62", "--set", "compThreshold=-26.5", "--set", "compRatio=4.5", "--set", "drive=9.5", "--set", "mix=40", "--set", "bass=4", "--set", "lowMid=-3", "--set", "middle=2.5", "--set", "treble=-2", "--set", "output=-3", "--set", "tunerOn=1", "--set", "downTuneOn=1" };
    auto mono = busy;
    mono.insert (mono.end(), { "--set", "downTuneMono=1" });

    const Row rows[] = { { "POLY", 48000.0, 256, busy }, { "MONO", 48000.0, 256, mono }, { "POLY, 44.1 kHz, 64", 44100.0, 64, busy } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto input = folder.getChildFile ("bass.wav");
        writeWav (input, pluckedBassFixture (row.rate), row.rate);
        const auto linuxOut = folder.getChildFile ("linux.wav");
        const auto windowsOut = folder.getChildFile ("windows.wav");
        linuxOut.deleteFile();
        windowsOut.deleteFile();

        juce::StringArray linuxCommand { DEEPCUT_RENDER_TOOL, input.getFullPathName(), linuxOut.getFullPathName(), "--block", juce::String (row.block) };
        std::vector<std::string> windowsCommand { windowsProgram ("orvane-deepcut-render.exe").getFullPathName().toStdString(),
                                                  windowsPath (input),
                                                  windowsPath (windowsOut),
                                                  "--block",
                                                  std::to_string (row.block) };

        ASSERT_TRUE (runBoth (prefix, linuxCommand, windowsCommand, row.settings));

        expectTheSameSound (linuxOut, windowsOut, row.name);
    }

    // A player's preset is found by name in %APPDATA%\Orvane Audio\Presets, as on Linux in
    // ~/.config/Orvane Audio/Presets: the same preset file plays the same on both.
    const auto input = folder.getChildFile ("bass.wav");
    const auto preset = folder.getChildFile ("preset.state");
    const auto [savedStatus, savedOutput] = runProgram ({ DEEPCUT_RENDER_TOOL, input.getFullPathName(), folder.getChildFile ("unused.wav").getFullPathName(), "--set", "drive=11", "--set", "output=-7.5", "--set", "bass=5", "--set", "downTuneOn=1", "--save-state", preset.getFullPathName() });
    ASSERT_EQ (savedStatus, 0) << savedOutput;

    const auto linuxConfig = folder.getChildFile ("linux-config");
    for (const auto& presets : { linuxConfig.getChildFile ("Orvane Audio/Presets"), prefix.appData().getChildFile ("Orvane Audio/Presets") })
    {
        presets.createDirectory();
        ASSERT_TRUE (preset.copyFileTo (presets.getChildFile ("My Tone.preset")));
    }

    const auto linuxOut = folder.getChildFile ("linux-preset.wav");
    const auto windowsOut = folder.getChildFile ("windows-preset.wav");
    ::setenv ("XDG_CONFIG_HOME", linuxConfig.getFullPathName().toRawUTF8(), 1);
    const auto [linuxStatus, linuxOutput] = runProgram ({ DEEPCUT_RENDER_TOOL, input.getFullPathName(), linuxOut.getFullPathName(), "--at", "0", "preset=My Tone" });
    ::unsetenv ("XDG_CONFIG_HOME");
    ASSERT_EQ (linuxStatus, 0) << linuxOutput;
    const auto [windowsStatus, windowsOutput] = prefix.run ({ windowsProgram ("orvane-deepcut-render.exe").getFullPathName().toStdString(),
                                                              windowsPath (input),
                                                              windowsPath (windowsOut),
                                                              "--at",
                                                              "0",
                                                              "preset=My Tone" });
    ASSERT_EQ (windowsStatus, 0) << windowsOutput;

    const auto linuxAudio = readWav (linuxOut);
    const auto windowsAudio = readWav (windowsOut);
    const auto defaultOut = folder.getChildFile ("linux-default.wav");
    ASSERT_EQ (runProgram ({ DEEPCUT_RENDER_TOOL, input.getFullPathName(), defaultOut.getFullPathName() }).first, 0);
    const auto plain = readWav (defaultOut);
    ASSERT_EQ (linuxAudio.size(), 2u);
    ASSERT_EQ (windowsAudio.size(), 2u);
    EXPECT_LE (largestOf (linuxAudio[0], windowsAudio[0]), 1.0e-5f);
    EXPECT_GT (largestOf (linuxAudio[0], plain[0]), 0.01f) << "the preset was played";
}

TEST (WindowsBuild, theVst3LoadsUnderWineInTheTestsHostAndPlaysAsTheLinuxVst3)
{
    const auto folder = scratch ("vst3");
    WinePrefix prefix (folder.getChildFile ("wine"));
    ASSERT_TRUE (prefix.isBooted());

    const std::vector<std::string> settings { "downTuneOn=1", "drive=9.5", "mix=40", "bass=4", "compThreshold=-26.5" };
    const auto linuxOut = folder.getChildFile ("linux.wav");
    const auto windowsOut = folder.getChildFile ("windows.wav");

    juce::StringArray linuxCommand { DEEPCUT_PLUGIN_HOST, DEEPCUT_VST3_BUNDLE, linuxOut.getFullPathName() };
    // JUCE 7.0.5's VST3 hosting on Windows loads the library inside the bundle, not the bundle.
    const auto windowsLibrary = windowsBuild.getChildFile ("plugins/VST3/OrvaneDeepcut.vst3/Contents/x86_64-win/OrvaneDeepcut.vst3");
    std::vector<std::string> windowsCommand { windowsProgram ("deepcut-plugin-host.exe").getFullPathName().toStdString(),
                                              windowsPath (windowsLibrary),
                                              windowsPath (windowsOut) };

    juce::String linuxOutput, windowsOutput;
    ASSERT_TRUE (runBoth (prefix, linuxCommand, windowsCommand, settings, &linuxOutput, &windowsOutput));

    // What the host saw: the same description on both.
    const auto shown = juce::JSON::parse (windowsOutput.fromFirstOccurrenceOf ("{", true, false).upToFirstOccurrenceOf ("}", true, false));
    EXPECT_EQ (shown.getProperty ("name", {}).toString(), "Orvane Deepcut") << windowsOutput;
    EXPECT_EQ ((int) shown.getProperty ("inputs", -1), 1);
    EXPECT_EQ ((int) shown.getProperty ("outputs", -1), 2);
    EXPECT_EQ ((int) shown.getProperty ("parameters", -1), 21);
    EXPECT_EQ (windowsOutput.fromFirstOccurrenceOf ("{", true, false).trim(), linuxOutput.fromFirstOccurrenceOf ("{", true, false).trim());

    expectTheSameSound (linuxOut, windowsOut, "VST3");
}

TEST (WindowsBuild, theAppUnderWinePlaysThroughWindowsAudioKeepsItsFilesInAppDataAndRunsOnce)
{
    VirtualDisplay display ("1280x900");
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";

    // What ALSA's capture side hands Wine: a bass note held at a steady level (its meter stays up),
    // in 32-bit floats. Had Wine asked for 16-bit samples, the same bytes are loud noise: either
    // way, not silence.
    const auto folder = scratch ("app");
    const auto input = folder.getChildFile ("input.raw");
    const auto played = folder.getChildFile ("played.raw");
    {
        const auto tone = Signals::harmonicTone (55.0, 48000.0, 48000 * 60, 12, 0.5f);
        juce::MemoryOutputStream bytes;

        for (const auto sample : tone)
            for (int channel = 0; channel < 2; ++channel)
                bytes.writeFloat (sample);

        input.replaceWithData (bytes.getData(), bytes.getDataSize());
    }

    WinePrefix prefix (folder.getChildFile ("wine"), display.getName(), input, played);
    ASSERT_TRUE (prefix.isBooted());

    const auto app = windowsProgram ("OrvaneDeepcut.exe").getFullPathName().toStdString();
    const auto appFolder = prefix.appData().getChildFile ("Orvane Audio");
    const auto stateFile = appFolder.getChildFile ("OrvaneDeepcut.state");
    const auto settingsFile = appFolder.getChildFile ("Orvane Deepcut.settings");

    // The first start: a window, a Windows Audio device, and the bass played through.
    {
        played.deleteFile();
        auto running = prefix.start ({ app }, folder.getChildFile ("first.log"));
        ASSERT_TRUE (waitFor ([&]
                              { return ! windowsNamed (display, "Orvane Deepcut").isEmpty(); },
                              std::chrono::seconds (60)))
            << folder.getChildFile ("first.log").loadFileAsString();

        // The callback ran: what was played holds more than silence, and it grows.
        const auto playedSomething = [&]
        {
            juce::MemoryBlock bytes;
            played.loadFileAsData (bytes);
            const auto* data = static_cast<const unsigned char*> (bytes.getData());
            return std::any_of (data, data + bytes.getSize(), [] (unsigned char b)
                                { return b != 0; });
        };
        EXPECT_TRUE (waitFor (playedSomething, std::chrono::seconds (30))) << "nothing but silence was played";
        const auto sizeThen = played.getSize();
        std::this_thread::sleep_for (std::chrono::seconds (2));
        EXPECT_GT (played.getSize(), sizeThen) << "the device stopped";
        std::printf ("The app played %lld bytes through ALSA\n", (long long) played.getSize());

        ASSERT_TRUE (prefix.closeApp (*running));
        ASSERT_TRUE (stateFile.existsAsFile());
        ASSERT_TRUE (settingsFile.existsAsFile());
    }

    // A state with settings of the player's, put where the app keeps its own.
    const auto planted = folder.getChildFile ("planted.state");
    const auto fixture = folder.getChildFile ("bass.wav");
    writeWav (fixture, bassLine (48000.0, 1.0), 48000.0);
    const auto [plantStatus, plantOutput] = runProgram ({ DEEPCUT_RENDER_TOOL, fixture.getFullPathName(), folder.getChildFile ("planted.wav").getFullPathName(), "--set", "drive=11", "--set", "output=-7.5", "--set", "bass=5", "--save-state", planted.getFullPathName() });
    ASSERT_EQ (plantStatus, 0) << plantOutput;
    ASSERT_TRUE (planted.copyFileTo (stateFile));

    // The second start restores it, a third start opens no second window, and the quit saves.
    {
        auto running = prefix.start ({ app }, folder.getChildFile ("second.log"));
        ASSERT_TRUE (waitFor ([&]
                              { return ! windowsNamed (display, "Orvane Deepcut").isEmpty(); },
                              std::chrono::seconds (60)));
        std::this_thread::sleep_for (std::chrono::seconds (2));

        const auto [thirdStatus, thirdOutput] = prefix.run ({ app }, 60000);
        EXPECT_EQ (thirdStatus, 3) << thirdOutput;
        EXPECT_EQ (windowsNamed (display, "Orvane Deepcut").size(), 1);
        EXPECT_TRUE (running->isRunning());

        // For a person to look at: the editor under Wine.
        const auto screenshot = juce::File (DEEPCUT_ARTIFACT_DIR).getChildFile ("windows-app-under-wine.png");
        screenshot.getParentDirectory().createDirectory();
        display.run ("import -window root " + screenshot.getFullPathName().toStdString());

        // The window goes on painting after its first paint (no vertical blank comes under Wine):
        // the gate's input meter, empty at the first paint, stands lit by the note played in.
        const auto window = folder.getChildFile ("window.png");
        display.run ("import -window " + windowsNamed (display, "Orvane Deepcut")[0].toStdString() + " " + window.getFullPathName().toStdString());
        const auto image = juce::ImageFileFormat::loadFrom (window);
        ASSERT_TRUE (image.isValid());
        const auto meterBottom = image.getPixelAt (236, 360); // in the gate's IN meter, near its foot
        EXPECT_GT ((int) meterBottom.getRed(), 200) << meterBottom.toDisplayString (false);
        EXPECT_GT ((int) meterBottom.getGreen(), 140) << meterBottom.toDisplayString (false);
        EXPECT_LT ((int) meterBottom.getBlue(), 120) << meterBottom.toDisplayString (false);

        ASSERT_TRUE (prefix.closeApp (*running));
    }

    // The state saved at the second quit plays as the planted one: it was restored, not reset.
    const auto renderWithState = [&] (const juce::File& state, const char* name)
    {
        const auto out = folder.getChildFile (name);
        const auto [status, output] = runProgram ({ DEEPCUT_RENDER_TOOL, fixture.getFullPathName(), out.getFullPathName(), "--state", state.getFullPathName() });
        EXPECT_EQ (status, 0) << output;
        return readWav (out);
    };
    const auto fromPlanted = renderWithState (planted, "from-planted.wav");
    const auto fromSaved = renderWithState (stateFile, "from-saved.wav");
    ASSERT_EQ (fromPlanted.size(), 2u);
    ASSERT_EQ (fromSaved.size(), 2u);
    EXPECT_EQ (largestOf (fromPlanted[0], fromSaved[0]), 0.0f);
}

TEST (WindowsBuild, theInstallerInstallsSilentlyAndItsUninstallerLeavesThePlayersFiles)
{
    VirtualDisplay display ("1280x900");
    ASSERT_TRUE (display.isRunning()) << "Xvfb did not start";

    const auto installers = windowsBuild.findChildFiles (juce::File::findFiles, false, "OrvaneDeepcut-*-setup.exe");
    ASSERT_EQ (installers.size(), 1);
    const auto folder = scratch ("installer");
    WinePrefix prefix (folder.getChildFile ("wine"), display.getName());
    ASSERT_TRUE (prefix.isBooted());

    const auto [installStatus, installOutput] = prefix.run ({ installers[0].getFullPathName().toStdString(), "/S" });
    ASSERT_EQ (installStatus, 0) << installOutput;
    prefix.waitUntilIdle();

    const auto installed = prefix.driveC().getChildFile ("Program Files/Orvane Audio/Orvane Deepcut");
    const auto bundle = prefix.driveC().getChildFile ("Program Files/Common Files/VST3/OrvaneDeepcut.vst3");
    const auto shortcut = prefix.driveC().getChildFile ("ProgramData/Microsoft/Windows/Start Menu/Programs/Orvane Deepcut.lnk");
    const juce::File installedFiles[] = { installed.getChildFile ("OrvaneDeepcut.exe"), installed.getChildFile ("orvane-deepcut-render.exe"), installed.getChildFile ("Uninstall.exe"), bundle.getChildFile ("Contents/x86_64-win/OrvaneDeepcut.vst3"), shortcut };

    for (const auto& file : installedFiles)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName();

    // The installed app starts, and saves the player's files when it quits.
    {
        auto running = prefix.start ({ installed.getChildFile ("OrvaneDeepcut.exe").getFullPathName().toStdString() }, folder.getChildFile ("app.log"));
        EXPECT_TRUE (waitFor ([&]
                              { return ! windowsNamed (display, "Orvane Deepcut").isEmpty(); },
                              std::chrono::seconds (60)));
        EXPECT_TRUE (prefix.closeApp (*running));
    }

    const auto appFolder = prefix.appData().getChildFile ("Orvane Audio");
    const auto preset = appFolder.getChildFile ("Presets/My Tone.preset");
    preset.getParentDirectory().createDirectory();
    preset.replaceWithText ("the player's own");
    const auto players = appFolder.findChildFiles (juce::File::findFiles, true);
    EXPECT_GE (players.size(), 3) << "the state, the settings and a preset";

    const auto [uninstallStatus, uninstallOutput] = prefix.run ({ installed.getChildFile ("Uninstall.exe").getFullPathName().toStdString(), "/S" });
    EXPECT_EQ (uninstallStatus, 0) << uninstallOutput;
    prefix.waitUntilIdle();

    EXPECT_FALSE (installed.exists());
    EXPECT_FALSE (bundle.exists());
    EXPECT_FALSE (shortcut.exists());

    for (const auto& file : players)
        EXPECT_TRUE (file.existsAsFile()) << file.getFullPathName() << " was removed";

    EXPECT_EQ (preset.loadFileAsString(), "the player's own");
}
