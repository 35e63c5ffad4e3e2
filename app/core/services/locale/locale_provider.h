#pragma once

#include "core/state/change_notifier.h"
#include "core/state/frame_scheduler.h"
#include "core/utils/async_utils.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace velmo {

class AppCacheUserPrefs;

struct SupportedLanguage {
    QString code;
    QString name;
};

// Decides the interface language: the user's explicit choice when one is stored, else the
// first supported one of the system's preferred languages, else English. The root of the UI
// puts each new language in force.
class LocaleProvider : public ChangeNotifier {
public:
    // The system's preferred languages, most preferred first ("de-AT", "en", ...).
    using PreferredLanguages = std::function<QStringList()>;

    explicit LocaleProvider(AppCacheUserPrefs& appCache,
                            PreferredLanguages preferredLanguages = systemPreferredLanguages,
                            FrameScheduler& scheduler = FrameScheduler::instance());

    // A language code such as "de".
    const QString& locale() const { return m_locale; }
    bool isManuallySelected() const { return m_manual; }
    bool isInitialized() const { return m_initialized; }

    // Resolves the language once; a change is announced after the current frame. Never fails.
    QCoro::Task<void> initialize();
    QCoro::Task<void> ensureInitialized();
    // Puts a supported language in force as the user's choice, stores it and announces it at
    // once; another code is ignored. Never fails.
    QCoro::Task<void> changeLanguage(QString languageCode);

    static QList<SupportedLanguage> getSupportedLanguages();
    // The code in capital letters for a language outside the supported ones.
    static QString getLanguageDisplayName(const QString& languageCode);
    static bool isSupportedLanguageCode(const QString& languageCode);
    // The first supported language among the preferred ones, by language alone; else "en".
    static QString resolveSystemLocale(const QStringList& preferredLanguages);
    static QString resolveSystemLocale();
    static QStringList systemPreferredLanguages();

private:
    void notifyAfterFrame();

    AppCacheUserPrefs& m_appCache;
    PreferredLanguages m_preferredLanguages;
    FrameScheduler& m_scheduler;
    QString m_locale;
    bool m_manual = false;
    bool m_initialized = false;
    std::optional<Completer<void>> m_running;
    std::shared_ptr<int> m_lifetime = std::make_shared<int>(0);
};

} // namespace velmo
