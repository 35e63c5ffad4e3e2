/*
 * Turns a locale, given as a name or as a QLocale, into a newly made text table chosen by its
 * language alone. Both lookup paths end in one comparison chain, and a language without a table
 * throws instead of returning null. The delegate's support check reads the shared code list rather
 * than that chain, so the list and the chain must name the same languages.
 */
#include "l10n/app_localizations_lookup.h"

#include "core/exceptions/platform_errors.h"
#include "l10n/app_localizations_ar.h"
#include "l10n/app_localizations_de.h"
#include "l10n/app_localizations_en.h"
#include "l10n/app_localizations_es.h"
#include "l10n/app_localizations_fr.h"
#include "l10n/app_localizations_ru.h"

#include <algorithm>

namespace velmo {
namespace {

// Everything before the first "_" or "-", or the whole name when neither occurs: "fr_CA" and
// "fr-CA" give "fr". An empty name gives an empty language, which matches no table and so throws.
QStringView languageOf(QStringView localeName)
{
    const auto end = std::find_if(localeName.begin(), localeName.end(),
                                  [](QChar c) { return c == u'_' || c == u'-'; });
    return localeName.first(end - localeName.begin());
}

// Qt's locale data already reports deprecated codes under their replacements ("iw" as
// "he"), so a deprecated code never selects a table.
QString languageOf(const QLocale& locale)
{
    return QLocale::languageToCode(locale.language());
}

QString nameOf(const QLocale& locale)
{
    // bcp47Name writes "fr-CA"; the dashes become underscores so the error text names the locale
    // as "fr_CA". The name is used only in that text.
    return locale.bcp47Name().replace(u'-', u'_');
}

// The caller owns the returned table; null marks a language without one, which lookup turns into
// an exception.
std::unique_ptr<AppLocalizations> createTable(QStringView language)
{
    if (language == u"ar")
        return std::make_unique<AppLocalizationsAr>();
    if (language == u"de")
        return std::make_unique<AppLocalizationsDe>();
    if (language == u"en")
        return std::make_unique<AppLocalizationsEn>();
    if (language == u"es")
        return std::make_unique<AppLocalizationsEs>();
    if (language == u"fr")
        return std::make_unique<AppLocalizationsFr>();
    if (language == u"ru")
        return std::make_unique<AppLocalizationsRu>();
    return nullptr;
}

std::unique_ptr<AppLocalizations> lookup(QStringView language, QStringView localeName)
{
    if (auto table = createTable(language))
        return table;
    throw ArgumentError(
        QStringLiteral("AppLocalizations.delegate failed to load unsupported locale \"%1\". "
                       "This is likely an issue with the localizations generation tool. "
                       "Please report this problem together with the generator configuration "
                       "that produced the text tables.")
            .arg(localeName));
}

} // namespace

std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeName)
{
    return lookup(languageOf(localeName), localeName);
}

std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale)
{
    // The language comes from the QLocale's language code, not from its name, so a name that
    // cannot be split still selects the right table.
    return lookup(languageOf(locale), nameOf(locale));
}

bool AppLocalizationsDelegate::isSupported(const QLocale& locale) const
{
    const auto language = languageOf(locale);
    return std::find(supportedLanguageCodes.begin(), supportedLanguageCodes.end(), language) !=
           supportedLanguageCodes.end();
}

std::unique_ptr<AppLocalizations> AppLocalizationsDelegate::load(const QLocale& locale) const
{
    return lookupAppLocalizations(locale);
}

} // namespace velmo
