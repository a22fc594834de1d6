#include "VaristanePluginProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VaristaneAudioProcessor();
}
