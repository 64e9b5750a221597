/*
 * Implements the helpers every fuzz target shares: a broken check writes its promise to stderr and
 * traps so libFuzzer keeps the input, scratch folders get a per-process name and are deleted at
 * normal exit by a static object's destructor, and the file, text and descriptor helpers keep the
 * harness's own work apart from what it checks. The stack budget resets libFuzzer's per-thread
 * lowest-stack mark to the current frame, runs a reader, and reads how far the mark fell;
 * measureStackBudget does this on documents that stateDocumentAt builds around innermostElement.
 * The parameter checks walk ParameterTable::all in table order, so each index of Values matches
 * the table.
 */
#include "fuzz/FuzzSupport.h"
#include "files/StrictUtf8.h"

#include "processor/ChannelStripSettings.h"
#include "processor/ParameterTable.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <limits>
#include <unistd.h>
#include <vector>

// Kept by libFuzzer's runtime, per thread, and lowered at the entry of every instrumented
// function that calls another (-fsanitize-coverage=stack-depth, part of -fsanitize=fuzzer on
// Linux).
extern __attribute__ ((tls_model ("initial-exec"))) thread_local std::uintptr_t __sancov_lowest_stack;

namespace Fuzz
{
void fail (const char* promise, const juce::String& seen)
{
    std::fprintf (stderr, "\n==== broken promise: %s\n", promise);

    if (seen.isNotEmpty())
        std::fprintf (stderr, "==== seen: %s\n", seen.toRawUTF8());

    std::fflush (stderr);
    // Flushing first makes sure the message is on stderr before the trap stops the process, which
    // libFuzzer then reports as a crash.
    __builtin_trap();
}

void startJuce()
{
    juce::MessageManager::getInstance();
}

namespace
{
    // Removes the scratch folders when the process ends normally (libFuzzer exits through exit()
    // when its time is up); a crash leaves them for a look.
    struct ScratchFolders final
    {
        ~ScratchFolders()
        {
            for (auto& folder : folders)
                folder.deleteRecursively();
        }

        std::vector<juce::File> folders;
    };
} // namespace

juce::File scratchFolder (const char* name)
{
    // A function-local static, built on the first call, so its destructor runs at exit over every
    // folder that any later call appended.
    static ScratchFolders all;

    // In memory where the system offers it: the readers' files are written with fsync, which costs
    // a disk's round trip for every input otherwise.
    const juce::File memory ("/dev/shm");
    const auto parent = memory.isDirectory() && memory.hasWriteAccess() ? memory : juce::File::getSpecialLocation (juce::File::tempDirectory);
    // The process id keeps parallel jobs apart, e.g. name "preset" and pid 4242 give
    // "deepcut-fuzz-preset-4242"; a folder left with that name by a crashed run is deleted first.
    const auto folder = parent.getChildFile ("deepcut-fuzz-" + juce::String (name) + "-" + juce::String (::getpid()));
    folder.deleteRecursively();
    require (folder.createDirectory().wasOk(), "the harness can make its scratch folder", folder.getFullPathName());
    all.folders.push_back (folder);
    return folder;
}

void emptyFolder (const juce::File& folder)
{
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
        child.deleteRecursively();
}

void writeFile (const juce::File& file, const void* data, std::size_t size)
{
    // JUCE's FileOutputStream appends to a file that already exists, so without the delete a short
    // input would keep the tail of a longer earlier one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    require (out.openedOk() && out.write (data, size), "the harness can write its scratch file", file.getFullPathName());
}

juce::MemoryBlock readFile (const juce::File& file)
{
    juce::MemoryBlock data;

    if (file.existsAsFile())
        file.loadFileAsData (data);

    return data;
}

bool sameBytes (const juce::MemoryBlock& a, const juce::MemoryBlock& b)
{
    // Two empty blocks are equal by size alone, so memcmp is only called when both blocks hold
    // bytes.
    return a.getSize() == b.getSize() && (a.isEmpty() || std::memcmp (a.getData(), b.getData(), a.getSize()) == 0);
}

juce::String textOf (const char* bytes, std::size_t size)
{
    const auto* zero = static_cast<const char*> (std::memchr (bytes, 0, size));
    // Bytes "ab\0cd" with size 5 give length 2; without a zero the whole size is used.
    const auto length = (int) (zero != nullptr ? (std::size_t) (zero - bytes) : size);

    if (StrictUtf8::isWellFormed (bytes, (std::size_t) length))
        return juce::String::fromUTF8 (bytes, length);

    // Each byte becomes the code point of the same value (byte 0xE9 becomes U+00E9); no zero is
    // copied because the length stops before the first, so the appended zero marks the end for
    // CharPointer_UTF32.
    std::vector<juce::juce_wchar> latin1;

    for (int i = 0; i < length; ++i)
        latin1.push_back ((juce::juce_wchar) (unsigned char) bytes[i]);

    latin1.push_back (0);

    return juce::String (juce::CharPointer_UTF32 (latin1.data()));
}

int openDescriptorCount()
{
    auto* folder = ::opendir ("/proc/self/fd");
    require (folder != nullptr, "the harness can list /proc/self/fd");

    int count = 0;

    // "." and ".." are skipped; the descriptor opendir itself holds is among the entries, adding
    // one to every count alike, so counts taken before and after a call still compare.
    while (const auto* entry = ::readdir (folder))
        if (entry->d_name[0] != '.')
            ++count;

    ::closedir (folder);
    return count;
}

juce::MemoryBlock stateBlobOf (const std::string& xmlText)
{
    // AudioProcessor::copyXmlToBinary's framing.
    constexpr juce::uint32 magic = 0x21324356;

    juce::MemoryOutputStream out;
    // Length counts the text but not the trailing zero byte written after it: "<a/>" gives 4 + 4 +
    // 4 + 1 = 13 bytes.
    out.writeInt ((int) magic);
    out.writeInt ((int) xmlText.size());
    out.write (xmlText.data(), xmlText.size());
    out.writeByte (0);
    return out.getMemoryBlock();
}

std::string stateDocumentAt (int depth, int variant)
{
    constexpr int parameterLevel = 2;
    std::string text = "<PARAMETERS midiBindings=\"11=drive 64=gateOn\"><PARAM id=\"drive\" value=\"12.5\"/><PARAM id=\"gateOn\" value=\"0.0\">";

    // PARAMETERS is level 1 and PARAM level 2, so depth 5 adds unknown elements at levels 3 and 4
    // and the innermost element sits at 5; any depth of 3 or less adds none.
    for (int level = parameterLevel + 1; level < depth; ++level)
        text += "<unknown level=\"" + std::to_string (level) + "\">";

    text += innermostElement (variant);

    for (int level = parameterLevel + 1; level < depth; ++level)
        text += "</unknown>";

    return text + "</PARAM></PARAMETERS>";
}

int elementDepth (const juce::XmlElement& element)
{
    int deepestChild = 0;

    for (const auto* child : element.getChildIterator())
        deepestChild = std::max (deepestChild, elementDepth (*child));

    // "<a><b/></a>" gives 1 + 1 = 2.
    return 1 + deepestChild;
}

//==============================================================================
__attribute__ ((noinline)) std::size_t stackBytesUsedBy (const std::function<void()>& call)
{
    // noinline keeps this frame its own, so its address is a fixed top above everything `call`
    // reaches.
    const auto top = reinterpret_cast<std::uintptr_t> (__builtin_frame_address (0));
    // Resetting the mark discards whatever deeper point earlier code reached, so only the descent
    // inside `call` is counted.
    __sancov_lowest_stack = top;
    call();
    const auto lowest = __sancov_lowest_stack;
    // If nothing instrumented went below the top, 0 is returned rather than a wrapped difference.
    return lowest < top ? top - lowest : 0;
}

StackBudget measureStackBudget (int depthLimit,
                                int numVariants,
                                const std::function<std::string (int depth, int variant)>& documentAt,
                                const std::function<std::size_t (const std::string& document)>& stackTakenFor)
{
    // The cost of a level is measured over the deepest few levels a reader accepts.
    constexpr int levelsMeasured = 4;
    // Room for what the parser's frames do not account for exactly (a longer text, a path taken
    // for the first time); a document nested this much deeper than the limit is caught.
    constexpr int marginLevels = 3;

    require (depthLimit > levelsMeasured, "a depth limit deep enough to measure the parser's levels");

    StackBudget budget;
    // Starts at the largest value so that the first variant's cost replaces it through std::min.
    budget.bytesPerLevel = std::numeric_limits<std::size_t>::max();
    std::size_t deepest = 0;

    for (int variant = 0; variant < numVariants; ++variant)
    {
        const auto atLimit = documentAt (depthLimit, variant);
        const auto shallower = documentAt (depthLimit - levelsMeasured, variant);

        // Once first, so that nothing done once per process (a static set up) is measured.
        stackTakenFor (atLimit);
        stackTakenFor (shallower);

        const auto bytesAtLimit = stackTakenFor (atLimit);
        const auto bytesShallower = stackTakenFor (shallower);

        // A document four levels shallower must take less stack; otherwise the subtraction below
        // would wrap.
        require (bytesAtLimit > bytesShallower,
                 "the reader's stack grows with the nesting of the documents it accepts (is the build instrumented?)",
                 "variant " + juce::String (variant) + ": " + juce::String ((juce::int64) bytesAtLimit) + " bytes at depth "
                     + juce::String (depthLimit) + ", " + juce::String ((juce::int64) bytesShallower) + " four levels up");

        deepest = std::max (deepest, bytesAtLimit);
        // The cheapest per-level cost and the deepest total over all variants are kept. For
        // example 9000 bytes at the limit and 8200 four levels up give 800 / 4 = 200 a level, and
        // a budget of 9000 + 3 × 200 = 9600.
        budget.bytesPerLevel = std::min (budget.bytesPerLevel, (bytesAtLimit - bytesShallower) / (std::size_t) levelsMeasured);
    }

    budget.bytes = deepest + (std::size_t) marginLevels * budget.bytesPerLevel;
    std::fprintf (stderr, "INFO: the reader may take %zu bytes of stack (%zu at its depth limit of %d, %zu a level)\n", budget.bytes, deepest, depthLimit, budget.bytesPerLevel);
    return budget;
}

std::string innermostElement (int variant)
{
    // Any variant other than 1 or 2 gives the bare element; each variant is a single element
    // level.
    switch (variant)
    {
        case 1:
            return "<leaf>text &amp; more &lt;&gt; &#65;&#x42; &quot;words&apos;</leaf>";
        case 2:
            return "<leaf a=\"x &amp; y\" b='&#x41;&quot;' c=\"1.5\" d=\"&lt;DEVICESETUP/&gt;\"/>";
        default:
            return "<leaf/>";
    }
}

//==============================================================================
void requireSoundParameters (ParameterLayer& parameters)
{
    // One snapshot serves the whole loop; each field is compared with the parameter's value by
    // exact float equality.
    const auto settings = parameters.snapshot();

    for (const auto& spec : ParameterTable::all)
    {
        const auto value = parameters.getRealValue (spec.id);
        const auto* parameter = parameters.valueTreeState().getParameter (spec.id);
        require (parameter != nullptr, "every parameter of the table exists", spec.id);

        const auto normalised = parameter->getValue();
        const auto seen = juce::String (spec.id) + " = " + juce::String (value, 9) + " (normalised " + juce::String (normalised, 9) + ")";

        require (std::isfinite (value) && std::isfinite (normalised), "every parameter is a finite number", seen);
        // Both bounds are inclusive, in the parameter's own unit and in its normalised 0 to 1
        // form.
        require (value >= spec.start && value <= spec.end && normalised >= 0.0f && normalised <= 1.0f,
                 "every parameter lies inside its range",
                 seen);

        if (spec.isSwitch())
            require (value == 0.0f || value == 1.0f, "a switch is off or on", seen);

        require (spec.field.read (settings) == value, "the strip is handed the parameters' values", seen);
    }
}

Values valuesOf (ParameterLayer& parameters)
{
    Values values {};

    for (size_t i = 0; i < ParameterTable::all.size(); ++i)
        values[i] = parameters.getRealValue (ParameterTable::all[i].id);

    return values;
}

std::optional<Values> valuesOf (const std::optional<ChannelStripSettings>& settings)
{
    if (! settings.has_value())
        return std::nullopt;

    Values values {};

    for (size_t i = 0; i < ParameterTable::all.size(); ++i)
        values[i] = ParameterTable::all[i].field.read (*settings);

    return values;
}

juce::String describe (const Values& values)
{
    juce::StringArray entries;

    for (size_t i = 0; i < values.size(); ++i)
        entries.add (juce::String (ParameterTable::all[i].id) + "=" + juce::String (values[i], 9));

    return entries.joinIntoString (" ");
}

bool identical (const Values& a, const Values& b)
{
    // Compares bits, not floats: -0.0 and 0.0 differ, and two NaNs with the same bits count as the
    // same.
    return std::memcmp (a.data(), b.data(), sizeof (a)) == 0;
}

bool agree (const Values& a, const Values& b)
{
    constexpr float fractionOfStep = 1.0e-3f;

    for (size_t i = 0; i < a.size(); ++i)
        if (! (std::abs (a[i] - b[i]) <= ParameterTable::all[i].interval * fractionOfStep))
            return false;

    return true;
}
} // namespace Fuzz
