// The editor's costs on the message thread: opening it (with the pictures
// still to decode and with them already in JUCE's image cache), one full
// repaint in the software renderer at scale 1 and 2, and one timer tick
// while the meter levels change.

#include "BenchmarkMain.h"
#include "VaristanePluginEditor.h"
#include "VaristanePluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace
{
    // Each iteration times only the editor's construction. Unless the pictures are cached, unused
    // images are dropped from JUCE's image cache before each construction, so every open decodes
    // them again. In the cached case only the first iteration decodes.
    void openEditor (benchmark::State& state, bool picturesCached)
    {
        VaristaneAudioProcessor processor;

        for (auto _ : state)
        {
            if (! picturesCached)
            {
                state.PauseTiming();
                juce::ImageCache::releaseUnusedImages();
                state.ResumeTiming();
            }

            auto editor = std::make_unique<VaristaneAudioProcessorEditor> (processor);
            benchmark::DoNotOptimize (editor.get());

            // Destroying the editor is left out of the timing. It happens inside the loop so its
            // images are no longer in use when the next iteration releases unused ones.
            state.PauseTiming();
            editor.reset();
            state.ResumeTiming();
        }
    }

    void BM_OpenEditorDecodingPictures (benchmark::State& state)    { openEditor (state, false); }
    void BM_OpenEditorPicturesCached (benchmark::State& state)      { openEditor (state, true); }

    void BM_FullRepaint (benchmark::State& state)
    {
        // The argument is 1 or 2. At 2 the target is twice the editor's width and height, so four
        // times the pixels.
        const auto scale = (int) state.range (0);

        VaristaneAudioProcessor processor;
        processor.inputLevelLeft = 0.5;
        processor.inputLevelRight = 0.25;
        processor.outputLevelLeft = 0.4;
        processor.outputLevelRight = 0.4;

        VaristaneAudioProcessorEditor editor (processor);
        // One untimed tick first, so the loop measures painting alone.
        editor.timerCallback();

        juce::Image target (juce::Image::ARGB, editor.getWidth() * scale, editor.getHeight() * scale, true,
                            juce::SoftwareImageType());

        for (auto _ : state)
        {
            // A fresh Graphics each iteration keeps the scale transform from piling up across
            // repaints.
            juce::Graphics g (target);
            g.addTransform (juce::AffineTransform::scale ((float) scale));
            editor.paintEntireComponent (g, true);
        }

        // Reading a pixel after the loop keeps the drawing from being optimised away.
        benchmark::DoNotOptimize (target.getPixelAt (10, 10));
    }

    void BM_TimerTickWithChangingLevels (benchmark::State& state)
    {
        VaristaneAudioProcessor processor;
        VaristaneAudioProcessorEditor editor (processor);
        // The editor's own timer is stopped so only the loop's direct calls tick.
        editor.stopTimer();
        editor.setVisible (true);

        double level = 0.5;

        for (auto _ : state)
        {
            // The level falls 1% per tick, from 0.5 to 0.495 to 0.49005 and so on. It resets to
            // 0.5 after about 390 ticks, so every tick sees new values.
            level = level > 0.01 ? level * 0.99 : 0.5;
            processor.inputLevelLeft = level;
            processor.inputLevelRight = level * 0.5;
            processor.outputLevelLeft = level * 0.8;
            processor.outputLevelRight = level * 0.8;
            editor.timerCallback();
        }
    }
}

BENCHMARK (BM_OpenEditorDecodingPictures)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_OpenEditorPicturesCached)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_FullRepaint)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_TimerTickWithChangingLevels)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    // JUCE's GUI must be set up before any benchmark builds an editor.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    return runBenchmarks (argc, argv);
}
