/*
 * Wraps one QSystemTrayIcon owned by m_icon, plus a separate QMenu that popUpContextMenu shows at
 * the cursor. create must run first: setImage, setToolTip, setContextMenu and popUpContextMenu
 * throw through icon() when no icon exists. Activations become event names such as "click" or
 * "right-click" for the handler set by setEventHandler.
 */
#include "platform/desktop/qt_system_tray.h"

#include <QCursor>
#include <QMenu>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace velmo {

QtSystemTray::QtSystemTray() = default;

QtSystemTray::~QtSystemTray()
{
    // Deleted at once here, unlike the deferred delete in dropMenu.
    delete m_menu.data();
}

void QtSystemTray::dropMenu()
{
    if (m_menu)
        m_menu->deleteLater();
    // Cleared right away so m_menu never points at a menu queued for deletion.
    m_menu.clear();
}

bool QtSystemTray::isAvailable() const
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QSystemTrayIcon& QtSystemTray::icon() const
{
    if (!m_icon)
        throw std::runtime_error("no tray icon");
    return *m_icon;
}

QCoro::Task<void> QtSystemTray::create(const QString& title, const QString& iconPath)
{
    if (!isAvailable())
        throw std::runtime_error("the desktop has no system tray");
    auto created = std::make_unique<QSystemTrayIcon>(QIcon(iconPath));
    created->setObjectName(title);
    connect(created.get(), &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                // With no handler set, activations are dropped; reasons outside the four below
                // send nothing.
                if (!m_handler)
                    return;
                switch (reason) {
                case QSystemTrayIcon::Trigger:
                    m_handler(QStringLiteral("click"));
                    break;
                case QSystemTrayIcon::Context:
                    m_handler(QStringLiteral("right-click"));
                    break;
                case QSystemTrayIcon::DoubleClick:
                    m_handler(QStringLiteral("double-click"));
                    break;
                case QSystemTrayIcon::MiddleClick:
                    m_handler(QStringLiteral("middle-click"));
                    break;
                default:
                    break;
                }
            });
    created->show();
    m_icon = std::move(created);
    co_return;
}

QCoro::Task<void> QtSystemTray::setImage(const QString& iconPath)
{
    icon().setIcon(QIcon(iconPath));
    co_return;
}

QCoro::Task<void> QtSystemTray::setToolTip(const QString& text)
{
    icon().setToolTip(text);
    co_return;
}

QCoro::Task<void> QtSystemTray::setContextMenu(QList<TrayMenuItem> items)
{
    // Called only for its check: with no icon it throws before any menu is built.
    icon();
    auto* menu = new QMenu;
    for (const TrayMenuItem& item : items) {
        if (item.kind == TrayMenuItem::Kind::separator) {
            menu->addSeparator();
            continue;
        }
        QAction* action = menu->addAction(item.text);
        action->setEnabled(item.enabled);
        if (item.action)
            connect(action, &QAction::triggered, this, item.action);
    }
    // The old menu is dropped only after the new one is complete.
    dropMenu();
    m_menu = menu;
    co_return;
}

QCoro::Task<void> QtSystemTray::popUpContextMenu()
{
    icon();
    if (m_menu)
        m_menu->popup(QCursor::pos());
    co_return;
}

QCoro::Task<void> QtSystemTray::destroy()
{
    if (m_icon)
        m_icon->hide();
    dropMenu();
    // Hidden before it is deleted; a later create builds a new icon.
    m_icon.reset();
    co_return;
}

void QtSystemTray::setEventHandler(std::function<void(const QString& event)> handler)
{
    m_handler = std::move(handler);
}

} // namespace velmo
