#pragma once

#include <PluginHosting.h>

#include <gtest/gtest.h>
#include <string>

// The plug-ins of this build, as the hosting tests load them.
namespace varistane::built
{

inline juce::File builtVst3Bundle()
{
    // The module sits in <bundle>.vst3/Contents/<architecture>-<system>/.
    return juce::File (VARISTANE_VST3_MODULE).getParentDirectory().getParentDirectory().getParentDirectory();
}

inline juce::File builtLv2Bundle()
{
    return juce::File (VARISTANE_LV2_BUNDLE);
}

inline juce::File builtBundle (const std::string& format)
{
    return format == "VST3" ? builtVst3Bundle() : builtLv2Bundle();
}

inline std::string formatTestName (const ::testing::TestParamInfo<std::string>& info)
{
    return info.param;
}

} // namespace varistane::built
