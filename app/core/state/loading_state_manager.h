#pragma once

#include "core/state/change_notifier.h"

#include <QString>

#include <map>
#include <optional>

namespace velmo {

// Named loading flags, each with an optional message, for the screens to show. Listeners
// hear every change at once.
class LoadingStateManager : public ChangeNotifier {
public:
    static constexpr auto connectionKey = "connection";
    static constexpr auto serversKey = "servers";
    static constexpr auto vpnSyncKey = "vpn_sync";

    LoadingStateManager();

    static LoadingStateManager& instance();

    // Notifies also when nothing changed.
    void setLoading(const QString& key, bool loading,
                    std::optional<QString> message = std::nullopt);
    void startLoading(const QString& key, const QString& message);
    void stopLoading(const QString& key);

    // False for a key never set.
    bool isLoading(const QString& key) const;
    // Empty when the key has no message.
    QString getLoadingMessage(const QString& key) const;

    // Only for a key that is loading; nothing happens otherwise.
    void updateLoadingMessage(const QString& key, const QString& message);
    void clearAllLoading();

    void dispose() override;

    void startLoadingConnection(const QString& message);
    void stopLoadingConnection();
    bool isLoadingConnection() const;
    void startLoadingServers(const QString& message);
    void stopLoadingServers();
    bool isLoadingServers() const;
    bool isVpnSyncLoading() const;

private:
    std::map<QString, bool> m_loading;
    std::map<QString, QString> m_messages;
};

} // namespace velmo
