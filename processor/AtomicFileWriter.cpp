#include "processor/AtomicFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// Makes the rename itself durable; a failure here leaves a correct file, so it is not an error.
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

// A seekable stream over the temporary file's descriptor, which it does not own: the writer
// closes it after the checks of commit().
class AtomicFileWriter::DescriptorStream final : public juce::OutputStream
{
public:
    DescriptorStream (int fileDescriptor, bool& failureFlag, juce::int64& writtenExtent)
        : descriptor (fileDescriptor), failed (failureFlag), extent (writtenExtent) {}

    void flush() override {}

    bool setPosition (juce::int64 newPosition) override
    {
        if (failed || ::lseek (descriptor, (off_t) newPosition, SEEK_SET) < 0)
            return false;

        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        if (failed || descriptor < 0 || ! writeAll (descriptor, data, numBytes))
        {
            failed = true;
            return false;
        }

        position += (juce::int64) numBytes;
        extent = std::max (extent, position);
        return true;
    }

private:
    int descriptor;
    bool& failed;
    juce::int64& extent;
    juce::int64 position = 0;
};

AtomicFileWriter::AtomicFileWriter (const juce::File& targetFile)
    : target (targetFile), temporary (temporaryFileFor (targetFile))
{
    // O_NOFOLLOW: a link planted at the temporary name must not redirect the write.
    descriptor = ::open (temporary.getFullPathName().toRawUTF8(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW,
                         0644);
    failed = descriptor < 0;
    stream = std::make_unique<DescriptorStream> (descriptor, failed, extent);
}

AtomicFileWriter::~AtomicFileWriter()
{
    if (descriptor >= 0)
        ::close (descriptor);

    if (descriptor >= 0 || finishedOk)
        ::unlink (temporary.getFullPathName().toRawUTF8());
}

bool AtomicFileWriter::openedOk() const noexcept
{
    return descriptor >= 0;
}

juce::OutputStream& AtomicFileWriter::getStream() noexcept
{
    return *stream;
}

std::unique_ptr<juce::OutputStream> AtomicFileWriter::releaseStream() noexcept
{
    return std::make_unique<DescriptorStream> (descriptor, failed, extent);
}

bool AtomicFileWriter::finish()
{
    if (descriptor < 0)
        return finishedOk;

    auto succeeded = ! failed && ::fsync (descriptor) == 0;

    // The file must hold everything written, up to its furthest byte.
    struct stat written = {};
    succeeded = succeeded && ::fstat (descriptor, &written) == 0 && (juce::int64) written.st_size == extent;

    succeeded = (::close (descriptor) == 0) && succeeded;
    descriptor = -1;
    finishedOk = succeeded;

    if (! succeeded)
        ::unlink (temporary.getFullPathName().toRawUTF8());

    return succeeded;
}

bool AtomicFileWriter::commit()
{
    if (! finish())
        return false;

    // From here the temporary file is either renamed or removed.
    finishedOk = false;

    const auto temporaryPath = temporary.getFullPathName();
    const auto targetPath = target.getFullPathName();

    // rename would replace a device node or a pipe as readily as a file.
    struct stat existing = {};
    const auto replacesSomethingElse = ::stat (targetPath.toRawUTF8(), &existing) == 0 && ! S_ISREG (existing.st_mode);

    // rename replaces the target atomically: a reader sees the old file or the new one.
    if (replacesSomethingElse || ::rename (temporaryPath.toRawUTF8(), targetPath.toRawUTF8()) != 0)
    {
        ::unlink (temporaryPath.toRawUTF8());
        return false;
    }

    syncFolder (target.getParentDirectory());
    return true;
}

bool AtomicFileWriter::replaceFileContent (const juce::File& target, const void* data, size_t numBytes)
{
    AtomicFileWriter writer (target);

    if (! writer.openedOk())
        return false;

    if (numBytes > 0)
        writer.getStream().write (data, numBytes);

    return writer.commit();
}

juce::File AtomicFileWriter::temporaryFileFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".saving");
}
