/*
 * Owns the table of the language in force. It swaps in a new table on a real change of language
 * and then hands that table to every registered listener.
 */
#include "core/providers/localization_host.h"

namespace velmo {

LocalizationHost::LocalizationHost(const QString& languageCode)
    : m_languageCode(languageCode), m_table(lookupAppLocalizations(languageCode))
{
}

void LocalizationHost::setLanguage(const QString& languageCode)
{
    // Setting the code already in force reloads nothing and notifies no one.
    if (languageCode == m_languageCode)
        return;
    // The lookup runs before either member changes, so if it throws, both the code and the table
    // stay as they were. Listeners are told only after both members hold the new language.
    m_table = lookupAppLocalizations(languageCode);
    m_languageCode = languageCode;
    m_listeners.notify(QStringLiteral("LocalizationHost"), *m_table);
}

LocalizationHost::ListenerId LocalizationHost::addListener(Listener listener)
{
    return m_listeners.add(std::move(listener));
}

void LocalizationHost::removeListener(ListenerId id)
{
    m_listeners.remove(id);
}

} // namespace velmo
