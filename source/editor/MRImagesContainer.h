#pragma once

#include "MRImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <map>
#include <memory>
#include <vector>

// The named multi-resolution images (and drawables) of the embedded resources.
// A resource name such as "logo2x_png" is split into the base name
// "logo_png" and the scale 2; all scales of one base name share an MRImage.
// The container owns every MRImage and hands out plain pointers to them.
class MRImagesContainer
{
public:
    // Builds the name and extension lists; loads nothing.
    MRImagesContainer();
    virtual ~MRImagesContainer();

    // Fills the container from resourceNames. Returns the number of images
    // plus drawables afterwards.
    int initFromBinaryData();

    // The image stored under a base name, or nullptr.
    MRImage* getMRImage (const juce::String& baseName);

    // Fills an empty container from numImages groups of numScales resource
    // names each. Returns false (changing nothing) when the container is not
    // empty or the table is shorter than numImages * numScales.
    virtual bool InitMRImagesBulkFromBinaryData (const char** names, int count, int numImages, int numScales);

    // Splits a resource name into base name and scale; writes both outputs
    // only when it returns true.
    bool DecodeBaseNameAndScaleFromResourceName (const char* name, juce::String& baseName, float& scale);

    // The decoded image of a named resource, shared through juce::ImageCache
    // so each bitmap is decoded once per process. Invalid when the name is
    // unknown or the bytes do not decode.
    static juce::Image getImageFromBinaryDataAndCacheIt (const char* name);

    std::vector<float> scales;
    juce::StringArray imageExtensions;
    std::map<juce::String, MRImage> images;
    std::map<juce::String, std::shared_ptr<juce::Drawable>> drawables;
    bool flag = false;
    std::vector<juce::String> resourceNames;
    juce::StringArray resourceExtensions;
    juce::CriticalSection lock;

private:
    JUCE_DECLARE_NON_COPYABLE (MRImagesContainer)
};
