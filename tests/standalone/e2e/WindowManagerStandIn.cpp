// deepcut-wm-stand-in: what the end-to-end tests need from a desktop that Xvfb does not have: a
// window manager's part, and a player's mouse.
//
//   deepcut-wm-stand-in prepare      interns the window-manager atoms. JUCE sets a window's
//                                    protocols and its Motif and EWMH hints only for atoms that
//                                    already exist, as they do on any desktop; on a bare Xvfb
//                                    they do not, and the window would not even accept a close.
//   deepcut-wm-stand-in close ID     asks window ID to close as a title bar's close button does,
//                                    with a WM_DELETE_WINDOW client message.
//   deepcut-wm-stand-in click X Y [ID]
//                                    moves the pointer to screen position X, Y and clicks the left
//                                    button there, through the XTEST extension, as a hand would;
//                                    given window ID, first gives it the keyboard focus, as a
//                                    window manager does with the window a player clicks (JUCE
//                                    closes a menu at once in an application without it).
//   deepcut-wm-stand-in move X Y     only moves the pointer (out of the way of a screenshot).
//   deepcut-wm-stand-in type TEXT    types TEXT (letters, digits and spaces) and then Return on
//                                    the keyboard, through XTEST, into whichever window has the
//                                    focus: what a player's typing reaches.
//
// Exit status 0 on success.

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace
{
const char* const windowManagerAtoms[] = {
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_TAKE_FOCUS",
    "_NET_WM_PING",
    "_MOTIF_WM_HINTS",
    "_NET_WM_ALLOWED_ACTIONS",
    "_NET_WM_ACTION_MOVE",
    "_NET_WM_ACTION_RESIZE",
    "_NET_WM_ACTION_CLOSE",
    "_NET_WM_ACTION_MINIMIZE",
    "_NET_WM_ACTION_MAXIMIZE_HORZ",
    "_NET_WM_ACTION_MAXIMIZE_VERT",
    "_NET_WM_ACTION_FULLSCREEN",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_NORMAL",
    "_NET_WM_STATE",
};

bool closeWindow (Display* display, Window window)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long) XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;

    return XSendEvent (display, window, False, NoEventMask, &event) != 0;
}

bool movePointer (Display* display, int x, int y)
{
    return XTestFakeMotionEvent (display, -1, x, y, CurrentTime) != 0;
}

bool click (Display* display, int x, int y, Window windowToFocus)
{
    constexpr unsigned int leftButton = 1;

    if (windowToFocus != None)
    {
        XSetInputFocus (display, windowToFocus, RevertToPointerRoot, CurrentTime);
        XSync (display, False);
    }

    // At a hand's pace: the pointer arrives and rests before the press, and the button is held
    // for a moment, so the program sees each event on its own.
    constexpr useconds_t restMicroseconds = 200000, holdMicroseconds = 80000;

    if (! movePointer (display, x, y))
        return false;

    XSync (display, False);
    ::usleep (restMicroseconds);

    if (XTestFakeButtonEvent (display, leftButton, True, CurrentTime) == 0)
        return false;

    XSync (display, False);
    ::usleep (holdMicroseconds);
    return XTestFakeButtonEvent (display, leftButton, False, CurrentTime) != 0;
}
bool pressKey (Display* display, KeySym symbol)
{
    const auto code = XKeysymToKeycode (display, symbol);
    constexpr useconds_t betweenKeysMicroseconds = 30000;

    if (code == 0 || XTestFakeKeyEvent (display, code, True, CurrentTime) == 0 || XTestFakeKeyEvent (display, code, False, CurrentTime) == 0)
        return false;

    XSync (display, False);
    ::usleep (betweenKeysMicroseconds);
    return true;
}

bool type (Display* display, const char* text)
{
    for (auto* c = text; *c != 0; ++c)
    {
        // Capitals with the shift key held, as a hand types them.
        const auto upper = *c >= 'A' && *c <= 'Z';
        const char name[2] = { upper ? (char) (*c - 'A' + 'a') : *c, 0 };
        const auto symbol = *c == ' ' ? XK_space : XStringToKeysym (name);
        const auto shift = XKeysymToKeycode (display, XK_Shift_L);

        if (upper && XTestFakeKeyEvent (display, shift, True, CurrentTime) == 0)
            return false;

        const auto typed = symbol != NoSymbol && pressKey (display, symbol);

        if (upper)
            XTestFakeKeyEvent (display, shift, False, CurrentTime);

        if (! typed)
            return false;
    }

    return pressKey (display, XK_Return);
}
} // namespace

int main (int argc, char** argv)
{
    const auto preparing = argc == 2 && std::strcmp (argv[1], "prepare") == 0;
    const auto closing = argc == 3 && std::strcmp (argv[1], "close") == 0;
    const auto clicking = (argc == 4 || argc == 5) && std::strcmp (argv[1], "click") == 0;
    const auto moving = argc == 4 && std::strcmp (argv[1], "move") == 0;
    const auto typing = argc == 3 && std::strcmp (argv[1], "type") == 0;

    if (! preparing && ! closing && ! clicking && ! moving && ! typing)
    {
        std::fprintf (stderr, "usage: deepcut-wm-stand-in prepare | close WINDOW_ID | click X Y [WINDOW_ID] | move X Y | type TEXT\n");
        return 1;
    }

    auto* display = XOpenDisplay (nullptr);

    if (display == nullptr)
    {
        std::fprintf (stderr, "deepcut-wm-stand-in: no display\n");
        return 1;
    }

    auto succeeded = true;

    if (preparing)
    {
        for (auto* name : windowManagerAtoms)
            succeeded = XInternAtom (display, name, False) != None && succeeded;
    }
    else if (typing)
    {
        succeeded = type (display, argv[2]);
    }
    else if (closing)
    {
        succeeded = closeWindow (display, (Window) std::strtoul (argv[2], nullptr, 0));
    }
    else
    {
        const auto x = std::atoi (argv[2]);
        const auto y = std::atoi (argv[3]);
        const auto window = argc == 5 ? (Window) std::strtoul (argv[4], nullptr, 0) : None;
        succeeded = clicking ? click (display, x, y, window) : movePointer (display, x, y);
    }

    XSync (display, False);
    XCloseDisplay (display);
    return succeeded ? 0 : 1;
}
