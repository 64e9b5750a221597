/*
 * Tests StrictXml: a gate that accepts only the narrow XML the program and JUCE write, and a
 * parser that parses only what the gate accepts. A table of documents checks that isAcceptable and
 * parse agree, with each parse run under a time limit so a hang ends the run. A seeded random
 * trial writes arbitrary text through JUCE's XmlElement and expects it to be accepted and read
 * back unchanged. Further tests check the size limit and parseBinary on JUCE's binary wrapping.
 */
#include "files/StrictXml.h"

#include "support/Random.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

namespace
{
// The first value is the largest size in bytes and the second the deepest nesting. As the depth
// rows show, eight nested elements pass and nine fail.
constexpr StrictXml::Limits limits { 64 * 1024, 8 };

std::string repeated (const std::string& text, int times)
{
    std::string result;

    for (int i = 0; i < times; ++i)
        result += text;

    return result;
}

// Checks against the shared limits unless a test passes its own.
bool accepts (const std::string& text, const StrictXml::Limits& withLimits = limits)
{
    return StrictXml::isAcceptable (text.data(), text.size(), withLimits);
}

// Runs `body`; a body still running after a few seconds is a hang, which ends the suite with a
// message rather than leaving CTest waiting (the hung thread cannot be stopped).
template <typename Body>
void finishesInTime (const char* what, Body&& body)
{
    // launch::async runs the body on its own thread, so the wait below can time out even when the
    // body never returns.
    auto done = std::async (std::launch::async, std::forward<Body> (body));

    if (done.wait_for (std::chrono::seconds (10)) != std::future_status::ready)
    {
        std::fprintf (stderr, "HANG: %s did not finish within 10 s\n", what);
        std::fflush (stderr);
        // _Exit ends the process without running destructors. Otherwise the future from std::async
        // would block in its destructor, waiting on the hung thread forever.
        std::_Exit (1);
    }

    // get rethrows anything the body threw, so a failure inside it is not lost.
    done.get();
}

// JUCE's binary wrapping around any bytes: magic, declared length, the bytes.
std::string wrapped (const std::string& text, juce::uint32 declaredLength)
{
    // Eight header bytes: the magic number, then the declared length, each stored lowest byte
    // first.
    std::string blob (8, '\0');
    const juce::uint32 magic = 0x21324356;

    for (int i = 0; i < 4; ++i)
    {
        // For a declared length of 1000 (0x3E8), bytes 4 to 7 become 0xE8, 0x03, 0 and 0.
        blob[(size_t) i] = (char) ((magic >> (8 * i)) & 0xff);
        blob[(size_t) i + 4] = (char) ((declaredLength >> (8 * i)) & 0xff);
    }

    return blob + text;
}

std::string wrapped (const std::string& text)
{
    // The declared length is the text's own size, so the header matches the data exactly.
    return wrapped (text, (juce::uint32) text.size());
}
} // namespace

TEST (StrictXml, takesWhatTheProgramWritesAndRefusesEverythingElseItCouldMeet)
{
    struct Row
    {
        const char* name;
        std::string text;
        bool accepted;
    };

    const std::string state = R"(<?xml version="1.0" encoding="UTF-8"?> <PARAMETERS><PARAM id="drive" value="5.0"/></PARAMETERS>)";

    // Each row pairs a document with whether it must be accepted. Refused rows include inputs that
    // hang or over-read JUCE's parser, so they reach only the gate and the timed parse.
    const Row rows[] = {
        // What the program and JUCE write.
        { "a state as saved", state, true },
        { "no declaration", "<PARAMETERS><PARAM id=\"drive\" value=\"5.0\"/></PARAMETERS>", true },
        { "a settings file, indented over lines", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<PROPERTIES>\n  <VALUE name=\"a\"\n         val=\"b\"/>\n</PROPERTIES>\n", true },
        { "the five entities and character references", "<a v=\"&amp;&lt;&gt;&quot;&apos;&#233;&#x1F3B8;&#10;\">&amp; x &#1114111;</a>", true },
        { "single quotes, '>' in a value and in text", "<a v='a > b'>c > d</a>", true },
        { "multibyte text and values", "<a v=\"\xc3\xa9\xe2\x82\xac\xf0\x9f\x8e\xb8\">\xc3\xa9</a>", true },
        { "a closing tag with space before '>'", "<a><b></b ></a>", true },
        { "at the depth limit", repeated ("<a>", 8) + repeated ("</a>", 8), true },
        { "an empty element at the depth limit", repeated ("<a>", 7) + "<b/>" + repeated ("</a>", 7), true },

        // Markup the program never writes, which trips JUCE's parser.
        { "a processing instruction inside an element, then text (hangs JUCE's parser)", "<a><?x?>b</a>", false },
        { "a processing instruction before the root", "<?x?><a/>", false },
        { "a comment", "<a><!-- c --></a>", false },
        { "a CDATA section", "<a><![CDATA[x]]></a>", false },
        { "a document type", "<!DOCTYPE a><a/>", false },
        { "a self-closing tag hiding an instruction (nesting bypass)", repeated ("<a<?/>?>>", 20), false },
        { "text ending in a half character reference", "<a>x&#x", false },
        { "a half reference before the closing tag", "<a>&#x</a>", false },
        { "a reference without digits", "<a>&#;</a>", false },
        { "a reference without its semicolon", "<a>&#65 </a>", false },
        { "a reference to character zero", "<a>&#0;</a>", false },
        { "a reference to a surrogate", "<a>&#xD800;</a>", false },
        { "a reference beyond Unicode", "<a>&#x110000;</a>", false },
        { "a reference with too many digits", "<a>&#00000065;</a>", false },
        { "an unknown entity", "<a>&nbsp;</a>", false },
        { "an entity in capitals", "<a>&AMP;</a>", false },
        { "a bare ampersand", "<a>a & b</a>", false },
        { "one level too deep", repeated ("<a>", 9) + repeated ("</a>", 9), false },
        { "an empty element one level too deep", repeated ("<a>", 8) + "<b/>" + repeated ("</a>", 8), false },

        // Malformed UTF-8 and characters a document may not hold.
        { "0xFF in a closing tag (over-reads in JUCE's parser)", "<a></a\xff\xff\xff>", false },
        { "0xFF in text", "<a>\xff</a>", false },
        { "an overlong form", "<a>\xc0\xbc</a>", false },
        { "an encoded surrogate", "<a>\xed\xa0\x80</a>", false },
        { "a sequence cut short at the end", "<a>x</a>\xe2\x82", false },
        { "a code point beyond Unicode", "<a>\xf4\x90\x80\x80</a>", false },
        { "a zero byte", std::string ("<a>\0</a>", 8), false },
        { "a control character", "<a>\x01</a>", false },
        { "a C1 control character", "<a>\xc2\x85</a>", false },
        { "a byte order mark", "\xef\xbb\xbf<a/>", false },

        // Structure.
        { "empty", "", false },
        { "whitespace only", " \n", false },
        { "a closing tag that does not match", "<a></b>", false },
        { "a stray closing tag", "</a><a/>", false },
        { "an element left open", "<a><b></b>", false },
        { "text after the root", "<a/>x", false },
        { "a second root", "<a/><b/>", false },
        { "text before the root", "x<a/>", false },
        { "a gap after '<'", "< a/>", false },
        { "an attribute without quotes", "<a v=1/>", false },
        { "attributes without space between", "<a v=\"1\"w=\"2\"/>", false },
        { "'<' in a value", "<a v=\"<\"/>", false },
        { "a value left open", "<a v=\"x/>", false },
        { "a declaration holding markup", "<?xml <a/>?><a/>", false },
        { "a declaration left open", "<?xml version=\"1.0\" <a/>", false },
        { "a non-ASCII tag name", "<\xc3\xa9/>", false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // The gate alone must give the row's answer, independent of the parse below.
        EXPECT_EQ (accepts (row.text), row.accepted);

        // What passes parses, and nothing refused reaches the parser (which could hang on it).
        finishesInTime (row.name, [&row]
                        { EXPECT_EQ (StrictXml::parse (row.text.data(), row.text.size(), limits) != nullptr, row.accepted); });
    }
}

TEST (StrictXml, takesWhateverJuceWritesForAnyTextAndReadsBackTheSameText)
{
    // Names, paths and identifiers come from devices and players: any character may be in them.
    // JUCE escapes what it must on writing; the gate must take every such document, and the
    // parser must give back exactly the text that was written.
    testsupport::SeededRandom random (20261214);
    const auto integer = [&random] (int low, int high)
    { return (int) random.uniform (low, high + 1.0); };
    int written = 0;

    for (int trial = 0; trial < 300; ++trial)
    {
        juce::String text;
        // Lengths run from 0 to 40 characters, so an empty text can be drawn too.
        const auto length = integer (0, 40);

        for (int i = 0; i < length; ++i)
        {
            // Mostly awkward ASCII (controls and markup), then any plane of Unicode.
            juce::juce_wchar c = 0;

            // Characters are drawn from 1 upward, so no zero character is written. Any draw in the
            // surrogate range is redrawn.
            do
                c = integer (0, 3) == 0 ? (juce::juce_wchar) integer (1, 0x10ffff) : (juce::juce_wchar) integer (1, 0x7f);
            while (c >= 0xd800 && c <= 0xdfff);

            text += juce::String::charToString (c);
        }

        // The same text goes into an attribute and into element text, so both of JUCE's escaping
        // paths are exercised.
        juce::XmlElement root ("PROPERTIES");
        auto* value = root.createNewChildElement ("VALUE");
        value->setAttribute ("val", text);
        value->addTextElement (text);

        // Both the default and the single-line format go through the gate, giving two documents
        // per trial.
        for (const auto& format : { juce::XmlElement::TextFormat(), juce::XmlElement::TextFormat().singleLine() })
        {
            const auto document = root.toString (format).toStdString();
            SCOPED_TRACE (document);
            ASSERT_TRUE (accepts (document));

            const auto parsed = StrictXml::parse (document.data(), document.size(), limits);
            ASSERT_NE (parsed, nullptr);
            // Only the attribute is compared; the element text is checked by being accepted and
            // parsed.
            EXPECT_EQ (parsed->getChildByName ("VALUE")->getStringAttribute ("val"), text);
            ++written;
        }
    }

    // 300 trials times two formats.
    EXPECT_EQ (written, 600);
}

TEST (StrictXml, theSizeLimitCountsTheText)
{
    // "<a>" plus 100 "x" plus "</a>" is 107 bytes. A limit of 107 takes it and 106 refuses it, so
    // every byte counts, tags included.
    const auto text = "<a>" + std::string (100, 'x') + "</a>";

    EXPECT_TRUE (accepts (text, { text.size(), 2 }));
    EXPECT_FALSE (accepts (text, { text.size() - 1, 2 }));
}

TEST (StrictXml, readsJucesBinaryWrappingAsJuceDoesButThroughTheGate)
{
    // Ten bytes long, so a declared length of 5 leaves only "<a v=".
    const std::string document = "<a v=\"1\"/>";

    struct Row
    {
        const char* name;
        std::string blob;
        bool read;
    };

    // Each row pairs a wrapped blob with whether parseBinary must return an element.
    const Row rows[] = {
        { "as JUCE writes it, with its terminating zero", wrapped (document + '\0', (juce::uint32) document.size()), true },
        { "a length counting the zero", wrapped (document + '\0'), true },
        { "a length beyond the data (read up to the data's end)", wrapped (document, 1000), true },
        { "bytes after the zero are never looked at", wrapped (document + '\0' + "\xff\xff<!x", (juce::uint32) document.size() + 6), true },
        { "a length that cuts the document short", wrapped (document, 5), false },
        { "a zero length", wrapped (document, 0), false },
        { "a length beyond 2^31 (negative to JUCE)", wrapped (document, 0x80000000u), false },
        { "another magic number", "VC3!" + wrapped (document).substr (4), false },
        { "the header alone", wrapped ("", 0), false },
        { "malformed UTF-8 in a closing tag (21 bytes that over-read)", wrapped ("<a></a\xff\xff\xff\xff\xff\xff\xff\xff\xff\xff>"), false },
        { "a processing instruction", wrapped ("<a><?x?>b</a>"), false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Each read is timed because a blob that reached JUCE's parser could hang it.
        finishesInTime (row.name, [&row]
                        { EXPECT_EQ (StrictXml::parseBinary (row.blob.data(), row.blob.size(), limits) != nullptr, row.read); });
    }

    // A null pointer yields no element even with a non-zero size.
    EXPECT_EQ (StrictXml::parseBinary (nullptr, 100, limits), nullptr);
}
