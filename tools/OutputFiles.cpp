#include "tools/OutputFiles.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// The path with every link and "..", of the file if it exists, else of its folder.
juce::String canonicalPath (const juce::File& file)
{
    char resolved[PATH_MAX];

    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return resolved;

    if (::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::File (resolved).getChildFile (file.getFileName()).getFullPathName();

    return file.getFullPathName();
}

// The same file under two names: the same path once resolved, or the same file on the disk
// (a hard link).
bool sameFile (const juce::File& a, const juce::File& b)
{
    if (canonicalPath (a) == canonicalPath (b))
        return true;

    struct stat first = {}, second = {};
    return ::stat (a.getFullPathName().toRawUTF8(), &first) == 0 && ::stat (b.getFullPathName().toRawUTF8(), &second) == 0
           && first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

void checkOne (const OutputFiles::Planned& output, const juce::File& folderToCreate)
{
    const auto path = output.file.getFullPathName();
    const auto folder = output.file.getParentDirectory();
    struct stat status = {};

    if (::stat (path.toRawUTF8(), &status) == 0 && ! S_ISREG (status.st_mode))
        throw RenderError { path + " exists and is not a regular file; refusing to replace it" };

    if (folder == folderToCreate && folderToCreate != juce::File())
    {
        if (! folderToCreate.getParentDirectory().isDirectory())
            throw RenderError { "cannot write " + path + ": the folder " + folderToCreate.getParentDirectory().getFullPathName() + " does not exist" };

        return;
    }

    if (! folder.isDirectory())
        throw RenderError { "cannot write " + path + ": the folder " + folder.getFullPathName() + " does not exist" };

    if (::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) != 0)
        throw RenderError { "cannot write " + path + ": no permission to write in " + folder.getFullPathName() };
}
} // namespace

juce::File OutputFiles::resolve (const juce::File& path)
{
    return path.isSymbolicLink() ? juce::File (canonicalPath (path)) : path;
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

        for (const auto& input : inputs)
            if (sameFile (output.file, input))
                throw RenderError { path + " is the input " + input.getFullPathName() + "; refusing to write over it" };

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
    if (! file.openedOk())
        throw RenderError { "cannot write " + target.getFullPathName() };
}

void OutputFiles::Pending::finish()
{
    if (! file.finish())
        throw RenderError { "cannot write " + destination.getFullPathName() + " (is the disk full?)" };
}

void OutputFiles::Pending::commit()
{
    if (! file.commit())
        throw RenderError { "cannot replace " + destination.getFullPathName() };
}
