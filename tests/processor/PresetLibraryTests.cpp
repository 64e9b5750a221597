#include "ProcessorHarness.h"

#include "processor/PresetLibrary.h"

#include "support/Measure.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

namespace
{
// A presets folder of its own for each test, removed afterwards.
struct PresetFolder : public ::testing::Test
{
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();
    PresetLibrary library { folder };

    ~PresetFolder() override { folder.deleteRecursively(); }
};

std::string repeatedText (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

// Any bytes in JUCE's binary XML wrapping, as a state blob holds them.
void writeWrapped (const juce::File& file, const std::string& text)
{
    juce::MemoryOutputStream blob;
    blob.writeInt (0x21324356);
    blob.writeInt ((int) text.size());
    blob.write (text.data(), text.size());
    blob.writeByte (0);
    file.replaceWithData (blob.getData(), blob.getDataSize());
}

juce::MemoryBlock stateOf (OrvaneDeepcutAudioProcessor& processor)
{
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}
} // namespace

TEST_F (PresetFolder, savesListsLoadsAndDeletesThePlayersPresetsAfterTheFactoryOnes)
{
    ProcessorHarness source;
    source.set (ParameterIds::drive, 17.5f);
    source.set (ParameterIds::downTuneOn, 1.0f);
    EXPECT_EQ (library.save ("Song 2 - verse", source.processor.parameters), "");
    EXPECT_EQ (library.save ("A clean one", source.processor.parameters), "");
    EXPECT_TRUE (library.fileFor ("Song 2 - verse").existsAsFile());

    const auto entries = library.list();
    ASSERT_EQ ((int) entries.size(), PresetLibrary::numFactoryPresets() + 2);

    for (int i = 0; i < PresetLibrary::numFactoryPresets(); ++i)
        EXPECT_TRUE (entries[(size_t) i].factory) << i;

    EXPECT_EQ (entries[(size_t) PresetLibrary::numFactoryPresets()].name, "A clean one");
    EXPECT_EQ (entries.back().name, "Song 2 - verse");
    EXPECT_TRUE (entries.back().usable);

    ProcessorHarness target;
    ASSERT_TRUE (library.load ("Song 2 - verse", target.processor.parameters));
    EXPECT_EQ (stateOf (target.processor), stateOf (source.processor));

    EXPECT_EQ (library.remove ("Song 2 - verse"), "");
    EXPECT_FALSE (library.fileFor ("Song 2 - verse").exists());
    EXPECT_FALSE (library.load ("Song 2 - verse", target.processor.parameters));
    EXPECT_NE (library.remove ("Song 2 - verse"), "") << "nothing left to delete";
}

TEST_F (PresetFolder, factoryPresetsLoadTheirSoundAndCannotBeOverwrittenOrDeleted)
{
    ASSERT_GE (PresetLibrary::numFactoryPresets(), 5);

    for (int i = 0; i < PresetLibrary::numFactoryPresets(); ++i)
    {
        const auto name = PresetLibrary::factoryPresetName (i);
        SCOPED_TRACE (name);
        ProcessorHarness harness;
        const auto before = stateOf (harness.processor);

        EXPECT_EQ (before, ParameterLayer::stateOf (harness.processor.parameters.snapshot())) << "the writer of presets writes a saved state";

        ASSERT_TRUE (library.load (name, harness.processor.parameters));
        EXPECT_NE (stateOf (harness.processor), before) << "every factory preset differs from the defaults";
        EXPECT_EQ (stateOf (harness.processor), PresetLibrary::factoryPresetState (i)) << "a factory preset is what saving its sound writes";
        EXPECT_NE (library.save (name, harness.processor.parameters), "");
        EXPECT_NE (library.save (name.toUpperCase(), harness.processor.parameters), "") << "nor in other letter case";
        EXPECT_NE (library.remove (name), "");
        EXPECT_FALSE (library.fileFor (name).exists());
    }

    ProcessorHarness doom;
    ASSERT_TRUE (library.load ("Drop-Tuned Doom", doom.processor.parameters));
    EXPECT_EQ (doom.get (ParameterIds::downTuneOn), 1.0f);
    EXPECT_EQ (doom.get (ParameterIds::downTuneMono), 1.0f);
}

TEST_F (PresetFolder, aCorruptOrOversizedPresetIsListedAsUnusableAndNeverChangesTheSettings)
{
    ASSERT_TRUE (folder.createDirectory());

    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> write;
    };

    const Row rows[] = {
        { "garbage", [] (const juce::File& f)
          { f.replaceWithText ("not a state at all"); } },
        { "empty", [] (const juce::File& f)
          { f.create(); } },
        { "oversized", [] (const juce::File& f)
          {
              juce::MemoryBlock huge ((size_t) ParameterLayer::maximumStateBlobBytes + 1, true);
              f.replaceWithData (huge.getData(), huge.getSize());
          } },
        { "a folder", [] (const juce::File& f)
          { f.createDirectory(); } },
        // Hostile XML, wrapped as a state: each hung or crashed the program at every start.
        { "a processing instruction inside an element", [] (const juce::File& f)
          { writeWrapped (f, "<PARAMETERS><?x?>b</PARAMETERS>"); } },
        { "malformed UTF-8 in a closing tag", [] (const juce::File& f)
          { writeWrapped (f, "<PARAMETERS></PARAMETERS" + std::string (60000, '\xff') + ">"); } },
        { "nesting hidden behind instructions", [] (const juce::File& f)
          { writeWrapped (f, "<PARAMETERS>" + repeatedText ("<a<?/>?>>", 7000)); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        row.write (library.fileFor (row.name));

        ProcessorHarness harness;
        harness.set (ParameterIds::bass, 4.0f);
        const auto before = stateOf (harness.processor);
        EXPECT_FALSE (library.load (row.name, harness.processor.parameters));
        EXPECT_EQ (stateOf (harness.processor), before);
    }

    // A name that is not UTF-8 (an overlong zero, which JUCE's own listing converted past the end
    // of its buffer) is not listed at all: no name could load it.
    const auto notUtf8 = folder.getFullPathName().toStdString() + "/over\xC0\x80long.preset";
    const auto descriptor = ::open (notUtf8.c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE (descriptor, 0);
    ::close (descriptor);

    int unusable = 0;

    for (const auto& entry : library.list())
        if (! entry.factory)
            unusable += entry.usable ? 0 : 1;

    EXPECT_EQ (unusable, 6) << "the folder is not a file and is not listed";
}

TEST (PresetNames, unsafeNamesAreRefusedWithAReason)
{
    const char* refused[] = { "", "   ", "../escape", "a/b", "a\\b", ".hidden", "trailing.", "trailing ", "CON", "nul", "com1.txt", "LPT9", "what?", "star*", "pipe|", "quote\"", "colon:", "new\nline" };

    for (const auto* name : refused)
    {
        SCOPED_TRACE (name);
        EXPECT_NE (PresetLibrary::whyNameIsRefused (name), "");
    }

    EXPECT_NE (PresetLibrary::whyNameIsRefused (juce::String::repeatedString ("x", 65)), "");

    for (const auto* name : { "Clean DI", "Song 2 - verse", "Doom (live)", "Basse grondante", "Console", "Null and void" })
    {
        SCOPED_TRACE (name);
        EXPECT_EQ (PresetLibrary::whyNameIsRefused (juce::String::fromUTF8 (name)), "");
    }
}

TEST_F (PresetFolder, twoNamesAreOnePresetWhenTheyGiveOneFileName)
{
    struct Row
    {
        const char* a;
        const char* b;
        bool same;
    };

    const Row rows[] = {
        { "Slap", "Slap", true },
        { "Slap ", "Slap", true },
        { "  Slap\t", "Slap", true },
        { "slap", "Slap", false }, // file names on Linux are case-sensitive
        { "Slap 2", "Slap", false },
        { "Sl ap", "Slap", false },
    };

    ProcessorHarness source;

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.a) + " / " + row.b);
        EXPECT_EQ (PresetLibrary::isSameStoredName (row.a, row.b), row.same);

        // What the comparison says is what the folder holds after saving both.
        folder.deleteRecursively();
        ASSERT_EQ (library.save (row.a, source.processor.parameters), "");
        ASSERT_EQ (library.save (row.b, source.processor.parameters), "");
        EXPECT_EQ (folder.getNumberOfChildFiles (juce::File::findFiles), row.same ? 1 : 2);
    }
}

TEST_F (PresetFolder, aPresetsValuesAreReadWithoutLoadingItExactlyAsLoadingGivesThem)
{
    ProcessorHarness player;
    player.set (ParameterIds::drive, 17.5f);
    player.set (ParameterIds::compRatio, 7.3f);
    player.set (ParameterIds::gateRelease, 333.0f);
    player.set (ParameterIds::downTuneMono, 1.0f);
    ASSERT_EQ (library.save ("Mine", player.processor.parameters), "");

    // Every value halfway between two steps, as a hand-edited file may hold them: read in double
    // precision, -30.05 once went to the other step than a restore takes it to.
    std::string halfway = "<PARAMETERS>";
    for (const auto& spec : ParameterTable::all)
        halfway += "<PARAM id=\"" + std::string (spec.id) + "\" value=\""
                   + juce::String ((double) spec.start + 2.5 * (double) spec.interval).toStdString() + "\"/>";
    writeWrapped (library.fileFor ("Halfway"), halfway + "</PARAMETERS>");

    for (const auto& entry : library.list())
    {
        SCOPED_TRACE (entry.name);
        ProcessorHarness harness;
        harness.set (ParameterIds::treble, 7.0f);
        const auto settings = library.settingsOf (entry.name);
        ASSERT_TRUE (settings.has_value());
        EXPECT_EQ (harness.get (ParameterIds::treble), 7.0f) << "reading loads nothing";

        ASSERT_TRUE (library.load (entry.name, harness.processor.parameters));

        // The sound, which is what loading takes (the tuner's switch stays as it was).
        for (const auto& spec : ParameterTable::all)
        {
            if (spec.partOfSound)
            {
                EXPECT_NEAR (spec.field.read (*settings), harness.get (spec.id), 1.0e-4f * spec.interval) << spec.id;
            }
        }
    }

    EXPECT_FALSE (library.settingsOf ("No such preset").has_value());
}

TEST_F (PresetFolder, aLinkToAPresetIsAPresetAndAChangedFileIsReadAgain)
{
    ProcessorHarness source;
    source.set (ParameterIds::drive, 11.0f);
    ASSERT_EQ (library.save ("Real", source.processor.parameters), "");

    // Linked like a state file, which the program follows: say, a folder of presets shared
    // between machines.
    ASSERT_TRUE (library.fileFor ("Real").createSymbolicLink (library.fileFor ("Linked"), false));

    const auto usableOf = [this] (const juce::String& name)
    {
        for (const auto& entry : library.list())
            if (entry.name == name)
                return entry.usable;

        ADD_FAILURE() << name << " is not listed";
        return false;
    };

    EXPECT_TRUE (usableOf ("Linked"));
    ProcessorHarness target;
    ASSERT_TRUE (library.load ("Linked", target.processor.parameters));
    EXPECT_EQ (target.get (ParameterIds::drive), 11.0f);

    // The list remembers what it found, but not past a change to the file.
    const auto good = library.fileFor ("Real");
    juce::MemoryBlock saved;
    ASSERT_TRUE (good.loadFileAsData (saved));
    ASSERT_TRUE (good.replaceWithText ("spoilt"));
    EXPECT_FALSE (usableOf ("Real"));
    EXPECT_FALSE (usableOf ("Linked"));
    ASSERT_TRUE (good.replaceWithData (saved.getData(), saved.getSize()));
    EXPECT_TRUE (usableOf ("Real"));
}

TEST (FactoryPresets, playAPluckedNoteWithinADecibelOfOneAnother)
{
    // Changing preset mid-song changes the sound, not the level in the PA: the same note at
    // -12 dBFS, plucked and left to ring for a second, comes out of every factory preset with
    // its RMS over the note within 1 dB of every other's.
    constexpr double rate = 48000.0;
    constexpr float minus12Dbfs = 0.25f;
    const auto note = Signals::pluckedTone (55.0, rate, (int) rate, 0, 12, minus12Dbfs);
    std::vector<double> levelsDb;

    for (int i = 0; i < PresetLibrary::numFactoryPresets(); ++i)
    {
        ProcessorHarness harness (rate);
        harness.processor.setCurrentProgram (i);
        const auto output = harness.process (note);
        levelsDb.push_back (Measure::decibels (Measure::rms (output.data(), output.size())));
    }

    ASSERT_GE (levelsDb.size(), 5u);
    const auto [quietest, loudest] = std::minmax_element (levelsDb.begin(), levelsDb.end());

    EXPECT_LE (*loudest - *quietest, 1.0) << PresetLibrary::factoryPresetName ((int) (quietest - levelsDb.begin())) << " at " << *quietest << " dB, "
                                          << PresetLibrary::factoryPresetName ((int) (loudest - levelsDb.begin())) << " at " << *loudest << " dB";
}

// The tuner's switch is a utility, as the app's mute is, not part of a sound: loading a player's
// preset, a factory preset or a host's program leaves it as it is, and a switched tuner is no
// change to the sound a preset gave. A saved state, the app's or a host session's, keeps it.
TEST_F (PresetFolder, presetsAndProgramsLeaveTheTunerSwitchAsItIs)
{
    for (const auto presetTuner : { 0.0f, 1.0f })
    {
        ProcessorHarness source;
        source.set (ParameterIds::tunerOn, presetTuner);
        source.set (ParameterIds::drive, 17.5f);
        ASSERT_EQ (library.save ("Mine", source.processor.parameters), "");

        for (const auto playerTuner : { 0.0f, 1.0f })
        {
            SCOPED_TRACE ("tuner " + std::to_string (playerTuner) + ", the preset's " + std::to_string (presetTuner));
            ProcessorHarness player;
            player.set (ParameterIds::tunerOn, playerTuner);

            ASSERT_TRUE (library.load ("Mine", player.processor.parameters));
            EXPECT_EQ (player.get (ParameterIds::drive), 17.5f) << "the sound is loaded";
            EXPECT_EQ (player.get (ParameterIds::tunerOn), playerTuner);

            ASSERT_TRUE (library.load ("Fuzz", player.processor.parameters));
            EXPECT_EQ (player.get (ParameterIds::tunerOn), playerTuner);

            for (int program = 0; program < player.processor.getNumPrograms(); ++program)
            {
                player.processor.setCurrentProgram (program);
                EXPECT_EQ (player.get (ParameterIds::tunerOn), playerTuner) << "program " << program;
            }
        }
    }

    ProcessorHarness tuning;
    const auto untouched = tuning.processor.parameters.snapshot();
    tuning.set (ParameterIds::tunerOn, 1.0f);
    EXPECT_FALSE (ParameterTable::differ (tuning.processor.parameters.snapshot(), untouched, 0.0f));
    tuning.set (ParameterIds::drive, 6.0f);
    EXPECT_TRUE (ParameterTable::differ (tuning.processor.parameters.snapshot(), untouched, 0.0f));

    ProcessorHarness restored;
    const auto saved = stateOf (tuning.processor);
    restored.processor.setStateInformation (saved.getData(), (int) saved.getSize());
    EXPECT_EQ (restored.get (ParameterIds::tunerOn), 1.0f) << "a saved state keeps the tuner on";
}
