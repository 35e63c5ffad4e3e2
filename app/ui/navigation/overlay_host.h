#pragma once

#include "core/utils/async_utils.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <vector>

namespace velmo {

enum class OverlayKind {
    // Centred on a dimming barrier.
    dialog,
    // Covers the whole window.
    fullWindow
};

struct OverlayOptions {
    OverlayKind kind = OverlayKind::dialog;
    // A tap on the barrier outside the dialog closes it without a result.
    bool barrierDismissible = true;
    QColor barrierColour = QColor(0, 0, 0, 0x8A);
};

// The in-window dialogs and full-window overlays, stacked over the pages, the newest on top.
// Each one is awaited until it closes; its task gives the result it was closed with, or an
// invalid QVariant when the barrier dismissed it or the host went away.
class OverlayHost : public QWidget {
public:
    explicit OverlayHost(QWidget* parent = nullptr);
    ~OverlayHost() override;

    // The host of the live root, or null.
    static OverlayHost* current();
    void makeCurrent();

    // Takes ownership of `content`.
    QCoro::Task<QVariant> open(QWidget* content, OverlayOptions options = {});
    // Closes the overlay that holds `content` (or a widget inside it). False when none does.
    bool close(QWidget* content, QVariant result = {});
    // Closes the newest overlay. False when none is open.
    bool closeTop(QVariant result = {});

    int count() const { return static_cast<int>(m_entries.size()); }
    QWidget* topContent() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    class Layer;
    struct Entry {
        QPointer<Layer> layer;
        Completer<QVariant> closed;
    };

    void closeAt(std::size_t index, QVariant result);
    void followParent();

    std::vector<Entry> m_entries;
};

} // namespace velmo
