/*
 * Tests the processor base through the product processor and a bare subclass. It covers how
 * ParameterSpecs maps IDs to indices and back, and how a parameter change raises the shared
 * anyParamChanged flag and the per-index entries of paramChangedFlags. It also checks that the
 * hidden processor passes changes on to the product's override, that the instance counter holds
 * across threads, and how the state handler and presets manager are created and replaced. The
 * change tests call clearFlags first, so they see only the flags their own change raised.
 */
#include "ProcessorTestHelpers.h"
#include "KVPluginStateXML.h"
#include "KVPresetsManager.h"

#include <thread>

using testhelpers::BareProcessor;
using testhelpers::setParameter;

namespace
{
    // Clears anyParamChanged and every per-index flag. A fresh processor starts with
    // anyParamChanged set, so without this call a later check could not tell a new change from the
    // initial state.
    void clearFlags (KVPluginProcessorBase& processor)
    {
        processor.anyParamChanged = false;

        for (auto& entry : processor.paramChangedFlags)
            entry.second = false;
    }
}

//==============================================================================
TEST (ParameterSpecs, LooksUpIDsByIndexAndIndicesByID)
{
    // "Beta" appears twice, at indices 1 and 3, so a lookup by ID has to settle on one of them.
    const ParameterSpecs specs ({ "Alpha", "Beta", "Gamma", "Beta" });

    EXPECT_EQ (specs.getParamID (0), "Alpha");
    EXPECT_EQ (specs.getParamID (2), "Gamma");
    // Index 4 is past the last entry (3), so getParamID answers with an empty String. The size_t
    // maximum checks the same bound at the top of the range.
    EXPECT_EQ (specs.getParamID (4), juce::String());
    EXPECT_EQ (specs.getParamID (std::numeric_limits<size_t>::max()), juce::String());

    EXPECT_EQ (specs.getParamIndex ("Beta"), 1) << "the first of two equal entries counts";
    EXPECT_EQ (specs.getParamIndex ("Gamma"), 2);
    EXPECT_EQ (specs.getParamIndex ("beta"), -1) << "comparison is case-sensitive";
    EXPECT_EQ (specs.getParamIndex (""), -1);

    // With no entries, every ID lookup gives -1 and every index lookup gives an empty String.
    const ParameterSpecs empty ({});
    EXPECT_EQ (empty.getParamIndex ("Alpha"), -1);
    EXPECT_EQ (empty.getParamID (0), juce::String());
}

TEST (ProcessorBase, ProductIDsAreTheHostParametersInIndexOrder)
{
    VaristaneAudioProcessor processor;

    // The product declares three parameters, so index 3 is out of range and yields an empty ID.
    ASSERT_EQ (processor.paramSpecs.paramIDs.size(), 3u);
    EXPECT_EQ (processor.paramSpecs.getParamID (0), "PluginState");
    EXPECT_EQ (processor.paramSpecs.getParamID (1), "PolarPattern");
    EXPECT_EQ (processor.paramSpecs.getParamID (2), "OutputGain");
    EXPECT_EQ (processor.paramSpecs.getParamID (3), juce::String());

    const auto& hostParameters = processor.getParameters();
    ASSERT_EQ (hostParameters.size(), 3);

    // Each host parameter's paramID must match paramNames at the same index. This is what lets the
    // integer keys of paramChangedFlags and the host's parameter indices refer to the same
    // parameter.
    for (int i = 0; i < 3; ++i)
    {
        auto* withID = dynamic_cast<juce::AudioProcessorParameterWithID*> (hostParameters[i]);
        ASSERT_NE (withID, nullptr);
        EXPECT_EQ (withID->paramID, VaristaneParamDefines::paramNames[i]);
    }
}

TEST (ProcessorBase, FreshProcessorHasAnyChangedSetAndEveryFlagClear)
{
    VaristaneAudioProcessor processor;

    // A new processor reports a change at once, while every per-index flag starts clear.
    EXPECT_TRUE (processor.anyParamChanged.load());
    ASSERT_EQ (processor.paramChangedFlags.size(), 3u);

    // The keys are expected to run 0, 1, 2 in iteration order, one per parameter index.
    long long expectedKey = 0;

    for (const auto& entry : processor.paramChangedFlags)
    {
        EXPECT_EQ (entry.first, expectedKey++);
        EXPECT_FALSE (entry.second.load());
    }
}

TEST (ProcessorBase, HostChangeSetsOnlyItsOwnFlagAndAnyChanged)
{
    // A new processor each round, so a flag raised in an earlier round cannot show up in a later
    // one.
    for (long long changed = 0; changed < 3; ++changed)
    {
        VaristaneAudioProcessor processor;
        clearFlags (processor);

        const auto paramID = processor.paramSpecs.getParamID ((size_t) changed);
        auto* parameter = processor.valueTreeState.getParameter (paramID);
        // Moves the parameter to the far end of its normalised range, so the value always changes.
        // For example, 0.3 becomes 1.0 and 0.8 becomes 0.0.
        parameter->setValueNotifyingHost (parameter->getValue() > 0.5f ? 0.0f : 1.0f);

        EXPECT_TRUE (processor.anyParamChanged.load()) << paramID;

        // Only the entry whose key equals the changed index may be set.
        for (const auto& entry : processor.paramChangedFlags)
            EXPECT_EQ (entry.second.load(), entry.first == changed) << paramID << " flag " << entry.first;
    }
}

TEST (ProcessorBase, UnknownIDSetsOnlyAnyChanged)
{
    VaristaneAudioProcessor processor;
    clearFlags (processor);

    // Unknown IDs still raise anyParamChanged but match no index. The lower-case "polarpattern"
    // shows that matching is case-sensitive.
    processor.parameterChanged ("NotAParameter", 1.0f);
    processor.parameterChanged ("polarpattern", 1.0f);

    EXPECT_TRUE (processor.anyParamChanged.load());

    for (const auto& entry : processor.paramChangedFlags)
        EXPECT_FALSE (entry.second.load());

    EXPECT_FALSE (processor.patternChanged.load()) << "a case-changed ID is another ID";
}

TEST (ProcessorBase, HiddenProcessorForwardsToTheProductsOverride)
{
    VaristaneAudioProcessor processor;
    clearFlags (processor);

    // A call on the hidden processor must land in the product's override. That override records
    // the pattern flag and value and raises the flag for index 1.
    processor.hiddenProcessor.parameterChanged ("PolarPattern", 0.5f);

    EXPECT_TRUE (processor.patternChanged.load());
    EXPECT_EQ (processor.patternValue.load(), 0.5f);
    EXPECT_TRUE (processor.paramChangedFlags.at (1).load());
}

TEST (ProcessorBase, HiddenProcessorHoldsAnEmptyPrivateTree)
{
    VaristaneAudioProcessor processor;
    auto& hidden = processor.hiddenProcessor;

    // The hidden processor points back at the product processor that holds it.
    EXPECT_EQ (hidden.owner, &processor);
    EXPECT_TRUE (hidden.paramSpecs.paramIDs.empty());
    EXPECT_TRUE (hidden.getParameters().isEmpty());

    // The private tree has the type "privateParameters" and nothing in it. With no parameters,
    // getStateInformation below writes zero bytes.
    const auto state = hidden.valueTreeState.copyState();
    EXPECT_TRUE (state.hasType ("privateParameters"));
    EXPECT_EQ (state.getNumChildren(), 0);
    EXPECT_EQ (state.getNumProperties(), 0);

    EXPECT_EQ (hidden.getName(), juce::String());
    EXPECT_FALSE (hidden.hasEditor());
    EXPECT_EQ (hidden.createEditor(), nullptr);
    EXPECT_EQ (hidden.getNumPrograms(), 0);
    EXPECT_EQ (hidden.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (hidden.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    juce::MemoryBlock block;
    hidden.getStateInformation (block);
    EXPECT_EQ (block.getSize(), 0u);
}

TEST (ProcessorBase, ProcessorCountFollowsConstructionAndDestruction)
{
    // Counts are taken relative to this value, so instances alive elsewhere in the test run don't
    // disturb the checks.
    const auto before = KVPluginProcessorBase::numProcessorInstances.load();

    {
        VaristaneAudioProcessor first;
        EXPECT_EQ (KVPluginProcessorBase::numProcessorInstances.load(), before + 1);

        // Wrappers may make a short-lived instance on another thread.
        std::thread other ([before]
        {
            // Built while the first instance is still alive, so the count reads before + 2 until
            // this lambda ends.
            VaristaneAudioProcessor second;
            EXPECT_EQ (KVPluginProcessorBase::numProcessorInstances.load(), before + 2);
        });
        // Joining first guarantees the second instance is destroyed before the count is read
        // again.
        other.join();

        EXPECT_EQ (KVPluginProcessorBase::numProcessorInstances.load(), before + 1);
    }

    EXPECT_EQ (KVPluginProcessorBase::numProcessorInstances.load(), before);
}

TEST (ProcessorBase, StateHandlerIsCreatedOnRequestAndReplacedByANewRequest)
{
    BareProcessor processor;
    // BareProcessor makes no handler on construction, so the getter returns null until one is
    // requested.
    EXPECT_EQ (processor.getPluginStateXMLHandler(), nullptr);

    processor.createPluginStateXMLHandler();
    const auto first = processor.getPluginStateXMLHandler();
    ASSERT_NE (first, nullptr);
    // Asking again returns the same handler; only createPluginStateXMLHandler makes a new one.
    EXPECT_EQ (processor.getPluginStateXMLHandler(), first);

    // The weak_ptr watches the first handler without owning it.
    const std::weak_ptr<KVPluginStateXML> firstWatch = first;
    // A second request puts a new handler in pluginStateXMLHandler. The local copy in first still
    // owns the old one, so it stays alive.
    processor.createPluginStateXMLHandler();
    const auto second = processor.getPluginStateXMLHandler();
    EXPECT_NE (second, first);
    EXPECT_EQ (second, processor.pluginStateXMLHandler);

    EXPECT_FALSE (firstWatch.expired()) << "a caller's copy keeps the old handler alive";
}

TEST (ProcessorBase, ProductProcessorHasAHandlerButNoManagers)
{
    VaristaneAudioProcessor processor;

    // The product creates its state handler itself but leaves both managers null.
    EXPECT_NE (processor.getPluginStateXMLHandler(), nullptr);
    EXPECT_EQ (processor.presetsManager, nullptr);
    EXPECT_EQ (processor.nonParDataManager, nullptr);

    setParameter (processor, "PolarPattern", 0.75f);
    EXPECT_EQ (processor.presetsManager, nullptr) << "a change creates no presets manager";
}

TEST (ProcessorBase, PresetsManagerHearsOfEveryChange)
{
    VaristaneAudioProcessor processor;
    // Both arguments are null; this test needs only that a manager exists.
    processor.createPresetManager (nullptr, nullptr);

    auto manager = processor.presetsManager;
    ASSERT_NE (manager, nullptr);
    // A new manager starts unedited. A change made through the value tree must mark it edited.
    EXPECT_FALSE (manager->isEdited());

    setParameter (processor, "OutputGain", -12.0f);
    EXPECT_TRUE (manager->isEdited());

    // The old manager stays reachable through the local copy in manager, so the two pointers can
    // be compared.
    processor.createPresetManager (nullptr, nullptr);
    EXPECT_NE (processor.presetsManager, manager) << "a second call replaces the manager";
}

TEST (ProcessorBase, SupportFolderIsEmptyOffWindowsAndMac)
{
    VaristaneAudioProcessor processor;
    // On Windows and Mac the folder is a product folder inside a vendor folder. On other platforms
    // it is the default-constructed, empty File.
    const auto folder = processor.getSupportInstallationFolder();

   #if JUCE_WINDOWS || JUCE_MAC
    EXPECT_EQ (folder.getFileName(), "Varistane");
    EXPECT_EQ (folder.getParentDirectory().getFileName(), "KORVAN");
   #else
    EXPECT_EQ (folder, juce::File());
   #endif
}
