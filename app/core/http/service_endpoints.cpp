/*
 * Builds the service's API and web addresses from the build settings, with a process-wide override
 * of the API base. Every address passes through withoutTrailingSlashes, so apiUrl can append a
 * path that begins with "/" without doubling the slash.
 */
#include "core/http/service_endpoints.h"

#include "core/utils/build_settings.h"

#include <QRegularExpression>

namespace velmo {

namespace {

// Function-local static created on first use. An empty value means the build's base applies.
std::optional<QString>& apiBaseOverride()
{
    static std::optional<QString> base;
    return base;
}

} // namespace

QString ServiceEndpoints::withoutTrailingSlashes(const QString& text)
{
    // Anchored at the end, so only the final run of slashes is removed: "a//b//" becomes "a//b"
    // and the inner slashes stay.
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    return QString(text).remove(trailingSlashes);
}

QString ServiceEndpoints::apiBase()
{
    // The override is trimmed on every read, so a base set with trailing slashes still joins
    // cleanly with a path.
    return withoutTrailingSlashes(
        apiBaseOverride().value_or(QString::fromUtf8(build_settings::kApiBase)));
}

QString ServiceEndpoints::webOrigin()
{
    return withoutTrailingSlashes(QString::fromUtf8(build_settings::kWebOrigin));
}

QUrl ServiceEndpoints::apiUrl(const QString& path, const QueryItems& query)
{
    QUrl url(apiBase() + path);
    if (!query.isEmpty()) {
        QStringList pairs;
        // Each name and value is percent-encoded separately, so a "&" or "=" inside a value cannot
        // split the pair; ("q", "a&b") becomes "q=a%26b".
        for (const auto& [name, value] : query)
            pairs << QString::fromLatin1(QUrl::toPercentEncoding(name) + '=' +
                                         QUrl::toPercentEncoding(value));
        url.setQuery(pairs.join(QLatin1Char('&')));
    }
    return url;
}

void ServiceEndpoints::setApiBaseOverride(std::optional<QString> base)
{
    apiBaseOverride() = std::move(base);
}

} // namespace velmo
