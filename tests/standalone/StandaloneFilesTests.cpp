#include "FileFailures.h"
#include "IsolatedUser.h"

#include "processor/AtomicFileWriter.h"
#include "processor/SmallFile.h"
#include "standalone/StandaloneFiles.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace
{
class StandaloneFilesTest : public ::testing::Test
{
public:
    void SetUp() override
    {
        folder = user.home().getChildFile ("files");
        ASSERT_TRUE (folder.createDirectory());
        target = folder.getChildFile ("OrvaneDeepcut.state");
    }

    // Only the target may be left in the folder: no temporary file after success or failure.
    void expectOnlyTargetInFolder()
    {
        const auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        ASSERT_EQ (entries.size(), 1) << "something was left beside the target";
        EXPECT_EQ (entries[0], target);
    }

    IsolatedUser user;
    juce::File folder, target;
    const juce::String oldContent { "the settings saved yesterday, which must survive" };
    const juce::String newContent { "today's settings, a little longer than yesterday's were" };
};
} // namespace

TEST (StandaloneFilesFolder, FollowsXdgConfigHomeWhenItIsAnAbsolutePathElseHomeConfig)
{
    IsolatedUser user;

    struct Row
    {
        const char* name;
        const char* xdgConfigHome; // nullptr: unset
        juce::File expected;
    };

    const Row rows[] = {
        { "absolute", "/tmp/somewhere/cfg", juce::File ("/tmp/somewhere/cfg/Orvane Audio") },
        { "unset", nullptr, user.home().getChildFile (".config/Orvane Audio") },
        { "empty", "", user.home().getChildFile (".config/Orvane Audio") },
        { "relative is ignored", "relative/cfg", user.home().getChildFile (".config/Orvane Audio") },
        { "not UTF-8 is ignored", "/tmp/\xC0lbum\xC0\xC0\xC0\xC0\xC0\xC0\xC0\xC0", user.home().getChildFile (".config/Orvane Audio") },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);

        if (row.xdgConfigHome != nullptr)
            ::setenv ("XDG_CONFIG_HOME", row.xdgConfigHome, 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        EXPECT_EQ (StandaloneFiles::getApplicationFolder().getFullPathName(), row.expected.getFullPathName());
    }
}

TEST_F (StandaloneFilesTest, WritesANewFileAndReplacesAnOldOneWithExactlyTheBytesGiven)
{
    ASSERT_TRUE (AtomicFileWriter::replaceFileContent (target, oldContent.toRawUTF8(), oldContent.getNumBytesAsUTF8()));
    EXPECT_EQ (target.loadFileAsString(), oldContent);

    ASSERT_TRUE (AtomicFileWriter::replaceFileContent (target, newContent.toRawUTF8(), newContent.getNumBytesAsUTF8()));
    EXPECT_EQ (target.loadFileAsString(), newContent);

    const juce::String shorter ("short");
    ASSERT_TRUE (AtomicFileWriter::replaceFileContent (target, shorter.toRawUTF8(), shorter.getNumBytesAsUTF8()));
    EXPECT_EQ (target.loadFileAsString(), shorter) << "a shorter content must not keep the old tail";

    expectOnlyTargetInFolder();
}

TEST_F (StandaloneFilesTest, AFailedWriteLeavesTheOldFileByteIdenticalAndNoTemporaryFile)
{
    struct Row
    {
        const char* name;
        std::function<std::unique_ptr<ScopedFullDisk> (StandaloneFilesTest&)> arrange;
    };

    const Row rows[] = {
        { "full disk", [] (StandaloneFilesTest&)
          {
              return std::make_unique<ScopedFullDisk>();
          } },
        { "temporary name taken by a folder", [] (StandaloneFilesTest& test)
          {
              AtomicFileWriter::temporaryFileFor (test.target).createDirectory();
              return std::unique_ptr<ScopedFullDisk>();
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (target.replaceWithText (oldContent));
        const auto before = readWhole (target);

        {
            const auto failure = row.arrange (*this);
            if (failure != nullptr)
            {
                ASSERT_TRUE (failure->isActive());
            }

            EXPECT_FALSE (AtomicFileWriter::replaceFileContent (target, newContent.toRawUTF8(), newContent.getNumBytesAsUTF8()));
        }

        EXPECT_EQ (readWhole (target), before);
        EXPECT_FALSE (AtomicFileWriter::temporaryFileFor (target).existsAsFile());
        AtomicFileWriter::temporaryFileFor (target).deleteRecursively();
    }
}

TEST_F (StandaloneFilesTest, AFolderWhereTheFileShouldBeIsLeftAlone)
{
    ASSERT_TRUE (target.createDirectory());
    ASSERT_TRUE (target.getChildFile ("inside").replaceWithText ("x"));

    EXPECT_FALSE (AtomicFileWriter::replaceFileContent (target, newContent.toRawUTF8(), newContent.getNumBytesAsUTF8()));

    EXPECT_TRUE (target.isDirectory());
    EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
    expectOnlyTargetInFolder();
}

TEST_F (StandaloneFilesTest, AReadOnlyFolderLeavesTheOldFileByteIdentical)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the full-disk and blocked-temporary cases cover failed writes";

    ASSERT_TRUE (target.replaceWithText (oldContent));
    const auto before = readWhole (target);
    ASSERT_TRUE (folder.setReadOnly (true));

    EXPECT_FALSE (AtomicFileWriter::replaceFileContent (target, newContent.toRawUTF8(), newContent.getNumBytesAsUTF8()));

    folder.setReadOnly (false);
    EXPECT_EQ (readWhole (target), before);
    expectOnlyTargetInFolder();
}

TEST_F (StandaloneFilesTest, ReadsOnlyASmallRegularFileAndNeverWaitsOnAPipeOrReadsADeviceWithoutEnd)
{
    using Status = SmallFile::Status;
    constexpr size_t limit = 64;

    struct Row
    {
        const char* name;
        std::function<void (const juce::File&)> arrange;
        Status expected;
        size_t expectedBytes;
    };

    const Row rows[] = {
        { "missing", [] (const juce::File&) {}, Status::missing, 0 },
        { "empty", [] (const juce::File& file)
          { file.create(); },
          Status::read,
          0 },
        { "at the limit", [] (const juce::File& file)
          { file.replaceWithText (juce::String::repeatedString ("x", (int) limit)); },
          Status::read,
          limit },
        { "one byte over", [] (const juce::File& file)
          { file.replaceWithText (juce::String::repeatedString ("x", (int) limit + 1)); },
          Status::tooLarge,
          0 },
        { "a folder", [] (const juce::File& file)
          { file.createDirectory(); },
          Status::notARegularFile,
          0 },
        { "a pipe nobody writes to", [] (const juce::File& file)
          { ASSERT_EQ (::mkfifo (file.getFullPathName().toRawUTF8(), 0600), 0); },
          Status::notARegularFile,
          0 },
        { "a link to /dev/zero", [] (const juce::File& file)
          { ASSERT_EQ (::symlink ("/dev/zero", file.getFullPathName().toRawUTF8()), 0); },
          Status::notARegularFile,
          0 },
        { "a link to a small file", [] (const juce::File& file)
          {
              file.getSiblingFile ("real").replaceWithText ("abc");
              ASSERT_EQ (::symlink ("real", file.getFullPathName().toRawUTF8()), 0);
          },
          Status::read,
          3 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        folder.deleteRecursively();
        folder.createDirectory();
        row.arrange (target);

        const auto read = SmallFile::read (target, limit);
        EXPECT_EQ (read.status, row.expected);
        EXPECT_EQ (read.data.getSize(), row.expectedBytes);
    }
}
