/*
 * Records campaign ids as shown or dismissed in two string lists in the shared preferences,
 * fetched again on each call. Adding reads the list, appends a new id and writes the whole list
 * back.
 */
#include "core/services/promos/in_app_promo_local_store.h"

#include "platform/preferences_store.h"

#include <QStringList>

namespace velmo {

namespace {

QStringList idsUnder(const PreferencesStore& preferences, const QString& key)
{
    // A missing list reads as empty, so an unknown id is neither shown nor dismissed.
    return preferences.getStringList(key).value_or(QStringList());
}

void addId(const QString& key, const QString& campaignId)
{
    const auto preferences = PreferencesStore::shared();
    QStringList ids = idsUnder(*preferences, key);
    // An id already present causes no write, so each list holds every id at most once.
    if (ids.contains(campaignId))
        return;
    ids << campaignId;
    preferences->setStringList(key, ids);
}

bool holdsId(const QString& key, const QString& campaignId)
{
    return idsUnder(*PreferencesStore::shared(), key).contains(campaignId);
}

} // namespace

void InAppPromoLocalStore::markShown(const QString& campaignId)
{
    addId(shownKey, campaignId);
}

void InAppPromoLocalStore::markDismissed(const QString& campaignId)
{
    addId(dismissedKey, campaignId);
}

bool InAppPromoLocalStore::wasShown(const QString& campaignId)
{
    return holdsId(shownKey, campaignId);
}

bool InAppPromoLocalStore::wasDismissed(const QString& campaignId)
{
    return holdsId(dismissedKey, campaignId);
}

} // namespace velmo
