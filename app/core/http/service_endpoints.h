#pragma once

#include <QList>
#include <QString>
#include <QUrl>

#include <optional>
#include <utility>

namespace velmo {

// Where the service lives. Both addresses are settings of the build; no other part of the
// client names the host.
class ServiceEndpoints {
public:
    using QueryItems = QList<std::pair<QString, QString>>;

    // The service API base with every trailing "/" removed.
    static QString apiBase();
    // The origin of the service's web site with every trailing "/" removed.
    static QString webOrigin();
    // The API base followed by `path`, which begins with "/", and the query items
    // percent-encoded in their order.
    static QUrl apiUrl(const QString& path, const QueryItems& query = {});

    // Points the client at another API base, for example a test's stand-in; nothing restores
    // the base of the build.
    static void setApiBaseOverride(std::optional<QString> base);

    static QString withoutTrailingSlashes(const QString& text);
};

} // namespace velmo
