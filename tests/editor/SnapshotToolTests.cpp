// orvane-deepcut-snapshot, run as a program: every state it lists becomes a 760 x 720 PNG that
// shows that state, and a bad request fails with one line on stderr.
#include "EditorTestSupport.h"

#include <map>
#include <vector>

using namespace editortest;

namespace
{
const juce::Colour background { 0xff111317 };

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

    for (const auto* required : { "defaults", "all-off", "tuner-in-tune", "tuner-sharp", "tuner-flat", "downtune-on", "meters-hot" })
        EXPECT_TRUE (states.contains (required)) << required << " is not listed";

    // A pixel per state that only that state's settings produce: panel fills, the gate meter's
    // bar, the output note, the tuner's arrows and dot (display at 30, 210).
    const std::map<juce::String, std::pair<juce::Point<int>, juce::Colour>> signature {
        { "defaults", { { 25, 650 }, juce::Colour (0xff1b1f24) } },
        { "all-off", { { 25, 650 }, juce::Colour (0xff171a1e) } },
        { "tuner-in-tune", { { 104, 279 }, juce::Colour (0xff45c95a) } },
        { "tuner-sharp", { { 52, 276 }, juce::Colour (0xffe5a536) } },
        { "tuner-flat", { { 157, 276 }, juce::Colour (0xffe5a536) } },
        { "meters-hot", { { 236, 200 }, juce::Colour (0xffff5c5c) } },
    };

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
        EXPECT_TRUE (pixelIs (image, 5, 5, background, 0));

        if (const auto found = signature.find (state); found != signature.end())
        {
            EXPECT_TRUE (pixelIs (image, found->second.first.x, found->second.first.y, found->second.second, 0));
        }
    }

    EXPECT_GE (states.size(), 7);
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
