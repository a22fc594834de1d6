// processBlock against a baseline that only copies the same buffers in and
// out, as a host would around the call. Prints the time per frame and, at the
// end, each case's time as a multiple of the baseline of the same size.

#include "VaristanePluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <map>
#include <random>
#include <unistd.h>

namespace
{
    constexpr double sampleRate = 48000.0;

    juce::AudioBuffer<float> makeNoise (int numSamples)
    {
        juce::AudioBuffer<float> buffer (2, numSamples);
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> dist (-1.0f, 1.0f);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, dist (rng));

        return buffer;
    }

    void copyBuffer (const juce::AudioBuffer<float>& from, juce::AudioBuffer<float>& to)
    {
        for (int channel = 0; channel < 2; ++channel)
            to.copyFrom (channel, 0, from, channel, 0, from.getNumSamples());
    }

    void setPerFrameCounter (benchmark::State& state, int frames)
    {
        // Seconds per frame, shown with an SI prefix ("1.5n" is 1.5 ns).
        state.counters["per_frame"] = benchmark::Counter ((double) state.iterations() * frames,
                                                          benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    }

    void baseline (benchmark::State& state)
    {
        const auto frames = (int) state.range (0);
        const auto input = makeNoise (frames);
        juce::AudioBuffer<float> work (2, frames), output (2, frames);

        for (auto _ : state)
        {
            copyBuffer (input, work);
            benchmark::ClobberMemory();
            copyBuffer (work, output);
            benchmark::DoNotOptimize (output.getReadPointer (0));
        }

        setPerFrameCounter (state, frames);
    }

    void process (benchmark::State& state, bool ramping)
    {
        const auto frames = (int) state.range (0);
        const auto input = makeNoise (frames);
        juce::AudioBuffer<float> work (2, frames), output (2, frames);
        juce::MidiBuffer midi;

        VaristaneAudioProcessor processor;
        processor.enableAllBuses();
        processor.prepareToPlay (sampleRate, frames);

        const juce::String patternID ("PolarPattern"), gainID ("OutputGain");
        processor.parameterChanged (patternID, 0.3f);
        processor.parameterChanged (gainID, -12.0f);

        // Let every gain reach its target.
        for (int done = 0; done < (int) sampleRate; done += frames)
        {
            copyBuffer (input, work);
            processor.processBlock (work, midi);
        }

        auto flip = false;

        for (auto _ : state)
        {
            if (ramping)
            {
                // Opposite ends of the pattern range: the capsule gains never settle.
                processor.parameterChanged (patternID, flip ? 0.0f : 1.0f);
                flip = ! flip;
            }

            copyBuffer (input, work);
            processor.processBlock (work, midi);
            copyBuffer (work, output);
            benchmark::DoNotOptimize (output.getReadPointer (0));
        }

        setPerFrameCounter (state, frames);
    }

    void steady (benchmark::State& state)   { process (state, false); }
    void ramping (benchmark::State& state)  { process (state, true); }

    /** Console output plus a closing table of ratios to the baseline: of the
        medians when the cases are repeated, else of the single measurements.
        Spreads (stddev, cv) and means have no ratio worth printing.
    */
    class RatioReporter : public benchmark::ConsoleReporter
    {
    public:
        using ConsoleReporter::ConsoleReporter;

        void ReportRuns (const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns (runs);

            for (const auto& run : runs)
            {
                if (run.error_occurred)
                    continue;

                if (run.run_type == Run::RT_Iteration)
                    measured[run.run_name.str()] = run.GetAdjustedRealTime();
                else if (run.aggregate_name == "median")
                    medians[run.run_name.str()] = run.GetAdjustedRealTime();
            }
        }

        void printRatios() const
        {
            const auto& times = medians.empty() ? measured : medians;

            std::printf ("\nTime per block as a multiple of the copy-only baseline%s:\n",
                         medians.empty() ? "" : " (medians)");

            for (const auto& [name, time] : times)
            {
                const auto slash = name.find ('/');

                if (slash == std::string::npos || name.compare (0, slash, "baseline") == 0)
                    continue;

                const auto base = times.find ("baseline" + name.substr (slash));

                if (base != times.end() && base->second > 0.0)
                    std::printf ("  %-20s %6.2fx\n", name.c_str(), time / base->second);
            }
        }

    private:
        std::map<std::string, double> measured, medians;
    };
}

BENCHMARK (baseline)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (steady)->Arg (64)->Arg (512)->Arg (4096);
BENCHMARK (ramping)->Arg (64)->Arg (512)->Arg (4096);

int main (int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    // Colour codes only for a terminal, never into a file or a pipe.
    RatioReporter reporter (isatty (fileno (stdout)) != 0 ? RatioReporter::OO_ColorTabular
                                                          : RatioReporter::OO_Tabular);
    benchmark::RunSpecifiedBenchmarks (&reporter);
    reporter.printRatios();
    benchmark::Shutdown();
    return 0;
}
