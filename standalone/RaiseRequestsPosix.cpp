/*
 * Creates or reuses a 0600 FIFO at pipePath, opens it for reading and writing without blocking,
 * and listens on it through JUCE's Linux event loop. Both the listener and the sender accept the
 * pipe only after isOwnPipe confirms it. Any failure leaves descriptor at -1, so nothing listens
 * and the destructor does nothing. askRunningInstance writes a single byte into the pipe, and the
 * listener turns the bytes read in one wake into one onRaise call.
 */
#include "standalone/RaiseRequests.h"

#include <juce_events/juce_events.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
bool isOwnPipe (int descriptor)
{
    struct stat info = {};
    // fstat checks the object actually opened, so a path swapped after mkfifo is still caught.
    return ::fstat (descriptor, &info) == 0 && S_ISFIFO (info.st_mode) && info.st_uid == ::geteuid();
}
} // namespace

RaiseRequests::RaiseRequests (std::function<void()> onRaiseRequested)
    : onRaise (std::move (onRaiseRequested)), path (pipePath())
{
    const auto pathText = path.getFullPathName();

    // A pipe left by a copy that crashed is reused; anything else at the path is left alone.
    if (::mkfifo (pathText.toRawUTF8(), 0600) != 0 && errno != EEXIST)
        return;

    descriptor = ::open (pathText.toRawUTF8(), O_RDWR | O_NONBLOCK | O_CLOEXEC);

    if (descriptor >= 0 && ! isOwnPipe (descriptor))
    {
        ::close (descriptor);
        descriptor = -1;
    }

    if (descriptor < 0)
        return;

    juce::LinuxEventLoop::registerFdCallback (descriptor, [this] (int readable)
                                              {
                                                  char bytes[16];
                                                  auto requested = false;

                                                  // Any number of bytes read in one wake gives a
                                                  // single raise.
                                                  while (::read (readable, bytes, sizeof (bytes)) > 0)
                                                      requested = true;

                                                  if (requested && onRaise != nullptr)
                                                      onRaise(); });
}

RaiseRequests::~RaiseRequests()
{
    if (descriptor < 0)
        return;

    juce::LinuxEventLoop::unregisterFdCallback (descriptor);
    ::close (descriptor);
    ::unlink (path.getFullPathName().toRawUTF8());
}

bool RaiseRequests::askRunningInstance()
{
    // O_NONBLOCK: with nobody reading, opening fails at once (ENXIO) instead of waiting.
    const auto descriptor = ::open (pipePath().getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);

    if (descriptor < 0)
        return false;

    const char byte = 1;
    // The && means the byte is written only into a FIFO of this user's.
    const auto sent = isOwnPipe (descriptor) && ::write (descriptor, &byte, 1) == 1;
    ::close (descriptor);
    return sent;
}

juce::File RaiseRequests::pipePath()
{
    if (const auto* runtimeFolder = std::getenv ("XDG_RUNTIME_DIR"))
        if (juce::File::isAbsolutePath (runtimeFolder) && juce::File (runtimeFolder).isDirectory())
            return juce::File (runtimeFolder).getChildFile ("orvane-deepcut.raise");

    // The uid keeps users apart in the shared /tmp: uid 1000 gives a name ending "-1000.raise".
    return juce::File ("/tmp").getChildFile ("orvane-deepcut-" + juce::String ((int) ::geteuid()) + ".raise");
}
