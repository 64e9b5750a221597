#include "standalone/StandalonePersistence.h"

#include "processor/AtomicFileWriter.h"
#include "processor/ParameterLayer.h"
#include "standalone/StandaloneFiles.h"

namespace
{
constexpr const char* bassInputKey = "bassInput";

std::unique_ptr<juce::PropertiesFile> openSettings()
{
    juce::PropertiesFile::Options options;
    options.applicationName = StandaloneFiles::applicationName;
    options.filenameSuffix = StandaloneFiles::settingsSuffix;
    options.folderName = StandaloneFiles::folderName;
    options.storageFormat = juce::PropertiesFile::storeAsXML;
    // JUCE never writes this file itself: it would write in place, which a full disk turns into
    // an empty file. writeSettingsFile replaces it through a temporary file instead, at once on
    // every change, so there is nothing left for a delayed save either.
    options.doNotSave = true;

    // The path is given explicitly: JUCE's default on Linux is ~/Orvane Audio, outside the
    // configuration folder.
    return std::make_unique<juce::PropertiesFile> (StandalonePersistence::getSettingsFile(), options);
}
} // namespace

StandalonePersistence::StandalonePersistence()
    : settings (openSettings())
{
}

StandalonePersistence::~StandalonePersistence()
{
    // A save that failed must not be retried in place by the settings object's destructor.
    settings->setNeedsToBeSaved (false);
}

juce::File StandalonePersistence::getStateFile()
{
    auto folder = StandaloneFiles::getApplicationFolder();
    folder.createDirectory();
    return folder.getChildFile (StandaloneFiles::stateFileName);
}

juce::File StandalonePersistence::getSettingsFile()
{
    return StandaloneFiles::getApplicationFolder()
        .getChildFile (juce::String (StandaloneFiles::applicationName) + StandaloneFiles::settingsSuffix);
}

void StandalonePersistence::loadProcessorState (juce::AudioProcessor& processor)
{
    const auto file = getStateFile();

    // Anything larger than the processor accepts is not read at all.
    if (! file.existsAsFile() || file.getSize() <= 0 || file.getSize() > ParameterLayer::maximumStateBlobBytes)
        return;

    juce::MemoryBlock data;

    if (file.loadFileAsData (data) && (juce::int64) data.getSize() == file.getSize() && data.getSize() > 0)
        processor.setStateInformation (data.getData(), (int) data.getSize());
}

void StandalonePersistence::saveProcessorState (juce::AudioProcessor& processor)
{
    juce::MemoryBlock data;
    processor.getStateInformation (data);

    if (data.getSize() > 0)
        AtomicFileWriter::replaceFileContent (getStateFile(), data.getData(), data.getSize());
}

juce::String StandalonePersistence::getSavedInput() const
{
    return settings->getValue (bassInputKey);
}

void StandalonePersistence::saveInput (int inputIndex)
{
    settings->setValue (bassInputKey, juce::jmax (0, inputIndex));

    if (settings->needsToBeSaved())
        writeSettingsFile();
}

void StandalonePersistence::writeSettingsFile()
{
    // The same document JUCE's PropertiesFile writes and reads back.
    const auto xml = settings->createXml ("PROPERTIES");
    const auto text = xml->toString();

    StandaloneFiles::getApplicationFolder().createDirectory();

    if (AtomicFileWriter::replaceFileContent (settings->getFile(), text.toRawUTF8(), text.getNumBytesAsUTF8()))
        settings->setNeedsToBeSaved (false);
}
