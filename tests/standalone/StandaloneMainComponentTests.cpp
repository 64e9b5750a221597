/*
 * Drives the standalone main component end to end against fake audio device types, inside a
 * per-test isolated user, and checks both what the window shows and what it leaves in the settings
 * and state files. The fixture's start() builds a component on the devices a test names and can
 * hand back the fake type, so the test can offer devices later or feed input blocks. Most tests
 * run a component inside a block, let its destruction write both files, then start another
 * component to see what comes back. Settings are read back through JUCE's PropertiesFile in XML
 * form with saving off, so checking a file never changes it.
 */
#include "FakeAudioDevice.h"
#include "support/FileFailures.h"
#include "support/IsolatedUser.h"

#include "files/AtomicFileWriter.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "standalone/StandaloneFiles.h"
#include "standalone/StandaloneMainComponent.h"
#include "standalone/StandalonePersistence.h"
#include "standalone/WindowScale.h"
#include "support/MessagePump.h"
#include "support/Signals.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
// doNotSave keeps this reader from ever writing the file back, so reading in a test cannot alter
// what the next start sees. An absent key returns "<missing>", which tests compare against to show
// a key was not written at all.
juce::String readSavedValue (const juce::File& settingsFile, const char* key)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.doNotSave = true;
    juce::PropertiesFile reader (settingsFile, options);
    return reader.getValue (key, "<missing>");
}

juce::String readSavedInput (const juce::File& settingsFile)
{
    return readSavedValue (settingsFile, "bassInput");
}

// The parent folder is created first because tests delete the app folder between rows. The ASSERT
// marks the test failed if the write did not happen; as it sits in a helper, it returns only from
// the helper.
void writeSettingsText (const juce::File& settingsFile, const juce::String& text)
{
    settingsFile.getParentDirectory().createDirectory();
    ASSERT_TRUE (settingsFile.replaceWithText (text));
}

// A settings file as versions before this one wrote it: JUCE's PropertiesFile, one key.
void writeSavedInput (const juce::File& settingsFile, const juce::String& value)
{
    // The document is built by hand rather than through PropertiesFile, so the file holds exactly
    // one bassInput entry with the value as given, including values that are not numbers at all.
    juce::XmlElement document ("PROPERTIES");
    auto* entry = document.createNewChildElement ("VALUE");
    entry->setAttribute ("name", "bassInput");
    entry->setAttribute ("val", value);
    writeSettingsText (settingsFile, document.toString());
}

// The value is given in the parameter's own units (dB, or 0 and 1 for a switch) and converted to
// the 0..1 form, so a change travels the same notifying path as any other host-visible change. An
// unknown id fails with the id printed.
void setParameter (OrvaneDeepcutAudioProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.parameters.valueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

float parameterValue (OrvaneDeepcutAudioProcessor& processor, const char* id)
{
    // Reads the raw atomic value in real units, the same units setParameter takes, so tests
    // compare directly with the numbers they set.
    return processor.parameters.valueTreeState().getRawParameterValue (id)->load();
}

// Every parameter equals its default, taken from a processor that never saw any state.
void expectDefaults (OrvaneDeepcutAudioProcessor& processor)
{
    // A processor that never saw any state supplies each default, so the check follows any change
    // to a default without the test listing numbers; every id in ParameterTable::ids is compared.
    OrvaneDeepcutAudioProcessor fresh;

    for (auto* id : ParameterTable::ids)
        EXPECT_EQ (parameterValue (processor, id), parameterValue (fresh, id)) << id;
}

// A few settings a player would change, away from their defaults.
const std::pair<const char*, float> changedSettings[] = {
    { ParameterIds::drive, 12.5f },
    { ParameterIds::gateOn, 0.0f },
    { ParameterIds::bass, -4.0f },
    { ParameterIds::output, -6.0f },
};

void changeSettings (OrvaneDeepcutAudioProcessor& processor)
{
    // Each value goes through setParameter, so it reaches the processor the way any notifying
    // change does and ends up in the saved state.
    for (auto& [id, value] : changedSettings)
        setParameter (processor, id, value);
}

void expectChangedSettings (OrvaneDeepcutAudioProcessor& processor)
{
    // A tolerance of 1e-4 allows for the round trip through the 0..1 form and through the saved
    // state, which need not return the exact float that was set.
    for (auto& [id, value] : changedSettings)
        EXPECT_NEAR (parameterValue (processor, id), value, 1.0e-4) << id;
}

juce::StringArray itemTexts (juce::ComboBox& box)
{
    juce::StringArray texts;

    // Text and id are joined as "text#id", so one comparison checks both the label and the id a
    // selection uses; box ids start at 1 while the engine's input index starts at 0 (the tests
    // expect id 2 to be engine input 1).
    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i) + "#" + juce::String (box.getItemId (i)));

    return texts;
}

// The name of the device the engine plays on; empty when none plays.
juce::String playingDevice (StandaloneAudioEngine& engine)
{
    // getRunningDevice returns an optional; an empty name stands for no device running so tests
    // can compare names directly.
    const auto device = engine.getRunningDevice();
    return device.has_value() ? device->name : juce::String();
}

// A menu's items as the player reads them, separators left out.
juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    juce::StringArray items;

    // The iterator walks only the menu's top level; a section header gets " (heading)", a disabled
    // item " (disabled)", an enabled item nothing, so one joined string checks both the texts and
    // their states.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSeparator)
            items.add (it.getItem().text + (it.getItem().isSectionHeader ? " (heading)" : it.getItem().isEnabled ? ""
                                                                                                                 : " (disabled)"));

    return items;
}

juce::StringArray filesIn (const juce::File& folder)
{
    juce::StringArray names;

    // Files and folders are listed without recursing, so a stray temporary file or a blocking
    // folder shows up in the comparison.
    for (auto& file : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*"))
        names.add (file.getFileName());

    // sort(false) compares case-sensitively, which fixes an order such as "Slap.preset" before
    // "slap.preset" by character value.
    names.sort (false);
    return names;
}

// Each test gets a fresh fixture, so the IsolatedUser member is built before every test body and
// gone after it; the first test asserts that its app folder does not yet exist.
class StandaloneMainComponentTest : public ::testing::Test
{
protected:
    // A main component playing on a fake device type that offers `devices`.
    std::unique_ptr<StandaloneMainComponent> start (FakeAudioIODeviceType::Devices devices, FakeAudioIODeviceType** type = nullptr)
    {
        // When `type` is given, fakeDeviceTypes hands back through it the fake device type the
        // component uses, which tests then drive with offer() or reach for the current device to
        // render blocks.
        return std::make_unique<StandaloneMainComponent> (fakeDeviceTypes (std::move (devices), type));
    }

    // Declared after start() but built with the fixture, before any component a test starts, so it
    // outlives every component and the files they write on destruction.
    IsolatedUser user;
};
} // namespace

TEST_F (StandaloneMainComponentTest, FirstStartCreatesTheFolderAndDestructionWritesBothFiles)
{
    // Starting with no folder shows that the component, not its first save, creates it: the folder
    // is checked while the component is still running.
    ASSERT_FALSE (user.appFolder().exists());

    {
        // The component lives only inside this block; leaving the block destroys it, and the
        // checks after the block see what its destruction wrote.
        auto component = start ({ { "Studio", studio } });

        EXPECT_TRUE (user.appFolder().isDirectory());
        EXPECT_EQ (StandalonePersistence::getStateFile(), user.stateFile());
        EXPECT_EQ (StandalonePersistence::getSettingsFile(), user.settingsFile());
        expectDefaults (component->getEngine().getProcessor());
        // Box id 1 is the first input and engine channel 0: with no saved choice the first input
        // is taken.
        EXPECT_EQ (component->getBassInputBox().getSelectedId(), 1);
        EXPECT_EQ (component->getEngine().getInputChannel(), 0);
        // 760 by 790 is the design size at scale 1, the same size the layout test checks inside
        // the scaled content.
        EXPECT_EQ (component->getWidth(), 760);
        EXPECT_EQ (component->getHeight(), 790);
        ASSERT_NE (component->getEditor(), nullptr);
        EXPECT_TRUE (component->getEditor()->isVisible());
        EXPECT_EQ (component->getNoticeText(), "") << "nothing to tell on a first start";
    }

    // Both files are expected only now, after destruction: quitting writes them even though
    // nothing was changed.
    ASSERT_TRUE (user.stateFile().existsAsFile());
    ASSERT_TRUE (user.settingsFile().existsAsFile());
    // The input is saved as a zero-based index ("0"), with the name the device lists for it and
    // the window scale written with three decimals.
    EXPECT_EQ (readSavedInput (user.settingsFile()), "0");
    EXPECT_EQ (readSavedValue (user.settingsFile(), "bassInputName"), "In 1");
    EXPECT_EQ (readSavedValue (user.settingsFile(), "windowScale"), "1.000");
    // The default device was never chosen: the next start looks for the default again.
    EXPECT_EQ (readSavedValue (user.settingsFile(), "audioSetup"), "<missing>");

    // The state file is exactly the processor's blob.
    OrvaneDeepcutAudioProcessor fresh;
    // A processor that never saw state gives the expected bytes; comparing whole files shows the
    // state file holds that blob with nothing added around it.
    juce::MemoryBlock expected;
    fresh.getStateInformation (expected);
    EXPECT_EQ (readWhole (user.stateFile()), expected);

    // Exactly the two final files may remain; any temporary left behind by the atomic writer would
    // make the list longer.
    EXPECT_EQ (filesIn (user.appFolder()), juce::StringArray ({ "Orvane Deepcut.settings", "OrvaneDeepcut.state" })) << "no temporary files";
}

TEST_F (StandaloneMainComponentTest, ASecondStartRestoresChangedParametersAndTheInputChoice)
{
    {
        auto component = start ({ { "Studio", studio } });
        changeSettings (component->getEngine().getProcessor());
        // sendNotificationSync runs the box's change handler at once, as a click would, so the
        // choice reaches the engine and the settings before the block ends.
        component->getBassInputBox().setSelectedId (2, juce::sendNotificationSync);
    }

    // The second start reads back what the first start's destruction saved: the changed knobs from
    // the state file and item 2 (engine channel 1) from the settings file.
    auto component = start ({ { "Studio", studio } });
    expectChangedSettings (component->getEngine().getProcessor());
    EXPECT_EQ (component->getBassInputBox().getSelectedId(), 2);
    EXPECT_EQ (component->getEngine().getInputChannel(), 1);
}

TEST_F (StandaloneMainComponentTest, ChangingTheInputBoxWritesTheSettingsFileAtOnce)
{
    auto component = start ({ { "Studio", studio } });
    // The studio device lists four inputs, In 1 to In 4 as the later checks name them.
    ASSERT_EQ (component->getBassInputBox().getNumItems(), 4);

    // Each selection is read back from the file straight away, with no component destroyed in
    // between, which shows the write happens on the change itself.
    component->getBassInputBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (readSavedInput (user.settingsFile()), "1");
    EXPECT_EQ (readSavedValue (user.settingsFile(), "bassInputName"), "In 2");
    EXPECT_EQ (component->getEngine().getInputChannel(), 1);

    component->getBassInputBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (readSavedInput (user.settingsFile()), "0");
    EXPECT_EQ (component->getEngine().getInputChannel(), 0);

    // The device setup the input belongs to is saved with it.
    EXPECT_TRUE (user.settingsFile().loadFileAsString().contains ("<DEVICESETUP deviceType=\"Fake\" audioOutputDeviceName=\"Studio\""))
        << user.settingsFile().loadFileAsString();
}

TEST_F (StandaloneMainComponentTest, ListsTheDeviceInputsByNameAndNamesUnnamedOnesInputN)
{
    // An empty name gets "Input N", N being the one-based position: the second and fourth of four
    // become "Input 2" and "Input 4" while named inputs keep their names.
    auto component = start ({ { "Studio", withInputs ({ "Bass DI", "", "Mic 3", "" }) } });

    EXPECT_EQ (itemTexts (component->getBassInputBox()), juce::StringArray ({ "Bass DI#1", "Input 2#2", "Mic 3#3", "Input 4#4" }));
}

TEST_F (StandaloneMainComponentTest, ASettingsFileFromBeforeThisVersionStillLoads)
{
    struct Row
    {
        const char* saved;
        int expectedId; // of the four studio inputs
    };

    // A bare index maps as follows: "1" is the second input (id 2); "-7" and the non-number "bass"
    // fall to the first; "99999999999999", beyond any int, ends on the last of the four.
    const Row rows[] = { { "1", 2 }, { "-7", 1 }, { "99999999999999", 4 }, { "bass", 1 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.saved);
        // The folder is removed before each row, so the file the previous row's start saved cannot
        // decide this row.
        user.appFolder().deleteRecursively();
        writeSavedInput (user.settingsFile(), row.saved);

        auto component = start ({ { "Studio", studio } });
        EXPECT_EQ (component->getBassInputBox().getSelectedId(), row.expectedId);
        EXPECT_EQ (component->getEngine().getSelectedInput(), row.expectedId - 1);
        EXPECT_EQ (component->getNoticeText(), "");
        // unusableCopyOf names where a rejected file would be moved; its absence shows these
        // values were accepted rather than set aside.
        EXPECT_FALSE (StandaloneFiles::unusableCopyOf (user.settingsFile()).exists());
    }

    // A file in which JUCE's PropertiesFile stored a device setup loads too.
    user.appFolder().deleteRecursively();
    {
        // This file is written by PropertiesFile itself, so its XML layout is the library's own;
        // the folder is created just before because saveIfNeeded writes into it.
        juce::PropertiesFile::Options options;
        options.storageFormat = juce::PropertiesFile::storeAsXML;
        user.appFolder().createDirectory();
        juce::PropertiesFile written (user.settingsFile(), options);
        juce::XmlElement setup ("DEVICESETUP");
        setup.setAttribute ("deviceType", "Fake");
        setup.setAttribute ("audioOutputDeviceName", "Studio");
        setup.setAttribute ("audioInputDeviceName", "Studio");
        // "1001" is the active-input bit string, channels 0 and 3 on: In 4 is channel 3, the
        // second active input, hence engine channel 1 in the assertion below.
        setup.setAttribute ("audioDeviceInChans", "1001");
        written.setValue ("audioSetup", &setup);
        written.setValue ("bassInputName", "In 4");
        ASSERT_TRUE (written.saveIfNeeded());
    }

    // Laptop comes first in the offered list, yet the saved setup names Studio, and that is the
    // device expected to play.
    auto component = start ({ { "Laptop", laptop }, { "Studio", studio } });
    EXPECT_EQ (playingDevice (component->getEngine()), "Studio");
    EXPECT_EQ (component->getBassInputBox().getText(), "In 4");
    EXPECT_EQ (component->getEngine().getInputChannel(), 1) << "In 4 is the second active input";
}

TEST_F (StandaloneMainComponentTest, ASavedInputMissingFromItsDeviceIsNamedAndKeptForItsReturn)
{
    // A player chose the third input; at the next start the same device lists only two (a JACK
    // port gone). Another input plays, the top bar says which in place of which, and the choice
    // survives the start to come back with the port.
    {
        auto component = start ({ { "Studio", studio } });
        // Id 3 is In 3; both its index and its name go into the settings file.
        component->getBassInputBox().setSelectedId (3, juce::sendNotificationSync);
    }

    {
        auto component = start ({ { "Studio", withInputs ({ "In 1", "In 2" }) } });
        EXPECT_FALSE (component->isStandingIn());
        EXPECT_EQ (component->getBassInputBox().getText(), "In 2");
        EXPECT_EQ (component->getNoticeText(), "In 3 is missing: playing In 2");
    }

    // The name In 3 outlives the start that could not use it; that start's destruction is expected
    // not to overwrite the saved name with the input that played instead.
    EXPECT_EQ (readSavedValue (user.settingsFile(), "bassInputName"), "In 3");

    // With four inputs again, In 3 is found by its saved name and nothing is said.
    auto component = start ({ { "Studio", studio } });
    EXPECT_EQ (component->getBassInputBox().getText(), "In 3");
    EXPECT_EQ (component->getNoticeText(), "");
}

TEST_F (StandaloneMainComponentTest, TheBassInputStaysOnItsJackWhileItsDeviceIsAwayAndComesBackWithIt)
{
    // A player chose the studio interface's third input.
    {
        auto component = start ({ { "Studio", studio } });
        component->getBassInputBox().setSelectedId (3, juce::sendNotificationSync);
        // Engine channel 2 is In 3 counted from zero.
        ASSERT_EQ (component->getEngine().getInputChannel(), 2);
    }

    const auto chosenSettings = readWhole (user.settingsFile());

    // A start with the interface unplugged: the laptop's own device stands in; the player is told,
    // and quitting keeps the studio choice for its return.
    {
        auto component = start ({ { "Laptop", laptop } });
        EXPECT_TRUE (component->isStandingIn());
        EXPECT_FALSE (component->isShowingNoDevice());
        EXPECT_TRUE (component->getNoticeText().contains ("\"Studio\" (Fake) IS NOT THERE")) << component->getNoticeText();
        EXPECT_EQ (component->getBassInputBox().getText(), "Line") << "the saved position, clamped, for the stand-in";
    }

    EXPECT_EQ (readWhole (user.settingsFile()), chosenSettings) << "nothing the stand-in played is saved over the choice";

    // A start with both: the studio interface again, on the third input.
    {
        // Both offered: the saved Studio wins over Laptop, first in the list, and channel 2 is
        // selected again.
        auto component = start ({ { "Laptop", laptop }, { "Studio", studio } });
        EXPECT_FALSE (component->isStandingIn());
        EXPECT_EQ (playingDevice (component->getEngine()), "Studio");
        EXPECT_EQ (component->getBassInputBox().getText(), "In 3");
        EXPECT_EQ (component->getEngine().getInputChannel(), 2);
    }

    // And while running: plugged in after the start, it takes over within a check.
    FakeAudioIODeviceType* type = nullptr;
    // Starting with the laptop alone, with the type handed back so the test can change what it
    // offers while the component runs.
    auto component = start ({ { "Laptop", laptop } }, &type);
    ASSERT_TRUE (component->isStandingIn());

    // offer() only changes the fake type's device list; nothing reacts until the component looks
    // again.
    type->offer ({ { "Laptop", laptop }, { "Studio", studio } });
    // Calling checkAudioDevice directly does what the next check would, so the switch to Studio
    // happens without waiting for a timer.
    component->checkAudioDevice();

    EXPECT_FALSE (component->isStandingIn());
    EXPECT_EQ (playingDevice (component->getEngine()), "Studio");
    EXPECT_EQ (component->getBassInputBox().getText(), "In 3");

    // The input that arrives is the third one: its level reaches the processor's meter.
    auto* device = type->getCurrentDevice();
    ASSERT_NE (device, nullptr);

    // Channel k carries 0.1 × (k + 1), so the meter tells which channel arrived: In 3 is channel
    // 2, giving 0.3, or 20 × log10(0.3) ≈ −10.46 dB.
    for (int channel = 0; channel < 4; ++channel)
        device->inputs.copyFrom (channel, 0, std::vector<float> (256, 0.1f * (float) (channel + 1)).data(), 256);

    device->renderBlock (256);
    EXPECT_NEAR (component->getEngine().getProcessor().readOuts().inputLevelDb.load(), 20.0f * std::log10 (0.3f), 1.0e-3);
}

TEST_F (StandaloneMainComponentTest, WithoutADeviceTheTopBarSaysWhatIsMissingAndTheDeviceOpensWhenItAppears)
{
    struct Row
    {
        const char* name;
        bool savedJack;
        const char* expectedLine;
    };

    // With nothing saved, the line is the general one; with a JACK setup saved and no JACK type
    // offered, it blames the JACK server. The saved name In 3 is used once a device appears.
    const Row rows[] = {
        { "nothing saved", false, "NO AUDIO DEVICE FOUND: START JACK OR CONNECT AN AUDIO INTERFACE, OR CHOOSE ONE IN AUDIO SETUP." },
        { "JACK saved", true, "NO AUDIO DEVICE: THE JACK SERVER IS NOT RUNNING. START IT, OR CHOOSE ANOTHER DEVICE IN AUDIO SETUP." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        user.appFolder().deleteRecursively();

        if (row.savedJack)
        {
            writeSettingsText (user.settingsFile(),
                               "<PROPERTIES><VALUE name=\"audioSetup\"><DEVICESETUP deviceType=\"JACK\" audioOutputDeviceName=\"system\" "
                               "audioInputDeviceName=\"system\"/></VALUE><VALUE name=\"bassInputName\" val=\"In 3\"/></PROPERTIES>");
        }

        FakeAudioIODeviceType* type = nullptr;
        // An empty device list: nothing plays at the start.
        auto component = start ({}, &type);

        EXPECT_TRUE (component->isShowingNoDevice());
        EXPECT_EQ (component->getNoDeviceLine().getText(), juce::String (row.expectedLine));
        // In the no-device state, controls that need a device (input box, mute, output meter) are
        // hidden, while Audio Setup and the preset box stay usable.
        EXPECT_FALSE (component->getBassInputBox().isVisible()) << "no inputs that do not exist";
        EXPECT_EQ (component->getBassInputBox().getNumItems(), 0);
        EXPECT_FALSE (component->getMuteButton().isVisible());
        EXPECT_FALSE (component->getOutputMeter().isVisible());
        EXPECT_TRUE (component->getAudioSetupButton().isVisible());
        EXPECT_TRUE (component->getPresetBox().isVisible()) << "a sound can be chosen before the device is found";
        EXPECT_EQ (component->getPresetBox().getX(), 10);
        // The line runs from x 210 to 615 and the button from 630 to 750, leaving a 15-pixel gap
        // between them and 10 pixels to the design's 760-pixel edge.
        EXPECT_EQ (component->getNoDeviceLine().getBounds(), juce::Rectangle<int> (210, 8, 405, 34));
        EXPECT_EQ (component->getAudioSetupButton().getBounds(), juce::Rectangle<int> (630, 8, 120, 34)) << "the fix beside the line";
        // A latency of −1 in the read-outs stands for no device; once the fake device opens it
        // reads 0.
        EXPECT_EQ (component->getEngine().getProcessor().readOuts().deviceLatencyMs.load(), -1.0);

        // Nothing appears: the next check changes nothing.
        component->checkAudioDevice();
        EXPECT_TRUE (component->isShowingNoDevice());

        // An interface is plugged in.
        type->offer ({ { "Studio", studio } });
        // After Studio is offered, the next check opens it and leaves the no-device state without
        // a restart.
        component->checkAudioDevice();

        EXPECT_FALSE (component->isShowingNoDevice());
        EXPECT_TRUE (component->getBassInputBox().isVisible());
        EXPECT_EQ (component->getBassInputBox().getNumItems(), 4);
        // The input is found by its saved name: the JACK row saved In 3, so In 3 plays; the other
        // row saved nothing, so the first input plays.
        EXPECT_EQ (component->getBassInputBox().getText(), row.savedJack ? "In 3" : "In 1") << "the saved input by its name";
        EXPECT_TRUE (component->getMuteButton().isVisible());
        EXPECT_EQ (component->getEngine().getProcessor().readOuts().deviceLatencyMs.load(), 0.0);
    }
}

// The line names what is actually wrong: the type the Audio Setup shows, what it lists, whether a
// JACK server answers, and what was saved.
TEST (NoDeviceLine, NamesTheCauseFromTheTypeShownAndWhatWasSaved)
{
    struct Row
    {
        const char* name;
        // Built in each row from the type shown, the names that type lists and whether a JACK
        // server answers, in that order.
        StandaloneAudioEngine::NoDeviceCause cause;
        // Only the attributes are written; the element around them is added before parsing.
        const char* saved; // DEVICESETUP attributes, or null
        const char* expected;
    };

    const auto jackSaved = R"(deviceType="JACK" audioOutputDeviceName="system" audioInputDeviceName="system")";
    const auto cardSaved = R"(deviceType="ALSA" audioOutputDeviceName="Card" audioInputDeviceName="Card")";

    // The rows trace the choice: a running JACK server is named when the shown type lists nothing;
    // a saved JACK setup blames the server even under another type; a saved card absent from the
    // list is called unplugged; one listed but not open is blamed on opening; nothing saved and
    // nothing listed gives the general line.
    const Row rows[] = {
        { "ALSA chosen, nothing there, JACK running", { "ALSA", {}, true }, jackSaved, "NO AUDIO DEVICE: ALSA LISTS NO DEVICE. JACK IS RUNNING: CHOOSE IT IN AUDIO SETUP." },
        { "JACK shown, no server", { "JACK", {}, false }, nullptr, "NO AUDIO DEVICE: THE JACK SERVER IS NOT RUNNING. START IT, OR CHOOSE ANOTHER DEVICE IN AUDIO SETUP." },
        { "JACK saved, its type not offered", { "Fake", {}, false }, jackSaved, "NO AUDIO DEVICE: THE JACK SERVER IS NOT RUNNING. START IT, OR CHOOSE ANOTHER DEVICE IN AUDIO SETUP." },
        { "the saved card unplugged", { "ALSA", { "Laptop" }, false }, cardSaved, "NO AUDIO DEVICE: \"Card\" IS NOT CONNECTED. PLUG IT IN, OR CHOOSE ANOTHER IN AUDIO SETUP." },
        { "the saved card listed but closed", { "ALSA", { "Card" }, false }, cardSaved, "NO AUDIO DEVICE: THE ALSA DEVICE DID NOT OPEN (ANOTHER PROGRAM MAY HOLD IT). CHOOSE ONE IN AUDIO SETUP." },
        { "nothing anywhere", { "ALSA", {}, false }, nullptr, "NO AUDIO DEVICE FOUND: START JACK OR CONNECT AN AUDIO INTERFACE, OR CHOOSE ONE IN AUDIO SETUP." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::unique_ptr<juce::XmlElement> saved;

        // A null `saved` leaves the pointer empty, so noDeviceText receives nullptr for rows with
        // nothing saved.
        if (row.saved != nullptr)
            saved = juce::parseXML (juce::String ("<DEVICESETUP ") + row.saved + "/>");

        // noDeviceText is static: the line comes from its two arguments alone, with no component
        // or device involved.
        EXPECT_EQ (StandaloneMainComponent::noDeviceText (row.cause, saved.get()), juce::String (row.expected));
    }
}

TEST_F (StandaloneMainComponentTest, ARateAndBufferSizeChosenInAudioSetupComeBackAfterARestart)
{
    // A copy of the studio layout with extra rates and sizes; it opens at 48000 Hz and 256
    // samples, which the choices below must move away from.
    auto layout = studio;
    layout.otherSampleRates = { 44100.0, 96000.0 };
    layout.otherBlockSizes = { 64, 128, 512 };

    {
        FakeAudioIODeviceType* type = nullptr;
        auto component = start ({ { "Studio", layout } }, &type);
        // The device must be open before its rate and size are read.
        ASSERT_NE (type->getCurrentDevice(), nullptr);
        ASSERT_EQ (type->getCurrentDevice()->getCurrentSampleRate(), 48000.0);
        ASSERT_EQ (type->getCurrentDevice()->getCurrentBufferSizeSamples(), 256);

        // The dialog's selector, driven as a player drives it: its rate and buffer-size boxes.
        component->audioSetupOpened();
        {
            // The selector is built after audioSetupOpened and destroyed before audioSetupClosed,
            // bracketing its changes as the dialog would.
            const auto selectorOwner = component->getEngine().createDeviceSelector();
            auto& selector = *selectorOwner;
            // The selector is given a size, as a dialog would give it, before its child boxes are
            // searched.
            selector.setSize (500, 420);

            juce::ComboBox *rateBox = nullptr, *bufferBox = nullptr;
            // find walks every descendant depth-first; a non-empty combo box whose first item ends
            // in "Hz" is taken as the rate box, one whose first item mentions "samples" as the
            // buffer box. The std::function lets the lambda call itself.
            std::function<void (juce::Component&)> find = [&] (juce::Component& parent)
            {
                for (auto* child : parent.getChildren())
                {
                    if (auto* box = dynamic_cast<juce::ComboBox*> (child); box != nullptr && box->getNumItems() > 0)
                    {
                        if (box->getItemText (0).endsWith ("Hz"))
                            rateBox = box;
                        else if (box->getItemText (0).contains ("samples"))
                            bufferBox = box;
                    }

                    find (*child);
                }
            };
            find (selector);
            ASSERT_NE (rateBox, nullptr);
            ASSERT_NE (bufferBox, nullptr);

            // The ids are the values themselves: id 96000 selects 96000 Hz and id 128 selects 128
            // samples; each is applied at once.
            rateBox->setSelectedId (96000, juce::sendNotificationSync);
            bufferBox->setSelectedId (128, juce::sendNotificationSync);
        }
        // Closing the dialog is expected to keep the new setup: the device and the processor then
        // run at 96 kHz and 128 samples.
        component->audioSetupClosed();

        ASSERT_NE (type->getCurrentDevice(), nullptr);
        ASSERT_EQ (type->getCurrentDevice()->getCurrentSampleRate(), 96000.0);
        ASSERT_EQ (type->getCurrentDevice()->getCurrentBufferSizeSamples(), 128);
        EXPECT_EQ (component->getEngine().getProcessor().getSampleRate(), 96000.0);
    }

    FakeAudioIODeviceType* type = nullptr;
    // The restart reopens at the saved rate and size, not at the layout's own 48000 Hz and 256
    // samples.
    auto component = start ({ { "Studio", layout } }, &type);
    auto* device = type->getCurrentDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getCurrentSampleRate(), 96000.0);
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 128);
    EXPECT_EQ (component->getEngine().getProcessor().getSampleRate(), 96000.0);

    // Opening and closing the dialog without a change saves nothing new.
    const auto saved = readWhole (user.settingsFile());
    // Opening and closing with no change in between must leave the file byte for byte as it was.
    component->audioSetupOpened();
    component->audioSetupClosed();
    EXPECT_EQ (readWhole (user.settingsFile()), saved);
}

TEST_F (StandaloneMainComponentTest, AnUnusableSettingsFileIsKeptAsideUnparsedAndThePlayerIsToldOnce)
{
    // 2000 opening tags of three bytes each: 6,000 bytes of nesting, deep but small.
    juce::String deep;
    for (int i = 0; i < 2000; ++i)
        deep << "<a>";

    // 3000 entries of 25 bytes give about 75,000 bytes; the ASSERT confirms the text exceeds
    // maximumSettingsBytes, so this row exercises the size check rather than the parser.
    const juce::String tooLarge = "<PROPERTIES>" + juce::String::repeatedString ("<VALUE name=\"x\" val=\"y\"/>", 3000) + "</PROPERTIES>";
    ASSERT_GT ((size_t) tooLarge.length(), StandalonePersistence::maximumSettingsBytes);

    struct Row
    {
        const char* name;
        juce::String content;
    };

    // Every row must leave the same result: defaults, a notice naming the set-aside copy, the
    // original moved aside intact and a good file written at quit.
    const Row rows[] = {
        { "cut short", "<PROPERTIES><VALUE name=\"bassInput\" val=\"1\"" },
        { "not XML", "bassInput=1" },
        { "another root element", "<SETTINGS><VALUE name=\"bassInput\" val=\"1\"/></SETTINGS>" },
        { "nested 2000 deep, within the size limit", "<PROPERTIES>" + deep + "</PROPERTIES>" },
        { "over the size limit", tooLarge },
        { "a document type with entities", "<!DOCTYPE p [<!ENTITY a \"aaaa\">]><PROPERTIES/>" },
        // Each of these hung or crashed the program at every start.
        { "a processing instruction inside an element, then text", "<PROPERTIES><?x?>b</PROPERTIES>" },
        { "nesting hidden behind instructions", "<PROPERTIES>" + juce::String::repeatedString ("<a<?/>?>>", 7000) },
        { "text ending in half a character reference", "<PROPERTIES>x&#x" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        user.appFolder().deleteRecursively();
        writeSettingsText (user.settingsFile(), row.content);
        // The bytes are captured before the start, which moves the file, so the copy can be
        // compared byte for byte.
        const auto original = readWhole (user.settingsFile());

        {
            auto component = start ({ { "Studio", studio } });
            EXPECT_EQ (component->getBassInputBox().getSelectedId(), 1) << "the defaults";
            EXPECT_TRUE (component->getNoticeText().contains ("YOUR AUDIO SETTINGS COULD NOT BE READ")) << component->getNoticeText();
            // The notice carries the copy's full path so the player can find the file.
            EXPECT_TRUE (component->getNoticeText().contains (StandaloneFiles::unusableCopyOf (user.settingsFile()).getFullPathName()));

            // Once dismissed, the notice stays gone for the rest of this run.
            component->dismissNotice();
            EXPECT_EQ (component->getNoticeText(), "") << "told once";
        }

        EXPECT_EQ (readWhole (StandaloneFiles::unusableCopyOf (user.settingsFile())), original) << "kept, byte for byte";
        // After quitting, the settings file reads again with input 0, and the start below finds
        // nothing to report even though the copy is still beside it.
        EXPECT_EQ (readSavedInput (user.settingsFile()), "0") << "and a good file in its place";

        // The next start has nothing to say.
        auto component = start ({ { "Studio", studio } });
        EXPECT_EQ (component->getNoticeText(), "");
    }
}

TEST_F (StandaloneMainComponentTest, WhatTheSettingsFileTakesItCanWriteAndReadAgain)
{
    // Values that grow when written: a '"' in a single-quoted value is one byte in the file and
    // six ("&quot;") when written back. A file that held such values within the size limit was
    // once written back five times too large to read, and the audio setup was lost at the next
    // start. A value too long to write back is dropped now; what is kept comes back.
    const auto swollen = juce::String::repeatedString ("\"", 5000);
    // Single quotes let a value hold raw '"' characters; each is one byte here and six when
    // written back, so a value of 5000 grows to 30,000 bytes.
    juce::String text ("<PROPERTIES><VALUE name='audioSetup'><DEVICESETUP deviceType='Fake'");

    // Five setup attributes and four keys carry the swollen value: nine values of 5000 bytes, plus
    // the bassInput entry.
    for (auto* attribute : { "audioOutputDeviceName", "audioInputDeviceName", "audioDeviceName", "audioDeviceInChans", "audioDeviceOutChans" })
        text << " " << attribute << "='" << swollen << "'";

    text << "/></VALUE>";

    for (auto* key : { "bassInputName", "midiBindings", "preset", "midiInputs" })
        text << "<VALUE name='" << key << "' val='" << swollen << "'/>";

    text << "<VALUE name='bassInput' val='1'/></PROPERTIES>";
    // The file as written must fit the limit, so it is read rather than set aside; only writing it
    // back would exceed the limit.
    ASSERT_LE ((size_t) text.getNumBytesAsUTF8(), StandalonePersistence::maximumSettingsBytes) << "a file the program reads";
    writeSettingsText (user.settingsFile(), text);

    {
        // Constructed directly, the persistence object reads the file; an empty takeNotices means
        // nothing was reported as unreadable.
        StandalonePersistence persistence;
        EXPECT_TRUE (persistence.takeNotices().isEmpty()) << "read";
        ASSERT_NE (persistence.getDeviceSetup(), nullptr);
        // deviceType 'Fake' is short enough to be kept, so the setup element survives.
        EXPECT_EQ (persistence.getDeviceSetup()->getStringAttribute ("deviceType"), "Fake") << "what fits is kept";
        EXPECT_EQ (persistence.getSavedInputName(), "") << "what does not is dropped";
        // The save writes back what was kept plus the new scale; the file it writes must fit the
        // limit and read back whole at the next start.
        persistence.setWindowScale (1.25);
        ASSERT_TRUE (persistence.saveSettings());
    }

    EXPECT_LE ((size_t) user.settingsFile().getSize(), StandalonePersistence::maximumSettingsBytes);
    StandalonePersistence again;
    EXPECT_TRUE (again.takeNotices().isEmpty()) << "and read again at the next start";
    ASSERT_NE (again.getDeviceSetup(), nullptr);
    EXPECT_EQ (again.getDeviceSetup()->getStringAttribute ("deviceType"), "Fake");
    // The plain index "1" survives next to the setup even though the input's swollen name was
    // dropped.
    EXPECT_EQ (again.getSavedInput(), "1");
    EXPECT_EQ (again.getWindowScale(), std::optional<double> (1.25));
}

TEST_F (StandaloneMainComponentTest, AWindowScaleReadsBackAsItWasSavedWhateverItsDecimals)
{
    // The file keeps three decimals; a scale of more, from the window or from the file, once read
    // back different from what had been saved.
    for (const auto* written : { "1.23456", "0.9999", "1.0005" })
    {
        SCOPED_TRACE (written);
        writeSettingsText (user.settingsFile(),
                           juce::String ("<PROPERTIES><VALUE name='windowScale' val='") + written + "'/></PROPERTIES>");
        // The first object reads a scale with more than three decimals and saves it in the file's
        // three-decimal form.
        StandalonePersistence first;
        ASSERT_TRUE (first.getWindowScale().has_value());
        ASSERT_TRUE (first.saveSettings());

        StandalonePersistence second;
        // EXPECT_EQ, not NEAR: the value held after reading must be exactly the value the saved
        // file gives back.
        EXPECT_EQ (second.getWindowScale(), first.getWindowScale()) << "from the file";

        // A window-side value with extra decimals, e.g. 1.23456 + 0.000123 = 1.234683, must also
        // read back exactly as held once saved.
        second.setWindowScale (std::stod (written) + 0.000123);
        ASSERT_TRUE (second.saveSettings());
        // The temporary persistence object reads the file just saved.
        EXPECT_EQ (StandalonePersistence().getWindowScale(), second.getWindowScale()) << "from the window";
    }
}

TEST_F (StandaloneMainComponentTest, EveryValueAtTheLongestKeptStillFitsTheFileWhenWritten)
{
    // The worst case: every place of the file holding the longest value kept, of characters
    // that grow most when written. Written, it must still be a file the program reads.
    const auto longest = [] (int salt)
    {
        // "&quot;" is six bytes: 682 of them are 4,092, the most under the limit of 4,096.
        return juce::String (salt) + juce::String::repeatedString ("\"", 681);
    };

    // The setup kept aside here is compared with what comes back, so a copy is what gets handed
    // over below.
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    int salt = 0;

    // Salts 1 to 8 go to the eight attributes here; 9, 10 and 11 go to the input name, the MIDI
    // bindings and the preset name, which the reads below expect by those numbers.
    for (auto* attribute : { "deviceType", "audioOutputDeviceName", "audioInputDeviceName", "audioDeviceName", "audioDeviceRate", "audioDeviceBufferSize", "audioDeviceInChans", "audioDeviceOutChans" })
        setup->setAttribute (attribute, longest (++salt));

    juce::StringArray inputs;

    // 32 inputs of 20 quotes, 120 bytes each when written; only some of them need to come back.
    for (int i = 0; i < 32; ++i)
        inputs.add (juce::String::repeatedString ("\"", 20));

    {
        StandalonePersistence persistence;
        // setDeviceSetup takes a unique_ptr, so a copy is passed and `setup` stays for the
        // comparison.
        persistence.setDeviceSetup (std::make_unique<juce::XmlElement> (*setup));
        // Index 3 with the salt-9 name, read back below through getSavedInputName.
        persistence.setInput (3, longest (++salt));
        persistence.setMidiBindings (longest (++salt));
        persistence.setPresetName (longest (++salt));
        persistence.setMidiInputs (inputs);
        persistence.setWindowScale (1.5);
        ASSERT_TRUE (persistence.saveSettings());
    }

    // Even with every value at its longest, the file written stays within the limit a start
    // accepts.
    EXPECT_LE ((size_t) user.settingsFile().getSize(), StandalonePersistence::maximumSettingsBytes);

    StandalonePersistence again;
    EXPECT_TRUE (again.takeNotices().isEmpty());
    ASSERT_NE (again.getDeviceSetup(), nullptr);
    // isEquivalentTo with false ignores attribute order, so every attribute and value must match.
    EXPECT_TRUE (again.getDeviceSetup()->isEquivalentTo (setup.get(), false)) << "every attribute kept";
    EXPECT_EQ (again.getSavedInputName(), longest (9));
    EXPECT_EQ (again.getMidiBindings(), longest (10));
    EXPECT_EQ (again.getPresetName(), longest (11));
    EXPECT_GT (again.getMidiInputs().size(), 0) << "as many inputs as fit";
}

TEST_F (StandaloneMainComponentTest, NeitherFileIsOpenedWhenItIsAPipeOrADevice)
{
    // A pipe with no writer would block a reader for ever; /dev/zero would fill its memory.
    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> arrange;
    };

    // A FIFO made with mode 0600 and a symlink to /dev/zero, each placed at both the settings path
    // and the state path.
    const Row rows[] = {
        { "a pipe", [] (const juce::File& file)
          { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); } },
        { "a link to /dev/zero", [] (const juce::File& file)
          { ASSERT_EQ (::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()), 0); } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        user.appFolder().deleteRecursively();
        user.appFolder().createDirectory();
        // The same arrangement goes at both paths, so one start exercises the reading of both
        // files.
        row.arrange (user.settingsFile());
        row.arrange (user.stateFile());

        {
            // The start must complete, with defaults and the first input, rather than block or
            // read endlessly.
            auto component = start ({ { "Studio", studio } });
            expectDefaults (component->getEngine().getProcessor());
            EXPECT_EQ (component->getBassInputBox().getSelectedId(), 1);
        }

        // Left where they are: there is nothing of the player's in them to keep aside.
        EXPECT_FALSE (StandaloneFiles::unusableCopyOf (user.settingsFile()).exists());
        EXPECT_FALSE (StandaloneFiles::unusableCopyOf (user.stateFile()).exists());
    }
}

TEST_F (StandaloneMainComponentTest, AnUnusableStateFileLeavesTheDefaultsAndIsKeptAside)
{
    // A real blob with changed settings, to cut short below.
    juce::MemoryBlock validBlob;
    {
        // A processor with changed settings gives a real blob, whose first half makes a truncated
        // file that still starts like a valid one.
        OrvaneDeepcutAudioProcessor processor;
        changeSettings (processor);
        processor.getStateInformation (validBlob);
    }
    // More than 16 bytes, so half the blob is not trivially empty.
    ASSERT_GT (validBlob.getSize(), 16u);

    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> arrange;
        bool keptAside;
    };

    // Missing and empty count as nothing saved and are not set aside; text and half a blob are;
    // the oversized row is a valid blob grown past maximumStateBlobBytes; a folder at the path is
    // not a file and is left alone.
    const Row rows[] = {
        { "missing", [] (const juce::File&) {}, false },
        { "empty", [] (const juce::File& file)
          { file.create(); },
          false },
        { "not a state blob", [] (const juce::File& file)
          { file.replaceWithText ("this is not what the processor saves"); },
          true },
        { "cut short", [&] (const juce::File& file)
          { file.replaceWithData (validBlob.getData(), validBlob.getSize() / 2); },
          true },
        { "oversized", [&] (const juce::File& file)
          {
              juce::MemoryBlock huge (validBlob);
              // ensureSize with true zero-fills the new space, so the blob keeps its valid start
              // and only its size is out of range.
              huge.ensureSize ((size_t) ParameterLayer::maximumStateBlobBytes + 1, true);
              file.replaceWithData (huge.getData(), huge.getSize());
          },
          true },
        { "a folder", [] (const juce::File& file)
          {
              file.createDirectory();
              file.getChildFile ("inside").replaceWithText ("kept");
          },
          false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        user.appFolder().deleteRecursively();
        user.appFolder().createDirectory();
        row.arrange (user.stateFile());
        // Only a regular file has bytes to compare; for the missing and folder rows the original
        // stays empty.
        const auto original = user.stateFile().existsAsFile() ? readWhole (user.stateFile()) : juce::MemoryBlock();

        {
            auto component = start ({ { "Studio", studio } });
            expectDefaults (component->getEngine().getProcessor());
            // The notice and keptAside must agree both ways: the notice appears exactly for the
            // rows set aside.
            EXPECT_EQ (component->getNoticeText().contains ("YOUR SAVED KNOB SETTINGS COULD NOT BE READ"), row.keptAside) << component->getNoticeText();
        }

        EXPECT_EQ (StandaloneFiles::unusableCopyOf (user.stateFile()).existsAsFile(), row.keptAside);

        if (row.keptAside)
        {
            EXPECT_EQ (readWhole (StandaloneFiles::unusableCopyOf (user.stateFile())), original) << "kept, byte for byte";
        }

        // For the folder row existsAsFile would be false; what counts is that the folder and its
        // content survived the start and the quit.
        if (juce::String (row.name) == "a folder")
        {
            EXPECT_TRUE (user.stateFile().getChildFile ("inside").existsAsFile()) << "the folder must be left alone";
        }
        else
        {
            EXPECT_TRUE (user.stateFile().existsAsFile()) << "quitting writes a good file in its place";
        }
    }
}

TEST_F (StandaloneMainComponentTest, ASaveThatCannotBeWrittenKeepsBothOldFilesByteIdenticalAndSaysSoInTheWindow)
{
    struct Row
    {
        const char* name;
        // makeSavingFail returns a shared_ptr<void> used as a type-erased guard: whatever it owns
        // or deletes keeps the failure in force until the last copy is released.
        std::function<std::shared_ptr<void> (IsolatedUser&)> makeSavingFail;
    };

    std::vector<Row> rows {
        { "full disk", [] (IsolatedUser&)
          {
              // The shared_ptr owns the full-disk object, so the disk stays full as long as the
              // guard lives.
              auto fullDisk = std::make_shared<ScopedFullDisk>();
              EXPECT_TRUE (fullDisk->isActive());
              return std::shared_ptr<void> (fullDisk);
          } },
        { "temporary files blocked", [] (IsolatedUser& isolated)
          {
              // A folder at each temporary-file path keeps the writer from creating its temporary,
              // while the final files stay untouched.
              AtomicFileWriter::temporaryFileFor (isolated.stateFile()).createDirectory();
              AtomicFileWriter::temporaryFileFor (isolated.settingsFile()).createDirectory();
              return std::shared_ptr<void>();
          } },
    };

    if (::geteuid() != 0) // root writes into read-only folders regardless
    {
        rows.push_back ({ "read-only folder", [] (IsolatedUser& isolated)
                          {
                              isolated.appFolder().setReadOnly (true);
                              // An empty pointer with a deleter: the deleter still runs when the
                              // guard goes and makes the folder writable again. The captured
                              // reference is the fixture's user, which outlives the guard.
                              return std::shared_ptr<void> (nullptr, [&isolated] (void*)
                                                            { isolated.appFolder().setReadOnly (false); });
                          } });
    }

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        user.appFolder().deleteRecursively();

        {
            // The first run writes good files with changed knobs and input 2; their bytes are the
            // baseline the failing run must not touch.
            auto component = start ({ { "Studio", studio } });
            changeSettings (component->getEngine().getProcessor());
            component->getBassInputBox().setSelectedId (2, juce::sendNotificationSync);
        }

        const auto oldState = readWhole (user.stateFile());
        const auto oldSettings = readWhole (user.settingsFile());
        // Both files non-empty, so the byte comparisons at the end show something.
        ASSERT_GT (oldState.getSize(), 0u);
        ASSERT_GT (oldSettings.getSize(), 0u);

        {
            auto component = start ({ { "Studio", studio } });
            // `failure` is declared after `component`, so at the block's end it would be destroyed
            // first and the quit's save would succeed; the component is therefore destroyed
            // explicitly further down, while the guard is still alive.
            const auto failure = row.makeSavingFail (user);

            // The input is saved at once: the window says it could not be.
            component->getBassInputBox().setSelectedId (1, juce::sendNotificationSync);
            EXPECT_TRUE (component->getNoticeText().startsWith ("COULD NOT SAVE YOUR AUDIO SETTINGS IN " + user.appFolder().getFullPathName()))
                << component->getNoticeText();
            component->dismissNotice();

            // A knob turned is saved at the next check: the window says that could not be either.
            setParameter (component->getEngine().getProcessor(), ParameterIds::drive, 3.0f);
            component->checkAudioDevice();
            EXPECT_TRUE (component->getNoticeText().startsWith ("COULD NOT SAVE YOUR KNOB SETTINGS")) << component->getNoticeText();
            component->dismissNotice();

            // Failing again says nothing new.
            component->getBassInputBox().setSelectedId (3, juce::sendNotificationSync);
            setParameter (component->getEngine().getProcessor(), ParameterIds::drive, 4.0f);
            component->checkAudioDevice();
            // One notice for each file is given; the repeated failures of both files say nothing
            // more.
            EXPECT_EQ (component->getNoticeText(), "");

            component = nullptr; // quits while saving cannot succeed
        }

        // Both old files keep every byte, since each save writes a temporary and only then
        // replaces the final file.
        EXPECT_EQ (readWhole (user.stateFile()), oldState);
        EXPECT_EQ (readWhole (user.settingsFile()), oldSettings);
        // No temporary is left as a regular file after the failed saves.
        EXPECT_FALSE (AtomicFileWriter::temporaryFileFor (user.stateFile()).existsAsFile());
        EXPECT_FALSE (AtomicFileWriter::temporaryFileFor (user.settingsFile()).existsAsFile());
        // Removes the blocking folders of the second row so the next row starts clean; for the
        // other rows there is nothing to remove.
        AtomicFileWriter::temporaryFileFor (user.stateFile()).deleteRecursively();
        AtomicFileWriter::temporaryFileFor (user.settingsFile()).deleteRecursively();
    }
}

TEST_F (StandaloneMainComponentTest, TheStateIsSavedAtTheCheckAfterAKnobMovesNotOnlyAtQuit)
{
    auto component = start ({ { "Studio", studio } });
    // The first check writes the defaults even though nothing has changed yet.
    component->checkAudioDevice();
    ASSERT_TRUE (user.stateFile().existsAsFile()) << "the first check writes the defaults";
    const auto firstWrite = user.stateFile().getLastModificationTime();

    // Unchanged: not written again.
    juce::Thread::sleep (20);
    // The 20 ms sleep lets a rewrite show a later modification time, so an equal time means the
    // second check wrote nothing.
    component->checkAudioDevice();
    EXPECT_EQ (user.stateFile().getLastModificationTime(), firstWrite);

    changeSettings (component->getEngine().getProcessor());
    component->checkAudioDevice();

    // The file is loaded into a fresh processor rather than compared as bytes, so the check is on
    // the values it restores.
    OrvaneDeepcutAudioProcessor reloaded;
    const auto blob = readWhole (user.stateFile());
    reloaded.setStateInformation (blob.getData(), (int) blob.getSize());
    expectChangedSettings (reloaded);
}

TEST_F (StandaloneMainComponentTest, ChoosingAnInactiveInputActivatesItAndFeedsItToTheProcessor)
{
    // Four inputs and three outputs; the device starts with inputs 0 and 1 active (0b0011).
    FakeDeviceLayout layout;
    layout.inputNames = { "In 1", "In 2", "In 3", "In 4" };
    layout.outputNames = { "Out 1", "Out 2", "Out 3" };
    FakeAudioIODeviceType* type = nullptr;
    auto component = start ({ { "Studio", layout } }, &type);
    auto& engine = component->getEngine();

    auto* device = type->getCurrentDevice();
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (component->getBassInputBox().getNumItems(), 4);
    ASSERT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b0011)) << "two inputs are active by default";
    // The outputs are recorded to show that turning on inputs leaves the outputs unchanged.
    const auto outputsBefore = device->getActiveOutputChannels();

    // Input k carries a constant 0.1 * (k + 1), so the input meter tells which one arrived.
    for (int channel = 0; channel < 4; ++channel)
        device->inputs.copyFrom (channel, 0, std::vector<float> ((size_t) layout.blockSize, 0.1f * (float) (channel + 1)).data(), layout.blockSize);

    struct Row
    {
        int itemId;
        juce::BigInteger expectedActive;
        int expectedEngineIndex;
    };

    // Item 2 keeps 0b1011, In 2 being active already, and is the second delivered input (index 1);
    // item 3 adds bit 2, making all four active, so In 3 is index 2 and In 4 then index 3.
    const Row rows[] = {
        { 4, juce::BigInteger (0b1011), 2 }, // activated; the third of the delivered inputs
        { 2, juce::BigInteger (0b1011), 1 },
        { 3, juce::BigInteger (0b1111), 2 },
        { 4, juce::BigInteger (0b1111), 3 },
        { 1, juce::BigInteger (0b1111), 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE ("item " + std::to_string (row.itemId));
        component->getBassInputBox().setSelectedId (row.itemId, juce::sendNotificationSync);

        // The device object stays; only its channels change.
        ASSERT_EQ (type->getCurrentDevice(), device);
        EXPECT_EQ (device->getActiveInputChannels(), row.expectedActive);
        EXPECT_EQ (device->getActiveOutputChannels(), outputsBefore);
        EXPECT_EQ (device->getCurrentSampleRate(), layout.sampleRate);
        EXPECT_EQ (engine.getInputChannel(), row.expectedEngineIndex);

        device->renderBlock (layout.blockSize);
        // Item k arrives at 0.1 × k, so item 4 reads 20 × log10(0.4) ≈ −7.96 dB and item 1 reads
        // −20 dB.
        EXPECT_NEAR (engine.getProcessor().readOuts().inputLevelDb.load(), 20.0f * std::log10 (0.1f * (float) row.itemId), 1.0e-3);
        // The saved index is the item id minus one, written on every change.
        EXPECT_EQ (readSavedInput (user.settingsFile()), juce::String (row.itemId - 1));
    }
}

TEST_F (StandaloneMainComponentTest, MuteAndTheClipLampActOnTheEngineAndMuteIsNotRemembered)
{
    FakeAudioIODeviceType* type = nullptr;
    auto component = start ({ { "Studio", studio } }, &type);
    auto& engine = component->getEngine();
    auto* device = type->getCurrentDevice();
    ASSERT_NE (device, nullptr);

    // The mute state is not restored, so every start begins unmuted.
    EXPECT_FALSE (component->getMuteButton().getToggleState()) << "every start plays";
    component->getMuteButton().setToggleState (true, juce::sendNotificationSync);
    EXPECT_TRUE (engine.isMuted());
    component->getMuteButton().setToggleState (false, juce::sendNotificationSync);
    EXPECT_FALSE (engine.isMuted());

    // Full scale on the input, +12 dB on the output: the lamp lights at the next display tick.
    setParameter (engine.getProcessor(), ParameterIds::compressorOn, 0.0f);
    // With the compressor off and 12 dB on the output, a 0.9 input is expected to exceed full
    // scale.
    setParameter (engine.getProcessor(), ParameterIds::output, 12.0f);
    device->inputs.copyFrom (0, 0, std::vector<float> (256, 0.9f).data(), 256);

    // Twenty blocks let the level settle before the display tick reads it.
    for (int block = 0; block < 20; ++block)
        device->renderBlock (256);

    // timerCallback is the display tick; it shows the clip the engine recorded during the blocks.
    component->timerCallback();
    EXPECT_TRUE (component->getOutputMeter().isClipShown());
    EXPECT_GT (component->getOutputMeter().getShownLevelDb(), 0.0f - 1.0e-3f);

    // It holds through quiet ticks until clicked.
    device->inputs.clear();
    // A silent block and two ticks: the lamp stays lit, since the clip holds until it is reset.
    device->renderBlock (256);
    component->timerCallback();
    component->timerCallback();
    EXPECT_TRUE (component->getOutputMeter().isClipShown());

    // onClipReset is the meter's click handler; it clears the engine's flag, and the next tick
    // turns the lamp off.
    component->getOutputMeter().onClipReset();
    EXPECT_FALSE (engine.hasClipped());
    component->timerCallback();
    EXPECT_FALSE (component->getOutputMeter().isClipShown());

    component->getMuteButton().setToggleState (true, juce::sendNotificationSync);
    component = nullptr;
    // Quitting while muted must leave no trace of mute in the settings file.
    EXPECT_FALSE (user.settingsFile().loadFileAsString().containsIgnoreCase ("mute"));
}

// The keys a player reaches for on stage: M mutes, T switches the tuner, as clicks do; with a
// modifier they are another program's shortcut.
TEST_F (StandaloneMainComponentTest, MAndTMuteAndSwitchTheTunerButNotWithAModifier)
{
    auto component = start ({ { "Studio", studio } });
    auto& engine = component->getEngine();
    // The tuner counts as on when its real value is above 0.5.
    auto tunerOn = [&]
    { return engine.getProcessor().parameters.getRealValue (ParameterIds::tunerOn) > 0.5f; };

    EXPECT_TRUE (component->keyPressed (juce::KeyPress ('m')));
    EXPECT_TRUE (engine.isMuted());
    EXPECT_TRUE (component->getMuteButton().getToggleState());
    // Shift does not count as a modifier here: Shift-M still toggles mute, here off again.
    EXPECT_TRUE (component->keyPressed (juce::KeyPress ('M', juce::ModifierKeys::shiftModifier, 'M')));
    EXPECT_FALSE (engine.isMuted());

    EXPECT_TRUE (component->keyPressed (juce::KeyPress ('t')));
    EXPECT_TRUE (tunerOn());
    EXPECT_TRUE (component->keyPressed (juce::KeyPress ('t')));
    EXPECT_FALSE (tunerOn());

    // Ctrl, Alt and Command with m or t must return false, leaving the key to other handlers; the
    // checks after the loop show nothing changed.
    for (const auto modifier : { juce::ModifierKeys::ctrlModifier, juce::ModifierKeys::altModifier, juce::ModifierKeys::commandModifier })
    {
        EXPECT_FALSE (component->keyPressed (juce::KeyPress ('m', modifier, 0)));
        EXPECT_FALSE (component->keyPressed (juce::KeyPress ('t', modifier, 0)));
    }

    EXPECT_FALSE (engine.isMuted());
    EXPECT_FALSE (tunerOn());
}

// Undo and redo from the keyboard, and the A/B switch under the title, through the window.
TEST_F (StandaloneMainComponentTest, CtrlZUndoesCtrlShiftZRedoesAndTheABSwitchComparesTwoSounds)
{
    auto component = start ({ { "Studio", studio } });
    auto& processor = component->getEngine().getProcessor();
    auto* editor = component->getEditor();
    ASSERT_NE (editor, nullptr);
    auto drive = [&]
    { return processor.parameters.getRealValue (ParameterIds::drive); };

    setParameter (processor, ParameterIds::drive, 12.0f);

    // The editor's timer is run past SoundHistory::ticksToRest so the drive change is taken into
    // the history before undo is tried.
    for (int tick = 0; tick <= SoundHistory::ticksToRest; ++tick)
        editor->timerCallback();

    const juce::KeyPress undo ('z', juce::ModifierKeys::commandModifier, 0);
    const juce::KeyPress redo ('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier, 0);
    EXPECT_TRUE (component->keyPressed (undo));
    // Undo returns the drive to 5, the value the processor started with; redo brings back 12.
    EXPECT_EQ (drive(), 5.0f);
    EXPECT_TRUE (component->keyPressed (redo));
    EXPECT_EQ (drive(), 12.0f);

    // The A/B switch is found among the editor's direct children by its left text "A".
    TwoWaySwitch* compareSwitch = nullptr;

    for (auto* child : editor->getChildren())
        if (auto* twoWay = dynamic_cast<TwoWaySwitch*> (child); twoWay != nullptr && twoWay->getLeftText() == "A")
            compareSwitch = twoWay;

    ASSERT_NE (compareSwitch, nullptr);
    // The trace: switch to B, set drive 20 there; back to A brings 12 back, and B again brings 20.
    compareSwitch->setToggleState (true, juce::sendNotificationSync);
    setParameter (processor, ParameterIds::drive, 20.0f);
    compareSwitch->setToggleState (false, juce::sendNotificationSync);
    EXPECT_EQ (drive(), 12.0f);
    compareSwitch->setToggleState (true, juce::sendNotificationSync);
    EXPECT_EQ (drive(), 20.0f);
}

TEST_F (StandaloneMainComponentTest, TheMetersAndTheTunerFallToNoSignalWhenTheDeviceStopsDelivering)
{
    // A JACK server killed stops the blocks, often without a word from the driver: the last
    // block's levels and note once stayed on show.
    FakeAudioIODeviceType* type = nullptr;
    auto component = start ({ { "Studio", studio } }, &type);
    auto& processor = component->getEngine().getProcessor();
    auto* device = type->getCurrentDevice();
    ASSERT_NE (device, nullptr);

    setParameter (processor, ParameterIds::tunerOn, 1.0f);
    // 200 blocks of 256 samples of a 55 Hz sine at 48 kHz, amplitude 0.5: 51,200 samples, about
    // 1.07 s, for the tuner to settle on the note.
    const auto note = Signals::sine (55.0, 48000.0, 256 * 200, 0.5f);

    for (int block = 0; block < 200; ++block)
    {
        device->inputs.copyFrom (0, 0, note.data() + block * 256, 256);
        device->renderBlock (256);

        // One display tick every ten blocks, as the timer would give while audio runs.
        if (block % 10 == 0)
            component->timerCallback();
    }

    const auto& readOuts = processor.readOuts();
    ASSERT_GT (readOuts.inputLevelDb.load(), -10.0f);
    ASSERT_NEAR (readOuts.tunerFrequencyHz.load(), 55.0f, 0.5f);

    // Ticks with blocks arriving keep what the blocks say...
    for (int tick = 0; tick < 2 * StandaloneAudioEngine::ticksWithoutBlocksBeforeNoSignal; ++tick)
    {
        // A block before every tick keeps the engine counting blocks as arriving, so the levels
        // stay as the blocks left them.
        device->renderBlock (256);
        component->timerCallback();
    }

    EXPECT_GT (readOuts.inputLevelDb.load(), -10.0f);

    // ... and without them, the display falls to no signal within the half second.
    for (int tick = 0; tick < StandaloneAudioEngine::ticksWithoutBlocksBeforeNoSignal; ++tick)
        component->timerCallback();

    // After ticksWithoutBlocksBeforeNoSignal ticks with no block, every read-out falls: meters to
    // the floor, gain reduction to 0, frequency to 0.
    EXPECT_EQ (readOuts.inputLevelDb.load(), Levels::meterFloorDb);
    EXPECT_EQ (readOuts.compressorInputLevelDb.load(), Levels::meterFloorDb);
    EXPECT_EQ (readOuts.gainReductionDb.load(), 0.0f);
    EXPECT_EQ (readOuts.tunerFrequencyHz.load(), 0.0f) << "the tuner shows \"--\"";
}

TEST_F (StandaloneMainComponentTest, LaysOutTheDesignOnceAndScalesItWholeKeepingItsProportions)
{
    auto component = start ({ { "Studio", studio } });
    // The design is laid out once inside this content component and scaled by its transform, so
    // child bounds stay in design coordinates.
    auto& content = component->getScaledContent();

    // The design, in its own coordinates, whatever the window's size.
    auto expectDesign = [&]
    {
        // Design coordinates: the top bar sits at y 16 with height 28, and the editor fills from y
        // 50 down, 760 by 740.
        EXPECT_EQ (content.getBounds(), juce::Rectangle<int> (0, 0, 760, 790));
        EXPECT_EQ (component->getBassInputBox().getBounds(), juce::Rectangle<int> (10, 16, 180, 28));
        EXPECT_EQ (component->getPresetBox().getBounds(), juce::Rectangle<int> (200, 16, 190, 28));
        EXPECT_EQ (component->getAudioSetupButton().getBounds(), juce::Rectangle<int> (400, 16, 115, 28));
        EXPECT_EQ (component->getMuteButton().getBounds(), juce::Rectangle<int> (525, 16, 65, 28));
        EXPECT_EQ (component->getOutputMeter().getBounds(), juce::Rectangle<int> (600, 16, 150, 28));
        EXPECT_EQ (component->getEditor()->getBounds(), juce::Rectangle<int> (0, 50, 760, 740));
    };

    struct Row
    {
        int width, height;
        float expectedScale;
        juce::Point<float> expectedOffset; // of the design's top left corner
    };

    // 684 by 711 is 0.9 of the design both ways, and 1520 by 1580 is 2.0. For 1000 by 790 the
    // scale is the smaller of 1000/760 and 790/790, so 1.0, centred at (1000 − 760) / 2 = 120; 760
    // by 900 centres at (900 − 790) / 2 = 55.
    const Row rows[] = {
        { 760, 790, 1.0f, { 0.0f, 0.0f } },
        { 684, 711, 0.9f, { 0.0f, 0.0f } },
        { 1520, 1580, 2.0f, { 0.0f, 0.0f } },
        // A window manager that ignores the proportions: the design fits and is centred.
        { 1000, 790, 1.0f, { 120.0f, 0.0f } },
        { 760, 900, 1.0f, { 0.0f, 55.0f } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height));
        component->setSize (row.width, row.height);
        expectDesign();

        EXPECT_NEAR (component->getScale(), row.expectedScale, 1.0e-6);
        // Mapping the design's corners through the content's transform gives its offset and its
        // size on screen.
        const auto topLeft = juce::Point<float>().transformedBy (content.getTransform());
        const auto bottomRight = juce::Point<float> (760.0f, 790.0f).transformedBy (content.getTransform());
        EXPECT_NEAR (topLeft.x, row.expectedOffset.x, 1.0e-3);
        EXPECT_NEAR (topLeft.y, row.expectedOffset.y, 1.0e-3);
        EXPECT_NEAR (bottomRight.x - topLeft.x, 760.0f * row.expectedScale, 1.0e-2);
        EXPECT_NEAR (bottomRight.y - topLeft.y, 790.0f * row.expectedScale, 1.0e-2);
    }

    // The scale is remembered.
    component->setSize (912, 948);
    // 912/760 and 948/790 are both 1.2, written with three decimals as "1.200" when the component
    // is destroyed.
    component = nullptr;
    EXPECT_EQ (readSavedValue (user.settingsFile(), "windowScale"), "1.200");

    component = start ({ { "Studio", studio } });
    // getSavedScale holds what this start read from the file.
    ASSERT_TRUE (component->getSavedScale().has_value());
    EXPECT_NEAR (*component->getSavedScale(), 1.2, 1.0e-9);
}

TEST (WindowScale, StartsAtTheSavedScaleButNeverLargerThanTheScreensFreeArea)
{
    struct Row
    {
        const char* name;
        std::optional<double> saved;
        juce::Rectangle<int> freeArea;
        double expected;
    };

    // A first start asks for 1.0; the free height less frameAllowance, over 790, caps any scale
    // (700 pixels, 740 after a 28-pixel panel, 768 for a saved 2.0). Saved values otherwise stand,
    // limited to smallest below and 2.0 above.
    const Row rows[] = {
        { "first start, a large screen", std::nullopt, { 0, 0, 1920, 1050 }, 1.0 },
        { "first start, 1024 x 700", std::nullopt, { 0, 0, 1024, 700 }, (700.0 - WindowScale::frameAllowance) / 790.0 },
        { "first start, 1366 x 768 less a 28-pixel panel", std::nullopt, { 0, 28, 1366, 740 }, (740.0 - WindowScale::frameAllowance) / 790.0 },
        { "saved 150 %, room for it", 1.5, { 0, 0, 2560, 1400 }, 1.5 },
        { "saved 200 %, a laptop now", 2.0, { 0, 0, 1366, 768 }, (768.0 - WindowScale::frameAllowance) / 790.0 },
        { "saved 90 %", 0.9, { 0, 0, 1920, 1050 }, 0.9 },
        { "saved below the range", 0.6, { 0, 0, 1920, 1050 }, WindowScale::smallest },
        { "a screen too small even for the smallest scale", std::nullopt, { 0, 0, 640, 480 }, WindowScale::smallest },
        { "saved beyond the range", 7.0, { 0, 0, 8000, 8000 }, 2.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto scale = WindowScale::forStart (row.saved, row.freeArea);
        EXPECT_NEAR (scale, row.expected, 1.0e-9);

        const auto size = WindowScale::contentSize (scale);
        // The fit check is skipped at the smallest scale, which is used even where the screen
        // cannot hold it (the 640 by 480 row).
        if (row.expected > WindowScale::smallest)
        {
            EXPECT_LE (size.y + WindowScale::frameAllowance, row.freeArea.getHeight()) << "the window and its title bar fit";
            EXPECT_LE (size.x, row.freeArea.getWidth());
        }
    }
}

//==============================================================================
TEST_F (StandaloneMainComponentTest, PresetsAreSavedListedLoadedAndDeletedFromTheTopBar)
{
    auto component = start ({ { "Studio", studio } });
    auto& presets = component->getPresetBox();
    auto& processor = component->getEngine().getProcessor();
    const auto folder = user.appFolder().getChildFile ("Presets");

    // The factory presets come first; nothing is loaded at a first start.
    ASSERT_EQ ((int) presets.getEntries().size(), PresetLibrary::numFactoryPresets());
    EXPECT_EQ (presets.getShownText(), "");

    changeSettings (processor);
    // savePreset returns an empty string on success and a reason otherwise; the saved preset goes
    // to the end of the list and becomes the one shown.
    ASSERT_EQ (presets.savePreset ("Song 2 - verse"), "");
    EXPECT_TRUE (folder.getChildFile ("Song 2 - verse.preset").existsAsFile()) << "beside the state file";
    EXPECT_EQ (presets.getShownText(), "Song 2 - verse");
    ASSERT_EQ ((int) presets.getEntries().size(), PresetLibrary::numFactoryPresets() + 1);
    EXPECT_EQ (presets.getEntries().back().name, "Song 2 - verse");

    // Moving a knob marks the preset as changed; moving it back clears the mark.
    setParameter (processor, ParameterIds::treble, 5.0f);
    // checkForChanges compares the current settings with the loaded preset and appends " *" while
    // they differ; setting treble back clears the mark.
    presets.checkForChanges();
    EXPECT_EQ (presets.getShownText(), "Song 2 - verse *");
    setParameter (processor, ParameterIds::treble, 0.0f);
    presets.checkForChanges();
    EXPECT_EQ (presets.getShownText(), "Song 2 - verse");

    // A factory preset loads through the box's list, and the player's comes back.
    presets.getBox().setSelectedId (1 + 4, juce::sendNotificationSync);
    EXPECT_EQ (presets.getCurrentPreset(), "Drop-Tuned Doom");
    EXPECT_EQ (parameterValue (processor, ParameterIds::downTuneOn), 1.0f);
    ASSERT_TRUE (presets.loadPreset ("Song 2 - verse"));
    expectChangedSettings (processor);

    // Factory presets are read-only.
    EXPECT_NE (presets.savePreset ("Fuzz"), "");
    // Saving and deleting under a factory name both return a reason, while loading it works.
    EXPECT_NE (presets.deletePreset ("Fuzz"), "");
    ASSERT_TRUE (presets.loadPreset ("Fuzz"));

    // A name that is not a safe file name is refused with its reason, and nothing is written.
    for (const auto* refused : { "../escape", "a/b", ".hidden", "NUL", "" })
    {
        // A path separator, a parent reference, a leading dot, a reserved device name and an empty
        // name are each refused; the folder afterwards holds only the one preset saved above.
        SCOPED_TRACE (refused);
        EXPECT_NE (presets.savePreset (refused), "");
    }

    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Song 2 - verse.preset" }));

    ASSERT_EQ (presets.deletePreset ("Song 2 - verse"), "");
    EXPECT_FALSE (folder.getChildFile ("Song 2 - verse.preset").exists());
    EXPECT_EQ ((int) presets.getEntries().size(), PresetLibrary::numFactoryPresets());
    // Deleting a preset that is not the loaded one leaves "Fuzz" loaded.
    EXPECT_EQ (presets.getCurrentPreset(), "Fuzz") << "deleting another preset keeps the one loaded";
}

namespace
{
// The "Save as…" dialog as the preset box makes it, counting the times it asks to close.
struct SaveAsDialog
{
    // The box builds the dialog; counting onClose calls shows whether an action closed it.
    explicit SaveAsDialog (PresetBox& box)
        : dialog (box.createSaveDialog())
    {
        // The lambda captures this, so the helper must outlive its dialog, which it owns and
        // destroys with itself.
        dialog->onClose = [this]
        { ++closes; };
    }

    juce::String typed() { return dialog->getNameField().getText(); }

    void typeAndSave (const juce::String& name)
    {
        dialog->getNameField().setText (name);
        // pressSave acts as the Save button does, so a refusal or a replace question leaves the
        // dialog open.
        dialog->pressSave();
    }

    std::unique_ptr<PresetSaveDialog> dialog;
    int closes = 0;
};

float savedDrive (const juce::File& presetFile)
{
    // The file is read back through a PresetLibrary on its own folder; −1 stands for a preset that
    // could not be read.
    const auto settings = PresetLibrary (presetFile.getParentDirectory()).settingsOf (presetFile.getFileNameWithoutExtension());
    return settings.has_value() ? settings->driveDb : -1.0f;
}
} // namespace

TEST_F (StandaloneMainComponentTest, SaveAsOpensOnTheLoadedPresetsNameReadyForTypingAndReturnSaves)
{
    auto component = start ({ { "Studio", studio } });
    auto& presets = component->getPresetBox();

    {
        SaveAsDialog nothingLoaded (presets);
        // With nothing loaded, the name field starts empty.
        EXPECT_EQ (nothingLoaded.typed(), "");
        EXPECT_EQ (nothingLoaded.dialog->getDefaultFocus(), &nothingLoaded.dialog->getNameField()) << "the typing goes to the name";
    }

    ASSERT_TRUE (presets.loadPreset ("Fuzz"));
    // A temporary dialog, read and destroyed on this line, shows the loaded factory name as the
    // starting text.
    EXPECT_EQ (SaveAsDialog (presets).typed(), "Fuzz") << "a factory preset's name is where a variation of it starts";

    setParameter (component->getEngine().getProcessor(), ParameterIds::drive, 7.0f);
    SaveAsDialog dialog (presets);
    dialog.dialog->getNameField().setText ("Fuzz, softer");
    // The field takes Return but the save runs later through the message loop, so messages are
    // pumped for up to 2000 ms until the dialog has asked to close once.
    EXPECT_TRUE (dialog.dialog->getNameField().keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    // The field hands its Return on through the message loop.
    EXPECT_TRUE (MessagePump::runUntil ([&]
                                        { return dialog.closes == 1; },
                                        2000));
    EXPECT_EQ (presets.getShownText(), "Fuzz, softer");
    EXPECT_EQ (SaveAsDialog (presets).typed(), "Fuzz, softer");
}

TEST_F (StandaloneMainComponentTest, ARefusedNameIsSaidInTheSaveAsDialogWhichStaysOpenWithTheTyping)
{
    auto component = start ({ { "Studio", studio } });
    auto& presets = component->getPresetBox();
    const auto folder = user.appFolder().getChildFile ("Presets");
    // A folder where the file would go: the name is fine, the write is not.
    ASSERT_TRUE (folder.getChildFile ("Blocked.preset").createDirectory());

    // reasonHas is a piece of the reason, so each row checks which check refused the name.
    struct Row
    {
        const char* name;
        const char* reasonHas;
    };

    // Each row is refused by a different check: a separator, only spaces, a reserved name, a
    // factory name, and a name whose file cannot be written.
    const Row rows[] = {
        { "a/b", "cannot hold" },
        { "   ", "needs a name" },
        { "NUL", "reserves" },
        { "Fuzz", "factory preset" },
        { "Blocked", "cannot write" },
    };

    // One dialog takes every row: a refusal must leave it open with the typing in place for the
    // next try.
    SaveAsDialog dialog (presets);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        dialog.typeAndSave (row.name);
        EXPECT_EQ (dialog.closes, 0) << "still open";
        EXPECT_EQ (dialog.typed(), row.name) << "the typing kept";
        EXPECT_TRUE (dialog.dialog->getNoticeText().startsWith ("NOT SAVED: ")) << dialog.dialog->getNoticeText();
        EXPECT_TRUE (dialog.dialog->getNoticeText().contains (row.reasonHas)) << dialog.dialog->getNoticeText();
    }

    EXPECT_EQ (filesIn (folder), juce::StringArray ({ "Blocked.preset" })) << "nothing written";
    // The refusal is shown in the dialog only; the main window's notice stays empty.
    EXPECT_EQ (component->getNoticeText(), "") << "said in the dialog, where the name is";

    // A valid name then saves, closes the dialog once and loads the new preset.
    dialog.typeAndSave ("Encore");
    EXPECT_EQ (dialog.closes, 1);
    EXPECT_EQ (dialog.dialog->getNoticeText(), "") << "the success clears the refusal";
    EXPECT_TRUE (folder.getChildFile ("Encore.preset").existsAsFile());
    EXPECT_EQ (presets.getCurrentPreset(), "Encore");
}

TEST_F (StandaloneMainComponentTest, SavingAsATakenNameAsksToReplaceItAndBackKeepsTheTyping)
{
    auto component = start ({ { "Studio", studio } });
    auto& presets = component->getPresetBox();
    auto& processor = component->getEngine().getProcessor();
    const auto slap = user.appFolder().getChildFile ("Presets").getChildFile ("Slap.preset");

    // Slap is saved with drive 5 and the drive then moves to 10, so a replacement would show in
    // the file.
    setParameter (processor, ParameterIds::drive, 5.0f);
    ASSERT_EQ (presets.savePreset ("Slap"), "");
    setParameter (processor, ParameterIds::drive, 10.0f);

    // Spaces around a name are not kept in its file's name: "Slap " is "Slap".
    SaveAsDialog dialog (presets);
    // "Slap " is trimmed to "Slap", which exists, so the dialog asks before writing anything.
    dialog.typeAndSave ("Slap ");
    EXPECT_TRUE (dialog.dialog->isAskingToReplace());
    EXPECT_EQ (dialog.dialog->getNoticeText(), "\"Slap\" IS ONE OF YOUR PRESETS ALREADY. REPLACE IT?");
    EXPECT_EQ (savedDrive (slap), 5.0f) << "nothing replaced while asking";

    // Cancel while asking goes back to typing: the dialog stays open, the text is kept and the
    // question cleared.
    dialog.dialog->pressCancel();
    EXPECT_FALSE (dialog.dialog->isAskingToReplace());
    EXPECT_EQ (dialog.closes, 0) << "back to the name, not away";
    EXPECT_EQ (dialog.typed(), "Slap ");
    EXPECT_EQ (dialog.dialog->getNoticeText(), "");

    // Save asks again; a second Save confirms and replaces Slap with drive 10.
    dialog.dialog->pressSave();
    ASSERT_TRUE (dialog.dialog->isAskingToReplace());
    dialog.dialog->pressSave();
    EXPECT_EQ (dialog.closes, 1);
    EXPECT_EQ (savedDrive (slap), 10.0f) << "replaced";
    EXPECT_EQ (presets.getCurrentPreset(), "Slap");

    // Case counts on Linux: "slap" is a preset of its own, saved without a question.
    SaveAsDialog another (presets);
    // "slap" differs in case and is saved as a new file without a question.
    another.typeAndSave ("slap");
    EXPECT_FALSE (another.dialog->isAskingToReplace());
    EXPECT_EQ (another.closes, 1);
    EXPECT_EQ (filesIn (slap.getParentDirectory()), juce::StringArray ({ "Slap.preset", "slap.preset" }));
}

TEST_F (StandaloneMainComponentTest, ACorruptPresetIsListedAsUnreadableAndLeavesTheSettingsUnchanged)
{
    const auto folder = user.appFolder().getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    // A preset cut off inside an attribute, so it cannot be read.
    ASSERT_TRUE (folder.getChildFile ("Broken.preset").replaceWithText ("<PARAMETERS><PARAM id="));

    auto component = start ({ { "Studio", studio } });
    auto& presets = component->getPresetBox();
    auto& processor = component->getEngine().getProcessor();
    changeSettings (processor);

    ASSERT_EQ ((int) presets.getEntries().size(), PresetLibrary::numFactoryPresets() + 1);
    EXPECT_FALSE (presets.getEntries().back().usable);
    // Box ids are one-based, so numFactoryPresets() + 1 is the first user preset, here Broken,
    // shown disabled.
    EXPECT_FALSE (presets.getBox().isItemEnabled (PresetLibrary::numFactoryPresets() + 1)) << "dimmed in the list";

    EXPECT_FALSE (presets.loadPreset ("Broken"));
    // loadPresetAt takes a zero-based index: numFactoryPresets() is that same first user entry.
    EXPECT_FALSE (presets.loadPresetAt (PresetLibrary::numFactoryPresets()));
    // Both failed loads leave the changed settings exactly as they were.
    expectChangedSettings (processor);
    EXPECT_TRUE (folder.getChildFile ("Broken.preset").existsAsFile()) << "never deleted or replaced";
}

TEST_F (StandaloneMainComponentTest, AMidiFootswitchAndPedalLearntFromTheEditorSurviveARestart)
{
    // The null source stands for a MIDI input device; the engine is called directly, as an input's
    // callback would call it.
    auto send = [] (StandaloneMainComponent& component, const juce::MidiMessage& message)
    {
        // What a MIDI input chosen in the Audio Setup dialog calls, on its own thread.
        component.getEngine().handleIncomingMidiMessage (nullptr, message);
    };

    // MIDI changes reach the parameter through the message thread, so messages are pumped for up
    // to 2000 ms until the value arrives.
    auto settled = [] (OrvaneDeepcutAudioProcessor& processor, const char* id, float expected)
    {
        return MessagePump::runUntil ([&]
                                      { return parameterValue (processor, id) == expected; },
                                      2000);
    };

    {
        auto component = start ({ { "Studio", studio } });
        auto* editor = component->getEditor();
        auto& processor = component->getEngine().getProcessor();

        // Right-click on the down-tune switch: "learn", then the footswitch moves. No MIDI input
        // is on in a test, and the menu says so.
        EXPECT_EQ (menuTexts (editor->midiMenuFor (ParameterIds::downTuneOn)).joinIntoString (" | "),
                   "DOWN 1/2 STEP: NO MIDI CC BOUND (heading) | DOWN 1/2 STEP: learn MIDI controller | "
                   "DOWN 1/2 STEP: forget MIDI controller (disabled) | "
                       + component->whyNoControllerArrives() + " (disabled)");
        // The second menu entry is the learn item, whatever the parameter.
        EXPECT_EQ (menuTexts (editor->midiMenuFor (ParameterIds::compThreshold))[1], "COMP THRESHOLD: learn MIDI controller");

        // After "learn", the next controller binds, and that same message moves the switch: 127
        // on, 0 off.
        editor->applyMidiMenuChoice (ParameterIds::downTuneOn, OrvaneDeepcutAudioProcessorEditor::learnItemId);
        send (*component, juce::MidiMessage::controllerEvent (1, 64, 127));
        EXPECT_TRUE (settled (processor, ParameterIds::downTuneOn, 1.0f));
        send (*component, juce::MidiMessage::controllerEvent (1, 64, 0));
        EXPECT_TRUE (settled (processor, ParameterIds::downTuneOn, 0.0f));

        // An expression pedal on the drive knob, over its whole travel.
        editor->applyMidiMenuChoice (ParameterIds::drive, OrvaneDeepcutAudioProcessorEditor::learnItemId);
        // 127 is the top of the pedal's travel, which is the drive's top, 24.
        send (*component, juce::MidiMessage::controllerEvent (1, 11, 127));
        EXPECT_TRUE (settled (processor, ParameterIds::drive, 24.0f));

        // The treble learns and is forgotten again.
        editor->applyMidiMenuChoice (ParameterIds::treble, OrvaneDeepcutAudioProcessorEditor::learnItemId);
        send (*component, juce::MidiMessage::controllerEvent (1, 20, 0));
        EXPECT_EQ (processor.midiControl().controllerFor (ParameterIds::treble), 20);
        // Forgetting leaves noController, so treble is missing from the saved bindings.
        editor->applyMidiMenuChoice (ParameterIds::treble, OrvaneDeepcutAudioProcessorEditor::forgetItemId);
        EXPECT_EQ (processor.midiControl().controllerFor (ParameterIds::treble), MidiControl::noController);

        // Saved with the settings at the next check, not only at quit.
        component->checkAudioDevice();
        // Bindings are written as "cc=id", space-separated and ordered by controller number.
        EXPECT_EQ (readSavedValue (user.settingsFile(), "midiBindings"), "11=drive 64=downTuneOn");
    }

    auto component = start ({ { "Studio", studio } });
    auto& processor = component->getEngine().getProcessor();
    EXPECT_EQ (processor.midiControl().controllerFor (ParameterIds::downTuneOn), 64);
    EXPECT_EQ (processor.midiControl().controllerFor (ParameterIds::drive), 11);
    // Any value from 64 up counts as on, so 100 switches down-tune on.
    send (*component, juce::MidiMessage::controllerEvent (1, 64, 100));
    EXPECT_TRUE (settled (processor, ParameterIds::downTuneOn, 1.0f));

    // Program change n loads the n-th preset of the box's list: here the player's first.
    ASSERT_EQ (component->getPresetBox().savePreset ("Encore"), "");
    setParameter (processor, ParameterIds::drive, 3.0f);
    // Program change n selects the n-th entry of the list, counting from zero, so
    // numFactoryPresets() is the first user preset: Encore, saved with the drive of 24 restored
    // from the first run, over the 3 just set.
    send (*component, juce::MidiMessage::programChange (1, PresetLibrary::numFactoryPresets()));
    EXPECT_TRUE (settled (processor, ParameterIds::drive, 24.0f));
    EXPECT_EQ (component->getPresetBox().getCurrentPreset(), "Encore");
}

namespace
{
// A footswitch pressed and let go on controller `cc`, as a MIDI input delivers it on its own
// thread, then the window's display tick.
void pressFootswitch (StandaloneMainComponent& component, int cc)
{
    // Press and release arrive as the MIDI thread would deliver them.
    component.getEngine().handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, cc, 127));
    component.getEngine().handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, cc, 0));
    // actOnFootswitches applies on the message thread what the MIDI messages left pending.
    component.actOnFootswitches();
}
} // namespace

TEST_F (StandaloneMainComponentTest, AFootswitchLearntOnMuteSwitchesItOncePerPress)
{
    auto component = start ({ { "Studio", studio } });
    auto& engine = component->getEngine();
    // The reason text is reused below, both in the menu and on the notice line.
    const auto noInput = component->whyNoControllerArrives();
    ASSERT_TRUE (noInput.startsWith ("NO MIDI INPUT IS ")) << "none is on in a test";
    EXPECT_TRUE (noInput.contains ("AUDIO SETUP"));

    // muteMidiMenu returns a menu object that both lists the items and applies a choice.
    auto menu = component->muteMidiMenu();
    EXPECT_EQ (menuTexts (menu.getMenu()).joinIntoString (" | "),
               "MUTE: NO MIDI CC BOUND (heading) | MUTE: learn MIDI controller | MUTE: forget MIDI controller (disabled) | " + noInput + " (disabled)");

    // Learning with no input on says so on the notice line too, once the menu has gone; MUTE
    // is outlined until a controller arrives.
    menu.choose (MidiLearnMenu::learnItemId);
    // The notice appears only once the window acts on footswitches, after the menu has gone.
    component->actOnFootswitches();
    EXPECT_EQ (component->getNoticeText(), noInput);
    EXPECT_EQ (component->getOutlinedAsLearning(), &component->getMuteButton());
    component->dismissNotice();

    // The press that teaches only teaches.
    pressFootswitch (*component, 80);
    // The teaching press only binds CC 80: the outline clears, the heading names the controller
    // and mute stays off.
    EXPECT_EQ (component->getOutlinedAsLearning(), nullptr);
    EXPECT_EQ (menuTexts (component->muteMidiMenu().getMenu())[0], "MUTE: MIDI CC 80 (heading)");
    EXPECT_FALSE (engine.isMuted());

    struct Row
    {
        int value;
        bool mutedAfter;
    };

    // Down (127) and up (0): a press switches, the release and a held switch do nothing.
    const Row rows[] = { { 127, true }, { 127, true }, { 0, true }, { 127, false }, { 0, false }, { 64, true }, { 63, true } };

    // The rows trace the edge: 127 from released is a press (on), 127 again is held, 0 releases,
    // 127 toggles off, 0 releases, 64 is a press (on) and 63 a release.
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.value);
        engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 80, row.value));
        // The display tick acts on the pending footswitch too.
        component->timerCallback();
        EXPECT_EQ (engine.isMuted(), row.mutedAfter);
        EXPECT_EQ (component->getMuteButton().getToggleState(), row.mutedAfter) << "the button shows it";
    }

    // The button and the foot take turns.
    component->getMuteButton().setToggleState (false, juce::sendNotificationSync);
    // Once the button has unmuted, the next press mutes: the footswitch toggles from the current
    // state, whoever set it.
    pressFootswitch (*component, 80);
    EXPECT_TRUE (engine.isMuted());
}

TEST_F (StandaloneMainComponentTest, FootswitchesStepThroughThePresetsOverUnreadableOnesAndStopAtTheEnds)
{
    const auto folder = user.appFolder().getChildFile ("Presets");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("Broken.preset").replaceWithText ("<PARAMETERS><PARAM id="));

    auto component = start ({ { "Studio", studio } });
    auto& presets = component->getPresetBox();
    ASSERT_EQ (presets.savePreset ("A"), "");
    ASSERT_EQ (presets.savePreset ("C"), "");

    auto menu = component->presetMidiMenu();
    const auto texts = menuTexts (menu.getMenu());
    // Three items each for next and previous (heading, learn, forget) and the no-input line make
    // seven; index 4 is previous-preset learn.
    ASSERT_EQ (texts.size(), 7);
    EXPECT_EQ (texts[0], "NEXT PRESET: NO MIDI CC BOUND (heading)");
    EXPECT_EQ (texts[4], "PREVIOUS PRESET: learn MIDI controller");

    menu.choose (MidiLearnMenu::learnItemId);
    component->actOnFootswitches();
    EXPECT_EQ (component->getOutlinedAsLearning(), &presets);
    pressFootswitch (*component, 20);
    // The second control's items come two after the first's.
    component->presetMidiMenu().choose (2 + MidiLearnMenu::learnItemId);
    pressFootswitch (*component, 21);
    ASSERT_EQ (component->getEngine().getProcessor().midiControl().controllerFor (MidiActions::nextPreset), 20);
    ASSERT_EQ (component->getEngine().getProcessor().midiControl().controllerFor (MidiActions::previousPreset), 21);

    // The controller numbers just learnt: 20 steps forward, 21 back.
    const auto next = 20, previous = 21;

    struct Row
    {
        int cc;
        const char* loadedAfter;
    };

    // The list: the five factory presets, then A, Broken (unreadable) and C.
    const Row rows[] = {
        { next, "Warm Finger" },
        { previous, "Clean DI" },
        { previous, "Clean DI" }, // the first stays
        { next, "Warm Finger" },
    };

    // From the first factory preset: next goes to the second, previous returns, and another
    // previous stays at the first.
    ASSERT_TRUE (presets.loadPreset ("Clean DI"));

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.loadedAfter);
        pressFootswitch (*component, row.cc);
        EXPECT_EQ (presets.getCurrentPreset(), row.loadedAfter);
    }

    // From the last factory preset, next reaches A, then C over the unreadable Broken, then stays
    // at C, the end.
    ASSERT_TRUE (presets.loadPreset ("Drop-Tuned Doom"));

    for (const auto* expected : { "A", "C", "C" })
    {
        SCOPED_TRACE (expected);
        pressFootswitch (*component, next);
        EXPECT_EQ (presets.getCurrentPreset(), expected);
    }

    pressFootswitch (*component, previous);
    EXPECT_EQ (presets.getCurrentPreset(), "A") << "back over the unreadable one";

    // With none loaded, the first step back goes to the end of the list.
    ASSERT_EQ (presets.deletePreset ("A"), "");
    // Deleting A, the loaded preset, leaves none loaded, so this step back starts from the end.
    pressFootswitch (*component, previous);
    EXPECT_EQ (presets.getCurrentPreset(), "C");
}

TEST_F (StandaloneMainComponentTest, BindingsSavedBeforeFootswitchJobsStillLoadAndTheJobsAreSavedBesideThem)
{
    // The settings file as the app wrote it before MUTE and the presets could learn.
    {
        // Only parameter bindings, with no mute or preset jobs, and in an order other than the one
        // the app writes.
        juce::XmlElement document ("PROPERTIES");
        auto* entry = document.createNewChildElement ("VALUE");
        entry->setAttribute ("name", "midiBindings");
        entry->setAttribute ("val", "64=downTuneOn 11=drive");
        writeSettingsText (user.settingsFile(), document.toString());
    }

    {
        auto component = start ({ { "Studio", studio } });
        auto& midi = component->getEngine().getProcessor().midiControl();
        EXPECT_EQ (midi.controllerFor (ParameterIds::downTuneOn), 64);
        EXPECT_EQ (midi.controllerFor (ParameterIds::drive), 11);
        EXPECT_EQ (component->getNoticeText(), "");

        component->muteMidiMenu().choose (MidiLearnMenu::learnItemId);
        pressFootswitch (*component, 80);
        component->presetMidiMenu().choose (MidiLearnMenu::learnItemId);
        pressFootswitch (*component, 20);
        component->checkAudioDevice();
        // Old and new bindings are saved together, ordered by controller number.
        EXPECT_EQ (readSavedValue (user.settingsFile(), "midiBindings"), "11=drive 20=nextPreset 64=downTuneOn 80=mute");
    }

    auto component = start ({ { "Studio", studio } });
    auto& midi = component->getEngine().getProcessor().midiControl();
    EXPECT_EQ (midi.controllerFor (MidiActions::mute), 80);
    EXPECT_EQ (midi.controllerFor (MidiActions::nextPreset), 20);
    EXPECT_EQ (midi.controllerFor (ParameterIds::downTuneOn), 64);
    // The restored CC 80 binding toggles mute after the restart.
    pressFootswitch (*component, 80);
    EXPECT_TRUE (component->getEngine().isMuted());
}

TEST_F (StandaloneMainComponentTest, AFloodOfMidiStallsNeitherTheAudioNorTheWindow)
{
    FakeAudioIODeviceType* type = nullptr;
    auto component = start ({ { "Studio", studio } }, &type);
    auto& engine = component->getEngine();
    auto* device = type->getCurrentDevice();
    ASSERT_NE (device, nullptr);

    // Learning starts, and the next controller, CC 7, becomes bass's controller.
    engine.getProcessor().midiControl().startLearning (ParameterIds::bass);
    engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, 0));

    // A runaway controller on another thread, as fast as it can send, until the test is done.
    std::atomic<bool> flooding { true };
    std::atomic<long> sent { 0 };
    // The thread sends CC 7 with values cycling 0 to 126 until told to stop; `sent` counts the
    // messages for the check at the end.
    std::thread flood ([&]
                       {
                           for (int value = 0; flooding.load(); ++value, sent.fetch_add (1))
                               engine.handleIncomingMidiMessage (nullptr, juce::MidiMessage::controllerEvent (1, 7, value % 127)); });

    // Meanwhile the device plays blocks and the window's message loop keeps turning: the knob
    // follows the controller and the display ticks.
    auto blocks = 0;
    auto moves = 0;
    auto lastBass = parameterValue (engine.getProcessor(), ParameterIds::bass);

    // 40 rounds of 8 blocks, 10 ms of message pumping and a display tick each: 320 blocks in all.
    for (int round = 0; round < 40; ++round)
    {
        for (int i = 0; i < 8; ++i, ++blocks)
            device->renderBlock (256);

        MessagePump::run (10);
        component->timerCallback();

        // A change in bass between rounds counts as a move.
        if (const auto bass = parameterValue (engine.getProcessor(), ParameterIds::bass); bass != lastBass)
        {
            ++moves;
            lastBass = bass;
        }
    }

    // The flood stops and the thread is joined before the counts are read.
    flooding = false;
    flood.join();

    // More than 10,000 messages shows the flood ran alongside the rounds.
    EXPECT_GT (sent.load(), 10000) << "a flood, not a trickle";
    // Every block rendered in the loop was counted by the device, so no render call was dropped
    // while the flood ran.
    EXPECT_EQ (device->blocksRendered.load(), blocks);
    EXPECT_GT (moves, 5) << "the message thread kept applying the latest value";
}

TEST_F (StandaloneMainComponentTest, ThePresetLoadedLastIsShownAgainAfterARestartMarkedIfTheSettingsDiffer)
{
    {
        auto component = start ({ { "Studio", studio } });
        // Loading Fuzz and quitting saves the preset's name with the settings.
        ASSERT_TRUE (component->getPresetBox().loadPreset ("Fuzz"));
    }

    {
        auto component = start ({ { "Studio", studio } });
        EXPECT_EQ (component->getPresetBox().getShownText(), "Fuzz");
        // Treble changed after loading; the state saved at quit keeps it.
        setParameter (component->getEngine().getProcessor(), ParameterIds::treble, 1.5f);
    }

    {
        auto component = start ({ { "Studio", studio } });
        // The restored knobs differ from Fuzz, so the name comes back marked.
        EXPECT_EQ (component->getPresetBox().getShownText(), "Fuzz *") << "the settings kept differ from the preset";
        ASSERT_EQ (component->getPresetBox().savePreset ("Mine"), "");
    }

    // A preset deleted between two starts is not shown; the settings stay as they were.
    ASSERT_TRUE (user.appFolder().getChildFile ("Presets").getChildFile ("Mine.preset").deleteFile());
    // Mine is gone at this start: no name is shown and treble stays 1.5 from the state file.
    auto component = start ({ { "Studio", studio } });
    EXPECT_EQ (component->getPresetBox().getShownText(), "");
    EXPECT_EQ (parameterValue (component->getEngine().getProcessor(), ParameterIds::treble), 1.5f);
}

// The tuner's reference pitch and MUTE WHILE TUNING are the player's, kept in the settings file
// as soon as they change and back at the next start; a value the file holds that is not one the
// app writes leaves the default (440 Hz, the option off) without a notice.
TEST_F (StandaloneMainComponentTest, TheTunersReferencePitchAndMuteWhileTuningAreRemembered)
{
    {
        auto component = start ({ { "Studio", studio } });
        auto* editor = component->getEditor();
        ASSERT_NE (editor, nullptr);
        // 440 Hz is the reference with nothing saved.
        EXPECT_EQ (editor->getTunerReference(), 440.0f) << "at a first start";
        EXPECT_FALSE (component->getMuteWhileTuningButton().getToggleState());
        EXPECT_TRUE (component->getMuteWhileTuningButton().isVisible());

        // As the large view's buttons step it.
        editor->setTunerReference (432.0f);
        // onTunerReferenceChange is the callback the window hangs on the editor; calling it does
        // what the buttons' change does.
        editor->onTunerReferenceChange (432.0f);
        // Saved at once as a whole number, "432".
        EXPECT_EQ (readSavedValue (user.settingsFile(), "tunerReference"), "432") << "saved at once";

        component->getMuteWhileTuningButton().setToggleState (true, juce::sendNotificationSync);
        EXPECT_TRUE (component->getEngine().isMutedWhileTuning());
        EXPECT_EQ (readSavedValue (user.settingsFile(), "muteWhileTuning"), "1") << "saved at once";
        // Muting while tuning is a separate engine flag from MUTE.
        EXPECT_FALSE (component->getEngine().isMuted()) << "MUTE itself stays off";
    }

    {
        auto component = start ({ { "Studio", studio } });
        EXPECT_EQ (component->getEditor()->getTunerReference(), 432.0f);
        EXPECT_TRUE (component->getMuteWhileTuningButton().getToggleState());
        EXPECT_TRUE (component->getEngine().isMutedWhileTuning());

        component->getMuteWhileTuningButton().setToggleState (false, juce::sendNotificationSync);
        EXPECT_FALSE (component->getEngine().isMutedWhileTuning());
        // Turning the option off removes the key rather than writing "0".
        EXPECT_EQ (readSavedValue (user.settingsFile(), "muteWhileTuning"), "<missing>");
    }

    struct Row
    {
        const char* reference;
        float expected;
        const char* mute;
        bool muted;
    };

    // The reference loads only as a whole number from 430 to 450, however written ("4.32e2" is
    // 432); others fall back to 440. Only an exact "1" turns the mute option on: "true", "2" and "
    // 1" do not.
    const Row rows[] = {
        { "450", 450.0f, "1", true },
        { "430", 430.0f, "0", false },
        { "429", 440.0f, "true", false },
        { "451", 440.0f, "yes", false },
        { "432.5", 440.0f, "", false },
        { "nan", 440.0f, "2", false },
        { "4.32e2", 432.0f, " 1", false },
        { "A4", 440.0f, "on", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.reference) + " / " + row.mute);
        user.appFolder().deleteRecursively();
        juce::XmlElement document ("PROPERTIES");

        // Both keys go into one document per row, written by hand so values the app never writes
        // can be tested.
        for (const auto& [key, value] : { std::pair { "tunerReference", row.reference }, std::pair { "muteWhileTuning", row.mute } })
        {
            auto* entry = document.createNewChildElement ("VALUE");
            entry->setAttribute ("name", key);
            entry->setAttribute ("val", value);
        }

        writeSettingsText (user.settingsFile(), document.toString());
        auto component = start ({ { "Studio", studio } });
        EXPECT_EQ (component->getEditor()->getTunerReference(), row.expected);
        EXPECT_EQ (component->getMuteWhileTuningButton().getToggleState(), row.muted);
        EXPECT_EQ (component->getEngine().isMutedWhileTuning(), row.muted);
        // A rejected value falls back silently, with no notice.
        EXPECT_EQ (component->getNoticeText(), "");
    }
}

// Switching the tuner on or off is no change to the preset loaded: the box shows no mark, and
// loading another preset leaves the tuner as it is.
TEST_F (StandaloneMainComponentTest, TheTunerSwitchIsNoChangeToAPresetAndPresetsLeaveItAlone)
{
    auto component = start ({ { "Studio", studio } });
    auto& presets = component->getPresetBox();
    auto& processor = component->getEngine().getProcessor();

    ASSERT_TRUE (presets.loadPreset ("Fuzz"));
    // The tuner goes on while Fuzz is loaded; it must not mark the preset.
    setParameter (processor, ParameterIds::tunerOn, 1.0f);
    presets.checkForChanges();
    EXPECT_EQ (presets.getShownText(), "Fuzz");
    EXPECT_FALSE (presets.isModified());

    ASSERT_TRUE (presets.loadPreset ("Clean DI"));
    // Loading Clean DI leaves the tuner on, so presets do not carry it.
    EXPECT_EQ (parameterValue (processor, ParameterIds::tunerOn), 1.0f);
    setParameter (processor, ParameterIds::tunerOn, 0.0f);
    presets.checkForChanges();
    EXPECT_EQ (presets.getShownText(), "Clean DI");

    setParameter (processor, ParameterIds::drive, 21.0f);
    presets.checkForChanges();
    // A sound parameter, unlike the tuner, marks the preset as changed.
    EXPECT_EQ (presets.getShownText(), "Clean DI *") << "a sound setting still marks it";
}
