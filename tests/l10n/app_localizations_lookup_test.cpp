/*
 * Checks how a locale picks one of the six language tables: only the language part of a locale
 * counts, an unsupported language throws ArgumentError with the locale in its message, Arabic
 * alone is laid out right to left, and a table in force never asks to be reloaded. The string and
 * QLocale overloads of lookupAppLocalizations and the delegate's isSupported and load are checked
 * to agree.
 */
#include "core/exceptions/platform_errors.h"
#include "l10n/app_localizations.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <optional>

namespace velmo {
namespace {

TEST(AppLocalizationsLookup, OffersTheSixLanguagesInOrder)
{
    // Codes in the order supportedLanguageCodes lists them.
    const QStringList expected{"ar", "de", "en", "es", "fr", "ru"};
    QStringList codes;
    for (const auto code : supportedLanguageCodes)
        codes.append(code.toString());
    EXPECT_EQ(codes, expected);
}

TEST(AppLocalizationsLookup, OnlyTheLanguageOfALocaleCounts)
{
    // Region suffixes written with "_" or "-" reduce to the language, so "fr_CA" gives French.
    // "pt", "he" and "iw" are unsupported, with or without a region.
    const struct {
        const char* locale;
        std::optional<QString> language;
    } cases[] = {
        {"ar", "ar"},
        {"de", "de"},
        {"en", "en"},
        {"es", "es"},
        {"fr", "fr"},
        {"ru", "ru"},
        {"fr_CA", "fr"},
        {"fr-CA", "fr"},
        {"en_GB", "en"},
        {"ar_SA", "ar"},
        {"pt_BR", std::nullopt},
        {"pt", std::nullopt},
        {"he", std::nullopt},
        {"iw", std::nullopt},
    };
    for (const auto& c : cases) {
        // The same name goes to the string overload, and the QLocale made from it goes to the
        // other calls.
        const auto name = QString::fromLatin1(c.locale);
        const QLocale locale(name);
        SCOPED_TRACE(c.locale);
        EXPECT_EQ(AppLocalizations::delegate.isSupported(locale), c.language.has_value());
        if (!c.language) {
            EXPECT_THROW(lookupAppLocalizations(name), ArgumentError);
            EXPECT_THROW(AppLocalizations::delegate.load(locale), ArgumentError);
            continue;
        }
        EXPECT_EQ(lookupAppLocalizations(name)->languageCode(), *c.language);
        EXPECT_EQ(lookupAppLocalizations(locale)->languageCode(), *c.language);
        EXPECT_EQ(AppLocalizations::delegate.load(locale)->languageCode(), *c.language);
    }
}

TEST(AppLocalizationsLookup, AnUnsupportedLocaleFailsWithTheLocaleInTheMessage)
{
    const QString expected = QStringLiteral(
        "AppLocalizations.delegate failed to load unsupported locale \"pt\". This is likely an "
        "issue with the localizations generation tool. Please report this problem together "
        "with the generator configuration that produced the text tables.");
    // Both overloads must give the same message for "pt".
    for (const auto& lookup : {std::function([] { lookupAppLocalizations(u"pt"); }),
                               std::function([] { lookupAppLocalizations(QLocale(u"pt")); })}) {
        try {
            lookup();
            ADD_FAILURE() << "no error for pt";
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), expected);
        }
    }
    try {
        // The message keeps the locale as given, region included. Only that part of it is checked
        // here.
        lookupAppLocalizations(u"pt_BR");
        ADD_FAILURE() << "no error for pt_BR";
    } catch (const ArgumentError& error) {
        EXPECT_TRUE(error.message().contains(QStringLiteral("unsupported locale \"pt_BR\".")));
    }
}

TEST(AppLocalizationsLookup, ArabicReadsRightToLeftAndTheOthersLeftToRight)
{
    for (const auto code : supportedLanguageCodes) {
        const auto expected = code == u"ar" ? Qt::RightToLeft : Qt::LeftToRight;
        EXPECT_EQ(lookupAppLocalizations(code)->layoutDirection(), expected)
            << code.toString().toStdString();
    }
}

TEST(AppLocalizationsLookup, ATableInForceIsNeverReloaded)
{
    // A table compared with itself reports no reload.
    EXPECT_FALSE(AppLocalizations::delegate.shouldReload(AppLocalizations::delegate));
}

} // namespace
} // namespace velmo
