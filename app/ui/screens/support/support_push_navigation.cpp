/*
 * Routes a support-ticket number from a push or a deep link to the ticket detail screen, holding
 * it while no account is signed in. All state lives in one function-local `NavigationState`: the
 * injected parts, the pending number and the sign-in listener. `openTicket` either pushes the
 * detail at once or stores the number, adds the auth-state listener and asks for sign-in. When the
 * store later reports a signed-in account, the listener schedules `flushPendingNavigation`, which
 * pushes the stored number. `pushTicketDetail` opens the screen directly when a root navigator and
 * localization exist; otherwise it publishes a navigation event for the home screen.
 */
#include "ui/screens/support/support_push_navigation.h"

#include "ui/navigation/named_page_route.h"
#include "ui/navigation/root_navigator.h"
#include "ui/root/app_context.h"
#include "ui/root/repaint_frames.h"
#include "ui/screens/entry/entry_screens.h"

#include "core/events/app_event_bus.h"
#include "core/events/app_events.h"
#include "core/services/account/account_auth_service.h"
#include "core/services/auth/auth_state_store.h"
#include "core/services/support/support_tickets_api_service.h"
#include "core/utils/async_utils.h"

#include <QUrl>
#include <QUrlQuery>

namespace velmo {

namespace {

struct NavigationState {
    SupportPushNavigation::Parts parts;
    // Holds at most one number: a later `openTicket` while signed out replaces it.
    std::optional<QString> pending;
    // The sign-in listener stays for the life of the process once added.
    AuthStateStore* listenedStore = nullptr;
    // Kept so that `resetForTests` can remove the listener from the store it was added to.
    ChangeNotifier::Id listener{};
};

NavigationState& navigationState()
{
    static NavigationState state;
    return state;
}

// Injected parts take precedence; otherwise the process singletons are used, here and in
// `authState`.
AccountAuthService& account()
{
    AccountAuthService* given = navigationState().parts.account;
    return given ? *given : AccountAuthService::instance();
}

AuthStateStore& authState()
{
    AuthStateStore* given = navigationState().parts.authState;
    return given ? *given : AuthStateStore::instance();
}

// Null when neither the parts nor an `AppContext` provide one; `pushTicketDetail` then falls back
// to the event bus.
LocalizationHost* localization()
{
    if (LocalizationHost* given = navigationState().parts.localization)
        return given;
    AppContext* context = AppContext::current();
    return context ? &context->localization() : nullptr;
}

// Numbers that fail `isValidTicketNumber` are dropped, so the link parser returns only well-formed
// ones.
std::optional<QString> sendable(const QString& ticketNumber)
{
    if (!SupportTicketsApiService::isValidTicketNumber(ticketNumber))
        return std::nullopt;
    return ticketNumber;
}

QCoro::Task<void> openDetail(QString ticketNumber, LocalizationHost* texts,
                             SupportTicketRequests requests)
{
    const auto left = co_await SupportTicketDetailScreen::open(std::move(ticketNumber), *texts,
                                                               std::move(requests));
    Q_UNUSED(left);
}

} // namespace

QCoro::Task<void> SupportPushNavigation::openTicket(QString ticketNumber)
{
    AccountAuthService& service = account();
    // Awaited before the check so that a session restored at start-up counts as signed in.
    co_await service.initialize();
    if (service.isAuthenticated()) {
        // Drops a number left pending by an earlier signed-out link, so it is not pushed again
        // later.
        navigationState().pending.reset();
        pushTicketDetail(ticketNumber);
        co_return;
    }
    navigationState().pending = ticketNumber;
    ensurePendingFlushListener();
    co_await routeToSignIn();
}

void SupportPushNavigation::flushPendingNavigation()
{
    NavigationState& state = navigationState();
    // Does nothing without a pending number or a signed-in account, so repeated listener calls
    // push nothing twice.
    if (!state.pending || !account().isAuthenticated())
        return;
    const QString ticketNumber = *state.pending;
    // Cleared before the push so that a second flush finds nothing.
    state.pending.reset();
    pushTicketDetail(ticketNumber);
}

std::optional<QString> SupportPushNavigation::ticketNumberFromDeepLink(const QString& link)
{
    QString text = link.trimmed();
    if (text.isEmpty())
        return std::nullopt;
    if (!text.contains(QStringLiteral("://")))
        text.prepend(QStringLiteral("velmo://"));
    // Strict parsing rejects malformed links, which give no number.
    const QUrl url(text, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;

    const QString host = url.host().toLower();
    // Pieces stay encoded until split, so an encoded "/" cannot make a segment of its own.
    const QString encodedPath = url.path(QUrl::FullyEncoded).mid(1);
    const QString path = encodedPath.toLower();
    const auto segment = [&encodedPath](qsizetype index) {
        return QUrl::fromPercentEncoding(
            encodedPath.section(QLatin1Char('/'), index, index).toUtf8());
    };
    if (host == QLatin1String("support_ticket") && !encodedPath.isEmpty()) {
        const QString number = segment(0);
        return number.isEmpty() ? std::nullopt : sendable(number);
    }
    if (path.startsWith(QLatin1String("support_ticket/"))) {
        const QString number = segment(1);
        return number.isEmpty() ? std::nullopt : sendable(number);
    }
    if (host == QLatin1String("support_tickets") || path == QLatin1String("support_tickets")) {
        const QString number = QUrlQuery(url)
                                   .queryItemValue(QStringLiteral("ticket_id"), QUrl::FullyDecoded)
                                   .trimmed();
        return number.isEmpty() ? std::nullopt : sendable(number);
    }
    return std::nullopt;
}

std::optional<QString> SupportPushNavigation::pendingTicketNumber()
{
    return navigationState().pending;
}

void SupportPushNavigation::useForTests(Parts parts)
{
    // Resets first so that any listener from earlier parts is removed before the new parts are
    // set.
    resetForTests();
    navigationState().parts = std::move(parts);
}

void SupportPushNavigation::resetForTests()
{
    NavigationState& state = navigationState();
    // The listener captured the old store by reference, so it is removed from that store before
    // the state is wiped.
    if (state.listenedStore)
        state.listenedStore->removeListener(state.listener);
    state = NavigationState{};
}

void SupportPushNavigation::pushTicketDetail(const QString& ticketNumber)
{
    LocalizationHost* texts = localization();
    // Both are needed to open the screen here; without either, the request goes through the event
    // bus.
    if (RootNavigator::current() && texts) {
        const Parts& parts = navigationState().parts;
        SupportTicketRequests requests =
            parts.requests ? parts.requests() : SupportTicketRequests::ofAccount();
        startDetached(openDetail(ticketNumber, texts, std::move(requests)),
                      QStringLiteral("support ticket from a link"));
        return;
    }
    // The home screen opens it once it is up.
    AppEventBus* bus = navigationState().parts.bus;
    (bus ? *bus : AppEventBus::instance())
        .publish(NavigationRequestEvent(QStringLiteral("support_ticket"),
                                        {{QStringLiteral("ticket_id"), ticketNumber}}));
}

void SupportPushNavigation::ensurePendingFlushListener()
{
    NavigationState& state = navigationState();
    // Only the first call adds a listener, and later calls reuse it until `resetForTests`, even
    // when `parts.authState` has changed.
    if (state.listenedStore)
        return;
    AuthStateStore& store = authState();
    state.listenedStore = &store;
    // The flush is deferred past the current frame instead of running inside the store's
    // notification.
    state.listener = store.addListener([&store] {
        if (store.isAccountSignedIn() && navigationState().pending)
            afterFrame(nullptr, [] { flushPendingNavigation(); });
    });
}

QCoro::Task<void> SupportPushNavigation::routeToSignIn()
{
    AccountAuthService& service = account();
    co_await service.initialize();
    RootNavigator* navigator = RootNavigator::current();
    // Without an owner session the sign-in is not forced; the ticket waits for one.
    if (!service.hasBillingAuth() || !navigator)
        co_return;
    // Pushed on top of the current stack, unlike the sign-out, which replaces the stack.
    navigator->push(namedPageRoute(QStringLiteral("auth_login"),
                                   [] { return EntryScreens::current().signIn(); }));
}

} // namespace velmo
