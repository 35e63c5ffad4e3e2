/*
 * Checks the generated text tables of all six languages against the key list from
 * appLocalizationKeys. Each key has a name, counts of its text and number arguments, and a read
 * function that calls the table's method with one text and one number. The tests cover unique keys
 * and their totals, non-empty and constant plain texts, argument placement and native digits,
 * exact wordings, rules shared across languages, and the plural categories behind counted texts.
 * allLanguages loads one table per supported code; readKey finds a key by name and reads it with
 * fixed arguments.
 */
#include "l10n/app_localization_keys.h"
#include "l10n/app_localizations.h"
#include "l10n/localized_format.h"
#include "l10n/plural_rules.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <set>
#include <string_view>
#include <utility>

namespace velmo {
namespace {

// A language code with the table loaded for it, which the entry owns.
struct Language {
    QString code;
    std::unique_ptr<AppLocalizations> table;
};

// Tables in the order supportedLanguageCodes gives.
std::vector<Language> allLanguages()
{
    std::vector<Language> languages;
    for (const auto code : supportedLanguageCodes)
        languages.push_back({code.toString(), lookupAppLocalizations(code)});
    return languages;
}

TEST(AppLocalizations, HasEveryKeyOfTheTextListsOnce)
{
    const auto keys = appLocalizationKeys();
    std::set<std::string> names;
    int parameterised = 0;
    for (const auto& key : keys) {
        // insert reports false for a name already seen, so a repeated key fails here.
        EXPECT_TRUE(names.insert(key.name).second) << key.name;
        // A key counts as parameterised when it takes any text or number argument.
        parameterised += key.textArguments + key.numberArguments > 0 ? 1 : 0;
    }
    // Pinned totals; adding or removing a key means updating both numbers.
    EXPECT_EQ(keys.size(), 668u);
    EXPECT_EQ(parameterised, 54);
}

TEST(AppLocalizations, EveryKeyAnswersANonEmptyTextInAllSixLanguages)
{
    for (const auto& language : allLanguages()) {
        EXPECT_EQ(language.table->languageCode(), language.code);
        for (const auto& key : appLocalizationKeys()) {
            // Empty arguments, so only the language's own wording can make the text non-empty.
            const auto text = key.read(*language.table, QString(), 0);
            EXPECT_FALSE(text.trimmed().isEmpty())
                << language.code.toStdString() << " " << key.name;
        }
    }
}

TEST(AppLocalizations, PlainTextsAreConstantsThatAllocateNothingWhenRead)
{
    for (const auto& language : allLanguages()) {
        const auto sameLanguage = lookupAppLocalizations(language.code);
        for (const auto& key : appLocalizationKeys()) {
            if (key.textArguments + key.numberArguments > 0)
                continue;
            // The second read goes through a separately loaded table of the same language, so
            // equal pointers show shared constant data rather than a per-table copy.
            QString first = key.read(*language.table, QString(), 0);
            QString second = key.read(*sameLanguage, QString(), 0);
            SCOPED_TRACE(language.code.toStdString() + " " + key.name);
            // No data block of its own: the text points into the program's constant data.
            EXPECT_FALSE(first.data_ptr().isMutable());
            EXPECT_EQ(first.capacity(), 0);
            EXPECT_EQ(first.constData(), second.constData());
        }
    }
}

TEST(AppLocalizations, ArgumentsGoInUnchangedAndNumbersInTheLanguagesOwnDigits)
{
    // The argument is full of placeholder-like syntax, so any substitution pass that rewrote it
    // would change the count below.
    const QString argument = QStringLiteral("{server} $1 $$ %1 \\n {{x}} ${name}");
    // A negative seven-digit number, so the sign and every digit of the written form must match
    // exactly.
    constexpr qint64 number = -1234567;
    for (const auto& language : allLanguages()) {
        // The expected spelling of the number in that language, for example Arabic-Indic digits
        // for "ar".
        const QString written = LocalizedFormat::count(language.code, number);
        for (const auto& key : appLocalizationKeys()) {
            if (key.textArguments + key.numberArguments == 0)
                continue;
            const auto text = key.read(*language.table, argument, number);
            SCOPED_TRACE(language.code.toStdString() + " " + key.name);
            // The argument appears exactly textArguments times and the written number exactly
            // numberArguments times.
            EXPECT_EQ(text.count(argument), key.textArguments) << text.toStdString();
            EXPECT_EQ(text.count(written), key.numberArguments) << text.toStdString();
        }
    }
}

TEST(AppLocalizations, EnglishTextsJoinPiecesAndArgumentsAsTheKeyListsSay)
{
    // Among the cases: "-1" takes the singular like 1, and the minimum qint64 is printed in full
    // without overflow.
    const auto en = lookupAppLocalizations(u"en");
    const struct {
        QString expected;
        std::function<QString()> read;
    } cases[] = {
        {QStringLiteral("Please select a server first"),
         [&] { return en->pleaseSelectServerFirst(); }},
        {QStringLiteral("Protected"), [&] { return en->protected_(); }},
        {QStringLiteral("Connecting to Tokyo {1} $HOME $$ %1"),
         [&] { return en->reconnectingTo(QStringLiteral("Tokyo {1} $HOME $$ %1")); }},
        {QStringLiteral("Connecting to 42"), [&] { return en->reconnectingTo(42); }},
        {QStringLiteral("Active \u00B7 "), [&] { return en->activeServerBadge(QString()); }},
        {QStringLiteral("Copied "), [&] { return en->copiedLabel(QString()); }},
        {QStringLiteral("0 servers"), [&] { return en->availableServersBadge(0); }},
        {QStringLiteral("1 server"), [&] { return en->availableServersBadge(1); }},
        {QStringLiteral("-1 server"), [&] { return en->availableServersBadge(-1); }},
        {QStringLiteral("-5 servers"), [&] { return en->availableServersBadge(-5); }},
        {QStringLiteral("1234567 servers"), [&] { return en->availableServersBadge(1234567); }},
        {QStringLiteral("-9223372036854775808 servers"),
         [&] { return en->availableServersBadge(std::numeric_limits<qint64>::min()); }},
        {QStringLiteral("3 of 10 codes"), [&] { return en->referralsCodesUsage(3, 10); }},
        {QStringLiteral("0 of 0 devices used"), [&] { return en->vpnProfilesSlots(0, 0); }},
        {QStringLiteral("DNS (0)"), [&] { return en->dnsCount(0); }},
        {QStringLiteral("Saved OpenVPN log to:\nC:\\logs\\a b.log"),
         [&] {
             return en->savedLogTo(QStringLiteral("OpenVPN"), QStringLiteral("C:\\logs\\a b.log"));
         }},
        {QStringLiteral("12 configs \u00B7 3.4 MB"),
         [&] { return en->cacheConfigsSubtitle(12, QStringLiteral("3.4 MB")); }},
        {QStringLiteral("Version 2.1.0-beta"),
         [&] { return en->versionLabel(QStringLiteral("2.1.0-beta")); }},
        {QStringLiteral("Laptop \u00B7 alice"),
         [&] {
             return en->vpnPasswordProfileContext(QStringLiteral("Laptop"),
                                                  QStringLiteral("alice"));
         }},
        {QStringLiteral("512 B"), [&] { return en->bytesFormat(QStringLiteral("512")); }},
        {QStringLiteral("1.5 MB"), [&] { return en->megabytesFormat(QStringLiteral("1.5")); }},
        {QStringLiteral("Too many requests. Try again in 1 second."),
         [&] { return en->referralsRateLimited(1); }},
        {QStringLiteral("3 of 10"), [&] { return en->supportReviewStar(3, 10); }},
        {QStringLiteral("Minimum payout: 50.00 USD"),
         [&] { return en->payoutsBalanceThreshold(QStringLiteral("50.00 USD")); }},
        {QStringLiteral("DNS Leak Detected \u2014 Your DNS queries are not going through the VPN:\n"
                        "\u2022 Change your DNS servers to VPN-provided ones\n"
                        "\u2022 Flush your DNS cache (resolvectl flush-caches)\n"
                        "\u2022 Stop your other network connections from answering DNS queries\n"
                        "\u2022 Use secure DNS servers (1.1.1.1, 8.8.8.8)"),
         [&] { return en->dnsLeakRemediation(); }},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.read(), c.expected);
}

// Reads with "Laptop" and 3. An unknown name records a failure and gives an empty text.
QString readKey(const AppLocalizations& table, std::string_view name)
{
    for (const auto& key : appLocalizationKeys()) {
        if (key.name == name)
            return key.read(table, QStringLiteral("Laptop"), 3);
    }
    ADD_FAILURE() << "no key " << name;
    return {};
}

// Rules the text lists set for every language, which translations must keep too.
TEST(AppLocalizations, KeysThatRepeatAnotherKeyOrKeepTheEnglishTextDoSoInEveryLanguage)
{
    // Each key on the left must read the same as the key on the right in every language.
    const std::pair<const char*, const char*> repeats[] = {
        {"allowAnalytics", "settingsAnalyticsTelemetry"},
        {"signInRowTitle", "signIn"},
        {"availableStatus", "available"},
        {"payoutsAvailableBalanceLabel", "referralAvailableBalanceLabel"},
        {"payoutsRequestSection", "referralsPayoutCtaReady"},
        {"gotIt", "catalogRemovedGotIt"},
        {"sharedVpnPasswordTitle", "vpnPassword"},
    };
    // Only the Russian table words these in its own language.
    const char* englishKept[] = {
        "vpnCredentialsChangeFailed",      "vpnCredentialsChangePassword",
        "vpnCredentialsChangeSuccess",     "vpnCredentialsForgotFailed",
        "vpnCredentialsForgotPassword",    "vpnCredentialsForgotSent",
        "vpnCredentialsPasswordHint",      "vpnCredentialsPasswordSettingsSubtitle",
        "vpnCredentialsResetFailed",       "vpnCredentialsUsernameMissing",
        "vpnProfilesCreateSubtitle",       "vpnProfilesPasswordAlreadyRevealed",
        "vpnProfilesPasswordMinLength",    "vpnProfilesPasswordNeverEmailedHint",
        "vpnProfilesPasswordOnceBody",     "vpnProfilesPasswordOptional",
        "vpnProfilesPasswordOptionalHint", "vpnProfilesPasswordRevealExpired",
        "vpnProfilesSetPassword",          "vpnProfilesSetPasswordBody",
        "vpnProfilesSetPasswordFailed",    "vpnProfilesSetPasswordHint",
        "vpnProfilesSetPasswordSuccess",
    };
    const auto en = lookupAppLocalizations(u"en");
    for (const auto& language : allLanguages()) {
        const auto& table = *language.table;
        SCOPED_TRACE(language.code.toStdString());
        // The app title is the same text in every language.
        EXPECT_EQ(table.appTitle(), QStringLiteral("VelmoVPN"));
        // The DNS rows of the tunnel details say "Server" in every language but Russian.
        EXPECT_EQ(table.dnsServerLabel(),
                  language.code == u"ru" ? QStringLiteral("Сервер") : QStringLiteral("Server"));
        for (const auto& [key, original] : repeats)
            EXPECT_EQ(readKey(table, key), readKey(table, original)) << key;
        // Russian translates the English-kept keys, so it skips that check.
        if (language.code == u"ru")
            continue;
        for (const auto* key : englishKept)
            EXPECT_EQ(readKey(table, key), readKey(*en, key)) << key;
    }
    // German still gives the English wording, with the argument in place.
    EXPECT_EQ(lookupAppLocalizations(u"de")->vpnProfilesSetPasswordBody(QStringLiteral("Laptop")),
              QStringLiteral("Set a new password for Laptop. You'll see it once to copy."));
}

// True while a language file is still a copy of the English one, before its translation.
bool isEnglishCopy(const AppLocalizations& table)
{
    // Every key is read with "x" and 1 from both tables, and any difference means the table has
    // been translated.
    const auto en = lookupAppLocalizations(u"en");
    for (const auto& key : appLocalizationKeys()) {
        if (key.read(table, QStringLiteral("x"), 1) != key.read(*en, QStringLiteral("x"), 1))
            return false;
    }
    return true;
}

// Rows the text lists give word for word in the other languages, arguments placed where
// each language puts them.
TEST(AppLocalizations, TranslatedRowsGivenWordForWordPlaceTheirArguments)
{
    const struct {
        const char16_t* language;
        QString expected;
        std::function<QString(const AppLocalizations&)> read;
    } rows[] = {
        // The key names a reconnection, but every language says what the English says.
        {u"de", QStringLiteral("Verbinden mit Paris"),
         [](const auto& t) { return t.reconnectingTo(QStringLiteral("Paris")); }},
        {u"ar", QStringLiteral("جارٍ الاتصال بـ Paris"),
         [](const auto& t) { return t.reconnectingTo(QStringLiteral("Paris")); }},
        {u"fr", QStringLiteral("Connexion à Paris"),
         [](const auto& t) { return t.reconnectingTo(QStringLiteral("Paris")); }},
        {u"ru", QStringLiteral("Подключение к Paris"),
         [](const auto& t) { return t.reconnectingTo(QStringLiteral("Paris")); }},
        {u"de", QStringLiteral("Link kopiert"),
         [](const auto& t) { return t.copiedLabel(QStringLiteral("Link")); }},
        {u"de", QStringLiteral("Paris aus deiner Liste entfernt"),
         [](const auto& t) { return t.catalogRemovedTitleNamed(QStringLiteral("Paris")); }},
        {u"fr", QStringLiteral("Passer à Laptop"),
         [](const auto& t) { return t.vpnProfileSwitchTo(QStringLiteral("Laptop")); }},
        {u"ar", QStringLiteral("تم استخدام ٢ من ٥ أجهزة"),
         [](const auto& t) { return t.vpnProfilesSlots(2, 5); }},
        {u"ru", QStringLiteral("Использовано 2 из 5 устройств"),
         [](const auto& t) { return t.vpnProfilesSlots(2, 5); }},
        {u"de", QStringLiteral("30-Tage-Zuordnungsfenster"),
         [](const auto& t) { return t.referralsCookieDays(30); }},
        {u"ru", QStringLiteral("Журнал OpenVPN сохранён в:\n/tmp/x.log"),
         [](const auto& t) {
             return t.savedLogTo(QStringLiteral("OpenVPN"), QStringLiteral("/tmp/x.log"));
         }},
        {u"fr", QStringLiteral("512 o"),
         [](const auto& t) { return t.bytesFormat(QStringLiteral("512")); }},
        {u"ar", QStringLiteral("3 ك.ب"),
         [](const auto& t) { return t.kilobytesFormat(QStringLiteral("3")); }},
        {u"ru", QStringLiteral("1.2 ГБ"),
         [](const auto& t) { return t.gigabytesFormat(QStringLiteral("1.2")); }},
        {u"fr", QStringLiteral("Prise en charge cybernétique"),
         [](const auto& t) { return t.supportStaffReply(); }},
    };
    QStringList untranslated;
    for (const auto& row : rows) {
        const auto language = QString::fromUtf16(row.language);
        const auto table = lookupAppLocalizations(language);
        // Rows for a table that is still an English copy are skipped. The other rows are still
        // checked, and the test is then reported as skipped with those languages named.
        if (isEnglishCopy(*table)) {
            if (!untranslated.contains(language))
                untranslated.append(language);
            continue;
        }
        EXPECT_EQ(row.read(*table), row.expected) << language.toStdString();
    }
    if (!untranslated.isEmpty())
        GTEST_SKIP() << "still copies of the English file: "
                     << untranslated.join(u' ').toStdString();
}

// The plural rules of each language for whole numbers, at the edges of each category.
TEST(PluralRules, PickEachLanguagesCategory)
{
    using P = PluralCategory;
    // English: -1 is one. French: 0 is one. Russian goes by last digits, with 11 to 14 and 111 to
    // 112 as many. Arabic: 103 is few and 111 is many, while 100 and 102 are other. The minimum
    // qint64 is pinned as few.
    const struct {
        const char* language;
        std::vector<std::pair<qint64, PluralCategory>> numbers;
    } rules[] = {
        {"en", {{0, P::other}, {1, P::one}, {2, P::other}, {-1, P::one}, {21, P::other}}},
        {"de", {{1, P::one}, {11, P::other}}},
        {"es", {{1, P::one}, {0, P::other}}},
        {"fr", {{0, P::one}, {1, P::one}, {2, P::other}, {101, P::other}}},
        {"ru",
         {{1, P::one},
          {2, P::few},
          {4, P::few},
          {5, P::many},
          {0, P::many},
          {11, P::many},
          {12, P::many},
          {14, P::many},
          {21, P::one},
          {22, P::few},
          {111, P::many},
          {112, P::many},
          {1001, P::one},
          {-3, P::few}}},
        {"ar",
         {{0, P::zero},
          {1, P::one},
          {2, P::two},
          {3, P::few},
          {10, P::few},
          {11, P::many},
          {99, P::many},
          {100, P::other},
          {102, P::other},
          {103, P::few},
          {111, P::many},
          {std::numeric_limits<qint64>::min(), P::few}}},
    };
    for (const auto& rule : rules) {
        for (const auto& [number, category] : rule.numbers)
            EXPECT_EQ(pluralCategoryOf(rule.language, number), category)
                << rule.language << " " << number;
    }
}

// A count takes the wording of its plural category in all six tables, in the language's own
// digits; French counts 0 as one.
TEST(AppLocalizations, CountedTextsAgreeWithTheirNumber)
{
    const struct {
        const char16_t* language;
        qint64 count;
        QString expected;
    } rows[] = {
        {u"en", 1, QStringLiteral("1 referral")},    {u"en", 0, QStringLiteral("0 referrals")},
        {u"de", 1, QStringLiteral("1 Empfehlung")},  {u"de", 2, QStringLiteral("2 Empfehlungen")},
        {u"es", 1, QStringLiteral("1 referido")},    {u"es", 3, QStringLiteral("3 referidos")},
        {u"fr", 0, QStringLiteral("0 parrainage")},  {u"fr", 1, QStringLiteral("1 parrainage")},
        {u"fr", 2, QStringLiteral("2 parrainages")}, {u"ru", 1, QStringLiteral("1 реферал")},
        {u"ru", 3, QStringLiteral("3 реферала")},    {u"ru", 4, QStringLiteral("4 реферала")},
        {u"ru", 5, QStringLiteral("5 рефералов")},   {u"ru", 11, QStringLiteral("11 рефералов")},
        {u"ru", 21, QStringLiteral("21 реферал")},   {u"ar", 0, QStringLiteral("لا إحالات")},
        {u"ar", 1, QStringLiteral("إحالة واحدة")},   {u"ar", 2, QStringLiteral("إحالتان")},
        {u"ar", 3, QStringLiteral("٣ إحالات")},      {u"ar", 11, QStringLiteral("١١ إحالة")},
        {u"ar", 100, QStringLiteral("١٠٠ إحالة")},
    };
    for (const auto& row : rows) {
        const auto table = lookupAppLocalizations(QStringView(row.language));
        // Each count must pick the wording of its category and use the language's digits; for
        // Arabic, 0, 1 and 2 are words alone.
        EXPECT_EQ(table->referralsCount(row.count), row.expected)
            << QString::fromUtf16(row.language).toStdString() << " " << row.count;
    }
    const auto en = lookupAppLocalizations(u"en");
    EXPECT_EQ(en->referralsRateLimited(1),
              QStringLiteral("Too many requests. Try again in 1 second."));
    // A count of 1 takes the singular "device".
    EXPECT_EQ(en->vpnProfilesSlots(1, 1), QStringLiteral("1 of 1 device used"));
    EXPECT_EQ(en->cacheAgeMinutes(1), QStringLiteral("Cache Age: 1 minute"));
    // 22 falls in the Russian "few" category, giving the wording "секунды".
    EXPECT_EQ(lookupAppLocalizations(u"ru")->referralsRateLimited(22),
              QStringLiteral("Слишком много запросов. Повторите попытку через 22 секунды."));
}

// The leak advice names what this system has: no Windows command or setting in any language.
TEST(AppLocalizations, LeakAdviceNamesTheLinuxWays)
{
    for (const auto& language : allLanguages()) {
        const auto& t = *language.table;
        SCOPED_TRACE(language.code.toStdString());
        // None of these four leak texts may contain any of the three words below.
        for (const QString& text : {t.dnsLeakRemediation(), t.dnsLeakSteps(),
                                    t.ipv6LeakDescription(), t.ipv4Ipv6LeakSteps()}) {
            EXPECT_FALSE(text.contains(QStringLiteral("ipconfig"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Multi-Homed"))) << text.toStdString();
            EXPECT_FALSE(text.contains(QStringLiteral("Windows"))) << text.toStdString();
        }
        // Both texts must name resolvectl flush-caches for clearing the DNS cache.
        EXPECT_TRUE(t.dnsLeakRemediation().contains(QStringLiteral("resolvectl flush-caches")));
        EXPECT_TRUE(t.dnsLeakSteps().contains(QStringLiteral("resolvectl flush-caches")));
    }
}

} // namespace
} // namespace velmo
