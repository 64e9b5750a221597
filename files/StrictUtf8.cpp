/*
 * Checks that text from outside is well-formed before JUCE converts it. UTF-8 is walked one
 * sequence at a time: the lead byte fixes the length and the range of the first continuation byte.
 * UTF-16 is walked one unit at a time, pairing surrogates. Each check stops at the first bad byte
 * or unit and allocates nothing.
 */
#include "files/StrictUtf8.h"

#include <cstring>

namespace StrictUtf8
{
bool isWellFormed (const char* text, std::size_t numBytes) noexcept
{
    using Byte = unsigned char;
    const auto* bytes = reinterpret_cast<const Byte*> (text);
    std::size_t i = 0;

    while (i < numBytes)
    {
        const auto c = bytes[i];

        if (c < 0x80)
        {
            ++i;
            continue;
        }

        // The lead byte decides how many continuation bytes follow and the range of the first.
        std::size_t continuations = 0;
        // Only the first continuation byte has a narrowed range; the later ones always lie in 80
        // to BF. For example, E0 needs A0 to BF next, so E0 80 80 is refused.
        Byte low = 0x80, high = 0xbf;

        if (c >= 0xc2 && c <= 0xdf)
            continuations = 1;
        else if (c == 0xe0)
            continuations = 2, low = 0xa0;
        else if (c == 0xed)
            continuations = 2, high = 0x9f; // U+D800 to U+DFFF are surrogates
        else if (c >= 0xe1 && c <= 0xef)
            continuations = 2;
        else if (c == 0xf0)
            continuations = 3, low = 0x90;
        else if (c >= 0xf1 && c <= 0xf3)
            continuations = 3;
        else if (c == 0xf4)
            continuations = 3, high = 0x8f;
        else
            return false;

        // This rejects a sequence cut short. With 2 bytes and E2 at index 0, 2 continuations are
        // needed but only 1 byte remains, and 2 >= 2 fails.
        if (continuations >= numBytes - i)
            return false;

        for (std::size_t k = 1; k <= continuations; ++k)
        {
            const auto next = bytes[i + k];

            if (next < (k == 1 ? low : Byte (0x80)) || next > (k == 1 ? high : Byte (0xbf)))
                return false;
        }

        i += continuations + 1;
    }

    return true;
}

bool isWellFormed (const char* text) noexcept
{
    // A null pointer is not well-formed.
    return text != nullptr && isWellFormed (text, std::strlen (text));
}
} // namespace StrictUtf8

bool StrictUtf8::isWellFormedUtf16 (const wchar_t* text) noexcept
{
    if (text == nullptr)
        return false;

    for (; *text != 0; ++text)
    {
        const auto unit = (unsigned long) *text;

        if (unit >= 0xd800 && unit <= 0xdbff)
        {
            // A high surrogate stands only before a low one.
            const auto next = (unsigned long) text[1];

            // text[1] is at worst the terminating zero, which falls outside the range and fails.
            if (next < 0xdc00 || next > 0xdfff)
                return false;

            ++text;
        }
        else if (unit >= 0xdc00 && unit <= 0xdfff)
        {
            return false;
        }
    }

    return true;
}
