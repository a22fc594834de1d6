#include "VaristanePluginProcessor.h"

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

    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID (specs.getParamID (0), 1),
                                                            "Plugin State",
                                                            true,
                                                            juce::AudioParameterBoolAttributes()));

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (specs.getParamID (1), 1),
                                                             "Polar Pattern",
                                                             juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f),
                                                             0.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("-")));

    layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID (specs.getParamID (2), 1),
                                                             "Volume",
                                                             juce::NormalisableRange<float> (-60.0f, 0.0f, 0.0f, 1.0f),
                                                             0.0f,
                                                             juce::AudioParameterFloatAttributes().withLabel ("dB")));

    return layout;
}

//==============================================================================
namespace
{
    // A level only follows samples it can hold: an infinite or NaN sample
    // would otherwise pin the meter for good.
    inline double nextLevel (double level, double decay, float sample) noexcept
    {
        const auto magnitude = (double) std::abs (sample);
        const auto decayed = level * decay;

        return (magnitude > decayed && magnitude <= std::numeric_limits<double>::max()) ? magnitude : decayed;
    }

    // Peak of the samples each weighted by the decay still to come within the
    // chunk; weights[j] is the decay power that sample j is owed.
    inline double weightedPeak (const float* samples, const double* weights, int numSamples) noexcept
    {
        double peak = 0.0;

        for (int j = 0; j < numSamples; ++j)
        {
            const auto weighted = (double) std::abs (samples[j]) * weights[j];

            if (weighted > peak && weighted <= std::numeric_limits<double>::max())
                peak = weighted;
        }

        return peak;
    }

    inline double mergePeak (double level, double chunkDecay, double peak) noexcept
    {
        const auto decayed = level * chunkDecay;
        return peak > decayed ? peak : decayed;
    }

    inline double rampTowards (double current, double target, double step) noexcept
    {
        if (std::abs (target - current) > step)
            return current > target ? current - step : current + step;

        return target;
    }

    inline float mix (float front, float rear, double gainFront, double gainRear, double gainOutput) noexcept
    {
        return (float) ((gainRear * (double) rear + gainFront * (double) front) * gainOutput);
    }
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

    // Not prepared yet, so the rate is 0: no decay and an unlimited step,
    // both replaced by prepareToPlay before the first block.
    const auto rate = getSampleRate();
    meterDecay = std::pow (10.0, -1.0 / rate);
    gainRampStep = 16.0 / rate;
    decayPowers = makeDecayPowers (meterDecay);
}

//==============================================================================
void VaristaneAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    // Nothing sensible can be prepared for these; keep the previous set-up.
    if (! (sampleRate > 0.0) || samplesPerBlock <= 0)
        return;

    meterDecay = std::pow (10.0, -1.0 / sampleRate);
    gainRampStep = 16.0 / sampleRate;
    decayPowers = makeDecayPowers (meterDecay);

    dryWetMixer.prepare (juce::dsp::ProcessSpec { sampleRate, (juce::uint32) samplesPerBlock, 2 });
    preparedBlockSize = samplesPerBlock;
}

void VaristaneAudioProcessor::releaseResources() {}

juce::AudioProcessorEditor* VaristaneAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

void VaristaneAudioProcessor::createNonParDataManager() {}

//==============================================================================
void VaristaneAudioProcessor::parameterChanged (const juce::String& parameterID, float newValue)
{
    KVPluginProcessorBase::parameterChanged (parameterID, newValue);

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
VaristaneAudioProcessor::DecayPowers VaristaneAudioProcessor::makeDecayPowers (double decay) noexcept
{
    DecayPowers powers {};
    powers[0] = 1.0;

    // Repeated products, as the per-sample loop forms them.
    for (size_t k = 1; k < powers.size(); ++k)
        powers[k] = powers[k - 1] * decay;

    return powers;
}

void VaristaneAudioProcessor::renderRamping (float* front, float* rear, int numSamples,
                                             const GainSet& targets, GainSet& gains, LevelSet& levels,
                                             double rampStep, double decay) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        gains.front  = rampTowards (gains.front,  targets.front,  rampStep);
        gains.rear   = rampTowards (gains.rear,   targets.rear,   rampStep);
        gains.output = rampTowards (gains.output, targets.output, rampStep);

        const auto l = front[i];
        const auto r = rear[i];
        const auto y = mix (l, r, gains.front, gains.rear, gains.output);

        front[i] = y;
        rear[i] = y;

        levels.inputLeft   = nextLevel (levels.inputLeft,   decay, l);
        levels.inputRight  = nextLevel (levels.inputRight,  decay, r);
        levels.outputLeft  = nextLevel (levels.outputLeft,  decay, y);
        levels.outputRight = nextLevel (levels.outputRight, decay, y);
    }
}

void VaristaneAudioProcessor::renderSteady (float* front, float* rear, int numSamples,
                                            const GainSet& gains, LevelSet& levels,
                                            const DecayPowers& powers) noexcept
{
    // weights[levelChunkLength - m + j] is decay^(m - 1 - j): what sample j of
    // an m-sample chunk still decays by before the chunk ends.
    std::array<double, levelChunkLength> weights;

    for (int j = 0; j < levelChunkLength; ++j)
        weights[(size_t) j] = powers[(size_t) (levelChunkLength - 1 - j)];

    for (int start = 0; start < numSamples; start += levelChunkLength)
    {
        const auto length = juce::jmin (levelChunkLength, numSamples - start);
        const auto* w = weights.data() + (levelChunkLength - length);
        const auto chunkDecay = powers[(size_t) length];

        auto* l = front + start;
        auto* r = rear + start;

        levels.inputLeft  = mergePeak (levels.inputLeft,  chunkDecay, weightedPeak (l, w, length));
        levels.inputRight = mergePeak (levels.inputRight, chunkDecay, weightedPeak (r, w, length));

        for (int j = 0; j < length; ++j)
        {
            const auto y = mix (l[j], r[j], gains.front, gains.rear, gains.output);
            l[j] = y;
            r[j] = y;
        }

        const auto outputPeak = weightedPeak (l, w, length);
        levels.outputLeft  = mergePeak (levels.outputLeft,  chunkDecay, outputPeak);
        levels.outputRight = mergePeak (levels.outputRight, chunkDecay, outputPeak);
    }
}

void VaristaneAudioProcessor::renderSlice (float* front, float* rear, int numSamples,
                                           const GainSet& targets, GainSet& gains, LevelSet& levels) const noexcept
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

        renderRamping (front, rear, done, targets, gains, levels, gainRampStep, meterDecay);
    }

    if (done == numSamples)
        return;

    if (gains.front == targets.front && gains.rear == targets.rear && gains.output == targets.output)
        renderSteady (front + done, rear + done, numSamples - done, gains, levels, decayPowers);
    else
        renderRamping (front + done, rear + done, numSamples - done, targets, gains, levels, gainRampStep, meterDecay);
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
        const auto slice = block.getSubBlock ((size_t) start, (size_t) length);

        dryWetMixer.pushDrySamples (slice);
        renderSlice (front + start, rear + start, length, targets, gains, levels);
        dryWetMixer.mixWetSamples (slice);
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
