#include "support/account_service_stand_in.h"

namespace velmo::test {

namespace {

// Prefix for every route registered here; vpnJson writes its session endpoint under the same
// prefix as a literal.
const QString kApi = QStringLiteral("/api/v1");

// Parses with exceptions turned off, so a malformed body yields a discarded value instead of
// throwing; textMember then sees a non-object and returns nullopt, and the handlers treat the
// fields as missing.
nlohmann::json bodyOf(const RecordedRequest& request)
{
    return nlohmann::json::parse(request.body.constBegin(), request.body.constEnd(), nullptr,
                                 false);
}

// The 401 answer for a missing, malformed or unknown bearer, shared by me, resendVerification and
// logout.
StandInAnswer unauthenticated()
{
    return StandInAnswer::json(
        401, errorEnvelope(QStringLiteral("UNAUTHENTICATED"), QStringLiteral("Unauthenticated.")));
}

// Builds the 422 validation answer, where errors maps each field to a list of messages;
// suggestions is added only when non-empty, so the key is absent rather than an empty array.
StandInAnswer invalidFields(const nlohmann::json& errors,
                            const nlohmann::json& suggestions = nlohmann::json::array())
{
    nlohmann::json body = errorEnvelope(QStringLiteral("validation_failed"),
                                        QStringLiteral("The given data was invalid."));
    body["errors"] = errors;
    if (!suggestions.empty())
        body["suggestions"] = suggestions;
    return StandInAnswer::json(422, body);
}

// Two alternatives derived from the given name, e.g. "alex" gives ["alex1", "alex_vpn"]; they are
// not checked against existing accounts.
nlohmann::json suggestionsFor(const QString& name)
{
    return nlohmann::json::array(
        {utf8(name + QStringLiteral("1")), utf8(name + QStringLiteral("_vpn"))});
}

} // namespace

AccountServiceStandIn::AccountServiceStandIn(ApiStandIn& standIn)
{
    auto bind = [this](StandInAnswer (AccountServiceStandIn::*handler)(const RecordedRequest&)) {
        return
            [this, handler](const RecordedRequest& request) { return (this->*handler)(request); };
    };
    // Same for const handlers: the member-pointer types differ by const, so one lambda cannot
    // accept both kinds.
    auto bindConst = [this](StandInAnswer (AccountServiceStandIn::*handler)(const RecordedRequest&)
                                const) {
        return
            [this, handler](const RecordedRequest& request) { return (this->*handler)(request); };
    };
    // ApiStandIn::route replaces an earlier route with the same method and pattern, so a test that
    // routes one of these paths after construction overrides the handler bound here.
    standIn.route("POST", kApi + "/auth/login", bind(&AccountServiceStandIn::login));
    standIn.route("POST", kApi + "/auth/register", bind(&AccountServiceStandIn::registerAccount));
    standIn.route("GET", kApi + "/auth/vpn-username/check",
                  bindConst(&AccountServiceStandIn::checkVpnUsername));
    standIn.route("POST", kApi + "/auth/forgot-password",
                  bindConst(&AccountServiceStandIn::forgotPassword));
    standIn.route("POST", kApi + "/auth/social/google", bind(&AccountServiceStandIn::googleSignIn));
    standIn.route("GET", kApi + "/auth/me", bindConst(&AccountServiceStandIn::me));
    standIn.route("POST", kApi + "/auth/resend-verification",
                  bindConst(&AccountServiceStandIn::resendVerification));
    standIn.route("POST", kApi + "/auth/logout", bind(&AccountServiceStandIn::logout));
}

const AccountServiceStandIn::Account& AccountServiceStandIn::addAccount(Account account)
{
    // With id 0 the new id is one above the largest present and at least 1: ids 1 and 5 give 6,
    // and an empty list gives 1. A non-zero id is kept even if another account already has it.
    if (account.id == 0) {
        qint64 next = 1;
        for (const auto& existing : m_accounts)
            next = std::max(next, existing.id + 1);
        account.id = next;
    }
    m_accounts.append(std::move(account));
    // The reference points into the QList, whose elements can move on the next append, so callers
    // here use it before adding another account.
    return m_accounts.last();
}

void AccountServiceStandIn::addNewGoogleIdentity(const QString& idToken, const QString& email)
{
    // A second call with the same token replaces the e-mail.
    m_newGoogleIdentities[idToken] = email;
}

void AccountServiceStandIn::acceptOwnerSessionToken(const QString& token)
{
    m_ownerSessionTokens.append(token);
}

void AccountServiceStandIn::rejectOwnerSessionToken(const QString& token)
{
    // removeAll drops every copy, so a token accepted twice is withdrawn by a single call.
    m_ownerSessionTokens.removeAll(token);
}

QStringList AccountServiceStandIn::liveTokens() const
{
    QStringList tokens;
    // Tokens come out in std::map order, sorted by token string, not in the order they were
    // issued.
    for (const auto& [token, id] : m_tokens)
        tokens << token;
    return tokens;
}

nlohmann::json AccountServiceStandIn::userJson(const Account& account)
{
    // auth_providers is ["google"] exactly when a Google token is stored, else ["password"]; the
    // dashboard_password flags follow whether a password is set, so can_set and can_change are
    // always opposite.
    return {{"id", account.id},
            {"email", utf8(account.email)},
            {"name", utf8(account.name)},
            {"auth_providers", account.googleIdToken.isEmpty() ? nlohmann::json::array({"password"})
                                                               : nlohmann::json::array({"google"})},
            {"dashboard_password",
             {{"status", account.password.isEmpty() ? "unset" : "set"},
              {"can_set", account.password.isEmpty()},
              {"can_change", !account.password.isEmpty()},
              {"set_via", nlohmann::json::array({"email_link"})}}}};
}

nlohmann::json AccountServiceStandIn::vpnJson(const Account& account)
{
    // Apart from the user name, the e-mail and the primary profile id (account id times ten, e.g.
    // 30 for account 3), every field here is fixed.
    return {{"username", utf8(account.vpnUsername)},
            {"profile_ready", true},
            {"can_connect", true},
            {"login_available", false},
            {"primary_profile",
             {{"id", primaryProfileId(account)},
              {"name", "Primary"},
              {"username", utf8(account.vpnUsername)},
              {"is_primary", true},
              {"locked_to_account", true},
              {"account_email", utf8(account.email)}}},
            {"tunnel_auth",
             {{"primary_method", "sanctum_session"},
              {"primary_endpoint", "/api/v1/vpn/session"},
              {"owner_vpn_login_ui", false},
              {"owner_vpn_password_exposed", false},
              {"primary_profile_locked_to_account", true}}}};
}

nlohmann::json AccountServiceStandIn::sessionData(const Account& account, const QString& token)
{
    // next_steps holds "verify_email" only while the account is unverified.
    return {{"token", utf8(token)},
            {"user", userJson(account)},
            {"vpn", vpnJson(account)},
            {"next_steps", account.emailVerified ? nlohmann::json::array()
                                                 : nlohmann::json::array({"verify_email"})},
            {"identity_kind", "account_owner"},
            {"capabilities", {{"manage_vpn_profiles", account.manageVpnProfiles}}}};
}

QString AccountServiceStandIn::issueToken(const Account& account)
{
    // Tokens take the form acct-<id>-<n>, where n counts every token this object has issued. The
    // first token, for account 3, is "acct-3-1", and a fourth, for account 1, is "acct-1-4", so no
    // token repeats. onTokenIssued is called only when it is set.
    const QString token = QStringLiteral("acct-%1-%2").arg(account.id).arg(++m_issued);
    m_tokens[token] = account.id;
    if (onTokenIssued)
        onTokenIssued(token, account.id);
    return token;
}

const AccountServiceStandIn::Account*
AccountServiceStandIn::accountOfBearer(const RecordedRequest& request) const
{
    const QString authorization =
        request.header(QStringLiteral("Authorization")).value_or(QString());
    // The prefix check is case-sensitive with exactly one space, and mid(7) skips those seven
    // characters. A token whose account id no longer matches any account yields nullptr.
    if (!authorization.startsWith(QStringLiteral("Bearer ")))
        return nullptr;
    const auto it = m_tokens.find(authorization.mid(7));
    if (it == m_tokens.end())
        return nullptr;
    for (const auto& account : m_accounts)
        if (account.id == it->second)
            return &account;
    return nullptr;
}

const AccountServiceStandIn::Account*
AccountServiceStandIn::accountWithEmail(const QString& email) const
{
    // Case is ignored, so login finds "A@x" for a stored "a@x" and sign-up refuses it as taken.
    for (const auto& account : m_accounts)
        if (account.email.compare(email, Qt::CaseInsensitive) == 0)
            return &account;
    return nullptr;
}

bool AccountServiceStandIn::vpnUsernameTaken(const QString& name) const
{
    // Case is ignored, so "Alex" counts as taken when "alex" exists; an empty name matches any
    // account whose VPN user name is empty.
    for (const auto& account : m_accounts)
        if (account.vpnUsername.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

StandInAnswer AccountServiceStandIn::login(const RecordedRequest& request)
{
    const auto body = bodyOf(request);
    const auto email = textMember(body, "email");
    const auto password = textMember(body, "password");
    // A missing or non-string email or password yields 422 with only an email error.
    if (!email || !password)
        return invalidFields({{"email", {"The email field is required."}}});
    const Account* account = accountWithEmail(*email);
    // An unknown e-mail, a Google-only account with an empty password and a wrong password all get
    // the same 401.
    if (!account || account->password.isEmpty() || account->password != *password)
        return StandInAnswer::json(401,
                                   errorEnvelope(QStringLiteral("invalid_credentials"),
                                                 QStringLiteral("These credentials do not match "
                                                                "our records.")));
    return StandInAnswer::json(200, successEnvelope(sessionData(*account, issueToken(*account))));
}

StandInAnswer AccountServiceStandIn::registerAccount(const RecordedRequest& request)
{
    const auto body = bodyOf(request);
    const QString name = textMember(body, "name").value_or(QString());
    const QString email = textMember(body, "email").value_or(QString());
    const QString vpnUsername = textMember(body, "vpn_username").value_or(QString());
    const QString password = textMember(body, "password").value_or(QString());
    // Every failing field is collected before answering, so one request can report email,
    // vpn_username and password errors together.
    nlohmann::json errors = nlohmann::json::object();
    nlohmann::json suggestions = nlohmann::json::array();
    if (email.isEmpty())
        errors["email"] = {"The email field is required."};
    else if (accountWithEmail(email))
        errors["email"] = {"The email has already been taken."};
    if (vpnUsernameTaken(vpnUsername)) {
        errors["vpn_username"] = {"This VPN username is already taken."};
        suggestions = suggestionsFor(vpnUsername);
    }
    // Length is checked first. The confirmation is compared only for passwords of eight or more
    // characters, and a missing confirmation (nullopt) never equals the password.
    if (password.size() < 8)
        errors["password"] = {"The password must be at least 8 characters."};
    else if (textMember(body, "password_confirmation") != password)
        errors["password"] = {"The password confirmation does not match."};
    if (!errors.empty())
        return invalidFields(errors, suggestions);

    // A new account is unverified and cannot manage VPN profiles, by the Account defaults.
    Account created;
    created.email = email;
    created.name = name;
    created.password = password;
    created.vpnUsername = vpnUsername;
    const Account& account = addAccount(created);
    nlohmann::json data = sessionData(account, issueToken(account));
    // The sign-up answer leaves out identity_kind and capabilities, unlike the sign-in answers.
    data.erase("identity_kind");
    data.erase("capabilities");
    return StandInAnswer::json(201, successEnvelope(data));
}

StandInAnswer AccountServiceStandIn::checkVpnUsername(const RecordedRequest& request) const
{
    const QString name =
        request.query.queryItemValue(QStringLiteral("vpn_username"), QUrl::FullyDecoded);
    nlohmann::json data{{"available", true},
                        {"errors", nlohmann::json::array()},
                        {"suggestions", nlohmann::json::array()}};
    // Availability is reported in the data, always with status 200. Names under three characters
    // fail before the taken check, so they get no suggestions.
    if (name.size() < 3) {
        data["available"] = false;
        data["errors"] = {"The VPN username must be at least 3 characters."};
    } else if (vpnUsernameTaken(name)) {
        data["available"] = false;
        data["errors"] = {"This VPN username is already taken."};
        data["suggestions"] = suggestionsFor(name);
    }
    return StandInAnswer::json(200, successEnvelope(data));
}

StandInAnswer AccountServiceStandIn::forgotPassword(const RecordedRequest& request) const
{
    // Only checks that email is a string; the same message comes back whether or not an account
    // has that address.
    if (!textMember(bodyOf(request), "email"))
        return invalidFields({{"email", {"The email field is required."}}});
    return StandInAnswer::json(
        200, successEnvelope(nlohmann::json::object(),
                             QStringLiteral("If that address is registered, a reset link is on "
                                            "its way.")));
}

StandInAnswer AccountServiceStandIn::googleSignIn(const RecordedRequest& request)
{
    const auto body = bodyOf(request);
    const QString idToken = textMember(body, "id_token").value_or(QString());
    // An existing account with this Google token signs in with 200. Otherwise the token must be a
    // registered new identity, or the answer is 401. After that, a free VPN user name is needed to
    // create the account with 201.
    for (const auto& account : m_accounts) {
        // The empty check keeps a request without id_token from matching password accounts, whose
        // googleIdToken is empty.
        if (!account.googleIdToken.isEmpty() && account.googleIdToken == idToken) {
            nlohmann::json data = sessionData(account, issueToken(account));
            data["is_new_user"] = false;
            return StandInAnswer::json(200, successEnvelope(data));
        }
    }
    const auto identity = m_newGoogleIdentities.find(idToken);
    if (identity == m_newGoogleIdentities.end())
        return StandInAnswer::json(401, errorEnvelope(QStringLiteral("invalid_id_token"),
                                                      QStringLiteral("The Google sign-in could "
                                                                     "not be verified.")));
    const auto vpnUsername = textMember(body, "vpn_username");
    if (!vpnUsername || vpnUsernameTaken(*vpnUsername)) {
        nlohmann::json answer = errorEnvelope(QStringLiteral("vpn_username_required"),
                                              QStringLiteral("Choose a VPN username."));
        // Suggestions are built from the part of the e-mail before '@'.
        answer["data"] = {{"suggestions", suggestionsFor(identity->second.section('@', 0, 0))}};
        return StandInAnswer::json(422, answer);
    }
    Account created;
    created.email = identity->second;
    created.name = identity->second.section('@', 0, 0);
    created.vpnUsername = *vpnUsername;
    created.googleIdToken = idToken;
    const Account& account = addAccount(created);
    // Erased only after its e-mail has been copied into the new account; later sign-ins with this
    // token find the account through googleIdToken.
    m_newGoogleIdentities.erase(identity);
    nlohmann::json data = sessionData(account, issueToken(account));
    data["is_new_user"] = true;
    return StandInAnswer::json(201, successEnvelope(data));
}

StandInAnswer AccountServiceStandIn::me(const RecordedRequest& request) const
{
    const Account* account = accountOfBearer(request);
    if (!account)
        return unauthenticated();
    // Unlike sessionData, this carries an account block and has no token or identity_kind.
    nlohmann::json data{
        {"user", userJson(*account)},
        {"account",
         {{"email_verified", account->emailVerified},
          {"dashboard_ready", true},
          {"signup_source", account->googleIdToken.isEmpty() ? "email" : "google"}}},
        {"vpn", vpnJson(*account)},
        {"next_steps", account->emailVerified ? nlohmann::json::array()
                                              : nlohmann::json::array({"verify_email"})},
        {"capabilities", {{"manage_vpn_profiles", account->manageVpnProfiles}}}};
    return StandInAnswer::json(200, successEnvelope(data));
}

StandInAnswer AccountServiceStandIn::resendVerification(const RecordedRequest& request) const
{
    const QString authorization =
        request.header(QStringLiteral("Authorization")).value_or(QString());
    // An owner-session token from acceptOwnerSessionToken is enough here even though no account
    // owns it; among these routes only this one accepts such tokens.
    const bool ownerSession = authorization.startsWith(QStringLiteral("Bearer ")) &&
                              m_ownerSessionTokens.contains(authorization.mid(7));
    if (!accountOfBearer(request) && !ownerSession)
        return unauthenticated();
    return StandInAnswer::json(200, successEnvelope(nlohmann::json::object(),
                                                    QStringLiteral("Verification e-mail sent.")));
}

StandInAnswer AccountServiceStandIn::logout(const RecordedRequest& request)
{
    if (!accountOfBearer(request))
        return unauthenticated();
    // Dereferencing the header is sound because accountOfBearer has just found a Bearer header.
    // Once erased, the token fails every later bearer check, and revokedTokens lists it.
    const QString token = request.header(QStringLiteral("Authorization"))->mid(7);
    m_tokens.erase(token);
    m_revokedTokens << token;
    return StandInAnswer::json(
        200, successEnvelope(nlohmann::json::object(), QStringLiteral("Signed out.")));
}

} // namespace velmo::test
