#pragma once

#include <juce_core/juce_core.h>

#include <cerrno>
#include <cstdlib>

// Numbers read from files and command lines: the whole text (spaces around it aside) must be the
// number, so "12dB", "" or "1e" are refused instead of read as 12, 0 or 1.
namespace StrictNumbers
{
inline bool parseReal (const juce::String& text, double& result)
{
    const auto utf8 = text.trim().toStdString();

    if (utf8.empty())
        return false;

    char* end = nullptr;
    result = std::strtod (utf8.c_str(), &end);
    return end == utf8.c_str() + utf8.size();
}

inline bool parseWholeNumber (const juce::String& text, long long& result)
{
    const auto utf8 = text.trim().toStdString();

    if (utf8.empty())
        return false;

    char* end = nullptr;
    errno = 0;
    result = std::strtoll (utf8.c_str(), &end, 10);
    return errno == 0 && end == utf8.c_str() + utf8.size();
}
} // namespace StrictNumbers
