#pragma once

#include <functional>

// Turns SIGINT and SIGTERM, which a terminal's Ctrl+C and a desktop's log-out send, into a call
// on the message thread, so the application quits through its normal shut-down and saves the
// user's settings instead of dying with them unsaved.
//
// The handler itself only writes a byte into a pipe (all a signal handler may safely do); JUCE's
// event loop watches the pipe's other end. One instance at a time; the previous handlers come
// back when it is destroyed.
class QuitSignals final
{
public:
    explicit QuitSignals (std::function<void()> onQuitRequested);
    ~QuitSignals();

    QuitSignals (const QuitSignals&) = delete;
    QuitSignals& operator= (const QuitSignals&) = delete;

private:
    std::function<void()> onQuit;
    int pipeEnds[2] { -1, -1 };
    bool installed = false;
};
