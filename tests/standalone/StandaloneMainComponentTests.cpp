#include "FakeAudioDevice.h"
#include "FileFailures.h"
#include "IsolatedUser.h"

#include "processor/AtomicFileWriter.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "standalone/StandaloneFiles.h"
#include "standalone/StandaloneMainComponent.h"

#include <gtest/gtest.h>

#include <cmath>
#include <unistd.h>

namespace
{
juce::String readSavedInput (const juce::File& settingsFile)
{
    juce::PropertiesFile::Options options;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    options.doNotSave = true;
    juce::PropertiesFile reader (settingsFile, options);
    return reader.getValue ("bassInput", "<missing>");
}

void writeSavedInput (const juce::File& settingsFile, const juce::String& value)
{
    settingsFile.getParentDirectory().createDirectory();
    juce::XmlElement document ("PROPERTIES");
    auto* entry = document.createNewChildElement ("VALUE");
    entry->setAttribute ("name", "bassInput");
    entry->setAttribute ("val", value);
    ASSERT_TRUE (settingsFile.replaceWithText (document.toString()));
}

void setParameter (OrvaneDeepcutAudioProcessor& processor, const char* id, float realValue)
{
    auto* parameter = processor.parameters.valueTreeState().getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (realValue));
}

float parameterValue (OrvaneDeepcutAudioProcessor& processor, const char* id)
{
    return processor.parameters.valueTreeState().getRawParameterValue (id)->load();
}

// Every parameter equals its default, taken from a processor that never saw any state.
void expectDefaults (OrvaneDeepcutAudioProcessor& processor)
{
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
    for (auto& [id, value] : changedSettings)
        setParameter (processor, id, value);
}

void expectChangedSettings (OrvaneDeepcutAudioProcessor& processor)
{
    for (auto& [id, value] : changedSettings)
        EXPECT_NEAR (parameterValue (processor, id), value, 1.0e-4) << id;
}

juce::StringArray itemTexts (juce::ComboBox& box)
{
    juce::StringArray texts;

    for (int i = 0; i < box.getNumItems(); ++i)
        texts.add (box.getItemText (i) + "#" + juce::String (box.getItemId (i)));

    return texts;
}

class StandaloneMainComponentTest : public ::testing::Test
{
protected:
    IsolatedUser user;
};
} // namespace

TEST_F (StandaloneMainComponentTest, FirstStartCreatesTheFolderAndDestructionWritesBothFiles)
{
    ASSERT_FALSE (user.appFolder().exists());

    {
        StandaloneMainComponent component;

        EXPECT_TRUE (user.appFolder().isDirectory());
        EXPECT_EQ (StandalonePersistence::getStateFile(), user.stateFile());
        EXPECT_EQ (StandalonePersistence::getSettingsFile(), user.settingsFile());
        expectDefaults (component.getEngine().processor);
        EXPECT_EQ (component.getBassInputBox().getSelectedId(), 1);
        EXPECT_EQ (component.getEngine().getInputChannel(), 0);
        EXPECT_EQ (component.getWidth(), 760);
        EXPECT_EQ (component.getHeight(), 790);
        ASSERT_NE (component.getEditor(), nullptr);
        EXPECT_TRUE (component.getEditor()->isVisible());
    }

    ASSERT_TRUE (user.stateFile().existsAsFile());
    ASSERT_TRUE (user.settingsFile().existsAsFile());
    EXPECT_EQ (readSavedInput (user.settingsFile()), "0");

    // The state file is exactly the processor's blob.
    OrvaneDeepcutAudioProcessor fresh;
    juce::MemoryBlock expected;
    fresh.getStateInformation (expected);
    EXPECT_EQ (readWhole (user.stateFile()), expected);

    const auto leftovers = user.appFolder().findChildFiles (juce::File::findFilesAndDirectories, false, "*");
    EXPECT_EQ (leftovers.size(), 2) << "only the two files, no temporary ones";
}

TEST_F (StandaloneMainComponentTest, ASecondStartRestoresChangedParametersAndTheInputChoice)
{
    {
        StandaloneMainComponent component;
        changeSettings (component.getEngine().processor);
        component.getBassInputBox().setSelectedId (2, juce::sendNotificationSync);
    }

    StandaloneMainComponent component;
    expectChangedSettings (component.getEngine().processor);
    EXPECT_EQ (component.getBassInputBox().getSelectedId(), 2);
    EXPECT_EQ (component.getEngine().getInputChannel(), 1);
}

TEST_F (StandaloneMainComponentTest, ChangingTheInputBoxWritesTheSettingsFileAtOnce)
{
    StandaloneMainComponent component;
    ASSERT_EQ (component.getBassInputBox().getNumItems(), 2);

    component.getBassInputBox().setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (readSavedInput (user.settingsFile()), "1");
    EXPECT_EQ (component.getEngine().getInputChannel(), 1);

    component.getBassInputBox().setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (readSavedInput (user.settingsFile()), "0");
    EXPECT_EQ (component.getEngine().getInputChannel(), 0);
}

TEST_F (StandaloneMainComponentTest, ListsTheDeviceInputsByNameAndNamesUnnamedOnesInputN)
{
    StandaloneMainComponent component;

    // With no device at all (no sound card, no JACK server here) the box still offers two inputs.
    if (component.getEngine().deviceManager.getCurrentAudioDevice() == nullptr)
    {
        EXPECT_EQ (itemTexts (component.getBassInputBox()), juce::StringArray ({ "Input 1#1", "Input 2#2" }));
    }

    FakeDeviceLayout layout;
    layout.inputNames = { "Bass DI", "", "Mic 3", "" };
    ASSERT_NE (switchToFakeDevice (component.getEngine().deviceManager, layout), nullptr);
    component.refreshInputList();

    EXPECT_EQ (itemTexts (component.getBassInputBox()), juce::StringArray ({ "Bass DI#1", "Input 2#2", "Mic 3#3", "Input 4#4" }));
}

TEST_F (StandaloneMainComponentTest, ASavedChoiceSelectsItsItemClampedToTheListAndNeverWrapped)
{
    struct Row
    {
        const char* saved;
        int numItems;
        int expectedId;
    };

    const Row rows[] = {
        { "0", 5, 1 },
        { "3", 5, 4 },
        { "4", 5, 5 },
        { "5", 5, 5 },
        { "-1", 5, 1 },
        { "-2147483649", 5, 1 },
        { "4294967297", 5, 5 }, // 2^32 + 1: a 32-bit parse wraps this to 1
        { "99999999999999999999999", 5, 5 },
        { "1e300", 5, 5 },
        { "2.7", 5, 3 },
        { "  2 ", 5, 3 },
        { "abc", 5, 1 },
        { "", 5, 1 },
        { "nan", 5, 1 },
        { "inf", 5, 5 },
        { "3", 0, 1 },
        { "3", 1, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("saved \"") + row.saved + "\" of " + juce::String (row.numItems));
        EXPECT_EQ (StandaloneMainComponent::itemIdForSavedInput (row.saved, row.numItems), row.expectedId);
    }
}

TEST_F (StandaloneMainComponentTest, AHandEditedSettingsFileSelectsAnItemOfTheList)
{
    struct Row
    {
        const char* saved;
        int expectedId; // of the two fallback inputs
    };

    const Row rows[] = { { "1", 2 }, { "-7", 1 }, { "99999999999999", 2 }, { "bass", 1 } };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.saved);
        writeSavedInput (user.settingsFile(), row.saved);

        StandaloneMainComponent component;
        ASSERT_EQ (component.getBassInputBox().getNumItems(), 2);
        EXPECT_EQ (component.getBassInputBox().getSelectedId(), row.expectedId);
        EXPECT_EQ (component.getEngine().getInputChannel(), row.expectedId - 1);
    }

    // And a settings file that is not XML at all counts as no choice.
    ASSERT_TRUE (user.settingsFile().replaceWithText ("<PROPERTIES><VALUE name=\"bassInput\" val=\"1\""));
    StandaloneMainComponent component;
    EXPECT_EQ (component.getBassInputBox().getSelectedId(), 1);
}

TEST_F (StandaloneMainComponentTest, AnUnusableStateFileLeavesTheDefaults)
{
    // A real blob with changed settings, to cut short below.
    juce::MemoryBlock validBlob;
    {
        OrvaneDeepcutAudioProcessor processor;
        changeSettings (processor);
        processor.getStateInformation (validBlob);
    }
    ASSERT_GT (validBlob.getSize(), 16u);

    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> arrange;
    };

    const Row rows[] = {
        { "missing", [] (const juce::File&) {} },
        { "empty", [] (const juce::File& file)
          { file.create(); } },
        { "not a state blob", [] (const juce::File& file)
          { file.replaceWithText ("this is not what the processor saves"); } },
        { "cut short", [&] (const juce::File& file)
          { file.replaceWithData (validBlob.getData(), validBlob.getSize() / 2); } },
        { "oversized", [&] (const juce::File& file)
          {
              juce::MemoryBlock huge (validBlob);
              huge.ensureSize ((size_t) ParameterLayer::maximumStateBlobBytes + 1, true);
              file.replaceWithData (huge.getData(), huge.getSize());
          } },
        { "a folder", [] (const juce::File& file)
          {
              file.createDirectory();
              file.getChildFile ("inside").replaceWithText ("kept");
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        user.appFolder().deleteRecursively();
        user.appFolder().createDirectory();
        row.arrange (user.stateFile());

        {
            StandaloneMainComponent component;
            expectDefaults (component.getEngine().processor);
        }

        if (juce::String (row.name) == "a folder")
        {
            EXPECT_TRUE (user.stateFile().getChildFile ("inside").existsAsFile()) << "the folder must be left alone";
        }
        else
        {
            EXPECT_TRUE (user.stateFile().existsAsFile()) << "quitting writes a good file over it";
        }
    }
}

TEST_F (StandaloneMainComponentTest, ASaveThatCannotBeWrittenKeepsBothOldFilesByteIdentical)
{
    struct Row
    {
        const char* name;
        std::function<std::shared_ptr<void> (IsolatedUser&)> makeSavingFail;
    };

    std::vector<Row> rows {
        { "full disk", [] (IsolatedUser&)
          {
              auto fullDisk = std::make_shared<ScopedFullDisk>();
              EXPECT_TRUE (fullDisk->isActive());
              return std::shared_ptr<void> (fullDisk);
          } },
        { "temporary files blocked", [] (IsolatedUser& isolated)
          {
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
                              return std::shared_ptr<void> (nullptr, [&isolated] (void*)
                                                            { isolated.appFolder().setReadOnly (false); });
                          } });
    }

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        user.appFolder().deleteRecursively();

        {
            StandaloneMainComponent component;
            changeSettings (component.getEngine().processor);
            component.getBassInputBox().setSelectedId (2, juce::sendNotificationSync);
        }

        const auto oldState = readWhole (user.stateFile());
        const auto oldSettings = readWhole (user.settingsFile());
        ASSERT_GT (oldState.getSize(), 0u);
        ASSERT_GT (oldSettings.getSize(), 0u);

        {
            auto component = std::make_unique<StandaloneMainComponent>();
            const auto failure = row.makeSavingFail (user);

            setParameter (component->getEngine().processor, ParameterIds::drive, 3.0f);
            component->getBassInputBox().setSelectedId (1, juce::sendNotificationSync);
            component = nullptr; // quits while saving cannot succeed
        }

        EXPECT_EQ (readWhole (user.stateFile()), oldState);
        EXPECT_EQ (readWhole (user.settingsFile()), oldSettings);
        EXPECT_FALSE (AtomicFileWriter::temporaryFileFor (user.stateFile()).existsAsFile());
        EXPECT_FALSE (AtomicFileWriter::temporaryFileFor (user.settingsFile()).existsAsFile());
    }
}

TEST_F (StandaloneMainComponentTest, ChoosingAnInactiveInputActivatesItAndFeedsItToTheProcessor)
{
    StandaloneMainComponent component;
    auto& engine = component.getEngine();

    FakeDeviceLayout layout;
    layout.inputNames = { "In 1", "In 2", "In 3", "In 4" };
    layout.outputNames = { "Out 1", "Out 2", "Out 3" };
    auto* device = switchToFakeDevice (engine.deviceManager, layout);
    ASSERT_NE (device, nullptr);
    component.refreshInputList();
    ASSERT_EQ (component.getBassInputBox().getNumItems(), 4);
    ASSERT_EQ (device->getActiveInputChannels(), juce::BigInteger (0b0011)) << "two inputs are active by default";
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
        component.getBassInputBox().setSelectedId (row.itemId, juce::sendNotificationSync);

        // The device object stays; only its channels change.
        ASSERT_EQ (engine.deviceManager.getCurrentAudioDevice(), device);
        EXPECT_EQ (device->getActiveInputChannels(), row.expectedActive);
        EXPECT_EQ (device->getActiveOutputChannels(), outputsBefore);
        EXPECT_EQ (device->getCurrentSampleRate(), layout.sampleRate);
        EXPECT_EQ (engine.getInputChannel(), row.expectedEngineIndex);

        device->renderBlock (layout.blockSize);
        EXPECT_NEAR (engine.processor.readOuts().inputLevelDb.load(), 20.0f * std::log10 (0.1f * (float) row.itemId), 1.0e-3);
        EXPECT_EQ (readSavedInput (user.settingsFile()), juce::String (row.itemId - 1));
    }
}

TEST_F (StandaloneMainComponentTest, LaysOutTheTopBarAndGivesTheEditorTheRest)
{
    struct Row
    {
        int width, height;
        juce::Rectangle<int> label, box, button, editor;
    };

    const Row rows[] = {
        { 760, 790, { 10, 8, 95, 34 }, { 120, 8, 210, 34 }, { 350, 8, 120, 34 }, { 0, 50, 760, 740 } },
        // Narrow: later slots get what is left, never a negative size.
        { 300, 790, { 10, 8, 95, 34 }, { 120, 8, 175, 34 }, { 305, 8, 0, 34 }, { 0, 50, 300, 740 } },
        // Lower than the bar: the bar takes it all and the editor gets nothing.
        { 760, 30, { 10, 8, 95, 14 }, { 120, 8, 210, 14 }, { 350, 8, 120, 14 }, { 0, 30, 760, 0 } },
    };

    StandaloneMainComponent component;
    juce::Component* label = nullptr;

    for (auto* child : component.getChildren())
        if (dynamic_cast<juce::Label*> (child) != nullptr)
            label = child;

    ASSERT_NE (label, nullptr);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.width) + " x " + juce::String (row.height));
        component.setSize (row.width, row.height);

        EXPECT_EQ (label->getBounds(), row.label);
        EXPECT_EQ (component.getBassInputBox().getBounds(), row.box);
        EXPECT_EQ (component.getAudioSetupButton().getBounds(), row.button);
        EXPECT_EQ (component.getEditor()->getBounds(), row.editor);
    }
}
