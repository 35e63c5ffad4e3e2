/*
 * Keeps one localization host per language code for the whole run, fills a window with one widget,
 * and joins every area's entries into the single list the renderer walks. A host is made the first
 * time its language code is asked for and is then handed out again for every later entry in that
 * language.
 */
#include "gallery.h"

#include "core/providers/localization_host.h"
#include "l10n/app_localizations.h"

#include <QVBoxLayout>

#include <map>
#include <memory>

namespace velmo::gallery {

LocalizationHost& hostFor(EntryContext& context)
{
    // A function-local static: the hosts are freed only at program exit, so pages still bound to
    // one stay valid from entry to entry.
    static std::map<QString, std::unique_ptr<LocalizationHost>> hosts;
    auto& host = hosts[context.l10n.languageCode()];
    if (!host)
        host = std::make_unique<LocalizationHost>(context.l10n.languageCode());
    return *host;
}

void fill(QWidget& window, QWidget* content)
{
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content);
}

std::vector<Entry> allEntries()
{
    std::vector<Entry> entries;
    // The lists are appended in this order, so this order is the order in which entries are
    // rendered and reported.
    for (auto&& list :
         {foundationEntries(), shellEntries(),     settingsKitEntries(),   entryEntries(),
          homeVisualEntries(), authEntries(),      widgetsEntries(),       connectEntries(),
          signInEntries(),     pickersEntries(),   homePartsEntries(),     assembledEntries(),
          onboardingEntries(), vpnStatusEntries(), profileSheetsEntries(), supportEntries(),
          payoutsEntries(),    referralsEntries(), profilesEntries(),      supportInboxEntries(),
          logsEntries(),       promoEntries(),     settingsHubEntries(),   signOutEntries(),
          noticesEntries()})
        entries.insert(entries.end(), list.begin(), list.end());
    return entries;
}

} // namespace velmo::gallery
