#include "tools/InterruptCleanup.h"

#include <windows.h>

// Windows calls a console's control handler on a thread of its own, so nothing needs holding back
// on the threads that render, and the handler may convert the paths for Windows' own calls.
namespace
{
void deleteFile (const char* path)
{
    wchar_t widePath[MAX_PATH * 2];

    if (::MultiByteToWideChar (CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, widePath, (int) std::size (widePath)) > 0)
        ::DeleteFileW (widePath);
}

BOOL WINAPI removeFilesAndEnd (DWORD)
{
    InterruptCleanup::removeRegisteredFiles (deleteFile);

    // The exit status a console shows for a program stopped with Ctrl+C.
    ::ExitProcess (STATUS_CONTROL_C_EXIT);
}
} // namespace

struct InterruptCleanup::ScopedSignalsHeld::Previous
{
};

void InterruptCleanup::install()
{
    ::SetConsoleCtrlHandler (removeFilesAndEnd, TRUE);
}

InterruptCleanup::ScopedSignalsHeld::ScopedSignalsHeld() = default;
InterruptCleanup::ScopedSignalsHeld::~ScopedSignalsHeld() = default;
