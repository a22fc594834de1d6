/*
 * Helpers shared by both platform sources. fileOf and joinedNames turn an entry's UTF-8 names back
 * into a file or a display path. pathOf turns a juce::File into a std::filesystem path. pathBelow
 * decides whether a resolved link target lies strictly below the resolved folder. readWithinBound
 * reads an opened file through a caller's function, capped at the gate's bound plus one byte.
 */
#include "KVPresetsFolder.h"

#include "KVXmlGate.h"

juce::File KVPresetsFolder::fileOf (const Entry& entry) const
{
    // Joined as text: getChildFile would take a name that starts with "~"
    // for a home folder of its own.
    return juce::File::createFileWithoutCheckingPath (juce::File::addTrailingSeparator (folder.getFullPathName())
                                                      + joinedNames (entry, entry.components.size()));
}

juce::String KVPresetsFolder::joinedNames (const Entry& entry, size_t count)
{
    juce::String path;

    // The count is clamped to the number of names, so a larger count joins them all and a count of
    // 0 gives an empty string.
    for (size_t i = 0; i < count && i < entry.components.size(); ++i)
    {
        if (i > 0)
            path << juce::File::getSeparatorString();

        path << juce::String::fromUTF8 (entry.components[i].data(), (int) entry.components[i].size());
    }

    return path;
}

// On Windows the wide form keeps non-ASCII names intact; elsewhere the path takes the UTF-8 bytes
// as they are.
std::filesystem::path KVPresetsFolder::pathOf (const juce::File& file)
{
   #if JUCE_WINDOWS
    return std::filesystem::path (file.getFullPathName().toWideCharPointer());
   #else
    return std::filesystem::path (file.getFullPathName().toRawUTF8());
   #endif
}

std::optional<std::vector<std::string>> KVPresetsFolder::pathBelow (const std::filesystem::path& resolvedTarget,
                                                                    const std::filesystem::path& resolvedFolder)
{
    std::vector<std::string> components;

    // A target outside the folder starts with "..", and the folder itself gives ".", so both yield
    // none; with different roots the relative path is empty and the check below catches it.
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

std::optional<std::string> KVPresetsFolder::readWithinBound (size_t expectedSize,
                                                             const std::function<std::ptrdiff_t (char*, size_t)>& readSome)
{
    constexpr auto limit = KVXmlGate::maxTextBytes + 1;
    // One byte more than the stat'd size, so a file that has not grown ends on a read of 0 without
    // a resize: a size of 100 gives 101 bytes, the read takes 100, then reading the last slot
    // returns 0.
    std::string bytes (juce::jmin (expectedSize + 1, limit), '\0');
    size_t used = 0;

    for (;;)
    {
        // A full buffer means the file grew, so it doubles up to the limit. A full buffer at the
        // limit holds more than the bound, which is rejected below.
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
