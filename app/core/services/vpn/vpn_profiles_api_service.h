#pragma once

#include "core/http/roridad_avu_client.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// One VPN profile of the account: a device slot with its own tunnel user name and password.
struct VpnProfileListItem {
    qint64 id = 0;
    QString name;
    QString username;
    bool isPrimary = false;
    bool lockedToAccount = false;
    bool isConnected = false;
    bool credentialsRevealAvailable = false;

    // A text or flag of another JSON kind fails the read with FormatError.
    static VpnProfileListItem fromJson(const nlohmann::json& object);
    VpnProfileListItem copyWith(std::optional<bool> revealAvailable) const;

    friend bool operator==(const VpnProfileListItem&, const VpnProfileListItem&) = default;
};

struct VpnProfilesListResponse {
    QList<VpnProfileListItem> profiles;
    bool canCreate = false;
    std::optional<qint64> usedSlots;
    std::optional<qint64> maxVpnAccounts;

    friend bool operator==(const VpnProfilesListResponse&,
                           const VpnProfilesListResponse&) = default;
};

// The outcome of a change to a profile.
struct VpnProfileUpdateResult {
    bool success = false;
    std::optional<QString> message;
    std::optional<QString> errorCode;
    std::optional<VpnProfileListItem> profile;
    std::optional<int> statusCode;
    std::optional<bool> credentialsRevealAvailable;
    std::optional<QString> password;
    std::optional<QString> username;

    bool hasEchoedPassword() const { return password && !password->trimmed().isEmpty(); }
};

// A password shown once, within a limited time after it was set.
struct VpnProfileRevealResult {
    bool success = false;
    QString username;
    QString password;
    bool credentialsRevealAvailable = false;
    std::optional<QString> message;
    std::optional<QString> errorCode;
    std::optional<int> statusCode;

    bool needsPasswordReset() const;
};

// Error codes of a refused reveal; compared in any case.
class VpnProfilePasswordRevealErrors {
public:
    static bool isAlreadyRevealed(const std::optional<QString>& code);
    static bool isRevealExpired(const std::optional<QString>& code);
    static bool needsPasswordReset(const std::optional<QString>& code);
};

// Client of the account's VPN profiles. Without an account token nothing is sent and every
// call answers with its sign-in-required result; transport errors reach the caller.
class VpnProfilesApiService {
public:
    explicit VpnProfilesApiService(RoridadAvuClient client);

    // None when there is no token, the answer is refused or its shape cannot be read.
    QCoro::Task<std::optional<VpnProfilesListResponse>> listProfiles();
    // As listProfiles, except that a 2xx answer that is not a JSON object throws FormatError,
    // so that a screen can tell a broken answer from a refusal.
    QCoro::Task<std::optional<VpnProfilesListResponse>> fetchProfileList();
    QCoro::Task<VpnProfileUpdateResult> createProfile(QString name, QString username,
                                                      QString email = {}, QString password = {});
    QCoro::Task<VpnProfileUpdateResult> updateProfile(qint64 profileId, QString name,
                                                      std::optional<QString> username = {});
    QCoro::Task<VpnProfileUpdateResult> deleteProfile(qint64 profileId);
    QCoro::Task<VpnProfileUpdateResult> setPassword(qint64 profileId, QString password);
    QCoro::Task<VpnProfileUpdateResult> resetPassword(qint64 profileId);
    QCoro::Task<VpnProfileRevealResult> revealPassword(qint64 profileId);
    QCoro::Task<VpnProfileUpdateResult> disconnectProfileResult(qint64 profileId);
    QCoro::Task<bool> disconnectProfile(qint64 profileId);

    // The readers of the answers, apart from the transport.
    static std::optional<VpnProfilesListResponse> readList(const QByteArray& body);
    static VpnProfileUpdateResult readMutation(const std::optional<HttpResponse>& response,
                                               bool profileExpected, bool echoExpected);
    static VpnProfileRevealResult readReveal(const std::optional<HttpResponse>& response);

private:
    RoridadAvuClient m_client;
};

} // namespace velmo
