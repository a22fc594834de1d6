#include "KVParameters.h"

#include <cmath>

// The setters below stand in for JUCE 7.0.5's AudioParameterFloat::setValue
// and AudioParameterBool::setValue (store into the private std::atomic<float>
// "value", then call valueChanged with get()). After a JUCE upgrade, check
// that both setters still do only that and that the member is still there
// with that name and type, then update the version checked here.
static_assert (JUCE_MAJOR_VERSION == 7 && JUCE_MINOR_VERSION == 0 && JUCE_BUILDNUMBER == 5,
               "KVParameterFloat/KVParameterBool::setValue copy JUCE 7.0.5's setters: check them against this JUCE");

namespace
{
    // JUCE keeps a parameter's stored value private, and its setter, which
    // these classes replace, is the only thing that writes it. The address of
    // a private member may be named in an explicit instantiation (access is
    // not checked there), which is how the replacements reach it.
    struct FloatValue
    {
        using Member = std::atomic<float> juce::AudioParameterFloat::*;
        friend Member storedValueMember (FloatValue);
    };

    struct BoolValue
    {
        using Member = std::atomic<float> juce::AudioParameterBool::*;
        friend Member storedValueMember (BoolValue);
    };

    template <typename Tag, typename Tag::Member member>
    struct ExposeStoredValue
    {
        friend typename Tag::Member storedValueMember (Tag)   { return member; }
    };

    template struct ExposeStoredValue<FloatValue, &juce::AudioParameterFloat::value>;
    template struct ExposeStoredValue<BoolValue, &juce::AudioParameterBool::value>;

    template <typename Tag, typename Parameter>
    std::atomic<float>& storedValue (Parameter& parameter)
    {
        return parameter.*storedValueMember (Tag());
    }
}

//==============================================================================
void KVParameterFloat::setValue (float newValue)
{
    if (std::isnan (newValue))
        return;

    storedValue<FloatValue> (static_cast<juce::AudioParameterFloat&> (*this)) = convertFrom0to1 (newValue);
    valueChanged (get());
}

void KVParameterBool::setValue (float newValue)
{
    if (std::isnan (newValue))
        return;

    storedValue<BoolValue> (static_cast<juce::AudioParameterBool&> (*this)) = newValue >= 0.5f ? 1.0f : 0.0f;
    valueChanged (get());
}
