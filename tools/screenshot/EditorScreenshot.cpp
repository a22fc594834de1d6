// Renders the plug-in's editor offscreen into a PNG, as it looks while audio
// plays: a cardioid pattern, the volume fader a little down and the meters
// showing a tone on both capsules. No display is needed.
//
//   varistane-screenshot <out.png> [scale]

#include "VaristanePluginEditor.h"
#include "VaristanePluginProcessor.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <iostream>
#include <memory>

namespace
{
    // An unknown id is skipped silently. The plain value goes through the parameter's own range,
    // so the gain is given as -8 rather than as a normalised number.
    void setParameter (VaristaneAudioProcessor& processor, const juce::String& id, float plainValue)
    {
        if (auto* parameter = processor.valueTreeState.getParameter (id))
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    // Half a second of a tone, louder on the front capsule than on the rear.
    void playTone (VaristaneAudioProcessor& processor)
    {
        constexpr double sampleRate = 48000.0;
        constexpr int blockSize = 480;

        // Two inputs and two outputs at 48 kHz with 480-sample blocks: 50 blocks give 24,000
        // samples.
        processor.setPlayConfigDetails (2, 2, sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);

        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        int sampleIndex = 0;

        for (int block = 0; block < 50; ++block)
        {
            for (int i = 0; i < blockSize; ++i, ++sampleIndex)
            {
                // sampleIndex keeps counting across blocks, so the 440 Hz phase stays continuous.
                // The second channel is weaker (0.2 against 0.5) and shifted by 0.7 rad.
                const auto phase = 2.0 * juce::MathConstants<double>::pi * 440.0 * sampleIndex / sampleRate;
                buffer.setSample (0, i, (float) (0.5 * std::sin (phase)));
                buffer.setSample (1, i, (float) (0.2 * std::sin (phase + 0.7)));
            }

            processor.processBlock (buffer, midi);
        }
    }
}

int main (int argc, char** argv)
{
    // An argument starting with "-" gets the usage text instead of being taken as a file name.
    if (argc < 2 || juce::String (argv[1]).startsWith ("-"))
    {
        std::cerr << "usage: varistane-screenshot <out.png> [scale]\n";
        return 2;
    }

    const auto scale = argc > 2 ? juce::String (argv[2]).getFloatValue() : 1.0f;

    // Written as a negation so that NaN, which fails both comparisons, is rejected too; text that
    // does not parse gives 0 and is rejected.
    if (! (scale > 0.0f && scale <= 8.0f))
    {
        std::cerr << "scale must be above 0 and at most 8\n";
        return 2;
    }

    // GUI support lasts for this whole block, and the inner scope destroys the processor and
    // editor before it ends.
    juce::ScopedJuceInitialiser_GUI juceInitialiser;

    int result = 0;

    {
        VaristaneAudioProcessor processor;
        setParameter (processor, "PolarPattern", 0.25f);
        setParameter (processor, "OutputGain", -8.0f);
        playTone (processor);

        VaristaneAudioProcessorEditor editor (processor);
        // One manual tick runs the editor's periodic update once. Stopping the timer keeps
        // anything from changing between that tick and the snapshot.
        editor.timerCallback();
        editor.stopTimer();

        // scale multiplies the pixel size, e.g. 2 gives an image twice the editor's width and
        // height.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, scale);
        const juce::File output (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
        // Deleted first because a FileOutputStream on an existing file writes after its old
        // contents.
        output.deleteFile();

        juce::FileOutputStream stream (output);
        juce::PNGImageFormat png;

        if (! stream.openedOk() || ! png.writeImageToStream (image, stream))
        {
            std::cerr << "cannot write " << output.getFullPathName() << "\n";
            result = 1;
        }
        else
        {
            std::cout << output.getFullPathName() << ": " << image.getWidth() << " x " << image.getHeight() << "\n";
        }
    }

    return result;
}
