#include "core/constants/app_constants.h"

#include "core/http/service_endpoints.h"

#include <QRegularExpression>

namespace velmo {

QString AppConstants::webBase()
{
    return ServiceEndpoints::webOrigin();
}

std::optional<QString> AppConstants::flagUrlForCountryCode(const std::optional<QString>& code)
{
    if (!code)
        return std::nullopt;
    const QString normalized = code->trimmed().toLower();
    static const QRegularExpression twoLetters(QStringLiteral("^[a-z]{2}$"));
    if (normalized == u"xx" || !twoLetters.match(normalized).hasMatch())
        return std::nullopt;
    return webBase() + QStringLiteral("/images/flags/") + normalized + QStringLiteral(".png");
}

QString AppConstants::getFlagUrl(const std::optional<QString>& code)
{
    return flagUrlForCountryCode(code).value_or(webBase() + QStringLiteral("/images/flags/xx.png"));
}

} // namespace velmo
