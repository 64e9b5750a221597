// orvane-deepcut-snapshot, run as a program: every state it lists becomes a 760 x 720 PNG that
// shows that state, and a bad request fails with one line on stderr.
#include "editor/EditorTestSupport.h"

#include <iterator>
#include <map>
#include <vector>

using namespace editortest;

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

Run runTool (const juce::StringArray& arguments, int streams)
{
    juce::StringArray command { DEEPCUT_SNAPSHOT_TOOL };
    command.addArray (arguments);

    juce::ChildProcess process;

    if (! process.start (command, streams))
        return { -1, "could not start " DEEPCUT_SNAPSHOT_TOOL };

    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (30000);
    return { (int) process.getExitCode(), output };
}

juce::StringArray nonEmptyLines (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text.trimEnd());
    lines.removeEmptyStrings();
    return lines;
}

// A fresh folder under the system's temporary folder, removed at the end of the test. Its name
// carries a random part: CTest may run the tests of this file at the same time.
struct ScratchFolder
{
    juce::File folder = juce::File::createTempFile ("deepcut-snapshot-test");

    ScratchFolder() { folder.createDirectory(); }
    ~ScratchFolder() { folder.deleteRecursively(); }
};
} // namespace

TEST (SnapshotTool, writesA760By720PictureOfEveryStateItLists)
{
    const auto help = runTool ({ "--help" }, juce::ChildProcess::wantStdOut);
    ASSERT_EQ (help.exitCode, 0) << help.output;

    juce::StringArray states;

    for (const auto& line : nonEmptyLines (help.output))
        if (line.startsWith ("  "))
            states.add (line.trim().upToFirstOccurrenceOf (" ", false, false));

    const char* required[] { "defaults", "all-off", "tuner-idle", "tuner-in-tune", "tuner-sharp", "tuner-flat", "tuner-sharp-30", "tuner-flat-30", "tuner-two-strings", "tuner-large-sharp", "tuner-large-flat", "tuner-large-432", "downtune-on", "downtune-mono", "meters-hot" };

    for (const auto* name : required)
        EXPECT_TRUE (states.contains (name)) << name << " is not listed";

    // A pixel per state that only that state's settings produce, found on an editor of our own:
    // panel fills, the gate meter's bar, the tuner's dot and arrows, the engine switch's lit half.
    const juce::Colour green { 0xff45c95a }, amber { 0xffe5a536 }, red { 0xffff5c5c }, idleGrey { 0xff454a51 };
    OrvaneDeepcutAudioProcessor processor;
    ChannelStripReadOuts shown;
    std::map<juce::String, std::pair<juce::Point<int>, juce::Colour>> signature;

    {
        Editor editor (processor, processor.parameters, shown);
        const auto& display = EditorTestAccess::tunerDisplay (editor);
        const auto layout = display.layout();
        const auto onLine = [&] (float x)
        { return juce::Point<float> (x, layout.centreLineY).roundToInt() + display.getPosition(); };
        // The large view's display, in editor coordinates (the view is at the editor's origin).
        auto& large = EditorTestAccess::largeTuner (editor).getDisplay();
        const auto largeLayout = large.layout();
        const auto onLargeLine = [&] (float x)
        { return juce::Point<float> (x, largeLayout.centreLineY).roundToInt() + large.getPosition(); };
        const auto& engine = EditorTestAccess::downTuneEngineSwitch (editor);
        // Above the word "MONO", inside the lit half.
        const auto monoHalf = juce::Point<int> ((int) engine.rightHalf().getCentreX(), 3) + engine.getPosition();
        const auto gateMeter = EditorTestAccess::gateMeter (editor).getBounds();

        signature = {
            { "defaults", { { 25, 650 }, juce::Colour (0xff1b1f24) } },
            { "all-off", { { 25, 650 }, juce::Colour (0xff171a1e) } },
            { "tuner-in-tune", { onLine ((float) display.getWidth() / 2.0f), green } },
            // Sharp lights the arrow on the right, flat the one on the left.
            { "tuner-sharp", { onLine (layout.rightArrow.getCentreX()), amber } },
            { "tuner-flat", { onLine (layout.leftArrow.getCentreX()), amber } },
            { "tuner-sharp-30", { onLine (layout.rightArrow.getCentreX()), amber } },
            { "tuner-flat-30", { onLine (layout.leftArrow.getCentreX()), amber } },
            // Two strings ringing: the idle dot in the middle, no reading.
            { "tuner-two-strings", { onLine ((float) display.getWidth() / 2.0f), idleGrey } },
            { "tuner-large-sharp", { onLargeLine (largeLayout.rightArrow.getCentreX()), amber } },
            { "tuner-large-flat", { onLargeLine (largeLayout.leftArrow.getCentreX()), amber } },
            { "tuner-large-432", { onLargeLine ((float) large.getWidth() / 2.0f), green } },
            { "downtune-mono", { monoHalf, amber } },
            { "meters-hot", { { gateMeter.getCentreX(), gateMeter.getY() + 75 }, red } },
        };
    }

    ScratchFolder scratch;

    for (const auto& state : states)
    {
        SCOPED_TRACE (state);
        const auto file = scratch.folder.getChildFile (state + ".png");
        const auto run = runTool ({ state, file.getFullPathName() }, juce::ChildProcess::wantStdErr);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto image = juce::ImageFileFormat::loadFrom (file);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), 760);
        EXPECT_EQ (image.getHeight(), 720);
        EXPECT_TRUE (pixelIs (image, 5, 5, juce::Colour (0xff111317), 0));

        if (const auto found = signature.find (state); found != signature.end())
        {
            EXPECT_TRUE (pixelIs (image, found->second.first.x, found->second.first.y, found->second.second, 0));
        }
    }

    EXPECT_GE (states.size(), (int) std::size (required));
}

TEST (SnapshotTool, refusesAnUnknownStateOrAnUnwritableFileWithOneLineOnStandardError)
{
    ScratchFolder scratch;
    const auto missingFolder = scratch.folder.getChildFile ("missing").getChildFile ("out.png").getFullPathName();

    const std::vector<std::pair<const char*, juce::StringArray>> cases {
        { "unknown state", { "no-such-state", scratch.folder.getChildFile ("out.png").getFullPathName() } },
        { "missing folder", { "defaults", missingFolder } },
        { "output is a folder", { "defaults", scratch.folder.getFullPathName() } },
        { "no output named", { "defaults" } },
    };

    for (const auto& [name, arguments] : cases)
    {
        SCOPED_TRACE (name);
        const auto run = runTool (arguments, juce::ChildProcess::wantStdErr);
        EXPECT_NE (run.exitCode, 0);
        EXPECT_EQ (nonEmptyLines (run.output).size(), 1) << run.output;
    }

    EXPECT_FALSE (scratch.folder.getChildFile ("out.png").exists());
    EXPECT_TRUE (scratch.folder.isDirectory());
    EXPECT_EQ (scratch.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}
