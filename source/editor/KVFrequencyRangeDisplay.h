#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

/**
    A plot with a logarithmic frequency axis (20 Hz over ten octaves), a curve
    drawn over it and two draggable handles bound to a low and a high slider.
    The regions around the handles can be shaded; each handle shows its
    frequency in a small value box.
*/
class KVFrequencyRangeDisplay : public juce::Component
{
public:
    KVFrequencyRangeDisplay() = default;

    //==============================================================================
    void resized() override;
    void paint (juce::Graphics& g) override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    void drawLabels (juce::Graphics& g);
    void drawHandles (juce::Graphics& g);

    //==============================================================================
    void setLabels (const juce::String& newLowLabel, const juce::String& newHighLabel);
    void setGrabTolerance (int newTolerance)                        { grabTolerance = newTolerance; }
    void setCurve (const juce::Path& newCurve);

    /** The sliders are not owned; their values are frequencies in Hz. */
    void setSliders (juce::Slider* newLowSlider, juce::Slider* newHighSlider);

    /** Not owned; drawn in place of each handle line when set. */
    void setHandleDrawable (juce::Drawable* newDrawable);

    void setShading (bool belowLow, bool between, bool aboveHigh);

    int getHoveredHandle() const noexcept                           { return hoveredHandle; }
    int getGrabOffset() const noexcept                              { return grabOffset; }
    bool isDragging() const noexcept                                { return dragging; }
    int getDraggedHandle() const noexcept                           { return draggedHandle; }
    juce::Rectangle<int> getPlotArea() const noexcept               { return plotArea; }

    /** Value box of a handle (0 low, 1 high) as last painted. */
    juce::Rectangle<int> getValueBox (int handle) const noexcept;

    /** Position of a frequency on the axis, in component coordinates. */
    float frequencyToX (float frequency) const noexcept;

    /** The texts of the value boxes. */
    static juce::String lowValueText (float frequency);
    static juce::String highValueText (float frequency);

private:
    juce::Slider* getSlider (int handle) const noexcept             { return handle == 0 ? lowSlider : highSlider; }

    juce::Rectangle<int> plotArea;
    juce::String lowLabel, highLabel;
    juce::Rectangle<int> lowLabelArea, highLabelArea;
    int grabTolerance = 4;
    int hoveredHandle = -1;
    juce::Path curve;
    juce::Slider* lowSlider = nullptr;
    juce::Slider* highSlider = nullptr;
    std::array<juce::Rectangle<int>, 2> valueBoxes;
    int grabOffset = 0;
    juce::Drawable* handleDrawable = nullptr;
    bool dragging = false;
    int draggedHandle = -1;
    bool shadeBelowLow = false;
    bool shadeBetween = false;
    bool shadeAboveHigh = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KVFrequencyRangeDisplay)
};
