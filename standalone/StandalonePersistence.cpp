#include "standalone/StandalonePersistence.h"

#include "editor/TunerDisplay.h"
#include "files/AppFolders.h"
#include "files/AtomicFileWriter.h"
#include "files/SmallFile.h"
#include "files/StrictNumbers.h"
#include "files/StrictXml.h"
#include "processor/ParameterLayer.h"
#include "standalone/DeviceSetupXml.h"
#include "standalone/StandaloneFiles.h"
#include "standalone/WindowScale.h"

#include <cmath>

namespace
{
// The XML properties file as JUCE's PropertiesFile writes and reads it: a PROPERTIES element
// with one VALUE per key, the value in its "val" attribute or, for XML, as its child element.
constexpr const char* documentTag = "PROPERTIES";
constexpr const char* valueTag = "VALUE";
constexpr const char* nameAttribute = "name";
constexpr const char* valueAttribute = "val";

constexpr const char* deviceSetupKey = "audioSetup";
constexpr const char* bassInputKey = "bassInput";
constexpr const char* bassInputNameKey = "bassInputName";
constexpr const char* windowScaleKey = "windowScale";
constexpr const char* midiBindingsKey = "midiBindings";
constexpr const char* midiInputsKey = "midiInputs";
constexpr const char* presetKey = "preset";
constexpr const char* tunerReferenceKey = "tunerReference";
constexpr const char* muteWhileTuningKey = "muteWhileTuning";
// A switch that is on, as the file holds it; one that is off is not written.
constexpr const char* onText = "1";

// The most bytes one value may take in the file as it is written, its characters escaped (a
// "\"" becomes "&quot;", an "é" "&#233;"). Device and channel names are far shorter, and 128
// bindings take under 2 KB. A value longer than this is not kept at all (a name cut short would
// name nothing): so every value kept, in every one of the file's places, can be written and read
// back within maximumSettingsBytes, which a test holds the file to.
constexpr int longestValueBytes = 4096;
// The MIDI inputs kept, one identifier a line: more than any rig has.
constexpr int mostMidiInputs = 32;
constexpr const char* midiInputSeparator = "\n";

// Whether `text` takes at most longestValueBytes as the file writes it.
bool fitsOneValue (const juce::String& text)
{
    // No character takes more than "&#1114111;" escaped, so most values need no measuring.
    constexpr int mostBytesPerCharacter = 10;

    if (text.length() <= longestValueBytes / mostBytesPerCharacter)
        return true;

    const auto format = juce::XmlElement::TextFormat().singleLine().withoutHeader();
    juce::XmlElement probe ("V");
    const auto bare = probe.toString (format).getNumBytesAsUTF8();
    probe.setAttribute ("v", text);
    return probe.toString (format).getNumBytesAsUTF8() - bare <= (size_t) longestValueBytes;
}

juce::String kept (const juce::String& text)
{
    return fitsOneValue (text) ? text : juce::String();
}

std::unique_ptr<juce::XmlElement> parseSettingsXml (const char* text, size_t numBytes)
{
    return StrictXml::parse (text,
                             numBytes,
                             { StandalonePersistence::maximumSettingsBytes, StandalonePersistence::maximumSettingsNestingDepth });
}

// Of a device setup, only the attributes the engine restores are kept; anything else a file
// holds (MIDI devices, unknown attributes) is dropped on reading, so it never reaches the
// device manager.
std::unique_ptr<juce::XmlElement> cleanDeviceSetup (const juce::XmlElement& element)
{
    if (! element.hasTagName (DeviceSetupXml::tag))
        return {};

    auto clean = std::make_unique<juce::XmlElement> (DeviceSetupXml::tag);

    for (auto* attribute : DeviceSetupXml::attributes)
        if (element.hasAttribute (attribute))
            if (const auto value = kept (element.getStringAttribute (attribute)); value.isNotEmpty())
                clean->setAttribute (attribute, value);

    return clean;
}

// The file keeps a scale to three decimals; the scale held is rounded the same way, so that what
// was read is what is saved and read back.
constexpr int scaleDecimals = 3;

double scaleAsSaved (double scale)
{
    const auto step = std::pow (10.0, scaleDecimals);
    return std::round (WindowScale::limited (scale) * step) / step;
}

// A scale as the file holds it: a plain decimal number, which is then limited to what the
// window offers. Anything else counts as none.
std::optional<double> parseScale (const juce::String& text)
{
    double value = 0.0;

    if (! StrictNumbers::parseReal (text, value) || ! std::isfinite (value) || value <= 0.0)
        return std::nullopt;

    return scaleAsSaved (value);
}

// A reference pitch as the file holds it: a plain number of whole hertz within the tuner's
// range. Anything else counts as none, so the tuner names notes from 440 Hz.
std::optional<float> parseTunerReference (const juce::String& text)
{
    double value = 0.0;

    if (! StrictNumbers::parseReal (text, value) || ! std::isfinite (value) || value != std::round (value)
        || value < (double) TunerReference::lowestHz || value > (double) TunerReference::highestHz)
        return std::nullopt;

    return (float) value;
}

juce::String folderOf (const juce::File& file)
{
    return file.getParentDirectory().getFullPathName();
}
} // namespace

StandalonePersistence::StandalonePersistence()
{
    readSettings();
}

StandalonePersistence::~StandalonePersistence() = default;

juce::File StandalonePersistence::getStateFile()
{
    auto folder = AppFolders::application();
    folder.createDirectory();
    return folder.getChildFile (StandaloneFiles::stateFileName);
}

juce::File StandalonePersistence::getSettingsFile()
{
    return AppFolders::application()
        .getChildFile (juce::String (StandaloneFiles::applicationName) + StandaloneFiles::settingsSuffix);
}

//==============================================================================
void StandalonePersistence::loadProcessorState (OrvaneDeepcutAudioProcessor& processor)
{
    using Status = SmallFile::Status;

    const auto file = getStateFile();
    const auto read = SmallFile::read (file, (size_t) ParameterLayer::maximumStateBlobBytes);

    // A folder or a device in the file's place is left alone: there is nothing of the player's
    // to keep, and the save will say that it cannot write there.
    if (read.status == Status::missing || read.status == Status::notARegularFile
        || (read.status == Status::read && read.data.getSize() == 0))
        return;

    if (read.status == Status::read && processor.parameters.restoreState (read.data.getData(), (int) read.data.getSize()))
    {
        stateOnDisk = read.data;
        return;
    }

    keepUnusable (file, "YOUR SAVED KNOB SETTINGS");
}

bool StandalonePersistence::saveProcessorState (OrvaneDeepcutAudioProcessor& processor, bool evenIfUnchanged)
{
    // The parameters alone: the MIDI bindings are the rig's and go with the settings.
    juce::MemoryBlock blob;
    processor.parameters.saveState (blob);

    if (blob.getSize() == 0)
        return false;

    if (! evenIfUnchanged && stateOnDisk.has_value() && *stateOnDisk == blob)
        return true;

    if (! writeWhole (getStateFile(), blob.getData(), blob.getSize(), stateSaveFailing, "YOUR KNOB SETTINGS"))
        return false;

    stateOnDisk = blob;
    return true;
}

bool StandalonePersistence::writeWhole (const juce::File& file, const void* data, size_t numBytes, bool& failing, const juce::String& whatIsLost)
{
    if (AtomicFileWriter::replaceFileContent (file, data, numBytes))
    {
        failing = false;
        return true;
    }

    // Said once, not at every save while the disk stays full.
    if (! failing)
        notices.add ("COULD NOT SAVE " + whatIsLost + " IN " + folderOf (file) + " (IS THE DISK FULL, OR THE FOLDER READ-ONLY?)");

    failing = true;
    return false;
}

//==============================================================================
void StandalonePersistence::setDeviceSetup (std::unique_ptr<juce::XmlElement> setup)
{
    deviceSetup = setup != nullptr ? cleanDeviceSetup (*setup) : nullptr;
}

void StandalonePersistence::setInput (int inputIndex, const juce::String& channelName)
{
    savedInput = juce::String (juce::jmax (0, inputIndex));
    savedInputName = kept (channelName);
}

void StandalonePersistence::setWindowScale (double scale)
{
    windowScale = scaleAsSaved (scale);
}

void StandalonePersistence::setMidiBindings (const juce::String& bindings)
{
    midiBindings = kept (bindings);
}

void StandalonePersistence::setPresetName (const juce::String& name)
{
    presetName = kept (name);
}

void StandalonePersistence::setTunerReference (float a4Hz)
{
    tunerReference = TunerReference::limited (a4Hz);
}

void StandalonePersistence::setMidiInputs (const juce::StringArray& identifiers)
{
    midiInputs = identifiers;
    midiInputs.removeEmptyStrings();
    midiInputs.removeDuplicates (false);
    midiInputs.removeRange (mostMidiInputs, midiInputs.size());

    // The file holds them as one value.
    while (! midiInputs.isEmpty() && kept (midiInputs.joinIntoString (midiInputSeparator)).isEmpty())
        midiInputs.remove (midiInputs.size() - 1);
}

bool StandalonePersistence::saveSettings()
{
    const auto text = createSettingsText();
    const auto file = getSettingsFile();

    if (settingsOnDisk == text && file.existsAsFile())
        return true;

    AppFolders::application().createDirectory();

    if (! writeWhole (file, text.toRawUTF8(), text.getNumBytesAsUTF8(), settingsSaveFailing, "YOUR AUDIO SETTINGS"))
        return false;

    settingsOnDisk = text;
    return true;
}

juce::String StandalonePersistence::createSettingsText() const
{
    juce::XmlElement document (documentTag);

    auto addValue = [&document] (const char* key) -> juce::XmlElement&
    {
        auto* value = document.createNewChildElement (valueTag);
        value->setAttribute (nameAttribute, key);
        return *value;
    };

    if (deviceSetup != nullptr)
        addValue (deviceSetupKey).addChildElement (new juce::XmlElement (*deviceSetup));

    if (savedInput.isNotEmpty())
        addValue (bassInputKey).setAttribute (valueAttribute, savedInput);

    if (savedInputName.isNotEmpty())
        addValue (bassInputNameKey).setAttribute (valueAttribute, savedInputName);

    if (windowScale.has_value())
        addValue (windowScaleKey).setAttribute (valueAttribute, juce::String (*windowScale, scaleDecimals));

    if (midiBindings.isNotEmpty())
        addValue (midiBindingsKey).setAttribute (valueAttribute, midiBindings);

    if (presetName.isNotEmpty())
        addValue (presetKey).setAttribute (valueAttribute, presetName);

    if (tunerReference.has_value())
        addValue (tunerReferenceKey).setAttribute (valueAttribute, juce::String (juce::roundToInt (*tunerReference)));

    if (muteWhileTuning)
        addValue (muteWhileTuningKey).setAttribute (valueAttribute, onText);

    if (! midiInputs.isEmpty())
        addValue (midiInputsKey).setAttribute (valueAttribute, midiInputs.joinIntoString (midiInputSeparator));

    return document.toString();
}

juce::StringArray StandalonePersistence::takeNotices()
{
    auto taken = notices;
    notices.clear();
    return taken;
}

//==============================================================================
void StandalonePersistence::readSettings()
{
    using Status = SmallFile::Status;

    const auto file = getSettingsFile();
    const auto read = SmallFile::read (file, maximumSettingsBytes);

    if (read.status == Status::missing || read.status == Status::notARegularFile
        || (read.status == Status::read && read.data.getSize() == 0))
        return;

    if (read.status == Status::read)
    {
        const auto document = parseSettingsXml (static_cast<const char*> (read.data.getData()), read.data.getSize());

        if (document != nullptr && document->hasTagName (documentTag))
        {
            applySettingsDocument (*document);
            settingsOnDisk = read.data.toString();
            return;
        }
    }

    keepUnusable (file, "YOUR AUDIO SETTINGS");
}

void StandalonePersistence::applySettingsDocument (const juce::XmlElement& document)
{
    for (auto* value : document.getChildWithTagNameIterator (valueTag))
    {
        const auto key = value->getStringAttribute (nameAttribute);
        const auto text = kept (value->getStringAttribute (valueAttribute));

        if (key == deviceSetupKey)
        {
            // JUCE's PropertiesFile keeps XML as a child element; PropertySet::setValue writes it
            // into the attribute as text.
            if (auto* child = value->getFirstChildElement())
            {
                deviceSetup = cleanDeviceSetup (*child);
            }
            else
            {
                const auto raw = value->getStringAttribute (valueAttribute);
                const auto parsed = parseSettingsXml (raw.toRawUTF8(), raw.getNumBytesAsUTF8());
                deviceSetup = parsed != nullptr ? cleanDeviceSetup (*parsed) : nullptr;
            }
        }
        else if (key == bassInputKey)
        {
            savedInput = text;
        }
        else if (key == bassInputNameKey)
        {
            savedInputName = text;
        }
        else if (key == windowScaleKey)
        {
            windowScale = parseScale (text);
        }
        else if (key == midiBindingsKey)
        {
            // Checked entry by entry where it is restored.
            midiBindings = text;
        }
        else if (key == presetKey)
        {
            // Shown only if a preset of that name is there.
            presetName = text;
        }
        else if (key == midiInputsKey)
        {
            setMidiInputs (juce::StringArray::fromLines (text));
        }
        else if (key == tunerReferenceKey)
        {
            tunerReference = parseTunerReference (text);
        }
        else if (key == muteWhileTuningKey)
        {
            // Only what this program writes turns it on; anything else leaves the outputs playing.
            muteWhileTuning = text == onText;
        }
    }
}

void StandalonePersistence::keepUnusable (const juce::File& file, const juce::String& whatWasLost)
{
    const auto copy = StandaloneFiles::unusableCopyOf (file);

    // Moved aside at once: the next save puts a good file in its place, and this one is what
    // the player may want to recover.
    if (file.moveFileTo (copy))
        notices.add (whatWasLost + " COULD NOT BE READ, SO THE DEFAULTS APPLY. THE OLD FILE IS KEPT AS " + copy.getFullPathName());
    else
        notices.add (whatWasLost + " COULD NOT BE READ, SO THE DEFAULTS APPLY (" + file.getFullPathName() + ")");
}
