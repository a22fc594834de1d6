#pragma once

#include <cstdint>
#include <vector>

namespace varistane::hosting
{

/** A connection to the default X display, for what JUCE's windowing does not
    offer a host.

    On a display without a window manager (a bare Xvfb) some atoms that a
    window manager creates are missing, and JUCE 7 then sends X requests
    naming atom 0, which the server answers with a fatal BadAtom error.
    Opening this creates them. Every JUCE, the host's and each plug-in's own
    copy, reads the atoms once as it first connects, which a plug-in does
    while it loads: open this before loading a plug-in whose editor will be
    shown, and keep it while windows exist (the connection keeps the server
    from resetting and forgetting the atoms).

    Kept apart from JUCE code: Xlib's macros clash with JUCE's names.
*/
class X11Display
{
public:
    X11Display();
    ~X11Display();

    X11Display (const X11Display&) = delete;
    X11Display& operator= (const X11Display&) = delete;

    /** Reads a mapped window's pixels, those of its child windows included, as
        0xAARRGGBB values row by row. False when the window cannot be read.
    */
    bool capture (unsigned long window, int& width, int& height, std::vector<std::uint32_t>& pixels) const;

    /** Asks the X server to expose a window and every window inside it again,
        so that whoever owns them repaints them. False when it cannot.
    */
    bool exposeAgain (unsigned long window) const;

private:
    void* display = nullptr;
};

} // namespace varistane::hosting
