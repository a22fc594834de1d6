#include "KVPresetsManager.h"

#include "KVPluginProcessorBase.h"
#include "KVPluginStateXML.h"
#include "KVXmlGate.h"

#include <algorithm>
#include <filesystem>
#include <optional>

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

    // The path with every link resolved; none for a loop or a dangling link.
    std::optional<std::filesystem::path> canonicalPath (const juce::File& file)
    {
        std::error_code error;
        auto path = std::filesystem::canonical (pathOf (file), error);

        if (error)
            return {};

        return path;
    }

    bool liesInside (const juce::File& file, const std::filesystem::path& canonicalFolder)
    {
        const auto target = canonicalPath (file);

        if (! target.has_value())
            return false;

        const auto relative = target->lexically_relative (canonicalFolder);
        return ! relative.empty() && *relative.begin() != "..";
    }
}

//==============================================================================
KVPresetsManager::KVPresetsManager (KVPluginProcessorBase* processorToServe, juce::AudioProcessorValueTreeState* treeState)
    : processor (processorToServe),
      valueTreeState (treeState),
      pathSeparator (juce::File::getSeparatorString())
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

bool KVPresetsManager::liesTooDeep (const juce::String& relativeFolder) const
{
    if (! relativeFolder.contains (pathSeparator))
        return false;

    int depth = 0;

    for (auto rest = relativeFolder; rest.isNotEmpty(); ++depth)
        rest = rest.fromFirstOccurrenceOf (pathSeparator, false, false);

    return depth > maxFolderDepth;
}

// A folder's own files first, sorted by full path, then each sub-folder in
// turn, ordered the same way.
void KVPresetsManager::orderEntries (EntryIterator begin, EntryIterator end, const juce::File& folder, int level) const
{
    if (begin == end)
        return;

    bool anyMarked = false;

    for (auto it = begin; it != end; ++it)
    {
        if (it->file.getRelativePathFrom (folder).contains (pathSeparator))
        {
            it->level = level + 1;
            anyMarked = true;
        }
    }

    std::sort (begin, end, [] (const Entry& a, const Entry& b)
    {
        if (a.level != b.level)
            return a.level < b.level;

        return a.file < b.file;
    });

    if (! anyMarked)
        return;

    auto runStart = begin;

    while (runStart != end && runStart->level == level)
        ++runStart;

    while (runStart != end)
    {
        const auto firstFolder = runStart->file.getRelativePathFrom (folder)
                                               .upToFirstOccurrenceOf (pathSeparator, false, false);
        const auto subFolder = childOf (folder, firstFolder);
        const auto prefix = subFolder.getFullPathName();

        auto runEnd = runStart;

        while (runEnd != end && runEnd->file.getFullPathName().startsWith (prefix))
            ++runEnd;

        orderEntries (runStart, runEnd, subFolder, level + 1);
        runStart = runEnd;
    }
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

    std::vector<Entry> entries;

    // Links to folders are not followed (they may lead out of the presets
    // folder or round in a loop), links to files only when they stay inside.
    const auto root = canonicalPath (defaultDirectory);

    for (const auto& found : juce::RangedDirectoryIterator (defaultDirectory, true, "*.xml",
                                                             juce::File::findFiles | juce::File::ignoreHiddenFiles,
                                                             juce::File::FollowSymlinks::no))
    {
        const auto file = found.getFile();

        if (! file.isSymbolicLink() || (root.has_value() && liesInside (file, *root)))
            entries.push_back ({ 0, file });
    }

    orderEntries (entries.begin(), entries.end(), defaultDirectory, 0);

    const auto handler = processor != nullptr ? processor->getPluginStateXMLHandler() : nullptr;
    int index = 1;

    for (const auto& entry : entries)
    {
        const auto relativeFolder = entry.file.getParentDirectory().getRelativePathFrom (defaultDirectory);

        if (liesTooDeep (relativeFolder))
            continue;

        const auto document = KVXmlGate::parseFile (entry.file);

        if (document == nullptr)
            continue;

        const auto builtIn = document->getBoolAttribute (presetFileBuiltInAttr, false);
        auto* state = document->getChildByName (KVPluginStateXML::rootTreeTag);

        if (state == nullptr || handler == nullptr || ! handler->validatePluginXMLState (*state))
            continue;

        const auto key = getPresetKey (entry.file);

        presetPaths[index] = key;
        presetNames[index] = entry.file.getFileNameWithoutExtension();
        presetFolders[index] = relativeFolder;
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
    // written marks the preset edited again; put back if nothing is saved.
    const auto wasEdited = edited.exchange (false);

    const auto failed = [this, wasEdited]
    {
        if (wasEdited)
            edited = true;

        return writeFailed;
    };

    const auto state = handler->getPluginXMLState();

    if (state == nullptr)
        return failed();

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
        return failed();

    const juce::ScopedLock lock (presetsLock);

    reloadPresets();

    const auto found = presetIndexByPath.find (getPresetKey (file));
    currentPresetIndex = found != presetIndexByPath.end() ? found->second : 0;
    return saved;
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
