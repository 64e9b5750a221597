// The settings file, "Orvane Deepcut.settings", as the app reads it when it starts:
// StandalonePersistence reads it from the application's folder under a scratch XDG_CONFIG_HOME
// (and HOME), set once for the process.
//
// Promises held, beyond running clean under the sanitizers:
// - a file it cannot use is moved aside whole as "NAME.unusable", with one notice, and nothing
//   of it is taken; a file it uses stays where it is;
// - what it reads is sound: a window scale inside the window's range, a device setup holding only
//   the attributes the engine restores;
// - what it reads, saved, reads again to the same settings, and saving those again leaves the
//   file's bytes as they are;
// - nothing nested deeper than maximumSettingsNestingDepth reaches JUCE's parser, in the file or
//   in a device setup kept as text in an attribute (measured on the stack);
// - no descriptor stays open.
#include "files/AppFolders.h"
#include "fuzz/FuzzSupport.h"

#include "standalone/DeviceSetupXml.h"
#include "standalone/StandaloneFiles.h"
#include "standalone/StandalonePersistence.h"
#include "standalone/WindowScale.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>

namespace
{
juce::File applicationFolder;
Fuzz::StackBudget stackBudget;

// Everything the persistence hands the app from the settings file.
struct Settings
{
    std::unique_ptr<juce::XmlElement> deviceSetup;
    juce::String savedInput, savedInputName, midiBindings, presetName;
    std::optional<double> windowScale;
    juce::StringArray midiInputs;

    explicit Settings (const StandalonePersistence& persistence)
        : deviceSetup (persistence.getDeviceSetup() != nullptr ? std::make_unique<juce::XmlElement> (*persistence.getDeviceSetup()) : nullptr)
        , savedInput (persistence.getSavedInput())
        , savedInputName (persistence.getSavedInputName())
        , midiBindings (persistence.getMidiBindings())
        , presetName (persistence.getPresetName())
        , windowScale (persistence.getWindowScale())
        , midiInputs (persistence.getMidiInputs())
    {
    }

    bool operator== (const Settings& other) const
    {
        const auto sameSetup = deviceSetup == nullptr || other.deviceSetup == nullptr
                                   ? deviceSetup == other.deviceSetup
                                   : deviceSetup->isEquivalentTo (other.deviceSetup.get(), false);

        return sameSetup && savedInput == other.savedInput && savedInputName == other.savedInputName
               && midiBindings == other.midiBindings && presetName == other.presetName
               && windowScale == other.windowScale && midiInputs == other.midiInputs;
    }

    bool isEmpty() const
    {
        return deviceSetup == nullptr && savedInput.isEmpty() && savedInputName.isEmpty() && midiBindings.isEmpty()
               && presetName.isEmpty() && ! windowScale.has_value() && midiInputs.isEmpty();
    }

    juce::String describe() const
    {
        return "setup " + (deviceSetup != nullptr ? deviceSetup->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) : juce::String ("none"))
               + "\ninput \"" + savedInput + "\" \"" + savedInputName + "\"\nscale "
               + (windowScale.has_value() ? juce::String (*windowScale, 17) : juce::String ("none"))
               + "\nbindings \"" + midiBindings + "\"\npreset \"" + presetName + "\"\nmidi inputs \""
               + midiInputs.joinIntoString ("|") + "\"";
    }
};

void requireSound (const Settings& settings)
{
    if (settings.windowScale.has_value())
        Fuzz::require (*settings.windowScale >= WindowScale::smallest && *settings.windowScale <= WindowScale::largest,
                       "a window scale read lies inside the window's range",
                       juce::String (*settings.windowScale, 17));

    if (settings.deviceSetup == nullptr)
        return;

    Fuzz::require (settings.deviceSetup->hasTagName (DeviceSetupXml::tag) && settings.deviceSetup->getNumChildElements() == 0,
                   "a device setup read is a bare DEVICESETUP element",
                   settings.describe());

    for (int i = 0; i < settings.deviceSetup->getNumAttributes(); ++i)
    {
        const auto name = settings.deviceSetup->getAttributeName (i);
        bool known = false;

        for (const auto* attribute : DeviceSetupXml::attributes)
            known = known || name == attribute;

        Fuzz::require (known, "a device setup read keeps only the attributes the engine restores", name);
    }
}

juce::File settingsFile()
{
    return StandalonePersistence::getSettingsFile();
}

std::size_t stackTakenToRead (std::unique_ptr<StandalonePersistence>& persistence)
{
    return Fuzz::stackBytesUsedBy ([&]
                                   { persistence = std::make_unique<StandalonePersistence>(); });
}

// A settings file nested `depth` deep, in the two forms a device setup is kept in: a child
// element (as JUCE's PropertiesFile writes XML), or text in the value's attribute (as
// PropertySet::setValue writes it), which is parsed on its own.
std::string settingsDocumentAt (int depth, int variant)
{
    const auto asText = variant >= Fuzz::numInnermostVariants;
    // PROPERTIES, VALUE and DEVICESETUP in the file; DEVICESETUP alone in an attribute's text.
    const auto setupLevel = asText ? 1 : 3;

    juce::String setup = "<DEVICESETUP deviceType=\"ALSA\" audioOutputDeviceName=\"Out &amp; 1\" audioDeviceRate=\"48000.0\">";

    for (int level = setupLevel + 1; level < depth; ++level)
        setup << "<unknown level=\"" << level << "\">";

    setup << Fuzz::innermostElement (variant % Fuzz::numInnermostVariants);

    for (int level = setupLevel + 1; level < depth; ++level)
        setup << "</unknown>";

    setup << "</DEVICESETUP>";

    juce::String document = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n";

    if (asText)
    {
        juce::XmlElement value ("VALUE");
        value.setAttribute ("name", "audioSetup");
        value.setAttribute ("val", setup);
        document << value.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()) << "\n";
    }
    else
    {
        document << "<VALUE name=\"audioSetup\">" << setup << "</VALUE>\n";
    }

    document << "<VALUE name=\"bassInputName\" val=\"In &amp; 1\"/>\n<VALUE name=\"windowScale\" val=\"1.250\"/>\n"
             << "<VALUE name=\"midiBindings\" val=\"64=downTuneOn 11=drive\"/>\n</PROPERTIES>\n";
    return document.toStdString();
}

void writeSettings (const void* data, std::size_t size)
{
    Fuzz::emptyFolder (applicationFolder);
    Fuzz::writeFile (settingsFile(), data, size);
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    Fuzz::startJuce();

    const auto root = Fuzz::scratchFolder ("settings");
    const auto home = root.getChildFile ("home");
    const auto configHome = root.getChildFile ("config");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", configHome.getFullPathName().toRawUTF8(), 1);

    applicationFolder = AppFolders::application();
    Fuzz::require (applicationFolder.isAChildOf (root) && applicationFolder.createDirectory().wasOk(),
                   "the application's folder lies in the scratch folder",
                   applicationFolder.getFullPathName());

    stackBudget = Fuzz::measureStackBudget (
        StandalonePersistence::maximumSettingsNestingDepth,
        2 * Fuzz::numInnermostVariants,
        settingsDocumentAt,
        [] (const std::string& document)
        {
            writeSettings (document.data(), document.size());
            std::unique_ptr<StandalonePersistence> persistence;
            const auto taken = stackTakenToRead (persistence);
            Fuzz::require (persistence->takeNotices().isEmpty() && persistence->getDeviceSetup() != nullptr,
                           "a settings file nested as deep as the limit is read",
                           document);
            return taken;
        });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    writeSettings (data, size);
    const auto file = settingsFile();
    const auto unusable = StandaloneFiles::unusableCopyOf (file);
    const juce::MemoryBlock input (data, size);
    const auto descriptorsBefore = Fuzz::openDescriptorCount();

    std::unique_ptr<StandalonePersistence> first;
    const auto stackTaken = stackTakenToRead (first);
    Fuzz::require (stackTaken <= stackBudget.bytes,
                   "nothing nested deeper than the settings' limit reaches the parser",
                   juce::String ((juce::int64) stackTaken) + " bytes of stack taken, "
                       + juce::String ((juce::int64) stackBudget.bytes) + " allowed");
    Fuzz::require (Fuzz::openDescriptorCount() == descriptorsBefore, "reading the settings leaves no descriptor open");

    const auto notices = first->takeNotices();
    const Settings read (*first);

    if (notices.isEmpty())
    {
        Fuzz::require (Fuzz::sameBytes (Fuzz::readFile (file), input), "a settings file that is used stays where it is");
    }
    else
    {
        Fuzz::require (notices.size() == 1, "an unusable settings file gives one notice", notices.joinIntoString ("\n"));
        Fuzz::require (! file.exists() && Fuzz::sameBytes (Fuzz::readFile (unusable), input), "an unusable settings file is kept aside whole");
        Fuzz::require (read.isEmpty(), "nothing of an unusable settings file is taken", read.describe());
    }

    requireSound (read);

    // Saved, read again, and saved again: the same settings, and the file keeps its bytes.
    Fuzz::require (first->saveSettings() && first->takeNotices().isEmpty(), "the settings read save");
    const auto written = Fuzz::readFile (file);

    StandalonePersistence second;
    const Settings readAgain (second);
    Fuzz::require (readAgain == read, "saved settings read back the same", "first\n" + read.describe() + "\nsecond\n" + readAgain.describe());
    Fuzz::require (second.takeNotices().isEmpty(), "saved settings are usable");
    Fuzz::require (second.saveSettings() && Fuzz::sameBytes (Fuzz::readFile (file), written),
                   "settings read back and saved again keep the file's bytes",
                   written.toString() + "\n" + Fuzz::readFile (file).toString());

    Fuzz::require (Fuzz::openDescriptorCount() == descriptorsBefore, "saving the settings leaves no descriptor open");
    return 0;
}
