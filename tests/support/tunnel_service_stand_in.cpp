#include "support/tunnel_service_stand_in.h"

#include <algorithm>

namespace velmo::test {

namespace {

// Prefix of every route bound in the constructor.
const QString kApi = QStringLiteral("/api/v1");

// Builds a refusal in the failure-reason envelope. The reason is written into `data`, so extra
// fields passed in, such as the exchange's conflict details, sit beside it. With no data the block
// holds only failure_reason.
StandInAnswer refusal(int status, const char* reason, const QString& message,
                      nlohmann::json data = nlohmann::json::object())
{
    data["failure_reason"] = reason;
    return StandInAnswer::json(
        status, {{"success", false}, {"message", utf8(message)}, {"data", std::move(data)}});
}

// The 401 for a missing, non-Bearer or unknown token, shared by every handler that needs an
// account.
StandInAnswer unauthenticated()
{
    return StandInAnswer::json(
        401, errorEnvelope(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated.")));
}

// The service's form checks of a new password, as a 422 answer; none when the form holds.
std::optional<StandInAnswer> newPasswordRefusal(const nlohmann::json& body)
{
    // An empty optional for the password fails the length check below, so a missing password is
    // reported as too short.
    const auto password = textMember(body, "password");
    const auto confirmation = textMember(body, "password_confirmation");
    nlohmann::json errors = nlohmann::json::object();
    // At most one message per request: the confirmation is compared only once the length passes.
    // For example, "abc" confirmed as "xyz" yields only the length error.
    if (!password || password->size() < 8)
        errors["password"].push_back("The password must be at least 8 characters.");
    else if (confirmation != password)
        errors["password"].push_back("The password confirmation does not match.");
    if (errors.empty())
        return std::nullopt;
    return StandInAnswer::json(422,
                               {{"message", "The given data was invalid."}, {"errors", errors}});
}

// Uses the same 422 validation shape as the form refusal, keyed on current_password.
StandInAnswer wrongCurrentPassword()
{
    return StandInAnswer::json(
        422, {{"message", "The given data was invalid."},
              {"errors", {{"current_password", {"The current password is incorrect."}}}}});
}

// One list item. is_connected reports connectedElsewhere, and locked_to_account goes through
// locked(), so an unset lockedToAccount copies isPrimary. The item never carries the password;
// callers add it when echoing.
nlohmann::json profileItem(const TunnelServiceStandIn::Profile& profile)
{
    return {{"id", profile.id},
            {"name", utf8(profile.name)},
            {"username", utf8(profile.username)},
            {"is_primary", profile.isPrimary},
            {"locked_to_account", profile.locked()},
            {"is_connected", profile.connectedElsewhere},
            {"credentials_reveal_available", profile.revealAvailable}};
}

// Profile-route refusals carry error_code at the top level, unlike refusal(), which nests
// failure_reason inside data.
StandInAnswer profileError(int status, const char* code, const char* message)
{
    return StandInAnswer::json(status,
                               {{"success", false}, {"message", message}, {"error_code", code}});
}

} // namespace

TunnelServiceStandIn::TunnelServiceStandIn(ApiStandIn& standIn)
{
    standIn.route("POST", kApi + "/vpn/auth",
                  [this](const RecordedRequest& request) { return signIn(request); });
    standIn.route("POST", kApi + "/vpn/session",
                  [this](const RecordedRequest& request) { return exchange(request); });
    standIn.route("POST", kApi + "/vpn/change-password",
                  [this](const RecordedRequest& request) { return changeOwnerPassword(request); });
    standIn.route("POST", kApi + "/vpn/reset-password",
                  [this](const RecordedRequest& request) { return resetOwnerPassword(request); });
    standIn.route("POST", kApi + "/vpn/credentials/change-password",
                  [this](const RecordedRequest& request) { return changeSharedPassword(request); });
    standIn.route("POST", kApi + "/vpn/credentials/forgot-password",
                  [this](const RecordedRequest& request) { return forgotSharedPassword(request); });
    const QString profiles = kApi + "/vpn/profiles";
    // The `{id}` segment is what ownedProfile reads back from pathParameters under "id".
    const QString one = profiles + "/{id}";
    standIn.route("GET", profiles, [this](const RecordedRequest& r) { return listProfiles(r); });
    standIn.route("POST", profiles, [this](const RecordedRequest& r) { return createProfile(r); });
    standIn.route("PATCH", one, [this](const RecordedRequest& r) { return renameProfile(r); });
    standIn.route("DELETE", one, [this](const RecordedRequest& r) { return deleteProfile(r); });
    standIn.route("POST", one + "/set-password",
                  [this](const RecordedRequest& r) { return setProfilePassword(r); });
    standIn.route("POST", one + "/reset-password",
                  [this](const RecordedRequest& r) { return resetProfilePassword(r); });
    standIn.route("POST", one + "/reveal-password",
                  [this](const RecordedRequest& r) { return revealProfilePassword(r); });
    standIn.route("POST", one + "/disconnect",
                  [this](const RecordedRequest& r) { return disconnectProfile(r); });
}

// With no maximum any count fits. Otherwise a slot is free while used is below the maximum: with a
// maximum of 3, two profiles give true and three give false.
bool TunnelServiceStandIn::hasFreeSlot(qint64 accountId) const
{
    return !maxVpnAccounts || usedSlots(accountId) < *maxVpnAccounts;
}

// Counts every profile of the account, the primary included.
qint64 TunnelServiceStandIn::usedSlots(qint64 accountId) const
{
    return std::count_if(m_profiles.begin(), m_profiles.end(),
                         [accountId](const Profile& p) { return p.accountId == accountId; });
}

std::variant<TunnelServiceStandIn::Profile*, StandInAnswer>
TunnelServiceStandIn::ownedProfile(const RecordedRequest& request)
{
    const auto accountId = accountOfBearer(request);
    if (!accountId)
        return unauthenticated();
    // A non-numeric id never matches, so it falls through to the same 404 as an unknown id.
    bool numeric = false;
    const qint64 id = request.pathParameters.at(QStringLiteral("id")).toLongLong(&numeric);
    // A profile of another account also ends in the 404 rather than a forbidden answer. The
    // returned pointer points into m_profiles and holds only until that list next changes.
    for (auto& profile : m_profiles)
        if (numeric && profile.id == id && profile.accountId == *accountId)
            return &profile;
    return profileError(404, "NOT_FOUND", "VPN profile not found");
}

StandInAnswer TunnelServiceStandIn::listProfiles(const RecordedRequest& request)
{
    const auto accountId = accountOfBearer(request);
    if (!accountId)
        return unauthenticated();
    nlohmann::json items = nlohmann::json::array();
    for (const auto& profile : m_profiles)
        if (profile.accountId == *accountId)
            items.push_back(profileItem(profile));
    const qint64 used = usedSlots(*accountId);
    // can_create takes canCreateOverride when it is set, and the slot check otherwise.
    nlohmann::json data{{"profiles", items},
                        {"can_create", canCreateOverride.value_or(hasFreeSlot(*accountId))}};
    // Without used_slots, readers must count the listed profiles themselves.
    if (reportsUsedSlots)
        data["used_slots"] = used;
    if (maxVpnAccounts)
        data["max_vpn_accounts"] = *maxVpnAccounts;
    return StandInAnswer::json(200, successEnvelope(data));
}

StandInAnswer TunnelServiceStandIn::createProfile(const RecordedRequest& request)
{
    const auto accountId = accountOfBearer(request);
    if (!accountId)
        return unauthenticated();
    // A full account is refused before the body is read, so a bad body still gets the 409 when no
    // slot is free.
    if (!hasFreeSlot(*accountId))
        return profileError(409, "PROFILE_LIMIT_REACHED", "No free VPN profile slot");
    const auto body = request.json();
    Profile profile;
    // The id is 100 plus the current profile count: with two profiles stored, the new one gets
    // 102.
    profile.id = 100 + m_profiles.size();
    profile.accountId = *accountId;
    profile.isPrimary = false;
    // Missing text members leave empty strings.
    profile.name = textMember(body, "name").value_or(QString());
    profile.username = textMember(body, "username").value_or(QString());
    profile.email = textMember(body, "email").value_or(QString());
    const auto chosen = textMember(body, "password");
    // Without a chosen password, one is generated from the id; profile 102 gets gen-102-Pa55.
    profile.password = chosen.value_or(QStringLiteral("gen-%1-Pa55").arg(profile.id));
    // A chosen password is known already; a generated one waits for its reveal.
    profile.revealAvailable = !chosen;
    m_profiles.append(profile);
    auto data = profileItem(profile);
    // The echo adds the password and repeats the username on top of the list item's fields.
    if (echoesPasswords) {
        data["password"] = utf8(profile.password);
        data["username"] = utf8(profile.username);
    }
    return StandInAnswer::json(201, successEnvelope(data));
}

StandInAnswer TunnelServiceStandIn::renameProfile(const RecordedRequest& request)
{
    auto owned = ownedProfile(request);
    if (auto* refusal = std::get_if<StandInAnswer>(&owned))
        return *refusal;
    Profile& profile = *std::get<Profile*>(owned);
    const auto body = request.json();
    const auto username = textMember(body, "username");
    // A locked profile refuses only a username that differs from its own; sending the same name,
    // or none, passes.
    if (profile.locked() && username && *username != profile.username)
        return profileError(403, "PRIMARY_PROFILE_LOCKED",
                            "The user name of this profile cannot be changed");
    // Absent members keep their current values, so an empty body answers 200 with the profile
    // unchanged.
    profile.name = textMember(body, "name").value_or(profile.name);
    profile.username = username.value_or(profile.username);
    return StandInAnswer::json(200, successEnvelope({{"profile", profileItem(profile)}}));
}

StandInAnswer TunnelServiceStandIn::deleteProfile(const RecordedRequest& request)
{
    auto owned = ownedProfile(request);
    if (auto* refusal = std::get_if<StandInAnswer>(&owned))
        return *refusal;
    const Profile* profile = std::get<Profile*>(owned);
    // The primary profile is refused whatever lockedToAccount says.
    if (profile->isPrimary)
        return profileError(409, "PRIMARY_PROFILE_LOCKED", "The primary profile cannot be deleted");
    // The id is captured by value, so the predicate never reads through the pointer while the list
    // is being changed.
    m_profiles.removeIf([id = profile->id](const Profile& p) { return p.id == id; });
    return StandInAnswer::empty(204);
}

StandInAnswer TunnelServiceStandIn::setProfilePassword(const RecordedRequest& request)
{
    auto owned = ownedProfile(request);
    if (auto* refusal = std::get_if<StandInAnswer>(&owned))
        return *refusal;
    Profile& profile = *std::get<Profile*>(owned);
    const auto password = textMember(request.json(), "password");
    // Only the length is checked here; unlike the owner and shared changes, no confirmation is
    // needed.
    if (!password || password->size() < 8)
        return StandInAnswer::json(
            422, {{"message", "The password must be at least 8 characters."},
                  {"errors", {{"password", {"The password must be at least 8 characters."}}}}});
    profile.password = *password;
    // The caller chose this password, so no reveal is left to offer.
    profile.revealAvailable = false;
    auto data = profileItem(profile);
    if (echoesPasswords)
        data["password"] = utf8(profile.password);
    return StandInAnswer::json(200, successEnvelope(data));
}

StandInAnswer TunnelServiceStandIn::resetProfilePassword(const RecordedRequest& request)
{
    auto owned = ownedProfile(request);
    if (auto* refusal = std::get_if<StandInAnswer>(&owned))
        return *refusal;
    Profile& profile = *std::get<Profile*>(owned);
    // Every reset sets the same resetPassword. Clearing revealExpired means a reveal after the
    // reset depends only on revealAvailable.
    profile.password = resetPassword;
    profile.revealAvailable = resetOffersReveal;
    profile.revealExpired = false;
    return StandInAnswer::json(
        200, successEnvelope({{"credentials_reveal_available", resetOffersReveal}}));
}

// A password is shown once; after that only a reset makes it visible again.
StandInAnswer TunnelServiceStandIn::revealProfilePassword(const RecordedRequest& request)
{
    auto owned = ownedProfile(request);
    if (auto* refusal = std::get_if<StandInAnswer>(&owned))
        return *refusal;
    Profile& profile = *std::get<Profile*>(owned);
    // Expiry is checked first, so a profile that is both expired and still revealable answers
    // VPN_PASSWORD_REVEAL_EXPIRED.
    if (profile.revealExpired)
        return profileError(410, "VPN_PASSWORD_REVEAL_EXPIRED",
                            "The time to reveal this password has passed");
    if (!profile.revealAvailable)
        return profileError(410, "VPN_PASSWORD_ALREADY_REVEALED",
                            "The password was already revealed");
    profile.revealAvailable = false;
    return StandInAnswer::json(200, successEnvelope({{"username", utf8(profile.username)},
                                                     {"password", utf8(profile.password)},
                                                     {"credentials_reveal_available", false}}));
}

StandInAnswer TunnelServiceStandIn::disconnectProfile(const RecordedRequest& request)
{
    auto owned = ownedProfile(request);
    if (auto* refusal = std::get_if<StandInAnswer>(&owned))
        return *refusal;
    Profile& profile = *std::get<Profile*>(owned);
    // The flag stays set only if it was set and reconnectsAfterDisconnect is true. A profile that
    // was not connected stays so, and the call still answers 200.
    profile.connectedElsewhere = profile.connectedElsewhere && profile.reconnectsAfterDisconnect;
    return StandInAnswer::json(
        200, successEnvelope(nlohmann::json::object(), QStringLiteral("Profile disconnected.")));
}

// Returns the first profile in list order with that username, across all accounts.
std::optional<QString> TunnelServiceStandIn::passwordOf(const QString& username) const
{
    for (const auto& profile : m_profiles)
        if (profile.username == username)
            return profile.password;
    return std::nullopt;
}

std::optional<qint64> TunnelServiceStandIn::accountOfBearer(const RecordedRequest& request) const
{
    const QString authorization =
        request.header(QStringLiteral("Authorization")).value_or(QString());
    // mid(7) drops the seven characters of "Bearer ". The lookup runs before the prefix check, but
    // both must pass, so a header without the prefix is refused whatever its tail matches.
    const auto bearer = m_bearers.find(authorization.mid(7));
    if (!authorization.startsWith(QStringLiteral("Bearer ")) || bearer == m_bearers.end())
        return std::nullopt;
    return bearer->second;
}

// A password change ends the owner sessions of the profile.
StandInAnswer TunnelServiceStandIn::changeOwnerPassword(const RecordedRequest& request)
{
    const auto accountId = accountOfBearer(request);
    if (!accountId)
        return unauthenticated();
    const auto body = request.json();
    // Only the account's primary profiles are considered, and the first one in list order decides.
    for (auto& profile : m_profiles) {
        if (profile.accountId != *accountId || !profile.isPrimary)
            continue;
        // The current password is checked before the new-password form, so a wrong current
        // password with a short new one answers the current-password error.
        if (textMember(body, "current_password") != profile.password)
            return wrongCurrentPassword();
        if (auto formRefusal = newPasswordRefusal(body))
            return *formRefusal;
        // newPasswordRefusal has already required this member, so it is present here.
        profile.password = *textMember(body, "password");
        return StandInAnswer::json(200, {{"success", true},
                                         {"message", "VPN password updated."},
                                         {"data", {{"owner_session_revoked", true}}}});
    }
    // An account without a primary profile gets the nested-reason 404.
    return refusal(404, "PROFILE_NOT_FOUND", QStringLiteral("VPN profile not found"));
}

StandInAnswer TunnelServiceStandIn::resetOwnerPassword(const RecordedRequest& request)
{
    const auto accountId = accountOfBearer(request);
    if (!accountId)
        return unauthenticated();
    for (auto& profile : m_profiles) {
        if (profile.accountId != *accountId || !profile.isPrimary)
            continue;
        // Unlike the per-profile reset, this always offers a reveal and ignores resetOffersReveal.
        profile.password = resetPassword;
        profile.revealAvailable = true;
        return StandInAnswer::json(
            200,
            {{"success", true},
             {"message", "A new VPN password was generated."},
             {"data", {{"credentials_reveal_available", true}, {"owner_session_revoked", true}}}});
    }
    return refusal(404, "PROFILE_NOT_FOUND", QStringLiteral("VPN profile not found"));
}

StandInAnswer TunnelServiceStandIn::changeSharedPassword(const RecordedRequest& request)
{
    // Needs no bearer: the username in the body picks the profile, across all accounts.
    const auto body = request.json();
    const auto username = textMember(body, "username");
    for (auto& profile : m_profiles) {
        if (!username || profile.username != *username)
            continue;
        if (textMember(body, "current_password") != profile.password)
            return StandInAnswer::json(401, {{"message", "The current password is incorrect."},
                                             {"error_code", "INVALID_CURRENT_PASSWORD"}});
        if (auto formRefusal = newPasswordRefusal(body))
            return *formRefusal;
        profile.password = *textMember(body, "password");
        return StandInAnswer::json(200, {{"success", true}, {"message", "VPN password updated."}});
    }
    // A missing or unknown username gets the same 401 as a wrong current password.
    return StandInAnswer::json(401, {{"message", "The current password is incorrect."},
                                     {"error_code", "INVALID_CURRENT_PASSWORD"}});
}

// The same answer whether the user name exists or not.
StandInAnswer TunnelServiceStandIn::forgotSharedPassword(const RecordedRequest& request)
{
    const auto username = textMember(request.json(), "username");
    // Only a missing or empty username is refused; any other name is recorded, whether a profile
    // has it or not.
    if (!username || username->isEmpty())
        return StandInAnswer::json(
            422, {{"message", "The given data was invalid."},
                  {"errors", {{"username", {"The username field is required."}}}}});
    m_forgotten.append(*username);
    return StandInAnswer::json(
        200, {{"success", true},
              {"message", "If the user name exists, the account owner will get an e-mail."}});
}

const TunnelServiceStandIn::Profile& TunnelServiceStandIn::addProfile(Profile profile)
{
    // Stored as given: the caller sets the id, account and flags. The returned reference points
    // into m_profiles.
    m_profiles.append(std::move(profile));
    return m_profiles.last();
}

TunnelServiceStandIn::Profile& TunnelServiceStandIn::profile(qint64 id)
{
    const auto found = std::find_if(m_profiles.begin(), m_profiles.end(),
                                    [id](const Profile& p) { return p.id == id; });
    // Asserts that a profile with the id exists.
    Q_ASSERT(found != m_profiles.end());
    return *found;
}

void TunnelServiceStandIn::acceptBearer(const QString& token, qint64 accountId)
{
    // A later call with the same token moves it to the new account.
    m_bearers[token] = accountId;
}

nlohmann::json TunnelServiceStandIn::profileData(const Profile& profile)
{
    nlohmann::json data{
        {"user",
         {{"id", utf8(profile.userId)},
          {"username", utf8(profile.username)},
          {"email", utf8(profile.email)},
          {"is_active", true}}},
        {"session", {{"authenticated_at", "2026-03-14T09:00:00Z"}, {"ip_address", "127.0.0.1"}}},
        {"account_id", profile.accountId},
        {"profile_id", profile.id},
        {"is_primary", profile.isPrimary},
        {"identity_kind", utf8(profile.identityKind)}};
    // Only primary profiles whose identity is not shared_profile get an owner-session token, and
    // each call issues a new one. Numbering counts all issued tokens, so if profile 7 signs in
    // first and then again, it gets owner-7-1 and then owner-7-2.
    if (profile.isPrimary && profile.identityKind != QStringLiteral("shared_profile")) {
        m_ownerTokens
            << QStringLiteral("owner-%1-%2").arg(profile.id).arg(m_ownerTokens.size() + 1);
        data["owner_session_token"] = utf8(m_ownerTokens.last());
        data["owner_session_expires_in"] = 86400;
    }
    return data;
}

StandInAnswer TunnelServiceStandIn::signIn(const RecordedRequest& request)
{
    const auto body = request.json();
    const auto username = textMember(body, "username");
    const auto password = textMember(body, "password");
    // Both members are required; a missing password also answers with the username message.
    if (!username || !password)
        return StandInAnswer::json(
            422, errorEnvelope(std::nullopt, QStringLiteral("The username field is required.")));
    // Matching runs over all accounts and the first match wins. connectedElsewhere is not checked
    // here, unlike the exchange.
    for (const auto& profile : m_profiles) {
        if (profile.username != *username || profile.password != *password)
            continue;
        auto data = profileData(profile);
        // Sign-in adds the configured expiry and its auth method to the shared block; the exchange
        // adds config-token fields instead.
        data["user"]["expires_at"] = utf8(sessionExpiresAt);
        data["session"]["auth_method"] = "vpn_credentials";
        return StandInAnswer::json(200, successEnvelope(data));
    }
    return refusal(401, "INVALID_CREDENTIALS", QStringLiteral("Invalid VPN credentials"));
}

const TunnelServiceStandIn::Profile*
TunnelServiceStandIn::profileForExchange(qint64 accountId, std::optional<qint64> profileId) const
{
    for (const auto& profile : m_profiles) {
        if (profile.accountId != accountId)
            continue;
        // With a profile_id, the match must be that profile of this account; without one, the
        // first primary of the account is used. Another account's profile_id finds nothing.
        if (profileId ? profile.id == *profileId : profile.isPrimary)
            return &profile;
    }
    return nullptr;
}

StandInAnswer TunnelServiceStandIn::exchange(const RecordedRequest& request)
{
    const auto accountId = accountOfBearer(request);
    if (!accountId)
        return unauthenticated();
    const auto body = request.json();
    std::optional<qint64> profileId;
    // A profile_id that is not an integer is ignored, and the exchange falls back to the primary.
    if (body.is_object() && body.contains("profile_id") && body["profile_id"].is_number_integer())
        profileId = body["profile_id"].get<qint64>();
    const Profile* profile = profileForExchange(*accountId, profileId);
    if (!profile)
        return refusal(404, "PROFILE_NOT_FOUND", QStringLiteral("VPN profile not found"));
    // An absent takeover counts as false.
    const bool takeover = body.is_object() && body.value("takeover", false);
    // The conflict details go in as data, so refusal adds failure_reason beside them. The message
    // is empty, and the one available profile is always named Primary.
    if (profile->connectedElsewhere && !takeover)
        return refusal(409, "PROFILE_ALREADY_CONNECTED", QString(),
                       {{"profile_id", profile->id},
                        {"active_sessions_count", 1},
                        {"available_profiles",
                         {{{"id", profile->id},
                           {"name", "Primary"},
                           {"username", utf8(profile->username)},
                           {"is_connected", true}}}},
                        {"can_create_profile", false}});
    auto data = profileData(*profile);
    // Config tokens are numbered across all exchanges: if the third exchange is for profile 5, it
    // gets cfg-5-3.
    m_configTokens << QStringLiteral("cfg-%1-%2").arg(profile->id).arg(m_configTokens.size() + 1);
    data["config_token"] = utf8(m_configTokens.last());
    data["config_token_expires_in"] = configTokenLifetime;
    data["vpn_connect_available"] = true;
    return StandInAnswer::json(200, successEnvelope(data));
}

} // namespace velmo::test
