#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// The one way this program reads XML: every state blob, preset, settings file and session blob
// a host hands in passes this gate before JUCE's parser sees a byte.
//
// JUCE's parser trusts its input. It has no nesting limit (each level is one call deeper on the
// stack), steps over malformed UTF-8 and half-written entities past the end of its buffer, and
// loops for ever on a processing instruction inside an element followed by text. So nothing
// reaches it that this program could not have written itself:
// - valid UTF-8 (no overlong forms, surrogates or code points beyond U+10FFFF), no control
//   characters but tab, line feed and carriage return;
// - at most an XML declaration ("<?xml ...?>") before the root element and only whitespace around
//   it; then elements, attributes in quotes and text, with nothing after the root;
// - no processing instruction, comment, CDATA section or document type ("<!" anywhere);
// - entities only as &amp; &lt; &gt; &quot; &apos; and complete character references (&#65;
//   &#x41;) of characters a document may hold;
// - closing tags that match their opening tags, and no element deeper than the reader allows,
//   counted by the same grammar the parser then follows.
// Every function here is safe on any bytes and any thread but the audio thread.
namespace StrictXml
{
struct Limits
{
    std::size_t maximumBytes; // of the text itself
    int maximumDepth; // the root element is at depth 1; at most `deepestLimit`
};

// No reader of this program nests deeper than this; the gate's own bookkeeping is sized for it.
inline constexpr int deepestLimit = 32;

// Whether `text` (its first `numBytes` bytes, which need not end in a zero) passes the gate.
bool isAcceptable (const char* text, std::size_t numBytes, const Limits& limits) noexcept;

// The document in `text`, or null when it does not pass the gate or does not parse.
std::unique_ptr<juce::XmlElement> parse (const char* text, std::size_t numBytes, const Limits& limits);

// The document in a blob of JUCE's binary XML wrapping (AudioProcessor::copyXmlToBinary: a magic
// number, the text's length, the text), read as AudioProcessor::getXmlFromBinary reads it (the
// length limited to the bytes there are, the text ending at a zero byte), but through the gate.
// Null for anything else.
std::unique_ptr<juce::XmlElement> parseBinary (const void* data, std::size_t numBytes, const Limits& limits);
} // namespace StrictXml
