#include "KVPresetsFolder.h"

#if ! JUCE_WINDOWS

#include "KVUtf8.h"
#include "KVXmlGate.h"

#include <cerrno>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
    // "*.xml" as JUCE's iterator matches it.
    bool isPresetFileName (const std::string& name)
    {
        return juce::String::fromUTF8 (name.data(), (int) name.size())
                   .matchesWildcard ("*.xml", ! juce::File::areFileNamesCaseSensitive());
    }

    class Descriptor
    {
    public:
        explicit Descriptor (int fileDescriptor) noexcept  : fd (fileDescriptor) {}
        Descriptor (Descriptor&& other) noexcept           : fd (std::exchange (other.fd, -1)) {}
        ~Descriptor()                                      { reset(); }

        Descriptor& operator= (Descriptor&& other) noexcept
        {
            reset();
            fd = std::exchange (other.fd, -1);
            return *this;
        }

        void reset() noexcept
        {
            if (fd >= 0)
                ::close (fd);

            fd = -1;
        }

        int fd;

        JUCE_DECLARE_NON_COPYABLE (Descriptor)
    };

    struct ClosesFolderListing
    {
        void operator() (DIR* listing) const noexcept  { ::closedir (listing); }
    };

    using FolderListing = std::unique_ptr<DIR, ClosesFolderListing>;

    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}

//==============================================================================
/** The presets folder, opened once for a reload: it is listed and read
    through its descriptor, and below it only through real folders, so a
    folder or file switched for a link meanwhile cannot lead elsewhere.
*/
class KVPresetsFolder::Platform
{
public:
    explicit Platform (const juce::File& folder)
    {
        std::error_code error;
        resolved = std::filesystem::canonical (pathOf (folder), error);

        if (! error)
            root = Descriptor (::open (resolved.c_str(), folderFlags));
    }

    std::vector<Entry> list (int maxDepth) const
    {
        std::vector<Entry> found;
        std::vector<std::string> folders;

        if (root.fd >= 0)
            listFolder (root.fd, folders, maxDepth, found);

        return found;
    }

    std::optional<std::string> read (const Entry& entry) const
    {
        auto components = entry.components;

        if (entry.isLink)
        {
            // Resolved by its path, then opened by what it resolved to,
            // folder by folder.
            std::filesystem::path linkPath (resolved);

            for (const auto& part : entry.components)
                linkPath /= part;

            std::error_code error;
            const auto target = std::filesystem::canonical (linkPath, error);
            const auto below = error ? std::nullopt : pathBelow (target, resolved);

            if (! below.has_value())
                return {};

            components = *below;
        }

        const auto opened = openBelow (components);
        struct stat info;

        // Decided on what was opened: a FIFO, a device or a folder is never read.
        if (opened.fd < 0 || ::fstat (opened.fd, &info) != 0 || ! S_ISREG (info.st_mode)
            || info.st_size < 0 || (juce::uint64) info.st_size > KVXmlGate::maxTextBytes)
            return {};

        return readWithinBound ((size_t) info.st_size, [&opened] (char* buffer, size_t size) -> std::ptrdiff_t
        {
            for (;;)
            {
                const auto count = ::read (opened.fd, buffer, size);

                if (count >= 0 || errno != EINTR)
                    return count;
            }
        });
    }

private:
    static void listFolder (int folder, std::vector<std::string>& folders, int maxDepth, std::vector<Entry>& found)
    {
        // fdopendir owns the descriptor it is given once it succeeds.
        Descriptor listed (::openat (folder, ".", folderFlags));
        FolderListing listing (listed.fd >= 0 ? ::fdopendir (listed.fd) : nullptr);

        if (listing == nullptr)
            return;

        listed.fd = -1;
        std::vector<Entry> files;
        std::vector<std::string> subFolders;

        for (;;)
        {
            errno = 0;
            const auto* entry = ::readdir (listing.get());

            if (entry == nullptr)
            {
                // An error is not the end: what was listed so far may be any
                // part of the folder, so none of it counts.
                if (errno != 0)
                    return;

                break;
            }

            const std::string name (entry->d_name);

            // Hidden files and folders are skipped, "." and ".." with them.
            if (name.empty() || name[0] == '.' || ! KVUtf8::isWellFormed (name.data(), name.size()))
                continue;

            struct stat info;

            if (::fstatat (folder, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0)
                continue;

            if (S_ISDIR (info.st_mode))
            {
                if ((int) folders.size() < maxDepth)
                    subFolders.push_back (name);

                continue;
            }

            // FIFOs, devices and sockets are never opened; links are, and
            // what they lead to is decided on the opened descriptor.
            const auto isLink = S_ISLNK (info.st_mode);

            if ((! isLink && ! S_ISREG (info.st_mode)) || ! isPresetFileName (name))
                continue;

            auto components = folders;
            components.push_back (name);
            files.push_back ({ std::move (components), isLink });
        }

        // Closed before the sub-folders are listed, so that descriptors do
        // not pile up with the depth.
        listing.reset();
        found.insert (found.end(), std::make_move_iterator (files.begin()), std::make_move_iterator (files.end()));

        for (const auto& name : subFolders)
        {
            const Descriptor subFolder (::openat (folder, name.c_str(), folderFlags));

            if (subFolder.fd < 0)
                continue;

            folders.push_back (name);
            listFolder (subFolder.fd, folders, maxDepth, found);
            folders.pop_back();
        }
    }

    Descriptor openBelow (const std::vector<std::string>& components) const
    {
        Descriptor folder (root.fd >= 0 ? ::fcntl (root.fd, F_DUPFD_CLOEXEC, 0) : -1);

        for (size_t i = 0; i + 1 < components.size() && folder.fd >= 0; ++i)
            folder = Descriptor (::openat (folder.fd, components[i].c_str(), folderFlags));

        if (folder.fd < 0 || components.empty())
            return Descriptor (-1);

        // Non-blocking, so that opening a FIFO switched in meanwhile returns.
        return Descriptor (::openat (folder.fd, components.back().c_str(),
                                     O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    }

    std::filesystem::path resolved;
    Descriptor root { -1 };
};

//==============================================================================
KVPresetsFolder::KVPresetsFolder (const juce::File& presetsFolder)
    : folder (presetsFolder),
      platform (std::make_unique<Platform> (presetsFolder))
{
}

KVPresetsFolder::~KVPresetsFolder() = default;

std::vector<KVPresetsFolder::Entry> KVPresetsFolder::list (int maxDepth) const  { return platform->list (maxDepth); }

std::optional<std::string> KVPresetsFolder::read (const Entry& entry) const    { return platform->read (entry); }

#endif
