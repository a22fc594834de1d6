#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

//==============================================================================
/**
    The presets folder as the presets index walks it: lists the files that may
    be presets and reads them, never following a link out of the folder and
    never reading more than the gate's bound. Each platform has its own
    source; what they share is in KVPresetsFolder.cpp.
*/
class KVPresetsFolder
{
public:
    /** A file the index may list: the names of the folders below the presets
        folder that lead to it, then its own name, each well-formed UTF-8.
    */
    struct Entry
    {
        std::vector<std::string> components;
        bool isLink = false;
    };

    /** Resolves the folder once; everything read later is read below that. */
    explicit KVPresetsFolder (const juce::File& folder);
    ~KVPresetsFolder();

    /** The files named "*.xml" in the folder and in its sub-folders down to
        maxDepth levels, in no particular order: regular files, and links to
        files, which read decides on. Hidden files and folders, names that
        are not UTF-8 and links to folders are skipped. A folder that cannot
        be listed whole contributes nothing: neither its files nor its
        sub-folders.
    */
    std::vector<Entry> list (int maxDepth) const;

    /** The entry's bytes; none when it is not a regular file (by then), is a
        link that leads out of the folder, is larger than the gate's bound or
        cannot be read.
    */
    std::optional<std::string> read (const Entry& entry) const;

    /** The entry's file below the folder as it was named, not as resolved. */
    juce::File fileOf (const Entry& entry) const;

    /** The entry's first count names, joined with the separator. */
    static juce::String joinedNames (const Entry& entry, size_t count);

private:
    class Platform;

    // For both platforms' sources.
    static std::filesystem::path pathOf (const juce::File& file);

    /** The path below the folder of a target whose links are all resolved,
        as plain names; none when the target lies elsewhere or is the folder.
    */
    static std::optional<std::vector<std::string>> pathBelow (const std::filesystem::path& resolvedTarget,
                                                              const std::filesystem::path& resolvedFolder);

    /** Reads a file whole, never more than the gate's bound plus the one byte
        that shows a file is larger; none when it is larger or a read fails.
        readSome (buffer, size) returns the bytes read, 0 at the end, < 0 on
        failure.
    */
    static std::optional<std::string> readWithinBound (size_t expectedSize,
                                                       const std::function<std::ptrdiff_t (char*, size_t)>& readSome);

    const juce::File folder;
    std::unique_ptr<Platform> platform;

    JUCE_DECLARE_NON_COPYABLE (KVPresetsFolder)
};
