#include "processor/SmallFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

SmallFile SmallFile::read (const juce::File& file, size_t maximumBytes)
{
    using Status = SmallFile::Status;
    SmallFile result;
    const auto path = file.getFullPathName();

    struct stat info = {};

    if (::stat (path.toRawUTF8(), &info) != 0)
    {
        result.status = errno == ENOENT || errno == ENOTDIR ? Status::missing : Status::unreadable;
        return result;
    }

    if (! S_ISREG (info.st_mode))
    {
        result.status = Status::notARegularFile;
        return result;
    }

    if ((juce::uint64) info.st_size > (juce::uint64) maximumBytes)
    {
        result.status = Status::tooLarge;
        return result;
    }

    // O_NONBLOCK: should a pipe have taken the file's place since the check, opening it must not
    // wait for a writer; the descriptor is checked again below.
    const auto descriptor = ::open (path.toRawUTF8(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);

    if (descriptor < 0)
    {
        result.status = Status::unreadable;
        return result;
    }

    struct stat opened = {};
    result.status = Status::read;

    if (::fstat (descriptor, &opened) != 0 || ! S_ISREG (opened.st_mode))
        result.status = Status::notARegularFile;

    // One byte beyond the limit tells a file that grew since the check.
    result.data.setSize (maximumBytes + 1);
    size_t total = 0;

    while (result.status == Status::read && total <= maximumBytes)
    {
        const auto count = ::read (descriptor, static_cast<char*> (result.data.getData()) + total, maximumBytes + 1 - total);

        if (count < 0 && errno == EINTR)
            continue;

        if (count < 0)
            result.status = Status::unreadable;
        else if (count == 0)
            break;
        else
            total += (size_t) count;
    }

    ::close (descriptor);

    if (result.status == Status::read && total > maximumBytes)
        result.status = Status::tooLarge;

    result.data.setSize (result.status == Status::read ? total : 0);
    return result;
}
