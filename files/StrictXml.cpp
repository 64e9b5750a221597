#include "files/StrictXml.h"
#include "files/StrictUtf8.h"

#include <array>
#include <cstring>

namespace
{
using Byte = unsigned char;

bool isAllowedControl (Byte c) noexcept
{
    return c == '\t' || c == '\n' || c == '\r';
}

// Whether the bytes are well-formed UTF-8 holding no control character but tab, line feed and
// carriage return (a zero byte included).
bool isCleanUtf8 (const Byte* text, std::size_t numBytes) noexcept
{
    if (! StrictUtf8::isWellFormed (reinterpret_cast<const char*> (text), numBytes))
        return false;

    for (std::size_t i = 0; i < numBytes; ++i)
    {
        const auto c = text[i];

        if ((c < 0x20 && ! isAllowedControl (c)) || c == 0x7f)
            return false;

        // U+0080 to U+009F are control characters too.
        if (c == 0xc2 && text[i + 1] < 0xa0)
            return false;
    }

    return true;
}

// Walks the document once, by the grammar in the header; any step off it ends the walk.
class Walker final
{
public:
    Walker (const Byte* textToWalk, std::size_t numBytes, int maximumDepth) noexcept
        : text (textToWalk), length (numBytes), deepest (maximumDepth) {}

    bool walk() noexcept
    {
        skipWhitespace();

        if (startsWith ("<?xml") && ! declaration())
            return false;

        skipWhitespace();

        if (! (peek() == '<' && isNameByte (peek (1))))
            return false;

        while (position < length)
        {
            if (peek() == '<')
            {
                if (! (peek (1) == '/' ? endTag() : startTag()))
                    return false;

                if (depth == 0)
                    break; // the root element is closed
            }
            else if (! textCharacter())
            {
                return false;
            }
        }

        if (depth != 0)
            return false;

        skipWhitespace();
        return position == length;
    }

private:
    struct Name
    {
        std::size_t start = 0, length = 0;
    };

    Byte peek (std::size_t ahead = 0) const noexcept
    {
        return ahead < length - position ? text[position + ahead] : Byte (0);
    }

    bool startsWith (const char* literal) const noexcept
    {
        const auto literalLength = std::strlen (literal);
        return literalLength <= length - position && std::memcmp (text + position, literal, literalLength) == 0;
    }

    static bool isWhitespace (Byte c) noexcept { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

    // Names in ASCII, of the characters the parser reads as a name: letters, digits, '_', '-',
    // ':' and '.'.
    static bool isNameByte (Byte c) noexcept
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' || c == ':' || c == '.';
    }

    bool skipWhitespace() noexcept
    {
        const auto start = position;

        while (position < length && isWhitespace (text[position]))
            ++position;

        return position != start;
    }

    Name name() noexcept
    {
        Name read { position, 0 };

        while (position < length && isNameByte (text[position]))
            ++position;

        read.length = position - read.start;
        return read;
    }

    // "<?xml" up to "?>", holding no markup.
    bool declaration() noexcept
    {
        position += 5;

        if (! isWhitespace (peek()))
            return false;

        while (position < length)
        {
            if (startsWith ("?>"))
            {
                position += 2;
                return true;
            }

            if (peek() == '<' || peek() == '>')
                return false;

            ++position;
        }

        return false;
    }

    bool startTag() noexcept
    {
        ++position; // '<'
        const auto tag = name();

        if (tag.length == 0 || depth >= deepest)
            return false;

        names[(std::size_t) depth++] = tag;

        for (;;)
        {
            const auto spaced = skipWhitespace();

            if (startsWith ("/>"))
            {
                position += 2;
                --depth;
                return true;
            }

            if (peek() == '>')
            {
                ++position;
                return true;
            }

            if (! spaced || ! attribute())
                return false;
        }
    }

    bool attribute() noexcept
    {
        if (name().length == 0)
            return false;

        skipWhitespace();

        if (peek() != '=')
            return false;

        ++position;
        skipWhitespace();

        const auto quote = peek();

        if (quote != '"' && quote != '\'')
            return false;

        ++position;

        while (position < length)
        {
            const auto c = peek();

            if (c == quote)
            {
                ++position;
                return true;
            }

            if (c == '<' || (c == '&' && ! entity()))
                return false;

            if (c != '&')
                ++position;
        }

        return false;
    }

    bool endTag() noexcept
    {
        position += 2; // "</"
        const auto tag = name();

        if (depth == 0)
            return false;

        const auto& open = names[(std::size_t) depth - 1];

        if (tag.length != open.length || std::memcmp (text + tag.start, text + open.start, tag.length) != 0)
            return false;

        skipWhitespace();

        if (peek() != '>')
            return false;

        ++position;
        --depth;
        return true;
    }

    // One character of an element's content: an entity or any character but markup.
    bool textCharacter() noexcept
    {
        if (peek() == '&')
            return entity();

        ++position;
        return true;
    }

    // The five named entities, or a complete character reference of a character a document may
    // hold; moves past it.
    bool entity() noexcept
    {
        for (const auto* named : { "&amp;", "&lt;", "&gt;", "&quot;", "&apos;" })
        {
            if (startsWith (named))
            {
                position += std::strlen (named);
                return true;
            }
        }

        if (! startsWith ("&#"))
            return false;

        position += 2;
        const bool hex = peek() == 'x';
        position += hex ? 1 : 0;

        // Enough digits for U+10FFFF, and no more: the parser reads a limited number too.
        const int mostDigits = hex ? 6 : 7;
        long code = 0;
        int digits = 0;

        for (; digits <= mostDigits; ++digits)
        {
            const auto c = peek();
            int value = -1;

            if (c >= '0' && c <= '9')
                value = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                value = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                value = c - 'A' + 10;

            if (value < 0)
                break;

            code = code * (hex ? 16 : 10) + value;
            ++position;
        }

        if (digits == 0 || digits > mostDigits || peek() != ';')
            return false;

        ++position;
        return code > 0 && code <= 0x10ffff && ! (code >= 0xd800 && code <= 0xdfff);
    }

    const Byte* text;
    std::size_t length;
    std::size_t position = 0;
    int deepest;
    int depth = 0;
    std::array<Name, StrictXml::deepestLimit> names {};
};

// The magic number of JUCE's binary XML wrapping ("VC2!"), and its header: the magic and the
// text's length, both 32-bit little-endian.
constexpr juce::uint32 binaryXmlMagic = 0x21324356;
constexpr std::size_t binaryHeaderBytes = 8;
} // namespace

bool StrictXml::isAcceptable (const char* text, std::size_t numBytes, const Limits& limits) noexcept
{
    if (text == nullptr || numBytes == 0 || numBytes > limits.maximumBytes || limits.maximumDepth < 1
        || limits.maximumDepth > deepestLimit)
        return false;

    const auto* bytes = reinterpret_cast<const Byte*> (text);
    return isCleanUtf8 (bytes, numBytes) && Walker (bytes, numBytes, limits.maximumDepth).walk();
}

std::unique_ptr<juce::XmlElement> StrictXml::parse (const char* text, std::size_t numBytes, const Limits& limits)
{
    if (! isAcceptable (text, numBytes, limits))
        return {};

    return juce::XmlDocument::parse (juce::String::fromUTF8 (text, (int) numBytes));
}

std::unique_ptr<juce::XmlElement> StrictXml::parseBinary (const void* data, std::size_t numBytes, const Limits& limits)
{
    if (data == nullptr || numBytes <= binaryHeaderBytes)
        return {};

    const auto* bytes = static_cast<const char*> (data);

    if (juce::ByteOrder::littleEndianInt (bytes) != binaryXmlMagic)
        return {};

    // The length is read as a signed number, as JUCE reads it: beyond 2^31 it is no length.
    const auto declaredLength = (juce::int32) juce::ByteOrder::littleEndianInt (bytes + 4);

    if (declaredLength <= 0)
        return {};

    const auto* textStart = bytes + binaryHeaderBytes;
    auto textLength = std::min ((std::size_t) declaredLength, numBytes - binaryHeaderBytes);

    // A writer that counted its terminating zero in the length is still read to the zero.
    if (const auto* zero = static_cast<const char*> (std::memchr (textStart, 0, textLength)))
        textLength = (std::size_t) (zero - textStart);

    return parse (textStart, textLength, limits);
}
