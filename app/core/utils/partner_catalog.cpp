/*
 * Decides whether a catalog row belongs to a partner by comparing trimmed, lower-cased text
 * against a fixed list of three source names.
 */
#include "core/utils/partner_catalog.h"

#include <array>

namespace velmo {

namespace {

const std::array<QLatin1StringView, 3> kPartnerSources{
    QLatin1StringView("partner"), QLatin1StringView("velmo"), QLatin1StringView("dovrane")};

QString normalized(const QString& text)
{
    return text.trimmed().toLower();
}

} // namespace

bool PartnerCatalog::isPartnerSource(const std::optional<QString>& source)
{
    // A missing source compares as empty and never matches.
    const QString value = normalized(source.value_or(QString()));
    for (const auto partner : kPartnerSources)
        if (value == partner)
            return true;
    return false;
}

bool PartnerCatalog::isPartnerAlias(const QString& alias)
{
    const QString value = normalized(alias);
    for (const auto partner : kPartnerSources)
        if (value.startsWith(partner + u'|'))
            return true;
    return false;
}

bool PartnerCatalog::isPartnerRow(const QString& alias, const std::optional<QString>& source,
                                  const std::optional<QString>& authMode)
{
    // An auth mode of "user_pass", in any case, is enough on its own.
    return normalized(authMode.value_or(QString())) == u"user_pass" || isPartnerSource(source) ||
           isPartnerAlias(alias);
}

std::optional<QString> PartnerCatalog::inferSourceFromStableKey(const QString& stableKey)
{
    if (isPartnerAlias(stableKey))
        return QStringLiteral("partner");
    return std::nullopt;
}

} // namespace velmo
