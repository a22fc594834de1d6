#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace KVDrawableHelpers
{
    /** Width by which the kit centres a drawable: a composite's content area,
        else its drawable bounds.
    */
    inline float getDrawableWidth (const juce::Drawable& drawable)
    {
        if (auto* composite = dynamic_cast<const juce::DrawableComposite*> (&drawable))
            return composite->getContentArea().getWidth();

        return drawable.getDrawableBounds().getWidth();
    }
}
