#pragma once

// Runs the render tool as a separate program, as a player runs it, and makes the files it reads:
// WAV files written by JUCE, and WAV files put together byte by byte, well formed or not.

#include <juce_audio_formats/juce_audio_formats.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <fcntl.h>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace RenderToolSupport
{
struct Run
{
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0; // the signal that ended it, if one did
    juce::String output; // stdout and stderr together
    long maximumResidentKiB = 0;
    bool timedOut = false;

    juce::StringArray lines() const { return juce::StringArray::fromLines (output.trim()); }
};

// The tool started with its output on a pipe; wait() collects what it wrote and how it ended.
// A run that outlasts its time is killed, so a hang fails the test instead of stalling it.
class Process final
{
public:
    explicit Process (const juce::StringArray& arguments, const char* program = DEEPCUT_RENDER_TOOL)
        : Process (bytesOf (arguments), program)
    {
    }

    // Arguments as raw bytes, which need not be UTF-8.
    explicit Process (const std::vector<std::string>& arguments, const char* program = DEEPCUT_RENDER_TOOL)
    {
        int fds[2];
        if (::pipe2 (fds, O_CLOEXEC) != 0)
            return;

        std::vector<std::string> strings { program };
        strings.insert (strings.end(), arguments.begin(), arguments.end());

        std::vector<char*> argv;
        for (auto& s : strings)
            argv.push_back (s.data());
        argv.push_back (nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDERR_FILENO);

        if (::posix_spawn (&pid, program, &actions, nullptr, argv.data(), environ) != 0)
            pid = -1;

        posix_spawn_file_actions_destroy (&actions);
        ::close (fds[1]);
        reader = fds[0];
    }

    ~Process()
    {
        if (pid > 0)
        {
            ::kill (pid, SIGKILL);
            ::waitpid (pid, nullptr, 0);
        }

        if (reader >= 0)
            ::close (reader);
    }

    bool started() const { return pid > 0; }
    void sendSignal (int signalNumber) const { ::kill (pid, signalNumber); }

    Run wait (int timeoutMs = 60000)
    {
        Run run;
        const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
        std::string text;
        char buffer[4096];

        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();

            if (now >= deadline)
            {
                run.timedOut = true;
                ::kill (pid, SIGKILL);
                break;
            }

            pollfd descriptor { reader, POLLIN, 0 };

            if (::poll (&descriptor, 1, (int) (deadline - now)) <= 0)
                continue;

            const auto got = ::read (reader, buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            text.append (buffer, (size_t) got);
        }

        int status = 0;
        rusage usage {};
        ::wait4 (pid, &status, 0, &usage);
        pid = -1;

        run.output = juce::String::fromUTF8 (text.data(), (int) text.size());
        run.maximumResidentKiB = usage.ru_maxrss;

        if (WIFEXITED (status))
            run.exitCode = WEXITSTATUS (status);
        else if (WIFSIGNALED (status))
            run.signal = WTERMSIG (status);

        return run;
    }

private:
    static std::vector<std::string> bytesOf (const juce::StringArray& arguments)
    {
        std::vector<std::string> bytes;
        for (const auto& argument : arguments)
            bytes.push_back (argument.toStdString());
        return bytes;
    }

    pid_t pid = -1;
    int reader = -1;
};

inline Run runTool (const juce::StringArray& arguments, int timeoutMs = 60000)
{
    Process process (arguments);
    EXPECT_TRUE (process.started());
    return process.wait (timeoutMs);
}

inline void writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double sampleRate, int bits = 24)
{
    juce::WavAudioFormat wav;
    file.deleteFile();
    auto stream = file.createOutputStream();
    ASSERT_NE (stream, nullptr);
    std::unique_ptr<juce::AudioFormatWriter> writer (
        wav.createWriterFor (stream.get(), sampleRate, (unsigned int) channels.size(), bits, {}, 0));
    ASSERT_NE (writer, nullptr);
    stream.release();

    std::vector<const float*> pointers;
    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    writer->writeFromFloatArrays (pointers.data(), (int) pointers.size(), (int) channels[0].size());
}

inline juce::AudioBuffer<float> readWav (const juce::File& file, double* sampleRate = nullptr, int* bits = nullptr)
{
    auto stream = file.createInputStream();

    if (stream == nullptr)
        return {};

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.release(), true));

    // JUCE's reader believes any length a header claims; a test must not crash on what a broken
    // program wrote.
    if (reader == nullptr || reader->lengthInSamples < 0
        || reader->lengthInSamples * (juce::int64) reader->numChannels * reader->bitsPerSample / 8 > file.getSize())
        return {};

    juce::AudioBuffer<float> buffer ((int) reader->numChannels, (int) reader->lengthInSamples);
    reader->read (&buffer, 0, buffer.getNumSamples(), 0, true, true);

    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    if (bits != nullptr)
        *bits = (int) reader->bitsPerSample;

    return buffer;
}

// A WAV file put together chunk by chunk, so that a test can write any header it likes.
using Bytes = std::vector<std::uint8_t>;

inline void appendLittle (Bytes& bytes, std::uint64_t value, int numBytes)
{
    for (int i = 0; i < numBytes; ++i)
        bytes.push_back ((std::uint8_t) (value >> (8 * i)));
}

struct Chunk
{
    std::string id;
    Bytes body;
    // The size written in the chunk's header; the body's size when not given.
    std::optional<std::uint32_t> claimedSize = std::nullopt;
};

// "RIFF" (or "RF64"), a size, "WAVE", then the chunks, each padded to an even length.
inline Bytes riffFile (const std::vector<Chunk>& chunks, const char* kind = "RIFF", std::optional<std::uint32_t> riffSize = std::nullopt)
{
    Bytes body;
    for (const auto& chunk : chunks)
    {
        body.insert (body.end(), chunk.id.begin(), chunk.id.end());
        appendLittle (body, chunk.claimedSize.value_or ((std::uint32_t) chunk.body.size()), 4);
        body.insert (body.end(), chunk.body.begin(), chunk.body.end());

        if (chunk.body.size() % 2 != 0)
            body.push_back (0);
    }

    Bytes file (kind, kind + 4);
    appendLittle (file, riffSize.value_or ((std::uint32_t) (body.size() + 4)), 4);
    file.insert (file.end(), { 'W', 'A', 'V', 'E' });
    file.insert (file.end(), body.begin(), body.end());
    return file;
}

constexpr std::uint16_t pcmTag = 1, floatTag = 3, extensibleTag = 0xfffe;

// A "fmt " chunk's body; the frame size is worked out unless given.
inline Bytes formatBody (std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::optional<std::uint16_t> blockAlign = std::nullopt)
{
    const auto align = blockAlign.value_or ((std::uint16_t) (channels * bits / 8));
    Bytes body;
    appendLittle (body, tag, 2);
    appendLittle (body, channels, 2);
    appendLittle (body, rate, 4);
    appendLittle (body, (std::uint64_t) rate * align, 4);
    appendLittle (body, align, 2);
    appendLittle (body, bits, 2);
    return body;
}

// The extensible form, naming integer (1) or float (3) samples in its sub-format.
inline Bytes extensibleFormatBody (std::uint16_t subFormat, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits, std::uint16_t validBits)
{
    auto body = formatBody (extensibleTag, channels, rate, bits);
    appendLittle (body, 22, 2); // the extension's size
    appendLittle (body, validBits, 2);
    appendLittle (body, channels == 1 ? 0x4 : 0x3, 4); // front centre, or front left and right
    appendLittle (body, subFormat, 2);
    body.insert (body.end(), { 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 });
    return body;
}

inline Bytes pcm16 (const std::vector<std::int16_t>& samples)
{
    Bytes bytes;
    for (auto sample : samples)
        appendLittle (bytes, (std::uint16_t) sample, 2);
    return bytes;
}

inline void writeBytes (const juce::File& file, const Bytes& bytes)
{
    // Not File::replaceWithData, which deletes the file instead of writing no bytes.
    file.deleteFile();
    juce::FileOutputStream stream (file);
    ASSERT_TRUE (stream.openedOk());
    ASSERT_TRUE (bytes.empty() || stream.write (bytes.data(), bytes.size()));
}

// Every file under `folder` (links and special files included) with its content, so a test can
// tell that a refused command changed nothing.
inline std::map<juce::String, juce::String> folderContents (const juce::File& folder)
{
    std::map<juce::String, juce::String> contents;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories))
    {
        const auto file = entry.getFile();
        struct stat status = {};
        ::lstat (file.getFullPathName().toRawUTF8(), &status);
        const auto name = file.getRelativePathFrom (folder);

        if (S_ISREG (status.st_mode))
        {
            juce::MemoryBlock data;
            file.loadFileAsData (data);
            const auto hash = std::hash<std::string> {}(std::string (static_cast<const char*> (data.getData()), data.getSize()));
            contents[name] = "file of " + juce::String ((juce::int64) data.getSize()) + " bytes, hash " + juce::String ((juce::int64) hash);
        }
        else
        {
            contents[name] = "mode " + juce::String ((int) (status.st_mode & S_IFMT));
        }
    }

    return contents;
}
} // namespace RenderToolSupport
