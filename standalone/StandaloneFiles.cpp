#include "standalone/StandaloneFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace StandaloneFiles
{
namespace
{
    bool writeAll (int fileDescriptor, const void* data, size_t numBytes)
    {
        const auto* bytes = static_cast<const char*> (data);

        while (numBytes > 0)
        {
            const auto written = ::write (fileDescriptor, bytes, numBytes);

            if (written < 0 && errno == EINTR)
                continue;

            // A full disk shows as a short write followed by ENOSPC (or EFBIG at a size limit).
            if (written <= 0)
                return false;

            bytes += written;
            numBytes -= (size_t) written;
        }

        return true;
    }

    // Makes the rename itself durable; a failure here leaves a correct file, so it is not an
    // error.
    void syncFolder (const juce::File& folder)
    {
        const auto descriptor = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (descriptor >= 0)
        {
            ::fsync (descriptor);
            ::close (descriptor);
        }
    }
} // namespace

juce::File getUserConfigFolder()
{
    if (const auto* configHome = std::getenv ("XDG_CONFIG_HOME"))
    {
        const auto path = juce::String::fromUTF8 (configHome);

        // Relative paths are invalid by the base-directory rules and are ignored.
        if (juce::File::isAbsolutePath (path))
            return juce::File (path);
    }

    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
}

juce::File getApplicationFolder()
{
    return getUserConfigFolder().getChildFile (folderName);
}

juce::File getTemporarySibling (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".saving");
}

bool replaceFileContentSafely (const juce::File& target, const void* data, size_t numBytes)
{
    const auto temporary = getTemporarySibling (target);
    const auto temporaryPath = temporary.getFullPathName();

    // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
    const auto descriptor = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);

    if (descriptor < 0)
        return false;

    auto succeeded = writeAll (descriptor, data, numBytes) && ::fsync (descriptor) == 0;

    struct stat written = {};
    succeeded = succeeded && ::fstat (descriptor, &written) == 0 && (size_t) written.st_size == numBytes;
    succeeded = (::close (descriptor) == 0) && succeeded;

    // rename replaces the target atomically: a reader sees the old file or the new one.
    succeeded = succeeded && ::rename (temporaryPath.toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0;

    if (! succeeded)
    {
        ::unlink (temporaryPath.toRawUTF8());
        return false;
    }

    syncFolder (target.getParentDirectory());
    return true;
}
} // namespace StandaloneFiles
