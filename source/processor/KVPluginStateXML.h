#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class KVPluginProcessorBase;

//==============================================================================
/** Writes, applies and checks the "PlugInState" element that the host state
    blob and preset files carry. State data is tested, never repaired.
*/
class KVPluginStateXML
{
public:
    explicit KVPluginStateXML (KVPluginProcessorBase* processorToServe);
    virtual ~KVPluginStateXML() = default;

    /** The processor's whole state; empty only without a processor. */
    virtual std::unique_ptr<juce::XmlElement> getPluginXMLState() const;

    /** Applies a state element child by child; anything unrecognised is ignored. */
    virtual void setPluginXMLState (juce::XmlElement& state) const;

    /** True when the element is a state of this product that can be applied. */
    virtual bool validatePluginXMLState (juce::XmlElement& state);

    inline static const juce::Identifier rootTreeTag          { "PlugInState" };
    inline static const juce::Identifier productNameTag       { "ProductName" };
    inline static const juce::Identifier productVersionTag    { "ProductVersion" };
    inline static const juce::Identifier nonParDataTag        { "NonParData" };
    inline static const juce::Identifier presetTreeTag        { "LastPresetInfo" };
    inline static const juce::Identifier presetTreeNameAttr   { "Name" };
    inline static const juce::Identifier presetTreeEditedAttr { "Edited" };

private:
    KVPluginProcessorBase* processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPluginStateXML)
};
