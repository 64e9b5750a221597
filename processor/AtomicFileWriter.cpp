#include "processor/AtomicFileWriter.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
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
        {
            if (written == 0)
                errno = EIO;

            return false;
        }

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
    DescriptorStream (int fileDescriptor, bool& failureFlag, int& errorNumber, juce::int64& writtenExtent)
        : descriptor (fileDescriptor), failed (failureFlag), failureErrno (errorNumber), extent (writtenExtent) {}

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
        if (failed || descriptor < 0)
            return false;

        if (! writeAll (descriptor, data, numBytes))
        {
            failed = true;
            failureErrno = errno;
            return false;
        }

        position += (juce::int64) numBytes;
        extent = std::max (extent, position);
        return true;
    }

private:
    int descriptor;
    bool& failed;
    int& failureErrno;
    juce::int64& extent;
    juce::int64 position = 0;
};

AtomicFileWriter::AtomicFileWriter (const juce::File& targetFile)
    : target (targetFile), temporary (temporaryFileFor (targetFile))
{
    const auto temporaryPath = temporary.getFullPathName();

    // A regular file at the temporary name is one an interrupted write left, and is replaced.
    // Anything else there is not ours to write into, nor to remove after a failure: a device
    // would take the content (and fail the checks), a pipe would wait for a reader, a link
    // would redirect the write (O_NOFOLLOW covers a link made after this look).
    struct stat existing = {};

    if (::lstat (temporaryPath.toRawUTF8(), &existing) == 0 && ! S_ISREG (existing.st_mode))
    {
        failureText = "the temporary file " + temporaryPath + (S_ISDIR (existing.st_mode) ? " is a folder" : " exists and is not a regular file");
    }
    else
    {
        descriptor = ::open (temporaryPath.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644);
        failureErrno = descriptor < 0 ? errno : 0;

        // Whatever was put there between the look and the open.
        if (descriptor >= 0 && (::fstat (descriptor, &existing) != 0 || ! S_ISREG (existing.st_mode)))
        {
            ::close (descriptor);
            descriptor = -1;
            failureText = "the temporary file " + temporaryPath + " exists and is not a regular file";
        }
    }

    failed = descriptor < 0;
    stream = std::make_unique<DescriptorStream> (descriptor, failed, failureErrno, extent);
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
    return std::make_unique<DescriptorStream> (descriptor, failed, failureErrno, extent);
}

bool AtomicFileWriter::finish()
{
    if (descriptor < 0)
        return finishedOk;

    auto succeeded = ! failed;

    if (succeeded && ::fsync (descriptor) != 0)
    {
        failureErrno = errno;
        succeeded = false;
    }

    // The file must hold everything written, up to its furthest byte.
    struct stat written = {};

    if (succeeded && (::fstat (descriptor, &written) != 0 || (juce::int64) written.st_size != extent))
    {
        failureText = "the file on the disk is not as long as what was written to it";
        succeeded = false;
    }

    if (::close (descriptor) != 0 && succeeded)
    {
        failureErrno = errno;
        succeeded = false;
    }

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

    if (replacesSomethingElse)
        failureText = targetPath + (S_ISDIR (existing.st_mode) ? " is a folder" : " exists and is not a regular file");

    // rename replaces the target atomically: a reader sees the old file or the new one.
    if (replacesSomethingElse || ::rename (temporaryPath.toRawUTF8(), targetPath.toRawUTF8()) != 0)
    {
        if (! replacesSomethingElse)
            failureErrno = errno;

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

juce::String AtomicFileWriter::failureReason() const
{
    if (failureText.isNotEmpty())
        return failureText;

    return failureErrno != 0 ? juce::String (std::strerror (failureErrno)) : juce::String();
}

juce::File AtomicFileWriter::temporaryFileFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".saving");
}
