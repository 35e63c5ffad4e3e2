/*
 * Wraps one Xlib connection, opened in the constructor and closed in the destructor, and answers
 * questions about its default screen and root window. Each query first checks the connection and
 * returns 0, nullopt or false when the display could not be opened, so a failed open gives empty
 * answers instead of a crash. The connection is held as an untyped pointer and cast back to
 * Display in each method, so Xlib types stay inside this file.
 */
#include "x_screen.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace velmo {

XScreen::XScreen(const QString& display) : m_display(XOpenDisplay(display.toLocal8Bit().data()))
{
}

XScreen::~XScreen()
{
    if (m_display)
        XCloseDisplay(static_cast<Display*>(m_display));
}

int XScreen::width() const
{
    auto* display = static_cast<Display*>(m_display);
    return display ? DisplayWidth(display, DefaultScreen(display)) : 0;
}

int XScreen::height() const
{
    auto* display = static_cast<Display*>(m_display);
    return display ? DisplayHeight(display, DefaultScreen(display)) : 0;
}

std::optional<QRgb> XScreen::pixelAt(int x, int y) const
{
    auto* display = static_cast<Display*>(m_display);
    if (!display)
        return std::nullopt;
    // Reads a 1x1 image of the root window at (x, y) with all planes, so only the one pixel's
    // value comes back.
    XImage* image = XGetImage(display, DefaultRootWindow(display), x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return std::nullopt;
    const unsigned long pixel = XGetPixel(image, 0, 0);
    // The image is freed before the colour is built, because only the raw pixel value is needed
    // from here on.
    XDestroyImage(image);
    // Red comes from bits 16 to 23, green from 8 to 15 and blue from 0 to 7: a pixel of 0x336699
    // gives qRgb(0x33, 0x66, 0x99).
    return qRgb(int((pixel >> 16) & 0xFF), int((pixel >> 8) & 0xFF), int(pixel & 0xFF));
}

int XScreen::mappedWindows() const
{
    auto* display = static_cast<Display*>(m_display);
    if (!display)
        return 0;
    Window root = None;
    Window parent = None;
    Window* children = nullptr;
    unsigned int count = 0;
    // On failure there is no children list to free, so it returns at once.
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    // A window may go before its attributes are read: that is no window, not the end of the
    // test program.
    const XErrorHandler previous = XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    int mapped = 0;
    for (unsigned int index = 0; index < count; ++index) {
        XWindowAttributes attributes{};
        // Counts only windows that are viewable; a child that is unmapped, or that fails the
        // attribute read, is not counted.
        if (XGetWindowAttributes(display, children[index], &attributes) &&
            attributes.map_state == IsViewable)
            ++mapped;
    }
    // The previous handler is put back before returning, so errors elsewhere in the program reach
    // it again.
    XSetErrorHandler(previous);
    if (children)
        XFree(children);
    return mapped;
}

bool XScreen::selectionOwned(const QString& selection) const
{
    auto* display = static_cast<Display*>(m_display);
    // XInternAtom with False creates the atom if the name is new; an owner of None means no client
    // holds the selection.
    return display &&
           XGetSelectionOwner(
               display, XInternAtom(display, selection.toLatin1().constData(), False)) != None;
}

} // namespace velmo
