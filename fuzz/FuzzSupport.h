#pragma once

#include "processor/ParameterLayer.h"

#include <juce_core/juce_core.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

// What the fuzz targets share: stopping on a broken promise so that libFuzzer keeps the input,
// JUCE's message manager, scratch folders, open descriptors, the stack a reader takes and the
// soundness of parameter values.
namespace Fuzz
{
// A broken promise: names it (and what was seen) on stderr and traps, so libFuzzer reports a
// crash and saves the input.
[[noreturn]] void fail (const char* promise, const juce::String& seen = {});

inline void require (bool kept, const char* promise, const juce::String& seen = {})
{
    if (! kept)
        fail (promise, seen);
}

// Starts JUCE's message manager on the calling thread, the one libFuzzer runs inputs on: the
// processor starts a timer, and parameters expect a message thread. Once per process.
void startJuce();

// A folder of the process's own, empty, in /dev/shm or else the system's temporary folder;
// removed when the process exits normally.
juce::File scratchFolder (const char* name);

// Deletes everything inside `folder`, keeping the folder.
void emptyFolder (const juce::File& folder);

// Writes `size` bytes to `file`, replacing it; a failure is the harness's, so it aborts.
void writeFile (const juce::File& file, const void* data, std::size_t size);

// The bytes of a file, or an empty block when it cannot be read.
juce::MemoryBlock readFile (const juce::File& file);

// Whether two blocks hold the same bytes. (MemoryBlock's own == hands memcmp the null pointer of
// an empty block, which UndefinedBehaviorSanitizer reports.)
bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b);

// Text from bytes, up to the first zero byte: as UTF-8 where the bytes are UTF-8, else each byte as
// a Latin-1 character. JUCE's String::fromUTF8 reads past the end of malformed UTF-8, so targets
// whose reader is handed a String, not bytes, make theirs here.
juce::String textOf (const char* bytes, std::size_t size);

// How many file descriptors the process holds open (the entries of /proc/self/fd).
int openDescriptorCount();

// A state blob as the framework wraps XML text (AudioProcessor::copyXmlToBinary): a magic
// number, the text's length, the text and a terminating zero.
juce::MemoryBlock stateBlobOf (const std::string& xmlText);

// A state's XML nested `depth` deep: the parameters' element, a parameter, and unknown elements
// inside it (which the layer drops) around the innermost element of `variant` (see below).
std::string stateDocumentAt (int depth, int variant);

// How deep the elements of `element` nest; 1 for an element without children.
int elementDepth (const juce::XmlElement& element);

//==============================================================================
// The stack that `call` takes, in bytes, read off the lowest stack address any instrumented
// function reached during it (libFuzzer's stack-depth coverage keeps it in __sancov_lowest_stack;
// every file of the build is instrumented, JUCE's parser included).
std::size_t stackBytesUsedBy (const std::function<void()>& call);

// How much stack a reader of XML may take. JUCE's parser reads every nested element one call
// deeper, so the stack a reader takes grows with the depth its parser reaches, a fixed amount
// per level. The budget is measured on documents the reader must accept, nested as deep as its
// limit allows, with a margin of a few levels: a reader taking more handed JUCE a document
// nested deeper than its limit. (The parser does not hand back what it cannot finish, such as
// a document whose tags are left open, so the tree it returns cannot tell; the stack can.)
struct StackBudget
{
    std::size_t bytes = 0;
    std::size_t bytesPerLevel = 0;
};

// Measures the budget: `stackTakenFor` runs the reader over a document and returns the stack it
// took (stackBytesUsedBy around the very call the target measures); `documentAt` makes a document
// the reader must accept, nested `depth` deep, in the variety of `variant` (0 to numVariants - 1).
StackBudget measureStackBudget (int depthLimit,
                                int numVariants,
                                const std::function<std::string (int depth, int variant)>& documentAt,
                                const std::function<std::size_t (const std::string& document)>& stackTakenFor);

// A document's innermost element, one level deep, in each variety the budget is measured with:
// bare, with text and entities, with attributes. (Comments, CDATA and processing instructions,
// which the parser reads on other paths, are refused before it by every reader.)
std::string innermostElement (int variant);
inline constexpr int numInnermostVariants = 3;

//==============================================================================
// Every parameter's value: finite, inside its range, a switch 0 or 1, and the snapshot the strip
// is handed holds the same value.
void requireSoundParameters (ParameterLayer& parameters);

// Every parameter's value in its own unit, in table order.
using Values = std::array<float, ParameterTable::all.size()>;
Values valuesOf (ParameterLayer& parameters);
// The same, of a settings snapshot (a switch as 0 or 1), or nothing.
std::optional<Values> valuesOf (const std::optional<ChannelStripSettings>& settings);

// "id=value ..." for messages.
juce::String describe (const Values& values);

// Whether two sets of values are the same, bit for bit.
bool identical (const Values& a, const Values& b);

// Whether two sets of values agree to within a thousandth of each parameter's step: the same
// setting, worked out once in single and once in double precision (settingsIn, which the preset
// box compares with the parameters, against a restore).
bool agree (const Values& a, const Values& b);
} // namespace Fuzz
