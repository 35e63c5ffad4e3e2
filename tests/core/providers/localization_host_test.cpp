/*
 * Tests that LocalizationHost holds one language table and notifies its listeners synchronously
 * when the language really changes. A listener is called inside setLanguage with the table the
 * host then holds. Setting the current language keeps the same table object and calls no one. An
 * unsupported code throws ArgumentError and leaves language and table untouched; the constructor
 * throws the same way. addListener returns an id that removeListener takes to stop later calls.
 */
#include "core/exceptions/platform_errors.h"
#include "core/providers/localization_host.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

namespace velmo {
namespace {

TEST(LocalizationHost, AChangeOfLanguageReachesEveryListenerWithinTheCall)
{
    LocalizationHost host(QStringLiteral("en"));
    ASSERT_EQ(host.l10n().languageCode(), QStringLiteral("en"));
    std::vector<const AppLocalizations*> first;
    std::vector<QString> second;
    host.addListener([&](const AppLocalizations& table) { first.push_back(&table); });
    host.addListener(
        [&](const AppLocalizations& table) { second.push_back(table.languageCode()); });

    host.setLanguage(QStringLiteral("ar"));

    EXPECT_EQ(host.languageCode(), QStringLiteral("ar"));
    EXPECT_EQ(host.l10n().languageCode(), QStringLiteral("ar"));
    ASSERT_EQ(first.size(), 1u);
    // Compares addresses: the listener receives the host's own table, not a copy of it.
    EXPECT_EQ(first[0], &host.l10n()) << "listeners get the table in force";
    EXPECT_EQ(second, std::vector<QString>{QStringLiteral("ar")});
}

TEST(LocalizationHost, TheLanguageInForceKeepsItsTableAndTellsNobody)
{
    LocalizationHost host(QStringLiteral("de"));
    const auto* table = &host.l10n();
    int heard = 0;
    host.addListener([&](const AppLocalizations&) { ++heard; });

    host.setLanguage(QStringLiteral("de"));

    EXPECT_EQ(&host.l10n(), table);
    EXPECT_EQ(heard, 0);
}

TEST(LocalizationHost, AnUnsupportedLanguageChangesNothing)
{
    LocalizationHost host(QStringLiteral("fr"));
    int heard = 0;
    host.addListener([&](const AppLocalizations&) { ++heard; });

    EXPECT_THROW(host.setLanguage(QStringLiteral("pt")), ArgumentError);

    EXPECT_EQ(host.languageCode(), QStringLiteral("fr"));
    EXPECT_EQ(host.l10n().languageCode(), QStringLiteral("fr"));
    EXPECT_EQ(heard, 0);
    EXPECT_THROW(LocalizationHost(QStringLiteral("he")), ArgumentError);
}

TEST(LocalizationHost, ARemovedListenerHearsNoMoreChanges)
{
    LocalizationHost host(QStringLiteral("en"));
    int heard = 0;
    const auto id = host.addListener([&](const AppLocalizations&) { ++heard; });
    host.setLanguage(QStringLiteral("es"));
    host.removeListener(id);
    host.setLanguage(QStringLiteral("ru"));
    EXPECT_EQ(heard, 1);
}

} // namespace
} // namespace velmo
