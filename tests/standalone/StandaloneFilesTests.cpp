/*
 * Checks where the application folder lands for each kind of XDG_CONFIG_HOME value: only an
 * absolute path is taken as the base, while an unset, empty, relative or non-UTF-8 value falls
 * back to .config under the isolated home.
 */
#include "files/AppFolders.h"
#include "standalone/StandaloneFiles.h"
#include "support/IsolatedUser.h"

#include <gtest/gtest.h>

#include <cstdlib>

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

        // The variable is set or removed on every row, so a value left by an earlier row never
        // decides a later one; setenv's last argument of 1 overwrites any value already there.
        if (row.xdgConfigHome != nullptr)
            ::setenv ("XDG_CONFIG_HOME", row.xdgConfigHome, 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");

        EXPECT_EQ (AppFolders::application().getFullPathName(), row.expected.getFullPathName());
    }
}
