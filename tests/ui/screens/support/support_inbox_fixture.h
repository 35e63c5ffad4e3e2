#pragma once

#include "support/event_loop_waits.h"
#include "support/run_task.h"
#include "support/support_service_stand_in.h"
#include "support/widget_fixture.h"
#include "ui/navigation/named_page_route.h"
#include "ui/navigation/overlay_host.h"
#include "ui/navigation/snack_host.h"
#include "ui/screens/support/support_ticket_detail_screen.h"

#include "core/services/support/support_tickets_api_service.h"
#include "l10n/app_localizations.h"

#include <QAbstractButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace velmo::test {

class SupportTokens final : public AccountTokenSource {
public:
    std::optional<QString> accountToken() const override { return QStringLiteral("acct-7"); }
    QCoro::Task<void> initialize() override { co_return; }
};

// The support pages over the support stand-in, in English or Arabic, with the root's
// overlays and snack bars over a plain home page.
class SupportInboxFixture : public WidgetFixture,
                            public ::testing::WithParamInterface<const char*> {
protected:
    // Members are built in declaration order, so `tokens` exists before `client` is built over it;
    // `standIn` belongs to the base, which is built first.
    SupportInboxFixture()
        : support(standIn, [](const QString& token) { return token == "acct-7"; }),
          client(std::make_shared<SupportTicketsApiService>(
              RoridadAvuClient(tokens, std::make_shared<HttpClient>())))
    {
        // The parameter is "en" or "ar", as each suite's instantiation gives it.
        useLanguage(QString::fromLatin1(GetParam()));
        navigator->setHome(namedPageRoute(QStringLiteral("home"), [] { return new QWidget; }));
        // Both hosts are children of the window, which deletes them, and making them current lets
        // sheets and snack bars opened by the screens land on them.
        overlays = new OverlayHost(&window);
        overlays->makeCurrent();
        snacks = new SnackHost(&window);
        snacks->makeCurrent();
        window.show();
    }

    const AppLocalizations& l10n() const { return localization->l10n(); }

    static void click(QWidget* widget)
    {
        ASSERT_NE(widget, nullptr);
        // Clicks at the centre of the widget; a null widget fails the test there instead of
        // crashing.
        QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
    }

    QAbstractButton* overlayButton(const char* name) const
    {
        // Gives null when no overlay is open or the top one has no button with that object name.
        QWidget* top = overlays->topContent();
        return top ? top->findChild<QAbstractButton*>(QString::fromLatin1(name)) : nullptr;
    }

    // Each ticket starts with one customer message; with staffLast a later staff message follows,
    // so staff wrote last.
    SupportServiceStandIn::Ticket makeTicket(const QString& number, const QString& subject,
                                             bool staffLast = false)
    {
        SupportServiceStandIn::Ticket made;
        made.number = number;
        made.subject = subject;
        made.messages = {{1, QStringLiteral("It drops every minute."), false,
                          QDateTime(QDate(2026, 3, 14), QTime(9, 0), Qt::UTC)}};
        if (staffLast)
            made.messages.append({2, QStringLiteral("Please send your logs."), true,
                                  QDateTime(QDate(2026, 3, 14), QTime(9, 10), Qt::UTC)});
        return made;
    }

    // Every ticket screen on the stack has finished loading, so no request outlives the test.
    bool settled() const
    {
        // Checks every page on the navigator stack, not just the top one, so a detail screen left
        // under another page still counts.
        return waitUntil([this] {
            for (int i = 0; i < navigator->count(); ++i)
                if (auto* screen = dynamic_cast<SupportTicketDetailScreen*>(navigator->widget(i));
                    screen && screen->loading())
                    return false;
            return true;
        });
    }

    SupportTokens tokens;
    SupportServiceStandIn support;
    std::shared_ptr<SupportTicketsApiService> client;
    OverlayHost* overlays;
    SnackHost* snacks;
};

} // namespace velmo::test
