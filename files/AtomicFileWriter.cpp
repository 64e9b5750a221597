#include "files/AtomicFileWriter.h"

#include "files/NativeFile.h"

#include <algorithm>

// A seekable stream over the temporary file, which it does not own: the writer closes it after
// the checks of commit().
class AtomicFileWriter::TemporaryFileStream final : public juce::OutputStream
{
public:
    explicit TemporaryFileStream (AtomicFileWriter& writerToFeed)
        : writer (writerToFeed) {}

    void flush() override {}

    bool setPosition (juce::int64 newPosition) override
    {
        if (writer.failed || ! writer.file.seek (newPosition))
            return false;

        position = newPosition;
        return true;
    }

    juce::int64 getPosition() override { return position; }

    bool write (const void* data, size_t numBytes) override
    {
        if (writer.failed || ! writer.file.isOpen())
            return false;

        if (! writer.file.write (data, numBytes))
        {
            writer.fail (NativeFile::lastError());
            return false;
        }

        position += (juce::int64) numBytes;
        writer.extent = std::max (writer.extent, position);
        return true;
    }

private:
    AtomicFileWriter& writer;
    juce::int64 position = 0;
};

namespace
{
juce::String whyNotARegularFile (const juce::String& what, NativeFile::Kind kind)
{
    return what + (kind == NativeFile::Kind::folder ? " is a folder" : " exists and is not a regular file");
}
} // namespace

AtomicFileWriter::AtomicFileWriter (const juce::File& targetFile)
    : target (targetFile), temporary (temporaryFileFor (targetFile))
{
    using Kind = NativeFile::Kind;
    const auto describedTemporary = "the temporary file " + temporary.getFullPathName();

    // A regular file at the temporary name is one an interrupted write left, and is replaced.
    // Anything else there is not ours to write into, nor to remove after a failure: a device
    // would take the content (and fail the checks), a pipe would wait for a reader, a link
    // would redirect the write (createToWrite never follows a link made after this look).
    const auto existing = NativeFile::kindOf (temporary, false);

    if (existing != Kind::missing && existing != Kind::regularFile && existing != Kind::unknown)
    {
        fail (whyNotARegularFile (describedTemporary, existing));
    }
    else
    {
        file = NativeFile::Handle::createToWrite (temporary);

        if (! file.isOpen())
            fail (NativeFile::lastError());

        // Whatever was put there between the look and the open.
        else if (const auto opened = file.kind(); opened != Kind::regularFile)
        {
            file.close();
            fail (whyNotARegularFile (describedTemporary, opened));
        }
    }

    stream = std::make_unique<TemporaryFileStream> (*this);
}

AtomicFileWriter::~AtomicFileWriter()
{
    const auto leftATemporaryFile = file.isOpen() || finishedOk;
    file.close();

    if (leftATemporaryFile)
        NativeFile::remove (temporary);
}

void AtomicFileWriter::fail (const juce::String& reason)
{
    if (! failed)
        failureText = reason;

    failed = true;
}

bool AtomicFileWriter::openedOk() const noexcept
{
    return file.isOpen();
}

juce::OutputStream& AtomicFileWriter::getStream() noexcept
{
    return *stream;
}

std::unique_ptr<juce::OutputStream> AtomicFileWriter::releaseStream() noexcept
{
    return std::make_unique<TemporaryFileStream> (*this);
}

bool AtomicFileWriter::finish()
{
    if (! file.isOpen())
        return finishedOk;

    if (! failed && ! file.syncToDisk())
        fail (NativeFile::lastError());

    // The file must hold everything written, up to its furthest byte.
    if (! failed && file.size() != extent)
        fail ("the file on the disk is not as long as what was written to it");

    if (! file.close() && ! failed)
        fail (NativeFile::lastError());

    finishedOk = ! failed;

    if (! finishedOk)
        NativeFile::remove (temporary);

    return finishedOk;
}

bool AtomicFileWriter::commit()
{
    if (! finish())
        return false;

    // From here the temporary file is either renamed or removed.
    finishedOk = false;

    // A rename would replace a device node or a pipe as readily as a file.
    if (const auto existing = NativeFile::kindOf (target, true);
        existing == NativeFile::Kind::folder || existing == NativeFile::Kind::other)
    {
        fail (whyNotARegularFile (target.getFullPathName(), existing));
    }
    else if (! NativeFile::replace (temporary, target))
    {
        fail (NativeFile::lastError());
    }

    if (failed)
    {
        NativeFile::remove (temporary);
        return false;
    }

    NativeFile::syncFolder (target.getParentDirectory());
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
    return failureText;
}

juce::File AtomicFileWriter::temporaryFileFor (const juce::File& target)
{
    return target.getSiblingFile ("." + target.getFileName() + ".saving");
}
