#pragma once

#include "KVPluginProcessorBase.h"
#include "PatternMixKernels.h"

#include <juce_dsp/juce_dsp.h>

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
    std::atomic<float> patternValue { 0.0f };
    std::atomic<bool> patternChanged { false };

    std::atomic<double> inputLevelLeft { 0.0 };
    std::atomic<double> inputLevelRight { 0.0 };
    std::atomic<double> outputLevelLeft { 0.0 };
    std::atomic<double> outputLevelRight { 0.0 };

private:
    using GainSet = PatternMixKernels::GainSet;
    using LevelSet = PatternMixKernels::LevelSet;
    using SettledMix = PatternMixKernels::SettledMix;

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

    PatternMixKernels::DecayPowers decayPowers {};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VaristaneAudioProcessor)
};

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();
