#include "KVPluginStateXML.h"
#include "KVPluginProcessorBase.h"
#include "KVPresetsManager.h"

#include <cmath>

namespace
{
    const juce::String productName ("Varistane");
    constexpr int productVersion = 0x20000;

    // The attributes of a parameter entry in a value tree state's tree.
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

    // The parameters clamp a stored value to their range but take one that is
    // not a number as it is: such an entry keeps its parameter's value.
    juce::ValueTree withNumbersOnly (juce::AudioProcessorValueTreeState& treeState, juce::ValueTree tree)
    {
        for (auto entry : tree)
            if (std::isnan ((double) entry.getProperty (parameterValueAttr)))
                if (auto* current = treeState.getRawParameterValue (entry.getProperty (parameterIdAttr).toString()))
                    entry.setProperty (parameterValueAttr, current->load(), nullptr);

        return tree;
    }

    // The tree's type is passed in, not read from treeState.state: another
    // thread may be replacing that tree, under a lock only JUCE holds.
    void replaceTree (juce::AudioProcessorValueTreeState& treeState, const juce::Identifier& treeType,
                      const juce::XmlElement& state)
    {
        if (auto* child = findChild (state, treeType.toString()))
            treeState.replaceState (withNumbersOnly (treeState, juce::ValueTree::fromXml (*child)));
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

        if (auto manager = processor->presetsManager)
            manager->setCurrentPresetFile (juce::File (name), edited);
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
