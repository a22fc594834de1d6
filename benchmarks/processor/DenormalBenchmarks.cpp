// processBlock on denormal input beside the same call on normal input. Each
// case runs two processors block for block, one fed full-scale noise, one the
// case's input, and times both calls; the time shown is the second call's and
// "vs_normal" is its total over the first's. Without flush-to-zero a denormal
// operand can cost a hundred times a normal one.

#include "VaristanePluginProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <random>

namespace
{
    constexpr double sampleRate = 48000.0;
    constexpr int frames = 512;

    enum class Input
    {
        normal,           // the reference itself: vs_normal shows the method's own spread
        denormal,         // 1e-40 on both capsules, signs alternating
        decayingTail,     // noise fading from 1e-36 to 1e-44 over the block
        subnormalLevels   // silence, with the meters' decaying peaks below the smallest normal double
    };

    juce::AudioBuffer<float> makeInput (Input input)
    {
        juce::AudioBuffer<float> buffer (2, frames);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);
        const auto fade = std::pow (10.0f, -8.0f / (float) (frames - 1));

        for (int channel = 0; channel < 2; ++channel)
        {
            auto gain = 1e-36f;

            for (int i = 0; i < frames; ++i, gain *= fade)
            {
                float sample = 0.0f;

                switch (input)
                {
                    case Input::normal:          sample = dist (rng); break;
                    case Input::denormal:        sample = (i + channel) % 2 == 0 ? 1e-40f : -1e-40f; break;
                    case Input::decayingTail:    sample = dist (rng) * gain; break;
                    case Input::subnormalLevels: sample = 0.0f; break;
                }

                buffer.setSample (channel, i, sample);
            }
        }

        return buffer;
    }

    struct Player
    {
        explicit Player (Input inputKind)
            : input (makeInput (inputKind)), subnormalLevels (inputKind == Input::subnormalLevels)
        {
            processor.prepareToPlay (sampleRate, frames);
            processor.parameterChanged ("PolarPattern", 0.3f);
            processor.parameterChanged ("OutputGain", -12.0f);

            // Let every gain reach its target.
            for (int done = 0; done < (int) sampleRate; done += frames)
                play();
        }

        double play()
        {
            if (subnormalLevels)
                for (auto* level : { &processor.inputLevelLeft, &processor.inputLevelRight,
                                     &processor.outputLevelLeft, &processor.outputLevelRight })
                    *level = 1e-310;

            for (int channel = 0; channel < 2; ++channel)
                work.copyFrom (channel, 0, input, channel, 0, frames);

            const auto start = std::chrono::steady_clock::now();
            processor.processBlock (work, midi);
            const auto end = std::chrono::steady_clock::now();

            benchmark::DoNotOptimize (work.getReadPointer (0));
            return std::chrono::duration<double> (end - start).count();
        }

        VaristaneAudioProcessor processor;
        const juce::AudioBuffer<float> input;
        juce::AudioBuffer<float> work { 2, frames };
        juce::MidiBuffer midi;
        const bool subnormalLevels;
    };

    void againstNormal (benchmark::State& state, Input input, bool ramping)
    {
        Player reference (Input::normal), subject (input);

        auto referenceTime = 0.0, subjectTime = 0.0;
        auto flip = false;

        for (auto _ : state)
        {
            if (ramping)
            {
                // Opposite ends of the pattern range: the capsule gains never settle.
                for (auto* p : { &reference.processor, &subject.processor })
                    p->parameterChanged ("PolarPattern", flip ? 0.0f : 1.0f);

                flip = ! flip;
            }

            referenceTime += reference.play();
            const auto time = subject.play();
            subjectTime += time;
            state.SetIterationTime (time);
        }

        state.counters["vs_normal"] = referenceTime > 0.0 ? subjectTime / referenceTime : 0.0;
    }
}

BENCHMARK_CAPTURE (againstNormal, normal_steady, Input::normal, false)->UseManualTime();
BENCHMARK_CAPTURE (againstNormal, denormal_steady, Input::denormal, false)->UseManualTime();
BENCHMARK_CAPTURE (againstNormal, tail_steady, Input::decayingTail, false)->UseManualTime();
BENCHMARK_CAPTURE (againstNormal, levels_steady, Input::subnormalLevels, false)->UseManualTime();
BENCHMARK_CAPTURE (againstNormal, normal_ramping, Input::normal, true)->UseManualTime();
BENCHMARK_CAPTURE (againstNormal, denormal_ramping, Input::denormal, true)->UseManualTime();
BENCHMARK_CAPTURE (againstNormal, tail_ramping, Input::decayingTail, true)->UseManualTime();
BENCHMARK_CAPTURE (againstNormal, levels_ramping, Input::subnormalLevels, true)->UseManualTime();
