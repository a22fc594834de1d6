#include "VaristanePluginProcessor.h"
#include "VaristanePluginEditor.h"
#include "KVParameters.h"

#include <cmath>
#include <limits>

// SSE2 is part of every x86-64 target; the vector paths give the scalar
// paths' results exactly and only save time.
#if JUCE_INTEL && (defined (__SSE2__) || defined (_M_X64))
 #define VARISTANE_SSE2 1
 #include <emmintrin.h>
#else
 #define VARISTANE_SSE2 0
#endif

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
namespace
{
    using Processor = VaristaneAudioProcessor;
    constexpr int chunkLength = Processor::levelChunkLength;
    static_assert (chunkLength % 4 == 0, "the vector paths work four frames at a time");

    // Decay still due for each sample of a chunk: weights[chunkLength - m + j]
    // is decay^(m - 1 - j) for sample j of an m-sample chunk.
    using ChunkWeights = std::array<double, chunkLength>;

    ChunkWeights makeWeights (const Processor::DecayPowers& powers) noexcept
    {
        ChunkWeights weights;

        for (int j = 0; j < chunkLength; ++j)
            weights[(size_t) j] = powers[(size_t) (chunkLength - 1 - j)];

        return weights;
    }

    struct RenderContext
    {
        const Processor::DecayPowers& powers;
        ChunkWeights weights;
        const Processor::SettledMix* settled;
    };

    inline float mix (float front, float rear, double gainFront, double gainRear, double gainOutput) noexcept
    {
        return (float) ((gainRear * (double) rear + gainFront * (double) front) * gainOutput);
    }

    inline double rampTowards (double current, double target, double step) noexcept
    {
        if (std::abs (target - current) > step)
            return current > target ? current - step : current + step;

        return target;
    }

    //==============================================================================
    // A level only follows samples it can hold: an infinite or NaN sample
    // would otherwise pin the meter for good.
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

    // The level after a chunk whose largest magnitude is bound. Each sample
    // replaces the decaying level when strictly greater, so only the best
    // weighted sample can win, and none can when even the bound does not.
    inline double chunkLevel (double level, float bound, const float* samples, int numSamples,
                              const double* weights, double chunkDecay) noexcept
    {
        const auto decayed = level * chunkDecay;

        if (! ((double) bound > decayed))
            return decayed;

        const auto peak = weightedPeak (samples, weights, numSamples);
        return peak > decayed ? peak : decayed;
    }

   #if VARISTANE_SSE2
    // MAXPS returns its second operand when either is NaN, so a NaN sample
    // leaves the running bound alone.
    forcedinline __m128 raiseBound (__m128 bound, __m128 samples) noexcept
    {
        return _mm_max_ps (_mm_andnot_ps (_mm_set1_ps (-0.0f), samples), bound);
    }

    forcedinline float largestLane (__m128 v) noexcept
    {
        v = _mm_max_ps (v, _mm_movehl_ps (v, v));
        v = _mm_max_ss (v, _mm_shuffle_ps (v, v, 1));
        return _mm_cvtss_f32 (v);
    }

    forcedinline void writeFour (float* front, float* rear, __m128 processed, __m128 frontIn, __m128 rearIn,
                                 const Processor::SettledMix* settled) noexcept
    {
        if (settled != nullptr)
        {
            const auto wet = _mm_set1_ps (settled->wet);
            const auto dry = _mm_set1_ps (settled->dry);
            const auto scaled = _mm_mul_ps (processed, wet);

            _mm_storeu_ps (front, _mm_add_ps (scaled, _mm_mul_ps (frontIn, dry)));
            _mm_storeu_ps (rear, _mm_add_ps (scaled, _mm_mul_ps (rearIn, dry)));
        }
        else
        {
            _mm_storeu_ps (front, processed);
            _mm_storeu_ps (rear, processed);
        }
    }
   #endif

    // Largest magnitude, NaN ignored.
    inline float magnitudeBound (const float* samples, int numSamples) noexcept
    {
       #if VARISTANE_SSE2
        if (numSamples == chunkLength)
        {
            auto bound = _mm_setzero_ps();

            for (int j = 0; j < chunkLength; j += 4)
                bound = raiseBound (bound, _mm_loadu_ps (samples + j));

            return largestLane (bound);
        }
       #endif

        float bound = 0.0f;

        for (int j = 0; j < numSamples; ++j)
        {
            const auto magnitude = std::abs (samples[j]);
            bound = magnitude > bound ? magnitude : bound;
        }

        return bound;
    }

    forcedinline void updateLevels (Processor::LevelSet& levels, const float* front, const float* rear,
                                    const float* processed, int numSamples,
                                    float frontBound, float rearBound, float processedBound,
                                    const RenderContext& context) noexcept
    {
        const auto* weights = context.weights.data() + (chunkLength - numSamples);
        const auto chunkDecay = context.powers[(size_t) numSamples];

        levels.inputLeft = chunkLevel (levels.inputLeft, frontBound, front, numSamples, weights, chunkDecay);
        levels.inputRight = chunkLevel (levels.inputRight, rearBound, rear, numSamples, weights, chunkDecay);

        // Both outputs carry the same signal; their levels differ only if
        // their histories do.
        const auto outputsAgree = levels.outputLeft == levels.outputRight;
        levels.outputLeft = chunkLevel (levels.outputLeft, processedBound, processed, numSamples, weights, chunkDecay);
        levels.outputRight = outputsAgree ? levels.outputLeft
                                          : chunkLevel (levels.outputRight, processedBound, processed, numSamples, weights, chunkDecay);
    }

    void writeOutput (float* front, float* rear, const float* processed, int numSamples,
                      const Processor::SettledMix* settled) noexcept
    {
       #if VARISTANE_SSE2
        if (numSamples == chunkLength)
        {
            for (int j = 0; j < chunkLength; j += 4)
                writeFour (front + j, rear + j, _mm_loadu_ps (processed + j),
                           _mm_loadu_ps (front + j), _mm_loadu_ps (rear + j), settled);

            return;
        }
       #endif

        if (settled != nullptr)
        {
            // The mixer's own arithmetic: processed * wet, plus input * dry.
            for (int j = 0; j < numSamples; ++j)
            {
                front[j] = processed[j] * settled->wet + front[j] * settled->dry;
                rear[j] = processed[j] * settled->wet + rear[j] * settled->dry;
            }
        }
        else
        {
            for (int j = 0; j < numSamples; ++j)
            {
                front[j] = processed[j];
                rear[j] = processed[j];
            }
        }
    }

    //==============================================================================
    // Per-sample ramps of one chunk. Far from its target a gain moves by the
    // full step on every sample of the chunk, which is what the comparison
    // would decide anyway; only near the target is it tested sample by sample.
    void rampAndMix (const float* front, const float* rear, float* processed, int numSamples,
                     const Processor::GainSet& targets, Processor::GainSet& gains, double step) noexcept
    {
        const auto moveFront = gains.front != targets.front;
        const auto moveRear = gains.rear != targets.rear;
        const auto moveOutput = gains.output != targets.output;

        const auto margin = (double) (numSamples + 2) * step;
        const auto isFar = [margin] (bool moving, double current, double target)
        {
            return ! moving || std::abs (target - current) > margin;
        };

        if (isFar (moveFront, gains.front, targets.front)
             && isFar (moveRear, gains.rear, targets.rear)
             && isFar (moveOutput, gains.output, targets.output))
        {
            const auto stepFront = gains.front > targets.front ? -step : step;
            const auto stepRear = gains.rear > targets.rear ? -step : step;
            const auto stepOutput = gains.output > targets.output ? -step : step;

            auto gainFront = gains.front, gainRear = gains.rear, gainOutput = gains.output;

            for (int j = 0; j < numSamples; ++j)
            {
                if (moveFront)  gainFront += stepFront;
                if (moveRear)   gainRear += stepRear;
                if (moveOutput) gainOutput += stepOutput;

                processed[j] = mix (front[j], rear[j], gainFront, gainRear, gainOutput);
            }

            gains = { gainFront, gainRear, gainOutput };
            return;
        }

        for (int j = 0; j < numSamples; ++j)
        {
            gains.front = rampTowards (gains.front, targets.front, step);
            gains.rear = rampTowards (gains.rear, targets.rear, step);
            gains.output = rampTowards (gains.output, targets.output, step);

            processed[j] = mix (front[j], rear[j], gains.front, gains.rear, gains.output);
        }
    }

    // A chunk whose gains are set sample by sample: ramping chunks, and the
    // short tail of a slice.
    template <bool ramping>
    void renderChunkScalar (float* front, float* rear, int numSamples,
                            const Processor::GainSet& targets, Processor::GainSet& gains,
                            Processor::LevelSet& levels, double step, const RenderContext& context) noexcept
    {
        float processed[chunkLength];

        if constexpr (ramping)
        {
            rampAndMix (front, rear, processed, numSamples, targets, gains, step);
        }
        else
        {
            for (int j = 0; j < numSamples; ++j)
                processed[j] = mix (front[j], rear[j], gains.front, gains.rear, gains.output);
        }

        updateLevels (levels, front, rear, processed, numSamples,
                      magnitudeBound (front, numSamples), magnitudeBound (rear, numSamples),
                      magnitudeBound (processed, numSamples), context);

        writeOutput (front, rear, processed, numSamples, context.settled);
    }

    //==============================================================================
   #if VARISTANE_SSE2
    // Four frames of the same double arithmetic at once: conversions, products
    // and the sum are exact lane for lane what the scalar code does.
    forcedinline __m128 mixFour (__m128 front, __m128 rear, __m128d gainFront, __m128d gainRear, __m128d gainOutput) noexcept
    {
        const auto frontLow = _mm_cvtps_pd (front);
        const auto frontHigh = _mm_cvtps_pd (_mm_movehl_ps (front, front));
        const auto rearLow = _mm_cvtps_pd (rear);
        const auto rearHigh = _mm_cvtps_pd (_mm_movehl_ps (rear, rear));

        const auto low = _mm_mul_pd (_mm_add_pd (_mm_mul_pd (gainRear, rearLow), _mm_mul_pd (gainFront, frontLow)), gainOutput);
        const auto high = _mm_mul_pd (_mm_add_pd (_mm_mul_pd (gainRear, rearHigh), _mm_mul_pd (gainFront, frontHigh)), gainOutput);

        return _mm_movelh_ps (_mm_cvtpd_ps (low), _mm_cvtpd_ps (high));
    }

    // A full chunk at constant gains, kept in registers from load to store.
    void renderChunkSteady (float* front, float* rear, const Processor::GainSet& gains,
                            Processor::LevelSet& levels, const RenderContext& context) noexcept
    {
        constexpr int quads = chunkLength / 4;

        const auto gainFront = _mm_set1_pd (gains.front);
        const auto gainRear = _mm_set1_pd (gains.rear);
        const auto gainOutput = _mm_set1_pd (gains.output);

        __m128 frontIn[quads], rearIn[quads], processed[quads];
        auto frontBound = _mm_setzero_ps(), rearBound = _mm_setzero_ps(), processedBound = _mm_setzero_ps();

        for (int q = 0; q < quads; ++q)
        {
            frontIn[q] = _mm_loadu_ps (front + 4 * q);
            rearIn[q] = _mm_loadu_ps (rear + 4 * q);
            processed[q] = mixFour (frontIn[q], rearIn[q], gainFront, gainRear, gainOutput);

            frontBound = raiseBound (frontBound, frontIn[q]);
            rearBound = raiseBound (rearBound, rearIn[q]);
            processedBound = raiseBound (processedBound, processed[q]);
        }

        alignas (16) float processedSamples[chunkLength];

        for (int q = 0; q < quads; ++q)
            _mm_store_ps (processedSamples + 4 * q, processed[q]);

        updateLevels (levels, front, rear, processedSamples, chunkLength,
                      largestLane (frontBound), largestLane (rearBound), largestLane (processedBound), context);

        for (int q = 0; q < quads; ++q)
            writeFour (front + 4 * q, rear + 4 * q, processed[q], frontIn[q], rearIn[q], context.settled);
    }
   #endif

    //==============================================================================
    template <bool ramping>
    void renderChunks (float* front, float* rear, int numSamples,
                       const Processor::GainSet& targets, Processor::GainSet& gains,
                       Processor::LevelSet& levels, double step, const RenderContext& context) noexcept
    {
        auto start = 0;

        for (; start + chunkLength <= numSamples; start += chunkLength)
        {
           #if VARISTANE_SSE2
            if constexpr (! ramping)
            {
                renderChunkSteady (front + start, rear + start, gains, levels, context);
                continue;
            }
           #endif

            renderChunkScalar<ramping> (front + start, rear + start, chunkLength, targets, gains, levels, step, context);
        }

        if (start < numSamples)
            renderChunkScalar<ramping> (front + start, rear + start, numSamples - start, targets, gains, levels, step, context);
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

    // Preparing settles the mixer at once; a change then fades over the
    // mixer's 0.05 s, counted in whole samples as it counts them.
    crossfadeLength = (int) std::floor (0.05 * sampleRate);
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
                                             double rampStep, const DecayPowers& powers,
                                             const SettledMix* settled) noexcept
{
    const RenderContext context { powers, makeWeights (powers), settled };
    renderChunks<true> (front, rear, numSamples, targets, gains, levels, rampStep, context);
}

void VaristaneAudioProcessor::renderSteady (float* front, float* rear, int numSamples,
                                            const GainSet& gains, LevelSet& levels, const DecayPowers& powers,
                                            const SettledMix* settled) noexcept
{
    const RenderContext context { powers, makeWeights (powers), settled };
    auto unchanged = gains;
    renderChunks<false> (front, rear, numSamples, gains, unchanged, levels, 0.0, context);
}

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

        renderRamping (front, rear, done, targets, gains, levels, gainRampStep, decayPowers, settled);
    }

    if (done == numSamples)
        return;

    if (gains.front == targets.front && gains.rear == targets.rear && gains.output == targets.output)
        renderSteady (front + done, rear + done, numSamples - done, gains, levels, decayPowers, settled);
    else
        renderRamping (front + done, rear + done, numSamples - done, targets, gains, levels, gainRampStep, decayPowers, settled);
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
