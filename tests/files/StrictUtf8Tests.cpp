#include "files/StrictUtf8.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST (StrictUtf8, takesWellFormedTextAndRefusesWhatJuceWouldOverrun)
{
    using namespace std::string_literals;

    struct Case
    {
        std::string bytes;
        bool wellFormed;
    };

    const Case cases[] = {
        { "", true },
        { "plain ASCII, tab\\t", true },
        { "\xC3\xA2lbum \xE2\x82\xAC \xF0\x9F\x8E\xB8", true }, // 2, 3 and 4 bytes
        { "\xF4\x8F\xBF\xBF", true }, // U+10FFFF, the last code point
        { "a\0b"s, true }, // a zero byte is a character here
        { "\xC0\x80", false }, // an overlong zero, which JUCE's check lets through
        { "\xC1\xBF", false },
        { "\xE0\x80\x80", false }, // overlong in three bytes
        { "\xF0\x80\x80\x80", false },
        { "\xED\xA0\x80", false }, // a surrogate
        { "\xF4\x90\x80\x80", false }, // beyond U+10FFFF
        { "\xF5\x80\x80\x80", false },
        { "\xFF", false },
        { "\x80", false }, // a continuation byte alone
        { "\xE2\x82", false }, // cut short
        { "\xC3\xC3", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String::toHexString (c.bytes.data(), (int) c.bytes.size()));
        EXPECT_EQ (StrictUtf8::isWellFormed (c.bytes.data(), c.bytes.size()), c.wellFormed);
    }

    // The forms above that JUCE takes for UTF-8 are why this check exists.
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString ("\xC0\x80", 2));
    EXPECT_FALSE (StrictUtf8::isWellFormed (nullptr));
    EXPECT_TRUE (StrictUtf8::isWellFormed ("\xC3\xA2"));
}

// Windows names files and passes arguments in UTF-16, where a surrogate stands only in a pair.
TEST (StrictUtf8, takesUtf16WithItsSurrogatesPairedAndRefusesALoneOne)
{
    struct Case
    {
        std::vector<wchar_t> units;
        bool wellFormed;
    };

    const Case cases[] = {
        { { L'B', L'a', L's', L's' }, true },
        { { 0x00e2, 0x266d }, true }, // â, ♭
        { { 0xd834, 0xdd1e }, true }, // a pair: U+1D11E, the G clef
        { { 0xd834 }, false }, // a high surrogate at the end
        { { 0xd834, L'a' }, false }, // before something that is not a low one
        { { 0xdd1e, 0xd834 }, false }, // a pair the wrong way round
        { { L'a', 0xdc00 }, false }, // a lone low one
    };

    for (const auto& c : cases)
    {
        auto text = c.units;
        text.push_back (0);
        EXPECT_EQ (StrictUtf8::isWellFormedUtf16 (text.data()), c.wellFormed) << "case " << (&c - cases);
    }

    EXPECT_FALSE (StrictUtf8::isWellFormedUtf16 (nullptr));
}
