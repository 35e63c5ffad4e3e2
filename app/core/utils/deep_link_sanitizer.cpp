/*
 * Cuts a deep link down to its scheme, host, port and path for analytics, leaving out the query,
 * the fragment and any user information.
 */
#include "core/utils/deep_link_sanitizer.h"

#include <QUrl>

namespace velmo {

QString DeepLinkSanitizer::analyticsTarget(const QString& link)
{
    const QString trimmed = link.trimmed();
    if (trimmed.isEmpty())
        return {};
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return QStringLiteral("invalid");
    if (url.scheme().isEmpty())
        return link.section(u'?', 0, 0).section(u'#', 0, 0);
    QString target = url.scheme() + QStringLiteral("://") + url.host(QUrl::FullyEncoded);
    if (url.port() != -1)
        target += u':' + QString::number(url.port());
    return target + url.path(QUrl::FullyEncoded);
}

} // namespace velmo
