/*
 * Formats counts, byte sizes and running times through a QLocale per language, built once and
 * found by language code, while the table passed in supplies the unit wording. Every function goes
 * through localeOf, so an unknown code falls back to the C locale and its ASCII digits.
 */
#include "l10n/localized_format.h"

#include "l10n/app_localizations.h"

#include <array>

namespace velmo {

namespace {

constexpr qint64 kKib = 1024;
constexpr qint64 kMib = kKib * 1024;
constexpr qint64 kGib = kMib * 1024;

struct LanguageLocale {
    QStringView code;
    QLocale locale;
};

// Made once: building a QLocale from a name searches Qt's locale data. The figures are
// small and sit in short lines, so they go without group separators, as they always have.
const std::array<LanguageLocale, supportedLanguageCodes.size()>& languageLocales()
{
    // The lambda runs once, on first use; the array follows supportedLanguageCodes index for
    // index.
    static const auto locales = [] {
        std::array<LanguageLocale, supportedLanguageCodes.size()> made;
        for (std::size_t i = 0; i < made.size(); ++i) {
            QLocale locale(supportedLanguageCodes[i].toString());
            locale.setNumberOptions(QLocale::OmitGroupSeparator);
            made[i] = {supportedLanguageCodes[i], locale};
        }
        return made;
    }();
    return locales;
}

QString twoDigits(const QLocale& locale, qint64 value)
{
    const QString digits = locale.toString(value);
    // Pads with the locale's own zero digit, so 5 becomes "05" in English and keeps Arabic-Indic
    // digits in Arabic.
    return value < 10 ? locale.zeroDigit() + digits : digits;
}

} // namespace

const QLocale& LocalizedFormat::localeOf(QStringView languageCode)
{
    for (const LanguageLocale& language : languageLocales()) {
        if (language.code == languageCode)
            return language.locale;
    }
    // The fallback is a function-local static, so the reference returned to the caller stays
    // valid.
    static const QLocale c = QLocale::c();
    return c;
}

QString LocalizedFormat::count(QStringView languageCode, qint64 value)
{
    return localeOf(languageCode).toString(value);
}

QString LocalizedFormat::count(const AppLocalizations& l10n, qint64 value)
{
    return count(l10n.languageCode(), value);
}

QString LocalizedFormat::size(const AppLocalizations& l10n, qint64 bytes)
{
    const QLocale& locale = localeOf(l10n.languageCode());
    // Example: 1536 bytes is at least 1024 and below a MiB, so 1536 / 1024 = 1.5 is written "1.5"
    // and passed to kilobytesFormat.
    const auto oneDecimal = [&](qint64 unit) {
        return locale.toString(double(bytes) / double(unit), 'f', 1);
    };
    if (bytes < kKib)
        return l10n.bytesFormat(locale.toString(bytes));
    if (bytes < kMib)
        return l10n.kilobytesFormat(oneDecimal(kKib));
    if (bytes < kGib)
        return l10n.megabytesFormat(oneDecimal(kMib));
    return l10n.gigabytesFormat(oneDecimal(kGib));
}

QString LocalizedFormat::duration(const AppLocalizations& l10n, std::chrono::milliseconds duration)
{
    const QLocale& locale = localeOf(l10n.languageCode());
    // Milliseconds are cut toward zero into whole seconds first. Example: 90061000 ms is 90061 s,
    // which is 1 day with the clock 01:01:01.
    const qint64 totalSeconds = std::chrono::duration_cast<std::chrono::seconds>(duration).count();
    const qint64 days = totalSeconds / 86400;
    const QString clock = twoDigits(locale, totalSeconds / 3600 % 24) + u':' +
                          twoDigits(locale, totalSeconds / 60 % 60) + u':' +
                          twoDigits(locale, totalSeconds % 60);
    if (days < 1)
        return clock;
    if (days < 30)
        return l10n.durationDays(days, clock);
    // Example: 45 days gives 1 month and 15 days; 400 days gives 1 year and 35 days, the remainder
    // not split into months.
    if (days < 365)
        return l10n.durationMonths(days / 30, days % 30, clock);
    return l10n.durationYears(days / 365, days % 365, clock);
}

} // namespace velmo
