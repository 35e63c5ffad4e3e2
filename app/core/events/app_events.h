/*
 * Declares the events carried on the application event bus: an abstract AppEvent base that keeps a
 * creation instant in milliseconds and requires a type name and a text form, plus one subclass per
 * kind of occurrence. Each concrete event takes all of its data in its constructor and exposes it
 * only through const getters. Each constructor ends with an optional creation time that it hands
 * to the base. The events fall into groups for the VPN connection, the account, the server catalog
 * and its screens, and navigation and notices. ServerListUpdatedEvent is the one event that holds
 * shared data: a shared pointer to a const server list whose count is captured when the event is
 * built.
 */
#pragma once

#include "core/models/auth_sign_out_scope.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <chrono>
#include <concepts>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

namespace velmo {

// Only declared here. Events hold servers through a shared pointer and never touch a Server member
// in this header, so the complete type is needed only where ServerListUpdatedEvent's constructor
// template is instantiated.
class Server;

// The base of every event on the application event bus. Events are immutable records:
// the publisher fills every field at construction.
class AppEvent {
public:
    // Virtual, so deleting a concrete event through an AppEvent pointer, such as a smart pointer
    // to the base, runs the derived destructor and frees the derived fields.
    virtual ~AppEvent() = default;

    // Rebuilt from the stored milliseconds on each call. Any time zone carried by the QDateTime
    // given at construction is therefore not kept, only the instant.
    QDateTime createdAt() const { return QDateTime::fromMSecsSinceEpoch(m_createdAtMs); }

    // The class name, as the bus writes it to the debug trace.
    virtual QString typeName() const = 0;
    // Pure, so every concrete event must provide its own text form; the base has no default.
    virtual QString toString() const = 0;

protected:
    // Without a creation time the event is stamped with the system clock's now.
    explicit AppEvent(std::optional<QDateTime> createdAt = std::nullopt);
    // Copy and move are protected. Derived events can copy or move their base part, but code
    // holding only an AppEvent cannot copy or assign one and slice off the derived fields.
    AppEvent(const AppEvent&) = default;
    AppEvent(AppEvent&&) = default;
    AppEvent& operator=(const AppEvent&) = default;
    AppEvent& operator=(AppEvent&&) = default;

private:
    // Milliseconds since the epoch: every publish stamps an event, few read the stamp.
    qint64 m_createdAtMs;
};

// Events of the VPN connection.

class VpnStateChangedEvent : public AppEvent {
public:
    // previousState may be absent while newState is always present; metadata is kept as passed and
    // returned unchanged.
    VpnStateChangedEvent(std::optional<QString> previousState, QString newState,
                         QVariantMap metadata, std::optional<QDateTime> createdAt = std::nullopt);

    const std::optional<QString>& previousState() const { return m_previousState; }
    const QString& newState() const { return m_newState; }
    const QVariantMap& metadata() const { return m_metadata; }

    QString typeName() const override { return QStringLiteral("VpnStateChangedEvent"); }
    QString toString() const override;

private:
    std::optional<QString> m_previousState;
    QString m_newState;
    QVariantMap m_metadata;
};

class VpnConnectionStartedEvent : public AppEvent {
public:
    // Either server field may be absent; flowType is the one required text.
    VpnConnectionStartedEvent(std::optional<QString> serverId, std::optional<QString> serverName,
                              QString flowType, std::optional<QDateTime> createdAt = std::nullopt);

    const std::optional<QString>& serverId() const { return m_serverId; }
    const std::optional<QString>& serverName() const { return m_serverName; }
    const QString& flowType() const { return m_flowType; }

    QString typeName() const override { return QStringLiteral("VpnConnectionStartedEvent"); }
    QString toString() const override;

private:
    std::optional<QString> m_serverId;
    std::optional<QString> m_serverName;
    QString m_flowType;
};

class VpnConnectionProgressEvent : public AppEvent {
public:
    // progress runs from 0 to 1.
    VpnConnectionProgressEvent(QString connectionId, double progress, QString stage,
                               std::optional<QString> serverId,
                               std::optional<QDateTime> createdAt = std::nullopt);

    const QString& connectionId() const { return m_connectionId; }
    double progress() const { return m_progress; }
    const QString& stage() const { return m_stage; }
    const std::optional<QString>& serverId() const { return m_serverId; }

    QString typeName() const override { return QStringLiteral("VpnConnectionProgressEvent"); }
    QString toString() const override;

private:
    QString m_connectionId;
    // Stored as passed; nothing in this header clamps it to the 0 to 1 range.
    double m_progress;
    QString m_stage;
    std::optional<QString> m_serverId;
};

class VpnConnectionCompletedEvent : public AppEvent {
public:
    // success and error are separate fields with no link enforced here, so readers should branch
    // on success rather than on whether error is present. The duration is optional and kept in
    // microseconds.
    VpnConnectionCompletedEvent(bool success, std::optional<QString> error,
                                std::optional<QString> serverId,
                                std::optional<std::chrono::microseconds> duration,
                                std::optional<QDateTime> createdAt = std::nullopt);

    bool success() const { return m_success; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& serverId() const { return m_serverId; }
    const std::optional<std::chrono::microseconds>& duration() const { return m_duration; }

    QString typeName() const override { return QStringLiteral("VpnConnectionCompletedEvent"); }
    QString toString() const override;

private:
    bool m_success;
    std::optional<QString> m_error;
    std::optional<QString> m_serverId;
    std::optional<std::chrono::microseconds> m_duration;
};

class VpnDisconnectionCompletedEvent : public AppEvent {
public:
    // Only success is required. For example, VpnDisconnectionCompletedEvent(true) records a
    // successful disconnect with no error, no duration and a creation time of now.
    VpnDisconnectionCompletedEvent(bool success, std::optional<QString> error = std::nullopt,
                                   std::optional<std::chrono::microseconds> duration = std::nullopt,
                                   std::optional<QDateTime> createdAt = std::nullopt);

    bool success() const { return m_success; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<std::chrono::microseconds>& duration() const { return m_duration; }

    QString typeName() const override { return QStringLiteral("VpnDisconnectionCompletedEvent"); }
    QString toString() const override;

private:
    bool m_success;
    std::optional<QString> m_error;
    std::optional<std::chrono::microseconds> m_duration;
};

class ConnectionMetricsEvent : public AppEvent {
public:
    // Byte counts are signed 64-bit, and duration is required here, unlike the optional durations
    // of the completed events.
    ConnectionMetricsEvent(qint64 bytesIn, qint64 bytesOut, std::chrono::microseconds duration,
                           std::optional<QDateTime> createdAt = std::nullopt);

    qint64 bytesIn() const { return m_bytesIn; }
    qint64 bytesOut() const { return m_bytesOut; }
    std::chrono::microseconds duration() const { return m_duration; }

    QString typeName() const override { return QStringLiteral("ConnectionMetricsEvent"); }
    QString toString() const override;

private:
    qint64 m_bytesIn;
    qint64 m_bytesOut;
    std::chrono::microseconds m_duration;
};

class VpnServerSwitchStartedEvent : public AppEvent {
public:
    // from is the server left, if any; to is the target server's identifier.
    VpnServerSwitchStartedEvent(std::optional<QString> from, QString to, QString toName,
                                std::optional<QDateTime> createdAt = std::nullopt);

    const std::optional<QString>& from() const { return m_from; }
    const QString& to() const { return m_to; }
    const QString& toName() const { return m_toName; }

    QString typeName() const override { return QStringLiteral("VpnServerSwitchStartedEvent"); }
    QString toString() const override;

private:
    std::optional<QString> m_from;
    QString m_to;
    QString m_toName;
};

class VpnServerSwitchCompletedEvent : public AppEvent {
public:
    // No field links this event to its VpnServerSwitchStartedEvent, so a consumer pairing the two
    // must do so by order or by comparing newServerId with the start's to().
    VpnServerSwitchCompletedEvent(bool success, std::optional<QString> error,
                                  std::optional<QString> newServerId,
                                  std::optional<std::chrono::microseconds> duration,
                                  std::optional<QDateTime> createdAt = std::nullopt);

    bool success() const { return m_success; }
    const std::optional<QString>& error() const { return m_error; }
    const std::optional<QString>& newServerId() const { return m_newServerId; }
    const std::optional<std::chrono::microseconds>& duration() const { return m_duration; }

    QString typeName() const override { return QStringLiteral("VpnServerSwitchCompletedEvent"); }
    QString toString() const override;

private:
    bool m_success;
    std::optional<QString> m_error;
    std::optional<QString> m_newServerId;
    std::optional<std::chrono::microseconds> m_duration;
};

class VpnTunnelSessionExpiredEvent : public AppEvent {
public:
    // The three flags are independent. For example, wasConnected can be false while
    // silentReauthSucceeded is true. source is free text.
    VpnTunnelSessionExpiredEvent(bool wasConnected, bool isSharedUser, bool silentReauthSucceeded,
                                 QString source, std::optional<QDateTime> createdAt = std::nullopt);

    bool wasConnected() const { return m_wasConnected; }
    bool isSharedUser() const { return m_isSharedUser; }
    bool silentReauthSucceeded() const { return m_silentReauthSucceeded; }
    const QString& source() const { return m_source; }

    QString typeName() const override { return QStringLiteral("VpnTunnelSessionExpiredEvent"); }
    QString toString() const override;

private:
    bool m_wasConnected;
    bool m_isSharedUser;
    bool m_silentReauthSucceeded;
    QString m_source;
};

class VpnLeakDetectedEvent : public AppEvent {
public:
    // explicit so that a bare QStringList does not convert silently into an event.
    explicit VpnLeakDetectedEvent(QStringList leakTypes,
                                  std::optional<QDateTime> createdAt = std::nullopt);

    const QStringList& leakTypes() const { return m_leakTypes; }

    QString typeName() const override { return QStringLiteral("VpnLeakDetectedEvent"); }
    QString toString() const override;

private:
    QStringList m_leakTypes;
};

// Events of the account.

class UserAuthenticatedEvent : public AppEvent {
public:
    // userId is required here, while TunnelSessionEstablishedEvent's accountId is optional.
    UserAuthenticatedEvent(qint64 userId, QString source,
                           std::optional<QDateTime> createdAt = std::nullopt);

    qint64 userId() const { return m_userId; }
    const QString& source() const { return m_source; }

    QString typeName() const override { return QStringLiteral("UserAuthenticatedEvent"); }
    QString toString() const override;

private:
    qint64 m_userId;
    QString m_source;
};

class TunnelSessionEstablishedEvent : public AppEvent {
public:
    // Only whether a config token exists is recorded, not the token itself, so the token never
    // travels on the bus or appears in this event's text form.
    TunnelSessionEstablishedEvent(QString source, std::optional<qint64> accountId,
                                  bool hasConfigToken,
                                  std::optional<QDateTime> createdAt = std::nullopt);

    const QString& source() const { return m_source; }
    const std::optional<qint64>& accountId() const { return m_accountId; }
    bool hasConfigToken() const { return m_hasConfigToken; }

    QString typeName() const override { return QStringLiteral("TunnelSessionEstablishedEvent"); }
    QString toString() const override;

private:
    QString m_source;
    std::optional<qint64> m_accountId;
    bool m_hasConfigToken;
};

class UserSignedOutEvent : public AppEvent {
public:
    // scope is stored by value exactly as given.
    UserSignedOutEvent(AuthSignOutScope scope, QString source,
                       std::optional<QDateTime> createdAt = std::nullopt);

    AuthSignOutScope scope() const { return m_scope; }
    const QString& source() const { return m_source; }

    QString typeName() const override { return QStringLiteral("UserSignedOutEvent"); }
    QString toString() const override;

private:
    AuthSignOutScope m_scope;
    QString m_source;
};

// Events of the server catalog and its screens.

class ServerSelectionEvent : public AppEvent {
public:
    // metadata holds "serverAlias", "serverType", "isActive" and "saveToPreferences".
    ServerSelectionEvent(std::optional<QString> from, QString to, QString name,
                         std::optional<QString> countryCode, QVariantMap metadata,
                         std::optional<QDateTime> createdAt = std::nullopt);

    const std::optional<QString>& from() const { return m_from; }
    const QString& to() const { return m_to; }
    const QString& name() const { return m_name; }
    const std::optional<QString>& countryCode() const { return m_countryCode; }
    const QVariantMap& metadata() const { return m_metadata; }

    QString typeName() const override { return QStringLiteral("ServerSelectionEvent"); }
    QString toString() const override;

private:
    std::optional<QString> m_from;
    QString m_to;
    QString m_name;
    std::optional<QString> m_countryCode;
    QVariantMap m_metadata;
};

// The server list is shared, not copied. The publisher's vector is held through a pointer to
// const, so subscribers cannot change it, and it lives as long as any holder of the pointer. The
// constructor template accepts a shared pointer to either a mutable or a const vector of Server
// and converts it to ServerList. A null pointer is accepted and yields a count of 0.
class ServerListUpdatedEvent : public AppEvent {
public:
    using ServerList = std::shared_ptr<const std::vector<Server>>;

    // A template so that the list's size is read where the publisher sees the complete
    // server type; this header and the text form only ever need the count.
    template <class List>
    requires std::same_as<std::remove_const_t<List>, std::vector<Server>>
    ServerListUpdatedEvent(std::shared_ptr<List> servers, bool isRefresh,
                           std::optional<QString> source = std::nullopt,
                           std::optional<QDateTime> createdAt = std::nullopt)
        : AppEvent(std::move(createdAt)),
          m_serverCount(servers ? static_cast<qint64>(servers->size()) : 0),
          m_servers(std::move(servers)), m_isRefresh(isRefresh), m_source(std::move(source))
    {
    }

    const ServerList& servers() const { return m_servers; }
    // Captured at construction, so it stays valid even when servers() is null.
    qint64 serverCount() const { return m_serverCount; }
    bool isRefresh() const { return m_isRefresh; }
    const std::optional<QString>& source() const { return m_source; }

    QString typeName() const override { return QStringLiteral("ServerListUpdatedEvent"); }
    QString toString() const override;

private:
    // Declared before m_servers on purpose. Members initialise in declaration order, so the count
    // is read before the pointer is moved into m_servers. Swapping the two declarations would read
    // the size of a moved-from, null pointer and always give 0.
    qint64 m_serverCount;
    ServerList m_servers;
    bool m_isRefresh;
    std::optional<QString> m_source;
};

class ServerListRefreshRequestEvent : public AppEvent {
public:
    // forceRefresh and metadata are stored as passed; this event only carries the request.
    ServerListRefreshRequestEvent(QString source, bool forceRefresh, QVariantMap metadata,
                                  std::optional<QDateTime> createdAt = std::nullopt);

    const QString& source() const { return m_source; }
    bool forceRefresh() const { return m_forceRefresh; }
    const QVariantMap& metadata() const { return m_metadata; }

    QString typeName() const override { return QStringLiteral("ServerListRefreshRequestEvent"); }
    QString toString() const override;

private:
    QString m_source;
    bool m_forceRefresh;
    QVariantMap m_metadata;
};

class ServerSelectionRequestEvent : public AppEvent {
public:
    ServerSelectionRequestEvent(QString source, QVariantMap metadata,
                                std::optional<QDateTime> createdAt = std::nullopt);

    const QString& source() const { return m_source; }
    const QVariantMap& metadata() const { return m_metadata; }

    QString typeName() const override { return QStringLiteral("ServerSelectionRequestEvent"); }
    QString toString() const override;

private:
    QString m_source;
    QVariantMap m_metadata;
};

class FavoritesUpdatedEvent : public AppEvent {
public:
    // changedServerId and added are separate optionals that both default to absent, so either can
    // be given without the other.
    FavoritesUpdatedEvent(QStringList favoriteServerIds, QString source,
                          std::optional<QString> changedServerId = std::nullopt,
                          std::optional<bool> added = std::nullopt,
                          std::optional<QDateTime> createdAt = std::nullopt);

    const QStringList& favoriteServerIds() const { return m_favoriteServerIds; }
    const QString& source() const { return m_source; }
    const std::optional<QString>& changedServerId() const { return m_changedServerId; }
    // Three states: true, false, or absent when no direction was given.
    const std::optional<bool>& added() const { return m_added; }

    QString typeName() const override { return QStringLiteral("FavoritesUpdatedEvent"); }
    QString toString() const override;

private:
    QStringList m_favoriteServerIds;
    QString m_source;
    std::optional<QString> m_changedServerId;
    std::optional<bool> m_added;
};

class ActionStartedEvent : public AppEvent {
public:
    ActionStartedEvent(QString actionType, QVariantMap metadata,
                       std::optional<QDateTime> createdAt = std::nullopt);

    const QString& actionType() const { return m_actionType; }
    const QVariantMap& metadata() const { return m_metadata; }

    QString typeName() const override { return QStringLiteral("ActionStartedEvent"); }
    QString toString() const override;

private:
    QString m_actionType;
    QVariantMap m_metadata;
};

class ActionCompletedEvent : public AppEvent {
public:
    // Unlike the VPN completed events, duration is required here while error stays optional.
    ActionCompletedEvent(QString actionType, bool success, std::optional<QString> error,
                         std::chrono::microseconds duration,
                         std::optional<QDateTime> createdAt = std::nullopt);

    const QString& actionType() const { return m_actionType; }
    bool success() const { return m_success; }
    const std::optional<QString>& error() const { return m_error; }
    std::chrono::microseconds duration() const { return m_duration; }

    QString typeName() const override { return QStringLiteral("ActionCompletedEvent"); }
    QString toString() const override;

private:
    QString m_actionType;
    bool m_success;
    std::optional<QString> m_error;
    std::chrono::microseconds m_duration;
};

// Events of navigation and notices.

class NavigationRequestEvent : public AppEvent {
public:
    // parameters is an arbitrary map, stored and returned unchanged.
    NavigationRequestEvent(QString destination, QVariantMap parameters,
                           std::optional<QDateTime> createdAt = std::nullopt);

    const QString& destination() const { return m_destination; }
    const QVariantMap& parameters() const { return m_parameters; }

    QString typeName() const override { return QStringLiteral("NavigationRequestEvent"); }
    QString toString() const override;

private:
    QString m_destination;
    QVariantMap m_parameters;
};

class AppNotificationsChangedEvent : public AppEvent {
public:
    // Carries no data beyond its creation time. explicit stops an optional QDateTime from
    // converting into this event.
    explicit AppNotificationsChangedEvent(std::optional<QDateTime> createdAt = std::nullopt);

    QString typeName() const override { return QStringLiteral("AppNotificationsChangedEvent"); }
    QString toString() const override;
};

} // namespace velmo
