#pragma once

#include "MRImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

// The picture a button draws: a multi-resolution bitmap or a drawable.
// Always held through std::shared_ptr; the MRImage is not owned (its
// container outlives the buttons), the drawable is shared.
class KVImage
{
public:
    int isDrawable = 0;   // 0: mrImage is the picture, otherwise drawable
    std::shared_ptr<juce::Drawable> drawable;
    MRImage* mrImage = nullptr;
};
