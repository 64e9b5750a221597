/*
 * Implements the file layer on POSIX calls. Paths are classified with stat or lstat. Handle keeps
 * an int descriptor in `native` (-1 when closed): reads retry after EINTR, and writes loop until
 * every byte is out. Folders are listed by name suffix, files are renamed or unlinked, and a
 * file's identity is its device and inode. Failures show only as return values, with the reason
 * left in errno; lastError() reads errno, so it must be called before any other call can overwrite
 * it.
 */
#include "files/NativeFile.h"
#include "files/StrictUtf8.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace NativeFile
{
namespace
{
    // Regular files are tested first and folders second. Everything else counts as other: devices,
    // pipes, sockets, and a link itself when lstat was used.
    Kind kindOfMode (mode_t mode)
    {
        if (S_ISREG (mode))
            return Kind::regularFile;

        return S_ISDIR (mode) ? Kind::folder : Kind::other;
    }

    Handle::Identity identityOf (const struct stat& info)
    {
        // Two paths to the same file, such as hard links, give equal identities.
        return { (juce::uint64) info.st_dev, (juce::uint64) info.st_ino };
    }
} // namespace

Kind kindOf (const juce::File& file, bool followLinks)
{
    const auto path = file.getFullPathName();
    struct stat info = {};

    // ENOTDIR covers a path whose parent is a file, so it also reads as missing. Any other errno
    // gives unknown and stays set for lastError().
    if ((followLinks ? ::stat (path.toRawUTF8(), &info) : ::lstat (path.toRawUTF8(), &info)) != 0)
        return errno == ENOENT || errno == ENOTDIR ? Kind::missing : Kind::unknown;

    return kindOfMode (info.st_mode);
}

//==============================================================================
Handle Handle::openToRead (const juce::File& file, Waiting waiting)
{
    const auto path = file.getFullPathName();
    // Without waiting, O_NONBLOCK keeps the open of a FIFO that has no writer from blocking.
    // O_NOCTTY keeps a terminal device from becoming the controlling terminal.
    const auto flags = O_RDONLY | O_CLOEXEC | O_NOCTTY | (waiting == Waiting::never ? O_NONBLOCK : 0);
    return Handle (::open (path.toRawUTF8(), flags));
}

Handle Handle::createToWrite (const juce::File& file)
{
    const auto path = file.getFullPathName();
    // O_NOFOLLOW makes the open fail if the last path part is a symbolic link. O_NONBLOCK makes a
    // FIFO with no reader fail instead of hang. O_TRUNC empties an existing file, and 0644 is
    // still reduced by the umask.
    return Handle (::open (path.toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0644));
}

bool Handle::isOpen() const noexcept
{
    return native >= 0;
}

Kind Handle::kind() const
{
    struct stat info = {};
    return ::fstat ((int) native, &info) == 0 ? kindOfMode (info.st_mode) : Kind::unknown;
}

juce::int64 Handle::size() const
{
    struct stat info = {};
    return ::fstat ((int) native, &info) == 0 ? (juce::int64) info.st_size : -1;
}

juce::int64 Handle::read (void* destination, size_t numBytes)
{
    for (;;)
    {
        const auto count = ::read ((int) native, destination, numBytes);

        // A count of 0 means end of data. On -1 other than EINTR, errno is left for lastError().
        if (count >= 0 || errno != EINTR)
            return (juce::int64) count;
    }
}

juce::int64 Handle::readAt (juce::int64 position, void* destination, size_t numBytes)
{
    for (;;)
    {
        // pread leaves the descriptor's offset where it was, so readAt can be mixed with read and
        // seek.
        const auto count = ::pread ((int) native, destination, numBytes, (off_t) position);

        if (count >= 0 || errno != EINTR)
            return (juce::int64) count;
    }
}

bool Handle::identify (Identity& identity) const
{
    struct stat info = {};

    if (::fstat ((int) native, &info) != 0)
        return false;

    identity = identityOf (info);
    return true;
}

bool Handle::write (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        // A short write advances and retries. For example, 10 bytes with 6 written leaves 4 for
        // the next call.
        const auto written = ::write ((int) native, bytes, numBytes);

        if (written < 0 && errno == EINTR)
            continue;

        // A full disk shows as a short write followed by ENOSPC (or EFBIG at a size limit).
        if (written <= 0)
        {
            // A zero count sets no errno, so EIO is set to give lastError() a reason.
            if (written == 0)
                errno = EIO;

            return false;
        }

        bytes += written;
        numBytes -= (size_t) written;
    }

    return true;
}

bool Handle::seek (juce::int64 position)
{
    return ::lseek ((int) native, (off_t) position, SEEK_SET) >= 0;
}

bool Handle::syncToDisk()
{
    return ::fsync ((int) native) == 0;
}

bool Handle::close()
{
    // Closing a closed handle succeeds.
    if (native < 0)
        return true;

    // The descriptor is gone whatever close says; it is never closed twice.
    return ::close ((int) std::exchange (native, -1)) == 0;
}

//==============================================================================
std::vector<FoundFile> filesIn (const juce::File& folder, const char* suffix)
{
    std::vector<FoundFile> found;
    // An unopenable folder gives an empty list, the same as an empty folder.
    auto* listing = ::opendir (folder.getFullPathName().toRawUTF8());

    if (listing == nullptr)
        return found;

    const auto suffixLength = std::strlen (suffix);

    while (const auto* entry = ::readdir (listing))
    {
        const std::string name (entry->d_name);

        // The length check keeps the suffix comparison inside the name. The suffix ".xml" matches
        // "Preset.XML". Malformed names are dropped before JUCE converts them.
        if (name == "." || name == ".." || name.size() < suffixLength || ::strcasecmp (name.c_str() + name.size() - suffixLength, suffix) != 0
            || ! StrictUtf8::isWellFormed (name.data(), name.size()))
            continue;

        FoundFile file { folder.getChildFile (juce::String::fromUTF8 (name.data(), (int) name.size())) };
        struct stat status = {};

        // stat follows links, so a link to a folder is skipped. A failed stat, as on a dangling
        // link, still lists the file with default time and size.
        if (::stat (file.file.getFullPathName().toRawUTF8(), &status) == 0)
        {
            if (S_ISDIR (status.st_mode))
                continue;

            // For example, 5 s and 250000000 ns give 5250 ms.
            file.modifiedMs = (juce::int64) status.st_mtim.tv_sec * 1000 + (juce::int64) status.st_mtim.tv_nsec / 1000000;
            file.size = (juce::int64) status.st_size;
        }

        found.push_back (std::move (file));
    }

    ::closedir (listing);
    return found;
}

bool replace (const juce::File& from, const juce::File& to)
{
    const auto fromPath = from.getFullPathName();
    const auto toPath = to.getFullPathName();
    // rename replaces an existing target in one step.
    return ::rename (fromPath.toRawUTF8(), toPath.toRawUTF8()) == 0;
}

bool remove (const juce::File& file)
{
    const auto path = file.getFullPathName();
    return ::unlink (path.toRawUTF8()) == 0;
}

bool identify (const juce::File& file, Handle::Identity& identity)
{
    struct stat info = {};

    if (::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;

    identity = identityOf (info);
    return true;
}

void syncFolder (const juce::File& folder)
{
    const auto path = folder.getFullPathName();
    // The folder's fsync makes a rename in it durable. Errors are ignored.
    const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

    if (descriptor >= 0)
    {
        ::fsync (descriptor);
        ::close (descriptor);
    }
}

juce::String lastError()
{
    return std::strerror (errno);
}
} // namespace NativeFile
