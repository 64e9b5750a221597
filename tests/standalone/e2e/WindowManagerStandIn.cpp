// deepcut-wm-stand-in: the two things the end-to-end tests need from a window manager, which
// Xvfb does not have.
//
//   deepcut-wm-stand-in prepare      interns the window-manager atoms. JUCE sets a window's
//                                    protocols and its Motif and EWMH hints only for atoms that
//                                    already exist, as they do on any desktop; on a bare Xvfb
//                                    they do not, and the window would not even accept a close.
//   deepcut-wm-stand-in close ID     asks window ID to close as a title bar's close button does,
//                                    with a WM_DELETE_WINDOW client message.
//
// Exit status 0 on success.

#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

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
} // namespace

int main (int argc, char** argv)
{
    const auto preparing = argc == 2 && std::strcmp (argv[1], "prepare") == 0;
    const auto closing = argc == 3 && std::strcmp (argv[1], "close") == 0;

    if (! preparing && ! closing)
    {
        std::fprintf (stderr, "usage: deepcut-wm-stand-in prepare | close WINDOW_ID\n");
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
        for (auto* name : windowManagerAtoms)
            succeeded = XInternAtom (display, name, False) != None && succeeded;
    else
        succeeded = closeWindow (display, (Window) std::strtoul (argv[2], nullptr, 0));

    XSync (display, False);
    XCloseDisplay (display);
    return succeeded ? 0 : 1;
}
