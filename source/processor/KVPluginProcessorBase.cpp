/*
 * Gives the framework processor its parameter bookkeeping, its program stubs and its host state.
 * The constructor builds the tree state from the product's ID list and layout, listens on every ID
 * and gives each index a change flag. parameterChanged then marks the preset edited and raises
 * that index's flag and anyParamChanged. State calls are forwarded to the handler and do nothing
 * until createPluginStateXMLHandler has run.
 */
#include "KVPluginProcessorBase.h"
#include "KVPluginStateXML.h"
#include "KVPresetsManager.h"
#include "KVXmlGate.h"

//==============================================================================
ParameterSpecs::ParameterSpecs (std::vector<juce::String> ids)
{
    paramIDs.reserve (ids.size());

    for (const auto& paramID : ids)
        paramIDs.push_back (paramID);
}

juce::String ParameterSpecs::getParamID (size_t index) const
{
    // The index is unsigned, so only the upper bound needs checking.
    if (index < paramIDs.size())
        return paramIDs[index];

    return {};
}

long long ParameterSpecs::getParamIndex (const juce::String& paramID) const
{
    // Linear search, so a duplicated ID always maps to its first position: with {"gain", "mix",
    // "gain"}, "gain" gives 0.
    for (size_t i = 0; i < paramIDs.size(); ++i)
        if (paramIDs[i] == paramID)
            return (long long) i;

    return -1;
}

//==============================================================================
void KVNonParDataManager::setNonParValue (const juce::Identifier& key, juce::var value)
{
    // Taken even when the caller already holds it; the lock is re-entrant.
    const juce::ScopedLock lock (valuesLock);
    nonParValues[key] = std::move (value);
}

//==============================================================================
std::atomic<int> KVPluginProcessorBase::numProcessorInstances { 0 };

// paramSpecs is declared before valueTreeState, so it is already built when
// createHostParameterLayout reads it.
KVPluginProcessorBase::KVPluginProcessorBase()
    // JUCE's default buses start inactive: hosts that take the plug-in at its
    // word would see no channels, and LV2 ports would be declared optional.
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      paramSpecs (getHostParameterIDs()),
      valueTreeState (*this, nullptr, treeType, createHostParameterLayout (paramSpecs)),
      hiddenProcessor (this, {})
{
    ++numProcessorInstances;

    for (size_t i = 0; i < paramSpecs.paramIDs.size(); ++i)
    {
        valueTreeState.addParameterListener (paramSpecs.getParamID (i), this);
        // Every flag is made here, before any change can arrive, so parameterChanged only looks
        // entries up and never inserts into the map.
        paramChangedFlags.try_emplace ((long long) i, false);
    }
}

KVPluginProcessorBase::~KVPluginProcessorBase()
{
    --numProcessorInstances;
}

//==============================================================================
const juce::String KVPluginProcessorBase::getName() const
{
    return juce::String ("Varistane v2");
}

double KVPluginProcessorBase::getTailLengthSeconds() const  { return 0.0; }

bool KVPluginProcessorBase::acceptsMidi() const             { return false; }
bool KVPluginProcessorBase::producesMidi() const            { return false; }
bool KVPluginProcessorBase::isMidiEffect() const            { return false; }

bool KVPluginProcessorBase::hasEditor() const               { return true; }

int KVPluginProcessorBase::getNumPrograms()                 { return 1; }
int KVPluginProcessorBase::getCurrentProgram()              { return 0; }
void KVPluginProcessorBase::setCurrentProgram (int)         {}

const juce::String KVPluginProcessorBase::getProgramName (int)
{
    // With the single program, index 0 is named "Default"; a subclass returning another count gets
    // empty names.
    if (getNumPrograms() == 1)
        return "Default";

    return {};
}

void KVPluginProcessorBase::changeProgramName (int, const juce::String&) {}

//==============================================================================
void KVPluginProcessorBase::getStateInformation (juce::MemoryBlock& destData)
{
    // Without a handler, destData is left as it was.
    if (pluginStateXMLHandler == nullptr)
        return;

    if (auto state = pluginStateXMLHandler->getPluginXMLState())
        copyXmlToBinary (*state, destData);
}

void KVPluginProcessorBase::setStateInformation (const void* data, int sizeInBytes)
{
    if (pluginStateXMLHandler == nullptr || data == nullptr)
        return;

    // A blob the gate does not accept leaves the current state untouched.
    if (auto state = KVXmlGate::parseStateBlob (data, sizeInBytes))
        pluginStateXMLHandler->setPluginXMLState (*state);
}

//==============================================================================
void KVPluginProcessorBase::parameterChanged (const juce::String& parameterID, float)
{
    // Restored parameter values also land here and mark the preset edited; the state handler
    // restores the stored flag after them.
    if (presetsManager != nullptr)
        presetsManager->markEdited();

    // IDs outside paramSpecs, such as private ones relayed by hiddenProcessor, give -1 and raise
    // only anyParamChanged.
    const auto index = paramSpecs.getParamIndex (parameterID);

    if (index != -1)
    {
        const auto flag = paramChangedFlags.find (index);

        if (flag != paramChangedFlags.end())
            flag->second = true;
    }

    // Always after the per-parameter flag: a reader that sees this one sees that one.
    anyParamChanged = true;
}

// Does nothing unless the product overrides it.
void KVPluginProcessorBase::nonParamsDataUpdated() {}

void KVPluginProcessorBase::createPluginStateXMLHandler()
{
    // Anyone still holding the earlier handler's pointer keeps that object alive.
    pluginStateXMLHandler = std::make_shared<KVPluginStateXML> (this);
}

std::shared_ptr<KVPluginStateXML> KVPluginProcessorBase::getPluginStateXMLHandler() const
{
    return pluginStateXMLHandler;
}

void KVPluginProcessorBase::createPresetManager (KVPluginProcessorBase*, juce::AudioProcessorValueTreeState*)
{
    presetsManager = std::make_shared<KVPresetsManager> (this, &valueTreeState);
}

juce::File KVPluginProcessorBase::getSupportInstallationFolder() const
{
    // The type is a bit mask, so the family is tested with a bitwise and.
    const auto os = juce::SystemStats::getOperatingSystemType();

   #if JUCE_WINDOWS
    if ((os & juce::SystemStats::Windows) != 0)
        return juce::File::getSpecialLocation (juce::File::globalApplicationsDirectoryX86)
                   .getChildFile ("KORVAN")
                   .getChildFile ("Varistane");
   #endif

    if ((os & juce::SystemStats::MacOSX) != 0)
        return juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                   .getChildFile ("KORVAN")
                   .getChildFile ("Varistane");

    // On other systems no factory preset folder exists.
    return {};
}
