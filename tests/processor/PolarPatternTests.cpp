/*
 * Tests a stereo processor that mixes a front input (channel 0) and a rear input (channel 1) into
 * one signal written to both outputs. The mix uses quantised pattern-dependent capsule gains, an
 * output-volume law, a crossfade to the dry input when switched off, and decaying peak meters for
 * input and output. The `PreparedProcessor` fixture gives each test a host-prepared processor
 * whose state carries over between calls within that test; helpers process copies in place and
 * probe the settled gains. Later tests check the chunked `PatternMixKernels` paths against a
 * per-sample `referenceRender`, and check `processBlock` against that reference driven through
 * JUCE's `DryWetMixer`.
 */
#include "ProcessorTestHelpers.h"

#include <cmath>
#include <random>

using testhelpers::constantBuffer;
using testhelpers::makeBuffer;
using testhelpers::runConstant;
using testhelpers::setParameter;
using testhelpers::prepareAsHost;
using testhelpers::sampleRate;
using testhelpers::blockSize;

namespace
{
    // Long enough for any gain ramp (a full unit takes 1/16 s) to finish.
    constexpr int settle = 8192;

    // Constructed fresh for each test, so gains, levels and crossfade state always start from the
    // processor's defaults.
    struct PreparedProcessor : public ::testing::Test
    {
        PreparedProcessor()  { prepareAsHost (processor); }

        // The buffer is taken by value, so the caller's input survives for comparison (as in the
        // front-only test), and the processed copy is returned.
        juce::AudioBuffer<float> process (juce::AudioBuffer<float> buffer)
        {
            processor.processBlock (buffer, midi);
            return buffer;
        }

        // Output for a front-only and a rear-only input, after every ramp.
        std::pair<float, float> settledGains()
        {
            // Output is (rear gain · rear + front gain · front) · output gain, so after the ramps
            // settle an input of (1, 0) yields front gain · output gain and (0, 1) yields rear
            // gain · output gain; with the default output gain of 1 these are the capsule gains
            // themselves.
            runConstant (processor, settle, 1.0f, 0.0f);
            const auto front = process (constantBuffer (1, 1.0f, 0.0f)).getSample (0, 0);
            const auto rear = process (constantBuffer (1, 0.0f, 1.0f)).getSample (0, 0);
            return { front, rear };
        }

        VaristaneAudioProcessor processor;
        juce::MidiBuffer midi;
    };

    // Builds a new distribution on each call and draws from [-1, 1); only the generator's state
    // carries between draws.
    float randomSample (std::mt19937& rng)
    {
        return std::uniform_real_distribution<float> (-1.0f, 1.0f) (rng);
    }

    // Seeded locally, so the same seed gives the same buffer on every run, which is what lets
    // reference and processed copies be compared bit for bit.
    juce::AudioBuffer<float> noise (int numSamples, unsigned seed)
    {
        std::mt19937 rng (seed);
        return makeBuffer (numSamples, [&] (int, int) { return randomSample (rng); });
    }

    // Same as the fixture's method, for tests that build their own processor.
    juce::AudioBuffer<float> process (juce::AudioProcessor& processor, juce::AudioBuffer<float> buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
        return buffer;
    }

    // Compares bit patterns with memcmp rather than ==, so a NaN matches an identical NaN while +0
    // and -0 differ; it reports only the first mismatch to keep failures short.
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
    // At pattern 0 both capsule gains are 1 and the output gain is 1, so 0.5 + 0.25 appears on
    // both outputs from the very first sample, with no start-up ramp.
    const auto out = process (constantBuffer (blockSize, 0.5f, 0.25f));

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 0.75f) << i;
        ASSERT_EQ (out.getSample (1, i), 0.75f) << i;
    }
}

TEST_F (PreparedProcessor, FrontOnlyPatternPassesTheFrontCapsuleOnceRamped)
{
    // Pattern 0.25 sets the front gain to 1 and the rear gain to 0, so once settled the output
    // must equal the front input exactly, on both channels.
    setParameter (processor, "PolarPattern", 0.25f);
    runConstant (processor, settle, 0.5f, 0.25f);

    // Noise rather than a constant, so a leftover ramp or a wrong channel would show up in the
    // comparison.
    auto input = noise (blockSize, 7);
    const auto out = process (input);

    for (int i = 0; i < blockSize; ++i)
    {
        ASSERT_EQ (out.getSample (0, i), input.getSample (0, i)) << i;
        ASSERT_EQ (out.getSample (1, i), input.getSample (0, i)) << i;
    }
}

// The stored pattern is round(value · 128) / 128: for example 0.3 · 128 = 38.4 rounds to 38, and
// 0.99 · 128 = 126.72 rounds to 127, giving 0.9921875.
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
        // Cleared before each set, so the flag must be raised by this particular change.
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
        // Each case starts from the previous case's gains; `settledGains` runs long enough for
        // every ramp to land.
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

    // Sixteen blocks are collected because the checks below index past sample 6000.
    for (int block = 0; block < 16; ++block)
    {
        out = process (constantBuffer (blockSize, 1.0f, 0.0f));

        for (int i = 0; i < blockSize; ++i)
            frontGain.push_back (out.getSample (0, i));
    }

    const double step = 1.0 / 3000.0;
    // The ramp is applied before each sample is mixed, so even sample 0 is already one step below
    // 1.
    EXPECT_NEAR (frontGain[0], 1.0 - step, 1e-7);
    // After 3000 steps of 1/3000 the front gain crosses exactly 0.
    EXPECT_NEAR (frontGain[2999], 0.0, 1e-6);

    // Every difference up to sample 5990 is one full step; the last few samples, where the ramp
    // snaps onto −1, are not checked here.
    for (size_t i = 1; i < 5990; ++i)
        ASSERT_NEAR (frontGain[i - 1] - frontGain[i], step, 1e-6) << i;

    // Still above −1 just before 6000 samples, so the gain has not jumped early.
    EXPECT_GT (frontGain[5990], -1.0f) << "still ramping shortly before 1/8 s";

    // From sample 6001 on, the gain holds exactly at its target.
    for (size_t i = 6001; i < frontGain.size(); ++i)
        ASSERT_EQ (frontGain[i], -1.0f) << i;
}

TEST_F (PreparedProcessor, ChangeWithinOneStepLandsInOneSample)
{
    // -0.003 on the fader moves the gain by about 0.00029, less than 1/3000.
    setParameter (processor, "OutputGain", -0.003f);

    const auto volumeSet = processor.valueTreeState.getRawParameterValue ("OutputGain")->load();
    // Volume law: the fader value in dB is scaled by 0.833 and converted with 10^(dB/20).
    const auto expected = (float) std::pow (10.0, (double) volumeSet * 0.833 / 20.0);
    // Guards the premise: if the remaining distance were a full step or more, the one-sample
    // landing checked below would not apply.
    ASSERT_LT (1.0 - expected, 1.0 / 3000.0);

    const auto out = process (constantBuffer (4, 1.0f, 0.0f));

    // When the distance is within one step, the ramp sets the target directly, so even sample 0
    // carries the final gain.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (out.getSample (0, i), expected) << i;
}

// The cases from 0 down to −48 follow 10^(0.833 · v / 20); for example, −24 gives −19.992 dB,
// which is 0.100092. The cases below −48 depart from that formula and end at 0.001 for −60.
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

        // The extra relative term of 1e-7 allows for rounding the output sample to float.
        EXPECT_NEAR (gain, c.gain, c.tolerance + std::abs (c.gain) * 1e-7) << "volume " << c.volume;
        // Even at the bottom of the range the gain stays above zero, so the output is never muted.
        EXPECT_GT (gain, 0.0f) << "volume " << c.volume;
    }
}

TEST_F (PreparedProcessor, PluginStateHalfIsOff)
{
    // A bool parameter delivers only 0 or 1 through its tree, so the threshold
    // is checked on the listener call itself.
    processor.parameterChanged ("PluginState", 0.5f);
    // `settle` covers the 2400-sample crossfade, so what remains is the fully dry input for the
    // off case and the fully processed sum for the on case.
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
    // One block first, so the switch-off crossfade starts from a fully processed signal.
    runConstant (processor, blockSize, 0.5f, 0.25f);
    setParameter (processor, "PluginState", 0.0f);

    // 0.05 s at 48 kHz is 2400 samples.
    const auto out = process (constantBuffer (2400 + 100, 0.5f, 0.25f));

    EXPECT_NEAR (out.getSample (0, 0), 0.75f, 0.001f);
    // Halfway through the crossfade the output is an equal mix of the processed value 0.75 and
    // each channel's dry value.
    EXPECT_NEAR (out.getSample (0, 1199), 0.5f * 0.75f + 0.5f * 0.5f, 0.001f);
    EXPECT_NEAR (out.getSample (1, 1199), 0.5f * 0.75f + 0.5f * 0.25f, 0.001f);

    // From the crossfade's end the dry input comes through exactly, per channel.
    for (int i = 2400; i < out.getNumSamples(); ++i)
    {
        ASSERT_EQ (out.getSample (0, i), 0.5f) << i;
        ASSERT_EQ (out.getSample (1, i), 0.25f) << i;
    }

    // The output meters report the processed sum (0.75), not the dry signal actually leaving the
    // processor.
    EXPECT_DOUBLE_EQ (processor.outputLevelLeft.load(), 0.75);
    EXPECT_DOUBLE_EQ (processor.outputLevelRight.load(), 0.75);
    EXPECT_DOUBLE_EQ (processor.inputLevelLeft.load(), 0.5);
    EXPECT_DOUBLE_EQ (processor.inputLevelRight.load(), 0.25);

    // The processed signal still follows the controls while off.
    setParameter (processor, "PolarPattern", 0.25f);
    // One second is enough for the rear gain to reach 0, after 3000 samples, and for the old 0.75
    // peak to decay below the new processed level of 0.5.
    runConstant (processor, (int) sampleRate, 0.5f, 0.25f);
    EXPECT_DOUBLE_EQ (processor.outputLevelLeft.load(), 0.5);

    setParameter (processor, "PluginState", 1.0f);
    const auto back = runConstant (processor, settle, 0.5f, 0.25f);
    // Back on and settled, the right channel carries the front-only mix (0.5) instead of its dry
    // 0.25.
    EXPECT_EQ (back.getSample (1, 0), 0.5f);
}

TEST_F (PreparedProcessor, ValuesThatAreNotNumbersChangeNothing)
{
    // Non-default pattern and volume, so any reset caused by a bad value would change the output.
    setParameter (processor, "PolarPattern", 0.25f);
    setParameter (processor, "OutputGain", -12.0f);
    const auto before = runConstant (processor, settle, 0.5f, 0.25f).getSample (0, 0);
    // Cleared so that a raise during the loop below would be caught.
    processor.patternChanged = false;

    // Through the tree, as a host would send them, and straight to the listener.
    for (const auto& paramID : { "PolarPattern", "OutputGain", "PluginState" })
    {
        // Each parameter gets a NaN through the host-facing path and an infinity straight at the
        // listener.
        processor.valueTreeState.getParameter (paramID)->setValueNotifyingHost (std::numeric_limits<float>::quiet_NaN());
        processor.parameterChanged (paramID, std::numeric_limits<float>::infinity());
    }

    EXPECT_EQ (processor.patternValue.load(), 0.25f);
    EXPECT_FALSE (processor.patternChanged.load());

    const auto after = runConstant (processor, settle, 0.5f, 0.25f);
    // Both channels match the earlier output, since the processed signal is the same mono mix on
    // each.
    EXPECT_EQ (after.getSample (0, 0), before);
    EXPECT_EQ (after.getSample (1, 0), before);
}

//==============================================================================
TEST_F (PreparedProcessor, LevelsFollowSampleMagnitudes)
{
    // Negative samples: the meters track magnitudes, and the processed sum of −0.75 reads as 0.75.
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
    // Near rather than equal, because −0.9f + 0.1f is rounded in float before the meter sees it.
    EXPECT_NEAR (processor.outputLevelLeft.load(), 0.8, 1e-7);
}

// The per-sample decay is 10^(−1/rate), so one second of silence multiplies a level by 0.1: a
// level of 0.5 becomes 0.05.
TEST_F (PreparedProcessor, LevelsFallTwentyDecibelsPerSecond)
{
    // A one-sample block sets both input peaks to 0.5, while the processed output is 0.5 − 0.5 =
    // 0.
    process (constantBuffer (1, 0.5f, -0.5f));
    runConstant (processor, (int) sampleRate, 0.0f, 0.0f);

    EXPECT_NEAR (processor.inputLevelLeft.load(), 0.05, 1e-9);
    EXPECT_NEAR (processor.inputLevelRight.load(), 0.05, 1e-9);
    EXPECT_NEAR (processor.outputLevelLeft.load(), 0.0, 1e-12) << "0.5 + -0.5 is silence";
    EXPECT_GE (processor.outputLevelLeft.load(), 0.0);
}

// Non-finite magnitudes are skipped by the peak follower, so the meters keep their finite values.
TEST_F (PreparedProcessor, NonFiniteSamplesDoNotPinTheLevels)
{
    auto bad = constantBuffer (blockSize, 0.25f, 0.25f);
    bad.setSample (0, 10, std::numeric_limits<float>::infinity());
    bad.setSample (1, 20, std::numeric_limits<float>::quiet_NaN());
    process (bad);

    EXPECT_TRUE (std::isfinite (processor.inputLevelLeft.load()));
    EXPECT_TRUE (std::isfinite (processor.inputLevelRight.load()));
    EXPECT_TRUE (std::isfinite (processor.outputLevelLeft.load()));

    // Four seconds is −80 dB: the 0.25 peak falls to 0.000025, below the 0.001 bound, so nothing
    // is held.
    runConstant (processor, 4 * (int) sampleRate, 0.0f, 0.0f);
    EXPECT_LT (processor.inputLevelLeft.load(), 0.001);
    EXPECT_LT (processor.outputLevelLeft.load(), 0.001);
}

TEST (PolarPatternLevels, NotANumberSampleDoesNotHideAPeakNearIt)
{
    // Levels are worked out 16 samples at a time, from the largest magnitude
    // of each stretch; a NaN there must not stand in for the peak. Indices
    // 33 and 37 are four apart, as vector lanes see them.
    struct Case { int peak; int notANumber; bool ramping; };

    const Case cases[] = {
        { 33, 37, false }, { 37, 33, false }, { 33, 34, false },
        { 33, 37, true },  { 37, 33, true },  { 33, 34, true },
    };

    // Samples 32 to 47 form one 16-sample stretch, and each case puts both the peak and the NaN
    // inside it.
    constexpr int length = 64;

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("peak at " + juce::String (c.peak) + ", NaN at " + juce::String (c.notANumber)
                      + (c.ramping ? ", ramping" : ", steady"));

        VaristaneAudioProcessor processor;
        prepareAsHost (processor);
        // The first block leaves levels near 0.5, below the 0.9 peak, so the expected value comes
        // from the peak alone.
        process (processor, constantBuffer (blockSize, 0.5f, 0.0f));

        // The rear gain ramps; with a silent rear the output is the front.
        if (c.ramping)
            setParameter (processor, "PolarPattern", 0.25f);

        // The rear input is silent, so with a front gain of 1 the output equals the front input,
        // NaN included, whether the rear gain ramps or not.
        auto block = constantBuffer (length, 0.0f, 0.0f);
        block.setSample (0, c.peak, 0.9f);
        block.setSample (0, c.notANumber, std::numeric_limits<float>::quiet_NaN());
        process (processor, block);

        // The peak decays once for each sample after it, 63 − peak times, by the end of the
        // 64-sample block.
        const auto expected = (double) 0.9f * std::pow (std::pow (10.0, -1.0 / sampleRate), length - 1 - c.peak);
        EXPECT_NEAR (processor.inputLevelLeft.load(), expected, 1e-9);
        EXPECT_NEAR (processor.outputLevelLeft.load(), expected, 1e-9);
        EXPECT_NEAR (processor.outputLevelRight.load(), expected, 1e-9);
    }
}

// The long block exceeds the prepared block size, so the dry path must handle more samples than
// preparation sized it for.
TEST_F (PreparedProcessor, BlocksLongerThanPreparedKeepTheDrySignal)
{
    // Switched off at the start of one long block: the crossfade ends after
    // 2400 samples, and from there on the output is the untouched input.
    setParameter (processor, "PluginState", 0.0f);

    const int longBlock = 3000;
    auto input = noise (longBlock, 11);
    const auto out = process (input);

    for (int channel = 0; channel < 2; ++channel)
        expectBitIdentical (out.getReadPointer (channel) + 2400, input.getReadPointer (channel) + 2400,
                            longBlock - 2400, "dry signal after the crossfade");

    // Once settled, long blocks stay dry throughout, and short ones after them.
    auto more = noise (4 * blockSize + 77, 12);
    const auto moreOut = process (more);

    for (int channel = 0; channel < 2; ++channel)
        expectBitIdentical (moreOut.getReadPointer (channel), more.getReadPointer (channel), more.getNumSamples(), "settled");

    // A normal-size block after the long ones still passes the left dry input, 0.5, through.
    const auto next = process (constantBuffer (blockSize, 0.5f, 0.25f));
    EXPECT_EQ (next.getSample (0, blockSize - 1), 0.5f);
}

TEST_F (PreparedProcessor, BlocksLongerThanPreparedAreProcessedThroughout)
{
    // Still on: every sample, including those past the prepared size, gets the 0.5 + 0.25 sum.
    const int longBlock = 3 * blockSize + 5;
    const auto out = process (constantBuffer (longBlock, 0.5f, 0.25f));

    for (int i = 0; i < longBlock; ++i)
        ASSERT_EQ (out.getSample (1, i), 0.75f) << i;
}

//==============================================================================
TEST (PolarPatternPreparation, UnpreparedProcessorJumpsToItsTargetsAndBadPreparationsAreIgnored)
{
    // No `prepareAsHost`, only the buses enabled, so the rate is still zero when the first block
    // runs.
    VaristaneAudioProcessor processor;
    processor.enableAllBuses();
    juce::MidiBuffer midi;

    // Before any preparation the rate is 0: no decay, and an unlimited step.
    setParameter (processor, "PolarPattern", 0.25f);
    auto block = constantBuffer (64, 0.5f, 0.25f);
    block.setSample (0, 10, 0.9f);
    // With an unlimited step the rear gain lands on 0 at once, so the right output is the front
    // input itself, including the 0.9 at sample 10.
    processor.processBlock (block, midi);

    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (block.getSample (1, i), i == 10 ? 0.9f : 0.5f) << i;

    EXPECT_EQ (processor.inputLevelLeft.load(), 0.5) << "the level is the last sample's";

    // Preparations with nothing to prepare for keep the earlier set-up.
    processor.prepareToPlay (sampleRate, blockSize);

    // A zero rate, a negative rate, a zero block size and a NaN rate are each given after a valid
    // preparation at 48 kHz.
    for (const auto& bad : { std::make_pair (0.0, blockSize), std::make_pair (-sampleRate, blockSize),
                             std::make_pair (sampleRate, 0), std::make_pair (std::numeric_limits<double>::quiet_NaN(), blockSize) })
    {
        processor.prepareToPlay (bad.first, bad.second);
    }

    // From 0.25 back to 0, the rear gain ramps from 0 toward 1 at 1/3000 per sample, so the first
    // sample adds only 0.25/3000 to the front 0.5.
    setParameter (processor, "PolarPattern", 0.0f);
    block = makeBuffer (blockSize, [] (int channel, int i) { return i > 0 ? 0.0f : (channel == 0 ? 0.5f : 0.25f); });
    processor.processBlock (block, midi);

    EXPECT_NEAR (block.getSample (0, 0), 0.5 + 0.25 / 3000.0, 1e-7) << "still ramping by 16 / 48000";
    // A single 0.5 sample followed by blockSize − 1 silent samples decays 0.5 by blockSize − 1
    // steps of 10^(−1/rate).
    EXPECT_NEAR (processor.inputLevelLeft.load(), 0.5 * std::pow (10.0, -(blockSize - 1) / sampleRate), 1e-9)
        << "still decaying by 20 dB per second";
}

TEST (PolarPatternPreparation, RatesThatGiveNoUsableSetUpKeepTheEarlierOne)
{
    // Each is checked against the set-up it should leave: 48 kHz from the
    // first preparation, or the rate itself when it is usable.
    struct Case { double rate; double expectedRate; };

    const Case cases[] = {
        { std::numeric_limits<double>::infinity(), sampleRate },   // no step, no decay
        { std::numeric_limits<double>::quiet_NaN(), sampleRate },
        { 1.0e300, sampleRate },
        { 1.0e12, sampleRate },       // 0.05 s is more samples than an int holds
        { 4.3e10, sampleRate },       // just past that
        { 1.0e-310, sampleRate },     // 16 / rate overflows: the gains would jump
        { 96000.0, 96000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + juce::String (c.rate));

        VaristaneAudioProcessor processor;
        prepareAsHost (processor);
        // A second preparation at the case's rate, over the valid 48 kHz one from `prepareAsHost`.
        processor.prepareToPlay (c.rate, blockSize);
        juce::MidiBuffer midi;

        // The rear capsule's gain ramps from 1 to 0 by 16 / rate per sample.
        setParameter (processor, "PolarPattern", 0.25f);
        // Going from 1 to 0 at 16/rate per sample takes ceil(rate/16) samples: 3000 at 48 kHz,
        // 6000 at 96 kHz. Two extra samples make sure the landing is inside the block.
        const auto rampLength = (int) std::ceil (c.expectedRate / 16.0);
        auto ramp = constantBuffer (rampLength + 2, 0.0f, 1.0f);
        processor.processBlock (ramp, midi);
        EXPECT_NEAR (ramp.getSample (0, 0), 1.0 - 16.0 / c.expectedRate, 1e-7);
        EXPECT_EQ (ramp.getSample (0, rampLength + 1), 0.0f);

        // Switched off, the rear output reaches the dry rear input on the last
        // sample of the 0.05 s crossfade, not before.
        const auto crossfadeLength = (int) std::floor (0.05 * c.expectedRate);
        // Rebuilds a processed state, and input levels of 0.5, before switching off.
        runConstant (processor, blockSize, 0.5f, 0.25f);
        setParameter (processor, "PluginState", 0.0f);
        const auto fade = process (processor, constantBuffer (crossfadeLength + 1, 0.5f, 0.25f));
        EXPECT_NE (fade.getSample (1, crossfadeLength - 2), 0.25f);
        EXPECT_EQ (fade.getSample (1, crossfadeLength - 1), 0.25f);

        // Levels fall by 20 dB per second of the rate.
        ASSERT_EQ (processor.inputLevelLeft.load(), 0.5);
        // One second of the expected rate must bring 0.5 down to 0.05, which shows the decay was
        // set from that rate.
        runConstant (processor, (int) c.expectedRate, 0.0f, 0.0f);
        EXPECT_NEAR (processor.inputLevelLeft.load(), 0.05, 1e-9);
    }
}

TEST (PolarPatternCrossfade, LastsTheMixersWholeSamplesOfATwentiethOfASecond)
{
    // The mixer counts floor (0.05 * rate) samples. The processor takes the
    // mixer's work over once it has settled; taking over a sample early leaves
    // the mixer a step short, and the next crossfade starts from there.
    struct Case { double rate; int crossfadeLength; };
    // At 44119 Hz, 0.05 s is 2205.95 samples, and the floor gives 2205.
    const Case cases[] = { { 48000.0, 2400 }, { 44119.0, 2205 } };   // 2400 and 2205.95 samples

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("rate " + juce::String (c.rate));

        VaristaneAudioProcessor processor;
        processor.enableAllBuses();
        // Prepared directly at the case's rate rather than at the helper's 48 kHz.
        processor.prepareToPlay (c.rate, blockSize);

        // Front capsule alone: 0.5 on both outputs, against a dry rear of 0.25.
        setParameter (processor, "PolarPattern", 0.25f);
        runConstant (processor, settle, 0.5f, 0.25f);

        // Off, in blocks that end one sample before the crossfade does.
        setParameter (processor, "PluginState", 0.0f);
        // The block ends one sample before the crossfade, and its last sample still sits above the
        // dry rear value.
        const auto off = process (processor, constantBuffer (c.crossfadeLength - 1, 0.5f, 0.25f));
        EXPECT_GT (off.getSample (1, c.crossfadeLength - 2), 0.25f);

        // The crossfade's final sample is the first of the next block, where the output must
        // already be exactly dry.
        const auto offEnd = process (processor, constantBuffer (blockSize, 0.5f, 0.25f));
        EXPECT_EQ (offEnd.getSample (1, 0), 0.25f) << "the crossfade's last sample";

        // On again: the wet share rises from 0 by 1 / length per sample.
        setParameter (processor, "PluginState", 1.0f);
        const auto on = process (processor, constantBuffer (c.crossfadeLength + 1, 0.5f, 0.25f));

        // Output = dry + (wet − dry) · share = 0.25 + 0.25 · share, so (out − 0.25) / 0.25
        // recovers the share of the first sample.
        EXPECT_NEAR ((on.getSample (1, 0) - 0.25) / 0.25, 1.0 / c.crossfadeLength, 1e-6);
        EXPECT_LT (on.getSample (1, c.crossfadeLength - 2), 0.5f);
        // The share reaches 1 on the crossfade's last sample and stays there.
        EXPECT_EQ (on.getSample (1, c.crossfadeLength - 1), 0.5f);
        EXPECT_EQ (on.getSample (1, c.crossfadeLength), 0.5f);
    }
}

//==============================================================================
TEST (PolarPatternLayouts, OtherLayoutsPassThroughAndClearOutputsWithoutInput)
{
    struct Case { int inputs; int outputs; };

    // Only exactly two in and two out is processed; surround layouts included.
    const Case cases[] = { { 1, 2 }, { 2, 1 }, { 1, 1 }, { 0, 2 }, { 2, 6 }, { 6, 6 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.inputs) + " in / " + juce::String (c.outputs) + " out");

        VaristaneAudioProcessor processor;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.inputs));
        layout.outputBuses.add (juce::AudioChannelSet::canonicalChannelSet (c.outputs));
        // The layout must be accepted, or the case would not be testing that layout.
        ASSERT_TRUE (processor.setBusesLayout (layout));

        processor.prepareToPlay (sampleRate, blockSize);
        // Pattern 1 sets both capsule gains toward −1, so any processing would visibly change the
        // passed-through samples.
        setParameter (processor, "PolarPattern", 1.0f);

        juce::MidiBuffer midi;
        const auto numChannels = juce::jmax (c.inputs, c.outputs);
        // Channel 0 ramps up and every other channel ramps down at twice the rate, so each
        // channel's values are distinct and nonzero.
        const auto input = makeBuffer (blockSize, [] (int channel, int i) { return 0.001f * (float) (i + 1) * (channel == 0 ? 1.0f : -2.0f); }, numChannels);

        // Repeated blocks, so a gain ramp that had started in one block would show in later ones.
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

        // The meters stay at zero in these layouts.
        EXPECT_EQ (processor.inputLevelLeft.load(), 0.0);
        EXPECT_EQ (processor.outputLevelRight.load(), 0.0);

        // Back in stereo, the gains start where they were: nothing ramped.
        juce::AudioProcessor::BusesLayout stereoLayout;
        stereoLayout.inputBuses.add (juce::AudioChannelSet::stereo());
        stereoLayout.outputBuses.add (juce::AudioChannelSet::stereo());
        // Switched back to stereo without preparing again.
        ASSERT_TRUE (processor.setBusesLayout (stereoLayout));
        auto stereo = constantBuffer (1, 1.0f, 0.0f);
        processor.processBlock (stereo, midi);
        // One step of 1/3000 below 1 shows the front gain starts from 1: the pattern set during
        // pass-through produced no ramping.
        EXPECT_NEAR (stereo.getSample (0, 0), 1.0 - 1.0 / 3000.0, 1e-7);
    }
}

//==============================================================================
namespace
{
    namespace Kernels = PatternMixKernels;

    /** The algorithm written out sample by sample, levels included: what the
        processor's chunked loops must reproduce.
    */
    void referenceRender (float* front, float* rear, int numSamples, const Kernels::GainSet& targets,
                          Kernels::GainSet& gains, Kernels::LevelSet& levels, double step, double decay)
    {
        // Moves the current value one step toward the target and snaps onto it once within a step,
        // so it never overshoots.
        const auto ramp = [step] (double current, double target)
        {
            if (std::abs (target - current) > step)
                return current > target ? current - step : current + step;

            return target;
        };

        // Peak follower: decays the level by one step, then takes the new magnitude if it is
        // larger and finite, so NaN and infinity only decay the level.
        const auto follow = [decay] (double level, float sample)
        {
            const auto magnitude = (double) std::abs (sample);
            const auto decayed = level * decay;
            return (magnitude > decayed && std::isfinite (magnitude)) ? magnitude : decayed;
        };

        for (int i = 0; i < numSamples; ++i)
        {
            // The gains advance before the sample is mixed, which is why the processor's first
            // output already carries one step.
            gains.front = ramp (gains.front, targets.front);
            gains.rear = ramp (gains.rear, targets.rear);
            gains.output = ramp (gains.output, targets.output);

            const auto l = front[i];
            const auto r = rear[i];
            // Mixed in double and rounded to float once; the kernels must use the same operation
            // order for the outputs to match bit for bit.
            const auto y = (float) ((gains.rear * (double) r + gains.front * (double) l) * gains.output);

            front[i] = y;
            rear[i] = y;

            // The input meters follow the samples read before the buffer was overwritten, and the
            // output meters follow the written value.
            levels.inputLeft = follow (levels.inputLeft, l);
            levels.inputRight = follow (levels.inputRight, r);
            levels.outputLeft = follow (levels.outputLeft, y);
            levels.outputRight = follow (levels.outputRight, y);
        }
    }

    void expectLevelsNear (const Kernels::LevelSet& actual, const Kernels::LevelSet& expected)
    {
        // A relative tolerance of 1e-12, because the kernels take their decay from
        // `makeDecayPowers` rather than multiplying sample by sample, so rounding may differ; a
        // reference of exactly 0 must match exactly.
        const auto near = [] (double a, double b) { return std::abs (a - b) <= 1e-12 * std::abs (b); };

        EXPECT_TRUE (near (actual.inputLeft, expected.inputLeft)) << actual.inputLeft << " vs " << expected.inputLeft;
        EXPECT_TRUE (near (actual.inputRight, expected.inputRight)) << actual.inputRight << " vs " << expected.inputRight;
        EXPECT_TRUE (near (actual.outputLeft, expected.outputLeft)) << actual.outputLeft << " vs " << expected.outputLeft;
        EXPECT_TRUE (near (actual.outputRight, expected.outputRight)) << actual.outputRight << " vs " << expected.outputRight;
    }

    // Per-sample factors at 48 kHz: a −20 dB fall per second, and a gain step of 1/3000.
    const double decay = std::pow (10.0, -1.0 / sampleRate);
    const double step = 16.0 / sampleRate;
}

TEST (PolarPatternKernels, SteadyPathMatchesThePerSampleAlgorithmBitForBit)
{
    const auto powers = Kernels::makeDecayPowers (decay);

    const Kernels::GainSet gainCases[] = {
        { 1.0, 1.0, 1.0 },
        { 0.3, -0.7, 0.25 },
        { -1.0, -1.0, 0.001 },
        { 0.5078125, -0.123, 0.0215774 },
    };

    // Lengths just below, at and above 16, plus long ones, to cover partial and whole stretches.
    for (const auto length : { 1, 15, 16, 17, 1000, 4096 })
    {
        for (const auto& gains : gainCases)
        {
            SCOPED_TRACE (juce::String (length) + " samples, gains " + juce::String (gains.front) + " "
                          + juce::String (gains.rear) + " " + juce::String (gains.output));

            auto reference = noise (length, (unsigned) length);
            auto steady = reference;
            auto perSample = reference;

            // Nonzero starting levels, so the first stretch's decay is checked too.
            const Kernels::LevelSet start { 0.3, 0.01, 0.2, 0.25 };
            auto referenceGains = gains, perSampleGains = gains;
            auto referenceLevels = start, steadyLevels = start, perSampleLevels = start;

            referenceRender (reference.getWritePointer (0), reference.getWritePointer (1), length,
                             gains, referenceGains, referenceLevels, step, decay);
            Kernels::renderSteady (steady.getWritePointer (0), steady.getWritePointer (1), length,
                                   gains, steadyLevels, powers);
            // With the current gains already equal to the targets, the ramping path must also
            // reproduce the steady result.
            Kernels::renderRamping (perSample.getWritePointer (0), perSample.getWritePointer (1), length,
                                    gains, perSampleGains, perSampleLevels, step, powers);

            for (int channel = 0; channel < 2; ++channel)
            {
                expectBitIdentical (steady.getReadPointer (channel), reference.getReadPointer (channel), length, "steady");
                expectBitIdentical (perSample.getReadPointer (channel), reference.getReadPointer (channel), length, "ramping");
            }

            expectLevelsNear (steadyLevels, referenceLevels);
            expectLevelsNear (perSampleLevels, referenceLevels);
        }
    }
}

TEST (PolarPatternKernels, RampingPathMatchesThePerSampleAlgorithmBitForBit)
{
    const auto powers = Kernels::makeDecayPowers (decay);

    struct Case { Kernels::GainSet from, to; };

    const Case cases[] = {
        { { 1.0, 1.0, 1.0 },      { -1.0, -1.0, 1.0 } },      // the longest pattern move
        { { 1.0, 1.0, 1.0 },      { 1.0, 0.0, 0.001 } },      // two gains, different lengths
        { { 0.5, -1.0, 0.3 },     { 0.5 + 1.0 / 6000.0, -1.0, 0.3 } },  // within one step
        { { 0.0, 0.2, 1.0 },      { 0.0, 0.2 + 17.5 / 3000.0, 1.0 } },  // lands inside a chunk
        { { -0.25, 1.0, 0.1 },    { 0.75, -1.0, 0.9 } },
    };

    for (const auto& c : cases)
    {
        // 7 is shorter than one stretch, and 8000 outlasts the longest ramp of 6000 samples.
        for (const auto length : { 7, 16, 333, 8000 })
        {
            SCOPED_TRACE (juce::String (length) + " samples to " + juce::String (c.to.front) + " "
                          + juce::String (c.to.rear) + " " + juce::String (c.to.output));

            auto reference = noise (length, 99);
            auto ramped = reference;

            const Kernels::LevelSet start { 0.0, 0.0, 0.0, 0.0 };
            auto referenceGains = c.from, rampedGains = c.from;
            auto referenceLevels = start, rampedLevels = start;

            referenceRender (reference.getWritePointer (0), reference.getWritePointer (1), length,
                             c.to, referenceGains, referenceLevels, step, decay);
            Kernels::renderRamping (ramped.getWritePointer (0), ramped.getWritePointer (1), length,
                                    c.to, rampedGains, rampedLevels, step, powers);

            for (int channel = 0; channel < 2; ++channel)
                expectBitIdentical (ramped.getReadPointer (channel), reference.getReadPointer (channel), length, "ramping");

            // The final gains must match exactly, because the next call continues from them.
            EXPECT_EQ (rampedGains.front, referenceGains.front);
            EXPECT_EQ (rampedGains.rear, referenceGains.rear);
            EXPECT_EQ (rampedGains.output, referenceGains.output);
            expectLevelsNear (rampedLevels, referenceLevels);
        }
    }
}

TEST (PolarPatternKernels, ProcessBlockMatchesThePerSampleAlgorithmAndJucesMixer)
{
    // The reference pushes every slice through a real dry/wet mixer; the
    // processor folds the mixer's work into its own loop once a crossfade has
    // settled. Changes land mid-ramp and mid-crossfade; some blocks are
    // longer than the prepared size.
    VaristaneAudioProcessor processor;
    prepareAsHost (processor);

    // Prepared for at most blockSize samples per call, which is why the reference below feeds it
    // in slices.
    juce::dsp::DryWetMixer<float> mixer;
    mixer.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });

    Kernels::GainSet gains { 1.0, 1.0, 1.0 };
    Kernels::LevelSet levels { 0.0, 0.0, 0.0, 0.0 };
    // Mirrors the proportion last given to the mixer, starting fully wet.
    auto wet = 1.0f;

    const auto targets = [&processor]
    {
        // Uses the same quantisation and gain law as the pattern tests, but only the pow form of
        // the volume law, so the blocks use volumes of −6 and −20.
        const auto p = std::round ((double) processor.valueTreeState.getRawParameterValue ("PolarPattern")->load() * 128.0) / 128.0;
        const auto v = (double) processor.valueTreeState.getRawParameterValue ("OutputGain")->load() * 0.833;

        return Kernels::GainSet { p < 0.5 ? 1.0 : (p - 0.5) * -4.0 + 1.0,
                                  p < 0.5 ? p * -4.0 + 1.0 : -1.0,
                                  std::pow (10.0, v / 20.0) };
    };

    // Sentinels: a negative pattern or state, or a positive volume, leaves that parameter
    // unchanged.
    struct Block { int length; float pattern; float volume; float state; };

    const Block blocks[] = {
        { 512,  -1.0f,  1.0f, -1.0f },
        { 512,  0.3f,   1.0f, -1.0f },
        { 100,  -1.0f, -6.0f, -1.0f },
        { 2000, -1.0f,  1.0f,  0.0f },   // switch off, long block
        { 512,  0.9f,   1.0f,  1.0f },   // back on mid-crossfade
        { 1300, -1.0f,  1.0f, -1.0f },
        { 3000, -1.0f,  1.0f, -1.0f },   // crossfade settles inside
        { 512,  0.0f,  -20.0f, 0.0f },
        { 4096, -1.0f,  1.0f, -1.0f },
        { 512,  -1.0f,  1.0f, -1.0f },
        { 2398, -1.0f,  1.0f,  1.0f },   // two samples short of the crossfade's end
        { 512,  -1.0f,  1.0f, -1.0f },
    };

    unsigned seed = 100;

    for (const auto& s : blocks)
    {
        if (s.pattern >= 0.0f)  setParameter (processor, "PolarPattern", s.pattern);
        if (s.volume <= 0.0f)   setParameter (processor, "OutputGain", s.volume);
        if (s.state >= 0.0f)    setParameter (processor, "PluginState", s.state);

        auto actual = noise (s.length, seed++);
        auto expected = actual;

        juce::MidiBuffer midi;
        processor.processBlock (actual, midi);

        // Read back from the tree and thresholded above 0.5, the same as the listener's rule.
        const auto wetTarget = processor.valueTreeState.getRawParameterValue ("PluginState")->load() > 0.5f ? 1.0f : 0.0f;

        // The proportion is set only when it changes, so a crossfade in progress carries across
        // blocks.
        if (wetTarget != wet)
        {
            mixer.setWetMixProportion (wetTarget);
            wet = wetTarget;
        }

        // One target set per block, so bit equality requires the processor to apply each block's
        // parameters from its first sample.
        const auto blockTargets = targets();
        const auto whole = juce::dsp::AudioBlock<float> (expected);

        // Splits into prepared-size slices; each slice's dry copy is pushed before the in-place
        // wet render, then mixed.
        for (int start = 0; start < s.length; start += blockSize)
        {
            const auto length = juce::jmin (blockSize, s.length - start);
            const auto slice = whole.getSubBlock ((size_t) start, (size_t) length);

            mixer.pushDrySamples (slice);
            referenceRender (expected.getWritePointer (0) + start, expected.getWritePointer (1) + start, length,
                             blockTargets, gains, levels, step, decay);
            mixer.mixWetSamples (slice);
        }

        for (int channel = 0; channel < 2; ++channel)
            expectBitIdentical (actual.getReadPointer (channel), expected.getReadPointer (channel), s.length, "processBlock");

        // The published meters must equal the reference's running levels at each block's end.
        const Kernels::LevelSet published { processor.inputLevelLeft.load(), processor.inputLevelRight.load(),
                                            processor.outputLevelLeft.load(), processor.outputLevelRight.load() };
        expectLevelsNear (published, levels);
    }
}
