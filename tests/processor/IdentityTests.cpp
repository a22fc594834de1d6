/*
 * Checks the fixed identity the processor reports to hosts: its name, MIDI and editor answers,
 * stereo buses, a single program, the three host parameters with their ranges and defaults, and
 * the build macros the plug-in wrappers read. The last test feeds every parameter the normalised
 * values a host might send, including not-a-number and infinities, and checks both the stored
 * value and the saved state text. Each test builds its own processor, so no state carries from one
 * to the next.
 */
#include "ProcessorTestHelpers.h"

#include <limits>

namespace
{
    // Only the virtual program count changes, so a test can see whether program names follow
    // getNumPrograms() rather than a fixed answer.
    struct TwoProgramProcessor : public VaristaneAudioProcessor
    {
        int getNumPrograms() override   { return 2; }
    };
}

TEST (Identity, AnswersAreTheFixedOnes)
{
    VaristaneAudioProcessor processor;

    EXPECT_EQ (processor.getName().toStdString(), "Varistane v2");
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_FALSE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_EQ (processor.getLatencySamples(), 0);
    // A null bypass parameter means no parameter is offered to hosts as the bypass control.
    EXPECT_EQ (processor.getBypassParameter(), nullptr);
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());

    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (processor.getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());

    // The wrappers switch the default buses on; every layout is accepted.
    EXPECT_TRUE (processor.enableAllBuses());
    // Once enabled, the default stereo layouts give two channels each way.
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    // Mono, 5.1 and a disabled input against a stereo output cover fewer, more and no input
    // channels; the description names the set that fails.
    for (const auto& set : { juce::AudioChannelSet::mono(), juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::disabled() })
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (juce::AudioChannelSet::stereo());
        EXPECT_TRUE (processor.checkBusesLayoutSupported (layout)) << set.getDescription();
    }
}

TEST (Identity, OneProgramNamedDefaultWhateverIsAsked)
{
    VaristaneAudioProcessor processor;

    EXPECT_EQ (processor.getNumPrograms(), 1);

    // An in-range, a past-the-end and a negative index all give the same name.
    for (const auto index : { 0, 5, -1 })
        EXPECT_EQ (processor.getProgramName (index), "Default") << index;

    // Selecting a program that does not exist leaves the current program at 0.
    processor.setCurrentProgram (3);
    EXPECT_EQ (processor.getCurrentProgram(), 0);

    // Renames, in range or not, are dropped, so the name stays Default.
    processor.changeProgramName (0, "Mine");
    processor.changeProgramName (7, "Other");
    EXPECT_EQ (processor.getProgramName (0), "Default");
}

TEST (Identity, ProgramNameFollowsAnOverriddenProgramCount)
{
    TwoProgramProcessor processor;

    // With the count overridden to 2, no index gives Default, not even 0; the name is empty for
    // each one, including the index past the end.
    for (const auto index : { 0, 1, 2 })
        EXPECT_EQ (processor.getProgramName (index), juce::String()) << index;
}

TEST (Identity, HostParametersAsDeclared)
{
    VaristaneAudioProcessor processor;
    auto& tree = processor.valueTreeState;

    // The casts check the concrete parameter classes; the ASSERTs stop the test before a null
    // pointer is dereferenced.
    auto* state = dynamic_cast<juce::AudioParameterBool*> (tree.getParameter ("PluginState"));
    auto* pattern = dynamic_cast<juce::AudioParameterFloat*> (tree.getParameter ("PolarPattern"));
    auto* volume = dynamic_cast<juce::AudioParameterFloat*> (tree.getParameter ("OutputGain"));

    ASSERT_NE (state, nullptr);
    ASSERT_NE (pattern, nullptr);
    ASSERT_NE (volume, nullptr);

    // A limit of 100 characters keeps the full name from being shortened.
    EXPECT_EQ (state->getName (100), "Plugin State");
    EXPECT_TRUE (state->get());
    EXPECT_EQ (state->getVersionHint(), 1);

    EXPECT_EQ (pattern->getName (100), "Polar Pattern");
    EXPECT_EQ (pattern->getLabel(), "-");
    EXPECT_EQ (pattern->range.start, 0.0f);
    EXPECT_EQ (pattern->range.end, 1.0f);
    // An interval of 0 makes the range continuous and a skew of 1 maps it linearly.
    EXPECT_EQ (pattern->range.interval, 0.0f);
    EXPECT_EQ (pattern->range.skew, 1.0f);
    EXPECT_EQ (pattern->get(), 0.0f);
    EXPECT_EQ (pattern->getVersionHint(), 1);

    EXPECT_EQ (volume->getName (100), "Volume");
    EXPECT_EQ (volume->getLabel(), "dB");
    // Volume spans -60 to 0 dB and starts at 0 dB, the top of its range.
    EXPECT_EQ (volume->range.start, -60.0f);
    EXPECT_EQ (volume->range.end, 0.0f);
    EXPECT_EQ (volume->range.skew, 1.0f);
    EXPECT_EQ (volume->get(), 0.0f);
    EXPECT_EQ (volume->getVersionHint(), 1);
}

TEST (Identity, EditorCanBeCreated)
{
    VaristaneAudioProcessor processor;
    // The unique_ptr owns the editor and deletes it at the end of the test, after the processor
    // has been told it is going.
    std::unique_ptr<juce::AudioProcessorEditor> editor (processor.createEditorIfNeeded());

    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (processor.getActiveEditor(), editor.get());

    // As a wrapper does before deleting the editor.
    processor.editorBeingDeleted (editor.get());
}

TEST (Identity, CreationFunctionMakesTheProductProcessor)
{
    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    EXPECT_NE (dynamic_cast<VaristaneAudioProcessor*> (processor.get()), nullptr);
}

TEST (Identity, BuildSettingsAreTheOnesTheWrappersReport)
{
    EXPECT_STREQ (JucePlugin_Name, "Varistane v2");
    EXPECT_STREQ (JucePlugin_Desc, "Varistane v2");
    EXPECT_STREQ (JucePlugin_Manufacturer, "KORVAN");
    EXPECT_STREQ (JucePlugin_VersionString, "2.0.0");
    // 0x20000 is 2.0.0 with the major version in bits 16 and up; the state tests expect the same
    // number as ProductVersion 131072.
    EXPECT_EQ (JucePlugin_VersionCode, 0x20000);

    // Four-character codes, first character in the top byte.
    EXPECT_EQ ((juce::uint32) JucePlugin_ManufacturerCode, ((juce::uint32) 'K' << 24) | ('v' << 16) | ('r' << 8) | 'n');
    EXPECT_EQ ((juce::uint32) JucePlugin_PluginCode, ((juce::uint32) 'V' << 24) | ('r' << 16) | ('s' << 8) | 't');

    EXPECT_EQ (JucePlugin_IsSynth, 0);
    EXPECT_EQ (JucePlugin_WantsMidiInput, 0);
    EXPECT_EQ (JucePlugin_ProducesMidiOutput, 0);
    EXPECT_EQ (JucePlugin_IsMidiEffect, 0);
    EXPECT_EQ (JucePlugin_EditorRequiresKeyboardFocus, 0);

    // VST3 class IDs formed from the two codes, not from a VST2 ID.
    EXPECT_EQ (JUCE_VST3_CAN_REPLACE_VST2, 0);
    EXPECT_STREQ (JucePlugin_Vst3Category, "Fx");

    // JUCE_STRINGIFY turns the unquoted identifier macro into text so it can be compared.
    EXPECT_STREQ (JUCE_STRINGIFY (JucePlugin_AAXIdentifier), "com.KORVAN.Varistane");
    EXPECT_EQ (JucePlugin_AAXDisableBypass, 0) << "the host may bypass the effect";
    EXPECT_EQ (JucePlugin_AAXDisableMultiMono, 1) << "no multi-mono use";

    EXPECT_STREQ (JucePlugin_AUExportPrefixQuoted, "VaristaneAU");
}

TEST (Identity, HostValuesThatAreNotNumbersOrOutOfRangeNeverReachAParameter)
{
    constexpr auto nan = std::numeric_limits<float>::quiet_NaN();
    constexpr auto inf = std::numeric_limits<float>::infinity();

    // Normalised values as a host hands them over, and what each parameter
    // then holds; keep means the value before.
    struct Case { float given; float onOff; float continuous; };
    // -1 can never be a normalised result, so it marks the cases where the earlier value must
    // remain.
    constexpr float keep = -1.0f;

    // Non-finite and out-of-range inputs land on the nearer end, except not-a-number, which is
    // ignored; the on/off parameter rounds, with 0.25 giving off and 0.5 giving on.
    const Case cases[] = {
        { nan,     keep, keep },
        { -nan,    keep, keep },
        { inf,     1.0f, 1.0f },
        { -inf,    0.0f, 0.0f },
        { -1.0f,   0.0f, 0.0f },
        { 2.0f,    1.0f, 1.0f },
        { 0.25f,   0.0f, 0.25f },
        { 0.5f,    1.0f, 0.5f },
        { 0.75f,   1.0f, 0.75f },
        { 1.0f,    1.0f, 1.0f },
    };

    for (const auto& paramID : VaristaneParamDefines::paramNames)
    {
        // PluginState is the one on/off parameter among the declared names; the others take the
        // continuous column.
        const bool isOnOff = paramID == "PluginState";

        // Starting from both 0 and 1 shows whether an ignored value really leaves the earlier one
        // in place.
        for (const auto before : { 0.0f, 1.0f })
        {
            for (const auto& c : cases)
            {
                // A fresh processor per case keeps one case's result from becoming the next case's
                // starting point.
                VaristaneAudioProcessor processor;
                auto* parameter = processor.valueTreeState.getParameter (paramID);
                parameter->setValueNotifyingHost (before);

                parameter->setValueNotifyingHost (c.given);

                const auto expected = isOnOff ? c.onOff : c.continuous;
                const auto label = paramID + " from " + juce::String (before) + " given " + juce::String (c.given);

                EXPECT_EQ (parameter->getValue(), expected == keep ? before : expected) << label;
                // The raw value the processor reads must be the plain form of the stored
                // normalised value; for example, Volume at normalised 0.5 reads -30 dB.
                EXPECT_EQ (processor.valueTreeState.getRawParameterValue (paramID)->load(),
                           parameter->convertFrom0to1 (parameter->getValue())) << label;

                juce::MemoryBlock blob;
                processor.getStateInformation (blob);
                // The blob is an 8-byte header, the text and a trailing zero, hence the offset of
                // 8 and the size less 9.
                const auto text = juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
                EXPECT_TRUE (text.contains ("<PARAM id=\"" + paramID + "\" value=\"")) << label;

                // No spelling of a non-finite number may appear in the written text, in any letter
                // case.
                for (const auto* written : { "\"nan\"", "\"-nan\"", "\"inf\"", "\"-inf\"" })
                    EXPECT_FALSE (text.containsIgnoreCase (written)) << label << ": " << text;
            }
        }
    }
}
