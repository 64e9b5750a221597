// deepcut-close-window "TITLE": asks the top-level window of that title to close, as its close
// button does (WM_CLOSE to that window alone). Exits 0 when a window was asked, 1 when none has
// the title.
//
// The tests close the app under Wine with this rather than with taskkill: taskkill sends WM_CLOSE
// to every top-level window of the process, JUCE's hidden message window among them, which
// Windows' default handling then destroys; the quit the main window starts is posted to that
// window and never arrives, and the app stays open.

#include <windows.h>

int main (int argc, char** argv)
{
    if (argc != 2)
        return 2;

    const auto window = ::FindWindowA (nullptr, argv[1]);

    if (window == nullptr)
        return 1;

    return ::PostMessageA (window, WM_CLOSE, 0, 0) != 0 ? 0 : 1;
}
