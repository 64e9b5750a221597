/*
 * Tests that SmallFile::read loads a file only when it is a regular file no larger than a limit,
 * and otherwise reports a status, no data and a problem text. One table-driven test rebuilds the
 * folder for each row. Each row places something at the target: nothing, an empty or oversize
 * file, a folder, a pipe, a link to /dev/zero or a link to a small file. The test then checks
 * status, byte count and problem text. With Accepts::streamsToo, pipes and devices are read but
 * still cut off at the limit. A second test feeds a pipe from a writer thread and expects its
 * whole content.
 */
#include "files/SmallFile.h"
#include "support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{
class SmallFileTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        folder = user.home().getChildFile ("files");
        ASSERT_TRUE (folder.createDirectory());
        target = folder.getChildFile ("OrvaneDeepcut.state");
    }

    IsolatedUser user;
    juce::File folder, target;
};

// The "one byte over" row therefore writes 65 bytes, and its problem text spells out this value,
// so the two must change together.
constexpr size_t limit = 64;

// A pipe at `file` with a writer that sends `text` and closes it, as a shell's process
// substitution hands a tool its file.
std::thread pipeWriting (const juce::File& file, std::string text)
{
    // The FIFO exists before the thread starts, so the reader can open the path at once. EXPECT is
    // used rather than ASSERT because ASSERT cannot be used in a function that returns a value.
    EXPECT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0);
    // The path and text are captured by value because the thread outlives this call.
    return std::thread ([path = file.getFullPathName().toStdString(), text]
                        {
                            // Opening a FIFO for writing blocks until a reader opens it, so the
                            // thread waits here until SmallFile::read opens the pipe.
                            const auto descriptor = ::open (path.c_str(), O_WRONLY);
                            if (descriptor < 0)
                                return;
                            // Closing the write end is what gives the reader end of file after the
                            // text.
                            [[maybe_unused]] const auto sent = ::write (descriptor, text.data(), text.size());
                            ::close (descriptor); });
}
} // namespace

TEST_F (SmallFileTest, ReadsOnlyASmallRegularFileAndNeverWaitsOnAPipeOrReadsADeviceWithoutEnd)
{
    using Status = SmallFile::Status;
    using Accepts = SmallFile::Accepts;

    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> arrange;
        Status expected;
        size_t expectedBytes;
        const char* problem;
        // Rows default to regular files only; only rows that name streamsToo let pipes and devices
        // through.
        Accepts accepts = Accepts::regularFilesOnly;
    };

    // The problem text is compared exactly, and rows that read successfully expect "" there.
    const Row rows[] = {
        { "missing", [] (const juce::File&) {}, Status::missing, 0, "No such file or directory" },
        { "empty", [] (const juce::File& file)
          { file.create(); },
          Status::read,
          0,
          "" },
        { "at the limit", [] (const juce::File& file)
          { file.replaceWithText (juce::String::repeatedString ("x", (int) limit)); },
          Status::read,
          limit,
          "" },
        { "one byte over", [] (const juce::File& file)
          { file.replaceWithText (juce::String::repeatedString ("x", (int) limit + 1)); },
          Status::tooLarge,
          0,
          "larger than 64 bytes" },
        { "a folder", [] (const juce::File& file)
          { file.createDirectory(); },
          Status::notARegularFile,
          0,
          "it is a folder" },
        { "a folder, streams accepted", [] (const juce::File& file)
          { file.createDirectory(); },
          Status::notARegularFile,
          0,
          "it is a folder",
          Accepts::streamsToo },
        { "a pipe nobody writes to", [] (const juce::File& file)
          { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); },
          Status::notARegularFile,
          0,
          "it is not a regular file" },
        { "a link to /dev/zero", [] (const juce::File& file)
          { ASSERT_EQ (::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()), 0); },
          Status::notARegularFile,
          0,
          "it is not a regular file" },
        { "a link to /dev/zero, streams accepted: read no further than the limit", [] (const juce::File& file)
          { ASSERT_EQ (::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()), 0); },
          Status::tooLarge,
          0,
          "larger than 64 bytes",
          Accepts::streamsToo },
        { "a link to a small file", [] (const juce::File& file)
          {
              // The link target is relative, so it resolves beside the link. Following it, the
              // read counts the 3 bytes of "abc".
              file.getSiblingFile ("real").replaceWithText ("abc");
              ASSERT_EQ (::symlink ("real", file.getFullPathName().toRawUTF8()), 0);
          },
          Status::read,
          3,
          "" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Rebuilding the folder clears whatever the previous row left there, such as a FIFO or a
        // link. Otherwise the next mkfifo or symlink would find its path taken and fail.
        folder.deleteRecursively();
        folder.createDirectory();
        row.arrange (target);

        // With limit 64, "at the limit" reads 64 bytes and "one byte over" gets tooLarge with no
        // data. /dev/zero never ends, so with streams accepted the read must stop after the limit
        // rather than run forever.
        const auto read = SmallFile::read (target, limit, row.accepts);
        EXPECT_EQ (read.status, row.expected);
        EXPECT_EQ (read.data.getSize(), row.expectedBytes);
        EXPECT_EQ (read.problem, row.problem);
    }
}

TEST_F (SmallFileTest, APipeAToolIsGivenIsReadToItsEnd)
{
    // The writer starts first because its open blocks until this read opens the pipe.
    auto writer = pipeWriting (target, "<state/>");
    const auto read = SmallFile::read (target, limit, SmallFile::Accepts::streamsToo);
    // The thread is joined before it is destroyed, since destroying a joinable std::thread
    // terminates the program.
    writer.join();

    EXPECT_EQ (read.status, SmallFile::Status::read);
    EXPECT_EQ (read.data.toString(), "<state/>");
}
