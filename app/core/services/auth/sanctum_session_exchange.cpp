/*
 * Builds the POST /vpn/session body from the client info, the optional profile id and the takeover
 * flag, and sends it with the account bearer. A 200 answer goes to takeGrant, which checks success
 * and connect permission, builds the session, stores owner credentials and then hands the session
 * to the commit callback. Any other status is read as a refusal, or becomes a generic server error
 * when its body cannot be decoded. Every throw on the exchange path, including from storing or
 * committing, is caught and becomes a failed result.
 */
#include "core/services/auth/sanctum_session_exchange.h"

#include "core/models/json_fields.h"
#include "core/network/http_client.h"
#include "core/services/auth/tunnel_answer.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

namespace velmo {

namespace {

const QString kAuthCategory = QStringLiteral("auth");

// Whether the answer lets the device connect: "vpn_connect_available", else "vpn"."can_connect".
bool connectAvailable(const nlohmann::json& data)
{
    // The top-level flag wins even when false; for example, "vpn_connect_available": false with
    // vpn.can_connect true gives false.
    if (const auto flag = JsonFields::boolean(data, "vpn_connect_available"))
        return *flag;
    const auto* vpn = JsonFields::object(data, "vpn");
    // A missing "vpn" object or flag counts as not connectable.
    return vpn && JsonFields::boolean(*vpn, "can_connect").value_or(false);
}

// The user name of the answer when the session's own user has none.
QString usernameHint(const nlohmann::json& data)
{
    const auto* user = JsonFields::member(data, "user");
    // Falls back to the top level when "user" is missing or not an object.
    const auto& holder = user && user->is_object() ? *user : data;
    return TunnelAnswer::textForm(holder, "username").value_or(QString()).trimmed();
}

AuthResult refusal(const nlohmann::json& answer, std::optional<VpnProfileContext> context,
                   const QString& logPrefix)
{
    auto failure =
        VpnAuthFailure::resolveAuthFailure(answer, TunnelAnswer::textForm(answer, "message"));
    // An empty prefix suppresses the warning; only takeGrant passes one, so non-200 refusals from
    // exchange are not logged here.
    if (!logPrefix.isEmpty())
        AppLogger::warning(logPrefix + vpnAuthFailureReasonName(failure.reason), kAuthCategory);
    // Copied before failure is moved into the call, because the order in which arguments are
    // evaluated is unspecified.
    const QString message = failure.message;
    return AuthResult::failed(message, std::move(failure), std::move(context));
}

std::optional<VpnProfileContext> contextOf(const nlohmann::json& answer)
{
    const auto* data = JsonFields::member(answer, "data");
    // A missing "data" member gives no context; for a present one, tryParse decides.
    return data ? VpnProfileContext::tryParse(*data) : std::nullopt;
}

} // namespace

SanctumSessionExchange::SanctumSessionExchange(SecureCredentialStore& store, Commit commit,
                                               const Clock& clock)
    : m_store(store), m_commit(std::move(commit)), m_clock(clock)
{
}

QCoro::Task<AuthResult> SanctumSessionExchange::exchange(nlohmann::ordered_json clientInfo,
                                                         std::optional<qint64> profileId,
                                                         QString accountToken, bool takeover)
{
    nlohmann::ordered_json body;
    body["client_info"] = std::move(clientInfo);
    // profile_id and takeover are left out rather than sent as null or false.
    if (profileId)
        body["profile_id"] = *profileId;
    if (takeover)
        body["takeover"] = true;
    try {
        const auto client = HttpClient::create();
        HttpRequest request = TunnelAnswer::postJson(
            QStringLiteral("/vpn/session"), body,
            {{QStringLiteral("Authorization"), QStringLiteral("Bearer ") + accountToken}});
        const HttpResponse response = co_await client->send(std::move(request));
        // Only 200 is treated as a grant; any other status, other 2xx included, goes down the
        // refusal path.
        if (response.statusCode == 200)
            co_return co_await takeGrant(TunnelAnswer::decodeObject(response.body));

        nlohmann::json answer;
        std::optional<VpnProfileContext> context;
        // The inner try tells an unreadable error body, which is reported by status alone, apart
        // from a readable refusal that carries a reason and context.
        try {
            answer = TunnelAnswer::decodeObject(response.body);
            context = contextOf(answer);
        } catch (...) {
            AppLogger::warning(QStringLiteral("VPN session exchange HTTP error: status=%1")
                                   .arg(response.statusCode),
                               kAuthCategory);
            co_return AuthResult::failed(TunnelAnswer::serverError(response.statusCode));
        }
        co_return refusal(answer, std::move(context), QString());
    } catch (...) {
        AppLogger::auth(QStringLiteral("VPN session exchange failed"), true);
        // Also catches an undecodable 200 body and failures in storeOwnerCredentials or the
        // commit, since takeGrant is awaited inside this try.
        co_return AuthResult::failed(describeException(std::current_exception()));
    }
}

QCoro::Task<AuthResult> SanctumSessionExchange::takeGrant(nlohmann::json answer)
{
    auto context = contextOf(answer);
    // The context is parsed before this check so that a refusal still carries it.
    if (!TunnelAnswer::isSuccess(answer))
        co_return refusal(answer, std::move(context),
                          QStringLiteral("VPN session exchange failed: "));

    const auto* dataMember = JsonFields::member(answer, "data");
    const nlohmann::json data =
        dataMember && dataMember->is_object() ? *dataMember : nlohmann::json::object();
    // The connect check runs only for an object "data"; a missing or non-object one skips it, and
    // the session is built from an empty object.
    if (dataMember && dataMember->is_object()) {
        const auto token = JsonFields::text(data, "config_token");
        // A non-empty config token alone is enough; without one, the answer has to allow
        // connecting.
        if ((!token || token->isEmpty()) && !connectAvailable(data))
            co_return refusal(answer, std::move(context),
                              QStringLiteral("VPN session exchange connect blocked: "));
    }

    AuthData session = AuthData::fromJson(data, QString(), m_clock);
    // The hint only fills an empty user name and never overrides one that fromJson produced.
    if (session.user.username.isEmpty()) {
        const QString hint = usernameHint(data);
        if (!hint.isEmpty())
            session.user.username = hint;
    }
    // Credentials are stored before the commit, so a storage failure leaves the session
    // uncommitted and becomes a failed result.
    co_await storeOwnerCredentials(session);
    // The result carries the session the commit returns, which may differ from the one built here.
    auto held = co_await m_commit(std::move(session));
    co_return AuthResult::succeeded(std::move(held), std::move(context));
}

// The exchanged session carries no password: one stored for an earlier profile is stale.
QCoro::Task<void> SanctumSessionExchange::storeOwnerCredentials(const AuthData& session)
{
    // An absent account id, zero or a negative one is not saved.
    if (session.accountId && *session.accountId > 0)
        co_await m_store.saveAccountUserId(*session.accountId);
    const QString username = session.user.username.trimmed();
    if (!username.isEmpty()) {
        // The stored email is passed through, and saveVpnUsernameHint rewrites it only when it is
        // present and non-empty.
        const auto email = co_await m_store.getUserEmail();
        co_await m_store.saveVpnUsernameHint(username, email);
    }
    // Runs even when there is no user name, so any stored password is removed on every grant.
    co_await m_store.clearVpnPassword();
}

} // namespace velmo
