#pragma once

#include <juce_core/juce_core.h>

#include <csignal>
#include <sys/resource.h>

// Makes every file of this process that grows past a few bytes fail to grow, as on a full disk:
// the write comes back short and then fails with EFBIG. Works without privileges, unlike
// mounting a small file system, and root is bound by it too. SIGXFSZ, which would otherwise end
// the process, is ignored while the limit holds.
class ScopedFullDisk final
{
public:
    explicit ScopedFullDisk (rlim_t bytesAllowed = 16)
    {
        ::getrlimit (RLIMIT_FSIZE, &previousLimit);
        previousHandler = std::signal (SIGXFSZ, SIG_IGN);

        auto limit = previousLimit;
        limit.rlim_cur = bytesAllowed;
        active = ::setrlimit (RLIMIT_FSIZE, &limit) == 0;
    }

    ~ScopedFullDisk()
    {
        ::setrlimit (RLIMIT_FSIZE, &previousLimit);
        std::signal (SIGXFSZ, previousHandler);
    }

    bool isActive() const noexcept { return active; }

private:
    rlimit previousLimit {};
    void (*previousHandler) (int) = SIG_DFL;
    bool active = false;
};

inline juce::MemoryBlock readWhole (const juce::File& file)
{
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    return bytes;
}
