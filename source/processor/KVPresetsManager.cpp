#include "KVPresetsManager.h"

#include "KVPluginProcessorBase.h"
#include "KVPluginStateXML.h"
#include "KVXmlGate.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#if ! JUCE_WINDOWS
 #include <dirent.h>
 #include <fcntl.h>
 #include <sys/stat.h>
 #include <unistd.h>
#endif

const juce::File KVPresetsManager::defaultDirectory
    = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
          .getChildFile ("KORVAN")
          .getChildFile ("Varistane")
          .getChildFile ("Presets");

namespace
{
    template <typename Value>
    Value lookUp (const std::map<int, Value>& table, int index)
    {
        const auto it = table.find (index);
        return it != table.end() ? it->second : Value();
    }

    // getChildFile takes a name that starts with "~" for a home folder of its
    // own; a presets folder may hold such names, so they are joined as text.
    juce::File childOf (const juce::File& folder, const juce::String& relativePath)
    {
        if (juce::File::isAbsolutePath (relativePath))
            return juce::File (juce::File::addTrailingSeparator (folder.getFullPathName()) + relativePath);

        return folder.getChildFile (relativePath);
    }

    std::filesystem::path pathOf (const juce::File& file)
    {
       #if JUCE_WINDOWS
        return std::filesystem::path (file.getFullPathName().toWideCharPointer());
       #else
        return std::filesystem::path (file.getFullPathName().toRawUTF8());
       #endif
    }

    juce::String fromUTF8 (const std::string& text)
    {
        return juce::String::fromUTF8 (text.data(), (int) text.size());
    }

    /** A file the index may list: the names of the folders below the presets
        folder that lead to it, then its own name, each checked UTF-8.
    */
    struct FoundFile
    {
        std::vector<std::string> components;
        bool isLink = false;
    };

    juce::String joined (const std::vector<std::string>& components, size_t count)
    {
        juce::String path;

        for (size_t i = 0; i < count; ++i)
            path << (i > 0 ? juce::String (juce::File::getSeparatorString()) : juce::String()) << fromUTF8 (components[i]);

        return path;
    }

    // The path below the folder of a target whose links are all resolved, as
    // plain names; none when the target lies elsewhere or is the folder.
    std::optional<std::vector<std::string>> pathBelow (const std::filesystem::path& resolvedTarget,
                                                       const std::filesystem::path& resolvedFolder)
    {
        std::vector<std::string> components;

        for (const auto& part : resolvedTarget.lexically_relative (resolvedFolder))
        {
            if (part.empty() || part == "." || part == "..")
                return {};

            components.push_back (part.u8string());
        }

        if (components.empty())
            return {};

        return components;
    }

    // Reads a file whole, never more than the gate's bound plus the one byte
    // that shows a file is larger; none when it is larger or a read fails.
    // readSome (buffer, size) returns the bytes read, 0 at the end, < 0 on failure.
    template <typename ReadSome>
    std::optional<std::string> readWithinBound (size_t expectedSize, ReadSome&& readSome)
    {
        constexpr auto limit = KVXmlGate::maxTextBytes + 1;
        std::string bytes (juce::jmin (expectedSize + 1, limit), '\0');
        size_t used = 0;

        for (;;)
        {
            if (used == bytes.size())
            {
                if (bytes.size() == limit)
                    break;

                bytes.resize (juce::jmin (bytes.size() * 2, limit));
            }

            const auto count = readSome (bytes.data() + used, bytes.size() - used);

            if (count < 0)
                return {};

            if (count == 0)
                break;

            used += (size_t) count;
        }

        if (used > KVXmlGate::maxTextBytes)
            return {};

        bytes.resize (used);
        return bytes;
    }

    std::unique_ptr<juce::XmlElement> parsePresetText (const std::string& bytes)
    {
        // JUCE's file reader skips a byte-order mark; its text reader would not.
        const auto skip = bytes.compare (0, 3, "\xef\xbb\xbf") == 0 ? (size_t) 3 : (size_t) 0;
        return KVXmlGate::parse (bytes.data() + skip, bytes.size() - skip);
    }

    // A folder's own files first, sorted by name, then its sub-folders, each
    // ordered the same way. Sub-folders sort as their names followed by the
    // separator, as the full paths of the files in them compare: "A B" before
    // "A", "A" before "AB". Each key holds the entry's folders, each with the
    // separator appended, then its file name.
    bool comesBefore (const std::vector<juce::String>& a, const std::vector<juce::String>& b)
    {
        for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        {
            const auto aIsFile = i + 1 == a.size();

            if (aIsFile != (i + 1 == b.size()))
                return aIsFile;

            const auto order = juce::File::areFileNamesCaseSensitive() ? a[i].compare (b[i])
                                                                       : a[i].compareIgnoreCase (b[i]);

            if (order != 0)
                return order < 0;
        }

        return false;
    }

    void orderEntries (std::vector<FoundFile>& found)
    {
        struct Keyed
        {
            std::vector<juce::String> key;
            FoundFile file;
        };

        std::vector<Keyed> keyed;
        keyed.reserve (found.size());

        for (auto& file : found)
        {
            std::vector<juce::String> key;

            for (size_t i = 0; i < file.components.size(); ++i)
                key.push_back (fromUTF8 (file.components[i])
                               + (i + 1 < file.components.size() ? juce::String (juce::File::getSeparatorString()) : juce::String()));

            keyed.push_back ({ std::move (key), std::move (file) });
        }

        std::sort (keyed.begin(), keyed.end(), [] (const Keyed& a, const Keyed& b) { return comesBefore (a.key, b.key); });

        for (size_t i = 0; i < found.size(); ++i)
            found[i] = std::move (keyed[i].file);
    }

   #if ! JUCE_WINDOWS
    // A name as the system gives it is bytes. Only well-formed UTF-8 passes
    // (shortest forms, no truncated sequence, nothing above U+10FFFF): JUCE's
    // strings copy other bytes past their allocation, and read overlong forms
    // of "/" or "." as those characters. Encoded surrogates pass: JUCE writes
    // a lone surrogate that way and reads the same three bytes back, so a
    // preset the kit saved under such a name stays listed. Control characters
    // pass too; the state writes and reads them as references.
    bool isWellFormedName (const std::string& name)
    {
        const auto* bytes = reinterpret_cast<const unsigned char*> (name.data());
        const auto size = name.size();

        for (size_t i = 0; i < size;)
        {
            const auto lead = bytes[i];

            if (lead < 0x80)
            {
                ++i;
                continue;
            }

            size_t extra = 0;
            juce::uint32 value = 0, smallest = 0;

            if ((lead & 0xe0) == 0xc0)       { extra = 1; value = lead & 0x1fu; smallest = 0x80; }
            else if ((lead & 0xf0) == 0xe0)  { extra = 2; value = lead & 0x0fu; smallest = 0x800; }
            else if ((lead & 0xf8) == 0xf0)  { extra = 3; value = lead & 0x07u; smallest = 0x10000; }
            else                             return false;

            if (size - i <= extra)
                return false;

            for (size_t k = 1; k <= extra; ++k)
            {
                if ((bytes[i + k] & 0xc0) != 0x80)
                    return false;

                value = (value << 6) | (bytes[i + k] & 0x3fu);
            }

            if (value < smallest || value > 0x10ffff)
                return false;

            i += extra + 1;
        }

        return true;
    }

    // "*.xml" as JUCE's iterator matches it.
    bool isPresetFileName (const std::string& name)
    {
        return fromUTF8 (name).matchesWildcard ("*.xml", ! juce::File::areFileNamesCaseSensitive());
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

    constexpr int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

    /** The presets folder, opened once for a reload: it is listed and read
        through its descriptor, and below it only through real folders, so a
        folder or file switched for a link meanwhile cannot lead elsewhere.
    */
    class PresetsFolder
    {
    public:
        explicit PresetsFolder (const juce::File& folder)
        {
            std::error_code error;
            resolved = std::filesystem::canonical (pathOf (folder), error);

            if (! error)
                root = Descriptor (::open (resolved.c_str(), folderFlags));
        }

        std::vector<FoundFile> list (int maxDepth) const
        {
            std::vector<FoundFile> found;
            std::vector<std::string> folders;

            if (root.fd >= 0)
                listFolder (root.fd, folders, maxDepth, found);

            return found;
        }

        std::optional<std::string> read (const FoundFile& file) const
        {
            auto components = file.components;

            if (file.isLink)
            {
                // Resolved by its path, then opened by what it resolved to,
                // folder by folder.
                std::filesystem::path linkPath (resolved);

                for (const auto& part : file.components)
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

            return readWithinBound ((size_t) info.st_size, [&opened] (char* buffer, size_t size) -> ssize_t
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
        static void listFolder (int folder, std::vector<std::string>& folders, int maxDepth, std::vector<FoundFile>& found)
        {
            // fdopendir owns the descriptor it is given.
            Descriptor listed (::openat (folder, ".", folderFlags));
            auto* entries = listed.fd >= 0 ? ::fdopendir (listed.fd) : nullptr;

            if (entries == nullptr)
                return;

            listed.fd = -1;
            std::vector<std::string> subFolders;

            while (const auto* entry = ::readdir (entries))
            {
                const std::string name (entry->d_name);

                // Hidden files and folders are skipped, "." and ".." with them.
                if (name.empty() || name[0] == '.' || ! isWellFormedName (name))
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
                found.push_back ({ std::move (components), isLink });
            }

            ::closedir (entries);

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
            Descriptor folder (root.fd >= 0 ? ::dup (root.fd) : -1);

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
   #else
    // Names come as UTF-16 here, which JUCE's strings take safely, and the
    // file system has no FIFOs, so JUCE's iterator and streams serve.
    class PresetsFolder
    {
    public:
        explicit PresetsFolder (const juce::File& presetsFolder)  : folder (presetsFolder)
        {
            std::error_code error;
            resolved = std::filesystem::canonical (pathOf (folder), error);
            isResolved = ! error;
        }

        std::vector<FoundFile> list (int maxDepth) const
        {
            std::vector<FoundFile> found;

            for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.xml",
                                                                     juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                                     juce::File::FollowSymlinks::no))
            {
                const auto file = entry.getFile();
                FoundFile result { {}, file.isSymbolicLink() };

                for (const auto& part : juce::StringArray::fromTokens (file.getRelativePathFrom (folder),
                                                                       juce::File::getSeparatorString(), {}))
                    result.components.push_back (part.toStdString());

                if (result.components.size() <= (size_t) maxDepth + 1)
                    found.push_back (std::move (result));
            }

            return found;
        }

        std::optional<std::string> read (const FoundFile& found) const
        {
            const auto file = childOf (folder, joined (found.components, found.components.size()));

            if (found.isLink)
            {
                std::error_code error;
                const auto target = std::filesystem::canonical (pathOf (file), error);

                if (error || ! isResolved || ! pathBelow (target, resolved).has_value())
                    return {};
            }

            juce::FileInputStream stream (file);

            if (! file.existsAsFile() || ! stream.openedOk() || stream.getTotalLength() > (juce::int64) KVXmlGate::maxTextBytes)
                return {};

            return readWithinBound ((size_t) stream.getTotalLength(), [&stream] (char* buffer, size_t size)
            {
                return stream.read (buffer, (int) size);
            });
        }

    private:
        juce::File folder;
        std::filesystem::path resolved;
        bool isResolved = false;
    };
   #endif
}

//==============================================================================
KVPresetsManager::KVPresetsManager (KVPluginProcessorBase* processorToServe, juce::AudioProcessorValueTreeState* treeState)
    : processor (processorToServe),
      valueTreeState (treeState)
{
    juce::ignoreUnused (valueTreeState);
    preparePresetsFolder();
}

KVPresetsManager::~KVPresetsManager() = default;

void KVPresetsManager::preparePresetsFolder()
{
    // An existing presets folder belongs to the user and is never touched.
    if (defaultDirectory.exists())
        return;

    if (defaultDirectory.createDirectory().failed() || processor == nullptr)
        return;

    // An empty support folder means the product installs no factory presets;
    // its "child" would otherwise name a folder at the file-system root.
    const auto supportFolder = processor->getSupportInstallationFolder();

    if (supportFolder.getFullPathName().isEmpty())
        return;

    const auto factoryPresets = supportFolder.getChildFile ("Presets");

    if (factoryPresets.exists())
        factoryPresets.copyDirectoryTo (defaultDirectory);
}

//==============================================================================
juce::String KVPresetsManager::getPresetKey (const juce::File& presetFile) const
{
    return presetFile.getRelativePathFrom (defaultDirectory).upToLastOccurrenceOf (".xml", false, false);
}

void KVPresetsManager::reloadPresets()
{
    const juce::ScopedLock lock (presetsLock);

    presetPaths.clear();
    presetNames.clear();
    presetFolders.clear();
    presetBuiltIn.clear();
    presetIndexByPath.clear();
    presetStates.clear();

    const PresetsFolder folder (defaultDirectory);
    auto found = folder.list (maxFolderDepth);
    orderEntries (found);

    const auto handler = processor != nullptr ? processor->getPluginStateXMLHandler() : nullptr;
    int index = 1;

    for (const auto& entry : found)
    {
        const auto bytes = folder.read (entry);
        const auto document = bytes.has_value() ? parsePresetText (*bytes) : nullptr;

        if (document == nullptr)
            continue;

        const auto builtIn = document->getBoolAttribute (presetFileBuiltInAttr, false);
        auto* state = document->getChildByName (KVPluginStateXML::rootTreeTag);

        if (state == nullptr || handler == nullptr || ! handler->validatePluginXMLState (*state))
            continue;

        const auto file = juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (defaultDirectory.getFullPathName())
                                                                     + joined (entry.components, entry.components.size()));
        const auto numFolders = entry.components.size() - 1;
        const auto key = getPresetKey (file);

        presetPaths[index] = key;
        presetNames[index] = file.getFileNameWithoutExtension();
        presetFolders[index] = numFolders > 0 ? joined (entry.components, numFolders) : juce::String (".");
        presetIndexByPath.emplace (key, index);
        presetBuiltIn[index] = builtIn;
        presetStates.emplace (index, *state);
        ++index;
    }
}

//==============================================================================
bool KVPresetsManager::loadPreset (int index)
{
    const juce::ScopedLock lock (presetsLock);

    const auto stored = presetStates.find (index);

    if (presetPaths.find (index) == presetPaths.end() || stored == presetStates.end())
    {
        currentPresetIndex = 0;
        return false;
    }

    currentPresetIndex = index;

    const auto handler = processor != nullptr ? processor->getPluginStateXMLHandler() : nullptr;

    if (handler == nullptr)
        return false;

    // The stored copy is applied: loading never reads the disk. Its
    // "LastPresetInfo" may make another preset current again.
    handler->setPluginXMLState (stored->second);
    edited = false;
    return true;
}

int KVPresetsManager::savePreset (const juce::File& file, bool overwrite)
{
    const auto handler = processor != nullptr ? processor->getPluginStateXMLHandler() : nullptr;

    if (handler == nullptr)
        return noStateHandler;

    if (file.exists() && ! overwrite)
        return fileExists;

    // Cleared before the state is taken, so a change made while the file is
    // written marks the preset edited again; put back unless it is saved.
    const auto wasEdited = edited.exchange (false);

    const auto failed = [this, wasEdited] (SaveResult result)
    {
        if (wasEdited)
            edited = true;

        return result;
    };

    const auto state = handler->getPluginXMLState();

    if (state == nullptr)
        return failed (writeFailed);

    auto stateTree = juce::ValueTree::fromXml (*state);
    auto presetInfo = stateTree.getChildWithName (KVPluginStateXML::presetTreeTag);

    if (presetInfo.isValid())
    {
        presetInfo.setProperty (KVPluginStateXML::presetTreeNameAttr, juce::String(), nullptr);
        presetInfo.setProperty (KVPluginStateXML::presetTreeEditedAttr, false, nullptr);
    }

    juce::ValueTree preset (presetFileTreeTag);
    preset.setProperty (presetFileBuiltInAttr, false, nullptr);
    preset.addChild (stateTree, 0, nullptr);

    const auto xml = preset.createXml();

    if (xml == nullptr || ! xml->writeTo (file, juce::XmlElement::TextFormat()))
        return failed (writeFailed);

    const juce::ScopedLock lock (presetsLock);

    const auto current = presetPaths.find (currentPresetIndex);
    const auto currentKey = current != presetPaths.end() ? std::optional<juce::String> (current->second) : std::nullopt;

    reloadPresets();

    if (const auto found = presetIndexByPath.find (getPresetKey (file)); found != presetIndexByPath.end())
    {
        currentPresetIndex = found->second;
        return saved;
    }

    // Written where the index never looks (a linked or hidden folder, too
    // deep, outside, a name it does not match): nothing the caller can load
    // was saved. The preset that was current stays so, under its new number.
    const auto before = currentKey.has_value() ? presetIndexByPath.find (*currentKey) : presetIndexByPath.end();
    currentPresetIndex = before != presetIndexByPath.end() ? before->second : 0;
    return failed (notListed);
}

//==============================================================================
juce::File KVPresetsManager::getCurrentPresetFile() const
{
    const juce::ScopedLock lock (presetsLock);

    const auto it = presetPaths.find (currentPresetIndex);
    return it != presetPaths.end() ? childOf (defaultDirectory, it->second + ".xml") : juce::File();
}

void KVPresetsManager::setCurrentPresetFile (const juce::File& presetFile, bool isEditedNow)
{
    const juce::ScopedLock lock (presetsLock);

    // No file names no preset; its path relative to the presets folder would
    // be some path up to the file-system root.
    if (presetFile != juce::File())
    {
        const auto found = presetIndexByPath.find (getPresetKey (presetFile));

        if (found != presetIndexByPath.end())
            currentPresetIndex = found->second;
    }

    edited = isEditedNow;
}

//==============================================================================
int KVPresetsManager::getNumPresets() const
{
    const juce::ScopedLock lock (presetsLock);
    return (int) presetPaths.size();
}

int KVPresetsManager::getCurrentPresetIndex() const
{
    const juce::ScopedLock lock (presetsLock);
    return currentPresetIndex;
}

juce::String KVPresetsManager::getPresetPath (int index) const
{
    const juce::ScopedLock lock (presetsLock);
    return lookUp (presetPaths, index);
}

juce::String KVPresetsManager::getPresetName (int index) const
{
    const juce::ScopedLock lock (presetsLock);
    return lookUp (presetNames, index);
}

juce::String KVPresetsManager::getPresetFolder (int index) const
{
    const juce::ScopedLock lock (presetsLock);
    return lookUp (presetFolders, index);
}

bool KVPresetsManager::isPresetBuiltIn (int index) const
{
    const juce::ScopedLock lock (presetsLock);
    return lookUp (presetBuiltIn, index);
}
