#pragma once

#include "KVXmlGate.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

class KVPluginProcessorBase;

//==============================================================================
/** Writes, applies and checks the "PlugInState" element that the host state
    blob and preset files carry. State data is tested, never repaired.

    A host may save and restore on two threads at once (never on the audio
    thread): writing and applying a state hold one lock, so a saved state is
    one that was applied, whole, or one before it. The preset info is the
    presets manager's, under its own lock, and is read and applied outside
    this one, so that the two locks are never taken in both orders.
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

    /** Non-parameter values travel as text, and only as much as a restore
        takes back, so that whatever a save writes, a restore reads back:

        - A state carries the first maxNonParValues keys, in key order, that
          are ASCII names (a letter or '_', then letters, digits, '_', '-' or
          '.'); a save writes no other key, a restore reads no other key.
        - A restore sets only keys the manager holds: it never adds one.
        - A value carried is at most maxNonParValueBytes written; a save
          leaves out a longer value of the product's own, a restore does not
          take a longer one.
        - Together the carried values, as a save writes them, fit
          maxNonParDataBytes: a restored value that would take them beyond it
          is not taken, and keeps the value it had. The product's own values
          count towards it and are never changed; when they pass it, a save
          writes them in key order while they fit and leaves out the rest.

        The keys are half the distinct names the gate admits in one text
        (1024), so the rest of a state has the other half, as it has half
        of the bytes.
    */
    static constexpr size_t maxNonParValues = KVXmlGate::maxDistinctNames / 2;

    /** Written bytes one carried non-parameter value may take (escaped, as
        JUCE's writer writes it).
    */
    static constexpr size_t maxNonParValueBytes = 16 * 1024;

    /** Written bytes the carried non-parameter values may take together,
        each as ` key="value"`: half the gate's bound, so that the rest of a
        saved state (parameters, the preset's path) has the other half.
    */
    static constexpr size_t maxNonParDataBytes = KVXmlGate::maxTextBytes / 2;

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
    juce::CriticalSection stateLock;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVPluginStateXML)
};
