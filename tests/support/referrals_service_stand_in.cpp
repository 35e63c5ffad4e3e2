#include "support/referrals_service_stand_in.h"

#include "core/models/payout_models.h"

#include <QRegularExpression>

namespace velmo::test {

namespace {

// Every refusal has the service's error envelope, with `code` as its machine-readable code.
StandInAnswer refused(int status, const QString& code, const QString& message)
{
    return StandInAnswer::json(status, errorEnvelope(code, message));
}

// The base of every referral link; the slug or a template follows it.
const QString kSite = QStringLiteral("https://velmo.example.test/r/");

} // namespace

// The routes call into this object, so it must live as long as `standIn` can still route requests
// to it.
ReferralsServiceStandIn::ReferralsServiceStandIn(
    ApiStandIn& standIn, std::function<bool(const QString& token)> acceptsBearer)
    : m_acceptsBearer(std::move(acceptsBearer))
{
    standIn.route("GET", path(),
                  [this](const RecordedRequest& request) { return overview(request); });
    standIn.route("POST", path("/codes"),
                  [this](const RecordedRequest& request) { return create(request); });
    standIn.route("PATCH", path("/codes/{id}"),
                  [this](const RecordedRequest& request) { return toggle(request); });
}

QString ReferralsServiceStandIn::path(const QString& suffix)
{
    return QStringLiteral("/api/v1/referrals") + suffix;
}

// The first code appended becomes the bootstrap code, so with no active codes the first archived
// one takes that role. For example, ({"A","B"}, {"C"}) gives ids 1, 2 and 3 with A as bootstrap.
// Created codes take ids from 100, apart from these.
void ReferralsServiceStandIn::setCodes(const QStringList& active, const QStringList& archived)
{
    codes.clear();
    qint64 id = 1;
    for (const QString& code : active)
        codes.append({id++, code, true, codes.isEmpty(), std::nullopt});
    for (const QString& code : archived)
        codes.append({id++, code, false, codes.isEmpty(), std::nullopt});
}

// A missing header reads as empty and is refused. Only the text after "Bearer " reaches the
// callback.
bool ReferralsServiceStandIn::authorized(const RecordedRequest& request) const
{
    const QString authorization =
        request.header(QStringLiteral("Authorization")).value_or(QString());
    return authorization.startsWith(QStringLiteral("Bearer ")) &&
           m_acceptsBearer(authorization.mid(7));
}

qint64 ReferralsServiceStandIn::activeCount() const
{
    return std::count_if(codes.begin(), codes.end(), [](const Code& code) { return code.active; });
}

// An explicit `canArchive` wins over the rule. Otherwise an archived code always counts as
// archivable, and an active one only while another is active: with two active codes both may go,
// with one it may not.
bool ReferralsServiceStandIn::archivable(const Code& code) const
{
    if (code.canArchive)
        return *code.canArchive;
    return !code.active || activeCount() > 1;
}

nlohmann::json ReferralsServiceStandIn::codeJson(const Code& code) const
{
    return {{"id", code.id},
            {"code", utf8(code.code)},
            {"is_active", code.active},
            {"is_bootstrap", code.bootstrap},
            {"can_archive", archivable(code)}};
}

nlohmann::json ReferralsServiceStandIn::overviewJson() const
{
    // Formats a minor amount in `currency`, as the client would show it.
    const auto money = [this](qint64 minor) {
        return utf8(formatPayoutFromMinor(minor, currency));
    };
    // The stats carry each amount twice: as minor units and as a decimal, so 2450 becomes 24.5.
    nlohmann::json overview{{"has_started", started},
                            {"currency", utf8(currency)},
                            {"stats",
                             {{"referrals_count", referredCount},
                              {"reward_balance", rewardBalanceMinor / 100.0},
                              {"reward_balance_minor", rewardBalanceMinor},
                              {"pending", pendingMinor / 100.0},
                              {"pending_minor", pendingMinor}}},
                            {"creation_limits", {{"rate_limit_per_hour", creationsPerHour}}},
                            {"recent_activity", started ? activity : nlohmann::json::array()}};
    if (programShown)
        overview["program"] = {{"discount_label", utf8(discountLabel)},
                               {"commission_label", utf8(commissionLabel)},
                               {"discount_percent", discountPercent},
                               {"cookie_days", cookieDays},
                               {"is_recurring", true}};
    else
        overview["program"] = nlohmann::json::object();
    // With `payouts` set, eligibility follows from its numbers. Otherwise `payoutEligible` is sent
    // as set, even when the two amounts say otherwise.
    if (payoutShown) {
        const qint64 available = payouts ? payouts->availableMinor : availableMinor;
        const qint64 threshold = payouts ? payouts->thresholdMinor : thresholdMinor;
        overview["payout"] = {
            {"eligible", payouts ? available >= threshold : payoutEligible},
            {"available_minor", available},
            {"threshold_minor", threshold},
            {"formatted", {{"available", money(available)}, {"threshold", money(threshold)}}}};
    }
    // An account not started gets no referral, share or codes members at all.
    if (!started)
        return overview;
    // The first active code, unless a later active code is the bootstrap one. With no active code
    // the member is null, while the link still carries the slug.
    QString own;
    for (const Code& code : codes)
        if (code.active && (own.isEmpty() || code.bootstrap))
            own = code.code;
    overview["referral"] = {
        {"referral_code", own.isEmpty() ? nlohmann::json() : nlohmann::json(utf8(own))},
        {"referral_link", utf8(kSite + slug)}};
    overview["referral_link_detail"] = {{"url", utf8(kSite + slug)}, {"slug", utf8(slug)}};
    overview["share"] = {{"message_template", "Join me on Velmo and save: {link}"},
                         {"link_format", utf8(kSite + QStringLiteral("{slug}?code={code}"))}};
    nlohmann::json items = nlohmann::json::array();
    for (const Code& code : codes)
        items.push_back(codeJson(code));
    // The total counts archived codes too. "remaining" stops at zero when tests put more codes
    // than `maxCodes`.
    const qint64 total = codes.size();
    overview["codes"] = {{"total", total},
                         {"max", maxCodes},
                         {"remaining", std::max<qint64>(maxCodes - total, 0)},
                         {"can_create_more", total < maxCodes},
                         {"items", items}};
    return overview;
}

StandInAnswer ReferralsServiceStandIn::overview(const RecordedRequest& request) const
{
    if (!authorized(request))
        return refused(401, QStringLiteral("unauthenticated"), QStringLiteral("Unauthenticated."));
    return StandInAnswer::json(200, successEnvelope(overviewJson()));
}

// The checks run in a fixed order, so a request failing several gets the first refusal:
// validation, then the hourly limit, then the code limit, then a taken code.
StandInAnswer ReferralsServiceStandIn::create(const RecordedRequest& request)
{
    if (!authorized(request))
        return refused(401, QStringLiteral("unauthenticated"), QStringLiteral("Unauthenticated."));
    // A body without a text "code" reads as empty and fails the pattern with 422.
    const QString code = textMember(request.json(), "code").value_or(QString());
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z0-9_-]{3,24}$"));
    if (!pattern.match(code).hasMatch())
        return refused(422, QStringLiteral("validation_failed"),
                       QStringLiteral("The code may hold 3 to 24 letters and digits."));
    // The limit compares against every creation of this object's life, not a rolling hour.
    if (m_creations >= creationsPerHour) {
        nlohmann::json body = errorEnvelope(QStringLiteral("rate_limited"),
                                            QStringLiteral("Too many referral codes created."));
        if (retryAfterSeconds)
            body["retry_after_seconds"] = *retryAfterSeconds;
        return StandInAnswer::json(429, body);
    }
    // Archived codes count towards the limit as well.
    if (codes.size() >= maxCodes) {
        nlohmann::json body =
            errorEnvelope(QStringLiteral("referral_code_limit_reached"),
                          QStringLiteral("You have reached the referral code limit."));
        body["data"] = {{"limit", maxCodes}};
        return StandInAnswer::json(422, body);
    }
    // The comparison ignores case, because codes are stored in upper case: after "abc" is stored
    // as "ABC", "AbC" is refused.
    for (const Code& existing : codes)
        if (existing.code.compare(code, Qt::CaseInsensitive) == 0)
            return refused(422, QStringLiteral("code_taken"),
                           QStringLiteral("This referral code is already taken."));
    ++m_creations;
    // New codes are never bootstrap codes, and their ids run on from `m_nextId`.
    Code created{m_nextId++, code.toUpper(), true, false, std::nullopt};
    codes.append(created);
    // The code is already stored and counted when this status is sent, so a retry meets
    // "code_taken".
    if (statusAfterCreating)
        return StandInAnswer::text(*statusAfterCreating, "<html><body>Bad gateway</body></html>",
                                   "text/html");
    return StandInAnswer::json(201, successEnvelope({{"item", codeJson(created)}}));
}

StandInAnswer ReferralsServiceStandIn::toggle(const RecordedRequest& request)
{
    if (!authorized(request))
        return refused(401, QStringLiteral("unauthenticated"), QStringLiteral("Unauthenticated."));
    // A non-numeric id reads as 0.
    const qint64 id = request.pathParameters.at(QStringLiteral("id")).toLongLong();
    const nlohmann::json body = request.json();
    if (!body.is_object() || !body.contains("is_active") || !body["is_active"].is_boolean())
        return refused(422, QStringLiteral("validation_failed"),
                       QStringLiteral("The is active field is required."));
    const bool wanted = body["is_active"].get<bool>();
    for (qsizetype index = 0; index < codes.size(); ++index) {
        Code& code = codes[index];
        if (code.id != id)
            continue;
        // Only archiving an active code is checked. Restoring a code, or sending its current
        // state, always succeeds.
        if (!wanted && code.active && !archivable(code))
            return code.bootstrap
                       ? refused(422, QStringLiteral("referral_bootstrap_code_locked"),
                                 QStringLiteral("Create another code before archiving this one."))
                       : refused(422, QStringLiteral("cannot_archive"),
                                 QStringLiteral("This code cannot be archived."));
        // The item is built after the change, so with `ignoresToggles` it shows the code's old
        // state.
        if (!ignoresToggles)
            code.active = wanted;
        const nlohmann::json item = codeJson(code);
        // The answer still carries the item; only later overviews miss the code.
        if (forgetsToggledCodes)
            codes.removeAt(index);
        return StandInAnswer::json(200, successEnvelope({{"item", item}}));
    }
    return refused(404, QStringLiteral("not_found"), QStringLiteral("Referral code not found."));
}

} // namespace velmo::test
