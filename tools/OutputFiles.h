#pragma once

#include "files/AtomicFileWriter.h"
#include "tools/InterruptCleanup.h"
#include "tools/RenderError.h"

#include <vector>

// The files the render tool writes. Every path is checked before any file is written, each file
// is written beside its target and replaced whole (AtomicFileWriter), and a file being written
// is removed if the tool is interrupted.
namespace OutputFiles
{
struct Planned
{
    juce::File file;
    juce::String role; // how the message names it: "the output", "--save-state", ...
};

// The file an output path names: a link is followed, so that the file it points to is replaced
// and the link kept. A link that someone else may have planted for the tool to follow is refused
// with a RenderError, as the kernel's fs.protected_symlinks refuses it (and the tool cannot count
// on that setting being on): one in a folder that is sticky and writable by everyone, such as
// /tmp, whose owner is neither the folder's owner nor the user running the tool. Every link on
// the way is checked, a link to a folder too.
juce::File resolve (const juce::File& path);

// Throws a RenderError for the first output that cannot or must not be written: one whose folder
// is missing (unless it is `folderToCreate`) or not writable, one that exists and is not a regular
// file (a folder, a device, a pipe), one that is one of the `inputs` or the `stateFile` (which
// only --save-state may replace), and two outputs that are the same file.
void check (const std::vector<Planned>& outputs,
            const juce::Array<juce::File>& inputs,
            const juce::File& stateFile,
            const juce::File& folderToCreate);

// An output being written: a temporary file beside its target until commit() renames it over the
// target. Destroyed before, it removes the temporary file and leaves the target as it was.
class Pending final
{
public:
    // Creates the temporary file; throws a RenderError when it cannot.
    explicit Pending (const juce::File& target);

    AtomicFileWriter& writer() noexcept { return file; }
    const juce::File& target() const noexcept { return destination; }

    // Syncs and checks the temporary file; throws a RenderError on failure.
    void finish();
    // Renames it over the target; throws a RenderError on failure.
    void commit();

    // The error for a write to writer() that failed, saying why it failed.
    RenderError writeFailed() const;

private:
    RenderError failure (const char* what) const;

    juce::File destination;
    InterruptCleanup::ScopedRemoval removal; // before the writer: registered before the file exists
    AtomicFileWriter file;

    JUCE_DECLARE_NON_COPYABLE (Pending)
};
} // namespace OutputFiles
