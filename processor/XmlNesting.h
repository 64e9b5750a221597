#pragma once

#include <cstddef>

// JUCE's XML parser reads each nested element with one more level of recursion and has no limit
// of its own: some 15 KB of nested elements overflow a 1 MiB stack. Text read from a file is
// therefore measured first, with this flat scan, and refused when it nests deeper than its
// reader expects.
namespace XmlNesting
{
// Whether no element of `text` lies deeper than `maximumDepth` (the root element is at depth 1).
// Counts at least the depth JUCE's parser would reach: start tags are read with their quoted
// attribute values (which may hold '>' or "/>"), comments, CDATA sections and processing
// instructions are skipped as the parser skips them. A document type declaration, which a file
// of ours never holds and whose entities the parser expands, counts as too deep. Any thread.
bool isWithin (const char* text, std::size_t numBytes, int maximumDepth) noexcept;
} // namespace XmlNesting
