#include "KVPluginStateXML.h"
#include "KVPluginProcessorBase.h"
#include "KVPresetsManager.h"

#include <cmath>
#include <map>

namespace
{
    const juce::String productName ("Varistane");
    constexpr int productVersion = 0x20000;

    // A parameter entry in a value tree state's tree, and its attributes.
    const juce::Identifier parameterEntryType ("PARAM");
    const juce::Identifier parameterIdAttr ("id");
    const juce::Identifier parameterValueAttr ("value");

    // Only the part before the first colon counts, compared with case.
    bool hasRootTag (const juce::XmlElement& state)
    {
        return state.getTagName().upToFirstOccurrenceOf (":", false, false)
            == KVPluginStateXML::rootTreeTag.toString();
    }

    // First child whose tag matches ignoring case; later namesakes never count.
    juce::XmlElement* findChild (const juce::XmlElement& parent, const juce::String& tag)
    {
        for (auto* child : parent.getChildIterator())
            if (child->getTagName().equalsIgnoreCase (tag))
                return child;

        return nullptr;
    }

    // The value a parameter ends up with when the tree state hands it one:
    // clamped, snapped and sent through its normalised form, until that no
    // longer changes it.
    float settledValue (const juce::RangedAudioParameter& parameter, float value)
    {
        for (int i = 0; i < 4; ++i)
        {
            const auto next = parameter.convertFrom0to1 (parameter.convertTo0to1 (value));

            if (next == value)
                break;

            value = next;
        }

        return value;
    }

    float settledDefault (const juce::RangedAudioParameter& parameter)
    {
        return settledValue (parameter, parameter.convertFrom0to1 (parameter.getDefaultValue()));
    }

    // The tree as the tree state would save it once installed, so that saving
    // after a restore gives a blob that restores to the same values and saves
    // to itself. Every entry whose id names a parameter holds the value that
    // parameter ends up with (JUCE reads every child, of any type, and the
    // last entry of an id wins); one that is not a number keeps the value the
    // parameter had. A parameter without an entry gets one with its default,
    // which is what the tree state gives it.
    juce::ValueTree settledTree (juce::AudioProcessorValueTreeState& treeState, juce::ValueTree tree)
    {
        std::map<juce::String, float> values;

        for (auto* parameter : treeState.processor.getParameters())
            if (auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter))
                if (auto* raw = treeState.getRawParameterValue (withID->paramID))
                    values[withID->paramID] = raw->load();

        for (auto entry : tree)
        {
            const auto paramID = entry.getProperty (parameterIdAttr).toString();
            const auto found = values.find (paramID);

            if (found == values.end())
                continue;

            auto& parameter = *treeState.getParameter (paramID);
            const auto value = entry.hasProperty (parameterValueAttr) ? (float) entry.getProperty (parameterValueAttr)
                                                                      : settledDefault (parameter);

            found->second = settledValue (parameter, std::isnan (value) ? found->second : value);
            entry.setProperty (parameterValueAttr, (double) found->second, nullptr);
        }

        for (const auto& known : values)
        {
            if (tree.getChildWithProperty (parameterIdAttr, known.first).isValid())
                continue;

            juce::ValueTree entry (parameterEntryType);
            entry.setProperty (parameterIdAttr, known.first, nullptr);
            entry.setProperty (parameterValueAttr, (double) settledDefault (*treeState.getParameter (known.first)), nullptr);
            tree.appendChild (entry, nullptr);
        }

        return tree;
    }

    // The tree's type is passed in, not read from treeState.state: another
    // thread may be replacing that tree, under a lock only JUCE holds.
    void replaceTree (juce::AudioProcessorValueTreeState& treeState, const juce::Identifier& treeType,
                      const juce::XmlElement& state)
    {
        if (auto* child = findChild (state, treeType.toString()))
            treeState.replaceState (settledTree (treeState, juce::ValueTree::fromXml (*child)));
    }
}

//==============================================================================
KVPluginStateXML::KVPluginStateXML (KVPluginProcessorBase* processorToServe)
    : processor (processorToServe)
{
}

std::unique_ptr<juce::XmlElement> KVPluginStateXML::getPluginXMLState() const
{
    if (processor == nullptr)
        return {};

    juce::ValueTree root (rootTreeTag);
    root.setProperty (productNameTag, productName, nullptr);
    root.setProperty (productVersionTag, productVersion, nullptr);

    // Without a presets manager: no preset, not edited. The file is looked up
    // under the manager's lock, the flag read after it.
    const auto presets = processor->presetsManager;
    const auto presetPath = presets != nullptr ? presets->getCurrentPresetFile().getFullPathName() : juce::String();

    juce::ValueTree presetInfo (presetTreeTag);
    presetInfo.setProperty (presetTreeNameAttr, presetPath, nullptr);
    presetInfo.setProperty (presetTreeEditedAttr, presets != nullptr && presets->isEdited(), nullptr);

    root.addChild (presetInfo, 0, nullptr);
    root.addChild (processor->valueTreeState.copyState(), 1, nullptr);
    root.addChild (processor->hiddenProcessor.valueTreeState.copyState(), 2, nullptr);

    juce::ValueTree nonParData (nonParDataTag);

    if (auto manager = processor->nonParDataManager)
        for (const auto& entry : manager->nonParValues)
            nonParData.setProperty (entry.first, entry.second, nullptr);

    root.addChild (nonParData, 3, nullptr);

    return root.createXml();
}

void KVPluginStateXML::setPluginXMLState (juce::XmlElement& state) const
{
    if (processor == nullptr || ! hasRootTag (state))
        return;

    replaceTree (processor->valueTreeState, KVPluginProcessorBase::treeType, state);
    replaceTree (processor->hiddenProcessor.valueTreeState, HiddenProcessor::treeType, state);

    if (auto* presetInfo = findChild (state, presetTreeTag.toString()))
    {
        const auto name = presetInfo->getStringAttribute (presetTreeNameAttr);
        const auto edited = presetInfo->getBoolAttribute (presetTreeEditedAttr, false);

        // Only a full path names a preset file: juce::File would resolve
        // anything else against the current folder or, for "~user", look the
        // user up in the password database (JUCE counts "~" names as absolute).
        const auto isFullPath = juce::File::isAbsolutePath (name) && ! name.startsWithChar ('~');
        const auto file = isFullPath ? juce::File (name) : juce::File();

        if (auto manager = processor->presetsManager)
            manager->setCurrentPresetFile (file, edited);
    }

    if (auto* nonParXml = findChild (state, nonParDataTag.toString()))
    {
        const auto nonParTree = juce::ValueTree::fromXml (*nonParXml);

        if (nonParTree.isValid())
        {
            if (auto manager = processor->nonParDataManager)
            {
                // Keys first: a setter may add entries while we walk.
                std::vector<juce::Identifier> keys;

                for (const auto& entry : manager->nonParValues)
                    keys.push_back (entry.first);

                for (const auto& key : keys)
                    if (nonParTree.hasProperty (key))
                        manager->setNonParValue (key, nonParTree.getProperty (key));

                processor->nonParamsDataUpdated();
            }
        }
    }
}

bool KVPluginStateXML::validatePluginXMLState (juce::XmlElement& state)
{
    if (processor == nullptr || ! hasRootTag (state))
        return false;

    if (state.getStringAttribute (productNameTag) != productName)
        return false;

    if (findChild (state, KVPluginProcessorBase::treeType.toString()) == nullptr)
        return false;

    if (findChild (state, HiddenProcessor::treeType.toString()) == nullptr)
        return false;

    if (auto* nonParXml = findChild (state, nonParDataTag.toString()))
        if (! juce::ValueTree::fromXml (*nonParXml).isValid())
            return false;

    return true;
}
