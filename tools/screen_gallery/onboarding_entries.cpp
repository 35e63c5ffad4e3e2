// The story onboarding: the language step, its privacy step and the beats.
#include "gallery.h"

#include "ui/screens/onboarding/velmo_story_onboarding_flow.h"

#include "core/services/cache/app_cache_service.h"
#include "core/services/locale/locale_provider.h"
#include "core/services/privacy/privacy_consent_store.h"
#include "core/utils/async_utils.h"
#include "l10n/app_localizations.h"
#include "platform/json_file_preferences_store.h"

#include <QAbstractButton>
#include <QObject>
#include <QPointer>
#include <QTemporaryDir>

#include <memory>

namespace velmo::gallery {

namespace {

// A device of its own for as long as the window lives: preferences in a temporary folder, the
// language of the entry stored as the user's choice, and the privacy notice answered or not.
class OnboardingWorld : public QObject {
public:
    // Members are built in declaration order, so `m_folder` exists before `m_preferences` opens
    // its file. `m_preferences` is then set before `m_consent` captures it.
    OnboardingWorld(QWidget& window, const QString& language, bool noticeAnswered)
        : QObject(&window),
          m_preferences(JsonFilePreferencesStore::open(m_folder.filePath("preferences.json"))),
          m_consent([store = m_preferences] { return store; })
    {
        // The cache is rooted in the same temporary folder and reads the same preferences store.
        // All of the device's state therefore goes away with the window.
        CacheEnvironment environment;
        environment.cacheRoot = m_folder.filePath("cache");
        environment.preferences = [store = m_preferences] { return store; };
        m_cache = std::make_unique<AppCacheUserPrefs>(environment, AppCacheTimings{});
        // The cache is initialised before the locale provider is built on it.
        m_cache->initialize(AppCacheService::cacheConfig(), QStringLiteral("app_cache"));
        m_locale = std::make_unique<LocaleProvider>(*m_cache);
        // Only the answer's record: storing the answer itself would start the log files.
        if (noticeAnswered)
            m_preferences->setBool(QStringLiteral("privacy_notice_shown"), true);
        // Preparation runs detached. The constructor returns at once, and `prepared()` reports
        // when the stored language and locale are in place.
        startDetached(prepare(language), QStringLiteral("gallery onboarding"));
    }

    // This is polled by the entry's ready check; it is false until `prepare` has run to its end.
    bool prepared() const { return m_prepared; }
    OnboardingServices services()
    {
        // No URL launcher is given. The consent store and locale provider are owned by this object
        // and live as long as the window.
        return {.consent = &m_consent, .urlLauncher = {}, .locale = m_locale.get()};
    }

private:
    // The language is written to the cache first, so that `m_locale->initialize()` picks it up as
    // the user's choice.
    QCoro::Task<void> prepare(QString language)
    {
        co_await m_cache->setUserLanguage(language);
        co_await m_locale->initialize();
        m_prepared = true;
    }

    // Declaration order matters twice. Construction needs the folder first and the store before
    // the consent store. Destruction runs in reverse, removing the folder last after everything
    // that uses it.
    QTemporaryDir m_folder;
    std::shared_ptr<JsonFilePreferencesStore> m_preferences;
    PrivacyConsentStore m_consent;
    std::unique_ptr<AppCacheUserPrefs> m_cache;
    std::unique_ptr<LocaleProvider> m_locale;
    bool m_prepared = false;
};

// An entry goes as far into the flow as its taps lead, once the flow has started.
Entry onboardingEntry(const char* name, bool noticeAnswered, QStringList taps)
{
    // Builds an onboarding entry at 420 by 842. `taps` are object names of buttons, clicked in
    // order once the flow is showing.
    return Entry{QStringLiteral("onboarding"), QString::fromLatin1(name), QSize(420, 842),
                 [noticeAnswered, taps](EntryContext& context) {
                     // The language is the gallery's current localisation, so each locale run gets
                     // its own language highlighted.
                     const QString language = context.l10n.languageCode();
                     // The world is parented to the window, so it is deleted with it.
                     auto* world = new OnboardingWorld(context.window, language, noticeAnswered);
                     // These locals are copied into the mutable ready lambda. Their values then
                     // carry over from one poll to the next.
                     QPointer<VelmoStoryOnboardingFlow> flow;
                     bool tapped = false;
                     // Each poll moves one step. It waits for preparation, then creates the flow
                     // and returns false once. It then waits until the stored language is the
                     // selected one, clicks the taps on the first poll that gets that far, and
                     // returns true from then on. `context` is captured by reference.
                     context.ready = [&context, world, flow, tapped, taps, language]() mutable {
                         if (!world->prepared())
                             return false;
                         if (!flow) {
                             // The first argument of the flow's constructor is passed as false.
                             flow = new VelmoStoryOnboardingFlow(false, hostFor(context),
                                                                 world->services());
                             fill(context.window, flow);
                             return false;
                         }
                         // Started: the stored language is highlighted.
                         if (flow->selectedLanguageCode() != language)
                             return false;
                         if (!tapped) {
                             tapped = true;
                             // Each name is looked up among the flow's children. A name with no
                             // matching button is skipped without a click.
                             for (const QString& tap : taps)
                                 if (auto* button = flow->findChild<QAbstractButton*>(tap))
                                     button->click();
                         }
                         return true;
                     };
                 }};
}

} // namespace

std::vector<Entry> onboardingEntries()
{
    // These hold object names of buttons. `beat_3` and `beat_4` press the story's next button
    // three and four times after the language step.
    const QString language = QStringLiteral("languagePrimaryButton");
    const QString next = QStringLiteral("storyPrimaryButton");
    return {
        onboardingEntry("language_step", false, {}),
        onboardingEntry("privacy_step", false, {language}),
        onboardingEntry("privacy_step_customise", false,
                        {language, QStringLiteral("privacyCustomizeButton")}),
        onboardingEntry("beat_0", true, {language}),
        onboardingEntry("beat_3", true, {language, next, next, next}),
        onboardingEntry("beat_4", true, {language, next, next, next, next}),
    };
}

} // namespace velmo::gallery
