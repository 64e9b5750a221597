#include "FakeAudioDevice.h"
#include "support/IsolatedUser.h"

#include "standalone/DeviceKeeper.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

TEST (DeviceKeeperSavedInput, ASavedPositionSelectsItsInputClampedToTheListAndNeverWrapped)
{
    struct Row
    {
        const char* saved;
        int numInputs;
        int expectedIndex;
    };

    // Positions above the list clamp to its last index, and negative or unparsable text goes to 0.
    // A fraction truncates, so "2.7" gives 2. Huge values still clamp rather than wrap. With no
    // inputs, or a single one, every position gives 0.
    const Row rows[] = {
        { "0", 5, 0 },
        { "3", 5, 3 },
        { "4", 5, 4 },
        { "5", 5, 4 },
        { "-1", 5, 0 },
        { "-2147483649", 5, 0 },
        { "4294967297", 5, 4 }, // 2^32 + 1: a 32-bit parse wraps this to 1
        { "99999999999999999999999", 5, 4 },
        { "1e300", 5, 4 },
        { "2.7", 5, 2 },
        { "  2 ", 5, 2 },
        { "abc", 5, 0 },
        { "", 5, 0 },
        { "nan", 5, 0 },
        { "inf", 5, 4 },
        { "3", 0, 0 },
        { "3", 1, 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("saved \"") + row.saved + "\" of " + juce::String (row.numInputs));
        EXPECT_EQ (DeviceKeeper::savedInputIndex (row.saved, row.numInputs), row.expectedIndex);
    }
}

TEST (DeviceKeeperSavedInput, TheSavedChannelNameWinsOverTheSavedPosition)
{
    struct Row
    {
        const char* name;
        const char* savedName;
        const char* savedIndex;
        juce::StringArray inputs;
        int expectedIndex;
    };

    // A saved name found anywhere in the list wins, even if the saved position points elsewhere.
    // The position is used only when the name is not found, so a name differing in case falls back
    // to the position.
    const Row rows[] = {
        { "the name where it is now", "capture_3", "0", { "capture_1", "capture_2", "capture_3" }, 2 },
        { "the name moved", "capture_3", "2", { "capture_3", "capture_1", "capture_2" }, 0 },
        { "no such name: the position", "capture_4", "1", { "capture_1", "capture_2" }, 1 },
        { "no name saved (an older file)", "", "1", { "capture_1", "capture_2" }, 1 },
        { "names compare exactly", "Capture_1", "1", { "capture_1", "capture_2" }, 1 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (DeviceKeeper::savedInputIndex (row.savedName, row.savedIndex, row.inputs), row.expectedIndex);
    }
}

namespace
{
// A player's earlier choice: the studio interface, its third input.
std::unique_ptr<juce::XmlElement> studioSetup()
{
    // The device type must be the fake type's name, so that the fake device types given to the
    // engine can match this setup.
    auto setup = std::make_unique<juce::XmlElement> ("DEVICESETUP");
    setup->setAttribute ("deviceType", FakeAudioIODevice::typeName);
    setup->setAttribute ("audioOutputDeviceName", "Studio");
    setup->setAttribute ("audioInputDeviceName", "Studio");
    return setup;
}

juce::String deviceNamedIn (const juce::XmlElement* setup)
{
    return setup != nullptr ? setup->getStringAttribute ("audioInputDeviceName") : "<none>";
}

// A keeper over an engine that started with the studio interface unplugged: the laptop's own
// device plays, standing in for it.
struct StandingIn
{
    // The order matters: the persistence must hold the studio setup and input 2 before the engine
    // is built from it. Only "Laptop" is offered, so the engine falls back to it, and
    // adoptOpenedDevice lets the keeper notice it is standing in.
    StandingIn()
    {
        persistence.setDeviceSetup (studioSetup());
        persistence.setInput (2, "In 3");
        engine = std::make_unique<StandaloneAudioEngine> (persistence.getDeviceSetup(), fakeDeviceTypes ({ { "Laptop", laptop } }, &type));
        keeper = std::make_unique<DeviceKeeper> (*engine, persistence);
        keeper->adoptOpenedDevice();
    }

    IsolatedUser user;
    StandalonePersistence persistence;
    // Passed by address into fakeDeviceTypes, so a test can later offer more devices, such as the
    // studio one, through it.
    FakeAudioIODeviceType* type = nullptr;
    std::unique_ptr<StandaloneAudioEngine> engine;
    std::unique_ptr<DeviceKeeper> keeper;
};
} // namespace

TEST (DeviceKeeperStandIn, OnlyThePlayersChoiceOnAStandInReplacesTheSavedDevice)
{
    struct Row
    {
        const char* name;
        std::function<void (DeviceKeeper&)> act;
        bool keepsSaved;
    };

    // Of these four actions, only an explicit input choice ends standing in. The periodic check,
    // leaving, and a dialog closed without a change all keep the studio setup saved.
    const Row rows[] = {
        { "the periodic check", [] (DeviceKeeper& keeper)
          { EXPECT_FALSE (keeper.checkDevice()) << "nothing to open"; },
          true },
        { "the way out", [] (DeviceKeeper& keeper)
          { keeper.rememberPlayingInput(); },
          true },
        { "the Audio Setup dialog opened and closed unchanged", [] (DeviceKeeper& keeper)
          {
              keeper.audioSetupOpened();
              keeper.audioSetupClosed();
          },
          true },
        { "an input chosen", [] (DeviceKeeper& keeper)
          { keeper.chooseInput (0); },
          false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        StandingIn fixture;
        ASSERT_TRUE (fixture.keeper->isStandingIn());
        EXPECT_EQ (fixture.engine->getSelectedInput(), 1) << "the saved position, clamped to the laptop's inputs";

        row.act (*fixture.keeper);

        EXPECT_EQ (fixture.keeper->isStandingIn(), row.keepsSaved);
        // When the saved choice is replaced, the laptop and its first input, "Mic", are written
        // over the studio's device, position and name together.
        EXPECT_EQ (deviceNamedIn (fixture.persistence.getDeviceSetup()), row.keepsSaved ? "Studio" : "Laptop");
        EXPECT_EQ (fixture.persistence.getSavedInput(), row.keepsSaved ? "2" : "0");
        EXPECT_EQ (fixture.persistence.getSavedInputName(), row.keepsSaved ? "In 3" : "Mic");
    }
}

TEST (DeviceKeeperStandIn, TheSavedDeviceBackTakesOverAtTheNextCheckButNotWhileTheDialogIsOpen)
{
    StandingIn fixture;
    fixture.type->offer ({ { "Laptop", laptop }, { "Studio", studio } });

    // While the dialog is open, checkDevice leaves the running laptop alone even though the studio
    // device is now offered.
    fixture.keeper->audioSetupOpened();
    EXPECT_FALSE (fixture.keeper->checkDevice()) << "the player is choosing a device";
    EXPECT_EQ (fixture.engine->getRunningDevice()->name, "Laptop");
    fixture.keeper->audioSetupClosed();

    EXPECT_TRUE (fixture.keeper->checkDevice());
    EXPECT_FALSE (fixture.keeper->isStandingIn());
    ASSERT_TRUE (fixture.engine->getRunningDevice().has_value());
    EXPECT_EQ (fixture.engine->getRunningDevice()->name, "Studio");
    EXPECT_EQ (fixture.engine->getSelectedInput(), 2) << "the saved input, by its name";
    EXPECT_FALSE (fixture.keeper->checkDevice()) << "it plays: nothing more to open";
}
