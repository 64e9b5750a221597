#pragma once

#include <cstddef>

// JUCE's UTF-8 handling trusts its input: its own validity check lets overlong forms (such as
// C0 80, a zero), surrogates and code points beyond U+10FFFF through, and its conversions then
// read and write past their buffers on them. Text from outside (command-line arguments,
// environment variables, names read from the file system, files) is checked here before JUCE
// turns it into a String.
namespace StrictUtf8
{
// Whether the first `numBytes` bytes of `text` are well-formed UTF-8 as the Unicode standard
// defines it (its table 3-7): no overlong forms, no surrogates, nothing beyond U+10FFFF, no
// sequence cut short. A zero byte is a character like any other here. Safe on any bytes.
bool isWellFormed (const char* text, std::size_t numBytes) noexcept;

// The same for a zero-terminated string.
bool isWellFormed (const char* text) noexcept;

// Whether zero-terminated UTF-16 (as Windows' wide calls give text) has no lone surrogate, which
// JUCE's conversion would not turn into a String either.
bool isWellFormedUtf16 (const wchar_t* text) noexcept;
} // namespace StrictUtf8
