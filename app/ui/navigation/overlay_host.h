#pragma once

#include "ui/theme/premium_ui_tokens.h"

#include "core/utils/async_utils.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <optional>
#include <vector>

namespace velmo {

enum class OverlayKind {
    // Centred on a dimming barrier.
    dialog,
    // Covers the whole window.
    fullWindow,
    // Slides up from the bottom edge over a scrim; a drag down dismisses it.
    sheet
};

struct OverlayOptions {
    OverlayKind kind = OverlayKind::dialog;
    // A tap on the barrier outside the dialog closes it without a result.
    bool barrierDismissible = true;
    QColor barrierColour = blackAt(54);
    // The name `isOpen` finds it by; may be empty.
    QString route;
};

struct SheetOptions {
    QString route;
    QColor scrimColour = blackAt(54);
    // An outside tap, Esc or a drag down closes it without a result.
    bool dismissible = true;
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
    // A modal bottom sheet; no value when it was dismissed or closed without a `T`.
    template <typename T>
    QCoro::Task<std::optional<T>> showSheet(QWidget* content, SheetOptions options = {})
    {
        OverlayOptions overlay;
        overlay.kind = OverlayKind::sheet;
        overlay.barrierDismissible = options.dismissible;
        overlay.barrierColour = options.scrimColour;
        overlay.route = options.route;
        const QVariant result = co_await open(content, overlay);
        // Strictly a `T`: a result of another type is no answer of this sheet.
        if (result.metaType() != QMetaType::fromType<T>())
            co_return std::nullopt;
        co_return result.value<T>();
    }

    // Whether an overlay of that route name is open.
    bool isOpen(const QString& route) const;

    // Closes the overlay that holds `content` (or a widget inside it). False when none does.
    bool close(QWidget* content, QVariant result = {});
    // The same on whichever host shows `content`.
    static bool closeHolding(QWidget* content, QVariant result = {});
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
