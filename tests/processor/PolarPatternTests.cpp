#include "ProcessorTestHelpers.h"

#include <cmath>
#include <random>

using testhelpers::constantBuffer;
using testhelpers::makeBuffer;
using testhelpers::runConstant;
using testhelpers::setParameter;

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    // Long enough for any gain ramp (a full unit takes 1/16 s) to finish.
    constexpr int settle = 8192;

    struct PreparedProcessor : public ::testing::Test
    {
        PreparedProcessor()
        {
            // As the format wrappers do: the default buses start disabled.
            processor.enableAllBuses();
            processor.prepareToPlay (sampleRate, blockSize);
        }

        juce::AudioBuffer<float> process (juce::AudioBuffer<float> buffer)
        {
            processor.processBlock (buffer, midi);
            return buffer;
        }

        // Output for a front-only and a rear-only input, after every ramp.
        std::pair<float, float> settledGains()
        {
            runConstant (processor, settle, 1.0f, 0.0f);
            const auto front = process (constantBuffer (1, 1.0f, 0.0f)).getSample (0, 0);
            const auto rear = process (constantBuffer (1, 0.0f, 1.0f)).getSample (0, 0);
            return { front, rear };
        }

        VaristaneAudioProcessor processor;
        juce::MidiBuffer midi;
    };

    float randomSample (std::mt19937& rng)
    {
        return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);
    }

    juce::AudioBuffer<float> noise (int numSamples, unsigned seed)
    {
        std::mt19937 rng (seed);
        return makeBuffer (numSamples, [&] (int, int) { return randomSample (rng); });
    }

    void expectBitIdentical (const float* a, const float* b, int numSamples, const char* what)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            if (std::memcmp (a + i, b + i, sizeof (float)) != 0)
            {
                ADD_FAILURE() << what << ": first difference at sample " << i << ": " << a[i] << " vs " << b[i];
                return;
            }
        }
    }
}

//==============================================================================
TEST_F (PreparedProcessor, FreshProcessorSumsBothCapsules)
{
    const auto out = process (constantBuffer (blockSize, 0.5f, 0.25f));

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 0.75f) << i;
        ASSERT_EQ (out.getSample (1, i), 0.75f) << i;
    }
}

TEST_F (PreparedProcessor, FrontOnlyPatternPassesTheFrontCapsuleOnceRamped)
{
    setParameter (processor, "PolarPattern", 0.25f);
    runConstant (processor, settle, 0.5f, 0.25f);

    auto input = noise (blockSize, 7);
    const auto out = process (input);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, i), input.getSample (0, i)) << i;
    }
}

TEST_F (PreparedProcessor, PatternIsQuantisedToStepsOf1Over128)
{
    struct Case { float value; float expected; };

    const Case cases[] = {
        { 0.3f,        0.296875f },   // 38/128
        { 0.00390625f, 0.0078125f },  // half a step rounds away from zero
        { 0.0039f,     0.0f },
        { 0.99f,       0.9921875f },
        { 1.0f,        1.0f },
    };

    for (const auto& c : cases)
    {
        processor.patternChanged = false;
        setParameter (processor, "PolarPattern", c.value);

        EXPECT_EQ (processor.patternValue.load(), c.expected) << c.value;
        EXPECT_TRUE (processor.patternChanged.load()) << c.value;
    }
}

TEST_F (PreparedProcessor, StepPatternsGiveTheirCapsuleGains)
{
    struct Case { float pattern; float front; float rear; };

    const Case cases[] = {
        { 0.0f,    1.0f,  1.0f },
        { 0.125f,  1.0f,  0.5f },
        { 0.1875f, 1.0f,  0.25f },  // between steps: linear in the pattern
        { 0.25f,   1.0f,  0.0f },
        { 0.375f,  1.0f, -0.5f },
        { 0.5f,    1.0f, -1.0f },
        { 0.625f,  0.5f, -1.0f },
        { 0.75f,   0.0f, -1.0f },
        { 0.875f, -0.5f, -1.0f },
        { 1.0f,   -1.0f, -1.0f },
    };

    for (const auto& c : cases)
    {
        setParameter (processor, "PolarPattern", c.pattern);
        const auto [front, rear] = settledGains();

        EXPECT_EQ (front, c.front) << "pattern " << c.pattern;
        EXPECT_EQ (rear, c.rear) << "pattern " << c.pattern;
    }
}

TEST_F (PreparedProcessor, GainsRampByAtMost16OverTheSampleRate)
{
    // Front gain from 1 to -1: 2 / (1/3000) = 6000 samples = 1/8 s at 48 kHz.
    setParameter (processor, "PolarPattern", 1.0f);

    juce::AudioBuffer<float> out (2, 0);
    std::vector<float> frontGain;

    for (int block = 0; block < 16; ++block)
    {
        out = process (constantBuffer (blockSize, 1.0f, 0.0f));

        for (int i = 0; i < blockSize; ++i)
            frontGain.push_back (out.getSample (0, i));
    }

    const double step = 1.0 / 3000.0;
    EXPECT_NEAR (frontGain[0], 1.0 - step, 1e-7);
    EXPECT_NEAR (frontGain[2999], 0.0, 1e-6);

    for (size_t i = 1; i < 5990; ++i)
        ASSERT_NEAR (frontGain[i - 1] - frontGain[i], step, 1e-6) << i;

    EXPECT_GT (frontGain[5990], -1.0f) << "still ramping shortly before 1/8 s";

    for (size_t i = 6001; i < frontGain.size(); ++i)
        ASSERT_EQ (frontGain[i], -1.0f) << i;
}

TEST_F (PreparedProcessor, ChangeWithinOneStepLandsInOneSample)
{
    // -0.003 on the fader moves the gain by about 0.00029, less than 1/3000.
    setParameter (processor, "OutputGain", -0.003f);

    const auto volumeSet = processor.valueTreeState.getRawParameterValue ("OutputGain")->load();
    const auto expected = (float) std::pow (10.0, (double) volumeSet * 0.833 / 20.0);
    ASSERT_LT (1.0 - expected, 1.0 / 3000.0);

    const auto out = process (constantBuffer (4, 1.0f, 0.0f));

    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out.getSample (0, i), expected) << i;
}

TEST_F (PreparedProcessor, VolumeLawMatchesTheWorkedValues)
{
    struct Case { float volume; double gain; double tolerance; };

    // Tolerances are half a unit of the last digit given.
    const Case cases[] = {
        {   0.0f, 1.0,        0.0 },
        {  -6.0f, 0.562471,   5e-7 },
        { -12.0f, 0.316373,   5e-7 },
        { -24.0f, 0.100092,   5e-7 },
        { -40.0f, 0.0215774,  5e-8 },
        { -48.0f, 0.0100184,  5e-8 },
        { -50.0f, 0.00752056, 5e-9 },
        { -55.0f, 0.00366332, 5e-9 },
        { -58.0f, 0.00168052, 5e-9 },
        { -60.0f, 0.001,      1e-10 },
    };

    for (const auto& c : cases)
    {
        setParameter (processor, "OutputGain", c.volume);
        const auto gain = settledGains().first;

        EXPECT_NEAR (gain, c.gain, c.tolerance + std::abs (c.gain) * 1e-7) << "volume " << c.volume;
        EXPECT_GT (gain, 0.0f) << "volume " << c.volume;
    }
}

TEST_F (PreparedProcessor, PluginStateHalfIsOff)
{
    // A bool parameter delivers only 0 or 1 through its tree, so the threshold
    // is checked on the listener call itself.
    processor.parameterChanged ("PluginState", 0.5f);
    auto out = runConstant (processor, settle, 0.5f, 0.25f);
    EXPECT_EQ (out.getSample (0, 0), 0.5f);
    EXPECT_EQ (out.getSample (1, 0), 0.25f);

    processor.parameterChanged ("PluginState", 0.51f);
    out = runConstant (processor, settle, 0.5f, 0.25f);
    EXPECT_EQ (out.getSample (0, 0), 0.75f);
    EXPECT_EQ (out.getSample (1, 0), 0.75f);
}

TEST_F (PreparedProcessor, OffCrossfadesToTheDryInputWhileOutputLevelsFollowTheProcessedSignal)
{
    runConstant (processor, blockSize, 0.5f, 0.25f);
    setParameter (processor, "PluginState", 0.0f);

    // 0.05 s at 48 kHz is 2400 samples.
    const auto out = process (constantBuffer (2400 + 100, 0.5f, 0.25f));

    EXPECT_NEAR (out.getSample (0, 0), 0.75f, 0.001f);
    EXPECT_NEAR (out.getSample (0, 1199), 0.5f * 0.75f + 0.5f * 0.5f, 0.001f);
    EXPECT_NEAR (out.getSample (1, 1199), 0.5f * 0.75f + 0.5f * 0.25f, 0.001f);

    for (int i = 2400; i < out.getNumSamples(); ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 0.5f) << i;
        ASSERT_EQ (out.getSample (1, i), 0.25f) << i;
    }

    EXPECT_DOUBLE_EQ (processor.outputLevelLeft.load(), 0.75);
    EXPECT_DOUBLE_EQ (processor.outputLevelRight.load(), 0.75);
    EXPECT_DOUBLE_EQ (processor.inputLevelLeft.load(), 0.5);
    EXPECT_DOUBLE_EQ (processor.inputLevelRight.load(), 0.25);

    // The processed signal still follows the controls while off.
    setParameter (processor, "PolarPattern", 0.25f);
    runConstant (processor, (int) sampleRate, 0.5f, 0.25f);
    EXPECT_DOUBLE_EQ (processor.outputLevelLeft.load(), 0.5);

    setParameter (processor, "PluginState", 1.0f);
    const auto back = runConstant (processor, settle, 0.5f, 0.25f);
    EXPECT_EQ (back.getSample (1, 0), 0.5f);
}

//==============================================================================
TEST_F (PreparedProcessor, LevelsFollowSampleMagnitudes)
{
    process (constantBuffer (blockSize, -0.5f, -0.25f));

    EXPECT_DOUBLE_EQ (processor.inputLevelLeft.load(), 0.5);
    EXPECT_DOUBLE_EQ (processor.inputLevelRight.load(), 0.25);
    EXPECT_DOUBLE_EQ (processor.outputLevelLeft.load(), 0.75);
    EXPECT_DOUBLE_EQ (processor.outputLevelRight.load(), 0.75);

    // Mixed signs: the peak is the largest magnitude, wherever it lies.
    auto mixed = makeBuffer (blockSize, [] (int channel, int i)
    {
        if (i == blockSize - 1)
            return channel == 0 ? -0.9f : 0.1f;

        return 0.0f;
    });
    process (mixed);

    EXPECT_DOUBLE_EQ (processor.inputLevelLeft.load(), (double) 0.9f);
    EXPECT_NEAR (processor.outputLevelLeft.load(), 0.8, 1e-7);
}

TEST_F (PreparedProcessor, LevelsFallTwentyDecibelsPerSecond)
{
    process (constantBuffer (1, 0.5f, -0.5f));
    runConstant (processor, (int) sampleRate, 0.0f, 0.0f);

    EXPECT_NEAR (processor.inputLevelLeft.load(), 0.05, 1e-9);
    EXPECT_NEAR (processor.inputLevelRight.load(), 0.05, 1e-9);
    EXPECT_NEAR (processor.outputLevelLeft.load(), 0.0, 1e-12) << "0.5 + -0.5 is silence";
    EXPECT_GE (processor.outputLevelLeft.load(), 0.0);
}

TEST_F (PreparedProcessor, NonFiniteSamplesDoNotPinTheLevels)
{
    auto bad = constantBuffer (blockSize, 0.25f, 0.25f);
    bad.setSample (0, 10, std::numeric_limits<float>::infinity());
    bad.setSample (1, 20, std::numeric_limits<float>::quiet_NaN());
    process (bad);

    EXPECT_TRUE (std::isfinite (processor.inputLevelLeft.load()));
    EXPECT_TRUE (std::isfinite (processor.inputLevelRight.load()));
    EXPECT_TRUE (std::isfinite (processor.outputLevelLeft.load()));

    runConstant (processor, 4 * (int) sampleRate, 0.0f, 0.0f);
    EXPECT_LT (processor.inputLevelLeft.load(), 0.001);
    EXPECT_LT (processor.outputLevelLeft.load(), 0.001);
}

TEST_F (PreparedProcessor, BlocksLongerThanPreparedKeepTheDrySignal)
{
    setParameter (processor, "PluginState", 0.0f);
    runConstant (processor, settle, 0.5f, 0.25f);

    const int longBlock = 4 * blockSize + 77;
    auto input = noise (longBlock, 11);
    const auto out = process (input);

    for (int channel = 0; channel < 2; ++channel)
        expectBitIdentical (out.getReadPointer (channel), input.getReadPointer (channel), longBlock, "dry pass-through");

    // And the mixer is still in step afterwards.
    const auto next = process (constantBuffer (blockSize, 0.5f, 0.25f));
    EXPECT_EQ (next.getSample (0, blockSize - 1), 0.5f);
}

TEST_F (PreparedProcessor, BlocksLongerThanPreparedAreProcessedThroughout)
{
    const int longBlock = 3 * blockSize + 5;
    const auto out = process (constantBuffer (longBlock, 0.5f, 0.25f));

    for (int i = 0; i < longBlock; ++i)
        ASSERT_EQ (out.getSample (1, i), 0.75f) << i;
}

//==============================================================================
TEST (PolarPatternLayouts, OtherLayoutsPassThroughAndClearOutputsWithoutInput)
{
    struct Case { int inputs; int outputs; };

    const Case cases[] = { { 1, 2 }, { 2, 1 }, { 1, 1 }, { 0, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputs) + " in / " + juce::String (c.outputs) + " out");

        VaristaneAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.inputs));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.outputs));
        ASSERT_TRUE (processor.setBusesLayout (layout));

        processor.prepareToPlay (sampleRate, blockSize);
        setParameter (processor, "PolarPattern", 1.0f);

        juce::MidiBuffer midi;
        const auto numChannels = juce::jmax (c.inputs, c.outputs);
        const auto input = makeBuffer (blockSize, [] (int channel, int i) { return 0.001f * (float) (i + 1) * (channel == 0 ? 1.0f : -2.0f); }, numChannels);

        for (int block = 0; block < 20; ++block)
        {
            auto buffer = input;
            processor.processBlock (buffer, midi);

            for (int channel = 0; channel < numChannels; ++channel)
            {
                const auto hasInput = channel < c.inputs;

                for (int i = 0; i < blockSize; ++i)
                    ASSERT_EQ (buffer.getSample (channel, i), hasInput ? input.getSample (channel, i) : 0.0f)
                        << "channel " << channel << " sample " << i;
            }
        }

        EXPECT_EQ (processor.inputLevelLeft.load(), 0.0);
        EXPECT_EQ (processor.outputLevelRight.load(), 0.0);

        // Back in stereo, the gains start where they were: nothing ramped.
        juce::AudioProcessor::BusesLayout stereoLayout;
        stereoLayout.inputBuses.add (juce::AudioChannelSet::stereo());
        stereoLayout.outputBuses.add (juce::AudioChannelSet::stereo());
        ASSERT_TRUE (processor.setBusesLayout (stereoLayout));
        auto stereo = constantBuffer (1, 1.0f, 0.0f);
        processor.processBlock (stereo, midi);
        EXPECT_NEAR (stereo.getSample (0, 0), 1.0 - 1.0 / 3000.0, 1e-7);
    }
}

//==============================================================================
TEST (PolarPatternKernels, SteadyPathMatchesPerSamplePathBitForBit)
{
    using Processor = VaristaneAudioProcessor;

    const double decay = std::pow (10.0, -1.0 / sampleRate);
    const auto powers = Processor::makeDecayPowers (decay);

    const Processor::GainSet gainCases[] = {
        { 1.0, 1.0, 1.0 },
        { 0.3, -0.7, 0.25 },
        { -1.0, -1.0, 0.001 },
        { 0.5078125, -0.123, 0.0215774 },
    };

    for (const auto lengthCase : { 1, 15, 16, 17, 1000, 4096 })
    {
        for (const auto& gains : gainCases)
        {
            SCOPED_TRACE (juce::String (lengthCase) + " samples, gains " + juce::String (gains.front) + " "
                          + juce::String (gains.rear) + " " + juce::String (gains.output));

            auto reference = noise (lengthCase, (unsigned) lengthCase);
            auto fast = reference;

            Processor::GainSet referenceGains = gains;
            Processor::LevelSet referenceLevels { 0.3, 0.01, 0.2, 0.2 };
            Processor::LevelSet fastLevels = referenceLevels;

            Processor::renderRamping (reference.getWritePointer (0), reference.getWritePointer (1), lengthCase,
                                      gains, referenceGains, referenceLevels, 16.0 / sampleRate, decay);
            Processor::renderSteady (fast.getWritePointer (0), fast.getWritePointer (1), lengthCase,
                                     gains, fastLevels, powers);

            expectBitIdentical (fast.getReadPointer (0), reference.getReadPointer (0), lengthCase, "channel 0");
            expectBitIdentical (fast.getReadPointer (1), reference.getReadPointer (1), lengthCase, "channel 1");

            const auto near = [] (double a, double b) { return std::abs (a - b) <= 1e-12 * std::abs (b) + 1e-300; };
            EXPECT_TRUE (near (fastLevels.inputLeft, referenceLevels.inputLeft)) << fastLevels.inputLeft << " " << referenceLevels.inputLeft;
            EXPECT_TRUE (near (fastLevels.inputRight, referenceLevels.inputRight)) << fastLevels.inputRight << " " << referenceLevels.inputRight;
            EXPECT_TRUE (near (fastLevels.outputLeft, referenceLevels.outputLeft)) << fastLevels.outputLeft << " " << referenceLevels.outputLeft;
            EXPECT_EQ (fastLevels.outputLeft, fastLevels.outputRight);
        }
    }
}

TEST (PolarPatternKernels, ProcessBlockMatchesThePerSampleLoopAcrossARamp)
{
    // One block that ramps part of the way and then holds: the processor
    // switches to its steady path mid-block and must not change a sample.
    constexpr int length = 16384;

    VaristaneAudioProcessor processor;
    processor.enableAllBuses();
    processor.prepareToPlay (sampleRate, length);
    setParameter (processor, "PolarPattern", 0.4f);
    setParameter (processor, "OutputGain", -20.0f);

    auto input = noise (length, 3);
    auto reference = input;

    juce::MidiBuffer midi;
    processor.processBlock (input, midi);

    // The plain values the tree handed to the processor.
    const auto patternSet = processor.valueTreeState.getRawParameterValue ("PolarPattern")->load();
    const auto volumeSet = processor.valueTreeState.getRawParameterValue ("OutputGain")->load();

    const auto p = std::round ((double) patternSet * 128.0) / 128.0;
    const auto volume = std::pow (10.0, (double) volumeSet * 0.833 / 20.0);
    const VaristaneAudioProcessor::GainSet targets { 1.0, p * -4.0 + 1.0, volume };
    VaristaneAudioProcessor::GainSet gains { 1.0, 1.0, 1.0 };
    VaristaneAudioProcessor::LevelSet levels { 0.0, 0.0, 0.0, 0.0 };

    VaristaneAudioProcessor::renderRamping (reference.getWritePointer (0), reference.getWritePointer (1), length,
                                            targets, gains, levels, 16.0 / sampleRate, std::pow (10.0, -1.0 / sampleRate));

    for (int channel = 0; channel < 2; ++channel)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (input.getSample (channel, i), reference.getSample (channel, i)) << channel << " " << i;

    EXPECT_NEAR (processor.inputLevelLeft.load(), levels.inputLeft, 1e-12);
    EXPECT_NEAR (processor.outputLevelLeft.load(), levels.outputLeft, 1e-12);
}
