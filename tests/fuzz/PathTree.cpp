/*
 * Walks, clears and makes folder trees with calls that take a path as plain bytes. Reading and
 * removing both list a folder with namesIn() and go down into its subfolders; lstat() tells them
 * what an entry is, so a link to a folder is noted or unlinked as a link and never entered. A
 * failed call throws nothing by itself: it shows as a skipped entry, a marker text or a false
 * result.
 */
#include "PathTree.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fuzz
{
namespace
{
    /** The names in a folder but "." and "..". */
    std::vector<std::string> namesIn (const std::string& folder)
    {
        std::vector<std::string> names;
        const std::unique_ptr<DIR, int (*) (DIR*)> listing (::opendir (folder.c_str()), ::closedir);

        if (listing == nullptr)
            return names;

        while (const auto* entry = ::readdir (listing.get()))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);

        return names;
    }

    std::string readBytes (const std::string& path)
    {
        std::string bytes;
        std::FILE* in = std::fopen (path.c_str(), "rb");

        // The marker text keeps a file that cannot be opened apart from an empty one when two
        // trees are compared.
        if (in == nullptr)
            return "<unreadable>";

        char buffer[65536];
        for (size_t n; (n = std::fread (buffer, 1, sizeof (buffer), in)) > 0;)
            bytes.append (buffer, n);

        std::fclose (in);
        return bytes;
    }

    void readInto (PathTree& tree, const std::string& folder, const std::string& relative)
    {
        for (const auto& name : namesIn (folder))
        {
            const auto path = folder + "/" + name;
            // At the top relative is empty and the key is "a"; one level down it is "a/b.wav",
            // with no leading slash.
            const auto key = relative.empty() ? name : relative + "/" + name;
            struct stat status;

            if (::lstat (path.c_str(), &status) != 0)
                continue;

            if (S_ISDIR (status.st_mode))
            {
                tree.folders.insert (key);
                readInto (tree, path, key);
            }
            else if (S_ISREG (status.st_mode))
            {
                tree.files[key] = readBytes (path);
            }
            else
            {
                tree.others.insert (key);
            }
        }
    }
} // namespace

std::set<std::string> PathTree::allPaths() const
{
    std::set<std::string> paths (folders);
    paths.insert (others.begin(), others.end());

    for (const auto& file : files)
        paths.insert (file.first);

    return paths;
}

PathTree readPathTree (const std::string& folder)
{
    PathTree tree;
    readInto (tree, folder, {});
    return tree;
}

bool removePathTree (const std::string& folder, bool keepFolder)
{
    bool removed = true;

    for (const auto& name : namesIn (folder))
    {
        const auto path = folder + "/" + name;
        struct stat status;

        // The removal stands before "&& removed", so one failure does not stop the remaining
        // entries from being removed.
        if (::lstat (path.c_str(), &status) == 0 && S_ISDIR (status.st_mode))
            removed = removePathTree (path) && removed;
        else
            removed = ::unlink (path.c_str()) == 0 && removed;
    }

    // rmdir() needs an empty folder, so it comes last. A folder that was never there counts as
    // removed.
    if (!keepFolder)
        removed = (::rmdir (folder.c_str()) == 0 || !existsAt (folder)) && removed;

    return removed;
}

bool writeFileAt (const std::string& path, const juce::MemoryBlock& bytes)
{
    std::FILE* out = std::fopen (path.c_str(), "wb");

    if (out == nullptr)
        return false;

    const bool written = std::fwrite (bytes.getData(), 1, bytes.getSize(), out) == bytes.getSize();
    // fclose() writes out what is still buffered, so its result counts too; called first, it also
    // closes the file after a short write.
    return std::fclose (out) == 0 && written;
}

bool makeFolderAt (const std::string& path)
{
    return ::mkdir (path.c_str(), 0755) == 0;
}

bool existsAt (const std::string& path)
{
    struct stat status;
    return ::lstat (path.c_str(), &status) == 0;
}

juce::String stringOfPath (const std::string& path)
{
    return juce::String::fromUTF8 (path.data(), (int)path.size());
}
} // namespace fuzz
