#include "KVPresetsManager.h"

#include "KVPluginProcessorBase.h"
#include "KVPluginStateXML.h"
#include "KVPresetsFolder.h"
#include "KVXmlGate.h"

#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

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

    void orderEntries (std::vector<KVPresetsFolder::Entry>& found)
    {
        struct Keyed
        {
            std::vector<juce::String> key;
            KVPresetsFolder::Entry entry;
        };

        std::vector<Keyed> keyed;
        keyed.reserve (found.size());

        for (auto& entry : found)
        {
            std::vector<juce::String> key;
            const auto& names = entry.components;

            for (size_t i = 0; i < names.size(); ++i)
                key.push_back (juce::String::fromUTF8 (names[i].data(), (int) names[i].size())
                               + (i + 1 < names.size() ? juce::String (juce::File::getSeparatorString()) : juce::String()));

            keyed.push_back ({ std::move (key), std::move (entry) });
        }

        std::sort (keyed.begin(), keyed.end(), [] (const Keyed& a, const Keyed& b) { return comesBefore (a.key, b.key); });

        for (size_t i = 0; i < found.size(); ++i)
            found[i] = std::move (keyed[i].entry);
    }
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
    presetTexts.clear();

    const KVPresetsFolder folder (defaultDirectory);
    auto found = folder.list (maxFolderDepth);
    orderEntries (found);

    const auto handler = processor != nullptr ? processor->getPluginStateXMLHandler() : nullptr;
    int index = 1;

    for (const auto& entry : found)
    {
        auto bytes = folder.read (entry);
        const auto document = bytes.has_value() ? parsePresetText (*bytes) : nullptr;

        if (document == nullptr)
            continue;

        const auto builtIn = document->getBoolAttribute (presetFileBuiltInAttr, false);
        auto* state = document->getChildByName (KVPluginStateXML::rootTreeTag);

        if (state == nullptr || handler == nullptr || ! handler->validatePluginXMLState (*state))
            continue;

        const auto file = folder.fileOf (entry);
        const auto numFolders = entry.components.size() - 1;
        const auto key = getPresetKey (file);

        presetPaths[index] = key;
        presetNames[index] = file.getFileNameWithoutExtension();
        presetFolders[index] = numFolders > 0 ? KVPresetsFolder::joinedNames (entry, numFolders) : juce::String (".");
        presetIndexByPath.emplace (key, index);
        presetBuiltIn[index] = builtIn;
        presetTexts.emplace (index, std::make_shared<const std::string> (std::move (*bytes)));
        ++index;
    }
}

//==============================================================================
bool KVPresetsManager::loadPreset (int index)
{
    std::shared_ptr<const std::string> text;

    {
        const juce::ScopedLock lock (presetsLock);

        const auto stored = presetTexts.find (index);

        if (presetPaths.find (index) == presetPaths.end() || stored == presetTexts.end())
        {
            currentPresetIndex = 0;
            return false;
        }

        currentPresetIndex = index;
        text = stored->second;
    }

    const auto handler = processor != nullptr ? processor->getPluginStateXMLHandler() : nullptr;

    if (handler == nullptr)
        return false;

    // The text read when the preset was indexed is applied: loading never
    // reads the disk, and the same text gives the same state that was
    // checked then. Parsed and applied outside the presets lock, as a host's
    // restore is: the product's hooks run under the state handler's lock and
    // may call this manager, on any thread, so the presets lock is never
    // held while that one is taken. Its "LastPresetInfo" may make another
    // preset current again.
    const auto document = parsePresetText (*text);
    auto* state = document != nullptr ? document->getChildByName (KVPluginStateXML::rootTreeTag) : nullptr;

    if (state == nullptr)
        return false;

    handler->setPluginXMLState (*state);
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
