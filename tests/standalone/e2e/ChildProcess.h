#pragma once

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

// A program the test starts and always stops: the destructor ends it (SIGTERM, then SIGKILL after
// a grace period) if the test has not, so no failed assertion leaves a process behind.
class ChildProcess final
{
public:
    struct Options
    {
        std::map<std::string, std::string> environment; // added to, or replacing, the test's own
        std::vector<std::string> unsetVariables;
        std::string outputFile = "/dev/null"; // stdout and stderr
        int descriptorForFd3 = -1; // passed to the child as its fd 3
    };

    ChildProcess (const std::vector<std::string>& arguments, const Options& options)
    {
        std::vector<std::string> environmentStrings;

        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text (*entry);
            const auto name = text.substr (0, text.find ('='));

            if (options.environment.count (name) == 0 && ! contains (options.unsetVariables, name))
                environmentStrings.push_back (text);
        }

        for (auto& [name, value] : options.environment)
            environmentStrings.push_back (name + "=" + value);

        std::vector<char*> argv, envp;
        for (auto& argument : arguments)
            argv.push_back (const_cast<char*> (argument.c_str()));
        argv.push_back (nullptr);

        for (auto& text : environmentStrings)
            envp.push_back (const_cast<char*> (text.c_str()));
        envp.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen (&actions, 1, options.outputFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);

        if (options.descriptorForFd3 >= 0)
            posix_spawn_file_actions_adddup2 (&actions, options.descriptorForFd3, 3);

        if (::posix_spawn (&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
    }

    ~ChildProcess() { stop(); }

    ChildProcess (const ChildProcess&) = delete;
    ChildProcess& operator= (const ChildProcess&) = delete;

    bool started() const noexcept { return pid > 0; }
    int getPid() const noexcept { return pid; }

    bool isRunning()
    {
        poll();
        return pid > 0 && ! exitStatus.has_value();
    }

    void sendSignal (int signalNumber)
    {
        if (isRunning())
            ::kill (pid, signalNumber);
    }

    // The exit status (or 128 + signal number) once the process has ended within the time given.
    std::optional<int> waitForExit (std::chrono::milliseconds timeout)
    {
        const auto deadline = std::chrono::steady_clock::now() + timeout;

        while (isRunning() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));

        return exitStatus;
    }

    // Ends the process: SIGTERM, and SIGKILL if it is still there after the grace period.
    void stop (std::chrono::milliseconds grace = std::chrono::milliseconds (5000))
    {
        if (! isRunning())
            return;

        ::kill (pid, SIGTERM);

        if (! waitForExit (grace).has_value())
        {
            ::kill (pid, SIGKILL);
            waitForExit (std::chrono::milliseconds (5000));
        }
    }

private:
    static bool contains (const std::vector<std::string>& names, const std::string& name)
    {
        for (auto& candidate : names)
            if (candidate == name)
                return true;

        return false;
    }

    void poll()
    {
        if (pid <= 0 || exitStatus.has_value())
            return;

        int status = 0;

        if (::waitpid (pid, &status, WNOHANG) == pid)
        {
            if (WIFEXITED (status))
                exitStatus = WEXITSTATUS (status);
            else if (WIFSIGNALED (status))
                exitStatus = 128 + WTERMSIG (status);
        }
    }

    pid_t pid = -1;
    std::optional<int> exitStatus;
};

// Runs a short command through the shell and returns what it printed on stdout.
inline std::string runAndCapture (const std::string& command)
{
    std::string output;

    if (auto* pipe = ::popen (command.c_str(), "r"))
    {
        char buffer[4096];
        size_t count = 0;

        while ((count = std::fread (buffer, 1, sizeof (buffer), pipe)) > 0)
            output.append (buffer, count);

        ::pclose (pipe);
    }

    return output;
}

// An Xvfb server of the test's own, with one screen of the size given ("1280x1024"). -displayfd
// lets the server choose a display number that is free and tell it back, so parallel tests and a
// developer's own display never collide.
class VirtualDisplay final
{
public:
    explicit VirtualDisplay (const std::string& screenSize = "1280x1024")
    {
        int pipeEnds[2];

        if (::pipe (pipeEnds) != 0)
            return;

        ChildProcess::Options options;
        options.descriptorForFd3 = pipeEnds[1];
        server = std::make_unique<ChildProcess> (std::vector<std::string> { "/usr/bin/Xvfb", "-displayfd", "3", "-screen", "0", screenSize + "x24", "-nolisten", "tcp", "-noreset" },
                                                 options);
        ::close (pipeEnds[1]);

        pollfd readable { pipeEnds[0], POLLIN, 0 };
        std::string number;

        // Generous: a loaded CI machine may take a few seconds to bring the server up.
        while (::poll (&readable, 1, 15000) > 0)
        {
            char c = 0;

            if (::read (pipeEnds[0], &c, 1) != 1 || c == '\n')
                break;

            number += c;
        }

        ::close (pipeEnds[0]);

        if (! number.empty())
            name = ":" + number;
    }

    bool isRunning() const { return ! name.empty() && server != nullptr && server->isRunning(); }
    const std::string& getName() const { return name; }

    // Runs an X client command on this display and returns its stdout.
    std::string run (const std::string& command) const
    {
        return runAndCapture ("DISPLAY=" + name + " timeout 20 " + command + " 2>/dev/null");
    }

private:
    std::unique_ptr<ChildProcess> server;
    std::string name;
};
