#pragma once

#include "core/services/notices/app_notifications_service.h"
#include "ui/localized_screen.h"

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <vector>

class QScrollArea;

namespace velmo {

class AppEventBus;
class AppLifecycle;
class AuthTextButton;
class PremiumSettingsScaffold;

namespace settings_kit {
class KitText;
} // namespace settings_kit

// One notice: its icon in a tinted square, the title and the body, and "Got it" at the end in
// the notice's colour.
class AppNotificationCard : public QWidget {
public:
    AppNotificationCard(const AppNotificationItem& item, const QString& gotIt,
                        std::function<void()> onGotIt, QWidget* parent = nullptr);

    AppNotificationKind kind() const { return m_kind; }
    QString title() const;
    QString body() const;
    AuthTextButton* gotItButton() const { return m_gotIt; }

private:
    AppNotificationKind m_kind;
    settings_kit::KitText* m_title;
    settings_kit::KitText* m_body;
    AuthTextButton* m_gotIt;
};

// What the notice centre reads and tells; the process's own when left out.
struct NotificationsScreenParts {
    AppNotificationsService::StoreSource preferences;
    AppEventBus* bus = nullptr;
    AppLifecycle* lifecycle = nullptr;
};

// The notice centre: the pending notices as cards, each until its "Got it", else "All caught
// up". It reads the list after its first frame and again whenever the application comes back
// to the foreground, and tells the bell each time.
class NotificationsScreen : public QWidget, public LocalizedScreen {
public:
    static constexpr char route[] = "notifications";

    using Parts = NotificationsScreenParts;

    explicit NotificationsScreen(LocalizationHost& localization, Parts parts = {},
                                 QWidget* parent = nullptr);
    ~NotificationsScreen() override;

    bool loading() const { return m_loading; }
    const std::vector<AppNotificationItem>& notices() const { return m_notices; }
    PremiumSettingsScaffold* scaffold() const { return m_scaffold; }
    QWidget* spinner() const { return m_spinner; }
    QWidget* emptyState() const { return m_empty; }
    std::vector<AppNotificationCard*> cards() const;

    // Reads the list again, shows it and tells the bell.
    void refresh();
    // The action of a notice's "Got it": its flags go, then the list is read again.
    void acknowledge(AppNotificationKind kind);

protected:
    void retranslate(const AppLocalizations& l10n) override;

private:
    void render();

    AppNotificationsService m_service;
    AppNotificationsService::StoreSource m_preferences;
    AppEventBus& m_bus;
    AppLifecycle& m_lifecycle;
    std::uint64_t m_resumeListener = 0;
    std::vector<AppNotificationItem> m_notices;
    bool m_loading = true;

    PremiumSettingsScaffold* m_scaffold;
    QWidget* m_spinner;
    QWidget* m_empty;
    settings_kit::KitText* m_emptyTitle;
    settings_kit::KitText* m_emptyText;
    QWidget* m_list;
    QScrollArea* m_scroll;
    std::vector<QPointer<AppNotificationCard>> m_cards;
};

} // namespace velmo
