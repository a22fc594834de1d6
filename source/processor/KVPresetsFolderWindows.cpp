#include "KVPresetsFolder.h"

#if JUCE_WINDOWS

#include "KVXmlGate.h"

//==============================================================================
/** Names come as UTF-16 here, which JUCE's strings take safely, and the file
    system has no FIFOs, so JUCE's iterator and streams serve.
*/
class KVPresetsFolder::Platform
{
public:
    // Resolved once here, so every link read is checked against the same folder.
    explicit Platform (const juce::File& presetsFolder)  : folder (presetsFolder)
    {
        std::error_code error;
        resolved = std::filesystem::canonical (pathOf (folder), error);
        // When the folder cannot be resolved, every link is refused in read; plain files are still
        // read.
        isResolved = ! error;
    }

    std::vector<Entry> list (int maxDepth) const
    {
        std::vector<Entry> found;

        // The iterator descends every level without following links, so the depth is checked per
        // file below.
        for (const auto& item : juce::RangedDirectoryIterator (folder, true, "*.xml",
                                                                juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                                juce::File::FollowSymlinks::no))
        {
            const auto file = item.getFile();
            Entry entry { {}, file.isSymbolicLink() };

            // The path relative to the folder, split on the separator, gives the folders' names,
            // then the file's own name.
            for (const auto& part : juce::StringArray::fromTokens (file.getRelativePathFrom (folder),
                                                                   juce::File::getSeparatorString(), {}))
                entry.components.push_back (part.toStdString());

            // Names count the folders plus the file: with a maxDepth of 2, "A/B/x.xml" (3 names)
            // is kept and "A/B/C/x.xml" (4 names) is dropped.
            if (entry.components.size() <= (size_t) maxDepth + 1)
                found.push_back (std::move (entry));
        }

        return found;
    }

    std::optional<std::string> read (const Entry& entry, const juce::File& file) const
    {
        if (entry.isLink)
        {
            std::error_code error;
            // All links in the path are resolved, and the target must fall strictly below the
            // resolved folder.
            const auto target = std::filesystem::canonical (pathOf (file), error);

            if (error || ! isResolved || ! pathBelow (target, resolved).has_value())
                return {};
        }

        juce::FileInputStream stream (file);

        // A file reported larger than the bound is refused before reading; readWithinBound also
        // refuses one that grows past it while it is read.
        if (! file.existsAsFile() || ! stream.openedOk() || stream.getTotalLength() > (juce::int64) KVXmlGate::maxTextBytes)
            return {};

        return readWithinBound ((size_t) stream.getTotalLength(), [&stream] (char* buffer, size_t size) -> std::ptrdiff_t
        {
            return stream.read (buffer, (int) size);
        });
    }

private:
    juce::File folder;
    std::filesystem::path resolved;
    bool isResolved = false;
};

//==============================================================================
KVPresetsFolder::KVPresetsFolder (const juce::File& presetsFolder)
    : folder (presetsFolder),
      platform (std::make_unique<Platform> (presetsFolder))
{
}

KVPresetsFolder::~KVPresetsFolder() = default;

std::vector<KVPresetsFolder::Entry> KVPresetsFolder::list (int maxDepth) const  { return platform->list (maxDepth); }

// The file is named by joining the entry's names as text under the folder.
std::optional<std::string> KVPresetsFolder::read (const Entry& entry) const    { return platform->read (entry, fileOf (entry)); }

#endif
