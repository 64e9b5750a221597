#include "files/SmallFile.h"

#include "files/NativeFile.h"

namespace
{
// Whether something of this kind may be read, and if not, why.
juce::String refusal (NativeFile::Kind kind, SmallFile::Accepts accepts)
{
    using Kind = NativeFile::Kind;

    if (kind == Kind::folder)
        return "it is a folder";

    if (kind == Kind::other && accepts == SmallFile::Accepts::regularFilesOnly)
        return "it is not a regular file";

    return {};
}
} // namespace

SmallFile SmallFile::read (const juce::File& file, size_t maximumBytes, Accepts accepts)
{
    using Kind = NativeFile::Kind;
    SmallFile result;

    const auto stop = [&result] (Status why, const juce::String& inWords)
    {
        result.status = why;
        result.problem = inWords;
        result.data.reset();
        return result;
    };

    const auto kind = NativeFile::kindOf (file, true);

    if (kind == Kind::missing || kind == Kind::unknown)
        return stop (kind == Kind::missing ? Status::missing : Status::unreadable, NativeFile::lastError());

    if (const auto refused = refusal (kind, accepts); refused.isNotEmpty())
        return stop (Status::notARegularFile, refused);

    const auto tooLarge = "larger than "
                          + (maximumBytes % 1024 == 0 ? juce::String ((juce::int64) maximumBytes / 1024) + " KiB"
                                                      : juce::String ((juce::int64) maximumBytes) + " bytes");

    if (kind == Kind::regularFile && (juce::uint64) file.getSize() > (juce::uint64) maximumBytes)
        return stop (Status::tooLarge, tooLarge);

    // Without streams a pipe that took the file's place since the look must not hold up the
    // opening; what was opened is looked at again.
    auto opened = NativeFile::Handle::openToRead (
        file,
        accepts == Accepts::streamsToo ? NativeFile::Handle::Waiting::forData : NativeFile::Handle::Waiting::never);

    if (! opened.isOpen())
        return stop (Status::unreadable, NativeFile::lastError());

    if (const auto refused = refusal (opened.kind(), accepts); refused.isNotEmpty())
        return stop (Status::notARegularFile, refused);

    // One byte beyond the limit tells a file that grew since the look, or a stream that goes on.
    result.data.setSize (maximumBytes + 1);
    size_t total = 0;

    while (total <= maximumBytes)
    {
        const auto count = opened.read (static_cast<char*> (result.data.getData()) + total, maximumBytes + 1 - total);

        if (count < 0)
            return stop (Status::unreadable, NativeFile::lastError());

        if (count == 0)
            break;

        total += (size_t) count;
    }

    if (total > maximumBytes)
        return stop (Status::tooLarge, tooLarge);

    result.status = Status::read;
    result.data.setSize (total);
    return result;
}
