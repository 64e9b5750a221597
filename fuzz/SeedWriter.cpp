// deepcut-fuzz-seeds FOLDER: writes the fuzz targets' seeds into FOLDER/corpus/<target> and their
// dictionaries into FOLDER/dictionaries, from the program's own code wherever the program writes
// the format itself: states as the processor saves them, presets as the library saves them, a
// settings file as the app writes it. WAV files, which the program only reads, are written here
// in every layout the render tool reads. Run it over fuzz/ when a format changes.
#include "fuzz/FuzzSupport.h"

#include "processor/MidiControl.h"
#include "processor/OrvaneDeepcutAudioProcessor.h"
#include "processor/ParameterIds.h"
#include "processor/ParameterTable.h"
#include "processor/PresetLibrary.h"
#include "standalone/DeviceSetupXml.h"
#include "standalone/StandalonePersistence.h"
#include "tools/RenderOptions.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{
using Bytes = std::vector<unsigned char>;

// The folder given on the command line, set once by main before any writer runs; every seed and
// dictionary path below is resolved under it.
juce::File root;

// Each seed lands at corpus/<target>/<name> under root; the target's folder is created on every
// call, so the first seed of a target needs no separate setup.
void write (const char* target, const juce::String& name, const void* data, size_t size)
{
    const auto folder = root.getChildFile ("corpus").getChildFile (target);
    folder.createDirectory();
    Fuzz::writeFile (folder.getChildFile (name), data, size);
}

// The overloads differ only in where the bytes come from; each passes its data pointer and byte
// count on unchanged.
void write (const char* target, const juce::String& name, const juce::MemoryBlock& data)
{
    write (target, name, data.getData(), data.getSize());
}

// size() leaves out the string's terminator, so a text seed holds exactly its characters, and zero
// bytes inside the string are kept.
void write (const char* target, const juce::String& name, const std::string& text)
{
    write (target, name, text.data(), text.size());
}

void write (const char* target, const juce::String& name, const Bytes& bytes)
{
    write (target, name, bytes.data(), bytes.size());
}

//==============================================================================
// Dictionaries: libFuzzer's format, one quoted token a line.
class Dictionary final
{
public:
    // Empty tokens are dropped, and the set keeps each token once, so tokens added by several
    // helpers appear a single time, in byte order.
    void add (const std::string& token)
    {
        if (! token.empty())
            tokens.insert (token);
    }

    void add (const juce::String& token) { add (token.toStdString()); }

    // Every tag, attribute name and attribute value of a document, and the document's text.
    void addNamesIn (const juce::XmlElement& element)
    {
        // Text between tags is added trimmed, so text that is only whitespace becomes empty and is
        // dropped by add.
        if (element.isTextElement())
        {
            add (element.getText().trim());
            return;
        }

        add (element.getTagName());

        for (int i = 0; i < element.getNumAttributes(); ++i)
        {
            // The name is joined to its equals sign and opening quote, so the fuzzer can insert
            // them as one piece, such as id=".
            add (element.getAttributeName (i) + "=\"");
            add (element.getAttributeValue (i));
        }

        // Recurses into every child, so tags and attributes at any depth reach the dictionary.
        for (const auto* child : element.getChildIterator())
            addNamesIn (*child);
    }

    // Writes one quoted token per line, escaping any byte that would break the quoting or is not
    // printable ASCII.
    void save (const char* name) const
    {
        std::string text;

        for (const auto& token : tokens)
        {
            text += '"';

            for (const auto c : token)
            {
                const auto byte = (unsigned char) c;

                // A control byte, a byte from 0x7f up, a quote or a backslash is written as \xNN,
                // so each line stays one quoted ASCII string; for example a quote becomes \x22 and
                // byte 0xff becomes \xff.
                if (byte < 0x20 || byte >= 0x7f || c == '"' || c == '\\')
                {
                    // Four characters and the terminator: an unsigned char never needs more than
                    // two hex digits.
                    char escaped[5];
                    std::snprintf (escaped, sizeof (escaped), "\\x%02x", byte);
                    text += escaped;
                }
                else
                {
                    text += c;
                }
            }

            text += "\"\n";
        }

        // Dictionaries go to dictionaries/<name>.dict beside corpus, not under it.
        const auto folder = root.getChildFile ("dictionaries");
        folder.createDirectory();
        Fuzz::writeFile (folder.getChildFile (juce::String (name) + ".dict"), text.data(), text.size());
    }

private:
    std::set<std::string> tokens;
};

// What any XML reader meets: markup, entities, numbers the readers must refuse or clamp, and
// bytes that are not UTF-8.
void addXmlTokens (Dictionary& dictionary)
{
    // These go through std::string (const char*), which stops at the first zero byte, so a token
    // here cannot hold one; tokens with zeros use the length-taking constructor instead.
    for (const auto* token : { "<", ">", "</", "/>", "<?", "?>", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>", "<!--", "-->", "<![CDATA[", "]]>", "<!DOCTYPE", "<!ENTITY", "&amp;", "&lt;", "&gt;", "&quot;", "&apos;", "&#", "&#x", ";", "=\"", "\"", "'", "nan", "-nan", "inf", "-inf", "1e999", "-1e999", "0x1p-3", "-0.0", "1e-45", "\xff", "\xc3", "\xe2\x82", "\xf0\x9f\x98", "\xed\xa0\x80" })
        dictionary.add (std::string (token));
}

// One token per parameter id, in the order of ParameterTable::all.
void addParameterIds (Dictionary& dictionary)
{
    for (const auto& spec : ParameterTable::all)
        dictionary.add (std::string (spec.id));
}

//==============================================================================
juce::MemoryBlock parametersOnly (OrvaneDeepcutAudioProcessor& processor)
{
    // Only the parameters' saved form; the session below comes from getStateInformation and also
    // carries the MIDI bindings.
    juce::MemoryBlock blob;
    processor.parameters.saveState (blob);
    return blob;
}

// Values set by their real units; the two switches are set to 0 and 1, so a seed holds both an off
// and an on switch.
void setSomeValues (OrvaneDeepcutAudioProcessor& processor)
{
    processor.parameters.setRealValue (ParameterIds::drive, 12.5f);
    processor.parameters.setRealValue (ParameterIds::gateOn, 0.0f);
    processor.parameters.setRealValue (ParameterIds::downTuneOn, 1.0f);
    processor.parameters.setRealValue (ParameterIds::compRatio, 4.5f);
    processor.parameters.setRealValue (ParameterIds::gateRelease, 333.0f);
}

void writeStates()
{
    Dictionary dictionary;
    addXmlTokens (dictionary);
    addParameterIds (dictionary);
    // The framework's wrapping: its magic number, and lengths around the seeds' own.
    dictionary.add (std::string ("VC2!"));
    dictionary.add (std::string ("\xff\xff\xff\x7f", 4));
    // The explicit length keeps all four zero bytes, which the one-argument constructor would cut
    // to an empty string.
    dictionary.add (std::string ("\x00\x00\x00\x00", 4));

    // A fresh processor, so defaults.state is written before setSomeValues changes anything;
    // moving that write after it would lose the defaults seed.
    OrvaneDeepcutAudioProcessor processor;
    write ("state", "defaults.state", parametersOnly (processor));

    // A host's session: values and the MIDI bindings.
    setSomeValues (processor);
    // The bindings are restored before getStateInformation so that the session seed includes them.
    processor.midiControl().restoreBindings ("64=downTuneOn 11=drive 7=output");
    juce::MemoryBlock session;
    processor.getStateInformation (session);
    write ("state", "session.state", session);

    // A state from before the single-note engine's switch existed.
    auto older = juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize());
    // Works on a copy parsed from the session's bytes, so the session blob written above is left
    // untouched.
    older->removeAttribute ("midiBindings");

    // The parameter's element is found by its id attribute; if there is none, the seed is still
    // the session without its bindings.
    if (auto* mono = older->getChildByAttribute ("id", ParameterIds::downTuneMono))
        older->removeChildElement (mono, true);

    juce::MemoryBlock olderBlob;
    // Re-wrapped by the framework's own writer, so the header and length match the changed XML.
    juce::AudioProcessor::copyXmlToBinary (*older, olderBlob);
    write ("state", "before-mono-switch.state", olderBlob);

    // The factory presets as files: the states the program builds in.
    for (int i = 0; i < PresetLibrary::numFactoryPresets(); ++i)
        write ("preset", PresetLibrary::factoryPresetName (i).replaceCharacter (' ', '-') + PresetLibrary::fileSuffix, PresetLibrary::factoryPresetState (i));

    // The last factory preset again, this time under the state target's corpus.
    write ("state", "factory-last.state", PresetLibrary::factoryPresetState (PresetLibrary::numFactoryPresets() - 1));

    // A player's preset as the library saves it.
    const auto presets = juce::File::createTempFile ("deepcut-seed-presets");
    // The library is rooted at a fresh temporary path; the preset is read back from the file the
    // library chose for it, then the whole tree is deleted.
    const PresetLibrary library (presets);
    library.save ("Mine", processor.parameters);
    juce::MemoryBlock mine;
    library.fileFor ("Mine").loadFileAsData (mine);
    write ("preset", "Mine.preset", mine);
    presets.deleteRecursively();

    // The unchanged session is parsed again, because older has lost its midiBindings attribute and
    // a child element.
    dictionary.addNamesIn (*juce::AudioProcessor::getXmlFromBinary (session.getData(), (int) session.getSize()));
    dictionary.save ("state");
}

//==============================================================================
void writeSettings()
{
    Dictionary dictionary;
    addXmlTokens (dictionary);

    // A temporary path made into a folder; HOME and XDG_CONFIG_HOME are pointed into it before
    // StandalonePersistence is constructed, so a settings location derived from them falls inside
    // this folder, which is deleted at the end. They stay set for the rest of the run.
    const auto home = juce::File::createTempFile ("deepcut-seed-settings");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv ("XDG_CONFIG_HOME", home.getChildFile ("config").getFullPathName().toRawUTF8(), 1);

    {
        // Scoped so that the persistence object is gone before its file is read back below.
        StandalonePersistence persistence;
        auto setup = std::make_unique<juce::XmlElement> (DeviceSetupXml::tag);
        setup->setAttribute (DeviceSetupXml::type, "ALSA");
        setup->setAttribute (DeviceSetupXml::outputDevice, "Scarlett 2i2 USB, USB Audio; Direct hardware device without any conversions");
        setup->setAttribute (DeviceSetupXml::inputDevice, "Scarlett 2i2 USB, USB Audio; Direct hardware device without any conversions");
        setup->setAttribute (DeviceSetupXml::rate, "48000.0");
        setup->setAttribute (DeviceSetupXml::bufferSize, "128");
        setup->setAttribute (DeviceSetupXml::inputChannels, "11");
        setup->setAttribute (DeviceSetupXml::outputChannels, "11");
        persistence.setDeviceSetup (std::move (setup));
        persistence.setInput (1, "Input 2");
        persistence.setWindowScale (1.25);
        persistence.setMidiBindings ("64=downTuneOn 11=drive");
        persistence.setMidiInputs ({ "hw:2,0,0", "Midi Through Port-0" });
        persistence.setPresetName ("Pick Growl");
        persistence.saveSettings();
    }

    // Read back as saved, so the seed holds the app's own bytes; the same bytes are parsed for
    // dictionary tokens.
    const auto written = Fuzz::readFile (StandalonePersistence::getSettingsFile());
    write ("settings", "app.settings", written);
    dictionary.addNamesIn (*juce::parseXML (written.toString()));

    // An older version's file: the input's position alone.
    write ("settings", "older.settings", std::string ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n\n<PROPERTIES>\n  <VALUE name=\"bassInput\" val=\"1\"/>\n</PROPERTIES>\n"));

    // The device setup as text in the value's attribute, as PropertySet::setValue keeps XML.
    juce::XmlElement document ("PROPERTIES");
    // The device setup's XML is stored as an attribute's text, so toString writes it with its
    // markup escaped inside the val attribute.
    auto* value = document.createNewChildElement ("VALUE");
    value->setAttribute ("name", "audioSetup");
    value->setAttribute ("val", "<DEVICESETUP deviceType=\"JACK\" audioDeviceName=\"Orvane Deepcut\" audioDeviceRate=\"44100.0\"/>");
    write ("settings", "setup-as-text.settings", document.toString().toStdString());

    // Deleted before the dictionary is saved; the dictionary goes under root, not under this
    // folder.
    home.deleteRecursively();
    dictionary.save ("settings");
}

//==============================================================================
// WAV files, assembled chunk by chunk.
void appendLittle (Bytes& bytes, unsigned long long value, int numBytes)
{
    // Least significant byte first, keeping only numBytes bytes; for example 16 over four bytes
    // gives 0x10 0x00 0x00 0x00.
    for (int i = 0; i < numBytes; ++i)
        bytes.push_back ((unsigned char) (value >> (8 * i)));
}

// Copies exactly four characters and no terminator, so every id passed must have at least four.
void appendId (Bytes& bytes, const char* id)
{
    bytes.insert (bytes.end(), id, id + 4);
}

// One chunk of a RIFF-style file: its four-character id, its body, and the size its header states.
struct Chunk
{
    const char* id;
    Bytes body;
    // The size the header claims; the body's own when none is given.
    long long claimedSize = -1;
};

// The size field after the file's id is written as a placeholder and patched once every chunk is
// in place.
Bytes riffFile (const std::vector<Chunk>& chunks, const char* kind = "RIFF")
{
    Bytes bytes;
    appendId (bytes, kind);
    appendLittle (bytes, 0, 4);
    appendId (bytes, "WAVE");

    for (const auto& chunk : chunks)
    {
        appendId (bytes, chunk.id);
        // A claimed size of zero or more replaces the body's length, which lets a header state a
        // size the body does not have.
        appendLittle (bytes, chunk.claimedSize >= 0 ? (unsigned long long) chunk.claimedSize : chunk.body.size(), 4);
        bytes.insert (bytes.end(), chunk.body.begin(), chunk.body.end());

        // An odd body gets one pad byte that its size field does not count; for example a 5-byte
        // LIST body gets the header 5, then six bytes.
        if (chunk.body.size() % 2 != 0)
            bytes.push_back (0);
    }

    // For RIFF the size counts everything after the id and the size field, so total length minus
    // 8; any other kind gets 0xffffffff, as its real size is kept in ds64.
    const auto riffSize = std::string (kind) == "RIFF" ? bytes.size() - 8 : 0xffffffffull;
    for (int i = 0; i < 4; ++i)
        bytes[4 + (size_t) i] = (unsigned char) (riffSize >> (8 * i));

    return bytes;
}

enum FormatTag
{
    pcm = 1,
    ieeeFloat = 3,
    extensible = 0xfffe
};

// Byte rate and block alignment follow from the others; for 44100 Hz stereo 24-bit they are 44100
// × 2 × 24 / 8 = 264600 and 2 × 24 / 8 = 6.
Bytes formatChunk (int tag, int channels, int rate, int bits, int validBits = 0, int subFormat = pcm)
{
    Bytes body;
    appendLittle (body, (unsigned long long) tag, 2);
    appendLittle (body, (unsigned long long) channels, 2);
    appendLittle (body, (unsigned long long) rate, 4);
    appendLittle (body, (unsigned long long) (rate * channels * bits / 8), 4);
    appendLittle (body, (unsigned long long) (channels * bits / 8), 2);
    appendLittle (body, (unsigned long long) bits, 2);

    if (tag == extensible)
    {
        // The extension's length: 2 for the valid bits, 4 for the channel mask, 2 for the
        // sub-format and 14 fixed bytes, 22 in all.
        appendLittle (body, 22, 2);
        appendLittle (body, (unsigned long long) validBits, 2);
        appendLittle (body, channels == 1 ? 0x4 : 0x3, 4); // front centre, or front left and right
        appendLittle (body, (unsigned long long) subFormat, 2);

        for (const auto byte : { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 })
            body.push_back ((unsigned char) byte);
    }

    return body;
}

// A few frames of a low E on every channel, in the encoding given.
Bytes samples (int channels, int bits, bool isFloat, int frames = 16)
{
    // The phase uses 48000 Hz whatever rate the file's header states; the channel index added to
    // the phase offsets each channel by one radian.
    constexpr double lowE = 41.2;
    constexpr double rate = 48000.0;
    Bytes bytes;

    for (int frame = 0; frame < frames; ++frame)
    {
        for (int channel = 0; channel < channels; ++channel)
        {
            const auto value = 0.5 * std::sin (2.0 * juce::MathConstants<double>::pi * lowE * frame / rate + channel);

            if (isFloat && bits == 32)
            {
                const auto single = (float) value;
                unsigned int raw;
                // The float's bit pattern is copied through memcpy, which keeps the bytes exactly
                // as they are.
                std::memcpy (&raw, &single, sizeof (raw));
                appendLittle (bytes, raw, 4);
            }
            else if (isFloat)
            {
                unsigned long long raw;
                std::memcpy (&raw, &value, sizeof (raw));
                appendLittle (bytes, raw, 8);
            }
            else if (bits == 8)
            {
                // Unsigned with 128 as the centre: value lies within ±0.5, so bytes run from about
                // 64 to 192.
                bytes.push_back ((unsigned char) (128 + std::lround (value * 127.0)));
            }
            else
            {
                // Scaled to the largest positive value for the width, 32767 at 16 bits; a negative
                // value cast to unsigned keeps its two's complement low bytes, so −1 at 24 bits
                // writes ff ff ff.
                const auto scaled = std::llround (value * (double) ((1ll << (bits - 1)) - 1));
                appendLittle (bytes, (unsigned long long) scaled, bits / 8);
            }
        }
    }

    return bytes;
}

void writeWavs()
{
    Dictionary dictionary;

    for (const auto* token : { "RIFF", "RF64", "BW64", "WAVE", "fmt ", "data", "ds64", "fact", "LIST", "JUNK", "bext" })
        dictionary.add (std::string (token));

    for (const auto& token : { std::string ("\x01\x00", 2), std::string ("\x03\x00", 2), std::string ("\xfe\xff", 2), std::string ("\xff\xff\xff\xff", 4), std::string ("\x00\x00\x00\x00", 4), std::string ("\x80\xbb\x00\x00", 4), std::string ("\x44\xac\x00\x00", 4), std::string ("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xaa\x00\x38\x9b\x71", 14) })
        dictionary.add (token);

    write ("wav", "pcm8-mono.wav", riffFile ({ { "fmt ", formatChunk (pcm, 1, 48000, 8) }, { "data", samples (1, 8, false) } }));
    write ("wav", "pcm16-mono.wav", riffFile ({ { "fmt ", formatChunk (pcm, 1, 48000, 16) }, { "data", samples (1, 16, false) } }));
    write ("wav", "pcm24-stereo.wav", riffFile ({ { "fmt ", formatChunk (pcm, 2, 44100, 24) }, { "data", samples (2, 24, false) } }));
    write ("wav", "pcm32-mono.wav", riffFile ({ { "fmt ", formatChunk (pcm, 1, 96000, 32) }, { "data", samples (1, 32, false) } }));

    Bytes frameCount;
    // Sixteen frames, the number samples writes by default.
    appendLittle (frameCount, 16, 4);
    write ("wav", "float32-stereo.wav", riffFile ({ { "fmt ", formatChunk (ieeeFloat, 2, 48000, 32) }, { "fact", frameCount }, { "data", samples (2, 32, true) } }));
    write ("wav", "float64-mono.wav", riffFile ({ { "fmt ", formatChunk (ieeeFloat, 1, 48000, 64) }, { "data", samples (1, 64, true) } }));

    // Extensible, with an odd-sized chunk (padded) before the data.
    write ("wav", "extensible24-stereo.wav", riffFile ({ { "fmt ", formatChunk (extensible, 2, 48000, 24, 24, pcm) }, { "LIST", { 'I', 'N', 'F', 'O', 'x' } }, { "data", samples (2, 24, false) } }));

    // RF64: the data's size in the ds64 chunk.
    const auto rf64Data = samples (1, 32, true);
    // Three 8-byte sizes then a 4-byte table count, 28 bytes.
    Bytes ds64;
    appendLittle (ds64, 0, 8); // the RIFF size, unused by the reader
    appendLittle (ds64, rf64Data.size(), 8);
    appendLittle (ds64, 16, 8); // the frames
    appendLittle (ds64, 0, 4); // no table
    // ds64 comes before fmt, and the data chunk claims 0xffffffff, so the data's size is found
    // only in ds64.
    write ("wav", "rf64-float32.wav", riffFile ({ { "ds64", ds64 }, { "fmt ", formatChunk (ieeeFloat, 1, 48000, 32) }, { "data", rf64Data, 0xffffffff } }, "RF64"));

    // Cut short: the header claims more audio than the file holds.
    write ("wav", "pcm16-cut-short.wav", riffFile ({ { "fmt ", formatChunk (pcm, 1, 48000, 16) }, { "data", samples (1, 16, false), 4096 } }));

    // One as JUCE's own writer lays it out.
    juce::MemoryBlock written;
    {
        juce::WavAudioFormat format;
        // The writer owns the stream, which writes into `written`, and finishes the header when
        // it is deleted.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::MemoryOutputStream (written, false), 48000.0, 2, 24, {}, 0));
        // Sample i goes to channel i % 2 at position i, with values cycling 0, 0.25, 0.5, 0.75 and
        // 1.
        juce::AudioBuffer<float> buffer (2, 16);

        for (int i = 0; i < 16; ++i)
            buffer.setSample (i % 2, i, 0.25f * (float) (i % 5));

        writer->writeFromAudioSampleBuffer (buffer, 0, 16);
    }
    // Written after the block closes, so the writer has already finished the header in written.
    write ("wav", "juce-writer-24-stereo.wav", written);

    dictionary.save ("wav");
}

//==============================================================================
void writeMidiBindings()
{
    Dictionary dictionary;
    addParameterIds (dictionary);

    for (const auto* token : { "=", " ", "0", "63", "64", "127", "128", "-1", "0x10", "007", "99999999999999999999" })
        dictionary.add (std::string (token));

    // Every MIDI action name, beside the parameter ids that bindings can also name.
    for (const auto* action : MidiActions::all)
        dictionary.add (std::string (action));

    write ("midi-bindings", "two.txt", std::string ("64=downTuneOn 11=drive"));
    write ("midi-bindings", "footswitch-jobs.txt", std::string ("20=mute 21=nextPreset 22=previousPreset 30=tunerOn"));

    std::string every;

    // Binds controller i to the i-th parameter, giving 0=<first id> 1=<second id> and so on, with
    // single spaces between entries.
    for (size_t i = 0; i < ParameterTable::all.size(); ++i)
        every += (i > 0 ? " " : "") + std::to_string (i) + "=" + ParameterTable::all[i].id;

    write ("midi-bindings", "every-parameter.txt", every);
    // Entries to skip: a controller out of range, text for a number, an unknown parameter, a
    // parameter bound twice, blanks.
    write ("midi-bindings", "messy.txt", std::string ("  007=output 128=drive x=gateOn 11=unknown  11=drive 12=drive =mix 5= 9=treble"));

    dictionary.save ("midi-bindings");
}

//==============================================================================
void writeRenderOptions()
{
    Dictionary dictionary;
    addParameterIds (dictionary);

    // The option names, as the help lists them.
    for (const auto& word : juce::StringArray::fromTokens (RenderOptions::helpText(), " \n", ""))
        if (word.startsWith ("--"))
            dictionary.add (word.upToFirstOccurrenceOf ("=", false, false));

    for (const auto* token : { "=", "on", "off", "true", "false", "-h", "--", "65536", "65537", "-1", "nan", "1e999" })
        dictionary.add (std::string (token));

    // A lone zero byte, the argument separator, kept by giving the length.
    dictionary.add (std::string ("\0", 1));

    // Arguments end at a zero byte, as in argv.
    auto commandLine = [] (std::initializer_list<const char*> arguments)
    {
        std::string bytes;

        for (const auto* argument : arguments)
            bytes += std::string (argument) + '\0';

        // Drops the final zero, since the render options fuzzer splits at every zero byte and a
        // trailing one would add an empty last argument.
        bytes.pop_back();
        return bytes;
    };

    write ("render-options", "in-out", commandLine ({ "bass.wav", "reamped.wav" }));
    // Mixes the separate "--set value" form with the joined "--set=" form.
    write ("render-options", "settings", commandLine ({ "--set", "drive=12.5", "--set=gateOn=off", "--set", "downTuneOn=true", "--block=64", "--no-align", "bass.wav", "out.wav" }));
    write ("render-options", "batch", commandLine ({ "--out-dir", "renders", "--jobs", "2", "a.wav", "b.wav", "c.wav" }));
    write ("render-options", "state-files", commandLine ({ "--state", "Presets/Mine.preset", "--save-state", "after.state", "--readouts", "meters.jsonl", "--input-channel", "1", "di.wav", "out.wav" }));
    write ("render-options", "help", commandLine ({ "--help" }));
    // After --, an argument starting with dashes is still a path.
    write ("render-options", "dashes", commandLine ({ "--", "--odd name.wav", "out.wav" }));
    // Misspelt option and parameter names.
    write ("render-options", "misspelt", commandLine ({ "--blok", "64", "--set", "driv=3", "in.wav", "out.wav" }));

    dictionary.save ("render-options");
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument; otherwise the usage line and exit code 2.
    if (argc != 2)
    {
        std::fprintf (stderr, "usage: deepcut-fuzz-seeds FOLDER (fuzz/ of the source tree)\n");
        return 2;
    }

    // JUCE is initialised before any processor, file or XML object below is made.
    const juce::ScopedJuceInitialiser_GUI juce;
    // A relative folder is resolved against the working directory.
    root = juce::File::getCurrentWorkingDirectory().getChildFile (juce::String::fromUTF8 (argv[1]));

    // writeSettings changes HOME and XDG_CONFIG_HOME for the rest of the run, so writeStates runs
    // before it.
    writeStates();
    writeSettings();
    writeWavs();
    writeMidiBindings();
    writeRenderOptions();
    return 0;
}
