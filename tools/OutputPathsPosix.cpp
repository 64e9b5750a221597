#include "tools/OutputPaths.h"

#include "files/StrictUtf8.h"
#include "tools/RenderError.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace
{
// As many links as Linux follows on one path before it gives up (ELOOP).
constexpr int maximumLinksFollowed = 40;

// A path as text for a message. Names on disk need not be UTF-8 (a link's target is any bytes),
// and JUCE's conversion overruns its buffer on malformed UTF-8: a byte of a name that is not is
// shown as '?'.
juce::String textOfPath (const std::string& path)
{
    if (StrictUtf8::isWellFormed (path.data(), path.size()))
        return juce::String::fromUTF8 (path.data(), (int) path.size());

    std::string shown;

    for (const auto c : path)
        shown += (unsigned char) c < 0x80 ? c : '?';

    return juce::String (shown.c_str());
}

// In a folder that is sticky and writable by everyone (/tmp), anyone can make a link under the
// name another user is about to write, and only its owner can remove it. The kernel's rule for
// following one (fs.protected_symlinks): the link belongs to the user following it or to the
// folder's owner.
void refusePlantedLink (const std::string& link, uid_t linkOwner, const std::string& folder)
{
    constexpr auto sharedFolder = S_ISVTX | S_IWOTH;
    struct stat status = {};
    const auto known = ::stat (folder.c_str(), &status) == 0;

    if (known && ((status.st_mode & sharedFolder) != sharedFolder || linkOwner == status.st_uid))
        return;

    if (linkOwner == ::geteuid())
        return;

    throw RenderError { textOfPath (link) + " is a link in " + textOfPath (folder)
                        + ", a folder everyone may write to, made by user " + juce::String ((juce::int64) linkOwner)
                        + ", who owns neither the folder nor this run; refusing to follow it" };
}

// `path` (absolute) with every link on it followed, each one checked by refusePlantedLink; ".."
// goes up from the folder reached, as the kernel takes it. Parts that do not exist are kept as
// they are.
std::string followLinks (const std::string& path)
{
    // The parts still to walk, the next one last.
    std::vector<std::string> pending;

    const auto addParts = [&pending] (const std::string& text)
    {
        std::vector<std::string> parts;

        for (size_t start = 0; start < text.size();)
        {
            const auto end = std::min (text.find ('/', start), text.size());

            if (end > start)
                parts.push_back (text.substr (start, end - start));

            start = end + 1;
        }

        pending.insert (pending.end(), parts.rbegin(), parts.rend());
    };

    addParts (path);
    std::string reached; // empty for the root
    int linksFollowed = 0;

    while (! pending.empty())
    {
        const auto part = pending.back();
        pending.pop_back();

        if (part == ".")
            continue;

        if (part == "..")
        {
            reached.erase (reached.empty() ? 0 : reached.rfind ('/'));
            continue;
        }

        const auto next = reached + "/" + part;
        struct stat status = {};

        if (::lstat (next.c_str(), &status) != 0 || ! S_ISLNK (status.st_mode))
        {
            reached = next;
            continue;
        }

        refusePlantedLink (next, status.st_uid, reached.empty() ? "/" : reached);

        char target[PATH_MAX];
        const auto length = ::readlink (next.c_str(), target, sizeof (target));

        if (++linksFollowed > maximumLinksFollowed || length <= 0 || (size_t) length >= sizeof (target))
            throw RenderError { "cannot follow the links of " + textOfPath (path) };

        if (target[0] == '/')
            reached.clear();

        addParts (std::string (target, (size_t) length));
    }

    return reached.empty() ? "/" : reached;
}

} // namespace

juce::String OutputPaths::canonical (const juce::File& file)
{
    char resolved[PATH_MAX];

    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) != nullptr)
        return resolved;

    if (::realpath (file.getParentDirectory().getFullPathName().toRawUTF8(), resolved) != nullptr)
        return juce::File (resolved).getChildFile (file.getFileName()).getFullPathName();

    return file.getFullPathName();
}

juce::File OutputPaths::resolve (const juce::File& path)
{
    const auto target = followLinks (path.getFullPathName().toStdString());

    if (! StrictUtf8::isWellFormed (target.data(), target.size()))
        throw RenderError { "cannot write " + path.getFullPathName() + ": a link on the way leads to a name that is not UTF-8 text (" + textOfPath (target) + ")" };

    const juce::File followed (juce::String::fromUTF8 (target.data(), (int) target.size()));
    return path.isSymbolicLink() ? followed : path;
}

bool OutputPaths::mayWriteIn (const juce::File& folder)
{
    return ::access (folder.getFullPathName().toRawUTF8(), W_OK | X_OK) == 0;
}
