#pragma once

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>

namespace velmo {

struct TrayMenuItem {
    enum class Kind { item, separator };
    Kind kind = Kind::item;
    QString text;
    bool enabled = true;
    std::function<void()> action;

    static TrayMenuItem separator() { return {Kind::separator, {}, false, {}}; }
};

// The program's icon in the system's notification area, with its context menu. Operations
// may fail; a failure is thrown from the task.
class SystemTray {
public:
    virtual ~SystemTray() = default;

    // False when the desktop shows no tray: an icon made then would never be seen.
    virtual bool isAvailable() const = 0;
    virtual QCoro::Task<void> create(const QString& title, const QString& iconPath) = 0;
    virtual QCoro::Task<void> setImage(const QString& iconPath) = 0;
    virtual QCoro::Task<void> setToolTip(const QString& text) = 0;
    virtual QCoro::Task<void> setContextMenu(QList<TrayMenuItem> items) = 0;
    virtual QCoro::Task<void> popUpContextMenu() = 0;
    virtual QCoro::Task<void> destroy() = 0;
    // Each event as a word: "click", "right-click"; others may follow.
    virtual void setEventHandler(std::function<void(const QString& event)> handler) = 0;
};

} // namespace velmo
