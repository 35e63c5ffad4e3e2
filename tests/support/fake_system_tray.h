/*
 * Stands in for the system tray: each asynchronous tray operation passes through `step`, which
 * logs it in `journal` and throws when its first word is listed in `failing`. The test then acts
 * as the user through the stored menu and event handler with choose and send.
 */
#pragma once

#include "platform/system_tray.h"

#include <QSet>
#include <QStringList>

#include <stdexcept>

namespace velmo::test {

// A tray that records each operation and keeps the last menu; `available` false is a desktop
// without a tray. The operations named in `failing` throw.
class FakeSystemTray : public SystemTray {
public:
    bool available = true;
    bool created = false;
    QStringList journal;
    QSet<QString> failing;
    QList<TrayMenuItem> menu;
    // A marker text, so a test can tell a tooltip never set from one set to an empty string.
    QString toolTip = QStringLiteral("(unset)");
    std::function<void(const QString&)> handler;

    // The menu's lines as text, disabled ones in brackets, separators as "-".
    QStringList menuLines() const
    {
        QStringList lines;
        for (const auto& item : menu) {
            // For example a separator, an enabled "Connect" and a disabled "Quit" give "-",
            // "Connect", "[Quit]".
            if (item.kind == TrayMenuItem::Kind::separator)
                lines << "-";
            else
                lines << (item.enabled ? item.text : "[" + item.text + "]");
        }
        return lines;
    }
    void choose(const QString& text) const
    {
        // Every item with this text and an action fires, so duplicates all run; disabled items are
        // not skipped, and text with no match does nothing.
        for (const auto& item : menu)
            if (item.text == text && item.action)
                item.action();
    }
    void send(const QString& event) const
    {
        if (handler)
            handler(event);
    }

    bool isAvailable() const override { return available; }
    QCoro::Task<void> create(const QString& title, const QString& iconPath) override
    {
        // step runs before any field changes, so a refused operation throws and leaves `created`,
        // `toolTip` and `menu` as they were.
        step("create " + title + " " + iconPath);
        created = true;
        co_return;
    }
    QCoro::Task<void> setImage(const QString& iconPath) override
    {
        step("setImage " + iconPath);
        co_return;
    }
    QCoro::Task<void> setToolTip(const QString& text) override
    {
        step("setToolTip " + text);
        toolTip = text;
        co_return;
    }
    QCoro::Task<void> setContextMenu(QList<TrayMenuItem> items) override
    {
        step("setContextMenu");
        menu = std::move(items);
        co_return;
    }
    QCoro::Task<void> popUpContextMenu() override
    {
        step("popUpContextMenu");
        co_return;
    }
    QCoro::Task<void> destroy() override
    {
        step("destroy");
        created = false;
        co_return;
    }
    void setEventHandler(std::function<void(const QString&)> eventHandler) override
    {
        handler = std::move(eventHandler);
    }

private:
    void step(const QString& operation)
    {
        journal << operation;
        // The name is the text before the first space, so "setToolTip Connected" is matched as
        // "setToolTip"; the operation is journalled even when it then throws.
        const QString name = operation.section(' ', 0, 0);
        if (failing.contains(name))
            throw std::runtime_error((name + " refused").toStdString());
    }
};

} // namespace velmo::test
