// The payout requests screen from fixtures: an eligible balance with a paid request, a balance
// below the minimum, a request under way, the payout account to connect, and a failed load.
#include "gallery.h"

#include "ui/navigation/snack_host.h"
#include "ui/screens/referrals/payout_requests_screen.h"

#include "core/services/account/referrals_payout_api_exception.h"

#include <QPointer>

namespace velmo::gallery {

namespace {

// Selects which fixture state an entry shows.
enum class Shown { eligible, belowMinimum, pending, accountCard, loadError };

// Builds one request created at 14:05 UTC on `day`. The label is the amount formatted from minor
// units in USD.
PayoutRequest request(qint64 id, qint64 amountMinor, PayoutRequestStatus status,
                      std::optional<QString> notes, QDate day)
{
    PayoutRequest made;
    made.id = id;
    made.amountMinor = amountMinor;
    made.amountLabel = formatPayoutFromMinor(amountMinor, QStringLiteral("USD"));
    made.status = status;
    made.notes = std::move(notes);
    made.createdAt = QDateTime(day, QTime(14, 5), Qt::UTC);
    return made;
}

PayoutsOverview overviewFor(Shown shown)
{
    PayoutsOverview overview;
    PayoutBalance& balance = overview.balance;
    // The balance is 3750 for below-minimum and 8000 otherwise, against a 5000 threshold. 3750 >=
    // 5000 is false, so that entry is not eligible; every other entry is.
    balance.availableMinor = shown == Shown::belowMinimum ? 3750 : 8000;
    balance.thresholdMinor = 5000;
    balance.eligible = balance.availableMinor >= balance.thresholdMinor;
    // Both texts use the balance's own currency field, not the USD that request labels use.
    balance.availableText = formatPayoutFromMinor(balance.availableMinor, balance.currency);
    balance.thresholdText = formatPayoutFromMinor(balance.thresholdMinor, balance.currency);
    // The pending request is appended first, so the list runs newest first: 903, then 871, then
    // 812.
    if (shown == Shown::pending)
        overview.requests.append(request(903, 6000, PayoutRequestStatus::pending,
                                         QStringLiteral("To my checking account, please"),
                                         QDate(2026, 3, 12)));
    // The below-minimum entry has no request history at all.
    if (shown != Shown::belowMinimum) {
        overview.requests.append(
            request(871, 5200, PayoutRequestStatus::paid, std::nullopt, QDate(2026, 1, 30)));
        overview.requests.append(request(812, 5000, PayoutRequestStatus::rejected,
                                         QStringLiteral("Wrong account holder name"),
                                         QDate(2025, 12, 2)));
    }
    // Only the account-card entry has automatic payouts on and Stripe Connect not ready. Every
    // other entry reports Connect as ready.
    overview.automaticPayoutsEnabled = shown == Shown::accountCard;
    overview.stripeConnectReady = shown != Shown::accountCard;
    return overview;
}

// Wraps a ready-made overview in a task that completes with it.
QCoro::Task<PayoutsOverview> answered(PayoutsOverview overview)
{
    co_return overview;
}

QCoro::Task<PayoutsOverview> unavailable()
{
    // The `co_return` makes this a coroutine. The throw is therefore captured by the task and
    // surfaces where the screen awaits the load, carrying status 503 and no further detail.
    throw ReferralsPayoutApiException(QStringLiteral("Payout request failed (HTTP 503)"), 503,
                                      std::nullopt);
    co_return PayoutsOverview{};
}

Entry entry(const char* name, Shown shown)
{
    return Entry{QStringLiteral("payouts"),
                 QString::fromLatin1(name),
                 {420, 842},
                 [shown](EntryContext& context) {
                     PayoutRequests requests;
                     // Each call to `load` builds a fresh task. The screen can therefore load
                     // again and get the same fixture or the same failure.
                     requests.load = [shown] {
                         return shown == Shown::loadError ? unavailable()
                                                          : answered(overviewFor(shown));
                     };
                     auto* screen = new PayoutRequestsScreen(hostFor(context), std::move(requests));
                     fill(context.window, screen);
                     auto* snacks = new SnackHost(&context.window);
                     // The snack host belongs to the window and is made current while this entry
                     // is set up.
                     snacks->makeCurrent();
                     QPointer<PayoutRequestsScreen> guard(screen);
                     // Ready once loading has ended, whether it ended with data or with the load
                     // error.
                     context.ready = [guard] { return guard && !guard->loading(); };
                 }};
}

} // namespace

std::vector<Entry> payoutsEntries()
{
    return {entry("eligible", Shown::eligible), entry("below-minimum", Shown::belowMinimum),
            entry("pending-request", Shown::pending), entry("account-card", Shown::accountCard),
            entry("load-error", Shown::loadError)};
}

} // namespace velmo::gallery
