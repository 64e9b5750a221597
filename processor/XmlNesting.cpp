/*
 * Checks element depth with one forward pass and no recursion: isWithin walks a Scanner over the
 * bytes, skipping comments, CDATA, processing instructions and end tags, and raising the depth at
 * each start tag that does not close itself. The Scanner holds the only position, and its moves
 * never go past numBytes, so a construct cut off by the end just runs to the end. The check stops
 * with false at the first start tag deeper than the limit, or at any other "<!" declaration.
 */
#include "processor/XmlNesting.h"

#include <cstring>

namespace
{
class Scanner final
{
public:
    Scanner (const char* textToScan, std::size_t numBytes) noexcept
        : text (textToScan), length (numBytes) {}

    bool atEnd() const noexcept { return position >= length; }

    bool startsWith (const char* prefix) const noexcept
    {
        const auto prefixLength = std::strlen (prefix);
        // Compares against the bytes still left, so a prefix longer than the rest fails without
        // reading past the end.
        return prefixLength <= length - position && std::memcmp (text + position, prefix, prefixLength) == 0;
    }

    char next() noexcept { return text[position++]; }
    // Clamped: skipping 9 bytes with 3 left puts the position at the end, not beyond it.
    void skip (std::size_t numBytes) noexcept { position = numBytes < length - position ? position + numBytes : length; }

    // Moves just past the next `terminator`, or to the end when there is none.
    void skipPast (const char* terminator) noexcept
    {
        while (! atEnd() && ! startsWith (terminator))
            ++position;

        // With no terminator found, the loop stops at the end and this skip does nothing;
        // otherwise it steps over the terminator.
        skip (std::strlen (terminator));
    }

    // Moves past the '>' that ends a start tag and says whether the tag closed itself ("/>").
    bool skipStartTag() noexcept
    {
        char quote = 0;
        char previous = 0;

        while (! atEnd())
        {
            const auto c = next();

            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                // previous also takes the closing quote, so "<br/>" counts as self-closing but "<a
                // x='/'>" does not.
                return previous == '/';
            }

            previous = c;
        }

        // A start tag cut off by the end of the text counts as open, so it still adds a level.
        return false;
    }

private:
    const char* text;
    std::size_t length;
    std::size_t position = 0;
};
} // namespace

bool XmlNesting::isWithin (const char* text, std::size_t numBytes, int maximumDepth) noexcept
{
    if (text == nullptr)
        return numBytes == 0;

    Scanner scanner (text, numBytes);
    int depth = 0;

    while (! scanner.atEnd())
    {
        if (! scanner.startsWith ("<"))
        {
            scanner.skip (1);
        }
        else if (scanner.startsWith ("<!--"))
        {
            scanner.skip (4);
            scanner.skipPast ("-->");
        }
        else if (scanner.startsWith ("<![CDATA["))
        {
            scanner.skip (9);
            scanner.skipPast ("]]>");
        }
        else if (scanner.startsWith ("<?"))
        {
            scanner.skip (2);
            scanner.skipPast ("?>");
        }
        else if (scanner.startsWith ("<!"))
        {
            // Reached only after the comment and CDATA tests, which also begin with "<!"; anything
            // else of that kind is refused whatever the depth.
            return false;
        }
        else if (scanner.startsWith ("</"))
        {
            scanner.skip (2);
            scanner.skipPast (">");

            // A stray closing tag must not earn credit for deeper nesting later on.
            if (depth > 0)
                --depth;
        }
        else
        {
            // Example with maximumDepth 2: "<a><b><c/></b></a>" reaches 2 and c leaves it there,
            // so the result is true; "<a><b><c>" reaches 3 and returns false.
            scanner.skip (1);

            if (! scanner.skipStartTag() && ++depth > maximumDepth)
                return false;
        }
    }

    return true;
}
