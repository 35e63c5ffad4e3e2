#pragma once

#include "core/utils/broadcast_stream.h"
#include "l10n/app_localizations.h"

#include <QString>

#include <functional>
#include <memory>

namespace velmo {

// The text table in force for the whole application, held by the application root. Screens
// read the table here and register to hear of a change of language; a change reaches every
// registered screen within the call that made it, so all of them show the new language
// before the next frame is drawn.
class LocalizationHost {
public:
    using Listener = std::function<void(const AppLocalizations&)>;
    using ListenerId = ListenerList<const AppLocalizations&>::Id;

    // `languageCode` must be one of supportedLanguageCodes; another raises ArgumentError.
    explicit LocalizationHost(const QString& languageCode);
    LocalizationHost(const LocalizationHost&) = delete;
    LocalizationHost& operator=(const LocalizationHost&) = delete;

    // The table in force: the same instance until the language changes, when it is
    // replaced, so code that waits reads it again afterwards instead of keeping it.
    const AppLocalizations& l10n() const { return *m_table; }
    const QString& languageCode() const { return m_languageCode; }

    // Puts another language in force and tells every listener. The language already in
    // force keeps its table and tells nobody. An unsupported code raises ArgumentError and
    // changes nothing.
    void setLanguage(const QString& languageCode);

    ListenerId addListener(Listener listener);
    void removeListener(ListenerId id);

private:
    QString m_languageCode;
    std::unique_ptr<AppLocalizations> m_table;
    ListenerList<const AppLocalizations&> m_listeners;
};

} // namespace velmo
