#pragma once

#include "platform/system_tray.h"

#include <QObject>
#include <QPointer>
#include <QMenu>

#include <memory>

class QSystemTrayIcon;

namespace velmo {

// The tray over QSystemTrayIcon, with a menu of its own that a right click pops up.
class QtSystemTray final : public QObject, public SystemTray {
    Q_OBJECT

public:
    QtSystemTray();
    ~QtSystemTray() override;

    bool isAvailable() const override;
    QCoro::Task<void> create(const QString& title, const QString& iconPath) override;
    QCoro::Task<void> setImage(const QString& iconPath) override;
    QCoro::Task<void> setToolTip(const QString& text) override;
    QCoro::Task<void> setContextMenu(QList<TrayMenuItem> items) override;
    QCoro::Task<void> popUpContextMenu() override;
    QCoro::Task<void> destroy() override;
    void setEventHandler(std::function<void(const QString& event)> handler) override;

private:
    QSystemTrayIcon& icon() const;

    std::unique_ptr<QSystemTrayIcon> m_icon;
    // Replaced menus go later: one of their actions may be running.
    QPointer<QMenu> m_menu;
    void dropMenu();
    std::function<void(const QString&)> m_handler;
};

} // namespace velmo
