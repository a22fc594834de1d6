#pragma once

#include "KVPluginProcessorBase.h"

#include <juce_dsp/juce_dsp.h>

#include <array>

//==============================================================================
/** Parameter IDs shared by processor and editor; the position is the index. */
struct VaristaneParamDefines
{
    inline static const juce::String paramNames[3] { "PluginState", "PolarPattern", "OutputGain" };
};

//==============================================================================
/** Turns the two capsule channels of a dual-capsule microphone (0 front,
    1 rear) into one mono signal of a chosen first-order polar pattern,
    written to both outputs.
*/
class VaristaneAudioProcessor : public KVPluginProcessorBase
{
public:
    VaristaneAudioProcessor();
    ~VaristaneAudioProcessor() override = default;

    using KVPluginProcessorBase::processBlock;

    void prepareToPlay (double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override;

    juce::AudioProcessorEditor* createEditor() override;

    void parameterChanged (const juce::String& parameterID, float newValue) override;
    void createNonParDataManager() override;

    //==============================================================================
    // Levels decay per sample; the render loops work in chunks of this many
    // samples and weight each sample by the decay still due within its chunk.
    static constexpr int levelChunkLength = 16;
    using DecayPowers = std::array<double, levelChunkLength + 1>;

    struct GainSet
    {
        double front, rear, output;
    };

    struct LevelSet
    {
        double inputLeft, inputRight, outputLeft, outputRight;
    };

    /** The dry/wet mixer's gains once its crossfade has settled. With them the
        render loops write processed * wet + input * dry themselves, exactly
        as the mixer would.
    */
    struct SettledMix
    {
        float wet, dry;
    };

    /** Ramps each gain towards its target by at most rampStep per sample,
        mixes, writes the result to both channels and updates the levels.
        Without a settled mix the processed signal alone is written.
    */
    static void renderRamping (float* front, float* rear, int numSamples,
                               const GainSet& targets, GainSet& gains, LevelSet& levels,
                               double rampStep, const DecayPowers& powers,
                               const SettledMix* settled = nullptr) noexcept;

    /** Gains already at their targets: the output renderRamping would give,
        bit for bit, for less work.
    */
    static void renderSteady (float* front, float* rear, int numSamples,
                              const GainSet& gains, LevelSet& levels, const DecayPowers& powers,
                              const SettledMix* settled = nullptr) noexcept;

    /** decay^k for k = 0 ... levelChunkLength, formed by repeated products. */
    static DecayPowers makeDecayPowers (double decay) noexcept;

    //==============================================================================
    std::atomic<float> patternValue { 0.0f };
    std::atomic<bool> patternChanged { false };

    std::atomic<double> inputLevelLeft { 0.0 };
    std::atomic<double> inputLevelRight { 0.0 };
    std::atomic<double> outputLevelLeft { 0.0 };
    std::atomic<double> outputLevelRight { 0.0 };

private:
    void renderSlice (float* front, float* rear, int numSamples, const GainSet& targets,
                      GainSet& gains, LevelSet& levels, const SettledMix* settled) const noexcept;

    double meterDecay = 0.0;
    juce::dsp::DryWetMixer<float> dryWetMixer;
    std::atomic<float> wetMixTarget { 1.0f };
    float wetMixApplied = 1.0f;
    std::atomic<double> targetGainFront { 1.0 };
    std::atomic<double> targetGainRear { 1.0 };
    double currentGainFront = 1.0;
    double currentGainRear = 1.0;
    double gainRampStep = 0.0;
    std::atomic<double> targetOutputGain { 1.0 };
    double currentOutputGain = 1.0;

    // The dry/wet mixer holds at most this many samples per call; longer host
    // blocks are processed in slices of it.
    int preparedBlockSize = 0;

    // Samples until the mixer's crossfade has settled; from then on its work
    // is folded into the render loops.
    int crossfadeLength = 0;
    int crossfadeSamplesLeft = 0;

    DecayPowers decayPowers {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaristaneAudioProcessor)
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
