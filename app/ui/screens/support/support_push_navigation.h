#pragma once

#include "ui/screens/support/support_ticket_detail_screen.h"

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace velmo {

class AccountAuthService;
class AppEventBus;
class AuthStateStore;
class LocalizationHost;

// Opens one support ticket's screen from a support link or push: at once while an account is
// signed in, else after the next sign-in (one request waits; a newer one replaces it).
class SupportPushNavigation {
public:
    // What it works with; the process's when unset.
    struct Parts {
        AccountAuthService* account = nullptr;
        AuthStateStore* authState = nullptr;
        AppEventBus* bus = nullptr;
        // The texts of the ticket screen; the root's when unset.
        LocalizationHost* localization = nullptr;
        // The calls of the ticket screen; a client of its own over the account when unset.
        std::function<SupportTicketRequests()> requests;
    };

    static QCoro::Task<void> openTicket(QString ticketNumber);
    // Opens the waiting ticket when an account is signed in.
    static void flushPendingNavigation();
    // The ticket a support link names: "velmo://support_ticket/N", "support_ticket/N" and
    // "velmo://support_tickets?ticket_id=N". Only a number the support client would send
    // counts, taken as written; anything else names none.
    static std::optional<QString> ticketNumberFromDeepLink(const QString& link);

    static std::optional<QString> pendingTicketNumber();
    // Tests only: the parts to use, with nothing pending and no sign-in listener.
    static void useForTests(Parts parts);
    static void resetForTests();

private:
    static void pushTicketDetail(const QString& ticketNumber);
    static void ensurePendingFlushListener();
    static QCoro::Task<void> routeToSignIn();
};

} // namespace velmo
