#include "VaristanePluginProcessor.h"
#include "VaristanePluginEditor.h"
#include "KVParameters.h"

#include <cmath>
#include <limits>

//==============================================================================
std::vector<juce::String> getHostParameterIDs()
{
    return { VaristaneParamDefines::paramNames[0],
             VaristaneParamDefines::paramNames[1],
             VaristaneParamDefines::paramNames[2] };
}

juce::AudioProcessorValueTreeState::ParameterLayout createHostParameterLayout (const ParameterSpecs& specs)
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    layout.add (std::make_unique<KVParameterBool> (juce::ParameterID (specs.getParamID (0), 1),
                                                   "Plugin State",
                                                   true,
                                                   juce::AudioParameterBoolAttributes()));

    layout.add (std::make_unique<KVParameterFloat> (juce::ParameterID (specs.getParamID (1), 1),
                                                    "Polar Pattern",
                                                    juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                                                    0.0f,
                                                    juce::AudioParameterFloatAttributes().withLabel ("-")));

    layout.add (std::make_unique<KVParameterFloat> (juce::ParameterID (specs.getParamID (2), 1),
                                                    "Volume",
                                                    juce::NormalisableRange<float> (-60.0f, 0.0f, 0.0f, 1.0f),
                                                    0.0f,
                                                    juce::AudioParameterFloatAttributes().withLabel ("dB")));

    return layout;
}

//==============================================================================
VaristaneAudioProcessor::VaristaneAudioProcessor()
{
    patternValue = 0.0f;
    patternChanged = false;

    wetMixTarget = 1.0f;
    wetMixApplied = 1.0f;

    createPluginStateXMLHandler();

    targetGainFront = 1.0;
    targetGainRear = 1.0;
    currentGainFront = 1.0;
    currentGainRear = 1.0;
    inputLevelLeft = 0.0;
    inputLevelRight = 0.0;
    outputLevelLeft = 0.0;
    outputLevelRight = 0.0;
    targetOutputGain = 1.0;
    currentOutputGain = 1.0;

    // Not prepared yet, so the rate is 0: a decay factor of 0 (a level falls
    // to each new sample at once) and an unlimited step, both replaced by
    // prepareToPlay before the first block.
    const auto rate = getSampleRate();
    meterDecay = std::pow (10.0, -1.0 / rate);
    gainRampStep = 16.0 / rate;
    decayPowers = PatternMixKernels::makeDecayPowers (meterDecay);
}

//==============================================================================
void VaristaneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Nothing sensible can be prepared for these; keep the previous set-up.
    // The crossfade, counted in whole samples, must fit an int (which also
    // keeps the ramp step large enough to move a gain and the meters
    // decaying), and the step must be finite for the gains to ramp at all.
    const auto crossfadeSamples = std::floor (0.05 * sampleRate);
    const auto rampStep = 16.0 / sampleRate;

    if (! (sampleRate > 0.0) || ! std::isfinite (sampleRate) || samplesPerBlock <= 0
         || ! (crossfadeSamples <= (double) std::numeric_limits<int>::max()) || ! std::isfinite (rampStep))
        return;

    meterDecay = std::pow (10.0, -1.0 / sampleRate);
    gainRampStep = rampStep;
    decayPowers = PatternMixKernels::makeDecayPowers (meterDecay);

    dryWetMixer.prepare (juce::dsp::ProcessSpec { sampleRate, (juce::uint32) samplesPerBlock, 2 });
    preparedBlockSize = samplesPerBlock;

    // Preparing settles the mixer at once; a change then fades over the
    // mixer's 0.05 s, counted in whole samples as it counts them.
    crossfadeLength = (int) crossfadeSamples;
    crossfadeSamplesLeft = 0;
}

void VaristaneAudioProcessor::releaseResources() {}

juce::AudioProcessorEditor* VaristaneAudioProcessor::createEditor()
{
    return new VaristaneAudioProcessorEditor (*this);
}

void VaristaneAudioProcessor::createNonParDataManager() {}

//==============================================================================
void VaristaneAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    KVPluginProcessorBase::parameterChanged (parameterID, newValue);

    // A host can hand over NaN, which the parameters pass on unclamped. A
    // value that is not finite would leave the gains and the pattern
    // undefined, so it changes nothing here.
    if (! std::isfinite (newValue))
        return;

    const auto index = paramSpecs.getParamIndex (parameterID);

    if (index == 0)
    {
        wetMixTarget = newValue > 0.5f ? 1.0f : 0.0f;
    }
    else if (index == 1)
    {
        const auto p = std::round ((double) newValue * 128.0) * 0.0078125;

        patternValue = (float) p;
        patternChanged = true;

        if (p < 0.5)
        {
            targetGainFront = 1.0;
            targetGainRear = p * -4.0 + 1.0;
        }
        else
        {
            targetGainFront = (p - 0.5) * -4.0 + 1.0;
            targetGainRear = -1.0;
        }
    }
    else if (index == 2)
    {
        // Three-segment fader law; the segments meet at -40 and -50 dB.
        constexpr double kneeHigh = -40.0;
        constexpr double kneeLow = -46.666666666666664;

        auto a = (double) newValue * 0.833;

        if (kneeLow <= a && a <= kneeHigh)
            a = (kneeHigh - a) * -1.5 + kneeHigh;
        else if (a < kneeLow)
            a = (kneeLow - a) / -0.3 + -50.0;

        if (a >= 0.0)
            a = 0.0;

        if (a < -60.0)
            a = -60.0;

        targetOutputGain = std::pow (10.0, a / 20.0);
    }
}

//==============================================================================
void VaristaneAudioProcessor::renderSlice (float* front, float* rear, int numSamples, const GainSet& targets,
                                           GainSet& gains, LevelSet& levels, const SettledMix* settled) const noexcept
{
    auto done = 0;

    const auto distance = juce::jmax (std::abs (targets.front - gains.front),
                                      std::abs (targets.rear - gains.rear),
                                      std::abs (targets.output - gains.output));

    if (distance != 0.0)
    {
        // Enough samples to finish any ramp (one spare for rounding); a NaN
        // distance means the whole slice.
        const auto needed = std::ceil (distance / gainRampStep) + 1.0;
        done = needed < (double) numSamples ? (int) needed : numSamples;

        PatternMixKernels::renderRamping (front, rear, done, targets, gains, levels, gainRampStep, decayPowers, settled);
    }

    if (done == numSamples)
        return;

    if (gains.front == targets.front && gains.rear == targets.rear && gains.output == targets.output)
        PatternMixKernels::renderSteady (front + done, rear + done, numSamples - done, gains, levels, decayPowers, settled);
    else
        PatternMixKernels::renderRamping (front + done, rear + done, numSamples - done, targets, gains, levels, gainRampStep, decayPowers, settled);
}

void VaristaneAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    if (numInputs != 2 || numOutputs != 2)
    {
        // Pass-through; outputs without an input would otherwise carry garbage.
        for (auto channel = numInputs; channel < juce::jmin (numOutputs, buffer.getNumChannels()); ++channel)
            buffer.clear (channel, 0, numSamples);

        return;
    }

    if (buffer.getNumChannels() < 2)
        return;

    const auto wetTarget = wetMixTarget.load();

    if (wetTarget != wetMixApplied)
    {
        dryWetMixer.setWetMixProportion (wetTarget);
        wetMixApplied = wetTarget;
        crossfadeSamplesLeft = crossfadeLength;
    }

    const GainSet targets { targetGainFront.load(), targetGainRear.load(), targetOutputGain.load() };
    GainSet gains { currentGainFront, currentGainRear, currentOutputGain };
    LevelSet levels { inputLevelLeft.load(), inputLevelRight.load(), outputLevelLeft.load(), outputLevelRight.load() };

    auto* front = buffer.getWritePointer (0);
    auto* rear = buffer.getWritePointer (1);
    const auto block = juce::dsp::AudioBlock<float> (buffer).getSubsetChannelBlock (0, 2);

    // The mixer keeps no more dry samples than it was prepared for, so a host
    // block beyond that size goes through in slices of it.
    const auto sliceLength = preparedBlockSize > 0 ? preparedBlockSize : numSamples;

    for (int start = 0; start < numSamples; start += sliceLength)
    {
        const auto length = juce::jmin (sliceLength, numSamples - start);

        if (preparedBlockSize > 0 && crossfadeSamplesLeft == 0)
        {
            // The mixer's gains are constant now: its dry copy, wet scaling
            // and sum are done inside the render loop, in the same arithmetic.
            const SettledMix settled { wetMixApplied, 1.0f - wetMixApplied };
            renderSlice (front + start, rear + start, length, targets, gains, levels, &settled);
            continue;
        }

        const auto slice = block.getSubBlock ((size_t) start, (size_t) length);

        dryWetMixer.pushDrySamples (slice);
        renderSlice (front + start, rear + start, length, targets, gains, levels, nullptr);
        dryWetMixer.mixWetSamples (slice);

        crossfadeSamplesLeft = juce::jmax (0, crossfadeSamplesLeft - length);
    }

    currentGainFront = gains.front;
    currentGainRear = gains.rear;
    currentOutputGain = gains.output;

    inputLevelLeft = levels.inputLeft;
    inputLevelRight = levels.inputRight;
    outputLevelLeft = levels.outputLeft;
    outputLevelRight = levels.outputRight;
}

//==============================================================================
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VaristaneAudioProcessor();
}
