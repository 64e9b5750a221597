/*
 * Implements the same file layer on Windows wide-character calls. kindOf reads attributes, and
 * Handle wraps CreateFileW, ReadFile and WriteFile. filesIn uses FindFirstFileW and FindNextFileW,
 * and takes times and sizes from the find data. replace writes the rename through, which is why
 * syncFolder has nothing to do. Errors are left in the thread's last-error value, so lastError()
 * must be called before another system call can reset it.
 */
#include "files/NativeFile.h"
#include "files/StrictUtf8.h"

#include <algorithm>
#include <utility>
#include <windows.h>

// Windows' side of the file layer. Paths go to the wide ("W") calls as UTF-16, which is what
// Windows names files in. A HANDLE is kept in the handle's integer; INVALID_HANDLE_VALUE is -1.
namespace NativeFile
{
namespace
{
    HANDLE handleOf (std::intptr_t native) noexcept
    {
        return reinterpret_cast<HANDLE> (native);
    }

    // Windows counts file times in 100 ns steps from 1601; JUCE counts milliseconds from 1970.
    juce::int64 millisecondsSince1970 (const FILETIME& time)
    {
        // The two halves join into one 64-bit tick count, and dividing by 10000 turns 100 ns ticks
        // into milliseconds.
        const auto ticks = ((juce::int64) time.dwHighDateTime << 32) | (juce::int64) time.dwLowDateTime;
        return ticks / 10000 - 11644473600000LL;
    }

    Kind kindOfAttributes (DWORD attributes, bool followLinks)
    {
        // When links are followed, the reparse bit is ignored and the entry is classed by its own
        // directory attribute. Anything that is not a directory counts as regularFile here.
        if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && ! followLinks)
            return Kind::other;

        return (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? Kind::folder : Kind::regularFile;
    }

    bool isMissingError (DWORD error)
    {
        // A malformed path counts as missing rather than unknown.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME;
    }

    // Windows' single calls take at most a DWORD of bytes.
    DWORD chunkOf (size_t numBytes)
    {
        // For example, a 3 GiB request becomes a 1 GiB call, and the write loop repeats for the
        // rest.
        return (DWORD) std::min<size_t> (numBytes, 1u << 30);
    }
} // namespace

Kind kindOf (const juce::File& file, bool followLinks)
{
    const auto path = file.getFullPathName();
    const auto attributes = ::GetFileAttributesW (path.toWideCharPointer());

    if (attributes == INVALID_FILE_ATTRIBUTES)
        return isMissingError (::GetLastError()) ? Kind::missing : Kind::unknown;

    return kindOfAttributes (attributes, followLinks);
}

//==============================================================================
Handle Handle::openToRead (const juce::File& file, Waiting)
{
    // Others may go on reading, writing, renaming and removing it meanwhile, as on Linux.
    const auto path = file.getFullPathName();
    // The Waiting argument is ignored here. OPEN_EXISTING makes the call fail on a missing file
    // instead of creating one.
    const auto opened = ::CreateFileW (path.toWideCharPointer(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    return Handle (reinterpret_cast<std::intptr_t> (opened));
}

Handle Handle::createToWrite (const juce::File& file)
{
    // FILE_FLAG_OPEN_REPARSE_POINT: a link at the path is opened itself, never followed.
    const auto path = file.getFullPathName();
    // CREATE_ALWAYS creates the file or empties an existing one. Share modes let others read or
    // delete it but refuse a second writer.
    const auto opened = ::CreateFileW (path.toWideCharPointer(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    return Handle (reinterpret_cast<std::intptr_t> (opened));
}

bool Handle::isOpen() const noexcept
{
    // A failed CreateFileW gives INVALID_HANDLE_VALUE (-1). A zero value also counts as not open.
    return native != -1 && native != 0;
}

Kind Handle::kind() const
{
    // Pipes, consoles and character devices are not disk files, so they are reported as other
    // before their attributes are read.
    if (::GetFileType (handleOf (native)) != FILE_TYPE_DISK)
        return Kind::other;

    BY_HANDLE_FILE_INFORMATION information = {};

    if (! ::GetFileInformationByHandle (handleOf (native), &information))
        return Kind::unknown;

    return kindOfAttributes (information.dwFileAttributes, true);
}

juce::int64 Handle::size() const
{
    LARGE_INTEGER size = {};
    return ::GetFileSizeEx (handleOf (native), &size) ? (juce::int64) size.QuadPart : -1;
}

juce::int64 Handle::read (void* destination, size_t numBytes)
{
    DWORD count = 0;

    if (! ::ReadFile (handleOf (native), destination, chunkOf (numBytes), &count, nullptr))
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;

    return (juce::int64) count;
}

juce::int64 Handle::readAt (juce::int64 position, void* destination, size_t numBytes)
{
    OVERLAPPED at = {};
    // The 64-bit position is split into two DWORDs. Position 0x100000010 gives Offset 0x10 and
    // OffsetHigh 1.
    at.Offset = (DWORD) (position & 0xffffffff);
    at.OffsetHigh = (DWORD) (position >> 32);
    DWORD count = 0;

    if (! ::ReadFile (handleOf (native), destination, chunkOf (numBytes), &count, &at))
        return ::GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;

    return (juce::int64) count;
}

bool Handle::identify (Identity& identity) const
{
    BY_HANDLE_FILE_INFORMATION information = {};

    if (! ::GetFileInformationByHandle (handleOf (native), &information))
        return false;

    // The volume serial and the 64-bit file index play the roles of device and inode.
    identity = { information.dwVolumeSerialNumber,
                 ((juce::uint64) information.nFileIndexHigh << 32) | information.nFileIndexLow };
    return true;
}

bool Handle::write (const void* data, size_t numBytes)
{
    const auto* bytes = static_cast<const char*> (data);

    while (numBytes > 0)
    {
        DWORD written = 0;

        // A full disk fails the call (ERROR_DISK_FULL).
        if (! ::WriteFile (handleOf (native), bytes, chunkOf (numBytes), &written, nullptr))
            return false;

        // A zero count with success would loop forever, so it is turned into a failure with
        // ERROR_WRITE_FAULT for lastError().
        if (written == 0)
        {
            ::SetLastError (ERROR_WRITE_FAULT);
            return false;
        }

        bytes += written;
        // written is at most the chunk, which is at most numBytes, so this cannot underflow.
        numBytes -= written;
    }

    return true;
}

bool Handle::seek (juce::int64 position)
{
    LARGE_INTEGER to = {};
    to.QuadPart = position;
    return ::SetFilePointerEx (handleOf (native), to, nullptr, FILE_BEGIN) != 0;
}

bool Handle::syncToDisk()
{
    return ::FlushFileBuffers (handleOf (native)) != 0;
}

bool Handle::close()
{
    // Closing a closed handle succeeds. native becomes -1 before CloseHandle runs.
    if (! isOpen())
        return true;

    return ::CloseHandle (handleOf (std::exchange (native, -1))) != 0;
}

//==============================================================================
std::vector<FoundFile> filesIn (const juce::File& folder, const char* suffix)
{
    std::vector<FoundFile> found;
    WIN32_FIND_DATAW entry = {};
    // The "*" pattern lists everything, and the filtering below picks entries.
    const auto pattern = folder.getChildFile ("*").getFullPathName();
    const auto listing = ::FindFirstFileW (pattern.toWideCharPointer(), &entry);

    if (listing == INVALID_HANDLE_VALUE)
        return found;

    const auto ending = juce::String (suffix);

    do
    {
        // "." and ".." carry the directory attribute, so this skips them too. Names with a lone
        // surrogate are dropped before the String conversion.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || ! StrictUtf8::isWellFormedUtf16 (entry.cFileName))
            continue;

        const juce::String name (entry.cFileName);

        // The suffix is compared without regard to case.
        if (! name.endsWithIgnoreCase (ending))
            continue;

        FoundFile file { folder.getChildFile (name) };
        file.modifiedMs = millisecondsSince1970 (entry.ftLastWriteTime);
        file.size = ((juce::int64) entry.nFileSizeHigh << 32) | (juce::int64) entry.nFileSizeLow;
        found.push_back (std::move (file));
    } while (::FindNextFileW (listing, &entry));

    ::FindClose (listing);
    return found;
}

bool replace (const juce::File& from, const juce::File& to)
{
    // Write-through: the rename is on the disk when the call returns, as the folder's sync makes
    // it on Linux.
    const auto fromPath = from.getFullPathName();
    const auto toPath = to.getFullPathName();
    // MOVEFILE_REPLACE_EXISTING overwrites the target.
    return ::MoveFileExW (fromPath.toWideCharPointer(), toPath.toWideCharPointer(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool remove (const juce::File& file)
{
    const auto path = file.getFullPathName();
    return ::DeleteFileW (path.toWideCharPointer()) != 0;
}

bool identify (const juce::File& file, Handle::Identity& identity)
{
    // Identifying a path needs an open handle. It opens the same way openToRead does, so other
    // users are not locked out, and it fails whenever the file cannot be opened.
    const auto opened = Handle::openToRead (file, Handle::Waiting::never);
    return opened.isOpen() && opened.identify (identity);
}

void syncFolder (const juce::File&)
{
    // Nothing to do: replace() writes the rename through, and Windows has no flush of a folder.
}

juce::String lastError()
{
    // The error is captured first, because FormatMessageW may change the last-error value.
    const auto error = ::GetLastError();
    wchar_t* text = nullptr;
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system allocates the text and writes its address
    // through the cast pointer. It is freed with LocalFree after copying.
    const auto length = ::FormatMessageW (FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                          nullptr,
                                          error,
                                          0,
                                          reinterpret_cast<wchar_t*> (&text),
                                          0,
                                          nullptr);

    if (length == 0 || text == nullptr)
        return "Windows error " + juce::String ((juce::int64) error);

    // Surrounding whitespace and line breaks are trimmed, and then a final period is dropped, so
    // the words can sit inside a longer message.
    auto words = juce::String (text).trim().trimCharactersAtEnd (".");
    ::LocalFree (text);
    return words;
}
} // namespace NativeFile
