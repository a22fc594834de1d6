#pragma once

#include "VaristanePluginProcessor.h"

#include <gtest/gtest.h>

#include <functional>

namespace testhelpers
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;

    /** What a format wrapper does before playing: every bus enabled (the
        stereo main buses already are), then the processor prepared.
    */
    inline void prepareAsHost (juce::AudioProcessor& processor, int maximumBlockSize = blockSize)
    {
        processor.enableAllBuses();
        processor.prepareToPlay (sampleRate, maximumBlockSize);
    }
    /** The framework base with no product behaviour, and no state handler
        until a test creates one.
    */
    class BareProcessor : public KVPluginProcessorBase
    {
    public:
        using KVPluginProcessorBase::processBlock;

        void prepareToPlay (double, int) override {}
        void releaseResources() override {}
        void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
        juce::AudioProcessorEditor* createEditor() override { return nullptr; }
        void createNonParDataManager() override {}
    };

    /** Sets a parameter the way a host does, so the change reaches the
        processor through the value tree's listener call.
    */
    inline void setParameter (KVPluginProcessorBase& processor, const juce::String& paramID, float plainValue)
    {
        auto* parameter = processor.valueTreeState.getParameter (paramID);
        ASSERT_NE (parameter, nullptr) << paramID;
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (plainValue));
    }

    inline float getParameter (KVPluginProcessorBase& processor, const juce::String& paramID)
    {
        auto* parameter = processor.valueTreeState.getParameter (paramID);
        return parameter->convertFrom0to1 (parameter->getValue());
    }

    /** A stereo buffer filled from a function of (channel, sample index). */
    inline juce::AudioBuffer<float> makeBuffer (int numSamples, const std::function<float (int, int)>& source, int numChannels = 2)
    {
        juce::AudioBuffer<float> buffer (numChannels, numSamples);

        for (int channel = 0; channel < numChannels; ++channel)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (channel, i, source (channel, i));

        return buffer;
    }

    inline juce::AudioBuffer<float> constantBuffer (int numSamples, float left, float right)
    {
        return makeBuffer (numSamples, [=] (int channel, int) { return channel == 0 ? left : right; });
    }

    /** Processes numSamples of constant input in blocks of blockSize and
        returns the last block.
    */
    inline juce::AudioBuffer<float> runConstant (juce::AudioProcessor& processor, int numSamples, float left, float right)
    {
        juce::MidiBuffer midi;
        juce::AudioBuffer<float> block;

        for (int done = 0; done < numSamples; done += blockSize)
        {
            block = constantBuffer (juce::jmin (blockSize, numSamples - done), left, right);
            processor.processBlock (block, midi);
        }

        return block;
    }
}
