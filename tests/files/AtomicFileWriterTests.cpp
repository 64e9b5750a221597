/*
 * Tests that AtomicFileWriter::replaceFileContent either replaces a file's whole content or, when
 * it fails, leaves the old bytes and no temporary file behind. Each test runs in a fixture that
 * makes a "files" folder under the IsolatedUser's home and names the target inside it. Failures
 * are provoked in four ways: a ScopedFullDisk, a folder at the writer's temporary path, a folder
 * at the target itself, and a read-only folder. expectOnlyTargetInFolder is the shared check that
 * nothing was left beside the target.
 */
#include "files/AtomicFileWriter.h"
#include "support/FileFailures.h"
#include "support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <unistd.h>

namespace
{
class AtomicFileWriterTest : public ::testing::Test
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
        // The search is not recursive but takes files and folders alike, so any temporary file or
        // folder at the top level counts as a leftover. When the target is itself a folder, that
        // folder is the one entry.
        const auto entries = folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*");
        ASSERT_EQ (entries.size(), 1) << "something was left beside the target";
        EXPECT_EQ (entries[0], target);
    }

    IsolatedUser user;
    juce::File folder, target;
    // newContent is longer than oldContent, so a write that kept any of the old bytes would show;
    // the "short" write below checks the other direction.
    const juce::String oldContent { "the settings saved yesterday, which must survive" };
    const juce::String newContent { "today's settings, a little longer than yesterday's were" };
};
} // namespace

TEST_F (AtomicFileWriterTest, WritesANewFileAndReplacesAnOldOneWithExactlyTheBytesGiven)
{
    // The size passed is the UTF-8 byte count, not the character count, because the writer takes
    // raw bytes.
    ASSERT_TRUE (AtomicFileWriter::replaceFileContent (target, oldContent.toRawUTF8(), oldContent.getNumBytesAsUTF8()));
    EXPECT_EQ (target.loadFileAsString(), oldContent);

    ASSERT_TRUE (AtomicFileWriter::replaceFileContent (target, newContent.toRawUTF8(), newContent.getNumBytesAsUTF8()));
    EXPECT_EQ (target.loadFileAsString(), newContent);

    const juce::String shorter ("short");
    ASSERT_TRUE (AtomicFileWriter::replaceFileContent (target, shorter.toRawUTF8(), shorter.getNumBytesAsUTF8()));
    EXPECT_EQ (target.loadFileAsString(), shorter) << "a shorter content must not keep the old tail";

    expectOnlyTargetInFolder();
}

TEST_F (AtomicFileWriterTest, AFailedWriteLeavesTheOldFileByteIdenticalAndNoTemporaryFile)
{
    struct Row
    {
        const char* name;
        // arrange sets up the failure. It returns the ScopedFullDisk that must stay alive while
        // the write is tried, or null when the failure needs no object.
        std::function<std::unique_ptr<ScopedFullDisk> (AtomicFileWriterTest&)> arrange;
    };

    const Row rows[] = {
        { "full disk", [] (AtomicFileWriterTest&)
          {
              return std::make_unique<ScopedFullDisk>();
          } },
        { "temporary name taken by a folder", [] (AtomicFileWriterTest& test)
          {
              // A directory now stands at the path the writer stages to, and the row expects that
              // to make the write fail.
              AtomicFileWriter::temporaryFileFor (test.target).createDirectory();
              return std::unique_ptr<ScopedFullDisk>();
          } },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_TRUE (target.replaceWithText (oldContent));
        // The bytes before the attempt, kept so the target can be compared byte for byte
        // afterwards.
        const auto before = readWhole (target);

        {
            // The inner scope destroys the ScopedFullDisk before the target is read back and the
            // temporary path is removed.
            const auto failure = row.arrange (*this);
            if (failure != nullptr)
            {
                ASSERT_TRUE (failure->isActive());
            }

            EXPECT_FALSE (AtomicFileWriter::replaceFileContent (target, newContent.toRawUTF8(), newContent.getNumBytesAsUTF8()));
        }

        EXPECT_EQ (readWhole (target), before);
        // Only a file at the temporary path counts as a leftover. The folder the second row put
        // there is then removed, so the next row starts clean.
        EXPECT_FALSE (AtomicFileWriter::temporaryFileFor (target).existsAsFile());
        AtomicFileWriter::temporaryFileFor (target).deleteRecursively();
    }
}

TEST_F (AtomicFileWriterTest, AFolderWhereTheFileShouldBeIsLeftAlone)
{
    // A folder with a child stands where the file should go. The write must fail and leave both
    // the folder and its child in place.
    ASSERT_TRUE (target.createDirectory());
    ASSERT_TRUE (target.getChildFile ("inside").replaceWithText ("x"));

    EXPECT_FALSE (AtomicFileWriter::replaceFileContent (target, newContent.toRawUTF8(), newContent.getNumBytesAsUTF8()));

    EXPECT_TRUE (target.isDirectory());
    EXPECT_TRUE (target.getChildFile ("inside").existsAsFile());
    expectOnlyTargetInFolder();
}

TEST_F (AtomicFileWriterTest, AReadOnlyFolderLeavesTheOldFileByteIdentical)
{
    // Root ignores folder permissions, so for root the read-only folder would not make the write
    // fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes into read-only folders; the full-disk and blocked-temporary cases cover failed writes";

    ASSERT_TRUE (target.replaceWithText (oldContent));
    const auto before = readWhole (target);
    // Without write permission on the folder, no new entry can be created or renamed into it, so
    // the replacement cannot happen.
    ASSERT_TRUE (folder.setReadOnly (true));

    EXPECT_FALSE (AtomicFileWriter::replaceFileContent (target, newContent.toRawUTF8(), newContent.getNumBytesAsUTF8()));

    // Write access comes back before the checks, so the folder is writable again whatever they
    // report.
    folder.setReadOnly (false);
    EXPECT_EQ (readWhole (target), before);
    expectOnlyTargetInFolder();
}
