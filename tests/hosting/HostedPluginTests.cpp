#include "BuiltPlugins.h"

#include <array>

using namespace varistane;

namespace
{

// Normalised host values of the product's parameters.
float volumeToNormalised (double decibels) { return (float) ((decibels + 60.0) / 60.0); }

// Which capsules of a test signal carry their tone; the others are silent.
struct Capsules
{
    bool front = true, rear = true;
};

class HostedPlugin : public ::testing::TestWithParam<std::string>
{
protected:
    static constexpr double sampleRate = 48000.0;
    static constexpr int blockSize = 512;

    // Pattern ramps take up to 1/8 s, volume ramps 1/16 s, the on/off crossfade 50 ms.
    static constexpr int settleSamples = 14400;
    static constexpr int measuredSamples = 4096;

    void SetUp() override
    {
        juce::String error;
        instance = host.load (built::builtBundle (GetParam()).getFullPathName(), sampleRate, blockSize, error);
        ASSERT_NE (instance, nullptr) << error;
        instance->prepareToPlay (sampleRate, blockSize);
    }

    void TearDown() override
    {
        if (instance != nullptr)
            instance->releaseResources();

        instance.reset();
    }

    juce::AudioProcessorParameter* parameter (const juce::String& name) const
    {
        for (auto* p : instance->getParameters())
            if (p->getName (256) == name)
                return p;

        ADD_FAILURE() << "no parameter named " << name;
        return nullptr;
    }

    void set (const juce::String& name, float normalised)
    {
        if (auto* p = parameter (name))
            p->setValueNotifyingHost (normalised);
    }

    // Front capsule on the left, rear capsule on the right; the two tones are
    // unrelated, so every weighting of them gives a different signal.
    juce::AudioBuffer<float> capsuleSignal (int numSamples, Capsules live = {})
    {
        juce::AudioBuffer<float> signal (2, numSamples);

        for (int i = 0; i < numSamples; ++i)
        {
            const auto t = (double) (samplesRendered + i) / sampleRate;
            const auto front = 0.5 * std::sin (juce::MathConstants<double>::twoPi * 440.0 * t);
            const auto rear = 0.3 * std::sin (juce::MathConstants<double>::twoPi * 1250.0 * t + 0.7);
            signal.setSample (0, i, live.front ? (float) front : 0.0f);
            signal.setSample (1, i, live.rear ? (float) rear : 0.0f);
        }

        samplesRendered += numSamples;
        return signal;
    }

    struct Rendered
    {
        juce::AudioBuffer<float> input, output;
    };

    // Renders until ramps and crossfades have settled; keeps what follows.
    Rendered renderSettled (Capsules live = {})
    {
        hosting::render (*instance, capsuleSignal (settleSamples, live), blockSize);
        Rendered result;
        result.input = capsuleSignal (measuredSamples, live);
        result.output = hosting::render (*instance, result.input, blockSize);
        return result;
    }

    // Largest difference between each output channel and its expected signal.
    template <typename Expected>
    static double largestError (const Rendered& rendered, Expected&& expected)
    {
        double error = 0.0;

        for (int ch = 0; ch < rendered.output.getNumChannels(); ++ch)
            for (int i = 0; i < rendered.output.getNumSamples(); ++i)
                error = juce::jmax (error, std::abs ((double) rendered.output.getSample (ch, i)
                                                     - expected (ch, rendered.input.getSample (0, i), rendered.input.getSample (1, i))));

        return error;
    }

    void expectMonoMix (double front, double rear, double gain, Capsules live = {})
    {
        const auto rendered = renderSettled (live);
        ASSERT_EQ (rendered.output.getNumChannels(), 2);

        const auto error = largestError (rendered, [&] (int, float left, float right)
        {
            return (front * left + rear * right) * gain;
        });

        EXPECT_LT (error, 2.0e-5 * gain + 1.0e-7) << "front " << front << ", rear " << rear << ", gain " << gain;
    }

    hosting::PluginHost host;
    std::unique_ptr<juce::AudioPluginInstance> instance;
    int samplesRendered = 0;
};

TEST_P (HostedPlugin, ReportsItsIdentity)
{
    const auto& description = host.getDescription();
    EXPECT_EQ (description.name, "Varistane v2");
    EXPECT_EQ (description.manufacturerName, "KORVAN");
    EXPECT_FALSE (description.isInstrument);
    EXPECT_EQ (instance->getName(), "Varistane v2");
    EXPECT_FALSE (instance->acceptsMidi());
    EXPECT_FALSE (instance->producesMidi());

    // JUCE's LV2 host reads no version from the bundle; Lv2InfoListsThePlugin checks it there.
    if (GetParam() == "VST3")
    {
        EXPECT_EQ (description.version, "2.0.0");
    }

    // As loaded, before any host touches the buses.
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);

    ASSERT_EQ (instance->getBusCount (true), 1);
    ASSERT_EQ (instance->getBusCount (false), 1);
    EXPECT_EQ (instance->getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (instance->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (instance->getBus (true, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
    EXPECT_EQ (instance->getBus (false, 0)->getDefaultLayout(), juce::AudioChannelSet::stereo());
}

// The fixture loads and prepares the instance and touches no bus: what a host
// that takes the plug-in at its word gets.
TEST_P (HostedPlugin, MainBusesAreStereoAndActiveAsLoaded)
{
    const auto& description = host.getDescription();
    EXPECT_EQ (description.numInputChannels, 2);
    EXPECT_EQ (description.numOutputChannels, 2);

    for (const auto isInput : { true, false })
    {
        const auto* bus = instance->getBus (isInput, 0);
        ASSERT_NE (bus, nullptr);
        EXPECT_TRUE (bus->isEnabled()) << (isInput ? "input" : "output");
        EXPECT_EQ (bus->getCurrentLayout(), juce::AudioChannelSet::stereo()) << (isInput ? "input" : "output");
    }

    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
}

TEST_P (HostedPlugin, AsLoadedEachCapsuleGetsItsPatternGain)
{
    struct Step
    {
        double pattern, front, rear;
    };

    // Cardioid, its rear-facing twin (rear inverted), figure-of-eight, and a
    // step between omni and cardioid.
    const Step steps[] = { { 0.25, 1.0, 0.0 }, { 0.75, 0.0, -1.0 }, { 0.5, 1.0, -1.0 }, { 0.125, 1.0, 0.5 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE ("pattern " + std::to_string (step.pattern));
        set ("Polar Pattern", (float) step.pattern);

        {
            SCOPED_TRACE ("front capsule alone");
            expectMonoMix (step.front, step.rear, 1.0, { true, false });
        }
        {
            SCOPED_TRACE ("rear capsule alone");
            expectMonoMix (step.front, step.rear, 1.0, { false, true });
        }
    }
}

TEST_P (HostedPlugin, ListsItsThreeParametersAndTheWrappersBypass)
{
    struct Expected
    {
        const char* name;
        const char* label;
        float defaultValue;
    };

    const std::array<Expected, 3> expected { { { "Plugin State", "", 1.0f },
                                               { "Polar Pattern", "-", 0.0f },
                                               { "Volume", "dB", 1.0f } } };

    const auto& parameters = instance->getParameters();
    ASSERT_EQ (parameters.size(), 4);

    // A VST3 host sees the plug-in's own order and labels, with the wrapper's
    // Bypass last. JUCE's LV2 host lists Bypass (the "enabled" port) first and
    // the rest sorted by URI, and JUCE's LV2 export carries no units.
    const auto isVst3 = GetParam() == "VST3";
    EXPECT_EQ (parameters[isVst3 ? 3 : 0]->getName (256), "Bypass");

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE (expected[i].name);
        const auto* p = parameter (expected[i].name);
        ASSERT_NE (p, nullptr);
        EXPECT_NEAR (p->getDefaultValue(), expected[i].defaultValue, 1.0e-6);
        EXPECT_NEAR (p->getValue(), expected[i].defaultValue, 1.0e-6);

        if (isVst3)
        {
            EXPECT_EQ (p->getParameterIndex(), (int) i);
            EXPECT_EQ (p->getLabel(), expected[i].label);
        }
    }
}

TEST_P (HostedPlugin, PatternStepsWeightTheTwoCapsules)
{
    struct Step
    {
        double pattern, front, rear;
    };

    const Step steps[] = { { 0.0, 1.0, 1.0 },     { 0.125, 1.0, 0.5 },   { 0.25, 1.0, 0.0 },
                           { 0.375, 1.0, -0.5 },  { 0.5, 1.0, -1.0 },    { 0.625, 0.5, -1.0 },
                           { 0.75, 0.0, -1.0 },   { 0.875, -0.5, -1.0 }, { 1.0, -1.0, -1.0 } };

    for (const auto& step : steps)
    {
        SCOPED_TRACE ("pattern " + std::to_string (step.pattern));
        set ("Polar Pattern", (float) step.pattern);
        expectMonoMix (step.front, step.rear, 1.0);
    }

    // Between steps the value is quantised to 1/128: 0.3 plays as 38/128.
    set ("Polar Pattern", 0.3f);
    expectMonoMix (1.0, 1.0 - 4.0 * 38.0 / 128.0, 1.0);
}

TEST_P (HostedPlugin, VolumeFollowsTheFaderLaw)
{
    set ("Polar Pattern", 0.25f); // front capsule alone

    const std::pair<double, double> volumes[] = { { 0.0, 1.0 }, { -12.0, 0.316373 }, { -40.0, 0.0215774 },
                                                  { -55.0, 0.00366332 }, { -60.0, 0.001 } };

    for (const auto& [decibels, gain] : volumes)
    {
        SCOPED_TRACE ("volume " + std::to_string (decibels));
        set ("Volume", volumeToNormalised (decibels));
        expectMonoMix (1.0, 0.0, gain);
    }
}

TEST_P (HostedPlugin, SwitchedOffItPassesBothCapsulesThrough)
{
    set ("Polar Pattern", 0.5f);
    set ("Volume", volumeToNormalised (-12.0));
    set ("Plugin State", 0.0f);

    const auto rendered = renderSettled();
    const auto error = largestError (rendered, [] (int ch, float left, float right)
    {
        return (double) (ch == 0 ? left : right);
    });
    EXPECT_LT (error, 1.0e-6);

    set ("Plugin State", 1.0f);
    expectMonoMix (1.0, -1.0, 0.316373);
}

TEST_P (HostedPlugin, StateSavedByTheHostRestoresParametersAndSound)
{
    set ("Polar Pattern", 0.75f);
    set ("Volume", volumeToNormalised (-12.0));
    expectMonoMix (0.0, -1.0, 0.316373);

    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    ASSERT_GT (saved.getSize(), 0u);

    set ("Polar Pattern", 0.125f);
    set ("Volume", volumeToNormalised (0.0));
    set ("Plugin State", 0.0f);
    hosting::processSilentBlock (*instance, blockSize);

    instance->setStateInformation (saved.getData(), (int) saved.getSize());
    hosting::processSilentBlock (*instance, blockSize);

    EXPECT_NEAR (parameter ("Plugin State")->getValue(), 1.0f, 1.0e-6);
    EXPECT_NEAR (parameter ("Polar Pattern")->getValue(), 0.75f, 1.0e-6);
    EXPECT_NEAR (parameter ("Volume")->getValue(), volumeToNormalised (-12.0), 1.0e-6);
    expectMonoMix (0.0, -1.0, 0.316373);
}

// What only a hosted VST3 shows.
class HostedVst3 : public HostedPlugin
{
};

TEST_P (HostedVst3, StateWrapsThePluginsOwnBlob)
{
    // JUCE's VST3 host stores the component's state base64-encoded inside a
    // binary XML document of its own.
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);
    const auto wrapper = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (wrapper, nullptr);
    EXPECT_TRUE (wrapper->hasTagName ("VST3PluginState"));

    const auto* component = wrapper->getChildByName ("IComponent");
    ASSERT_NE (component, nullptr);
    juce::MemoryBlock blob;
    ASSERT_TRUE (blob.fromBase64Encoding (component->getAllSubText()));

    // JUCE's VST3 client puts the processor's blob first and appends private
    // data of its own (the bypass state), marked at the very end.
    const std::string privateDataMark = "JUCEPrivateData";
    ASSERT_GT (blob.getSize(), 328u + privateDataMark.size());
    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (std::string (bytes + blob.getSize() - privateDataMark.size(), privateDataMark.size()), privateDataMark);

    // The default blob: magic, text length, one line of XML, a zero byte.
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    ASSERT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), 328u - 9u);
    EXPECT_EQ (bytes[327], 0);

    const auto text = juce::String::fromUTF8 (bytes + 8, 328 - 9);
    EXPECT_TRUE (text.startsWith ("<?xml")) << text;
    EXPECT_FALSE (text.containsAnyOf ("\r\n")) << text;
    const auto state = juce::parseXML (text);
    ASSERT_NE (state, nullptr);
    EXPECT_TRUE (state->hasTagName ("PlugInState"));
}

#if JUCE_PLUGINHOST_LV2
INSTANTIATE_TEST_SUITE_P (BuiltFormats, HostedPlugin, ::testing::Values ("VST3", "LV2"), built::formatTestName);
#else
INSTANTIATE_TEST_SUITE_P (BuiltFormats, HostedPlugin, ::testing::Values ("VST3"), built::formatTestName);
#endif
INSTANTIATE_TEST_SUITE_P (BuiltFormats, HostedVst3, ::testing::Values ("VST3"), built::formatTestName);

} // namespace
