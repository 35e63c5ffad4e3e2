#include "core/utils/flag_image_url.h"

#include "core/utils/build_settings.h"

#include <QRegularExpression>

namespace velmo {

std::optional<QString> flagImageUrl(const std::optional<QString>& countryCode)
{
    if (!countryCode)
        return std::nullopt;
    const QString normalized = countryCode->trimmed().toLower();
    static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}$"));
    if (normalized == u"xx" || !twoLetters.match(normalized).hasMatch())
        return std::nullopt;
    static const QRegularExpression trailingSlashes(QStringLiteral("/+$"));
    const QString webOrigin = QString::fromUtf8(build_settings::kWebOrigin).remove(trailingSlashes);
    return webOrigin + QStringLiteral("/images/flags/") + normalized + QStringLiteral(".png");
}

std::optional<QString> flagImageUrlOr(const std::optional<QString>& given,
                                      const std::optional<QString>& countryCode)
{
    if (given && !given->isEmpty())
        return given;
    return flagImageUrl(countryCode);
}

} // namespace velmo
