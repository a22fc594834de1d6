#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

//==============================================================================
/** JUCE's float parameter, except that a value that is not a number leaves it
    as it was: hosts may hand one over, and JUCE would store it.
*/
class KVParameterFloat : public juce::AudioParameterFloat
{
public:
    using juce::AudioParameterFloat::AudioParameterFloat;

private:
    void setValue (float newValue) override;
};

//==============================================================================
/** JUCE's on/off parameter, except that it only ever holds 0 or 1: a value
    that is not a number leaves it as it was, any other is rounded to off or
    on. JUCE would store the host's value as it is.
*/
class KVParameterBool : public juce::AudioParameterBool
{
public:
    using juce::AudioParameterBool::AudioParameterBool;

private:
    void setValue (float newValue) override;
};
