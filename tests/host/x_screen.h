#pragma once

#include <QRgb>
#include <QString>

#include <optional>

namespace velmo {

// Reads pixels and selections of a test X server; kept apart because Xlib's macros clash with Qt
// and GoogleTest.
class XScreen {
public:
    explicit XScreen(const QString& display);
    ~XScreen();
    XScreen(const XScreen&) = delete;
    XScreen& operator=(const XScreen&) = delete;

    bool open() const { return m_display != nullptr; }
    int width() const;
    int height() const;
    std::optional<QRgb> pixelAt(int x, int y) const;
    // How many of the root window's children are mapped: with no window manager, the
    // programs' windows that are on the screen.
    int mappedWindows() const;
    // Whether any client owns the selection of that name.
    bool selectionOwned(const QString& selection) const;

private:
    void* m_display = nullptr;
};

} // namespace velmo
