#pragma once

#include "core/services/home/main_screen_event_coordinator.h"

#include <QString>
#include <QWidget>

#include <functional>

namespace velmo {

// The root navigator as the home screen's page opener: arguments become properties of the
// opened page, and the page's end counts as its pop. A ticket's page needs its number when it is
// built, so that route is built from `ticketPage` rather than by name alone.
class RootHomeNavigator final : public HomeNavigatorPort {
public:
    using TicketPage = std::function<QWidget*(QString ticket)>;

    explicit RootHomeNavigator(TicketPage ticketPage);

    bool pushNamed(const QString& route, const QVariantMap& arguments,
                   std::function<void()> onPopped) override;

private:
    TicketPage m_ticketPage;
};

} // namespace velmo
