// The referrals screen from fixtures: a programme still being set up, a started one with the
// hero, one at its code limit, one with only archived codes, and a failed load.
#include "gallery.h"

#include "ui/navigation/snack_host.h"
#include "ui/screens/referrals/referrals_settings_screen.h"

#include "core/services/account/referrals_api_exception.h"
#include "core/services/auth/auth_state_store.h"

#include <QPointer>
#include <QVBoxLayout>

#include "platform/json.h"

namespace velmo::gallery {

namespace {

using nlohmann::json;

// Which referrals answer an entry fakes.
enum class Shown { notStarted, started, atCapacity, onlyArchived, loadError };

// One code item, in the shape placed under codes.items.
json code(qint64 id, const char* text, bool active, bool bootstrap, bool canArchive)
{
    return {{"id", id},
            {"code", text},
            {"is_active", active},
            {"is_bootstrap", bootstrap},
            {"can_archive", canArchive}};
}

// Currency, programme and stats are the same in every state. notStarted returns straight after
// setting has_started to false, so it has no referral, share, payout or codes. Every other state
// gets all four, with a limit of 5 codes.
json overviewJson(Shown shown)
{
    json overview{
        {"currency", "USD"},
        {"program",
         {{"discount_label", "Save 20 % on every plan"},
          {"commission_label", "30% recurring"},
          {"discount_percent", 20},
          {"cookie_days", 30},
          {"is_recurring", true}}},
        {"stats",
         {{"referrals_count", 12}, {"reward_balance_minor", 4250}, {"pending_minor", 1200}}},
    };
    if (shown == Shown::notStarted) {
        overview["has_started"] = false;
        return overview;
    }
    overview["referral"] = {{"referral_code", "JO20"},
                            {"referral_link", "https://velmo.example/r/jo20"}};
    overview["share"] = {{"message_template", "Join me on Velmo: {link}"}};
    // The default payout is not eligible: 4250 available is below the 5000 threshold.
    overview["payout"] = {
        {"eligible", false}, {"available_minor", 4250}, {"threshold_minor", 5000}};
    // The items and their total are set per state below.
    json items = json::array();
    qint64 total = 0;
    switch (shown) {
    case Shown::started:
        // Three codes, the third of them inactive, plus two recent activity rows that no other
        // state has.
        items = {code(1, "JO20", true, true, true), code(2, "SPRING25", true, false, true),
                 code(3, "WINTER", false, false, true)};
        total = 3;
        overview["recent_activity"] = {
            {{"label", "New signup"}, {"detail", "Plus · yearly"}, {"at", "Today, 09:14"}},
            {{"label", "Commission earned"}, {"detail", "+4.50 USD"}, {"at", "Yesterday"}}};
        break;
    case Shown::atCapacity:
        // Replaces the default payout: 6200 meets the 5000 threshold, so it is eligible. Five
        // active codes equal the limit of 5.
        overview["payout"] = {
            {"eligible", true}, {"available_minor", 6200}, {"threshold_minor", 5000}};
        items = {code(1, "JO20", true, true, true), code(2, "SPRING25", true, false, true),
                 code(3, "SUMMER", true, false, true), code(4, "AUTUMN", true, false, true),
                 code(5, "WINTER", true, false, true)};
        total = 5;
        break;
    // This branch serves onlyArchived, where both codes are inactive. loadError would also land
    // here, but answered throws before building any JSON for it.
    default:
        items = {code(1, "JO20", false, true, true), code(2, "SPRING25", false, false, true)};
        total = 2;
        break;
    }
    // In each state, total equals the number of items: 3, 5 or 2.
    overview["codes"] = {{"total", total}, {"max", 5}, {"items", items}};
    return overview;
}

// loadError throws ReferralsApiException with status 500 and no further detail. The throw happens
// inside the coroutine body, so it reaches whoever awaits the task instead of whoever calls
// answered. Every other state is parsed from the fixture JSON.
QCoro::Task<ReferralsOverview> answered(Shown shown)
{
    if (shown == Shown::loadError)
        throw ReferralsApiException(QStringLiteral("Referrals request failed (HTTP 500)"), 500,
                                    std::nullopt);
    co_return ReferralsOverview::fromJson(overviewJson(shown));
}

// Creating a code does nothing.
QCoro::Task<void> neverCreated(QString)
{
    co_return;
}

// Toggling a code does nothing and returns no updated item.
QCoro::Task<std::optional<ReferralCodeItem>> neverToggled(qint64, bool)
{
    co_return std::nullopt;
}

// Signed in for every entry, whatever the process's own store says.
AuthStateStore& signedIn()
{
    // Built and committed once, then shared by every entry and never deleted.
    static auto* store = [] {
        auto* made = new AuthStateStore;
        made->commitAccount(true);
        return made;
    }();
    return *store;
}

Entry entry(const char* name, Shown shown)
{
    // Tall enough for the code rows under the hero.
    const bool tall =
        shown == Shown::started || shown == Shown::atCapacity || shown == Shown::onlyArchived;
    return Entry{QStringLiteral("referrals"),
                 QString::fromLatin1(name),
                 {420, tall ? 1500 : 842},
                 [shown](EntryContext& context) {
                     // load is bound to this entry's state; create and toggle are the no-op
                     // fixtures.
                     ReferralsRequests requests;
                     requests.load = [shown] { return answered(shown); };
                     requests.create = neverCreated;
                     requests.toggle = neverToggled;
                     ReferralsScreenParts parts;
                     parts.authState = &signedIn();
                     auto* screen =
                         new ReferralsSettingsScreen(hostFor(context), std::move(requests), parts);
                     fill(context.window, screen);
                     // The snack host is parented to the window and made current before the screen
                     // is polled for readiness.
                     auto* snacks = new SnackHost(&context.window);
                     snacks->makeCurrent();
                     QPointer<ReferralsSettingsScreen> guard(screen);
                     // Unlike the other files, a destroyed screen makes ready false, not true, so
                     // such an entry never becomes ready.
                     context.ready = [guard] { return guard && !guard->isLoading(); };
                 }};
}

} // namespace

// One entry for each Shown value.
std::vector<Entry> referralsEntries()
{
    return {entry("not-started", Shown::notStarted), entry("started-hero", Shown::started),
            entry("at-capacity", Shown::atCapacity), entry("only-archived", Shown::onlyArchived),
            entry("load-error", Shown::loadError)};
}

} // namespace velmo::gallery
