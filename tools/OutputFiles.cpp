/*
 * Vets planned outputs and writes each one through a writer for its target. check refuses an
 * output that is not a regular file, that lies in a missing or unwritable folder, or that is the
 * same file as an input, the state file or an earlier output. Pending opens that writer, and
 * finish and commit each throw if the writer reports failure. Every failure becomes a RenderError
 * that names the target and adds the writer's reason when there is one.
 */
#include "tools/OutputFiles.h"

#include "files/NativeFile.h"
#include "tools/OutputPaths.h"

namespace
{
// The same file under two names: the same path once resolved, or the same file on the disk
// (a hard link).
bool sameFile (const juce::File& a, const juce::File& b)
{
    // Equal resolved paths settle it at once. Otherwise both files must be identified and match,
    // so a name that cannot be identified, such as one not created yet, counts as a different
    // file.
    if (OutputPaths::canonical (a) == OutputPaths::canonical (b))
        return true;

    NativeFile::Handle::Identity first, second;
    return NativeFile::identify (a, first) && NativeFile::identify (b, second) && first == second;
}

void checkOne (const OutputFiles::Planned& output, const juce::File& folderToCreate)
{
    const auto path = output.file.getFullPathName();
    const auto folder = output.file.getParentDirectory();
    const auto kind = NativeFile::kindOf (output.file, true);

    // Only a missing path or a regular file may be written. Anything else already at the path is
    // refused.
    if (kind != NativeFile::Kind::missing && kind != NativeFile::Kind::regularFile)
        throw RenderError { path + " exists and is not a regular file; refusing to replace it" };

    // An empty File means no folder is to be created, so a default folder never matches here. Only
    // the parent of the folder to create has to exist.
    if (folder == folderToCreate && folderToCreate != juce::File())
    {
        if (! folderToCreate.getParentDirectory().isDirectory())
            throw RenderError { "cannot write " + path + ": the folder " + folderToCreate.getParentDirectory().getFullPathName() + " does not exist" };

        return;
    }

    if (! folder.isDirectory())
        throw RenderError { "cannot write " + path + ": the folder " + folder.getFullPathName() + " does not exist" };

    if (! OutputPaths::mayWriteIn (folder))
        throw RenderError { "cannot write " + path + ": no permission to write in " + folder.getFullPathName() };
}
} // namespace

juce::File OutputFiles::resolve (const juce::File& path)
{
    return OutputPaths::resolve (path);
}

void OutputFiles::check (const std::vector<Planned>& outputs,
                         const juce::Array<juce::File>& inputs,
                         const juce::File& stateFile,
                         const juce::File& folderToCreate)
{
    for (size_t i = 0; i < outputs.size(); ++i)
    {
        const auto& output = outputs[i];
        const auto path = output.file.getFullPathName();

        checkOne (output, folderToCreate);

        // Each output is compared with every input, then the state file, then every earlier
        // output. Two equal outputs are therefore reported once, with the earlier role named
        // first.
        for (const auto& input : inputs)
            if (sameFile (output.file, input))
                throw RenderError { path + " is the input " + input.getFullPathName() + "; refusing to write over it" };

        // Only an output whose role is --save-state may name the state file.
        if (stateFile != juce::File() && output.role != "--save-state" && sameFile (output.file, stateFile))
            throw RenderError { path + " is the state file given to --state; refusing to write " + output.role + " over it" };

        for (size_t j = 0; j < i; ++j)
            if (sameFile (output.file, outputs[j].file))
                throw RenderError { outputs[j].role + " and " + output.role + " are the same file: " + path };
    }
}

OutputFiles::Pending::Pending (const juce::File& target)
    : destination (target), removal (AtomicFileWriter::temporaryFileFor (target)), file (target)
{
    // A writer that fails to open throws at once, so a Pending never exists without an open file.
    if (! file.openedOk())
        throw writeFailed();
}

void OutputFiles::Pending::finish()
{
    if (! file.finish())
        throw writeFailed();
}

void OutputFiles::Pending::commit()
{
    if (! file.commit())
        throw failure ("cannot replace ");
}

RenderError OutputFiles::Pending::writeFailed() const
{
    return failure ("cannot write ");
}

RenderError OutputFiles::Pending::failure (const char* what) const
{
    const auto reason = file.failureReason();
    // With an empty reason the message ends at the path, for example "cannot write /out/a.wav"
    // with no colon.
    return { what + destination.getFullPathName() + (reason.isNotEmpty() ? ": " + reason : juce::String()) };
}
