/*
 * Wraps one Xlib connection, opened in the constructor and closed in the destructor. On opening it
 * interns a fixed set of atoms and syncs so the server has created them. capture reads a viewable
 * window with XGetImage and turns each pixel into 0xAARRGGBB using the image's channel masks.
 * exposeAgain walks the window tree and clears each window with exposures. Both run their requests
 * under ErrorTrap, which syncs, swaps in a handler that only sets a shared flag, and syncs again
 * to collect errors, so a vanished window makes the call return false.
 */
#include "X11Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace varistane::hosting
{

namespace
{
    ::Display* asDisplay (void* display) { return static_cast<::Display*> (display); }

    // Process-wide flag set by noteError and reset by each ErrorTrap, so only one trap can be
    // active at a time.
    bool requestFailed = false;

    int noteError (::Display*, XErrorEvent*)
    {
        requestFailed = true;
        return 0;
    }

    // Xlib's default handler ends the process on an error; a window that went
    // away must only fail the request. Notes errors while it exists.
    class ErrorTrap
    {
    public:
        explicit ErrorTrap (::Display* d) : display (d)
        {
            // Syncing first makes errors from earlier requests go to the previous handler, not to
            // this trap.
            XSync (display, False);
            requestFailed = false;
            previousHandler = XSetErrorHandler (noteError);
        }

        ~ErrorTrap() { XSetErrorHandler (previousHandler); }

        bool failed() const
        {
            // X errors arrive asynchronously. The sync makes the server answer every request sent
            // so far before the flag is read.
            XSync (display, False);
            return requestFailed;
        }

    private:
        ::Display* display;
        XErrorHandler previousHandler = nullptr;
    };

    // Scales a masked colour channel of a pixel to 8 bits.
    std::uint32_t channel (unsigned long pixel, unsigned long mask)
    {
        // A zero mask means the image has no such channel, and that channel reads as 0.
        if (mask == 0)
            return 0;

        // Finds the mask's lowest set bit: 0xF800 gives shift 11 and maximum 31, so a raw 31
        // scales to 255 and 16 to 131.
        int shift = 0;
        while (((mask >> shift) & 1) == 0)
            ++shift;

        const auto maximum = mask >> shift;
        return (std::uint32_t) (((pixel & mask) >> shift) * 255 / maximum);
    }
} // namespace

X11Display::X11Display()
{
    display = XOpenDisplay (nullptr);

    if (display == nullptr)
        return;

    // The atoms JUCE 7 looks up without creating them.
    for (const auto* name : { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING",
                              "WM_CHANGE_STATE", "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE",
                              "_NET_WM_STATE_HIDDEN" })
        XInternAtom (asDisplay (display), name, False);

    // Passing False creates each missing atom, and the sync makes sure the server has done so
    // before the constructor returns.
    XSync (asDisplay (display), False);
}

X11Display::~X11Display()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

bool X11Display::capture (unsigned long window, int& width, int& height, std::vector<std::uint32_t>& pixels) const
{
    if (display == nullptr)
        return false;

    auto* d = asDisplay (display);

    XImage* image = nullptr;
    bool failed = false;

    {
        const ErrorTrap trap (d);
        XWindowAttributes attributes {};

        // A window that is not viewable is not read, and capture then returns false.
        if (XGetWindowAttributes (d, window, &attributes) != 0 && attributes.map_state == IsViewable)
            image = XGetImage (d, window, 0, 0, (unsigned int) attributes.width, (unsigned int) attributes.height, AllPlanes, ZPixmap);

        failed = trap.failed();
    }

    if (image == nullptr || failed)
    {
        if (image != nullptr)
            XDestroyImage (image);

        return false;
    }

    width = image->width;
    height = image->height;
    // pixels is resized to exactly width × height, so the caller's old contents are replaced, not
    // appended to.
    pixels.resize ((size_t) width * (size_t) height);

    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            const auto pixel = XGetPixel (image, x, y);
            // Alpha is always set to opaque, since the X pixel value carries none.
            pixels[(size_t) y * (size_t) width + (size_t) x] = 0xff000000u
                                                               | channel (pixel, image->red_mask) << 16
                                                               | channel (pixel, image->green_mask) << 8
                                                               | channel (pixel, image->blue_mask);
        }
    }

    XDestroyImage (image);
    return true;
}

bool X11Display::exposeAgain (unsigned long window) const
{
    if (display == nullptr)
        return false;

    auto* d = asDisplay (display);
    const ErrorTrap trap (d);

    // An explicit stack instead of recursion; each window's children are pushed after it is
    // cleared, so the walk goes depth-first from the given window.
    std::vector<::Window> pending { (::Window) window };

    while (! pending.empty())
    {
        const auto w = pending.back();
        pending.pop_back();

        // An empty area with exposures on: the whole window, as if it had
        // just been uncovered.
        XClearArea (d, w, 0, 0, 0, 0, True);

        ::Window root = 0, parent = 0;
        ::Window* children = nullptr;
        unsigned int numChildren = 0;

        // A failed query just stops the descent at that window; the trap still records the error
        // for the result.
        if (XQueryTree (d, w, &root, &parent, &children, &numChildren) != 0 && children != nullptr)
        {
            pending.insert (pending.end(), children, children + numChildren);
            XFree (children);
        }
    }

    // True only when no request made since the trap was set raised an X error.
    return ! trap.failed();
}

} // namespace varistane::hosting
