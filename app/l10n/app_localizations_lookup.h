#pragma once

#include <QLocale>
#include <QStringView>

#include <array>
#include <memory>

namespace velmo {

class AppLocalizations;

// The languages of the text table, in the order the application offers them.
inline constexpr std::array<QStringView, 6> supportedLanguageCodes = {u"ar", u"de", u"en",
                                                                      u"es", u"fr", u"ru"};

// A new table for the language of a locale written as "fr", "fr_CA" or "fr-CA". Only the
// language counts: "fr_CA" gives the French table. A language without a table raises
// ArgumentError naming the locale.
std::unique_ptr<AppLocalizations> lookupAppLocalizations(QStringView localeName);
std::unique_ptr<AppLocalizations> lookupAppLocalizations(const QLocale& locale);

// The loader of tables. The tables are compiled in, so loading completes at once and a new
// language is in force within the call that asked for it.
class AppLocalizationsDelegate {
public:
    // True exactly when the locale's language has a table; country and script are ignored.
    bool isSupported(const QLocale& locale) const;
    std::unique_ptr<AppLocalizations> load(const QLocale& locale) const;
    // A language's table never changes, so a table in force is never reloaded.
    bool shouldReload(const AppLocalizationsDelegate&) const { return false; }
};

} // namespace velmo
