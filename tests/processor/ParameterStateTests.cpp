/*
 * Tests the processor's parameter layer: its defaults, ranges and labels, and how saved state
 * survives getStateInformation and setStateInformation. Blobs come from three helpers: saving a
 * live processor, wrapping XML text through the framework's binary form, or writing the header and
 * text by hand so that unparsable text can be fed in. Each restore test first sets known values,
 * then checks what the restore took, kept, clamped, reset or refused. Many tests then save again
 * and compare the XML or the bytes. The deep-nesting test runs its check and restore on a thread
 * with a small stack.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <pthread.h>
#include <random>

namespace
{
// Reads every id in ParameterTable::ids as its real, unnormalised value into a map keyed by id.
// One EXPECT_EQ can then compare whole states, and map equality also catches a missing or an extra
// id.
std::map<juce::String, float> allValues (const OrvaneDeepcutAudioProcessor& processor)
{
    std::map<juce::String, float> values;
    for (auto* id : ParameterTable::ids)
        values[id] = processor.parameters.getRealValue (id);
    return values;
}

juce::MemoryBlock saveState (OrvaneDeepcutAudioProcessor& processor)
{
    // The state exactly as a host would receive it, so tests compare against what is really
    // written.
    juce::MemoryBlock blob;
    processor.getStateInformation (blob);
    return blob;
}

// A blob as the processor writes it, around any XML text.
juce::MemoryBlock wrapXml (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    // Callers pass only well-formed XML here, because the parse result is dereferenced. Text meant
    // to be unparsable goes through rawBlob instead.
    juce::AudioProcessor::copyXmlToBinary (*juce::parseXML (xmlText), blob);
    return blob;
}

juce::String stateXmlWithValue (const char* id, const juce::String& valueText)
{
    // Builds a PARAMETERS document with one PARAM element for the given id. valueText goes in
    // verbatim, unescaped, so hostile text reaches the parser exactly as written. An id missing
    // from the table gives an empty PARAMETERS element.
    juce::String xml ("<PARAMETERS>");
    for (auto* each : ParameterTable::ids)
        if (juce::String (each) == id)
            xml << "<PARAM id=\"" << each << "\" value=\"" << valueText << "\"/>";
    return xml + "</PARAMETERS>";
}

// Magic, length and zero byte around any text, parsable or not.
juce::MemoryBlock rawBlob (const char* text)
{
    juce::MemoryOutputStream out;
    // MemoryOutputStream writes ints little-endian. That gives 4 header bytes, a 4-byte length
    // that excludes the trailing zero, the text, then the zero: length + 9 bytes in all, the
    // layout the blob-format test reads back.
    out.writeInt (0x21324356);
    out.writeInt ((int) std::strlen (text));
    out.write (text, std::strlen (text));
    out.writeByte (0);
    return out.getMemoryBlock();
}

void setStateFromBlob (OrvaneDeepcutAudioProcessor& processor, const juce::MemoryBlock& blob)
{
    // Restores through the same entry point a host uses, so each check exercises the processor's
    // own validation rather than a helper's.
    processor.setStateInformation (blob.getData(), (int) blob.getSize());
}
} // namespace

TEST (ParameterState, aNewProcessorHoldsTheDefaultSettings)
{
    OrvaneDeepcutAudioProcessor processor;
    const std::map<juce::String, float> expected {
        { "downTuneOn", 0.0f },
        { "tunerOn", 0.0f },
        { "gateOn", 1.0f },
        { "compressorOn", 1.0f },
        { "distortionOn", 1.0f },
        { "eqOn", 1.0f },
        { "gateThreshold", -55.0f },
        { "gateRelease", 150.0f },
        { "gateGain", 0.0f },
        { "compThreshold", -30.0f },
        { "compRatio", 3.0f },
        { "compGain", 2.0f },
        { "drive", 5.0f },
        { "mix", 25.0f },
        { "distGain", 0.0f },
        { "bass", 0.0f },
        { "lowMid", 0.0f },
        { "middle", 0.0f },
        { "treble", 0.0f },
        { "output", 0.0f },
        { "downTuneMono", 0.0f }
    };

    // The map is sorted by id, so this checks values only. Index order is checked separately in
    // the loop below, because a reordered parameter list would still produce an equal map.
    EXPECT_EQ (allValues (processor), expected);
    ASSERT_EQ (processor.getParameters().size(), 21);

    // The bound 21 repeats the count asserted just above. That ASSERT must pass before the list is
    // indexed.
    for (int i = 0; i < 21; ++i)
    {
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*> (processor.getParameters()[i]);
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getParameterID(), ParameterTable::ids[(size_t) i]) << "index order";
        EXPECT_EQ (parameter->getVersionHint(), 1);
    }
}

TEST (ParameterState, theParametersCarryTheirNamesRangesAndLabels)
{
    OrvaneDeepcutAudioProcessor processor;

    struct Row
    {
        const char* id;
        const char* name;
        float start, end, interval, skew;
        const char* label;
    };

    // A skew of 0.5 on gate release and comp ratio gives the low end of those ranges more knob
    // travel. Every other knob here is linear.
    const Row rows[] = {
        { "gateThreshold", "Gate Threshold", -80.0f, -10.0f, 0.1f, 1.0f, "dB" },
        { "gateRelease", "Gate Release", 20.0f, 500.0f, 1.0f, 0.5f, "ms" },
        { "gateGain", "Gate Gain", -24.0f, 12.0f, 0.1f, 1.0f, "dB" },
        { "compThreshold", "Comp Threshold", -60.0f, 0.0f, 0.1f, 1.0f, "dB" },
        { "compRatio", "Comp Ratio", 1.0f, 20.0f, 0.1f, 0.5f, ":1" },
        { "compGain", "Comp Gain", -12.0f, 18.0f, 0.1f, 1.0f, "dB" },
        { "drive", "Drive", 0.0f, 24.0f, 0.1f, 1.0f, "dB" },
        { "mix", "Distortion Mix", 0.0f, 100.0f, 1.0f, 1.0f, "%" },
        { "distGain", "Distortion Gain", -18.0f, 12.0f, 0.1f, 1.0f, "dB" },
        { "bass", "Bass", -12.0f, 12.0f, 0.1f, 1.0f, "dB" },
        { "lowMid", "Low Mid", -12.0f, 12.0f, 0.1f, 1.0f, "dB" },
        { "middle", "Middle", -12.0f, 12.0f, 0.1f, 1.0f, "dB" },
        { "treble", "Treble", -12.0f, 12.0f, 0.1f, 1.0f, "dB" },
        { "output", "Output", -24.0f, 12.0f, 0.1f, 1.0f, "dB" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.id);
        auto* parameter = processor.parameters.valueTreeState().getParameter (row.id);
        ASSERT_NE (parameter, nullptr);
        const auto& range = parameter->getNormalisableRange();
        // getName (100) allows up to 100 characters, long enough that the full name is compared
        // rather than a shortened one.
        EXPECT_EQ (parameter->getName (100), row.name);
        EXPECT_EQ (range.start, row.start);
        EXPECT_EQ (range.end, row.end);
        EXPECT_EQ (range.interval, row.interval);
        EXPECT_EQ (range.skew, row.skew);
        EXPECT_FALSE (range.symmetricSkew);
        EXPECT_EQ (parameter->getLabel(), row.label);
    }

    // The six switches are checked only as AudioParameterBool with their names. downTuneMono is
    // not among them.
    const std::pair<const char*, const char*> switches[] = { { "downTuneOn", "DownTune" }, { "tunerOn", "Tuner On" }, { "gateOn", "Gate On" }, { "compressorOn", "Compressor On" }, { "distortionOn", "Distortion On" }, { "eqOn", "EQ On" } };
    for (const auto& [id, name] : switches)
    {
        SCOPED_TRACE (id);
        auto* parameter = dynamic_cast<juce::AudioParameterBool*> (processor.parameters.valueTreeState().getParameter (id));
        ASSERT_NE (parameter, nullptr);
        EXPECT_EQ (parameter->getName (100), name);
    }
}

TEST (ParameterState, randomSettingsSurviveASaveAndRestoreExactlyAndSaveAgainByteForByte)
{
    // A fixed seed keeps the 25 rounds reproducible from run to run.
    std::mt19937 random (20261213);
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);

    for (int round = 0; round < 25; ++round)
    {
        SCOPED_TRACE (round);
        OrvaneDeepcutAudioProcessor original;

        // Each parameter, switches included, gets a random normalised value in [0, 1).
        for (auto* parameter : original.getParameters())
            parameter->setValueNotifyingHost (unit (random));

        const auto blob = saveState (original);

        OrvaneDeepcutAudioProcessor restored;
        setStateFromBlob (restored, blob);

        // First the values must match. Then the re-saved bytes must match, which shows a save
        // depends only on the values held, not on how they were reached.
        EXPECT_EQ (allValues (restored), allValues (original));
        EXPECT_EQ (saveState (restored), blob);
    }
}

TEST (ParameterState, theBlobIsMagicLengthOneLineOfXmlAndAZeroByte)
{
    OrvaneDeepcutAudioProcessor processor;
    const auto blob = saveState (processor);
    const auto* bytes = static_cast<const unsigned char*> (blob.getData());

    // Nine bytes is the header plus the trailing zero, so a larger blob holds at least one
    // character of text.
    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (std::memcmp (bytes, "VC2!", 4), 0);

    // The length is read little-endian from bytes 4 to 7. It must account for every byte between
    // the header and the final zero.
    const auto length = (size_t) bytes[4] | ((size_t) bytes[5] << 8) | ((size_t) bytes[6] << 16) | ((size_t) bytes[7] << 24);
    ASSERT_EQ (length + 9, blob.getSize());
    EXPECT_EQ (bytes[8 + length], 0);

    // The text is taken by the stated length, so the trailing zero is left out.
    const juce::String xml (juce::CharPointer_UTF8 ((const char*) bytes + 8), length);
    EXPECT_TRUE (xml.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>")) << xml;
    EXPECT_FALSE (xml.containsChar ('\n')) << xml;

    const auto element = juce::parseXML (xml);
    ASSERT_NE (element, nullptr);
    EXPECT_TRUE (element->hasTagName ("PARAMETERS"));
    EXPECT_EQ (element->getNumChildElements(), (int) ParameterTable::all.size());

    for (auto* param : element->getChildIterator())
    {
        EXPECT_TRUE (param->hasTagName ("PARAM"));
        EXPECT_TRUE (param->hasAttribute ("id"));
        EXPECT_TRUE (param->hasAttribute ("value"));
    }

    // A default of -1 makes a missing value attribute fail the check instead of reading as 0.
    EXPECT_EQ (element->getChildByAttribute ("id", "gateOn")->getDoubleAttribute ("value", -1.0), 1.0);
    EXPECT_EQ (element->getChildByAttribute ("id", "downTuneOn")->getDoubleAttribute ("value", -1.0), 0.0);
    EXPECT_EQ (element->getChildByAttribute ("id", "gateThreshold")->getDoubleAttribute ("value"), -55.0);
    EXPECT_LT (blob.getSize(), 4096u);
}

TEST (ParameterState, anUnusableBlobChangesNothing)
{
    OrvaneDeepcutAudioProcessor reference;
    const auto valid = saveState (reference);

    // Copies the valid blob and damages it one way, so each case differs from a usable blob in
    // that one respect only.
    auto withBytes = [&] (std::function<void (juce::MemoryBlock&)> change)
    {
        auto copy = valid;
        change (copy);
        return copy;
    };

    auto setLength = [] (juce::MemoryBlock& blob, juce::uint32 length)
    {
        // Writes the length field little-endian into bytes 4 to 7, the order the blob-format test
        // reads.
        for (int i = 0; i < 4; ++i)
            blob[4 + i] = (char) ((length >> (8 * i)) & 0xff);
    };

    juce::MemoryBlock oversized;
    {
        juce::String xml ("<PARAMETERS>");
        // Keeps appending well-formed entries until the text reaches maximumStateBlobBytes
        // characters. Wrapping then adds the header on top, so size alone makes this blob
        // unusable.
        while (xml.length() < ParameterLayer::maximumStateBlobBytes)
            xml << "<PARAM id=\"gateOn\" value=\"0\"/>";
        oversized = wrapXml (xml + "</PARAMETERS>");
    }

    // "8 bytes" is a header with no text and no zero. 0x80000000 has its top bit set, so it is
    // negative when read as a signed 32-bit length. "unparsable" and "wrong root" both carry
    // gateOn = 0, so any partial acceptance would show.
    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "8 bytes", juce::MemoryBlock (valid.getData(), 8) },
        { "wrong magic", withBytes ([] (auto& b)
                                    { b[0] = 'X'; }) },
        { "zero length", withBytes ([&] (auto& b)
                                    { setLength (b, 0); }) },
        { "negative length", withBytes ([&] (auto& b)
                                        { setLength (b, 0x80000000u); }) },
        { "unparsable", rawBlob ("<PARAMETERS><PARAM id=\"gateOn\" value=") },
        { "wrong root", wrapXml ("<SETTINGS><PARAM id=\"gateOn\" value=\"0\"/></SETTINGS>") },
        { "over 64 KiB", oversized },
    };

    for (const auto& [name, blob] : cases)
    {
        SCOPED_TRACE (name);
        ProcessorHarness harness;
        // These known values are checked after each restore. gateOn is set to 1 so that a blob
        // which slipped through with gateOn = 0 would visibly change it.
        harness.set (ParameterIds::drive, 17.5f);
        harness.set (ParameterIds::gateOn, 1.0f);
        const auto before = allValues (harness.processor);

        // The static check must refuse each blob on its own, and the restore must then leave every
        // value as it was.
        EXPECT_FALSE (ParameterLayer::isUsableStateBlob (blob.getData(), (int) blob.getSize()));
        setStateFromBlob (harness.processor, blob);
        EXPECT_EQ (allValues (harness.processor), before);
    }

    // The valid blob passes, which shows the refusals above do not come from a check that refuses
    // everything.
    EXPECT_TRUE (ParameterLayer::isUsableStateBlob (valid.getData(), (int) valid.getSize()));
}

TEST (ParameterState, hostileValuesNeverReachTheParameters)
{
    // The parameter is at a known non-default value before each restore.
    constexpr float before = -20.5f;
    struct Row
    {
        const char* text;
        float expected;
    };

    // Non-finite, empty and partly numeric texts leave the value where it was. "12abc" is refused
    // as a whole rather than read as 12, which would have clamped to -10. Finite values outside
    // -80 to -10 clamp to the nearer end, so "0" gives -10 and "-90" gives -80. Surrounding spaces
    // are accepted.
    const Row rows[] = {
        { "nan", before },
        { "NaN", before },
        { "inf", before },
        { "-inf", before },
        { "1e39", -10.0f },
        { "-1e39", -80.0f },
        { "text", before },
        { "", before },
        { "12abc", before },
        { "-90", -80.0f },
        { "0", -10.0f },
        { "-33.3", -33.3f },
        { "  -40  ", -40.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String ("value \"") + row.text + "\"");
        // A fresh harness for each row, so one row's restore cannot affect the next.
        ProcessorHarness harness;
        harness.set (ParameterIds::gateThreshold, before);

        setStateFromBlob (harness.processor, wrapXml (stateXmlWithValue ("gateThreshold", row.text)));

        const auto value = harness.get (ParameterIds::gateThreshold);
        EXPECT_TRUE (std::isfinite (value));
        EXPECT_NEAR (value, row.expected, 1.0e-4f);

        // What is saved next is clean too.
        const auto saved = saveState (harness.processor);
        // Whatever text came in, the value saved next must be a finite number.
        const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
        EXPECT_TRUE (std::isfinite (xml->getChildByAttribute ("id", "gateThreshold")->getDoubleAttribute ("value")));
    }
}

TEST (ParameterState, aBlobSavedBeforeAParameterExistedLoadsItAtItsDefault)
{
    // An older file knows only some of the parameters: those load, the rest take their defaults.
    ProcessorHarness harness;
    // Both are set away from their defaults of 0, so reading 0 after the restore shows they were
    // reset rather than kept.
    harness.set (ParameterIds::treble, 7.0f);
    harness.set (ParameterIds::tunerOn, 1.0f);

    setStateFromBlob (harness.processor,
                      wrapXml ("<PARAMETERS><PARAM id=\"drive\" value=\"12.5\"/><PARAM id=\"unknownFutureThing\" value=\"3\"/></PARAMETERS>"));

    // drive is taken from the blob, and the unknown id is ignored without disturbing anything
    // else. gateOn ends at its default of 1.
    EXPECT_FLOAT_EQ (harness.get (ParameterIds::drive), 12.5f);
    EXPECT_FLOAT_EQ (harness.get (ParameterIds::treble), 0.0f);
    EXPECT_FLOAT_EQ (harness.get (ParameterIds::tunerOn), 0.0f);
    EXPECT_FLOAT_EQ (harness.get (ParameterIds::gateOn), 1.0f);
}

TEST (ParameterState, aRestoredStateSavesExactlyTheKnownParametersEachWithItsValue)
{
    // An older file lacking parameters, with an element the strip does not know, a duplicate and
    // a stray attribute: what is saved next holds every parameter once, each with a value, and
    // nothing else, so the file never grows from one save to the next.
    ProcessorHarness harness;
    harness.set (ParameterIds::treble, 7.0f);

    // The blob holds two drive entries, 12.5 then 3. Expecting 12.5 below means the first one
    // wins. The colour attribute, the unknown id and EXTRA must all be dropped.
    setStateFromBlob (harness.processor,
                      wrapXml ("<PARAMETERS><PARAM id=\"drive\" value=\"12.5\" colour=\"red\"/><PARAM id=\"drive\" value=\"3\"/>"
                               "<PARAM id=\"unknownFutureThing\" value=\"3\"/><EXTRA/></PARAMETERS>"));

    const auto saved = saveState (harness.processor);
    const auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getNumChildElements(), (int) ParameterTable::all.size());

    for (const auto& spec : ParameterTable::all)
    {
        SCOPED_TRACE (spec.id);
        const auto* entry = xml->getChildByAttribute ("id", spec.id);
        ASSERT_NE (entry, nullptr);
        ASSERT_TRUE (entry->hasAttribute ("value"));
        // Exactly two attributes, id and value, so the stray colour attribute is not carried into
        // the next save.
        EXPECT_EQ (entry->getNumAttributes(), 2);
        // Every parameter missing from the blob, treble included, comes back at its table default.
        const auto expected = juce::String (spec.id) == ParameterIds::drive ? 12.5 : (double) spec.defaultValue;
        EXPECT_NEAR (entry->getDoubleAttribute ("value"), expected, 1.0e-6);
    }

    // Saved and restored once more, the blob is the same byte for byte.
    OrvaneDeepcutAudioProcessor again;
    // A second restore and save must produce the same bytes, so repeated sessions cannot drift or
    // grow.
    setStateFromBlob (again, saved);
    EXPECT_EQ (saveState (again), saved);
}

TEST (ParameterState, aStateFromBeforeTheSingleNoteEngineLoadsWithTheSpectralOne)
{
    // Saved by the strip before downTuneMono existed: twenty entries, the down-tune on.
    juce::String xml ("<PARAMETERS>");

    for (const auto& spec : ParameterTable::all)
        if (juce::String (spec.id) != ParameterIds::downTuneMono)
            xml << "<PARAM id=\"" << spec.id << "\" value=\"" << (juce::String (spec.id) == ParameterIds::downTuneOn ? 1.0f : spec.defaultValue) << "\"/>";

    ProcessorHarness harness;
    // Set to 1 first, so reading 0 afterwards shows that a missing entry resets to its default
    // rather than keeping the live value.
    harness.set (ParameterIds::downTuneMono, 1.0f);
    setStateFromBlob (harness.processor, wrapXml (xml + "</PARAMETERS>"));

    EXPECT_EQ (harness.get (ParameterIds::downTuneOn), 1.0f);
    EXPECT_EQ (harness.get (ParameterIds::downTuneMono), 0.0f);

    const auto saved = saveState (harness.processor);
    const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (savedXml->getChildByAttribute ("id", ParameterIds::downTuneMono), nullptr);
    // The reset default is written back as "0.0", the same text form used for every other value.
    EXPECT_EQ (savedXml->getChildByAttribute ("id", ParameterIds::downTuneMono)->getStringAttribute ("value"), "0.0");
}

namespace
{
// Runs `body` on a thread with a small stack, where a parser that recursed once per nested
// element would overflow long before the nesting below ends.
void onSmallStack (const std::function<void()>& body)
{
    // A 256 KiB stack: a parser that recursed once per element would exhaust it within a few
    // thousand levels of nesting.
    constexpr size_t stackBytes = 256 * 1024;
    pthread_attr_t attributes;
    pthread_attr_init (&attributes);
    pthread_attr_setstacksize (&attributes, stackBytes);

    pthread_t thread;
    // A captureless lambda converts to the plain function pointer pthread_create needs. The body
    // is passed through void* and only called, never changed.
    auto run = [] (void* function) -> void*
    {
        (*static_cast<const std::function<void()>*> (function))();
        return nullptr;
    };

    ASSERT_EQ (pthread_create (&thread, &attributes, run, const_cast<std::function<void()>*> (&body)), 0);
    // Joining before returning keeps body, a reference to the caller's lambda, alive for the
    // thread's whole run.
    pthread_join (thread, nullptr);
    pthread_attr_destroy (&attributes);
}

juce::String repeated (const char* text, int times)
{
    return juce::String::repeatedString (text, times);
}
} // namespace

TEST (ParameterState, aBlobNestedDeeperThanTheLimitIsRefusedBeforeItIsParsed)
{
    constexpr int limit = ParameterLayer::maximumStateNestingDepth;
    const juce::String drive ("<PARAM id=\"drive\" value=\"7\"/>");

    struct Row
    {
        const char* name;
        juce::String xml;
        bool usable;
    };

    // PARAMETERS plus limit nested a elements is limit + 1 levels, one too many. With limit - 1 a
    // elements the total is exactly limit, so that blob is usable. Quoted "/>" and '>' must not be
    // mistaken for tag ends. Stray closing tags must not cancel later opening ones. Comments,
    // CDATA and a DOCTYPE are refused whatever they contain.
    const Row rows[] = {
        { "9,000 elements deep", "<PARAMETERS>" + repeated ("<a>", 9000) + repeated ("</a>", 9000) + "</PARAMETERS>", false },
        { "deep, each tag hiding \"/>\" in a quoted value", "<PARAMETERS>" + repeated ("<a x=\"/>\">", 4000) + repeated ("</a>", 4000) + "</PARAMETERS>", false },
        { "deep, each tag hiding '>' in a single-quoted value", "<PARAMETERS>" + repeated ("<a x='>'>", 4000) + repeated ("</a>", 4000) + "</PARAMETERS>", false },
        { "deep after stray closing tags", "<PARAMETERS>" + repeated ("</b>", 3000) + repeated ("<a>", 3000) + repeated ("</a>", 3000) + "</PARAMETERS>", false },
        { "one level past the limit", "<PARAMETERS>" + repeated ("<a>", limit) + repeated ("</a>", limit) + drive + "</PARAMETERS>", false },
        { "at the limit", "<PARAMETERS>" + repeated ("<a>", limit - 1) + repeated ("</a>", limit - 1) + drive + "</PARAMETERS>", true },
        { "many elements side by side", "<PARAMETERS>" + repeated ("<a/>", 3000) + repeated ("<b></b>", 3000) + drive + "</PARAMETERS>", true },
        // The program never writes these, so they are refused outright rather than scanned.
        { "a comment full of '<'", "<PARAMETERS><!-- <a><b><c><d <e " + repeated ("<x>", 100) + " -->" + drive + "</PARAMETERS>", false },
        { "a CDATA section full of '<'", "<PARAMETERS><a><![CDATA[" + repeated ("<x>", 100) + "]]></a>" + drive + "</PARAMETERS>", false },
        { "'>' and \"/>\" inside values", "<PARAMETERS><a note=\"a > b /> c\" other='/>'>" + drive + "</a>" + drive + "</PARAMETERS>", true },
        { "a document type with an entity", "<!DOCTYPE PARAMETERS [<!ENTITY e \"x\">]><PARAMETERS>" + drive + "</PARAMETERS>", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto blob = rawBlob (row.xml.toRawUTF8());
        // Every blob fits the size limit, so any refusal below comes from nesting or structure,
        // not size.
        ASSERT_LE ((int) blob.getSize(), ParameterLayer::maximumStateBlobBytes) << "a blob the size limit lets through";

        // Starts as the opposite of the expected answer, so a body that never ran fails the check.
        bool usable = ! row.usable;
        float driveAfter = 0.0f;

        // The whole processor is built, checked and restored on the small stack. Its constructor,
        // the static check and the restore all run there.
        onSmallStack ([&]
                      {
                          OrvaneDeepcutAudioProcessor processor;
                          processor.parameters.setRealValue (ParameterIds::drive, 3.0f);
                          usable = ParameterLayer::isUsableStateBlob (blob.getData(), (int) blob.getSize());
                          setStateFromBlob (processor, blob);
                          driveAfter = processor.parameters.getRealValue (ParameterIds::drive); });

        EXPECT_EQ (usable, row.usable);
        // drive starts at 3 and every blob carries 7. So 7 afterwards means the blob was taken,
        // and 3 means it was refused whole.
        EXPECT_FLOAT_EQ (driveAfter, row.usable ? 7.0f : 3.0f) << "taken only when usable";
    }
}

TEST (ParameterState, aValueIsSavedAsTheStepItLiesOnWrittenAsTheKnobShowsIt)
{
    // A value between two steps takes the nearer one (0.05 dB rounds up to 0.1 dB on a knob of
    // 0.1 dB steps, as the framework snaps it), and the state says "0.1", not the single-precision
    // sum -12 + 121 * 0.1 = 0.1000003814697266 that the parameter holds.
    struct Row
    {
        const char* id;
        float value;
        const char* saved;
    };

    // compRatio 2.74 saves as 2.7 on 0.1 steps. mix 25.6 saves as 26.0 on whole steps. gateGain
    // -0.04 saves as "0.0", not "-0.0". Whole steps still carry one decimal, as in "150.0".
    const Row rows[] = {
        { ParameterIds::bass, 0.05f, "0.1" },
        { ParameterIds::treble, 11.9f, "11.9" },
        { ParameterIds::gateThreshold, -33.33f, "-33.3" },
        { ParameterIds::compRatio, 2.74f, "2.7" },
        { ParameterIds::gateRelease, 150.4f, "150.0" },
        { ParameterIds::mix, 25.6f, "26.0" },
        { ParameterIds::drive, 12.5f, "12.5" },
        { ParameterIds::output, -24.0f, "-24.0" },
        { ParameterIds::gateGain, -0.04f, "0.0" },
        { ParameterIds::eqOn, 0.0f, "0.0" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.id) + " = " + juce::String (row.value));
        OrvaneDeepcutAudioProcessor processor;
        processor.parameters.setRealValue (row.id, row.value);
        // The value the parameter actually holds after snapping. The restore must reproduce
        // exactly this, not row.value.
        const auto held = processor.parameters.getRealValue (row.id);

        const auto blob = saveState (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getChildByAttribute ("id", row.id)->getStringAttribute ("value"), row.saved);

        OrvaneDeepcutAudioProcessor restored;
        setStateFromBlob (restored, blob);
        EXPECT_EQ (restored.parameters.getRealValue (row.id), held) << "the very same value again";
    }
}

TEST (ParameterState, everyStepOfEveryParameterIsSavedAsItsDecimalAndLoadsAsTheSameValue)
{
    // Step k of each parameter at once (the last step for a parameter with fewer), k = 0 to the
    // largest number of steps: the text is start + k * step worked out in decimal, and loading it
    // gives back the very value that was saved.
    int mostSteps = 0;
    // The number of steps in each range. Gate threshold, -80 to -10 in 0.1 steps, has 700.
    for (const auto& spec : ParameterTable::all)
        mostSteps = std::max (mostSteps, (int) std::lround ((spec.end - spec.start) / spec.interval));

    int checked = 0;

    for (int k = 0; k <= mostSteps; ++k)
    {
        OrvaneDeepcutAudioProcessor processor;
        std::map<juce::String, juce::String> expectedText;

        for (const auto& spec : ParameterTable::all)
        {
            // Decimal arithmetic in tenths (every step is 0.1 or 1), so the reference owes nothing
            // to binary fractions.
            const auto tenthsPerStep = std::lround (spec.interval * 10.0f);
            // A parameter with fewer steps than k stays on its last step.
            const auto steps = std::min<long> (k, std::lround ((spec.end - spec.start) / spec.interval));
            const auto tenths = std::lround (spec.start * 10.0f) + steps * tenthsPerStep;
            // The sign is written separately because integer division drops it near zero: -5
            // tenths gives 0 from -5 / 10, yet must be written "-0.5".
            const auto text = (tenths < 0 ? "-" : "") + juce::String (std::abs (tenths) / 10) + "." + juce::String (std::abs (tenths) % 10);
            expectedText[spec.id] = text;
            processor.parameters.setRealValue (spec.id, (float) tenths / 10.0f);
        }

        const auto before = allValues (processor);
        const auto blob = saveState (processor);
        const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
        ASSERT_NE (xml, nullptr);

        for (const auto& [id, text] : expectedText)
        {
            ASSERT_EQ (xml->getChildByAttribute ("id", id)->getStringAttribute ("value"), text) << id << ", step " << k;
            ++checked;
        }

        OrvaneDeepcutAudioProcessor restored;
        setStateFromBlob (restored, blob);
        // Loading the saved text must give back the very same float values that were saved.
        ASSERT_EQ (allValues (restored), before) << "step " << k;
    }

    // One text check for each parameter at each k from 0 to mostSteps.
    EXPECT_EQ (checked, (mostSteps + 1) * (int) ParameterTable::all.size());
}
