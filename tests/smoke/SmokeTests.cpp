/*
 * Checks that the processor reports its product name.
 */
#include <gtest/gtest.h>
#include "VaristanePluginProcessor.h"

TEST (Smoke, ProcessorReportsItsName)
{
    VaristaneAudioProcessor processor;
    EXPECT_EQ (processor.getName(), juce::String ("Varistane v2"));
}
