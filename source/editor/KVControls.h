#pragma once

// Marks a widget as a control of the kit, so a KVControlsListener forwards
// its callbacks. Derive from it publicly, next to the JUCE widget class.
class KVControlBase
{
public:
    int tag = 0;
};
