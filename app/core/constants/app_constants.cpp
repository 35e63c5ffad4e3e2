/*
 * Derives the web base and flag image addresses from the service endpoints and the flag helper.
 */
#include "core/constants/app_constants.h"

#include "core/http/service_endpoints.h"
#include "core/utils/flag_image_url.h"

namespace velmo {

QString AppConstants::webBase()
{
    return ServiceEndpoints::webOrigin();
}

std::optional<QString> AppConstants::flagUrlForCountryCode(const std::optional<QString>& code)
{
    return flagImageUrl(code);
}

QString AppConstants::getFlagUrl(const std::optional<QString>& code)
{
    // With no flag found, the placeholder is built on the web base.
    return flagUrlForCountryCode(code).value_or(webBase() + QStringLiteral("/images/flags/xx.png"));
}

} // namespace velmo
