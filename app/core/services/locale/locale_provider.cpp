/*
 * Settles the interface language and tells listeners when it changes. The constructor seeds a
 * guess from the system's preferred languages. initialize then reads the manual-selection flag and
 * the stored language from the cache and replaces that guess, while changeLanguage records a
 * choice the user makes. A shared lifetime token lets each resumed await tell whether the provider
 * was destroyed meanwhile. Concurrent initialize calls share one run through a completer.
 */
#include "core/services/locale/locale_provider.h"

#include "core/services/cache/app_cache_user_prefs.h"
#include "core/utils/language_flag.h"
#include "core/utils/logging/app_logger.h"
#include "core/utils/uncaught_errors.h"

#include <QLocale>

namespace velmo {

namespace {

const QString kCategory = QStringLiteral("LocaleProvider");

// The language of a locale name, with retired codes ("iw", "in") replaced by current ones.
QString languageOf(const QString& localeName)
{
    // Locales without a real language (C or any language) give an empty code.
    const QLocale locale(localeName);
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return {};
    return QLocale::languageToCode(locale.language());
}

} // namespace

// m_locale is computed from m_preferredLanguages in this initializer list. That works only because
// the header declares m_preferredLanguages before m_locale; reordering those fields would call a
// moved-from function.
LocaleProvider::LocaleProvider(AppCacheUserPrefs& appCache, PreferredLanguages preferredLanguages,
                               FrameScheduler& scheduler)
    : ChangeNotifier(QStringLiteral("LocaleProvider")), m_appCache(appCache),
      m_preferredLanguages(std::move(preferredLanguages)), m_scheduler(scheduler),
      m_locale(resolveSystemLocale(m_preferredLanguages()))
{
}

QCoro::Task<void> LocaleProvider::initialize()
{
    if (m_initialized)
        co_return;
    if (m_running) {
        // A second caller waits for the run in progress instead of starting another.
        const Completer<void> running = *m_running;
        co_await running.wait();
        co_return;
    }
    Completer<void> done;
    m_running = done;
    // If the provider is destroyed during an await, m_lifetime dies and this weak pointer expires,
    // so the checks below return without touching members and only release waiters.
    std::weak_ptr<int> alive = m_lifetime;
    // Kept so that listeners are told only when the run actually changed something.
    const QString previousLocale = m_locale;
    const bool previousManual = m_manual;
    try {
        co_await m_appCache.migrateLanguageManualFlagIfNeeded();
        const auto manual = co_await m_appCache.isLanguageManuallySelected();
        if (alive.expired()) {
            done.complete();
            co_return;
        }
        // A failed or empty read counts as no manual choice.
        m_manual = manual.isSuccess && manual.data.value_or(false);
        bool resolved = false;
        if (m_manual) {
            const auto stored = co_await m_appCache.getUserLanguage();
            if (alive.expired()) {
                done.complete();
                co_return;
            }
            const QString language = stored.data.value_or(QString());
            // A stored language that is empty or not supported falls through to the system
            // language; the log shows at most 16 characters of it.
            if (!language.isEmpty() && isSupportedLanguageCode(language)) {
                m_locale = language;
                resolved = true;
            } else {
                AppLogger::warning(QStringLiteral("Stored language \"%1\" is not supported; "
                                                  "using the system language")
                                       .arg(language.left(16)),
                                   kCategory);
            }
        }
        if (!resolved)
            m_locale = resolveSystemLocale(m_preferredLanguages());
    } catch (...) {
        if (alive.expired()) {
            done.complete();
            co_return;
        }
        AppLogger::error(QStringLiteral("LocaleProvider initialization failed"), kCategory,
                         describeException(std::current_exception()));
        // Even a failed run marks the provider initialized, with English, so later
        // ensureInitialized calls do not retry.
        m_locale = QStringLiteral("en");
    }
    m_initialized = true;
    m_running.reset();
    done.complete();
    if (m_locale != previousLocale || m_manual != previousManual)
        notifyAfterFrame();
}

QCoro::Task<void> LocaleProvider::ensureInitialized()
{
    if (!m_initialized)
        co_await initialize();
}

QCoro::Task<void> LocaleProvider::changeLanguage(QString languageCode)
{
    if (!isSupportedLanguageCode(languageCode))
        co_return;
    std::weak_ptr<int> alive = m_lifetime;
    // The choice takes effect in memory before the store write, so it stays in force for this run
    // even when the write fails.
    m_locale = languageCode;
    m_manual = true;
    try {
        const auto stored = co_await m_appCache.setUserLanguage(languageCode);
        if (!stored.isSuccess)
            AppLogger::error(QStringLiteral("Failed to change language"), kCategory,
                             stored.error ? std::optional(stored.error->toString()) : std::nullopt);
    } catch (...) {
        AppLogger::error(QStringLiteral("Failed to change language"), kCategory,
                         describeException(std::current_exception()));
    }
    // Listeners are skipped when the provider was destroyed during the store write.
    if (!alive.expired())
        notifyListeners();
}

QList<SupportedLanguage> LocaleProvider::getSupportedLanguages()
{
    QList<SupportedLanguage> languages;
    for (const auto& language : interfaceLanguages)
        languages.append({language.code.toString(), language.displayName.toString()});
    return languages;
}

QString LocaleProvider::getLanguageDisplayName(const QString& languageCode)
{
    const auto* language = findInterfaceLanguage(languageCode);
    return language ? language->displayName.toString() : languageCode.toUpper();
}

bool LocaleProvider::isSupportedLanguageCode(const QString& languageCode)
{
    return findInterfaceLanguage(languageCode) != nullptr;
}

QString LocaleProvider::resolveSystemLocale(const QStringList& preferredLanguages)
{
    // Example: ["de-AT", "en"] gives "de" when "de" is supported, because only the language part
    // of each name is compared.
    for (const auto& name : preferredLanguages) {
        const QString language = languageOf(name);
        if (isSupportedLanguageCode(language))
            return language;
    }
    return QStringLiteral("en");
}

QString LocaleProvider::resolveSystemLocale()
{
    return resolveSystemLocale(systemPreferredLanguages());
}

QStringList LocaleProvider::systemPreferredLanguages()
{
    return QLocale::system().uiLanguages();
}

void LocaleProvider::notifyAfterFrame()
{
    // Listeners rebuild in the next frame, never inside the one being built.
    if (m_scheduler.phase() == FrameScheduler::Phase::idle) {
        // Outside a frame there is nothing to wait for, so listeners hear at once.
        notifyListeners();
        return;
    }
    // The callback may run after the provider is gone, so it checks the lifetime token instead of
    // relying on this.
    m_scheduler.addPostFrameCallback([this, alive = std::weak_ptr<int>(m_lifetime)] {
        if (!alive.expired())
            notifyListeners();
    });
}

} // namespace velmo
