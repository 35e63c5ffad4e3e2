#pragma once

#include <QString>
#include <QStringList>

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace velmo {

// Who runs the exits of the catalog, as the service describes them.
struct VelmoAttribution {
    QString provider = QStringLiteral("Community exits");
    std::optional<QString> url;
    QString notice;

    // Nothing, or a value that is no object, gives the defaults.
    static VelmoAttribution fromJson(const nlohmann::json* json);
    // What a configuration without its own attribution shows.
    static VelmoAttribution withDefaultNotice();

    bool operator==(const VelmoAttribution&) const = default;
};

struct VelmoBootstrapConfig {
    bool maintenance = false;
    std::optional<QString> announcement;
    QString catalogSource = QStringLiteral("vpngate");
    VelmoAttribution attribution;
    QStringList features{QStringLiteral("catalog"), QStringLiteral("favorites"),
                         QStringLiteral("push")};

    // Nothing, or a value that is no object, gives the default configuration.
    static VelmoBootstrapConfig fromJson(const nlohmann::json* json);

    bool operator==(const VelmoBootstrapConfig&) const = default;
};

// The update block of the bootstrap document.
struct VelmoUpdateInfo {
    std::optional<QString> platform;
    std::optional<QString> currentVersion;
    std::optional<QString> latestVersion;
    std::optional<QString> minVersion;
    bool updateAvailable = false;
    bool isMandatory = false;
    std::optional<QString> storeUrl;
    std::optional<QString> message;

    static VelmoUpdateInfo fromJson(const nlohmann::json& json);

    bool operator==(const VelmoUpdateInfo&) const = default;
};

struct VelmoBootstrapResult {
    VelmoBootstrapConfig config;
    std::optional<VelmoUpdateInfo> update;

    // `data` is the document: the envelope's `data` object, else its root object.
    static VelmoBootstrapResult fromData(const nlohmann::json& data);

    bool operator==(const VelmoBootstrapResult&) const = default;
};

} // namespace velmo
