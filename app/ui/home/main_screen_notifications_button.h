#pragma once

#include "core/services/notices/app_notifications_service.h"
#include "core/utils/broadcast_stream.h"
#include "ui/premium/premium_layout.h"

#include <cstdint>

namespace velmo {

class AppEventBus;
class AppLifecycle;
class LocalizationHost;

// What the bell reads; the process's own when left out.
struct NotificationsBellSources {
    AppEventBus* bus = nullptr;
    AppLifecycle* lifecycle = nullptr;
    // The texts the notices are counted with; the live root's when null.
    LocalizationHost* localization = nullptr;
    // Where the notices are kept; the process's preferences when unset.
    AppNotificationsService::StoreSource preferences;
};

// The bell chip of the home header: a tap asks for the notice centre; an amber dot at its top
// right while notices are pending. It counts again when it is shown, when the application
// comes back to the foreground and on every bus event that may change the notices.
class MainScreenNotificationsButton : public HeaderActionButton {
public:
    explicit MainScreenNotificationsButton(QColor iconColour, NotificationsBellSources sources = {},
                                           QWidget* parent = nullptr);
    ~MainScreenNotificationsButton() override;

    // Reads the pending count again; redraws only when it changed.
    void recount();
    int pendingCount() const { return m_pending; }
    bool showsDot() const { return m_pending > 0; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    int countPending() const;

    NotificationsBellSources m_sources;
    AppLifecycle& m_lifecycle;
    std::uint64_t m_resumeListener = 0;
    Subscription m_events;
    int m_pending = 0;
};

} // namespace velmo
